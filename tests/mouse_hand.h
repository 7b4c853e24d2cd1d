// A hand on the mouse for tests that run a routine on the program thread: a thread that
// makes the given changes one after the other, each once the program has taken everything
// before it and sits polling for more (host::wait_idle), as a script with an `idle` before
// each mouse command would. The driver reports only the present, so changes made all at
// once before the routine runs would show the routine only the last of them. The
// destructor waits for the hand to finish.
#pragma once

#include <functional>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host.h"

namespace tarvik::test {

using mouse_changes = std::vector<std::function<void()>>;

class mouse_hand {
public:
    explicit mouse_hand(mouse_changes changes)
        : thread_([changes = std::move(changes)] {
              for (const auto& change : changes) {
                  if (!host::wait_idle(20)) return;
                  change();
              }
          }) {}
    ~mouse_hand() { thread_.join(); }
    mouse_hand(const mouse_hand&) = delete;
    mouse_hand& operator=(const mouse_hand&) = delete;

private:
    std::thread thread_;
};

inline std::function<void()> move_to(int x, int y) {
    return [x, y] { host::mouse_move(x, y); };
}
inline std::function<void()> press(host::mouse_button b = host::mouse_button::left) {
    return [b] { host::mouse_set_button(b, true); };
}
inline std::function<void()> release(host::mouse_button b = host::mouse_button::left) {
    return [b] { host::mouse_set_button(b, false); };
}
// Several lists one after the other.
inline mouse_changes joined(std::initializer_list<mouse_changes> lists) {
    mouse_changes all;
    for (const auto& l : lists) all.insert(all.end(), l.begin(), l.end());
    return all;
}
// move, press, release: a click at (x, y).
inline mouse_changes click_at(int x, int y, host::mouse_button b = host::mouse_button::left) {
    return {move_to(x, y), press(b), release(b)};
}

} // namespace tarvik::test

// The mouse driver behind interrupt 33h: reset (0), show (1), hide (2), poll (3), move (4)
// and the column and row ranges (7, 8), fed by the host's mouse events in screen pixels.
//
// The host's changes (moves and button presses) are queued and handed to the program one
// per poll: every change is seen by at least one poll, so a click shorter than the
// program's polling interval is never lost. Consecutive moves merge into one. Without the
// driver in vector 33h (--no-mouse) they are dropped.
// The state sits behind one small lock shared by the host's events and the program's calls.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/dos.h"
#include "platform/host.h"
#include "platform/machine.h"

namespace tarvik {
namespace platform {
namespace {

constexpr int screen_max_x = 639;
constexpr int screen_max_y = 479;
constexpr std::uint16_t driver_installed = 0xFFFF;
constexpr std::uint16_t button_count = 3;

struct held_change {
    bool is_move;
    int x, y;                 // is_move
    std::uint16_t button_bit; // !is_move
    bool down;
};

struct mouse_state {
    std::mutex lock;
    int x = 320, y = 240;
    std::uint16_t buttons = 0; // bit 0 left, bit 1 right, bit 2 center
    int hide_counter = -1;     // visible when 0
    int min_x = 0, max_x = screen_max_x, min_y = 0, max_y = screen_max_y;
    std::deque<held_change> held;
};

mouse_state& mouse() {
    static mouse_state state;
    return state;
}

void clamp_position(mouse_state& m) {
    m.x = std::clamp(m.x, m.min_x, m.max_x);
    m.y = std::clamp(m.y, m.min_y, m.max_y);
}

void apply(mouse_state& m, const held_change& c) {
    if (c.is_move) {
        m.x = c.x;
        m.y = c.y;
        clamp_position(m);
    } else if (c.down) {
        m.buttons |= c.button_bit;
    } else {
        m.buttons &= static_cast<std::uint16_t>(~c.button_bit);
    }
}

// What the driver's reset function sets: the pointer hidden, centred, free on the screen.
void reset_pointer(mouse_state& m) {
    m.hide_counter = -1;
    m.min_x = 0;
    m.max_x = screen_max_x;
    m.min_y = 0;
    m.max_y = screen_max_y;
    m.x = (screen_max_x + 1) / 2;
    m.y = (screen_max_y + 1) / 2;
}

void set_range(int& lo, int& hi, std::uint16_t cx, std::uint16_t dx) {
    int a = static_cast<std::int16_t>(cx);
    int b = static_cast<std::int16_t>(dx);
    if (a > b) std::swap(a, b); // the driver takes the two limits in either order
    lo = a;
    hi = b;
}

// The driver is installed while vector 33h leads to it (not with --no-mouse).
bool driver_in_vector() {
    interrupt_handler handler = nullptr;
    GetIntVec(0x33, handler);
    return handler == &mouse_driver_entry;
}

void queue_change(const held_change& c) {
    // Without a driver a mouse's moves and clicks go nowhere, as on a PC: nobody would ever
    // take them.
    if (!driver_in_vector()) return;
    auto& m = mouse();
    {
        std::lock_guard guard(m.lock);
        if (c.is_move && !m.held.empty() && m.held.back().is_move)
            m.held.back() = c;
        else
            m.held.push_back(c);
    }
    input_arrived();
}

} // namespace

void mouse_driver_entry() {
    Registers& r = intr_registers();
    auto& m = mouse();
    bool nothing_pending = false;
    {
        std::lock_guard guard(m.lock);
        switch (r.ax) {
        case 0: // reset
            reset_pointer(m);
            r.ax = driver_installed;
            r.bx = button_count;
            break;
        case 1: // show: one show undoes one hide, never beyond visible
            if (m.hide_counter < 0) ++m.hide_counter;
            break;
        case 2: // hide
            --m.hide_counter;
            break;
        case 3: // poll
            if (!m.held.empty()) {
                apply(m, m.held.front());
                m.held.pop_front();
            } else {
                nothing_pending = true;
            }
            r.bx = m.buttons;
            r.cx = static_cast<std::uint16_t>(m.x);
            r.dx = static_cast<std::uint16_t>(m.y);
            break;
        case 4: // move the pointer
            m.x = static_cast<std::int16_t>(r.cx);
            m.y = static_cast<std::int16_t>(r.dx);
            clamp_position(m);
            break;
        case 7: // column range
            set_range(m.min_x, m.max_x, r.cx, r.dx);
            clamp_position(m);
            break;
        case 8: // row range
            set_range(m.min_y, m.max_y, r.cx, r.dx);
            clamp_position(m);
            break;
        default: break; // functions the program does not use do nothing
        }
    }
    if (nothing_pending) idle_poll();
}

void mouse_driver_reset_machine() {
    auto& m = mouse();
    std::lock_guard guard(m.lock);
    reset_pointer(m);
    m.buttons = 0;
    m.held.clear();
}

bool mouse_changes_taken() {
    const bool installed = driver_in_vector();
    auto& m = mouse();
    std::lock_guard guard(m.lock);
    // Changes held when the vector was emptied are never polled: they are not waited for.
    if (!installed) m.held.clear();
    return m.held.empty();
}

} // namespace platform

namespace host {

void mouse_move(int x, int y) {
    platform::queue_change({true, x, y, 0, false});
}

void mouse_set_button(mouse_button b, bool down) {
    const std::uint16_t bit = b == mouse_button::left ? 1 : b == mouse_button::right ? 2 : 4;
    platform::queue_change({false, 0, 0, bit, down});
}

pointer_state mouse_pointer() {
    auto& m = platform::mouse();
    std::lock_guard guard(m.lock);
    // The pointer follows the mouse even while the program is not polling (a driver moves
    // it from its own interrupt): the newest held move counts for the picture.
    int x = m.x, y = m.y;
    for (auto it = m.held.rbegin(); it != m.held.rend(); ++it)
        if (it->is_move) {
            x = std::clamp(it->x, m.min_x, m.max_x);
            y = std::clamp(it->y, m.min_y, m.max_y);
            break;
        }
    return {x, y, m.hide_counter == 0};
}

} // namespace host
} // namespace tarvik

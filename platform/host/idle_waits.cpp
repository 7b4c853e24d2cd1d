// The idle waits: until the program has taken all input given so far and polls for more,
// or has polled the mouse since its last change (the script's and the tests' pace).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/host/host.h"
#include "platform/machine/machine.h"
#include "platform/machine/mouse_driver.h"

namespace tarvik::host {

bool wait_idle(double seconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(seconds));
    auto all_taken = [] { return platform::key_buffer_empty() && platform::mouse_changes_taken(); };
    // The looks come every millisecond at first, then less often while the program stays
    // busy (a capture of seconds is not watched a thousand times a second).
    auto pause = std::chrono::microseconds(1000);
    auto rest = [&] {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(16000));
    };
    while (!program_finished()) {
        tick();
        // A program waiting in ReadKey polls nothing else: a mouse change it has not taken
        // (the release of the click that opened the rename window) is not waited for; the
        // driver reports it whenever the program next polls the mouse.
        if (platform::key_buffer_empty() && platform::waiting_for_key()) return true;
        if (all_taken()) {
            // An empty poll counts once the screen has stood still across a poll: the
            // program also polls the mouse in passing while it draws (to hide the pointer).
            // A program asleep in the idle pacer has polled so, and polls again only when
            // something arrives.
            const std::uint64_t polls = platform::idle_polls();
            auto settled = [&] {
                return (platform::idle_polls() != polls && platform::quiet_polls() >= 1) ||
                       platform::idle_pacer_asleep();
            };
            while (!program_finished() && !settled() && clock::now() < deadline) {
                tick();
                rest();
            }
            if (program_finished()) return true;
            if (settled() && all_taken()) return true;
        }
        if (clock::now() >= deadline) return false;
        rest();
    }
    return true;
}

bool wait_mouse_taken(double seconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(seconds));
    while (!program_finished()) {
        if (platform::mouse_change_may_follow() ||
            (platform::key_buffer_empty() && platform::waiting_for_key()))
            return true;
        if (clock::now() >= deadline) return false;
        tick();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace tarvik::host

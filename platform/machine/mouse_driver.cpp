// The mouse driver behind interrupt 33h: reset (0), show (1), hide (2), poll (3), move (4)
// and the column and row ranges (7, 8), fed by the host's mouse in screen pixels.
//
// Function 3 answers with the mouse as it is now, as a PC's driver does: position and
// buttons of the moment. Nothing is queued, so clicks made while the program does not poll
// are gone. One exception, a choice of this driver: a press that was released again before
// the program's next poll (shorter than one poll interval; the window's events can bring a
// quick click's press and release together) is still reported down by that next poll,
// if it comes within press_hold of the press. A function-3-only driver would miss such a
// click altogether; a press counter kept for ever (as function 5 keeps one) would replay
// clicks made while the program was busy. The hold is far longer than the program's poll
// interval while it waits for input (a few milliseconds) and far shorter than anything the
// program does without polling (a capture, a scope sweep, a printout).
//
// Function 4 also asks the host to move its own pointer (the presenter warps it, scaled), so
// that a program that puts the pointer on a line (the cursor drag) sees the hand's next
// movement from there. The warp is handed over at the program's next poll: a program that
// moves the pointer aside while it draws and puts it back (hide_pointer, recover_pointer)
// never drags the host's pointer to the corner.
//
// The headless script host does not queue either: it waits before each mouse change until
// the program has polled the mouse since the last one (mouse_change_may_follow).
// The state sits behind one small lock shared by the host's events and the program's calls.
#include "platform/machine/mouse_driver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/machine/cpu_registers.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"

namespace tarvik {
namespace platform {
namespace {

using clock = std::chrono::steady_clock;

constexpr int screen_max_x = 639;
constexpr int screen_max_y = 479;
constexpr std::uint16_t driver_installed = 0xFFFF;
constexpr std::uint16_t button_count = 3;
constexpr int buttons = 3; // bit 0 left, bit 1 right, bit 2 center
constexpr auto press_hold = std::chrono::milliseconds(250);

struct mouse_state {
    std::mutex lock;
    int x = 320, y = 240;
    std::uint16_t down = 0;           // the buttons held now
    std::uint16_t unseen_presses = 0; // pressed since the last poll
    std::array<clock::time_point, buttons> pressed_at{};
    int hide_counter = -1; // visible when 0
    int min_x = 0, max_x = screen_max_x, min_y = 0, max_y = screen_max_y;
    // Host changes since the machine started, and the count the program had seen at its
    // last poll (or reset).
    std::uint64_t changes = 0, seen = 0;
    bool program_started = false; // the program has reset or polled the driver
    bool host_placed = false;     // the host's mouse has given a position since power-on
    bool warp_wanted = false;     // function 4 (or a range) moved the pointer: warp at the poll
    std::uint64_t warps = 0;      // warps handed to the host
    int warp_x = 0, warp_y = 0;
};

mouse_state& mouse() {
    static mouse_state state;
    return state;
}

void clamp_position(mouse_state& m) {
    m.x = std::clamp(m.x, m.min_x, m.max_x);
    m.y = std::clamp(m.y, m.min_y, m.max_y);
}

// The pointer moved by the program's own call: the host's pointer is to follow.
void program_moved(mouse_state& m, int old_x, int old_y) {
    if (m.x != old_x || m.y != old_y) m.warp_wanted = true;
}

// What the driver's reset function sets: the pointer hidden, free on the screen, and centred
// unless the host's mouse has placed it. The host's pointer is absolute (the window's
// pointer, a script's `move`): it stays where it is, so that a script's first `click`
// lands where it says although the program resets its driver after the click was given.
void reset_pointer(mouse_state& m) {
    m.hide_counter = -1;
    m.min_x = 0;
    m.max_x = screen_max_x;
    m.min_y = 0;
    m.max_y = screen_max_y;
    if (m.host_placed) return;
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

std::atomic<void (*)()> pointer_warp_hook{nullptr};

// The driver is installed while vector 33h leads to it (not with --no-mouse).
bool driver_in_vector() {
    return vector_handler(0x33) == &mouse_driver_entry;
}

// Function 3: the buttons held now, and any press not yet seen that is recent enough.
std::uint16_t poll_buttons(mouse_state& m) {
    const auto now = clock::now();
    std::uint16_t reported = m.down;
    for (int b = 0; b < buttons; ++b) {
        const auto bit = static_cast<std::uint16_t>(1u << b);
        if ((m.unseen_presses & bit) && now - m.pressed_at[b] <= press_hold) reported |= bit;
    }
    m.unseen_presses = 0;
    return reported;
}

// A change from the host's mouse. Without a driver a mouse's moves and clicks go nowhere,
// as on a PC.
template <typename Change> void host_change(Change change) {
    if (!driver_in_vector()) return;
    auto& m = mouse();
    {
        std::lock_guard guard(m.lock);
        change(m);
        ++m.changes;
    }
    input_arrived();
}

} // namespace

void mouse_driver_entry() {
    Registers& r = intr_registers();
    auto& m = mouse();
    bool nothing_new = false, warp = false;
    {
        std::lock_guard guard(m.lock);
        const int old_x = m.x, old_y = m.y;
        switch (r.ax) {
        case 0: // reset
            reset_pointer(m);
            m.seen = m.changes;
            m.program_started = true;
            m.warp_wanted = false;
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
            nothing_new = m.seen == m.changes && m.program_started;
            m.seen = m.changes;
            m.program_started = true;
            r.bx = poll_buttons(m);
            r.cx = static_cast<std::uint16_t>(m.x);
            r.dx = static_cast<std::uint16_t>(m.y);
            // A pointer moved while hidden is followed once it shows (see above).
            if (m.warp_wanted && m.hide_counter == 0) {
                m.warp_wanted = false;
                m.warp_x = m.x;
                m.warp_y = m.y;
                ++m.warps;
                warp = true;
            }
            break;
        case 4: // move the pointer
            m.x = static_cast<std::int16_t>(r.cx);
            m.y = static_cast<std::int16_t>(r.dx);
            clamp_position(m);
            m.warp_wanted = true;
            break;
        case 7: // column range
            set_range(m.min_x, m.max_x, r.cx, r.dx);
            clamp_position(m);
            program_moved(m, old_x, old_y);
            break;
        case 8: // row range
            set_range(m.min_y, m.max_y, r.cx, r.dx);
            clamp_position(m);
            program_moved(m, old_x, old_y);
            break;
        default: break; // functions the program does not use do nothing
        }
    }
    if (warp) {
        if (auto hook = pointer_warp_hook.load()) hook();
    }
    if (nothing_new) idle_poll();
}

void set_pointer_warp_hook(void (*hook)()) {
    pointer_warp_hook.store(hook);
}

void mouse_driver_reset_machine() {
    auto& m = mouse();
    std::lock_guard guard(m.lock);
    m.host_placed = false;
    reset_pointer(m);
    m.down = m.unseen_presses = 0;
    m.seen = m.changes;
    m.program_started = false;
    m.warp_wanted = false;
}

bool mouse_changes_taken() {
    if (!driver_in_vector()) return true; // nobody would ever poll them
    auto& m = mouse();
    std::lock_guard guard(m.lock);
    return m.seen == m.changes;
}

bool mouse_change_may_follow() {
    if (!driver_in_vector()) return true;
    auto& m = mouse();
    std::lock_guard guard(m.lock);
    // Before the program has reset its driver, a change would be undone by the reset.
    return m.program_started && m.seen == m.changes;
}

void mouse_move(int x, int y) {
    platform::host_change([&](platform::mouse_state& m) {
        m.x = x;
        m.y = y;
        m.host_placed = true;
        platform::clamp_position(m);
    });
}

void mouse_set_button(mouse_button b, bool down) {
    const int index = b == mouse_button::left ? 0 : b == mouse_button::right ? 1 : 2;
    const auto bit = static_cast<std::uint16_t>(1u << index);
    platform::host_change([&](platform::mouse_state& m) {
        if (down && !(m.down & bit)) {
            m.unseen_presses |= bit;
            m.pressed_at[index] = platform::clock::now();
        }
        m.down = static_cast<std::uint16_t>(down ? (m.down | bit) : (m.down & ~bit));
    });
}

pointer_state mouse_pointer() {
    auto& m = platform::mouse();
    std::lock_guard guard(m.lock);
    return {m.x, m.y, m.hide_counter == 0};
}

std::optional<pointer_warp> take_pointer_warp(std::uint64_t& last) {
    auto& m = platform::mouse();
    std::lock_guard guard(m.lock);
    if (m.warps == last) return std::nullopt;
    last = m.warps;
    return pointer_warp{m.warp_x, m.warp_y};
}

} // namespace platform
} // namespace tarvik

// The keyboard path: one key at a time from any thread, through the keyboard controller and
// vector 09h, as the script, the window and closing press them.
#include <chrono>
#include <mutex>

#include "platform/host/host_internal.h"
#include "platform/machine/devices.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/keys.h"
#include "platform/machine/machine.h"

namespace tarvik {
namespace platform {
namespace {

std::mutex key_path_lock; // one key at a time through the keyboard path

// A key that waits for room in the buffer gives up after this long (the program has
// stopped reading keys); it is then lost as on a PC.
constexpr auto room_wait_limit = std::chrono::seconds(30);

void deliver_locked(const pc_key& key) {
    set_pending_key(key.make, key.word());
    keyboard_controller_put(key.make);
    raise_interrupt(0x09);
    keyboard_controller_put(static_cast<std::uint8_t>(key.make | 0x80));
    raise_interrupt(0x09);
}

} // namespace

void deliver_key(const pc_key& key, bool may_wait) {
    // A sender that waits for room does so outside the keyboard path, so that the window's
    // keys (which never wait) and the program's own Esc keys are not held up behind it.
    const bool wait = may_wait && !host::internal::on_program_thread();
    const auto deadline = std::chrono::steady_clock::now() + room_wait_limit;
    for (;;) {
        {
            std::lock_guard guard(key_path_lock);
            if (!wait || key_buffer_wait_room(std::chrono::milliseconds(0)) ||
                host::internal::program_done() || std::chrono::steady_clock::now() > deadline) {
                deliver_locked(key);
                return;
            }
        }
        key_buffer_wait_room(std::chrono::milliseconds(20));
    }
}

} // namespace platform

namespace host {

void internal::deliver_key_unless_busy(const platform::pc_key& key) {
    std::unique_lock guard(platform::key_path_lock, std::try_to_lock);
    if (!guard.owns_lock()) return;
    platform::deliver_locked(key);
}

bool press_key(std::string_view key_name) {
    const auto key = platform::key_for_name(key_name);
    if (!key) return false;
    platform::deliver_key(*key, true);
    return true;
}

bool offer_key(std::string_view key_name) {
    const auto key = platform::key_for_name(key_name);
    if (!key) return false;
    platform::deliver_key(*key, false);
    return true;
}

void type_text(std::string_view text) {
    for (char c : text)
        if (auto key = platform::key_for_char(c)) platform::deliver_key(*key, true);
}

} // namespace host
} // namespace tarvik

// The interrupt vector table, the machine's own timer (08h) and keyboard (09h) handlers,
// and the keyboard controller's data port as the handlers read it.
#include "platform/machine/interrupts.h"

#include <array>
#include <atomic>
#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/machine/keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/port_bus.h"

namespace tarvik {

void iret_stub() {}

namespace platform {
namespace {

constexpr std::uint8_t timer_vector = 0x08;
constexpr std::uint8_t keyboard_vector = 0x09;
constexpr std::uint8_t mouse_vector = 0x33;
constexpr std::uint16_t keyboard_data_port = 0x60;
constexpr std::uint8_t break_bit = 0x80;

std::array<std::atomic<interrupt_handler>, 256> vectors;

std::atomic<std::uint32_t> tick_count{0};

// --- Waiting for an interrupt ----------------------------------------------------------------
// The count of interrupts and wake-ups, a futex word; `sleepers` says whether a thread waits
// on it, so that a wake-up without one costs an atomic add alone. Both sides use sequential
// consistency: a waker that sees no sleeper has its count seen by the sleeper's check.
std::atomic<std::uint32_t> interrupt_count{0};
std::atomic<int> sleepers{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
              sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

std::uint32_t* futex_word() {
    return reinterpret_cast<std::uint32_t*>(&interrupt_count);
}
// The buffer word held for a make code: valid bit 24, make code 16..23, word 0..15.
constexpr std::uint32_t pending_valid = 1u << 24;
std::atomic<std::uint32_t> pending_key{0};

// Vector 08h: the BIOS time of day.
void machine_timer_isr() {
    tick_count.fetch_add(1, std::memory_order_relaxed);
}

// Vector 09h: reads the scan code at port 60h; a make code puts its key in the buffer.
// The word comes from the host, which knows the shift state and the character of the key
// it pressed; a make code without a host key behind it gives the unshifted key.
void machine_keyboard_isr() {
    const std::uint8_t scan = keyboard_controller_read();
    if (scan & break_bit) return;
    const std::uint32_t pending = pending_key.load();
    if ((pending & pending_valid) && ((pending >> 16) & 0xFF) == scan) {
        pending_key.store(0);
        key_buffer_push(static_cast<std::uint16_t>(pending & 0xFFFF));
        return;
    }
    if (auto key = key_for_make(scan)) key_buffer_push(key->word());
}

} // namespace

interrupt_handler vector_handler(std::uint8_t vector) {
    return vectors[vector].load();
}

void set_vector_handler(std::uint8_t vector, interrupt_handler handler) {
    vectors[vector].store(handler);
}

// Hardware interrupts from host threads (and the timer's paced ticks from the program
// thread). Handlers touch only atomics and the key buffer, so two threads raising at once
// need no lock between them.
void raise_interrupt(std::uint8_t vector) {
    const interrupt_handler h = vectors[vector].load();
    if (h) h();
    if (vector == timer_vector && h != &machine_timer_isr && h != &iret_stub)
        program_timer_ticked();
    cpu_wake();
}

std::uint32_t interrupt_serial() {
    return interrupt_count.load();
}

std::uint32_t wait_for_interrupt(std::uint32_t seen, std::int64_t until_ns) {
    sleepers.fetch_add(1);
    std::uint32_t now = 0;
    while ((now = interrupt_count.load()) == seen) {
        timespec limit{};
        if (until_ns != no_time_limit) {
            if (wall_ns() >= until_ns) break;
            limit.tv_sec = static_cast<time_t>(until_ns / 1'000'000'000);
            limit.tv_nsec = static_cast<long>(until_ns % 1'000'000'000);
        }
        // An absolute time on CLOCK_MONOTONIC, the steady clock's; a word that has moved
        // already returns at once. Woken, timed out or interrupted: the loop looks again.
        syscall(SYS_futex, futex_word(), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen,
                until_ns == no_time_limit ? nullptr : &limit, nullptr, FUTEX_BITSET_MATCH_ANY);
    }
    sleepers.fetch_sub(1);
    return now;
}

std::uint8_t keyboard_controller_read() {
    return static_cast<std::uint8_t>(bus_read(keyboard_data_port, 8));
}

void set_pending_key(std::uint8_t make, std::uint16_t word) {
    pending_key.store(pending_valid | std::uint32_t(make) << 16 | word);
}

void vectors_reset(bool with_mouse) {
    for (auto& v : vectors) v.store(&iret_stub);
    vectors[timer_vector].store(&machine_timer_isr);
    vectors[keyboard_vector].store(&machine_keyboard_isr);
    vectors[mouse_vector].store(with_mouse ? &mouse_driver_entry : &iret_stub);
    pending_key.store(0);
}

std::uint32_t time_of_day_ticks() {
    return tick_count.load(std::memory_order_relaxed);
}

void cpu_wake() noexcept {
    interrupt_count.fetch_add(1);
    if (sleepers.load() != 0)
        syscall(SYS_futex, futex_word(), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr,
                0);
}

} // namespace platform
} // namespace tarvik

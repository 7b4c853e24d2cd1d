// The I/O port bus: a table from port address to device, the log of port accesses that
// tests read, the injection of fake devices, and the inlined readers the capture loops use.
//
// inportb/outportb/inport/outport (platform/ports.h) dispatch through the table; a port
// with no device reads all ones (FFh, FFFFh) and ignores writes. A 16-bit access to a
// device that has only byte registers is two byte accesses, low byte at the port first.
//
// Capture loops do not dispatch per sample: they are templates over a reader type chosen
// once per capture (lpt_reader_sim when the sampled port is the simulated one, else
// lpt_reader_bus), so that a simulated read inlines: a time-stamp read, a compare and a
// few bit operations, no call, no lock. Reads through the inlined readers are not logged.
//
// Threads: the table is built by devices_init on the machine's thread and read by the
// program thread and, for the interrupt and keyboard controllers, by handlers on host
// threads. Fake devices are attached by tests while no capture runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "platform/ports.h"
#include "platform/signal_source.h"

namespace tarvik::platform {

// --- Port numbers -----------------------------------------------------------------------
constexpr std::uint16_t pic1_command = 0x20;
constexpr std::uint16_t pic2_command = 0xA0;
constexpr std::uint16_t pit_channel0 = 0x40;
constexpr std::uint16_t pit_command = 0x43;
constexpr std::uint16_t keyboard_data = 0x60;

// Parallel port registers, offsets from the base:
//   +0 data      D0..D7  (pins 2..9)
//   +1 status    bit 3 ERROR, 4 SELECT, 5 PAPER END, 6 ACK, 7 BUSY (inverted)
//   +2 control   bit 0 STROBE (inv.), 1 AUTO FEED (inv.), 2 INIT, 3 SELECT IN (inv.),
//                4 interrupt enable, 5 data direction (1: input)
// The four control lines are open collector: a line reads low if the port drives it low
// or the circuit on the connector pulls it low.
constexpr std::uint8_t control_inverted = 0x0B;
constexpr std::uint8_t status_inverted = 0x80;
constexpr std::uint8_t control_direction = 0x20;

// --- Time stamps for the simulated signals ------------------------------------------------
// fast_ticks() is the cheapest monotonic count the machine has (the time-stamp counter on
// x86, else steady_clock nanoseconds); signal_clock turns it into time since the source
// started only when the signals may have changed.
inline std::uint64_t fast_ticks() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// The levels of the 16 signals now, from the signal source, cached until the source's next
// change. Shared by the simulated port and the simulated card.
class signal_clock {
public:
    explicit signal_clock(signal_source source);
    std::uint16_t levels() noexcept {
        const std::uint64_t now = fast_ticks();
        if (now >= next_change_ticks_) refresh(now);
        return levels_;
    }
    // Time since the source started, in nanoseconds of the steady clock.
    std::int64_t now_ns() const noexcept;
    bool gates_control_lines() const noexcept { return source_.control_lines_need_input_mode; }

private:
    void refresh(std::uint64_t now) noexcept;
    signal_source source_;
    std::uint16_t levels_ = 0xFFFF;
    std::uint64_t next_change_ticks_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// --- The simulated parallel port ----------------------------------------------------------
struct sim_lpt {
    signal_clock* clock = nullptr;
    bool bidirectional = true; // false: "sim-spp", bit 5 has no effect on the data lines
    std::uint8_t data_latch = 0;
    std::uint8_t control_latch = 0;
    // Derived from the control latch on every write:
    std::uint8_t control_drive = 0x0F; // pin levels the port leaves on lines 0..3 (1: high)
    std::uint8_t control_pull = 0x0F;  // lines 0..3 the circuit may pull low
    std::uint8_t control_upper = 0xC0; // bits 4..7 as read back
    bool data_input = false;

    void write_control(std::uint8_t value) noexcept;
    void write_data(std::uint8_t value) noexcept { data_latch = value; }

    std::uint8_t read_control() noexcept {
        const std::uint8_t pulled = static_cast<std::uint8_t>(clock->levels() | ~control_pull);
        const std::uint8_t pins = control_drive & pulled & 0x0F;
        return static_cast<std::uint8_t>((pins ^ control_inverted) | control_upper);
    }
    std::uint8_t read_status() noexcept {
        const std::uint8_t pins = static_cast<std::uint8_t>(clock->levels()) & 0xF0;
        return static_cast<std::uint8_t>((pins ^ status_inverted) | 0x0F);
    }
    // The signals are looked at whatever the direction, so that a read costs the same in
    // both (the FAST calibration may run before the port is switched to input).
    std::uint8_t read_data() noexcept {
        const std::uint16_t levels = clock->levels();
        return data_input ? static_cast<std::uint8_t>(levels >> 8) : data_latch;
    }
};

// --- The simulated ZR16 capture card ------------------------------------------------------
//   +0 (word) the 16 signals; +2 (word) 55h in the high byte, the low byte last written.
struct sim_card {
    signal_clock* clock = nullptr;
    std::uint8_t echo = 0;
    std::uint16_t read_sample() noexcept { return clock->levels(); }
};
constexpr std::uint8_t zr16_id = 0x55;

// The simulated port or card at an address, or nullptr when something else is there.
sim_lpt* sim_lpt_at(std::uint16_t base);
sim_card* sim_card_at(std::uint16_t base);

// --- Readers for the capture loops ----------------------------------------------------------
struct lpt_reader_sim {
    sim_lpt* port;
    std::uint8_t control() noexcept { return port->read_control(); }
    std::uint8_t status() noexcept { return port->read_status(); }
    std::uint8_t data() noexcept { return port->read_data(); }
};
struct lpt_reader_bus { // real ports, absent ports, fakes
    std::uint16_t base;
    std::uint8_t control() { return inportb(static_cast<std::uint16_t>(base + 2)); }
    std::uint8_t status() { return inportb(static_cast<std::uint16_t>(base + 1)); }
    std::uint8_t data() { return inportb(base); }
};
struct card_reader_sim {
    sim_card* card;
    std::uint16_t word() noexcept { return card->read_sample(); }
};
struct card_reader_bus {
    std::uint16_t base;
    std::uint16_t word() { return inport(base); }
};

// --- Devices on the bus -------------------------------------------------------------------
// A device answers reads and writes of its ports; `bits` is 8 or 16. Without word_access
// the bus splits 16-bit accesses into two byte accesses.
struct port_device {
    std::function<std::uint16_t(std::uint16_t port, int bits)> read;
    std::function<void(std::uint16_t port, std::uint16_t value, int bits)> write;
    bool word_access = false;
    const void* identity = nullptr; // what the device models (sim_lpt_at, sim_card_at)
};

// Puts `device` on ports first .. last, over whatever was there (tests: fake cards,
// ports). detach_port_device(first, last) leaves those ports empty (reads all ones).
void attach_port_device(std::uint16_t first, std::uint16_t last, port_device device);
void detach_port_device(std::uint16_t first, std::uint16_t last);
void clear_port_bus();                                // devices_shutdown
const void* port_device_identity(std::uint16_t port); // nullptr: none, or a fake

// The dispatch behind platform/ports.h (bits 8 or 16), logged.
std::uint16_t bus_read(std::uint16_t port, int bits);
void bus_write(std::uint16_t port, std::uint16_t value, int bits);

// --- The access log ---------------------------------------------------------------------
// Every access through inportb/outportb/inport/outport while the log runs, in order, from
// any thread (the handlers' end-of-interrupt writes included).
struct port_access {
    std::uint16_t port;
    std::uint16_t value;
    std::uint8_t bits; // 8 or 16
    bool write;
    bool operator==(const port_access&) const = default;
};
void port_log_start();                    // clears the log and starts recording
std::vector<port_access> port_log_stop(); // stops recording and returns what was recorded
std::vector<port_access> port_log();      // a copy of the log so far

} // namespace tarvik::platform

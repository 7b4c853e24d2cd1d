// The simulated parallel port at a base (378h, 278h or 3BCh; "sim" or "sim-spp"): its
// data, status and control registers over the signal clock (port_bus.h), with the register
// bits of lpt_registers.h. Every access takes a bus slot and sees the signals at its time.
// The capture loops read it inlined through lpt_reader_sim (runtime/port_reader.h chooses
// it); the bus's dispatch reaches the same registers. The port installs its three ports
// when made and removes them when destroyed. Program thread.
#pragma once

#include <cstdint>

#include "platform/machine/lpt_registers.h"
#include "platform/machine/port_bus.h"

namespace tarvik::platform {

class sim_lpt {
public:
    // bidirectional false: "sim-spp", bit 5 has no effect on the data lines.
    sim_lpt(signal_clock& signals, std::uint16_t base, bool bidirectional);
    sim_lpt(const sim_lpt&) = delete;
    sim_lpt& operator=(const sim_lpt&) = delete;

    signal_clock* const clock; // the signals the port reads (its origin: the source's time 0)

    void write_control(std::uint8_t value) noexcept;
    void write_data(std::uint8_t value) noexcept { data_latch_ = value; }

    // The registers as read at bus time t_ns.
    std::uint8_t read_control(std::int64_t t_ns) noexcept {
        const auto levels = static_cast<std::uint8_t>(clock->levels_at(t_ns));
        const std::uint8_t pulled = static_cast<std::uint8_t>(levels | ~control_pull_);
        const std::uint8_t pins = control_drive_ & pulled & lpt::control_lines;
        return static_cast<std::uint8_t>((pins ^ lpt::control_inverted) | control_upper_);
    }
    std::uint8_t read_status(std::int64_t t_ns) noexcept {
        const std::uint8_t pins =
            static_cast<std::uint8_t>(clock->levels_at(t_ns)) & lpt::status_lines;
        return static_cast<std::uint8_t>((pins ^ lpt::status_inverted) |
                                         static_cast<std::uint8_t>(~lpt::status_lines));
    }
    std::uint8_t read_data(std::int64_t t_ns) noexcept {
        return data_input_ ? static_cast<std::uint8_t>(clock->levels_at(t_ns) >> 8) : data_latch_;
    }

private:
    bool bidirectional_;
    std::uint8_t data_latch_ = 0;
    std::uint8_t control_latch_ = 0;
    // Derived from the control latch on every write:
    std::uint8_t control_drive_ = lpt::control_lines; // pin levels left on lines 0..3 (1: high)
    std::uint8_t control_pull_ = lpt::control_lines;  // lines 0..3 the circuit may pull low
    std::uint8_t control_upper_ = 0xC0;               // bits 4..7 as read back
    bool data_input_ = false;
    port_claim ports_; // last: made once the registers are
};

// The inlined reader; it takes its slots as a capture loop does (late: answered at once).
struct lpt_reader_sim {
    sim_lpt* port;
    std::uint8_t control() noexcept { return port->read_control(bus_slot(false)); }
    std::uint8_t status() noexcept { return port->read_status(bus_slot(false)); }
    std::uint8_t data() noexcept { return port->read_data(bus_slot(false)); }
};

} // namespace tarvik::platform

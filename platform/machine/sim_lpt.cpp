// The simulated parallel port: its registers on the bus and the control register's effect
// on the lines.
#include "platform/machine/sim_lpt.h"

namespace tarvik::platform {
namespace {

port_device registers(sim_lpt* port, std::uint16_t base) {
    port_device d;
    d.identity = port;
    d.read = [port, base](std::uint16_t p, int) -> std::uint16_t {
        const std::int64_t t = bus_slot(true);
        switch (p - base) {
        case lpt::data_offset: return port->read_data(t);
        case lpt::status_offset: return port->read_status(t);
        default: return port->read_control(t);
        }
    };
    d.write = [port, base](std::uint16_t p, std::uint16_t value, int) {
        bus_slot(true);
        const auto v = static_cast<std::uint8_t>(value);
        if (p == base + lpt::data_offset)
            port->write_data(v);
        else if (p == base + lpt::control_offset)
            port->write_control(v);
    };
    return d;
}

} // namespace

sim_lpt::sim_lpt(signal_clock& signals, std::uint16_t base, bool bidirectional)
    : clock(&signals), bidirectional_(bidirectional),
      ports_(base, static_cast<std::uint16_t>(base + lpt::control_offset), registers(this, base)) {}

void sim_lpt::write_control(std::uint8_t value) noexcept {
    control_latch_ = value;
    // Pin levels the port leaves: STROBE, AUTO FEED, SELECT IN are driven high by a 0 bit,
    // INIT by a 1 bit.
    control_drive_ =
        static_cast<std::uint8_t>((value ^ lpt::control_inverted) & lpt::control_lines);
    data_input_ = bidirectional_ && (value & lpt::control_direction) != 0;
    const bool gated =
        clock != nullptr && clock->gates_control_lines() && (value & lpt::control_direction) == 0;
    control_pull_ = gated ? 0x00 : lpt::control_lines;
    control_upper_ = static_cast<std::uint8_t>((value & 0x30) | 0xC0);
}

} // namespace tarvik::platform

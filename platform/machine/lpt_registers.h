// The parallel port's registers and their bits, as the simulated port, the real port and
// the capture engine name them. Offsets from the port's base:
//   +0 data      D0..D7  (pins 2..9)
//   +1 status    bit 3 ERROR, 4 SELECT, 5 PAPER END, 6 ACK, 7 BUSY (inverted)
//   +2 control   bit 0 STROBE (inv.), 1 AUTO FEED (inv.), 2 INIT, 3 SELECT IN (inv.),
//                4 interrupt enable, 5 data direction (1: input)
// An inverted bit reads 1 when its pin is low. The four control lines are open collector:
// a line reads low if the port drives it low or the circuit on the connector pulls it low.
#pragma once

#include <cstdint>

namespace tarvik::platform::lpt {

constexpr std::uint16_t data_offset = 0;
constexpr std::uint16_t status_offset = 1;
constexpr std::uint16_t control_offset = 2;

constexpr std::uint8_t status_error = 0x08;
constexpr std::uint8_t status_select = 0x10;
constexpr std::uint8_t status_paper_end = 0x20;
constexpr std::uint8_t status_ack = 0x40;
constexpr std::uint8_t status_busy = 0x80;

constexpr std::uint8_t control_strobe = 0x01;
constexpr std::uint8_t control_auto_feed = 0x02;
constexpr std::uint8_t control_init = 0x04;
constexpr std::uint8_t control_select_in = 0x08;
constexpr std::uint8_t control_irq_enable = 0x10;
constexpr std::uint8_t control_direction = 0x20; // 1: the data lines are inputs

// The register bits that carry the sampled lines: control bits 0..3 are channels 0..3,
// status bits 4..7 channels 4..7 (the data register, read as input, channels 8..15).
constexpr std::uint8_t control_lines = 0x0F;
constexpr std::uint8_t status_lines = 0xF0;

// The bits that read inverted: XOR with them turns a register into pin levels.
constexpr std::uint8_t control_inverted = control_strobe | control_auto_feed | control_select_in;
constexpr std::uint8_t status_inverted = status_busy;
// The control nibble and the status high nibble in one byte, to pin levels.
constexpr std::uint8_t lines_inverted = control_inverted | status_inverted;

} // namespace tarvik::platform::lpt

// I/O ports: byte and word input and output on the PC's I/O addresses, dispatched to the
// device models on the bus (parallel ports, capture card, interval timer, interrupt
// controllers, keyboard controller). An address with no device reads all ones.
//
// Who may call: the program thread (the devices are the program thread's). Capture loops
// that must not pay for a dispatch read their port through port_bus.h's inlined readers.
//
// The bases of the parallel ports and of the capture card (platform::lpt_bases,
// platform::zr16_bases) are the machine's one list of them (machine/port_bases.h).
#pragma once

#include <cstdint>

#include "platform/machine/port_bases.h"

namespace tarvik {

std::uint8_t inportb(std::uint16_t port);
void outportb(std::uint16_t port, std::uint8_t value);
std::uint16_t inport(std::uint16_t port); // 16-bit access (the capture card)
void outport(std::uint16_t port, std::uint16_t value);

} // namespace tarvik

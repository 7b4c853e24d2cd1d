// I/O ports: byte and word input and output on the PC's I/O addresses, dispatched to the
// device models on the bus (parallel ports, capture card, interval timer, interrupt
// controllers, keyboard controller). An address with no device reads all ones.
//
// Who may call: the program thread (the devices are the program thread's). Capture loops
// that must not pay for a dispatch read their port through port_bus.h's inlined readers.
#pragma once

#include <cstdint>

namespace tarvik {

std::uint8_t inportb(std::uint16_t port);
void outportb(std::uint16_t port, std::uint8_t value);
std::uint16_t inport(std::uint16_t port); // 16-bit access (the capture card)
void outport(std::uint16_t port, std::uint16_t value);

} // namespace tarvik

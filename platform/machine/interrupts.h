// Raising hardware interrupts: the host's threads (timer, keyboard events) call the handler
// that the vector table holds for the vector, as the CPU would between two instructions.
#pragma once

#include <cstdint>

namespace tarvik::platform {

void raise_interrupt(std::uint8_t vector);

} // namespace tarvik::platform

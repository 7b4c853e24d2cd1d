// The interrupt vector table and raising hardware interrupts: the host's threads (timer,
// keyboard events) call the handler that the table holds for the vector, as the CPU would
// between two instructions. GetIntVec, SetIntVec and Intr (runtime/dos.h) forward here;
// the mouse driver reads vector 33h here. The vectors' start-up state, the machine's own
// 08h and 09h handlers and the keyboard path's pending word: machine.h, "Vectors".
//
// Threads: the table is written by the program thread and read everywhere (atomics).
#pragma once

#include <cstdint>

namespace tarvik {

using interrupt_handler = void (*)();

// An empty handler whose first code byte is IRET (CFh), as an unused vector holds.
void iret_stub();

namespace platform {

interrupt_handler vector_handler(std::uint8_t vector);
void set_vector_handler(std::uint8_t vector, interrupt_handler handler);
// Runs the handler of `vector` (nothing for a nil vector).
void raise_interrupt(std::uint8_t vector);

} // namespace platform
} // namespace tarvik

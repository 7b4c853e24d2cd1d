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
// Runs the handler of `vector` (nothing for a nil vector), then wakes a program waiting
// for an interrupt (cpu_wake, port_bus.h).
void raise_interrupt(std::uint8_t vector);

// The interrupts raised and the wake-ups given (cpu_wake) so far, as a count that only
// goes up (and wraps), and the wait for the next one: it returns the count once it
// differs from `seen`, or at steady-clock time until_ns (ns since the clock's epoch;
// no_time_limit: none). cpu_idle waits so.
std::uint32_t interrupt_serial();
constexpr std::int64_t no_time_limit = INT64_MAX;
std::uint32_t wait_for_interrupt(std::uint32_t seen, std::int64_t until_ns);

} // namespace platform
} // namespace tarvik

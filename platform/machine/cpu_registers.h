// The registers of a software interrupt: Intr (runtime/dos.h) writes them before it runs
// the vector's handler and reads them back after; a handler (the mouse driver behind 33h)
// reads and writes them through intr_registers(). Program thread only.
#pragma once

#include <cstdint>

namespace tarvik {

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
};

Registers& intr_registers();

} // namespace tarvik

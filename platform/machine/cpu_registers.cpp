// The software interrupt's registers: one set, the program thread's.
#include "platform/machine/cpu_registers.h"

namespace tarvik {

Registers& intr_registers() {
    static Registers registers;
    return registers;
}

} // namespace tarvik

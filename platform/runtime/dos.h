// DOS services: interrupt vectors, software interrupts, the command line, Exec and Halt.
//
// Vectors: a table of 256 entries, written by the program and read by the host when it
// raises a hardware interrupt (08h timer, 09h keyboard) on a host thread. A handler that
// runs there may touch only atomics and the thread-safe key buffer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/cpu_registers.h"
#include "platform/machine/interrupts.h"

namespace tarvik {

void GetIntVec(std::uint8_t vector, interrupt_handler& handler);
void SetIntVec(std::uint8_t vector, interrupt_handler handler);

// (interrupt_handler and iret_stub, an empty handler whose first code byte is IRET:
// machine/interrupts.h.)
// The first code byte at a handler: CFh for iret_stub, something else for real handlers.
std::uint8_t code_byte_at(interrupt_handler handler);

// Raises software interrupt `vector` with the given registers on the program thread; the
// handler reads and writes them through intr_registers().
// (Registers and intr_registers: machine/cpu_registers.h.)
void Intr(std::uint8_t vector, Registers& regs);

// The program's own arguments: the host's --options are already removed.
int ParamCount();
std::string ParamStr(int index); // 1 .. ParamCount

// Runs a program and waits for it. "c:\command.com" (any case) is the command interpreter:
// the user's shell (--shell, else $SHELL, else /bin/sh) on the terminal the analyser was
// started from, with the window closed while it runs. DosError is 0 on success.
void Exec(const std::string& path, const std::string& command_tail);
extern int DosError;

// Ends the program with the exit code. It unwinds the program thread (the host then ends
// the run); tests observe it as a thrown tarvik::program_halt.
struct program_halt {
    int code;
};
[[noreturn]] void Halt(int code);

} // namespace tarvik

// The DOS services as the host sets them up for a run (host/host.cpp): the program's
// arguments and the user's shell. The program never includes this header.
#pragma once

#include <string>
#include <vector>

namespace tarvik::platform {

// The program's arguments as ParamStr gives them (1 .. ParamCount).
void set_program_args(std::vector<std::string> args);

// --- Command interpreter ----------------------------------------------------------------
// --shell=CMD (empty: $SHELL, else /bin/sh).
void set_shell_command(std::string command);
// Started from the desktop, with no terminal: Exec opens the shell in a terminal emulator
// (x-terminal-emulator, else xterm) and waits for it to close.
void set_shell_in_terminal(bool in_terminal);
// True while Exec runs the shell: the window is hidden and SIGINT belongs to the shell.
bool shell_running();

} // namespace tarvik::platform

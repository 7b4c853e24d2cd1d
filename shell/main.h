// The main program: start-up, the command loop and shutdown.
#pragma once

#include <string>

namespace tarvik {

// The program body the host runs on the program thread.
void program_main();

void check_parms();
void init_sys();
void save_environment();
void save_design();
// Fatal graphics error: writes text, ": " and the graphics library's message, then ends.
[[noreturn]] void Abort(const std::string& text);

} // namespace tarvik

// The main program: start-up, the command loop and shutdown.
#pragma once

#include <string>

namespace tarvik {

// The program body the host runs on the program thread.
void program_main();

// The program side of reading a configuration file: get_cfg (load_design_cfg), the trace
// names' labels narrowed to the names the file brought (as any new name narrows its label
// until it is drawn), then the port test of each printer port the file named, in file
// order, each port that does not answer reported with "Initialization error : SPECIFIED
// PRINTER PORT NOT RESPOMDING.".
void read_cfg(const std::string& file_name);
void read_design_cfg(const std::string& design);
// The defaults of a new dataset (set_defaults) with the trace names' labels as they come
// with new names: unplaced (at 0, 0), each narrowed to its name, until a paint places them.
void new_defaults();

void check_parms();
void init_sys();
void save_environment();
void save_design();
// Fatal graphics error: writes text, ": " and the graphics library's message, then ends.
[[noreturn]] void Abort(const std::string& text);

} // namespace tarvik

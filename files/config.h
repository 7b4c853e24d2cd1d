// The configuration files: "TARVIK.CFG" in the current directory and a design's own CFG
// file, one layout for both. put_cfg writes it, get_cfg reads it into the analyzer state;
// the line-value parsers and the file-name routines live here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

inline constexpr const char* cfg_name = "TARVIK.CFG"; // the main configuration file
using port_list = std::vector<std::uint16_t>;

// The line being examined by the reader; the value parsers read it. At most 255
// characters: the rest of a longer line is dropped.
extern std::string in_line;
constexpr std::size_t max_line_length = 255;

// Reads the named configuration file into the analyzer state. A missing file is first
// created from the current state (put_cfg); when it can neither be read nor created the
// program ends with "FATAL ERROR accessing config file. Aborting!". Only when `file_name`
// is exactly cfg_name is its design_name line honoured. Reading probes no port: the result
// is the printer ports the file's prt_port lines named, in file order, for the caller to
// test (none from a file just created from the state, which holds no port the user chose).
port_list get_cfg(const std::string& file_name);
// Writes the named configuration file from the analyzer state, with the "Saving
// Configuration..." window. The file is written beside the old one and takes its place
// only when complete; a failure leaves the old file as it was and is reported with one
// line on standard output unless `report_failure` is false. Returns true when the new file
// is in place.
bool put_cfg(const std::string& file_name, bool report_failure = true);
// get_cfg of the design's CFG file. Called only after the design's sample file loaded.
port_list load_design_cfg(const std::string& design);
// put_cfg of design_name's CFG file; nothing when no design is named.
void save_cfg();

// --- Text routines -------------------------------------------------------------------------
void upstring(std::string& s);
// Value parsers: each reads the value of in_line from after its first "=" (from its start
// when there is none), after skipping blanks (space, CR, LF, form feed, backspace).
std::int16_t get_int();
double get_real();
std::string get_string();
std::uint16_t get_hex();
// Deletes from the first "." of the file's own name (after any directory part) to the end.
void strip_file_type(std::string& file_name);
// Strips the type, then appends "." (unless the type holds one) and the type.
void set_file_type(std::string& file_name, const std::string& type);

// The configuration file's text for the current state: the 35 lines, each ended by CR LF.
std::string cfg_text();

} // namespace tarvik

// The configuration files: "TARVIK.CFG" in the current directory and a design's own CFG
// file, one layout for both (files/formats/config_text.h). This side puts the analyzer
// state into the file's values and back, shows the windows and writes the messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/formats/config_text.h"
#include "files/formats/file_names.h"

namespace tarvik {

inline constexpr const char* cfg_name = "TARVIK.CFG"; // the main configuration file
using port_list = std::vector<std::uint16_t>;

// Reads the named configuration file into the analyzer state. A missing file is first
// created from the current state (put_cfg); when it can neither be read nor created the
// program ends (status 1) with "FATAL ERROR accessing config file. Aborting!"; so does it,
// with the file left untouched, when the file exists but cannot be read. Only when
// `file_name` is exactly cfg_name is its design_name line honoured. x_offset is bounded to the view
// (keep_view_read). Reading probes no port: the result is the ports of the file's prt_port
// lines, in file order, for the caller to test (none from a file just created from the
// state, and never 0000H); the program side does so in read_cfg (shell/main.h).
// `names_read`, when given, tells whether the file brought the trace names.
port_list get_cfg(const std::string& file_name, bool* names_read = nullptr);
// Writes the named configuration file from the analyzer state, with the "Saving
// Configuration..." window. The file is written beside the old one and takes its place
// only when complete; a failure leaves the old file as it was and is reported with one
// line on standard output unless `report_failure` is false. Returns true when the new file
// is in place.
bool put_cfg(const std::string& file_name, bool report_failure = true);
// get_cfg of the design's CFG file. Called only after the design's sample file loaded.
port_list load_design_cfg(const std::string& design, bool* names_read = nullptr);
// put_cfg of design_name's CFG file; nothing when no design is named.
void save_cfg();

// True when `name`, as the main file's design_name line, reads back as itself with the
// rest of the current state unchanged: the names Save As accepts.
bool design_name_reads_back(const std::string& name);

// The configuration file's text for the current state: the 35 lines, each ended by CR LF.
std::string cfg_text();

// The text and file-name routines the program shares with the file formats.
using formats::set_file_type;
using formats::strip_file_type;
using formats::upstring;

} // namespace tarvik

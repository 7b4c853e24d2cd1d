// The configuration files: "TARVIK.CFG" in the current directory and a design's own CFG
// file, one layout for both (files/formats/config_text.h). This side puts the analyzer
// state into the file's values and back, shows the windows and writes the messages.
#pragma once

#include <string>

#include "files/formats/config_text.h"
#include "files/formats/file_names.h"

namespace tarvik {

// Reads the named configuration file into the analyzer state. A missing file is first
// created from the current state (put_cfg); when it can neither be read nor created the
// program ends with "FATAL ERROR accessing config file. Aborting!". Only when `file_name`
// is exactly cfg_name is its design_name line honoured. After the file is read, the port
// of each prt_port line is tested, in file order, with "Initialization error : SPECIFIED
// PRINTER PORT NOT RESPOMDING." for one that does not respond (not for a file just created
// from the state), and x_offset is bounded to the view.
void get_cfg(const std::string& file_name);
// Writes the named configuration file from the analyzer state, with the "Saving
// Configuration..." window. The file is written beside the old one and takes its place
// only when complete; a failure leaves the old file as it was and is reported with one
// line on standard output unless `report_failure` is false. Returns true when the new file
// is in place.
bool put_cfg(const std::string& file_name, bool report_failure = true);
// get_cfg of the design's CFG file. Called only after the design's sample file loaded.
void load_design_cfg(const std::string& design);
// put_cfg of design_name's CFG file; nothing when no design is named.
void save_cfg();

// The configuration file's text for the current state: the 35 lines, each ended by CR LF.
std::string cfg_text();

// The text and file-name routines the program shares with the file formats.
using formats::set_file_type;
using formats::strip_file_type;
using formats::upstring;

} // namespace tarvik

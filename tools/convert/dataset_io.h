// Reading and writing datasets (NAME.DAT with NAME.CFG) through the file formats the program
// itself reads and writes them with (files/formats), so that the tool and the program
// never disagree about the files. No machine is started and the current directory is
// never changed.
#pragma once

#include <string>
#include <vector>

#include "files/formats/config_text.h"
#include "tools/convert/convert.h"

namespace tarvik::converter {

// A dataset name as the tool takes it: an optional directory, and the name, whose type (a
// "." and what follows) is dropped and which is upper-cased, as the program does with a
// design name typed into it: "caps/uart.dat" is the dataset UART in caps/, the files
// caps/UART.DAT and caps/UART.CFG, which the program finds when it is given "uart".
struct dataset_name {
    std::string dir;   // absolute
    std::string base;  // without type, upper-cased
    std::string typed; // without type, as typed
};
bool split_dataset_name(const std::string& arg, dataset_name& out, std::string& problem);

// For reading: a dataset that only exists under the name as typed (written by other means
// than the program, "run1.DAT") is read under that name.
void prefer_existing(dataset_name& name);

// Reads the dataset. False, with one line in `problem`, when either file is missing or
// the sample file is short; nothing is created or changed on disk. What the CFG file does
// not set is the program's default, as after its New command.
bool load_dataset(const dataset_name& name, dataset& out, std::string& problem);

// Writes the dataset: both files are made and read back in memory, then saved as one pair
// (replace_pair, files/safe_file.h: written and flushed under temporary names beside their
// targets, links followed, then renamed into place). False, with one line in `problem`,
// when that fails; the old files are then untouched. The CFG file holds the view a Run
// command leaves (dataset_config).
bool save_dataset(const dataset_name& name, const dataset& d, std::string& problem);

// The configuration a dataset is saved with: the program's defaults, the dataset's
// settings (width_mode 4 and 16 traces, store_time = timebase, prt_port 378H), and the
// view a Run leaves at 1X: the trigger in the middle of the screen's samples, the X cursor
// on it and the Y cursor four samples after it.
formats::config_values dataset_config(const dataset& d, const std::string& design);
// The settings of a dataset read from its configuration values.
void config_to_dataset(const formats::config_values& v, dataset& d);

} // namespace tarvik::converter

// The dataset's sample file: the design name with the type DAT, holding the buffer's words
// (files/formats/dat.h). This side moves the words between the buffer and the file and
// shows the window and the message.
#pragma once

#include <string>

#include "files/formats/dat.h"

namespace tarvik {

using formats::dataset_words; // buffer elements 0 .. 16 384
// Writes design_name's sample file from the buffer (get_sample). The new file takes the
// old one's place only when complete; a failed write shows "FATAL ERROR writing design
// data file. File is corrupt." on standard output and keeps the previous file. Nothing is
// written while no design is named.
void save_data();
// Writes design_name's two files, the CFG file from the state and the sample file from the
// buffer, as one pair (replace_pair, files/safe_file.h), with the "Saving Configuration..."
// window: both new files take their places, or, when either cannot be written whole (a
// full disk, a write-protected file), neither does and one line on standard output names
// the files and the cause. Nothing is written while no design is named. True when the new
// pair is in place.
bool save_dataset();
// Reads the design's sample file into the buffer (set_sample). True when all 16 385 words
// were read; a missing file shows "Can't open Dataset..." for 3 seconds. A save of the
// design that was cut off is first completed or undone (finish_pair), so that the sample
// file and the CFG file read after it are always one save's.
bool load_design_data(const std::string& design);
// At start-up: settles what saves cut off by a kill or a crash left in the current
// directory: every dataset pair there is completed or undone (finish_pair), and the
// temporaries of single files whose writer is gone are removed.
void finish_cut_off_saves();

} // namespace tarvik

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
// Reads the design's sample file into the buffer (set_sample). True when all 16 385 words
// were read; a missing file shows "Can't open Dataset..." for 3 seconds.
bool load_design_data(const std::string& design);

} // namespace tarvik

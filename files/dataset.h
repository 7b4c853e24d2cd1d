// The dataset's sample file: the design name with the type DAT, 16 385 little-endian
// 16-bit words (buffer elements 0 .. 16 384), no header.
#pragma once

#include <string>

namespace tarvik {

constexpr int dataset_words = 16385; // buffer elements 0 .. 16 384
// Writes design_name's sample file from the buffer (get_sample). The new file takes the
// old one's place only when complete; a failed write shows "FATAL ERROR writing design
// data file. File is corrupt." on standard output and keeps the previous file. Nothing is
// written while no design is named.
void save_data();
// Reads the design's sample file into the buffer (set_sample). True when all 16 385 words
// were read; a missing file shows "Can't open Dataset..." for 3 seconds.
bool load_design_data(const std::string& design);

} // namespace tarvik

// The dataset's sample file (NAME.DAT): the 16 385 buffer words, index 0 first, each as
// two bytes, low byte first; no header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/formats/dataset.h"

namespace tarvik::formats {

constexpr std::size_t dat_bytes = 2 * static_cast<std::size_t>(dataset_words);

using dataset_word_array = std::array<std::uint16_t, dataset_words>;

// The file's bytes for the words.
std::string write_dat(const dataset_word_array& words);
// Reads the whole words at the start of `bytes` (bytes past 16 385 words are not read)
// into words[0 .. n) and answers n; the rest of `words` keeps what it held. The file is a
// dataset only when n is dataset_words.
std::size_t read_dat(std::string_view bytes, dataset_word_array& words);

} // namespace tarvik::formats

/*
 * Converts between words and bytes by shifts and masks, so the low-byte-first order holds on any
 * host.
 */
#include "files/formats/dat.h"

#include <algorithm>

namespace tarvik::formats {

std::string write_dat(const dataset_word_array& words) {
    std::string bytes(dat_bytes, '\0');
    for (std::size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = static_cast<char>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(words[i] >> 8);
    }
    return bytes;
}

std::size_t read_dat(std::string_view bytes, dataset_word_array& words) {
    // Halving drops an odd last byte: 5 bytes give 2 words.
    const std::size_t n = std::min(bytes.size() / 2, words.size());
    // Unsigned bytes keep 0x80 and above from sign-extending over the other half.
    for (std::size_t i = 0; i < n; ++i)
        words[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                              (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return n;
}

} // namespace tarvik::formats

// The sample buffer and its routines.
#include "acquisition/buffer.h"

namespace tarvik {

buff_type buffer = nullptr;
std::uint16_t armed_word = 0;
std::uint16_t armed_mask = 0;
std::uint16_t sweep_count = 0x4000;
std::uint16_t armed_mode = 0;

void zap_buffer() {
    for (int i = 0; i < buff_used; ++i) (*buffer)[static_cast<std::size_t>(i)] = 0;
}

std::uint16_t get_sample(std::int32_t index) {
    return (*buffer)[static_cast<std::uint16_t>(index)];
}

void set_sample(std::uint16_t index, std::uint16_t value) {
    (*buffer)[index] = value;
}

} // namespace tarvik

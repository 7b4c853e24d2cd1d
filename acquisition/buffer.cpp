// The analyser's sample buffer and its routines.
#include "acquisition/buffer.h"

#include "acquisition/settings.h"

namespace tarvik {

void zap_buffer() {
    for (int i = 0; i < buff_used; ++i) (*captured.buffer)[static_cast<std::size_t>(i)] = 0;
}

std::uint16_t get_sample(std::int32_t index) {
    return (*captured.buffer)[static_cast<std::uint16_t>(index)];
}

void set_sample(std::uint16_t index, std::uint16_t value) {
    (*captured.buffer)[index] = value;
}

} // namespace tarvik

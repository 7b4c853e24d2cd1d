// The capture's conversions to and from the plain dataset.
#include "acquisition/capture.h"

namespace tarvik {

// The two conversions mirror each other field by field, with store_time travelling as the
// dataset's timebase; both dereference the buffer, so it must be allocated first.
formats::dataset to_dataset(const capture& c) {
    formats::dataset d;
    for (int i = 0; i < formats::dataset_words; ++i)
        d.words[static_cast<std::size_t>(i)] = (*c.buffer)[static_cast<std::size_t>(i)];
    d.names = c.names;
    d.scope_mode = c.scope_mode;
    d.timebase = c.store_time;
    d.clk = c.clk;
    d.trigger_point = c.trigger_point;
    return d;
}

void from_dataset(capture& c, const formats::dataset& d) {
    // Overwrites the samples in place: the buffer pointer is kept, so code already holding it sees
    // the new data.
    for (int i = 0; i < formats::dataset_words; ++i)
        (*c.buffer)[static_cast<std::size_t>(i)] = d.words[static_cast<std::size_t>(i)];
    c.names = d.names;
    c.scope_mode = static_cast<std::int16_t>(d.scope_mode);
    c.store_time = static_cast<std::int16_t>(d.timebase);
    c.clk = d.clk;
    c.trigger_point = d.trigger_point;
}

} // namespace tarvik

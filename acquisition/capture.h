// A capture as a value: the sample buffer with the trace names and the settings that say
// how to read it, what a capture request asks the engine for, and the conversions to and
// from the plain dataset of the file formats.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "files/formats/dataset.h"

namespace tarvik {

constexpr int buff_words = 16417;
constexpr int buff_used = 16385;    // indices 0 .. 16 384
constexpr int buffer_size = 0x4000; // the last index a view or a printout may reach
using buff = std::array<std::uint16_t, buff_words>;
using buff_type = buff*;

// What one capture is asked to do. A request carries everything the engine reads: the
// capture-mode code (0..9, engine.h), the timebase code, the trigger word and mask (0: no
// trigger condition), how many samples a scope sweep stores after its trigger, and the
// printer port's base, or the card's when `zr16` is set.
struct capture_request {
    std::uint16_t mode = 0;
    std::uint16_t timebase = 2;
    std::uint16_t trigger_word = 0;
    std::uint16_t trigger_mask = 0;
    std::uint16_t sweep_count = 0x4000;
    std::uint16_t prt_port = 0;
    bool zr16 = false;
    std::uint16_t zr16_port = 0;
};

// The capture: the buffer it fills (16 417 words; indices 0 .. 16 384 hold the samples,
// index n the n-th in time order), the name of each trace (names[k] labels signal k, the
// screen's trace k + 1), and the settings the data is read with: `store_time` the timebase
// code of the data, `scope_mode` the capture-mode code, `clk` the FAST sample period in
// microseconds and `trigger_point` the buffer index of the trigger sample.
struct capture {
    buff_type buffer = nullptr; // allocated by capture_unit_init, released by capture_unit_done
    std::array<std::string, 16> names;
    std::int16_t store_time = 3;
    std::int16_t scope_mode = 0;
    std::uint16_t trigger_point = 0;
    double clk = 0.0;
};

// The capture as a dataset: buffer indices 0 .. 16 384, the names, scope_mode, store_time
// (as the dataset's timebase), clk and trigger_point. The buffer must be there.
formats::dataset to_dataset(const capture& c);
// The dataset into the capture: the words into buffer indices 0 .. 16 384 (the spare words
// after them keep what they held), and the rest field by field.
void from_dataset(capture& c, const formats::dataset& d);

} // namespace tarvik

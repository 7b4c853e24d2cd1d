// A dataset as a value change dump (IEEE 1364 VCD), the form GTKWave and sigrok read.
//
// One `$scope module tarvik` with one 1-bit `$var wire` per signal of the capture's width
// (capture_signals), named by vcd_names; every wire's value at #0, a change only where a
// level changes, and a last #TIME one sample past the last, so that the last sample has its
// length. Time 0 is buffer index 0; every word, index 16 384 included, is written.
// `$comment`s name the dataset, the capture mode, the timebase (with the period the
// interval timer really gives) and the trigger sample with its #TIME.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/formats/dataset.h"

namespace tarvik::formats {

// Trace names as dump wire names that the program's own reader, GTKWave and sigrok read
// back: a trailing bit-select "[n]" or "[m:n]" (bit_select_start) is kept as it is; in the
// rest every character outside letters, digits and _ becomes _ (another bracket too); an
// empty rest becomes trace_K; and a name met before gets _2, _3, ... on its rest, before
// its bit-select.
std::vector<std::string> vcd_names(const dataset& d, const std::vector<signal_slot>& slots);
// Where a name's trailing well-formed bit-select ("[n]", "[m:n]", decimal digits) starts;
// the name's length when it has none.
std::size_t bit_select_start(std::string_view name);

// The dump of the dataset. `title` names the dataset in the comments, `generator` is the
// $version text. Nothing (and `problem` set) when the dataset has no usable capture mode
// or sample period.
std::optional<std::string> write_vcd(const dataset& d, std::string_view title,
                                     std::string_view generator, std::string& problem);

} // namespace tarvik::formats

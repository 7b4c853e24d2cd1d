// A dataset as a CSV table: a header `index,time_us` (`time_ms` at the 1 ms timebase)
// followed by the trace names (quoted when they hold a comma, a quote or a line end), then
// one row per sample: its index, its time from the trigger sample in that unit (exact, as
// many decimals as needed), and a 0 or 1 per signal of the capture's width, in the order
// of capture_signals.
#pragma once

#include <optional>
#include <string>

#include "files/formats/dataset.h"

namespace tarvik::formats {

// Nothing (and `problem` set) when the dataset has no usable capture mode or sample period.
std::optional<std::string> write_csv(const dataset& d, std::string& problem);

} // namespace tarvik::formats

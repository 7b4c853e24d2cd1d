// The view's rule for the samples the data area holds, a rule of the screen's geometry
// alone: the program's view derives samples_per_screen with it, and tarvik-convert the
// view a Run leaves in a configuration file it writes.
#pragma once

#include <cstdint>

namespace tarvik::formats {

// The data area's left edge, in screen pixels.
inline constexpr int data_start_x = 110;

// The samples across the data area of a screen whose rightmost x is `max_x` (what get_maxx
// gives: 639 on the 640-pixel screen, 675 with /SPECIAL), at `x_inc` pixels a sample (1 or
// more): (max_x - 15 - data_start_x) div x_inc.
constexpr std::int32_t samples_on_screen(std::int32_t max_x, std::int32_t x_inc) {
    return (max_x - 15 - data_start_x) / x_inc;
}

} // namespace tarvik::formats

// Definitions of the analyzer state values the waveform tests need, until the program's
// own definitions are on the main line.
#include "shell/state.h"

namespace tarvik {
std::uint16_t timebase = 2;
double clk = 0.0;
std::uint16_t trigger_point = 0;
std::int32_t zoom = 1;
std::int32_t x_offset = 0;
std::int16_t x_cursor = 1;
std::int16_t y_cursor = 4;
std::int16_t samples_per_screen = 514;
} // namespace tarvik

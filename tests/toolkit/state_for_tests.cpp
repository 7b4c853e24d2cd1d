// Definitions of the analyzer state values the toolkit reads and writes, until the program's
// own definitions are on the main line.
#include "shell/state.h"

namespace tarvik {
bool mono_flag = false;
bool capture = false;
bool special_flag = false;
std::uint16_t PointerX = 0, PointerY = 0;
bool left = false, center = false, right = false;
indexed_array<int, 1, num_colors> colors{};
} // namespace tarvik

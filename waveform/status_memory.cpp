// The change memory of the status panel: the values it shows now. Kept in a file of its
// own, with nothing else in it.
#include <cstdint>
#include <string>

#include "waveform/layout.h"

namespace tarvik {

std::int16_t last_timebase = 0;
std::int32_t last_zoom = 0;
std::uint16_t last_trigger_word = 0;
std::uint16_t last_trigger_mask = 0;
std::uint16_t last_port = 0;
std::string last_name;

} // namespace tarvik

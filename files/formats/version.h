// The program's banner, on its own among the formats (it heads every configuration file),
// so that the program, its screen and the tools built beside it (tarvik-convert) name the
// same version without linking one another.
#pragma once

namespace tarvik {

// The banner: first line of every configuration file and the about box. The maker's
// notice after the version holds none of the configuration file's keys.
inline constexpr const char* version = "Tarvik v1.11 - 05/22/2000 - free software";

} // namespace tarvik

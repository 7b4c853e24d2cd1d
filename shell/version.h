// The program's banner, on its own so that the tools built beside the program
// (tarvik-convert) name the same version without linking any of it.
#pragma once

namespace tarvik {

// The banner: first line of every configuration file and the about box. The maker's
// notice after the version holds none of the configuration file's keys.
inline constexpr const char* version = "Tarvik v1.11 - 05/22/2000 - free software";

} // namespace tarvik

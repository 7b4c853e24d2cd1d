// Opening a file for reading, as the configuration and sample file readers do.
#pragma once

#include <cstdio>
#include <string>

namespace tarvik {

// Opens the path for reading its bytes; null when it cannot be opened or names a directory
// (which the C library opens for reading but no read then succeeds on).
std::FILE* open_for_reading(const std::string& path);

} // namespace tarvik

// Opening a file for reading, as the configuration and sample file readers do.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tarvik {

// Opens the path for reading its bytes; null when it cannot be opened or is no regular file
// of at most `max_bytes` (when given). Only a regular file is opened: the path is looked at
// first and then opened without waiting (a FIFO with no writer, or a device, would hold the
// open or the first read for ever; a directory opens but reads nothing), and what was
// opened is checked again before it is handed over. errno tells why on failure (EISDIR,
// EINVAL for a FIFO, socket or device, EFBIG for a file above the bound).
std::FILE* open_for_reading(const std::string& path,
                            std::optional<std::uint64_t> max_bytes = std::nullopt);

} // namespace tarvik

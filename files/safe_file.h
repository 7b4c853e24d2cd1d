// Replacing a file without ever leaving a half-written one in its place.
#pragma once

#include <cstddef>
#include <string>

namespace tarvik {

// Writes `size` bytes to a new file in the directory of `path`, flushes it to the disk and
// renames it over `path` only when every byte was written; on any failure the temporary
// file is removed and whatever lay at `path` before stays as it was. The path is opened as
// given (no shell, no expansion). A file that already exists keeps its permission bits. A
// device or FIFO at `path` is written in place; a FIFO nobody reads gets a few seconds for a
// reader (none while the program is closing), then the write fails with ENXIO.
// Returns false on failure, with errno telling why.
bool replace_file(const std::string& path, const void* data, std::size_t size);

} // namespace tarvik

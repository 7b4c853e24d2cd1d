// The names of a dataset's files: the design name with the type DAT or CFG.
#pragma once

#include <string>

namespace tarvik::formats {

// Deletes from the first "." of the file's own name (after any directory part) to the end.
void strip_file_type(std::string& file_name);
// Strips the type, then appends "." (unless the type holds one) and the type.
void set_file_type(std::string& file_name, const std::string& type);

} // namespace tarvik::formats

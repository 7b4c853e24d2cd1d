#include "files/formats/file_names.h"

namespace tarvik::formats {

void strip_file_type(std::string& file_name) {
    // The type belongs to the file's own name: a dot in a directory part ("..", "./",
    // "runs.old/") is not a type, so the search starts after the last separator.
    auto last_separator = file_name.find_last_of("/\\");
    auto start = last_separator == std::string::npos ? 0 : last_separator + 1;
    auto dot = file_name.find('.', start);
    if (dot != std::string::npos) file_name.erase(dot);
}

void set_file_type(std::string& file_name, const std::string& type) {
    strip_file_type(file_name);
    if (type.find('.') == std::string::npos) file_name += '.';
    file_name += type;
}

} // namespace tarvik::formats

// Opening a file for reading, as the configuration and sample file readers do, and a text
// file read line by line, as the configuration reader reads it.
#pragma once

#include <cstdio>
#include <string>

namespace tarvik {

// Opens the path for reading its bytes; null when it cannot be opened or names a directory
// (which the C library opens for reading but no read then succeeds on).
std::FILE* open_for_reading(const std::string& path);

class text_file {
public:
    text_file() = default;
    ~text_file() { close(); }
    text_file(const text_file&) = delete;
    text_file& operator=(const text_file&) = delete;

    // Opens the path for reading. A directory cannot be opened as a file.
    bool open(const std::string& path);
    void close();
    // True at the end of the file or after a read error.
    bool at_end();
    // Reads the next line into `line` without its end (LF, CR LF or a lone CR), keeping at
    // most max_length characters and dropping the rest of a longer line. At the end of the
    // file the line is empty. False only on a read error.
    bool read_line(std::string& line, std::size_t max_length = 255);

private:
    std::FILE* file_ = nullptr;
};

} // namespace tarvik

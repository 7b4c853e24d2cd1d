#include "files/text_file.h"

#include <sys/stat.h>

namespace tarvik {

std::FILE* open_for_reading(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    struct stat st {};
    if (::fstat(::fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool text_file::open(const std::string& path) {
    close();
    file_ = open_for_reading(path);
    return file_ != nullptr;
}

void text_file::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool text_file::at_end() {
    if (!file_ || std::ferror(file_)) return true;
    int c = std::getc(file_);
    if (c == EOF) return true;
    std::ungetc(c, file_);
    return false;
}

bool text_file::read_line(std::string& line, std::size_t max_length) {
    line.clear();
    if (!file_) return false;
    for (;;) {
        int c = std::getc(file_);
        if (c == EOF) return !std::ferror(file_);
        if (c == '\n') return true;
        if (c == '\r') {
            int next = std::getc(file_);
            if (next != '\n' && next != EOF) std::ungetc(next, file_);
            return !std::ferror(file_);
        }
        if (line.size() < max_length) line.push_back(static_cast<char>(c));
    }
}

} // namespace tarvik

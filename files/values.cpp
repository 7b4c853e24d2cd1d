// The line-value parsers and the file-name routines.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "files/config.h"

namespace tarvik {

std::string in_line;

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\f' || c == '\b';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Index of the first character of the value: after the first "=", past the blanks.
std::size_t value_start() {
    auto eq = in_line.find('=');
    std::size_t i = eq == std::string::npos ? 0 : eq + 1;
    while (i < in_line.size() && is_blank(in_line[i])) ++i;
    return i;
}

} // namespace

void upstring(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string get_string() {
    std::size_t i = value_start();
    std::size_t j = i;
    while (j < in_line.size() && is_alnum(in_line[j])) ++j;
    return in_line.substr(i, j - i);
}

std::int16_t get_int() {
    // Kept to 16 bits as the digits come: the low 16 bits of the whole number, whatever
    // its length.
    std::uint16_t value = 0;
    for (std::size_t i = value_start(); i < in_line.size() && is_digit(in_line[i]); ++i)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(in_line[i] - '0'));
    return static_cast<std::int16_t>(value);
}

double get_real() {
    std::size_t i = value_start();
    std::size_t j = i;
    while (j < in_line.size() && (is_digit(in_line[j]) || in_line[j] == '.')) ++j;
    if (j == i) return 0.0;
    std::string run = in_line.substr(i, j - i);
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(run.c_str(), &end);
    // A run that is not one number ("1.2.3", ".") or that overflows does not convert.
    if (end != run.c_str() + run.size() || !std::isfinite(value)) return 0.0;
    return value;
}

std::uint16_t get_hex() {
    std::uint16_t value = 0;
    for (char c : get_string()) {
        unsigned digit;
        if (is_digit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        value = static_cast<std::uint16_t>(value * 16u + digit);
    }
    return value;
}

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

} // namespace tarvik

#include "files/formats/config_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarvik::formats {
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

bool contains(std::string_view line, std::string_view key) {
    return line.find(key) != std::string_view::npos;
}

// Index of the first character of the value: after the first "=", past the blanks.
std::size_t value_start(std::string_view line) {
    auto eq = line.find('=');
    std::size_t i = eq == std::string_view::npos ? 0 : eq + 1;
    while (i < line.size() && is_blank(line[i])) ++i;
    return i;
}

std::string hex_word(std::uint16_t w) {
    char text[8];
    std::snprintf(text, sizeof text, "%04XH", static_cast<unsigned>(w));
    return text;
}

std::string number(long long v) {
    return std::to_string(v);
}

// The lines of a text as the reader takes them.
class line_reader {
public:
    explicit line_reader(std::string_view text) : text_(text) {}
    bool at_end() const { return pos_ >= text_.size(); }
    // The next line without its end, at most max_line_length characters of it; empty at
    // the end of the text.
    std::string next() {
        std::string line;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '\n') break;
            if (c == '\r') {
                if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
                break;
            }
            if (line.size() < max_line_length) line.push_back(c);
        }
        return line;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

using how_t = const config_reading&;
using report_t = config_report&;

} // namespace

// Read in this order; the writer puts each on its `line`. A value out of range leaves
// the setting as it was.
const std::array<config_key, 16> config_keys = {{
    {"DESIGN_NAME", 2,
     [](std::string_view line, config_values& v, how_t how, report_t) {
         if (!how.main_file) return;
         std::string name = get_name_text(line);
         v.design_name = name == "UNKNOWN" ? std::string() : name;
     },
     [](const config_values& v) -> std::optional<std::string> {
         return v.design_name.empty() ? std::string("UNKNOWN") : v.design_name;
     }},
    {"STORE_TIME", 3,
     [](std::string_view line, config_values& v, how_t, report_t) {
         auto n = get_int(line);
         if (n >= 1 && n <= 8) v.store_time = n;
     },
     [](const config_values& v) -> std::optional<std::string> { return number(v.store_time); }},
    {"SCOPE_MODE", 4,
     [](std::string_view line, config_values& v, how_t, report_t) { v.scope_mode = get_int(line); },
     [](const config_values& v) -> std::optional<std::string> { return number(v.scope_mode); }},
    {"TIMEBASE", 5,
     [](std::string_view line, config_values& v, how_t, report_t) {
         auto n = get_int(line);
         if (n >= 1 && n <= 8) v.timebase = static_cast<std::uint16_t>(n);
     },
     [](const config_values& v) -> std::optional<std::string> { return number(v.timebase); }},
    {"TRIGGER_WORD", 6,
     [](std::string_view line, config_values& v, how_t, report_t) {
         v.trigger_word = get_hex(line);
     },
     [](const config_values& v) -> std::optional<std::string> { return hex_word(v.trigger_word); }},
    {"TRIGGER_MASK", 7,
     [](std::string_view line, config_values& v, how_t, report_t) {
         v.trigger_mask = get_hex(line);
     },
     [](const config_values& v) -> std::optional<std::string> { return hex_word(v.trigger_mask); }},
    {"X_CURSOR", 8,
     [](std::string_view line, config_values& v, how_t, report_t) {
         auto n = get_int(line);
         if (n > 0) v.x_cursor = n;
     },
     [](const config_values& v) -> std::optional<std::string> { return number(v.x_cursor); }},
    {"Y_CURSOR", 9,
     [](std::string_view line, config_values& v, how_t, report_t) {
         auto n = get_int(line);
         if (n > 0) v.y_cursor = n;
     },
     [](const config_values& v) -> std::optional<std::string> { return number(v.y_cursor); }},
    {"TRIGGER_POINT", 10,
     [](std::string_view line, config_values& v, how_t, report_t) {
         v.trigger_point = static_cast<std::uint16_t>(get_int(line));
     },
     [](const config_values& v) -> std::optional<std::string> { return number(v.trigger_point); }},
    {"X_OFFSET", 11,
     [](std::string_view line, config_values& v, how_t, report_t) { v.x_offset = get_int(line); },
     [](const config_values& v) -> std::optional<std::string> { return number(v.x_offset); }},
    {"ZOOM", 13,
     [](std::string_view line, config_values& v, how_t, report_t report) {
         // A zoom code outside 1..7 (a line without digits gives 0) is treated as any other
         // value out of range: the line is ignored, and the zoom and what hangs on it keep
         // what they had.
         auto n = get_int(line);
         if (n >= 1 && n <= 7) {
             v.zoom = n;
             report.zoom_signals_per_screen = v.signals_per_screen;
         }
     },
     [](const config_values& v) -> std::optional<std::string> { return number(v.zoom); }},
    {"WIDTH_MODE", 14,
     [](std::string_view line, config_values& v, how_t, report_t) {
         v.width_mode = static_cast<std::uint16_t>(get_int(line));
     },
     [](const config_values& v) -> std::optional<std::string> { return number(v.width_mode); }},
    {"SIGNALS_PER_SCREEN", 12,
     [](std::string_view line, config_values& v, how_t, report_t) {
         // The traces are drawn from the sixteen trace names, so a count outside 1..16
         // would reach past them; such a line is ignored.
         auto n = get_int(line);
         if (n >= 1 && n <= 16) v.signals_per_screen = n;
     },
     [](const config_values& v) -> std::optional<std::string> {
         return number(v.signals_per_screen);
     }},
    {"PRT_PORT", 15,
     [](std::string_view line, config_values& v, how_t, report_t report) {
         if (v.zr16) return;
         v.prt_port = get_hex(line);
         report.ports_read.push_back(v.prt_port);
     },
     [](const config_values& v) -> std::optional<std::string> {
         if (v.zr16) return std::nullopt;
         return hex_word(v.prt_port);
     }},
    {"ZR16_PORT", 15,
     [](std::string_view, config_values& v, how_t, report_t) {
         // The file was written while a ZR16 card was active, and none is now: the port
         // becomes the first printer port, 0378H, so that prt_port holds a parallel-port
         // base; the card's address in the line means nothing without the card.
         if (!v.zr16) v.prt_port = 0x378;
     },
     [](const config_values& v) -> std::optional<std::string> {
         if (!v.zr16) return std::nullopt;
         return hex_word(v.zr16_port);
     }},
    {"FAST_SAMPLE_TIME", 16,
     [](std::string_view line, config_values& v, how_t, report_t) { v.clk = get_real(line); },
     [](const config_values& v) -> std::optional<std::string> {
         // Fixed point, two decimals, at least five characters wide (" 0.84"). The size is
         // asked first so that no value can overrun the text.
         int n = std::snprintf(nullptr, 0, "%5.2f", v.clk);
         std::string value(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
         if (n > 0) std::snprintf(value.data(), value.size() + 1, "%5.2f", v.clk);
         return value;
     }},
}};

std::string write_config(const config_values& v) {
    std::string text;
    auto line = [&text](std::string_view s) {
        text += s;
        text += "\r\n";
    };
    line(v.banner);
    for (int n = 2; n <= 16; ++n) {
        for (const config_key& k : config_keys) {
            if (k.line != n) continue;
            const auto value = k.write(v);
            if (!value) continue;
            std::string key = k.key;
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            line(key + " = " + *value);
        }
    }
    line("");
    line("; Trace names....");
    line("");
    for (const auto& name : v.names) line(name);
    return text;
}

config_report read_config(std::string_view text, config_values& v, const config_reading& how) {
    config_report report;
    line_reader in(text);
    while (!in.at_end()) {
        std::string line = in.next();
        upstring(line);
        if (contains(line, "; TRACE NAMES")) {
            in.next(); // the blank line after the heading
            for (auto& name : v.names) name = in.next();
            report.names_read = true;
            line = in.next();
        }
        if (!line.empty() && (line[0] == ';' || is_blank(line[0]))) continue;
        for (const config_key& k : config_keys)
            if (contains(line, k.key)) k.read(line, v, how, report);
    }
    return report;
}

void put_dataset_settings(const dataset& d, config_values& v) {
    v.names = d.names;
    v.scope_mode = static_cast<std::int16_t>(d.scope_mode);
    v.timebase = static_cast<std::uint16_t>(d.timebase);
    v.clk = d.clk;
    v.trigger_point = d.trigger_point;
}

void get_dataset_settings(const config_values& v, dataset& d) {
    d.names = v.names;
    d.scope_mode = v.scope_mode;
    d.timebase = v.timebase;
    d.clk = v.clk;
    d.trigger_point = v.trigger_point;
}

void upstring(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string get_string(std::string_view line) {
    std::size_t i = value_start(line);
    std::size_t j = i;
    while (j < line.size() && is_alnum(line[j])) ++j;
    return std::string(line.substr(i, j - i));
}

std::string get_name_text(std::string_view line) {
    std::size_t i = value_start(line);
    std::size_t j = i;
    while (j < line.size() && static_cast<unsigned char>(line[j]) > ' ' && line[j] != '\x7F') ++j;
    return std::string(line.substr(i, j - i));
}

bool design_name_reads_back(const std::string& name, const config_values& base) {
    // What a file written with the name reads back as, against one written with a plain
    // name: the name must come back as it is, and nothing else may change with it (a name
    // holding a key sets that key too).
    auto read_back = [&base](const std::string& design) {
        config_values written = base;
        written.design_name = design;
        config_values read = base;
        read_config(write_config(written), read, {true});
        return read;
    };
    config_values with_name = read_back(name);
    if (name.empty() || with_name.design_name != name) return false;
    with_name.design_name = "A";
    return write_config(with_name) == write_config(read_back("A"));
}

std::int16_t get_int(std::string_view line) {
    // Kept to 16 bits as the digits come: the low 16 bits of the whole number, whatever
    // its length.
    std::uint16_t value = 0;
    for (std::size_t i = value_start(line); i < line.size() && is_digit(line[i]); ++i)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(line[i] - '0'));
    return static_cast<std::int16_t>(value);
}

double get_real(std::string_view line) {
    std::size_t i = value_start(line);
    std::size_t j = i;
    while (j < line.size() && (is_digit(line[j]) || line[j] == '.')) ++j;
    if (j == i) return 0.0;
    const std::string run(line.substr(i, j - i));
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(run.c_str(), &end);
    // A run that is not one number ("1.2.3", ".") or that overflows does not convert.
    if (end != run.c_str() + run.size() || !std::isfinite(value)) return 0.0;
    return value;
}

std::uint16_t get_hex(std::string_view line) {
    std::uint16_t value = 0;
    for (char c : get_string(line)) {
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

} // namespace tarvik::formats

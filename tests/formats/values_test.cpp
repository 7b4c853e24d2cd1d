// The line-value parsers and the file-name routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "files/formats/config_text.h"
#include "files/formats/file_names.h"
#include "files/formats/view_rule.h"

namespace tarvik::formats {
namespace {

TEST(line_values, parsers_and_file_names) {
    // Each row sends one line through all four parsers; the columns i, h, s and r hold what
    // get_int, get_hex, get_string and get_real make of it.
    struct value_row {
        const char* line;
        std::int16_t i;
        std::uint16_t h;
        const char* s;
        double r;
    };
    // The value starts after the first "=" and its blanks, and each parser stops at the first
    // character it cannot use. Results are cut to 16 bits: 32768 comes back from get_int as
    // -32768, and get_hex reads the same digits as 0x32768 and keeps 0x2768.
    const value_row values[] = {
        {"KEY = 12", 12, 0x12, "12", 12.0},
        {"KEY =\b\f\r 7", 7, 7, "7", 7.0},
        {"KEY =\t7", 0, 0, "", 0.0}, // a tab is not a blank
        {"KEY = -5", 0, 0, "", 0.0}, // no sign
        {"5", 5, 5, "5", 5.0},       // no "=": from the start
        {"A = B = 3", 0, 0xB, "B", 0.0},
        {"KEY = 0378H", 378, 0x378, "0378H", 378.0},
        {"KEY = FFFFF", 0, 0xFFFF, "FFFFF", 0.0},
        {"KEY = 32768", -32768, 0x2768, "32768", 32768.0},
        {"KEY = 0.84 us", 0, 0, "0", 0.84},
        {"KEY = .5", 0, 0, "", 0.5},
        {"", 0, 0, "", 0.0},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.line);
        const std::string_view in_line = v.line;
        EXPECT_EQ(get_int(in_line), v.i);
        EXPECT_EQ(get_hex(in_line), v.h);
        EXPECT_EQ(get_string(in_line), v.s);
        EXPECT_DOUBLE_EQ(get_real(in_line), v.r);
    }

    struct name_row {
        const char* name;
        const char* type;
        const char* typed;
        const char* stripped;
    };
    // The type runs from the first dot after the last slash or backslash, so A.B.C becomes A.DAT
    // while the dot in dir.d stays. A type given with its own dot gets no second one.
    const name_row names[] = {
        {"data", "CFG", "data.CFG", "data"},
        {"X.DAT", "CFG", "X.CFG", "X"},
        {"A.B.C", "DAT", "A.DAT", "A"},
        {"dir.d/NAME", "DAT", "dir.d/NAME.DAT", "dir.d/NAME"},
        {"../sets/RUN.X.Y", "CFG", "../sets/RUN.CFG", "../sets/RUN"},
        {"..\\DATA\\RUN1", "DAT", "..\\DATA\\RUN1.DAT", "..\\DATA\\RUN1"},
        {"./.hidden", "DAT", "./.DAT", "./"},
        {"", "DAT", ".DAT", ""},
        {"NAME", ".BAK", "NAME.BAK", "NAME"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        std::string typed = n.name;
        set_file_type(typed, n.type);
        EXPECT_EQ(typed, n.typed);
        std::string stripped = n.name;
        strip_file_type(stripped);
        EXPECT_EQ(stripped, n.stripped);
    }

    // Bytes outside a to z, 0xE4 among them, must come through unchanged.
    std::string s = "abc xyz 09 \xe4~";
    upstring(s);
    EXPECT_EQ(s, "ABC XYZ 09 \xe4~");
}

// The samples across the data area, on the plain screen and the /SPECIAL one, at every zoom.
TEST(view_rule, samples_on_screen_of_each_width_and_zoom) {
    struct row {
        std::int32_t max_x, x_inc, samples;
    };
    // The rows fit (max_x - 125) / x_inc, rounded down: 639 gives 514, and 514 / 4 gives 128.
    const row rows[] = {
        {639, 1, 514}, {639, 2, 257}, {639, 4, 128}, {639, 10, 51}, {639, 64, 8},
        {675, 1, 550}, {675, 2, 275}, {675, 4, 137}, {675, 10, 55}, {675, 64, 8},
    };
    for (const auto& r : rows)
        EXPECT_EQ(samples_on_screen(r.max_x, r.x_inc), r.samples) << r.max_x << " " << r.x_inc;
    // This also holds the function to being usable at compile time.
    static_assert(samples_on_screen(639, 1) == 514, "a rule of constants alone");
}

} // namespace
} // namespace tarvik::formats

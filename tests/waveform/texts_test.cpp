// The display's texts: status-panel names, hex words, cursor times and typed times.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "acquisition/settings.h"
#include "waveform/cursors.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

// Checks the display's text conversions in both directions: state and sample counts to padded
// text, and typed text back to sample counts. Most of the tested functions read the timebase,
// calibrated period, trigger point, cursors or zoom from the shared globals `settings`, `captured`
// and `view`, so each test row writes those before its call. A `saved_state` declared ahead of the
// first write copies the old values and puts them back when the test ends. The last steps join
// both directions: a shown time is trimmed, converted and compared with the count it came from.
struct saved_state {
    std::uint16_t tb = settings.timebase;
    double c = captured.clk;
    std::uint16_t tp = captured.trigger_point;
    std::int16_t xc = view.x_cursor, yc = view.y_cursor;
    std::int32_t z = view.zoom;
    // Runs on every way out of a test, including the early return of a failed ASSERT, so one
    // test's timebase or cursors do not reach the next.
    ~saved_state() {
        settings.timebase = tb;
        captured.clk = c;
        captured.trigger_point = tp;
        view.x_cursor = xc;
        view.y_cursor = yc;
        view.zoom = z;
    }
};

TEST(HexWord, FourUpperCaseDigitsAndH) {
    struct {
        std::uint16_t value;
        const char* text;
    } cases[] = {{888, "0378H"},    {0, "0000H"},      {0xFFFF, "FFFFH"},
                 {0x00FF, "00FFH"}, {0xABCD, "ABCDH"}, {0x1000, "1000H"}};
    for (auto& c : cases) {
        // The old content must vanish: the result replaces the string and is not appended to it.
        // 888 is 3 * 256 + 7 * 16 + 8, hence "0378H" with its leading zero kept.
        std::string s = "junk";
        get_hex_word(c.value, s);
        EXPECT_EQ(s, c.text) << c.value;
    }
}

// Code 1 shows the calibrated period rounded to two decimals, so 123.456 reads 123.46; codes 2 to
// 6 have fixed names and a period of 0 does not affect them. All results are right-aligned to the
// same width, blanks included.
TEST(TimebaseName, EveryCodeFilledToElevenCharacters) {
    saved_state keep;
    struct {
        std::uint16_t code;
        double clk;
        const char* text;
    } cases[] = {
        {1, 1.5, "    1.50 us"},
        {1, 0.0, "    0.00 us"},
        {1, 123.456, "  123.46 us"},
        {2, 0.0, "      50 us"},
        {3, 0.0, "     100 us"},
        {4, 0.0, "     200 us"},
        {5, 0.0, "     500 us"},
        {6, 0.0, "       1 ms"},
        // Codes a configuration file can bring that have no name: blank.
        {7, 0.0, "           "},
        {8, 0.0, "           "},
        {0, 0.0, "           "},
        {65535, 0.0, "           "},
    };
    for (auto& c : cases) {
        settings.timebase = c.code;
        captured.clk = c.clk;
        std::string s;
        get_timebase(s);
        EXPECT_EQ(s, c.text) << "code " << c.code;
    }
}

TEST(ZoomName, TableAndOutsideIt) {
    saved_state keep;
    // Codes count from 1 and each one doubles the magnification: code z is named 2^(z-1), so code
    // 4 is "8X" at index 3.
    const char* names[] = {"         1X", "         2X", "         4X", "         8X",
                           "        16X", "        32X", "        64X"};
    for (int z = 1; z <= 7; ++z) {
        view.zoom = z;
        std::string s;
        get_zoom(s);
        EXPECT_EQ(s, names[z - 1]);
    }
    for (std::int32_t z : {0, 8, -1, 1000}) {
        view.zoom = z;
        // The leftover "x" shows that a code without a name still overwrites the string, with
        // eleven spaces.
        std::string s = "x";
        get_zoom(s);
        EXPECT_EQ(s, std::string(11, ' ')) << z;
    }
}

// `count` is a signed distance in samples from the trigger point, not a buffer index; `clk` is the
// sample period in microseconds and matters for timebase 1.
struct time_case {
    std::uint16_t timebase;
    double clk;
    std::int32_t count;
    const char* text;
};

// The unit follows the size of the time: at 50 us a sample, 19 samples are 950 us but 20 reach
// 1000 and turn into 1.000 ms. Seconds appear in the timebase 6 rows from 1000 samples on, while
// 16384 samples of 100 us stay at 1638.400 ms. The number is padded to eight characters and may
// outgrow them, as -1638.400 does.
TEST(SampleTime, CountsFromTheTriggerPointAcrossTheTimebases) {
    saved_state keep;
    const time_case cases[] = {
        {2, 0, 10, " 500.000 us"},
        {2, 0, -20, "  -1.000 ms"}, // |t| = 1000 is not below 1000
        {2, 0, 19, " 950.000 us"},
        {2, 0, 0, "   0.000 us"},
        {1, 1.5, 10, "  15.000 us"},
        {1, 1.5, 1000, "   1.500 ms"},
        {1, 0.0, 500, "   0.000 us"},  // not calibrated yet
        {1, 0.0, -500, "   0.000 us"}, // zero has no sign
        {1, 1e-7, -1, "   0.000 us"},  // nor has a time that rounds to zero
        {3, 0, 9, " 900.000 us"},
        {3, 0, 10, "   1.000 ms"},
        {3, 0, -16384, "-1638.400 ms"},
        {4, 0, 4, " 800.000 us"},
        {4, 0, 5, "   1.000 ms"},
        {5, 0, 1, " 500.000 us"},
        {5, 0, 2, "   1.000 ms"},
        {6, 0, 1, "   1.000 ms"},
        {6, 0, 999, " 999.000 ms"},
        {6, 0, 1000, "   1.000 sec"},
        {6, 0, 16384, "  16.384 sec"},
        {6, 0, -16384, " -16.384 sec"},
        // Codes without a sample period: the value 0 and no unit.
        {7, 0, 100, "   0.000 "},
        {8, 0, -100, "   0.000 "},
        {0, 0, 5, "   0.000 "},
    };
    for (auto& c : cases) {
        settings.timebase = c.timebase;
        captured.clk = c.clk;
        std::string s;
        get_sample_time(s, sample_time::count, c.count);
        EXPECT_EQ(s, c.text) << "timebase " << c.timebase << " count " << c.count;
    }
}

TEST(SampleTime, CursorsAndTheirDistance) {
    saved_state keep;
    settings.timebase = 2;
    // Cursor times are (cursor - trigger) * 50 us, so cursor 50 with trigger 8192 gives -8142 * 50
    // us = -407.100 ms. The distance has no sign: swapping the cursors in the first two rows
    // leaves it at 200 us.
    struct {
        std::int16_t x, y;
        std::uint16_t trigger;
        const char* x_text;
        const char* y_text;
        const char* distance;
    } cases[] = {
        {100, 104, 100, "   0.000 us", " 200.000 us", " 200.000 us"},
        {104, 100, 100, " 200.000 us", "   0.000 us", " 200.000 us"},
        {50, 50, 8192, "-407.100 ms", "-407.100 ms", "   0.000 us"},
        // Outside the buffer: the times are still computed.
        {-5, 16400, 0, "-250.000 us", " 820.000 ms", " 820.250 ms"},
        // Word trigger point above the Integer range of the cursors.
        {0, 32767, 65535, "-3276.750 ms", "-1638.400 ms", "1638.350 ms"},
    };
    for (auto& c : cases) {
        view.x_cursor = c.x;
        view.y_cursor = c.y;
        // With trigger 65535 and cursor 0 the difference is -65535, which needs more than 16 bits;
        // a narrower subtraction would wrap and show a wrong time.
        captured.trigger_point = c.trigger;
        std::string s;
        get_sample_time(s, sample_time::x_cursor);
        EXPECT_EQ(s, c.x_text);
        get_sample_time(s, sample_time::y_cursor);
        EXPECT_EQ(s, c.y_text);
        get_sample_time(s, sample_time::x_to_y);
        EXPECT_EQ(s, c.distance);
    }
}

TEST(SampleTime, EqualCursorsShowZeroMicrosecondsAtTheMicrosecondTimebases) {
    saved_state keep;
    view.x_cursor = view.y_cursor = 77;
    // Gives timebase 1 a real period, so its zero comes from the equal cursors and not from a
    // missing calibration.
    captured.clk = 2.0;
    // Stops at 5 because timebase 6 counts in milliseconds, as its one-sample row in the table
    // above shows.
    for (std::uint16_t tb = 1; tb <= 5; ++tb) {
        settings.timebase = tb;
        std::string s;
        get_sample_time(s, sample_time::x_to_y);
        EXPECT_EQ(s, "   0.000 us") << tb;
    }
}

// `count` is compared only when `ok` is true; for refused texts its 0 is a filler.
struct convert_case {
    std::uint16_t timebase;
    double clk;
    const char* text;
    bool ok;
    std::int32_t count;
};

// A number without a unit is in microseconds, and the count is the time divided by the sample
// period: "1000" at 50 us gives 20. Before the 16-bit cut the count may be larger: 1638400 / 50 =
// 32768 becomes -32768, and -1638450 / 50 = -32769 becomes 32767.
TEST(Convert, TypedTimesToSampleCounts) {
    saved_state keep;
    const convert_case cases[] = {
        // The same millisecond, written four ways, at each timed timebase.
        {2, 0, "1 ms", true, 20},
        {2, 0, "1000 us", true, 20},
        {2, 0, "1000", true, 20},
        {2, 0, "1 000", true, 20},
        {3, 0, "1 ms", true, 10},
        {4, 0, "1000us", true, 5},
        {5, 0, "1Ms", true, 2},
        {6, 0, "1000", true, 1},
        {6, 0, " 1 m s ", true, 1},
        // Signs, decimals, exponents and the offered texts of the dialogs.
        {2, 0, "-1.000 ms", true, -20},
        {2, 0, "500.000 us", true, 10},
        {2, 0, "+250", true, 5},
        {2, 0, "1.5E3", true, 30},
        {2, 0, "2e-1ms", true, 4},
        {6, 0, "16384 ms", true, 16384},
        // Halves are rounded away from zero.
        {2, 0, "25", true, 1},
        {2, 0, "-25", true, -1},
        {2, 0, "75", true, 2},
        {2, 0, "-75", true, -2},
        {2, 0, "24.9", true, 0},
        // The FAST timebase uses the calibrated period.
        {1, 1.5, "15", true, 10},
        {1, 1.5, "1.5 ms", true, 1000},
        {1, 0.25, "0.125", true, 1},
        // The count is cut to 16 bits, signed.
        {2, 0, "1638350", true, 32767},
        {2, 0, "1638400", true, -32768},
        {2, 0, "3276800", true, 0},
        {2, 0, "-1638450", true, 32767},
        {6, 0, "65537 ms", true, 1},
        {2, 0, "1E30", true, 0},
        // Not times.
        {2, 0, "5 ns", false, 0},
        {2, 0, "abc", false, 0},
        {2, 0, "", false, 0},
        {2, 0, "1 sec", false, 0},
        {2, 0, "us", false, 0},
        {2, 0, "1.", false, 0},
        {2, 0, ".5", false, 0},
        {2, 0, "1E", false, 0},
        {2, 0, "1-2", false, 0},
        {2, 0, "1 ms us", false, 0},
        {2, 0, "1E999", false, 0},
        // No sample period: codes 7 and 8, and FAST before any calibration.
        {7, 0, "100", false, 0},
        {8, 0, "1 ms", false, 0},
        {0, 0, "100", false, 0},
        {1, 0.0, "100", false, 0},
        {1, -3.0, "100", false, 0},
        // Time 0 is the trigger at any period, also without one (the dialogs offer it).
        {1, 0.0, "0.000 us", true, 0},
        {1, 0.0, "0", true, 0},
        {1, 0.0, "-0 ms", true, 0},
        {7, 0, "0", true, 0},
        {1, 0.0, "0.001", false, 0},
    };
    for (auto& c : cases) {
        settings.timebase = c.timebase;
        captured.clk = c.clk;
        // A start value that no row expects, so a write by a refused conversion is noticed.
        std::int32_t t = 12345;
        EXPECT_EQ(convert(c.text, t), c.ok) << '"' << c.text << "\" at " << c.timebase;
        if (c.ok)
            EXPECT_EQ(t, c.count) << '"' << c.text << "\" at " << c.timebase;
        else
            EXPECT_EQ(t, 12345) << "a refused text leaves the count alone";
    }
}

// Timebase 6 is left out because its longer times are shown in seconds, a unit `convert` refuses.
TEST(Convert, ReadsBackWhatGetSampleTimeShows) {
    saved_state keep;
    captured.trigger_point = 8192;
    for (std::uint16_t tb = 2; tb <= 5; ++tb) {
        settings.timebase = tb;
        // The outer counts are the distances from trigger point 8192 to both ends of the buffer
        // indices 0 .. 16384. Three decimals are enough to get every count back: 999 samples of 50
        // us read 49.950 ms, and that divides to 999 again.
        for (std::int32_t count : {-8192, -100, -1, 0, 1, 3, 19, 20, 999, 8192}) {
            std::string s;
            get_sample_time(s, sample_time::count, count);
            trim(s);
            std::int32_t t = 0;
            // Stops here on a refusal, since `t` would then still hold its 0 and the comparison
            // would say nothing about the text.
            ASSERT_TRUE(convert(s, t)) << s;
            EXPECT_EQ(t, count) << s << " at " << tb;
        }
    }
}

// Works in place. Trailing and inner spaces stay, and a string of spaces alone becomes empty.
TEST(Trim, LeadingSpacesOnly) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"   1.000 ms", "1.000 ms"}, {"x  ", "x  "}, {"", ""}, {"    ", ""}, {" a b", "a b"}};
    for (auto& c : cases) {
        std::string s = c.in;
        trim(s);
        EXPECT_EQ(s, c.out);
    }
}

} // namespace
} // namespace tarvik

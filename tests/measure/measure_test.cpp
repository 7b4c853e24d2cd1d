// The measurement module on small fixtures: each case a dataset, a span and what every
// figure of one signal must be; then the texts, the CSV and the typed times.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/measure/measure.h"

namespace tarvik::measure {
namespace {

// A 16-bit capture at 50 us, words from f, trigger at sample 0.
dataset make(const std::function<std::uint16_t(int)>& f, int scope_mode = 3, int timebase = 2,
             double clk = 0) {
    // The words are filled over the whole buffer, so a run of equal levels that crosses the span
    // can still be measured to the buffer's ends. With the default timebase 2 the period is fixed
    // at 50 us and clk has no effect; clk counts at timebase 1.
    dataset d;
    for (int i = 0; i < formats::dataset_words; ++i) d.words[static_cast<std::size_t>(i)] = f(i);
    d.scope_mode = scope_mode;
    d.timebase = timebase;
    d.clk = clk;
    for (int k = 0; k < 16; ++k)
        d.names[static_cast<std::size_t>(k)] = formats::default_trace_name(k);
    return d;
}

// Bit 0: a square wave of period 10 samples, high on samples 0..4 of each period.
std::uint16_t square(int i) {
    // The level changes between samples 4 and 5 and between 9 and 10, so a span from sample 0
    // starts high and meets its first falling edge before its first rising one.
    return i % 10 < 5 ? 1 : 0;
}
// Bit 0: one pulse, high on samples 100..119.
std::uint16_t pulse(int i) {
    // The signal is low on samples 0..99, which makes the run around an X of 50 exactly 100
    // samples long.
    return i >= 100 && i < 120 ? 1 : 0;
}

// One row of the table below. The counts are in samples rather than time, so the expectations on
// them do not depend on the timebase.
struct span_case {
    const char* what;
    std::function<std::uint16_t(int)> words;
    // The two ends of the span may come in either order, but the levels and the pulse follow the
    // named point: swapping them moves level_x and pulse_at_x to the other end.
    std::int32_t x, y;
    int signal; // the row looked at
    int level_x, level_y;
    // high and low share out the span's intervals, each interval counted by the level of its left
    // sample. pulse_at_x is the whole run of equal level around X, not clipped to the span: with X
    // at 105 in the pulse on 100..119, high is 15 while pulse_at_x is 20.
    std::int32_t rising, falling, high, low, pulse_at_x;
    // The duty is high over high plus low, so an empty span has none. A frequency needs two rising
    // edges in the span: a single pulse gives a duty but no frequency.
    std::optional<double> duty, hz; // nothing: unknown
    int scope_mode = 3;
};

TEST(MeasureSpan, FiguresOfOneSignal) {
    const span_case cases[] = {
        // Intervals 0..99: ten periods, rising at 9, 19, .., 99 (interval i with sample i
        // at 0 and i + 1 at 1), falling at 4, 14, .., 94; nine periods of 500 us from the
        // first rising edge to the last: 2 kHz.
        {"square wave", square, 0, 100, 0, 1, 1, 10, 10, 50, 50, 5, 50.0, 9 / (90 * 50e-6)},
        {"single pulse inside", pulse, 50, 200, 0, 0, 0, 1, 1, 20, 130, 100, 20 * 100.0 / 150,
         std::nullopt},
        {"X at the pulse: its width", pulse, 105, 300, 0, 1, 0, 0, 1, 15, 180, 20, 15 * 100.0 / 195,
         std::nullopt},
        // An empty span: no intervals, so no edges and no duty; the levels and the pulse
        // still count.
        {"X = Y", pulse, 110, 110, 0, 1, 1, 0, 0, 0, 0, 20, std::nullopt, std::nullopt},
        {"X > Y is the same span", square, 100, 0, 0, 1, 1, 10, 10, 50, 50, 5, 50.0, 2000},
        // The span 99 .. 120: its first interval holds the rise 99->100, its last (119)
        // the fall 119->120.
        {"edges at both ends of the span", pulse, 99, 120, 0, 0, 0, 1, 1, 20, 1, 100,
         20 * 100.0 / 21, std::nullopt},
        // One sample short at each end: neither edge is in the span.
        {"edges just outside the span", pulse, 100, 119, 0, 1, 1, 0, 0, 19, 0, 20, 100.0,
         std::nullopt},
        {"constant signal", [](int) { return std::uint16_t{0x0002}; }, 10, 60, 1, 1, 1, 0, 0, 50, 0,
         16385, 100.0, std::nullopt},
        // Bi-di: the word's bit 0 is the data line D0, drawn as trace 8.
        {"bidirectional: bit 0 is trace 8", square, 0, 100, 8, 1, 1, 10, 10, 50, 50, 5, 50.0, 2000,
         2},
        // A span that reaches the last index: intervals 16300 .. 16383, sample 16384 read.
        {"span to index 16384", [](int i) { return std::uint16_t(i == 16384 ? 1 : 0); }, 16300,
         16384, 0, 0, 1, 1, 0, 0, 84, 16384, 0.0, std::nullopt},
        {"pulse at X reaches the buffer's end", [](int i) { return std::uint16_t(i >= 16000); },
         16384, 16200, 0, 1, 1, 0, 0, 184, 0, 385, 100.0, std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the row in any failure message. The ASSERT lines below leave the whole test, so
        // the rows after a failed one are not run.
        SCOPED_TRACE(c.what);
        const dataset d = make(c.words, c.scope_mode);
        std::string problem;
        const auto f = measure_span(d, c.x, c.y, problem);
        ASSERT_TRUE(f) << problem;
        const signal_figures* s = nullptr;
        // The row is looked up by its trace number, since position and number differ in a
        // bidirectional capture: there the first row is trace 8.
        for (const auto& row : f->signals)
            if (row.signal == c.signal) s = &row;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->level_x, c.level_x);
        EXPECT_EQ(s->level_y, c.level_y);
        EXPECT_EQ(s->rising, c.rising);
        EXPECT_EQ(s->falling, c.falling);
        EXPECT_EQ(s->high, c.high);
        EXPECT_EQ(s->low, c.low);
        // No interval may be lost or counted twice. For the pulse with the span 99..120 this is 20
        // high plus 1 low against 21 intervals; sample 120 closes the last interval and is not
        // counted itself.
        EXPECT_EQ(s->high + s->low, span_samples(*f));
        EXPECT_EQ(s->pulse_at_x, c.pulse_at_x);
        const auto duty = duty_percent(*f, *s);
        // Both sides must agree on whether there is a figure before either optional is
        // dereferenced.
        ASSERT_EQ(duty.has_value(), c.duty.has_value());
        if (duty) {
            EXPECT_NEAR(*duty, *c.duty, 1e-9);
        }
        // The frequency comes from the first and last rising edges, not from the edge count over
        // the span: ten edges bound nine periods, 90 samples of 50 us, giving 2000 Hz.
        const auto hz = frequency_hz(*f, *s);
        ASSERT_EQ(hz.has_value(), c.hz.has_value());
        if (hz) {
            EXPECT_NEAR(*hz, *c.hz, 1e-9);
        }
    }
}

TEST(MeasureSpan, TheCaptureModeGivesTheRowsAndTheirBits) {
    // The rows expected for a capture mode, in order, with the word bit that the first of them
    // reads.
    struct mode_case {
        int scope_mode;
        std::vector<int> signals;
        int first_bit;
    };
    const mode_case cases[] = {
        {0, {0, 1, 2, 3}, 0},
        {5, {0, 1, 2, 3, 4, 5, 6, 7}, 0},
        {2, {8, 9, 10, 11, 12, 13, 14, 15}, 0}, // the data lines in bits 0..7
        {8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope_mode);
        // Bit k steady at k % 2: a 4-bit capture measures nothing of bits 4..15.
        const dataset d = make([](int) { return std::uint16_t{0xAAAA}; }, c.scope_mode);
        std::string problem;
        const auto f = measure_span(d, 0, 10, problem);
        ASSERT_TRUE(f) << problem;
        // The size has to match before the loop indexes the rows by the expected list.
        ASSERT_EQ(f->signals.size(), c.signals.size());
        for (std::size_t r = 0; r < c.signals.size(); ++r) {
            // Trace number and bit are separate: in mode 2 row 0 is trace 8 but reads bit 0. As
            // 0xAAAA has its odd bits set, a row reading a neighbouring bit would show the wrong
            // level.
            EXPECT_EQ(f->signals[r].signal, c.signals[r]);
            EXPECT_EQ(f->signals[r].bit, c.first_bit + static_cast<int>(r));
            EXPECT_EQ(f->signals[r].level_x, static_cast<int>(r % 2));
        }
    }
}

TEST(MeasureSpan, RefusesPointsOutsideTheBufferAndModesThatAreNone) {
    const dataset d = make(square);
    std::string problem;
    // One before the first index, one past the last, and an X far outside with a valid Y, so that
    // both points are checked.
    for (const auto& [x, y] : {std::pair{-1, 10}, std::pair{0, 16385}, std::pair{40000, 0}}) {
        // Cleared on each pass, or the text left by the previous pair could satisfy the search for
        // "outside".
        problem.clear();
        EXPECT_FALSE(measure_span(d, x, y, problem)) << x << " " << y;
        EXPECT_NE(problem.find("outside"), std::string::npos) << problem;
    }
    // 16384 is the last valid index, so it is accepted as an end of the span even though no
    // interval starts there.
    EXPECT_TRUE(measure_span(d, 0, 16384, problem));
    dataset odd = d;
    odd.scope_mode = 10;
    EXPECT_FALSE(measure_span(odd, 0, 10, problem));
}

TEST(MeasureSpan, PeriodsAndAnUnknownOne) {
    struct period_case {
        int timebase;
        double clk;
        double period_us;
    };
    // A period of 0 means unknown. Timebase 1 takes its period from clk, and a zero, negative or
    // NaN clk gives 0; timebases 2 to 6 have fixed periods and ignore clk, as {3, 7, 100} shows; 0
    // and 7 have no period whatever clk is.
    const period_case cases[] = {
        {1, 2.5, 2.5}, {1, 0, 0},   {1, -1, 0},   {1, NAN, 0}, {2, 0, 50}, {3, 7, 100},
        {4, 0, 200},   {5, 0, 500}, {6, 0, 1000}, {7, 3, 0},   {0, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(period_us(c.timebase, c.clk), c.period_us) << c.timebase << " " << c.clk;

    // FAST before a calibration: counts stay, times and frequencies are unknown.
    const dataset d = make(square, 3, 1, 0.0);
    std::string problem;
    const auto f = measure_span(d, 0, 100, problem);
    ASSERT_TRUE(f);
    const auto& s = f->signals[0];
    EXPECT_EQ(s.rising, 10);
    EXPECT_EQ(s.high, 50);
    EXPECT_FALSE(span_seconds(*f));
    EXPECT_FALSE(span_frequency_hz(*f));
    EXPECT_FALSE(frequency_hz(*f, s));
    EXPECT_FALSE(seconds(*f, s.pulse_at_x));
    EXPECT_EQ(duty_percent(*f, s), 50.0); // a ratio of counts
    const auto lines = measure_lines(*f, 1, 0.0, d.names);
    EXPECT_EQ(lines[0], "X to Y   : -    Frequency : -");
    EXPECT_EQ(lines[2],
              "Trace  0  11   10   10           -           -  50.0           -           -");
    // Unknown times and frequencies become empty fields, so the columns keep their places. The
    // line ends on both sides of the searched text make it match a whole row.
    const std::string csv = measure_csv(*f, d.names);
    EXPECT_NE(csv.find("\n0,Trace  0,1,1,10,10,,,50.0000000,,\n"), std::string::npos) << csv;

    // Calibrated at 2 us: the same counts, now with times.
    const dataset fast = make(square, 3, 1, 2.0);
    const auto g = measure_span(fast, 0, 100, problem);
    ASSERT_TRUE(g);
    // 100 intervals of 2 us make 200 us. The nine periods then take 180 us, which is 50 kHz.
    EXPECT_DOUBLE_EQ(*span_seconds(*g), 200e-6);
    EXPECT_DOUBLE_EQ(*frequency_hz(*g, g->signals[0]), 9 / (90 * 2e-6));
}

TEST(MeasureTexts, TimesAsTheStatusPanelWritesThem) {
    struct time_case {
        std::int32_t samples;
        int timebase;
        double clk;
        const char* text;
    };
    // The unit follows the size, not the sign: 20 samples of 50 us turn into 1.000 ms, and -20
    // likewise into -1.000 ms. A thousand is not a limit everywhere, as 8192.000 ms stays in
    // milliseconds. Timebase 1 without a clk, and timebase 7, give a dash.
    const time_case cases[] = {
        {10, 2, 0, " 500.000 us"},
        {-20, 2, 0, "  -1.000 ms"},
        {0, 2, 0, "   0.000 us"},
        {19, 2, 0, " 950.000 us"},
        {20, 2, 0, "   1.000 ms"},
        {16384, 6, 0, "  16.384 sec"},
        {999, 6, 0, " 999.000 ms"},
        {3, 1, 1.25, "   3.750 us"},
        {16384, 5, 0, "8192.000 ms"},
        {5, 1, 0, "-"},
        {5, 7, 0, "-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_text(c.samples, c.timebase, c.clk), c.text)
            << c.samples << " " << c.timebase;
}

TEST(MeasureTexts, FrequenciesKeepTheirNumberBetweenOneAndAThousand) {
    struct hz_case {
        double hz;
        const char* text;
    };
    // The unit has to suit the rounded number: 999.9996 would round to 1000.000 Hz and so becomes
    // 1.000 kHz, and 0.9999996 becomes 1.000 Hz. Past the largest and smallest units the number
    // leaves the range, as in 2500.000 MHz and 0.200 mHz.
    const hz_case cases[] = {
        {100, "100.000 Hz"},      {1, "1.000 Hz"},         {999.999, "999.999 Hz"},
        {999.9996, "1.000 kHz"},  {1000, "1.000 kHz"},     {20000, "20.000 kHz"},
        {1e6 / 3, "333.333 kHz"}, {1.5e6, "1.500 MHz"},    {2.5e9, "2500.000 MHz"},
        {0.5, "500.000 mHz"},     {0.9999996, "1.000 Hz"}, {0.0002, "0.200 mHz"},
        {9600, "9.600 kHz"},
    };
    for (const auto& c : cases) EXPECT_EQ(frequency_text(c.hz), c.text) << c.hz;
}

TEST(MeasureTexts, PlainNumbersWithNineSignificantDigits) {
    struct number_case {
        double v;
        const char* text;
    };
    // Leading zeros do not count as digits, so 0.0002 gets twelve decimals. Zero is a bare 0, and
    // a whole part longer than nine digits is written in full.
    const number_case cases[] = {
        {0, "0"},
        {0.0002, "0.000200000000"},
        {1.0 / 3, "0.333333333"},
        {50, "50.0000000"},
        {100, "100.000000"},
        {123456789012.0, "123456789012"},
        {3.27700, "3.27700000"},
        {-0.001, "-0.00100000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_number(c.v), c.text) << c.v;
    for (const double v : {1e-9, 104.16666666, 9600.0, 0.000104166667, 987654.321}) {
        const std::string s = plain_number(v);
        EXPECT_EQ(s.find_first_of("eE"), std::string::npos) << s;
        // Rounding to nine significant digits is off by at most 5e-9 of the value, the worst case
        // being a leading digit of 1; the bound leaves a little room for floating-point error.
        EXPECT_NEAR(std::stod(s), v, std::fabs(v) * 5.1e-9) << s; // 9 digits
    }
}

TEST(MeasureTexts, WindowLinesAndCsvOfAFourBitCapture) {
    // Signal 0 the square wave, signal 2 always high, names with a comma and a quote.
    dataset d = make([](int i) { return std::uint16_t(square(i) | 4); }, 0);
    // The comma and the quote make the CSV writer quote these names and double the inner quote,
    // while the window shows them as they are. The long name is cut to nine characters in the
    // window only.
    d.names[0] = "clk,a";
    d.names[1] = "say \"hi\"";
    d.names[2] = "a long name of trace 2";
    std::string problem;
    const auto f = measure_span(d, 0, 100, problem);
    ASSERT_TRUE(f);
    const auto lines = measure_lines(*f, d.timebase, d.clk, d.names);
    const std::vector<std::string> expected = {
        "X to Y   :    5.000 ms    Frequency : 200.000 Hz",
        "Trace     XY Rise Fall        High         Low Duty%   Frequency  Pulse at X",
        "clk,a     11   10   10    2.500 ms    2.500 ms  50.0   2.000 kHz  250.000 us",
        "say \"hi\"  00    0    0    0.000 us    5.000 ms   0.0           -  819.250 ms",
        "a long na 11    0    0    5.000 ms    0.000 us 100.0           -  819.250 ms",
        "Trace  3  00    0    0    0.000 us    5.000 ms   0.0           -  819.250 ms",
    };
    // A signal that does not change has a pulse as long as the buffer: 16385 samples of 50 us are
    // 819.250 ms, far more than the 5 ms span.
    EXPECT_EQ(lines, expected);
    for (const auto& l : lines) EXPECT_LE(l.size(), line_chars);
    EXPECT_EQ(measure_csv(*f, d.names),
              "signal,name,level_x,level_y,rising,falling,high_s,low_s,duty_percent,"
              "frequency_hz,pulse_at_x_s\n"
              "0,\"clk,a\",1,1,10,10,0.00250000000,0.00250000000,50.0000000,2000.00000,"
              "0.000250000000\n"
              "1,\"say \"\"hi\"\"\",0,0,0,0,0,0.00500000000,0,,0.819250000\n"
              "2,a long name of trace 2,1,1,0,0,0.00500000000,0,100.000000,,0.819250000\n"
              "3,Trace  3,0,0,0,0,0,0.00500000000,0,,0.819250000\n");
}

TEST(MeasureTypedTimes, AsTheCursorDialogsReadThem) {
    dataset d = make(square); // 50 us
    // Typed times count from the trigger, so a trigger away from 0 tells them apart from buffer
    // indices: "0" gives 1000 but "#0" gives 0.
    d.trigger_point = 1000;
    struct typed_case {
        const char* text;
        std::optional<std::int32_t> index;
        const char* problem; // a part of it
    };
    // A number without a unit is in microseconds, and spaces and letter case do not matter. "-1.5
    // ms" is -30 samples, so 1000 - 30 = 970. The range is checked after the trigger is added:
    // "-50 ms" lands exactly on 0, "-50.1 ms" on -2, and "800 ms" on 17000, past 16384.
    const typed_case cases[] = {
        {"0", 1000, ""},
        {"200 us", 1004, ""},
        {"-1.5 ms", 970, ""},
        {"-1.5MS", 970, ""},
        {"1 000 us", 1020, ""},
        {"25", 1001, ""}, // 0.5 samples: halves away from zero
        {"-25", 999, ""},
        {"1E3", 1020, ""},
        {"#0", 0, ""},
        {"#16384", 16384, ""},
        {"# 12", 12, ""},
        {"#16385", std::nullopt, "outside"},
        {"#-1", std::nullopt, "no buffer index"},
        {"#", std::nullopt, "no buffer index"},
        {"-50 ms", 0, ""},
        {"-50.1 ms", std::nullopt, "outside"},
        {"800 ms", std::nullopt, "outside"},
        {"1e99", std::nullopt, "outside"},
        {"abc", std::nullopt, "no time"},
        {"", std::nullopt, "no time"},
        {"1 s", std::nullopt, "no time"},
        {"ms", std::nullopt, "no time"},
        {"1.", std::nullopt, "no time"},
    };
    for (const auto& c : cases) {
        std::string problem;
        const auto index = index_of_time(c.text, d, problem);
        EXPECT_EQ(index, c.index) << c.text;
        // Only a refusal has its text checked; the accepted rows leave that column empty.
        if (!c.index) {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
        }
    }
    // A period that is unknown places no time, but still a buffer index.
    dataset fast = make(square, 3, 1, 0.0);
    std::string problem;
    EXPECT_FALSE(index_of_time("10 us", fast, problem));
    EXPECT_NE(problem.find("unknown"), std::string::npos) << problem;
    // An index needs no period, so it is found even where the time typed just before was refused.
    EXPECT_EQ(index_of_time("#7", fast, problem), 7);
}

} // namespace
} // namespace tarvik::measure

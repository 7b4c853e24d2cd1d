// The conversions themselves: sample periods and timescales, names, the dump and the CSV a
// dataset becomes, and the sampling of a dump into a dataset.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "files/formats/vcd_reader.h"
#include "tools/convert/convert.h"

#include <unistd.h>

using namespace tarvik;
using namespace tarvik::converter;

namespace {

// One state serves every test in the process, so the words a dataset gets depend on which tests
// ran before it. Checks therefore compare with the dataset at hand, never with fixed words; the
// fixed seed makes the same run repeat.
std::uint32_t lcg_state = 12345;
std::uint16_t next_word() {
    // A linear congruential step modulo 2^32, the modulus being the wrap of the unsigned product.
    lcg_state = lcg_state * 1664525u + 1013904223u;
    // The upper half is taken because the low bits of such a generator repeat after very few
    // steps, and callers use the result modulo 4 and 16.
    return static_cast<std::uint16_t>(lcg_state >> 16);
}

// Words that change a few bits at a time, with runs, so that the dump has both.
dataset sample_dataset(int scope_mode, int timebase, double clk, std::uint16_t trigger) {
    dataset d;
    d.scope_mode = scope_mode;
    d.timebase = timebase;
    d.clk = clk;
    d.trigger_point = trigger;
    std::uint16_t w = 0x5A5A;
    for (int n = 0; n < dataset_words; ++n) {
        // One draw in four flips a single bit picked by a second draw; otherwise the word repeats.
        // That gives runs about four samples long, and a step without a flip takes one draw, not
        // two.
        if (next_word() % 4 == 0) w = static_cast<std::uint16_t>(w ^ (1u << (next_word() % 16)));
        d.words[static_cast<std::size_t>(n)] = w;
    }
    // The last word is the complement of the one before, so every signal changes at index 16384.
    // An export that stopped at index 16383 would lose these changes and fail the comparison.
    d.words[dataset_words - 1] = static_cast<std::uint16_t>(~d.words[dataset_words - 2]);
    for (int k = 0; k < 16; ++k) {
        char buf[16];
        // %2d pads the numbers below 10 with a blank, so signal 4 is "Trace  4" with two spaces.
        // The expected names in the tests below, such as "Trace__4" style ones, rest on this
        // padding.
        std::snprintf(buf, sizeof buf, "Trace %2d", k);
        d.names[static_cast<std::size_t>(k)] = buf;
    }
    return d;
}

// The word a dump's wires give at sample n (wire i carries slot i).
std::vector<std::uint16_t> words_from_dump(const formats::vcd_dump& dump,
                                           const std::vector<signal_slot>& slots,
                                           std::uint64_t step) {
    const auto wires = formats::vcd_wires(dump);
    int map[16];
    // -1 marks a bit of the word that no wire feeds. In a 4 bit mode bits 4..15 stay so, and
    // callers expect them to come back as 0.
    for (int& m : map) m = -1;
    // The map goes from bit to wire, so it is filled through slots[i].bit. The second bound keeps
    // a dump with too few wires from mapping a bit to a wire that is not there.
    for (std::size_t i = 0; i < slots.size() && i < wires.size(); ++i)
        map[slots[i].bit] = static_cast<int>(i);
    const auto tl = formats::vcd_word_timeline(dump, wires, map);
    std::vector<std::uint16_t> out;
    // e is the last timeline entry at or before sample n. Sample times only rise, so it never
    // moves back and one pass over the timeline is enough. The timeline must have an entry to
    // start from, since tl[e] is read even when nothing moved e.
    std::size_t e = 0;
    for (std::uint64_t n = 0; n < dataset_words; ++n) {
        while (e + 1 < tl.size() && tl[e + 1].time <= n * step) ++e;
        // The word in force is repeated for samples without a change: with step 5 and entries at 0
        // and 15, samples 0, 1 and 2 get the first word and sample 3 the second.
        out.push_back(tl[e].word);
    }
    return out;
}

// The bits of the sample word a mode records; four slots on bits 0..3 give 0x000F. sample_dataset
// fills all 16 bits whatever the mode, so comparisons must mask off the rest.
std::uint16_t width_mask(const std::vector<signal_slot>& slots) {
    std::uint16_t m = 0;
    for (const auto& s : slots) m = static_cast<std::uint16_t>(m | (1u << s.bit));
    return m;
}

} // namespace

// The expected timescale is the largest power of ten that divides the period, so that the ticks
// per sample are a small whole number: 50 us becomes 5 ticks of 10 us, and 1.5 us becomes 15 ticks
// of 100 ns.
TEST(ConvertPeriod, TimescalesKeepWholeNumbers) {
    struct pcase {
        int timebase;
        double clk;
        const char* timescale;
        std::uint64_t ticks;
        bool rounded;
    };
    // clk is the sample period in microseconds and counts only at timebase 1; the other rows pass
    // with 0. The last row is 123456.7 ps, no whole number even at 1 ps, so it becomes 123457
    // ticks and is flagged as rounded.
    const pcase cases[] = {
        {2, 0, "10 us", 5, false},
        {3, 0, "100 us", 1, false},
        {4, 0, "100 us", 2, false},
        {5, 0, "100 us", 5, false},
        {6, 0, "1 ms", 1, false},
        {1, 0.84, "10 ns", 84, false},
        {1, 1.5, "100 ns", 15, false},
        {1, 2.0, "1 us", 2, false},
        {1, 12.34, "10 ns", 1234, false},
        {1, 0.0005, "100 ps", 5, false},
        {1, 0.1234567, "1 ps", 123457, true},
    };
    for (const auto& c : cases) {
        std::string problem;
        const auto p = period_of(c.timebase, c.clk, problem);
        ASSERT_TRUE(p.has_value()) << c.timebase << " " << c.clk << ": " << problem;
        EXPECT_EQ(p->timescale, c.timescale) << c.timebase << " " << c.clk;
        EXPECT_EQ(p->ticks, c.ticks) << c.timebase << " " << c.clk;
        EXPECT_EQ(p->rounded, c.rounded) << c.timebase << " " << c.clk;
    }
    struct refused {
        int timebase;
        double clk;
    };
    // Timebase 1 needs a positive clk of sensible size (1e9 us would be 1000 s a sample).
    // Timebases 0, 7 and 8 have no period, and a usable clk does not help 0 or 8.
    const refused bad[] = {{1, 0.0}, {1, -2.0}, {7, 0}, {8, 1.0}, {0, 1.0}, {1, 1e9}};
    for (const auto& c : bad) {
        std::string problem;
        EXPECT_FALSE(period_of(c.timebase, c.clk, problem).has_value())
            << c.timebase << " " << c.clk;
        // A refusal has to come with its reason.
        EXPECT_FALSE(problem.empty());
    }
}

TEST(ConvertSignals, CaptureModesGiveWidthAndPlace) {
    struct mcase {
        int mode;
        std::size_t count;
        int first_signal;
        int first_bit;
    };
    // Modes 4..7 give the same signals as 0..3. In modes 2 and 6 signal and bit differ: signal 8
    // sits at bit 0, so code must not use a signal number as a bit position. A mode outside 0..9
    // gives an empty list.
    const mcase cases[] = {{0, 4, 0, 0},  {4, 4, 0, 0},  {1, 8, 0, 0},  {5, 8, 0, 0},
                           {2, 8, 8, 0},  {6, 8, 8, 0},  {3, 16, 0, 0}, {7, 16, 0, 0},
                           {8, 16, 0, 0}, {9, 16, 0, 0}, {10, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const auto& c : cases) {
        const auto s = capture_signals(c.mode);
        ASSERT_EQ(s.size(), c.count) << c.mode;
        // The checks below read the first and last slot, which an empty list does not have.
        if (c.count == 0) continue;
        EXPECT_EQ(s[0].signal, c.first_signal) << c.mode;
        EXPECT_EQ(s[0].bit, c.first_bit) << c.mode;
        // The signal numbers must span exactly the count: for mode 2 that is 15 - 8 = 7.
        EXPECT_EQ(s.back().signal - s[0].signal, static_cast<int>(c.count) - 1) << c.mode;
    }
}

TEST(ConvertNames, IdentifiersAreCleanAndUnique) {
    struct ncase {
        std::vector<std::string> names; // signals 0..3
        std::vector<std::string> expected;
    };
    // Each byte that is not allowed becomes one underscore, so the two UTF-8 bytes in the second
    // row give "d__", and an empty name falls back to its signal number. In the third row the
    // second A takes A_2, the real A_2 then has to become A_2_2, and the last A finds A_2 taken
    // and gets A_3.
    const ncase cases[] = {
        {{"Trace  0", "Trace  1", "Trace  2", "Trace  3"},
         {"Trace__0", "Trace__1", "Trace__2", "Trace__3"}},
        {{"a-b.c", "x[3]", "", "d\xC3\xA9"}, {"a_b_c", "x[3]", "trace_2", "d__"}},
        {{"A", "A", "A_2", "A"}, {"A", "A_2", "A_2_2", "A_3"}},
        {{"rx", "r x", "r_x", "r$x"}, {"rx", "r_x", "r_x_2", "r_x_3"}},
        // A bracket stays only as a trailing bit-select [n] or [m:n]; a name met before
        // gets its number before the bit-select.
        {{"x[", "a]b", "[3]", "q[1:0]"}, {"x_", "a_b", "trace_2[3]", "q[1:0]"}},
        {{"bus[3]", "bus[3]", "v[2][3]", "n[ 1]"}, {"bus[3]", "bus_2[3]", "v_2_[3]", "n__1_"}},
        {{"[", "]", "a[-1]", "a[1:]"}, {"_", "__2", "a__1_", "a_1__"}},
        {{"d[10:12]", "e[]", "f[1:2:3]", "g[0x1]"}, {"d[10:12]", "e__", "f_1_2_3_", "g_0x1_"}},
    };
    for (const auto& c : cases) {
        dataset d;
        // Mode 0 records signals 0..3 only, so four names are enough.
        for (std::size_t k = 0; k < 4; ++k) d.names[k] = c.names[k];
        EXPECT_EQ(vcd_names(d, capture_signals(0)), c.expected);
    }
}

// Whatever the trace names hold, the dump reads back through the reader: every wire is
// there under the name written (a [m:n] bit-select of a one-bit wire reads as its bit m).
TEST(ConvertNames, DumpWithAnyNamesReadsBack) {
    dataset d;
    d.scope_mode = 3; // 16 signals
    d.timebase = 2;
    // "$end" and "#1" would read as a keyword and a time if written unchanged, "g h" would split
    // into two tokens, and the two "c[3]" would be the same wire name twice.
    const char* const names[16] = {"a[",      "b]",  "[",    "]",  "c[3]", "c[3]", "d[7:0]", "e[x]",
                                   "f[1][2]", "g h", "$end", "#1", "",     "k]",   "l[:]",   "m[2"};
    for (int k = 0; k < 16; ++k) d.names[static_cast<std::size_t>(k)] = names[k];
    std::string problem;
    const auto text = write_vcd(d, "ODD", problem);
    ASSERT_TRUE(text) << problem;
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string path =
        ::testing::TempDir() + "tarvik-names-" + std::to_string(::getpid()) + ".vcd";
    {
        // The stream lives in its own block so that it is flushed and closed before the reader
        // opens the file.
        std::ofstream out(path, std::ios::binary);
        out << *text;
    }
    formats::vcd_error err;
    const auto dump = formats::read_vcd_file(path, err);
    // Removed before the assertion below, which may leave the test early.
    std::remove(path.c_str());
    ASSERT_TRUE(dump) << formats::format_vcd_error(path, err);
    const auto written = vcd_names(d, capture_signals(d.scope_mode));
    const auto wires = formats::vcd_wires(*dump);
    // The loop indexes both lists with one counter, so their sizes must agree first.
    ASSERT_EQ(wires.size(), written.size());
    for (std::size_t i = 0; i < wires.size(); ++i) {
        std::string expected = written[i];
        // Cuts at the colon and closes the bracket again: "d[7:0]" is expected back as "d[7]".
        if (const auto colon = expected.find(':'); colon != std::string::npos)
            expected = expected.substr(0, colon) + "]";
        EXPECT_EQ(wires[i].name, expected) << "trace " << names[i];
    }
}

TEST(ConvertVcd, DumpHoldsEverySampleOfEveryWidth) {
    struct dcase {
        const char* what;
        int mode;
        int timebase;
        double clk;
        std::uint16_t trigger;
        const char* timescale;
        std::uint64_t step;
    };
    // step is the number of timescale ticks in one sample: 50 us is 5 ticks of 10 us, 0.84 us is
    // 84 ticks of 10 ns. The triggers include the first index, 0, and the last, 16384.
    const dcase cases[] = {
        {"16 bit at 50 us", 3, 2, 0, 8192, "10 us", 5},
        {"bidirectional at 1 ms", 2, 6, 0, 0, "1 ms", 1},
        {"4 bit at FAST", 0, 1, 0.84, 16384, "10 ns", 84},
        {"8 bit scope at 200 us", 5, 4, 0, 77, "100 us", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const dataset d = sample_dataset(c.mode, c.timebase, c.clk, c.trigger);
        std::string problem;
        const auto text = write_vcd(d, "TEST", problem);
        ASSERT_TRUE(text.has_value()) << problem;

        formats::vcd_error err;
        const auto dump = formats::parse_vcd(*text, err);
        ASSERT_TRUE(dump.has_value()) << err.line << ": " << err.problem;
        EXPECT_NE(text->find("$timescale " + std::string(c.timescale) + " $end"),
                  std::string::npos);
        const auto slots = capture_signals(c.mode);
        ASSERT_EQ(dump->vars.size(), slots.size());
        for (const auto& v : dump->vars) {
            EXPECT_EQ(v.type, "wire");
            EXPECT_EQ(v.width, 1u);
        }
        // Named after the signals the mode recorded (bidirectional: 8..15).
        char first[16];
        // The blank in the padded name has become an underscore, so signal 8 is "Trace__8"; from
        // signal 10 on there is no padding and one underscore is left.
        std::snprintf(first, sizeof first, "Trace_%s%d", slots[0].signal < 10 ? "_" : "",
                      slots[0].signal);
        EXPECT_EQ(dump->vars[0].reference, first);

        // Every wire has a value at #0; the last time is one sample past the last.
        std::size_t at_zero = 0;
        // Adds 1 for each change at time 0. The count is also subtracted below, because initial
        // values are not transitions.
        for (const auto& ch : dump->changes) at_zero += ch.time == 0;
        EXPECT_EQ(at_zero, slots.size());
        // Without this closing time the last sample would have no length. At 50 us it is 16385 * 5
        // = 81925.
        EXPECT_EQ(dump->last_time, dataset_words * c.step);

        // A change only where a level changes: as many changes after #0 as transitions.
        const std::uint16_t mask = width_mask(slots);
        std::size_t transitions = 0;
        // The XOR of neighbouring words has a 1 for each bit that changed, and the mask drops bits
        // the mode does not record. Two words that differ in three recorded bits must give three
        // changes in the dump.
        for (int n = 1; n < dataset_words; ++n)
            transitions += static_cast<std::size_t>(__builtin_popcount(
                (d.words[static_cast<std::size_t>(n)] ^ d.words[static_cast<std::size_t>(n - 1)]) &
                mask));
        EXPECT_EQ(dump->changes.size() - at_zero, transitions);
        // Changes may fall only on sample boundaries, which are the multiples of step.
        for (const auto& ch : dump->changes) EXPECT_EQ(ch.time % c.step, 0u);

        // Every sample, index 16384 included, comes back.
        const auto back = words_from_dump(*dump, slots, c.step);
        for (int n = 0; n < dataset_words; ++n)
            ASSERT_EQ(back[static_cast<std::size_t>(n)],
                      d.words[static_cast<std::size_t>(n)] & mask)
                << "sample " << n;

        // The comment in the dump gives the trigger both as an index and as a dump time: sample
        // 8192 at 5 ticks a sample is #40960.
        const std::string trig = "$comment trigger sample " + std::to_string(c.trigger) + " at #" +
                                 std::to_string(c.trigger * c.step);
        EXPECT_NE(text->find(trig), std::string::npos) << trig;
    }
}

TEST(ConvertVcd, RefusesDatasetsWithoutTimeOrWidth) {
    struct rcase {
        int mode;
        int timebase;
        double clk;
    };
    // Two modes that record no signals, a timebase without a period, and timebase 1 with no clk to
    // give its period. Both writers must refuse all four.
    const rcase cases[] = {{11, 2, 0}, {-1, 2, 0}, {3, 7, 0}, {3, 1, 0.0}};
    for (const auto& c : cases) {
        dataset d = sample_dataset(c.mode, c.timebase, c.clk, 0);
        std::string problem;
        EXPECT_FALSE(write_vcd(d, "X", problem).has_value()) << c.mode << " " << c.timebase;
        EXPECT_FALSE(write_csv(d, problem).has_value()) << c.mode << " " << c.timebase;
        EXPECT_FALSE(problem.empty());
    }
}

TEST(ConvertCsv, RowsMatchTheWordsAndTimesRunFromTheTrigger) {
    struct ccase {
        int mode;
        int timebase;
        double clk;
        std::uint16_t trigger;
        const char* header_time;
        int row;
        const char* time;
    };
    // The time is (row - trigger) * period, so rows before the trigger are negative: (0 - 100) *
    // 50 us = -5000. At timebase 6 the column is in milliseconds: (16384 - 10) * 1 ms = 16374.
    const ccase cases[] = {
        {3, 2, 0, 100, "time_us", 0, "-5000"},    {3, 2, 0, 100, "time_us", 100, "0"},
        {2, 6, 0, 10, "time_ms", 16384, "16374"}, {0, 1, 0.84, 0, "time_us", 3, "2.52"},
        {1, 1, 0.84, 5, "time_us", 0, "-4.2"},    {3, 5, 0, 0, "time_us", 16384, "8192000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.timebase));
        dataset d = sample_dataset(c.mode, c.timebase, c.clk, c.trigger);
        // Signal 8 is recorded in modes 2 and 3 of the table, so those rows meet the quoted name;
        // the others must leave it out of the header.
        d.names[8] = "say \"hi\", ok"; // needs quoting
        std::string problem;
        const auto csv = write_csv(d, problem);
        ASSERT_TRUE(csv.has_value()) << problem;
        const auto slots = capture_signals(c.mode);
        std::istringstream in(*csv);
        std::string line;
        std::getline(in, line);
        std::string expected_header = std::string("index,") + c.header_time;
        // A cell with a comma or a quote is wrapped in quotes and its inner quotes are doubled.
        // The plain trace names are written as they are, blanks included, unlike in a dump.
        for (const auto& s : slots)
            expected_header += "," + (s.signal == 8 ? std::string("\"say \"\"hi\"\", ok\"")
                                                    : d.names[static_cast<std::size_t>(s.signal)]);
        EXPECT_EQ(line, expected_header);
        int n = 0;
        // Data rows hold only numbers, so splitting at each comma is enough here; the header, with
        // its quoted comma, is compared whole above instead.
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::stringstream ls(line);
            std::string cell;
            while (std::getline(ls, cell, ',')) f.push_back(cell);
            // Index and time come before the signal columns.
            ASSERT_EQ(f.size(), 2 + slots.size()) << line;
            ASSERT_EQ(f[0], std::to_string(n));
            std::uint16_t w = 0;
            for (std::size_t i = 0; i < slots.size(); ++i) {
                ASSERT_TRUE(f[2 + i] == "0" || f[2 + i] == "1") << line;
                // Columns follow the slots, so each level goes back to its slot's bit; in mode 2
                // the column of signal 8 sets bit 0.
                if (f[2 + i] == "1") w = static_cast<std::uint16_t>(w | (1u << slots[i].bit));
            }
            ASSERT_EQ(w, d.words[static_cast<std::size_t>(n)] & width_mask(slots)) << "row " << n;
            // Only the row named in the table has its time checked; the levels are checked in
            // every row.
            if (n == c.row) {
                EXPECT_EQ(f[1], c.time);
            }
            ++n;
        }
        // n has counted the rows, so a file that ends early is caught here.
        EXPECT_EQ(n, dataset_words);
    }
}

namespace {
// The dump starts at #1000 so that a mix-up of absolute and relative times shows. It has two wires
// called clk in different scopes, a two-bit bus, changes that fall between the 50 us sample
// points, and a bare last time.
const std::string import_dump = "$timescale 1 us $end\n"
                                "$scope module m $end\n"
                                "$var wire 1 ! clk $end\n"
                                "$var wire 2 \" bus [1:0] $end\n"
                                "$scope module sub $end $var wire 1 # clk $end $upscope $end\n"
                                "$upscope $end\n"
                                "$enddefinitions $end\n"
                                "#1000 1! b10 \" 0#\n"
                                "#1120 0! 1#\n"
                                "#1175 b01 \"\n"
                                "#1200\n";

// For texts that are known to parse: EXPECT_TRUE records a failure but does not stop the function,
// and the result is dereferenced right after.
formats::vcd_dump parsed(const std::string& text) {
    formats::vcd_error err;
    auto d = formats::parse_vcd(text, err);
    EXPECT_TRUE(d.has_value()) << err.problem;
    return *d;
}
} // namespace

TEST(ConvertImport, SamplesAtThePeriodFromTheFirstTime) {
    const auto dump = parsed(import_dump);
    import_options opt; // 50 us, wires in declaration order
    std::string problem;
    std::vector<std::string> notes;
    const auto d = import_vcd(dump, opt, problem, notes);
    ASSERT_TRUE(d.has_value()) << problem;
    EXPECT_EQ(d->scope_mode, 3);
    EXPECT_EQ(d->timebase, 2);
    // Signal 0 clk, 1 bus[0], 2 bus[1], 3 sub.clk.
    EXPECT_EQ(d->names[0], "clk");
    // A vector is split into one signal per bit, lowest bit first, although it is declared as
    // [1:0].
    EXPECT_EQ(d->names[1], "bus[0]");
    EXPECT_EQ(d->names[2], "bus[1]");
    // Scopes are dropped from the names, so this is the second signal called "clk".
    EXPECT_EQ(d->names[3], "clk");
    // A signal that got no wire keeps its default name.
    EXPECT_EQ(d->names[4], "Trace  4");
    struct at {
        int n;
        std::uint16_t word;
    };
    // Samples at 1000, 1050, 1100, 1150 (after the change at 1120), 1200 (after 1175).
    const at expected[] = {{0, 0b0101}, {1, 0b0101}, {2, 0b0101},
                           {3, 0b1100}, {4, 0b1010}, {16384, 0b1010}};
    // At 1150 the word is 1100b: clk is 0, bus is still 10b and sub.clk is 1. Sample 16384 lies at
    // 1000 + 16384 * 50 = 820200, long after the dump's end, and must hold the last levels.
    for (const auto& e : expected)
        EXPECT_EQ(d->words[static_cast<std::size_t>(e.n)], e.word) << "sample " << e.n;
}

TEST(ConvertImport, MapAndTriggerOptions) {
    const auto dump = parsed(import_dump);
    struct icase {
        const char* map;
        const char* trigger;
        int timebase;
        bool ok;
        std::uint16_t trigger_point;
        std::uint16_t word3; // sample 3
        const char* problem;
    };
    // A trigger with # is a time in the dump, so #1100 is (1100 - 1000) / 50 = sample 2. Without #
    // it is an offset from the first time: 150us is sample 3, and a bare 124 is 2.48 samples,
    // rounded to 2. "1s" would be sample 20000. A wire may be given by the end of its path,
    // provided that fits one wire only: "sub.clk" does, "clk" does not.
    const icase cases[] = {
        {"8=m.sub.clk,0=bus[1]", "0", 2, true, 0, 0x0101, ""},
        {"15=sub.clk", "#1100", 2, true, 2, 0x8000, ""},
        {"15=m.clk", "150us", 2, true, 3, 0x0000, ""},
        {"", "0.1ms", 3, true, 1, 0x0000, ""}, // at 100 us sample 3 is past the dump
        {"", "124", 2, true, 2, 0b1100, ""},   // dump units after the first time, rounded
        {"0=clk", "0", 2, false, 0, 0, "several scopes"},
        {"0=nothing", "0", 2, false, 0, 0, "no wire \"nothing\""},
        {"16=m.clk", "0", 2, false, 0, 0, "0..15"},
        {"1=m.clk,1=bus[0]", "0", 2, false, 0, 0, "twice"},
        {"m.clk", "0", 2, false, 0, 0, "SIGNAL=WIRE"},
        {"", "#999", 2, false, 0, 0, "before the dump's first time"},
        {"", "1s", 2, false, 0, 0, "outside the 16385 samples"},
        {"", "5 minutes", 2, false, 0, 0, "--trigger"},
        {"", "", 2, false, 0, 0, "--trigger"},
        {"", "0", 7, false, 0, 0, "no sample period"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.map) + " / " + c.trigger);
        import_options opt;
        opt.map = c.map;
        opt.trigger = c.trigger;
        opt.timebase = c.timebase;
        std::string problem;
        std::vector<std::string> notes;
        const auto d = import_vcd(dump, opt, problem, notes);
        ASSERT_EQ(d.has_value(), c.ok) << problem;
        if (!c.ok) {
            // The table holds only the telling part of the message, so the wording around it is
            // free to change.
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            continue;
        }
        EXPECT_EQ(d->trigger_point, c.trigger_point);
        if (c.timebase == 2) {
            EXPECT_EQ(d->words[3], c.word3);
        }
    }
}

TEST(ConvertImport, NotesWhatItDropped) {
    std::string text = "$timescale 1 ns $end\n";
    // Eighteen one-bit wires with the identifiers A to R, two more than a dataset has signals.
    for (int i = 0; i < 18; ++i)
        text += "$var wire 1 " + std::string(1, static_cast<char>('A' + i)) + " w" +
                std::to_string(i) + " $end\n";
    // A and B are the two undefined values the note must count. R is w17, the 18th wire, and its 1
    // must not reach the word. The wires in between never get a value; they read as 0 and are not
    // counted.
    text += "$enddefinitions $end\n#0 xA zB 1R\n#10\n";
    const auto dump = parsed(text);
    std::string problem;
    std::vector<std::string> notes;
    const auto d = import_vcd(dump, import_options{}, problem, notes);
    ASSERT_TRUE(d.has_value()) << problem;
    std::string all;
    for (const auto& n : notes) all += n + "\n";
    EXPECT_NE(all.find("2 wires after the 16th left out"), std::string::npos) << all;
    EXPECT_NE(all.find("2 x or z bit values read as 0"), std::string::npos) << all;
    EXPECT_EQ(d->words[0], 0); // x, z read as 0; w17 is not sampled
}

TEST(ConvertImport, ExportedDumpComesBackSampleForSample) {
    for (int timebase : {2, 6}) {
        SCOPED_TRACE(timebase);
        // Mode 3 records all 16 bits and is also the mode an import gives, so the words can be
        // compared whole, without a mask.
        const dataset d = sample_dataset(3, timebase, 0, 4000);
        std::string problem;
        const auto text = write_vcd(d, "RT", problem);
        ASSERT_TRUE(text.has_value()) << problem;
        import_options opt;
        opt.timebase = timebase;
        // The trigger is given in dump ticks: at 50 us a sample is 5 ticks of 10 us, so sample
        // 4000 is #20000; at 1 ms one tick is one sample.
        opt.trigger = "#" + std::to_string(4000 * (timebase == 2 ? 5 : 1));
        std::vector<std::string> notes;
        const auto back = import_vcd(parsed(*text), opt, problem, notes);
        ASSERT_TRUE(back.has_value()) << problem;
        EXPECT_EQ(back->words, d.words);
        EXPECT_EQ(back->trigger_point, 4000);
        // Names do not survive the round trip unchanged: "Trace  5" comes back in the cleaned form
        // the dump needed.
        EXPECT_EQ(back->names[5], "Trace__5");
    }
}

TEST(ConvertImport, ReadingInOnePassMakesTheDatasetOfTheWholeDump) {
    // The import while reading against the import of the dump read whole: the same
    // dataset, notes and refusals for every option, wherever the dump is cut.
    const std::string tail_dump = "$timescale 10 ns $end\n"
                                  "$scope module top $end\n"
                                  "$var wire 1 ! clk $end\n"
                                  "$var reg 12 \" count [11:0] $end\n"
                                  "$var real 64 # level $end\n"
                                  "$scope module uart $end $var wire 1 $ tx $end $upscope $end\n"
                                  "$upscope $end\n"
                                  "$enddefinitions $end\n"
                                  "$dumpvars 0! b0 \" r1.5 # 1$ $end\n"
                                  "#77 1! b101 \"\n"
                                  "#80 0! bx1z0 \" 0$\n"
                                  "#4000 1! b111111111111 \" r2 #\n"
                                  "#9000 0! 1$\n"
                                  "#250000 b0 \"\n";
    // The third dump has neither a timescale nor any time, and the fourth has only a real
    // variable. Whatever the whole-dump import makes of them, the import in pieces must do the
    // same.
    const std::string dumps[] = {import_dump, tail_dump,
                                 "$var wire 1 ! a $end $enddefinitions $end 1! 0! 1!\n",
                                 "$var real 1 ! r $end $enddefinitions $end #1 r1 !\n"};
    struct ocase {
        int timebase;
        double clk;
        const char* trigger;
        const char* map;
    };
    // No results are listed, since the whole-dump import supplies them; an option may be accepted
    // for one dump and refused for another. A clk of 0.02 us is two 10 ns units of tail_dump but
    // far less than one 1 us unit of import_dump.
    const ocase options[] = {
        {2, 0, "0", ""},
        {1, 0.02, "0", ""},
        {6, 0, "#1100", ""},
        {3, 0, "#50", ""}, // before the first time of some dumps
        {2, 0, "2s", ""},  // outside the samples
        {4, 0, "2.5us", "0=count[3],5=tx,9=top.clk,15=clk"},
        {2, 0, "0", "1=clk"}, // in several scopes in one dump
        {2, 0, "0", "2=nowire"},
        {2, 0, "0", "3=count[12]"},
        {5, 0, "7", "0=count[11],1=bus[0],2=sub.clk"},
    };
    for (const auto& text : dumps) {
        formats::vcd_error err;
        const auto dump = formats::parse_vcd(text, err);
        ASSERT_TRUE(dump.has_value()) << err.problem;
        for (const auto& o : options) {
            import_options opt;
            opt.timebase = o.timebase;
            opt.clk = o.clk;
            opt.trigger = o.trigger;
            opt.map = o.map;
            std::string want_problem;
            std::vector<std::string> want_notes;
            const auto want = import_vcd(*dump, opt, want_problem, want_notes);
            // The first cut gives an empty first piece. The last leaves two characters for the
            // second piece and so splits a token: "#1200" at the end of import_dump arrives as
            // "#120" and "0", which must not be taken for two tokens.
            for (std::size_t cut : {std::size_t{0}, text.size() / 3, text.size() - 2}) {
                const std::string what = text.substr(0, 40) + " / " + o.trigger + " " + o.map +
                                         " cut at " + std::to_string(cut);
                std::string problem;
                std::vector<std::string> notes;
                // The pieces are views into text, which must outlive the import.
                const std::vector<std::string_view> pieces = {std::string_view(text).substr(0, cut),
                                                              std::string_view(text).substr(cut)};
                const auto got = import_vcd_pieces("d.vcd", pieces, opt, problem, notes);
                ASSERT_EQ(got.has_value(), want.has_value()) << what << ": " << problem;
                if (!want) {
                    // The import in pieces puts the file name it was given before the message; the
                    // rest must be the same.
                    EXPECT_EQ(problem, "d.vcd: " + want_problem) << what;
                    // There is no dataset to compare after a refusal, and want must not be
                    // dereferenced.
                    continue;
                }
                EXPECT_EQ(got->words, want->words) << what;
                EXPECT_EQ(got->names, want->names) << what;
                EXPECT_EQ(got->trigger_point, want->trigger_point) << what;
                EXPECT_EQ(got->timebase, want->timebase) << what;
                EXPECT_EQ(got->clk, want->clk) << what;
                EXPECT_EQ(got->scope_mode, want->scope_mode) << what;
                // The order of the notes counts too, not only their text.
                EXPECT_EQ(notes, want_notes) << what;
            }
        }
    }
    // A dump that is bad in itself is told before an option it cannot meet, with its line.
    std::string problem;
    std::vector<std::string> notes;
    import_options opt;
    opt.map = "0=nowire";
    const std::string bad = tail_dump + "#5 1!\n";
    EXPECT_FALSE(import_vcd_pieces("d.vcd", {bad}, opt, problem, notes));
    EXPECT_EQ(problem, "d.vcd:15: time goes backwards (#5 after #250000)");
}

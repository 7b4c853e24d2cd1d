// The vcd: signal source: a dump played on signals 0..15 in real time, looped.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/machine/sources/signal_source.h"
#include "platform/machine/sources/source_vcd.h"

using namespace tarvik::platform;
using namespace tarvik::formats;
namespace fs = std::filesystem;

namespace {

// a on signal 0, bus[0..1] on signals 1..2, b on signal 3; one pass lasts 100 us.
const std::string dump_text = "$timescale 1 us $end\n"
                              "$var wire 1 ! a $end\n"
                              "$var wire 2 \" bus [1:0] $end\n"
                              "$var wire 1 # b $end\n"
                              "$enddefinitions $end\n"
                              "#500 1! b10 \" 0#\n"
                              "#510 0!\n"
                              "#540 b01 \" 1#\n"
                              "#600\n";

// Parses the text and builds a source from the whole dump in memory. The checks are EXPECT because
// ASSERT can only be used in functions that return void. The dump is a local that is gone once
// this returns, so the source handed back must hold all it needs to play.
signal_source source_of(const std::string& text) {
    vcd_error err;
    const auto dump = parse_vcd(text, err);
    EXPECT_TRUE(dump.has_value()) << err.problem;
    signal_source src;
    std::string error;
    EXPECT_TRUE(make_vcd_source_from(*dump, src, error)) << error;
    return src;
}

} // namespace

// Time 0 of the source is the dump's first time, #500, and the pass ends at #600. That last mark
// changes no value; it only sets how long the final levels are held.
TEST(VcdSource, PlaysTheDumpFromItsFirstTimeAndLoops) {
    const auto src = source_of(dump_text);
    ASSERT_TRUE(src.levels);
    EXPECT_TRUE(src.control_lines_need_input_mode);
    struct at {
        std::int64_t t_ns;
        std::uint16_t levels;
        std::int64_t next_ns; // the next time the levels may change
    };
    // Bit 0 is a, bits 1 and 2 are bus, bit 3 is b. At #500 a is 1, bus is 10 and b is 0, giving
    // 0101; at #540 bus 01 and b 1 give 1010. For 250'000 two passes of 100'000 are taken off,
    // leaving 50'000, which lies in the 1010 stretch that ends with the pass at 300'000.
    const at cases[] = {
        {0, 0b0101, 10'000},
        {9'999, 0b0101, 10'000},
        {10'000, 0b0100, 40'000},
        {39'999, 0b0100, 40'000},
        {40'000, 0b1010, 100'000},
        {99'999, 0b1010, 100'000},
        {100'000, 0b0101, 110'000},
        {250'000, 0b1010, 300'000}, // second and third pass
        {7'200'000'000'123, 0b0101, 7'200'000'010'000},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a call that leaves it unset fails.
        std::int64_t next = -1;
        EXPECT_EQ(src.levels(c.t_ns, next), c.levels) << c.t_ns;
        EXPECT_EQ(next, c.next_ns) << c.t_ns;
    }
}

TEST(VcdSource, FinerThanNanosecondsAndSingleTimes) {
    // Changes 1.5 ns apart: the next change is never at or before the time asked.
    const auto fine = source_of("$timescale 100 ps $end $var wire 1 ! a $end $enddefinitions "
                                "$end #0 1! #15 0! #30 1! #45\n");
    std::int64_t next = 0;
    EXPECT_EQ(fine.levels(0, next), 1);
    EXPECT_EQ(next, 2); // 1.5 ns, rounded up
    // At 2 ns the change at 1.5 ns has already happened, and the following one is at 3 ns.
    EXPECT_EQ(fine.levels(2, next), 0);
    EXPECT_GT(next, 2);

    // A dump with one time holds its levels for ever.
    const auto still = source_of("$var wire 1 ! a $end $var wire 1 \" b $end $enddefinitions $end "
                                 "#7 1! 0\" 1\"\n");
    // First and last time are equal here, so the pass has no length to wrap by. Signal b is set
    // twice at #7 and the later value, 1, counts. INT64_MAX - 10 leaves room for a next time that
    // is still greater than t.
    for (std::int64_t t :
         {std::int64_t{0}, std::int64_t{5}, std::int64_t{1'000'000'000'000}, INT64_MAX - 10}) {
        EXPECT_EQ(still.levels(t, next), 0b11) << t;
        EXPECT_GT(next, t);
    }
}

TEST(VcdSource, ChosenByNameAndRefusingBadFiles) {
    // The process id keeps test runs going on at the same time out of each other's files.
    const auto dir =
        fs::temp_directory_path() / ("tarvik_source_vcd_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Each stream is a temporary, closed at the end of its statement, so the files are complete
    // before a source opens them.
    std::ofstream(dir / "good.vcd") << dump_text;
    std::ofstream(dir / "bad.vcd") << "$var wire 1 ! a $end\n$enddefinitions $end\n#1 1?\n";
    std::ofstream(dir / "empty.vcd") << "$var real 64 ! r $end $enddefinitions $end #1 r1 !\n";

    signal_source src;
    std::string error;
    ASSERT_TRUE(make_signal_source("vcd:" + (dir / "good.vcd").string(), src, error)) << error;
    std::int64_t next = 0;
    EXPECT_EQ(src.levels(15'000, next), 0b0100);

    struct bad {
        std::string source;
        std::string message;
    };
    const bad cases[] = {
        {"vcd:" + (dir / "bad.vcd").string(), "bad.vcd:3: undeclared identifier ?"},
        {"vcd:" + (dir / "missing.vcd").string(), "missing.vcd: cannot open"},
        {"vcd:" + dir.string(), "is a directory"},
        {"vcd:" + (dir / "empty.vcd").string(), "no bit wires"},
        {"vcd:", "needs a file"},
    };
    for (const auto& c : cases) {
        // Cleared so that a message left by the case before cannot satisfy this one.
        error.clear();
        EXPECT_FALSE(make_signal_source(c.source, src, error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

namespace {

// A dump of a few thousand steps with vectors, glitches, repeated times, comments and x.
std::string busy_text(std::uint32_t seed, bool fine) {
    // The text depends only on the seed, so a failure can be repeated. With units of 100 fs many
    // changes fall inside one nanosecond; with 10 ns units each time is a whole number of
    // nanoseconds.
    std::string text = fine ? "$timescale 100 fs $end\n" : "$timescale 10 ns $end\n";
    text += "$scope module m $end\n$var wire 1 ! a $end\n$var wire 6 \" v [5:0] $end\n"
            "$var real 64 # r $end\n$var wire 12 $ w $end\n$var wire 1 % late $end\n"
            "$upscope $end\n$enddefinitions $end\n$dumpvars 1! b101 \" r0 # $end\n";
    std::uint64_t t = 5000;
    for (int step = 0; step < 3000; ++step) {
        seed = seed * 1664525u + 1013904223u;
        // The step can be 0, which repeats a time with new changes under it.
        t += (seed >> 8) % 997;
        text += "#" + std::to_string(t) + "\n";
        if (seed % 13 == 0) text += "$comment step " + std::to_string(step) + " $end\n";
        if (seed % 7 == 0) text += "#" + std::to_string(t) + "\n";
        // The wires a, v and w add up to 1 + 6 + 12 = 19 bits, more than the 16 of a level word,
        // so some changes touch wires that have no bit in it. The vectors are often written
        // shorter than declared, and "0! 1!" sets one wire twice at the same time.
        switch ((seed >> 20) % 5) {
        case 0: text += (seed & 1) ? "1!\n" : "0!\n"; break;
        case 1:
            text +=
                "b" + std::to_string((seed >> 3) % 2) + "1" + ((seed & 2) ? "x" : "0") + " \"\n";
            break;
        case 2: text += "b110011001100 $ 0! 1!\n"; break;
        case 3: text += "r1.5 # b0 $\n"; break;
        default: text += "1% b1 \" 0%\n"; break;
        }
    }
    // The closing time mark holds the last levels for 100 more units before the pass starts again.
    return text + "#" + std::to_string(t + 100) + "\n";
}

} // namespace

TEST(VcdSource, PlayingFromTheFileGivesTheLevelsOfTheWholeDump) {
    // The source that reads its file as time passes against the one made from the whole
    // dump in memory: the same levels at every time asked, in order, back in time, in later
    // passes, with stretches and noted steps small enough that every path is taken.
    const vcd_source_reading readings[] = {
        {64 * 1024, 256 * 1024, 4096}, {7, 50, 4}, {1000, 3000, 8}};
    for (const bool fine : {false, true}) {
        const std::string text = busy_text(fine ? 11 : 3, fine);
        const auto whole = source_of(text);
        for (const auto& how : readings) {
            std::FILE* f = std::tmpfile();
            ASSERT_NE(f, nullptr);
            std::fwrite(text.data(), 1, text.size(), f);
            // Goes back to the start, which is also required between writing and reading the same
            // stream.
            std::rewind(f);
            signal_source streamed;
            std::string error;
            ASSERT_TRUE(make_vcd_source_file(f, "busy.vcd", streamed, error, how)) << error;

            vcd_error err;
            const auto dump = parse_vcd(text, err);
            // Femtoseconds to nanoseconds: a coarse unit is 10'000'000 fs, so 10 ns, while 10'000
            // fine units make one nanosecond.
            const std::int64_t pass_ns = static_cast<std::int64_t>(
                (dump->last_time - dump->first_time) * dump->unit_fs / 1'000'000);
            std::vector<std::int64_t> times;
            // Two passes in rising order. A fine pass is under 300 ns, so the division gives 0 and
            // the added 1 keeps the loop moving.
            for (std::int64_t t = 0; t < pass_ns * 2; t += pass_ns / 5000 + 1) times.push_back(t);
            std::uint32_t seed = 99;
            for (int i = 0; i < 600; ++i) {
                // Scattered times over three passes, which make the source jump backwards as well
                // as ahead.
                seed = seed * 1664525u + 1013904223u;
                times.push_back(
                    static_cast<std::int64_t>(seed % static_cast<std::uint32_t>(pass_ns * 3)));
            }
            times.push_back(pass_ns - 1);
            times.push_back(pass_ns);
            times.push_back(INT64_MAX / 3);
            const std::string what =
                std::string(fine ? "fine" : "coarse") + ", chunk " + std::to_string(how.chunk);
            // One streamed source answers all the times in turn, so whatever it keeps from one
            // call is carried into the next.
            for (const std::int64_t t : times) {
                std::int64_t next_whole = 0, next = 0;
                const auto want = whole.levels(t, next_whole);
                ASSERT_EQ(streamed.levels(t, next), want) << what << " at " << t;
                // The streamed source may look again sooner, never later.
                ASSERT_GT(next, t) << what;
                ASSERT_LE(next, next_whole) << what << " at " << t;
            }
        }
    }
}

TEST(VcdSource, ADumpBrokenAnywhereIsToldWithItsLineBeforePlaying) {
    const std::string good = busy_text(5, false);
    struct bad {
        const char* what;
        std::string text;
        const char* message;
    };
    // Each fault comes after a complete good dump, so it is only found if the file is checked to
    // its end before the source is made.
    const bad cases[] = {
        {"time going backwards at the end", good + "#3\n", "time goes backwards (#3 after"},
        {"cut off inside a value", good + "b10", "without an identifier"},
        {"cut off inside a section", good + "$comment never", "$comment without $end"},
        {"no white space for a megabyte", good + std::string(vcd_max_word + 10, 'q'),
         "without white space"},
    };
    for (const auto& c : cases) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        std::rewind(f);
        signal_source src;
        std::string error;
        EXPECT_FALSE(make_vcd_source_file(f, "rec.vcd", src, error)) << c.what;
        // The line of the last word.
        std::size_t lines = 1;
        // The final character is left out, since a newline there ends the last word's line and
        // starts no new one: "a\nb\n" counts as 2.
        for (std::size_t i = 0; i + 1 < c.text.size(); ++i) lines += c.text[i] == '\n';
        // Searching backwards from position 0 can only match at the start, so this tests the
        // prefix.
        EXPECT_EQ(error.rfind("rec.vcd:" + std::to_string(lines) + ": ", 0), 0u)
            << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(VcdSource, APipeIsReadWholeAndPlaysAlike) {
    // A pipe cannot be read a second time: its dump is held and played as one in memory.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The dump is small enough for the pipe to hold, so the write returns although nobody is
    // reading yet.
    ASSERT_EQ(::write(ends[1], dump_text.data(), dump_text.size()),
              static_cast<ssize_t>(dump_text.size()));
    ::close(ends[1]);
    // The write end is closed by now, so reading meets the end of the file instead of waiting for
    // more.
    std::FILE* f = ::fdopen(ends[0], "rb");
    ASSERT_NE(f, nullptr);
    signal_source piped;
    std::string error;
    ASSERT_TRUE(make_vcd_source_file(f, "pipe", piped, error)) << error;
    const auto whole = source_of(dump_text);
    for (const std::int64_t t : {0, 9'999, 10'000, 45'000, 99'999, 100'000, 250'000}) {
        std::int64_t next = 0, next_whole = 0;
        EXPECT_EQ(piped.levels(t, next), whole.levels(t, next_whole)) << t;
        // The next times must be equal here, not merely no later as for a file read while playing.
        EXPECT_EQ(next, next_whole) << t;
    }
}

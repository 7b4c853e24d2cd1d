// The vcd: signal source: a dump played on signals 0..15 in real time, looped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/signal_source.h"
#include "platform/source_vcd.h"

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

TEST(VcdSource, PlaysTheDumpFromItsFirstTimeAndLoops) {
    const auto src = source_of(dump_text);
    ASSERT_TRUE(src.levels);
    EXPECT_TRUE(src.control_lines_need_input_mode);
    struct at {
        std::int64_t t_ns;
        std::uint16_t levels;
        std::int64_t next_ns; // the next time the levels may change
    };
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
    EXPECT_EQ(fine.levels(2, next), 0);
    EXPECT_GT(next, 2);

    // A dump with one time holds its levels for ever.
    const auto still = source_of("$var wire 1 ! a $end $var wire 1 \" b $end $enddefinitions $end "
                                 "#7 1! 0\" 1\"\n");
    for (std::int64_t t :
         {std::int64_t{0}, std::int64_t{5}, std::int64_t{1'000'000'000'000}, INT64_MAX - 10}) {
        EXPECT_EQ(still.levels(t, next), 0b11) << t;
        EXPECT_GT(next, t);
    }
}

TEST(VcdSource, ChosenByNameAndRefusingBadFiles) {
    const auto dir =
        fs::temp_directory_path() / ("tarvik_source_vcd_" + std::to_string(::getpid()));
    fs::create_directories(dir);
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
        error.clear();
        EXPECT_FALSE(make_signal_source(c.source, src, error)) << c.source;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.source << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    fs::remove_all(dir);
}

// The value change dump reader: what it makes of the forms dumps come in, and the bad
// input it refuses with the line and the problem.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/formats/vcd_reader.h"

using namespace tarvik::formats;

namespace {

vcd_dump parse_ok(const std::string& text) {
    vcd_error err;
    auto d = parse_vcd(text, err);
    EXPECT_TRUE(d.has_value()) << "line " << err.line << ": " << err.problem;
    return d ? *d : vcd_dump{};
}

// The level of one wire at a time, from the parsed changes.
int level_at(const vcd_dump& d, const vcd_wire& w, std::uint64_t t) {
    int v = 0;
    for (const auto& c : d.changes) {
        if (c.time > t) break;
        if (c.signal == w.signal) v = static_cast<int>((c.value >> w.bit) & 1u);
    }
    return v;
}

const vcd_wire& wire_named(const std::vector<vcd_wire>& ws, const std::string& full) {
    for (const auto& w : ws)
        if (w.full_name == full) return w;
    ADD_FAILURE() << "no wire " << full;
    static vcd_wire none;
    return none;
}

} // namespace

TEST(VcdReader, ReadsScopesVectorsAndValues) {
    const std::string text = "$date today $end\n"
                             "$version some simulator $end\n"
                             "$comment several\n lines $end\n"
                             "$timescale 10ns $end\n"
                             "$scope module top $end\n"
                             "$var wire 1 ! clk $end\n"
                             "$scope module uart $end\n"
                             "$var reg 4 \" data [3:0] $end\n"
                             "$var wire 3 # rev[0:2] $end\n"
                             "$upscope $end\n"
                             "$var wire 1 $ sel [5] $end\n"
                             "$upscope $end\n"
                             "$enddefinitions $end\n"
                             "#0\n$dumpvars\n0!\nb1010 \"\nb001 #\nx$\n$end\n"
                             "#5 1! b11 \"\n"
                             "#7 z$ b1 #\n"
                             "#9\n";
    const vcd_dump d = parse_ok(text);
    EXPECT_EQ(d.unit_fs, 10'000'000u);
    EXPECT_TRUE(d.timescale_given);
    EXPECT_EQ(d.first_time, 0u);
    EXPECT_EQ(d.last_time, 9u);
    ASSERT_EQ(d.vars.size(), 4u);
    EXPECT_EQ(d.vars[1].scope, "top.uart");
    EXPECT_EQ(d.vars[3].scope, "top");
    EXPECT_EQ(d.xz_bits, 2u); // x$ and z$

    const auto ws = vcd_wires(d);
    std::vector<std::string> names;
    for (const auto& w : ws) names.push_back(w.full_name);
    const std::vector<std::string> expected = {
        "top.clk",          "top.uart.data[0]", "top.uart.data[1]",
        "top.uart.data[2]", "top.uart.data[3]", "top.uart.rev[2]",
        "top.uart.rev[1]",  "top.uart.rev[0]",  "top.sel[5]"};
    EXPECT_EQ(names, expected);

    struct probe {
        const char* wire;
        std::uint64_t time;
        int level;
    };
    const probe probes[] = {
        {"top.clk", 0, 0},          {"top.clk", 5, 1},          {"top.uart.data[1]", 0, 1},
        {"top.uart.data[3]", 0, 1}, {"top.uart.data[3]", 5, 0}, // b11 extends with 0
        {"top.uart.data[0]", 5, 1}, {"top.uart.rev[2]", 0, 1},  {"top.uart.rev[0]", 0, 0},
        {"top.sel[5]", 0, 0},       {"top.sel[5]", 7, 0},
    };
    for (const auto& p : probes)
        EXPECT_EQ(level_at(d, wire_named(ws, p.wire), p.time), p.level)
            << p.wire << " at " << p.time;
}

TEST(VcdReader, TimescaleForms) {
    struct tcase {
        const char* text;
        std::uint64_t unit_fs;
    };
    const tcase cases[] = {
        {"1ns", 1'000'000},
        {"1 ns", 1'000'000},
        {"100 ps", 100'000},
        {"10us", 10'000'000'000},
        {"1 s", 1'000'000'000'000'000},
        {"100 fs", 100},
        {"10 ms", 10'000'000'000'000},
    };
    for (const auto& c : cases) {
        const auto d = parse_ok(std::string("$timescale ") + c.text + " $end $enddefinitions $end");
        EXPECT_EQ(d.unit_fs, c.unit_fs) << c.text;
    }
    const auto none = parse_ok("$var wire 1 ! a $end $enddefinitions $end #3 1!");
    EXPECT_FALSE(none.timescale_given);
    EXPECT_EQ(none.unit_fs, 1'000'000u);
}

TEST(VcdReader, RefusesWhatIsNoDump) {
    struct bad {
        const char* what;
        std::string text;
        std::size_t line;
        const char* problem; // part of the message
    };
    const std::string head = "$timescale 1 us $end\n"
                             "$var wire 1 ! a $end\n"
                             "$var wire 8 \" bus $end\n"
                             "$enddefinitions $end\n"; // 4 lines
    const bad cases[] = {
        {"empty file", "", 1, "no $enddefinitions"},
        {"definitions only", "$timescale 1 us $end\n$var wire 1 ! a $end\n", 3,
         "no $enddefinitions"},
        {"text, not a dump", "hello world\n", 1, "no $enddefinitions before \"hello\""},
        {"undeclared identifier", head + "#0\n1!\n1?\n", 7, "undeclared identifier ?"},
        {"undeclared vector identifier", head + "#0\nb1 %\n", 6, "undeclared identifier %"},
        {"time going backwards", head + "#10\n1!\n#5\n", 7, "time goes backwards"},
        {"wire wider than 64 bits", "$var wire 65 ! w $end\n$enddefinitions $end\n", 1,
         "wider than 64 bits"},
        {"size 0", "$var wire 0 ! w $end\n$enddefinitions $end\n", 1, "size 0"},
        {"bad size", "$var wire eight ! w $end\n$enddefinitions $end\n", 1, "bad $var size"},
        {"short $var", "$var wire 1 ! $end\n$enddefinitions $end\n", 1, "needs a type"},
        {"bad timescale multiplier", "$timescale 3 ns $end\n", 1, "bad $timescale"},
        {"bad timescale unit", "$timescale 1 min $end\n", 1, "bad $timescale"},
        {"section without $end", "$comment never closed\n\n", 1, "without $end"},
        {"value before $enddefinitions", "$var wire 1 ! a $end\n1!\n", 2,
         "no $enddefinitions before \"1!\""},
        {"bad time", head + "#12a\n", 5, "bad time"},
        {"negative time", head + "#-3\n", 5, "bad time"},
        {"vector value too wide", head + "#0\nb100000000 \"\n", 6, "wider than its 8-bit"},
        {"bad vector digit", head + "#0\nb102 \"\n", 6, "bad vector value"},
        {"vector without identifier", head + "#0\nb1", 6, "without an identifier"},
        {"scalar without identifier", head + "#0\n1\n", 6, "without an identifier"},
        {"real value on a bit wire", head + "#0\nr1.5 !\n", 6, "real or string value"},
        {"declaration after definitions", head + "$var wire 1 # b $end\n", 5,
         "after $enddefinitions"},
        {"identifier redeclared with another size", "$var wire 1 ! a $end\n$var wire 2 ! b $end\n",
         2, "declared again"},
        {"$upscope without $scope", "$upscope $end\n", 1, "$upscope without"},
        {"stray $end", "$end\n", 1, "$end without"},
        {"garbage in values", head + "#0\n@!\n", 6, "unexpected"},
        {"bad range", "$var wire 2 ! a [1:x] $end\n", 1, "bad range"},
    };
    for (const auto& c : cases) {
        vcd_error err;
        const auto d = parse_vcd(c.text, err);
        EXPECT_FALSE(d.has_value()) << c.what;
        EXPECT_EQ(err.line, c.line) << c.what << ": " << err.problem;
        EXPECT_NE(err.problem.find(c.problem), std::string::npos)
            << c.what << ": got \"" << err.problem << "\"";
    }
}

TEST(VcdReader, ValueForms) {
    const std::string head = "$timescale 1 ns $end\n$var wire 4 ! v $end\n"
                             "$var wire 1 \" s $end\n$enddefinitions $end\n";
    struct vcase {
        const char* change;
        std::uint64_t value;
        std::uint64_t xz;
    };
    const vcase cases[] = {
        {"b1 !", 0b0001, 0}, {"B1010 !", 0b1010, 0}, {"b00001 !", 0b0001, 0},
        {"bx !", 0, 4},      {"bz1 !", 0b0001, 3},   {"b1x !", 0b0010, 1},
        {"1!", 1, 0},        {"X!", 0, 4},           {"Z\"", 0, 1},
    };
    for (const auto& c : cases) {
        const auto d = parse_ok(head + "#0 " + c.change);
        ASSERT_EQ(d.changes.size(), 1u) << c.change;
        EXPECT_EQ(d.changes[0].value, c.value) << c.change;
        EXPECT_EQ(d.xz_bits, c.xz) << c.change;
    }
}

TEST(VcdReader, EarlyChangesRealsEventsAndAliases) {
    const std::string text = "$timescale 1 us $end\n"
                             "$scope module a $end $var wire 1 ! w $end $upscope $end\n"
                             "$scope module b $end $var wire 1 ! w $end $upscope $end\n"
                             "$var real 64 \" level $end\n"
                             "$var event 1 # tick $end\n"
                             "$enddefinitions $end\n"
                             "$dumpvars 1! r0.5 \" $end\n"
                             "#100 1# r1e3 \"\n"
                             "#200 0!\n";
    const auto d = parse_ok(text);
    EXPECT_EQ(d.first_time, 100u);
    ASSERT_FALSE(d.changes.empty());
    EXPECT_EQ(d.changes[0].time, 100u); // the $dumpvars values belong to the first time
    EXPECT_EQ(d.ignored_changes, 3u);
    const auto ws = vcd_wires(d);
    ASSERT_EQ(ws.size(), 2u); // the real and the event carry no wires
    EXPECT_EQ(ws[0].signal, ws[1].signal);
    EXPECT_EQ(level_at(d, ws[1], 150), 1);
    EXPECT_EQ(level_at(d, ws[1], 200), 0);
}

TEST(VcdReader, WordTimelineKeepsTheLastValueAtEachTime) {
    const std::string text = "$timescale 1 us $end\n"
                             "$var wire 1 ! a $end\n$var wire 2 \" b $end\n"
                             "$var wire 1 # unused $end\n"
                             "$enddefinitions $end\n"
                             "#3 1! b10 \"\n"
                             "#4 0! 1!\n"     // a glitch inside one time: no change
                             "#6 1# \n"       // a wire nobody listens to
                             "#8 b01 \" 0!\n" // two bits at once
                             "#9 0!\n";
    const auto d = parse_ok(text);
    const auto ws = vcd_wires(d);
    // a on bit 15, b[1] on bit 0, b[0] on bit 3.
    int map[16];
    for (int& m : map) m = -1;
    map[15] = 0;
    map[0] = 2;
    map[3] = 1;
    const auto tl = vcd_word_timeline(d, ws, map);
    ASSERT_EQ(tl.size(), 2u);
    EXPECT_EQ(tl[0].time, 3u);
    EXPECT_EQ(tl[0].word, 0x8001);
    EXPECT_EQ(tl[1].time, 8u);
    EXPECT_EQ(tl[1].word, 0x0008);
}

TEST(VcdReader, FilesThatCannotBeRead) {
    const auto dir = std::filesystem::temp_directory_path() / "tarvik_vcd_reader_test";
    std::filesystem::create_directories(dir);
    vcd_error err;
    EXPECT_FALSE(read_vcd_file(dir.string(), err).has_value());
    EXPECT_NE(err.problem.find("directory"), std::string::npos) << err.problem;
    EXPECT_EQ(format_vcd_error("d", err), "d: " + err.problem);

    EXPECT_FALSE(read_vcd_file((dir / "missing.vcd").string(), err).has_value());
    EXPECT_NE(err.problem.find("cannot open"), std::string::npos) << err.problem;

    const auto file = dir / "short.vcd";
    std::ofstream(file) << "$timescale 1 us $end\n$var wire 1 ! a $end\n"
                           "$enddefinitions $end\n#0 1!\n#1 1?\n";
    EXPECT_FALSE(read_vcd_file(file.string(), err).has_value());
    EXPECT_EQ(format_vcd_error("short.vcd", err), "short.vcd:5: undeclared identifier ?");
    std::filesystem::remove_all(dir);
}

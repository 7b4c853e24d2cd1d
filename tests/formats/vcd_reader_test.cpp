// The value change dump reader: what it makes of the forms dumps come in, and the bad
// input it refuses with the line and the problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/formats/vcd_reader.h"

using namespace tarvik::formats;

namespace {

vcd_dump parse_ok(const std::string& text) {
    // A refused text fails the test here with its line and problem, and the caller then gets an
    // empty dump rather than a read through an empty optional. Callers that index into the result
    // check its size with ASSERT first.
    vcd_error err;
    auto d = parse_vcd(text, err);
    EXPECT_TRUE(d.has_value()) << "line " << err.line << ": " << err.problem;
    return d ? *d : vcd_dump{};
}

// The level of one wire at a time, from the parsed changes.
int level_at(const vcd_dump& d, const vcd_wire& w, std::uint64_t t) {
    int v = 0;
    // The early break relies on the changes standing in time order. A change at exactly t counts,
    // the last one at or before t wins, and a wire reads 0 until its first change.
    for (const auto& c : d.changes) {
        if (c.time > t) break;
        if (c.signal == w.signal) v = static_cast<int>((c.value >> w.bit) & 1u);
    }
    return v;
}

// The reference returned points into the caller's vector, so that vector has to outlive it.
const vcd_wire& wire_named(const std::vector<vcd_wire>& ws, const std::string& full) {
    for (const auto& w : ws)
        if (w.full_name == full) return w;
    ADD_FAILURE() << "no wire " << full;
    // Static, so that the reference returned after a failed lookup stays valid once the function
    // has ended.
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
    // One nanosecond is 1'000'000 fs, so 10ns gives a unit of 10'000'000 fs. The bare #9 at the
    // end carries no change and still moves last_time to 9.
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
    // The wires of a vector are listed from value bit 0 upwards, and bit 0 belongs to the
    // right-hand index of the range. For [3:0] that gives data[0] first, for [0:2] it gives rev[2]
    // first.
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
    // With b001 on rev[0:2], value bit 0 is 1 and belongs to rev[2], while rev[0] is 0. The x and
    // z put on sel[5] both read as level 0. The value b11 on the 4-bit data becomes 0011, so
    // data[3] falls at time 5 and data[0] rises.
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
    // The multiplier may stand against the unit or apart from it. The expected figure is the
    // multiplier times the unit in femtoseconds: 10 ms is 10 times 10^12.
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
    // Without a $timescale the unit falls back to 1 ns, and timescale_given lets a caller tell
    // that default from a dump that really says 1 ns.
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
        // Only a part of the message is compared, so its wording can grow around that part without
        // breaking the table.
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
    // A short value is extended on the left: with x or z if that is its leading digit, otherwise
    // with 0. On the 4-bit wire bx therefore counts four x bits, bz1 counts three and keeps the
    // value 1, and b1x becomes 0010 with one. Five digits fit four bits in b00001 because the
    // extra one is a leading zero. A scalar change on a vector extends in the same way, so X! also
    // counts four.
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
    // The three are r0.5 before the first time, and the event 1# and r1e3 at time 100. They are
    // counted but leave nothing in changes.
    EXPECT_EQ(d.ignored_changes, 3u);
    const auto ws = vcd_wires(d);
    ASSERT_EQ(ws.size(), 2u); // the real and the event carry no wires
    // Both scopes declare the identifier !, so the two wires share one signal and a single change
    // moves both.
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
    // The index into map is the bit of the word and the entry is the index of a wire in ws, with
    // -1 for a bit that no wire drives. Here ws holds a, b[0], b[1] and unused as 0 to 3.
    for (int& m : map) m = -1;
    map[15] = 0;
    map[0] = 2;
    map[3] = 1;
    const auto tl = vcd_word_timeline(d, ws, map);
    // An entry appears only when the finished word of a time differs from the one before. At 3, a
    // gives 0x8000 and b[1] gives 0x0001, together 0x8001. At 8, a falls and b becomes 01, which
    // leaves b[0] on bit 3, 0x0008. Times 4, 6 and 9 end with the word they began with and add
    // nothing.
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
    // A failure that comes before any text is parsed is formatted as name and problem alone; the
    // parse error further down has its line number between the two.
    EXPECT_EQ(format_vcd_error("d", err), "d: " + err.problem);

    EXPECT_FALSE(read_vcd_file((dir / "missing.vcd").string(), err).has_value());
    EXPECT_NE(err.problem.find("cannot open"), std::string::npos) << err.problem;

    const auto file = dir / "short.vcd";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before the reader opens it.
    std::ofstream(file) << "$timescale 1 us $end\n$var wire 1 ! a $end\n"
                           "$enddefinitions $end\n#0 1!\n#1 1?\n";
    EXPECT_FALSE(read_vcd_file(file.string(), err).has_value());
    EXPECT_EQ(format_vcd_error("short.vcd", err), "short.vcd:5: undeclared identifier ?");
    // The checks above are EXPECT and not ASSERT, so a failed one still reaches this line and the
    // directory is removed.
    std::filesystem::remove_all(dir);
}

// --- The streaming reader ------------------------------------------------------------------
namespace {

// Everything a consumer is handed, as text, in order.
class recorder : public vcd_consumer {
public:
    // Two runs are compared through this text, so the order of the calls counts as much as their
    // values.
    std::string log;
    bool declared(const vcd_declarations& d, std::string&) override {
        log += "decl unit " + std::to_string(d.unit_fs) + "\n";
        for (const auto& v : d.vars)
            log += "var " + v.type + " " + vcd_scope_path(d, v.scope_id) + " " + v.reference +
                   " w" + std::to_string(v.width) + " s" + std::to_string(v.signal) + "\n";
        for (const auto& s : d.signals) log += "id " + s.id + "\n";
        return true;
    }
    // The recorder leaves the wake members of its base class alone and sets no follows_, so it
    // asks neither for fewer time steps nor for changes to be kept in place. That makes it the
    // plain reference for the consumers below that do.
    bool at_time(std::uint64_t t, std::string&) override {
        log += "#" + std::to_string(t) + "\n";
        return true;
    }
    void change(std::uint32_t s, std::uint64_t v) override {
        log += std::to_string(s) + "=" + std::to_string(v) + "\n";
    }
};

struct fed {
    // These are copies of what a run left behind, so two runs can be compared after their readers
    // and consumers are gone.
    bool ok = false;
    std::string log;
    vcd_error error;
    std::uint64_t xz = 0, ignored = 0, first = 0, last = 0;
};

// The cuts are byte offsets into the text in ascending order, and no cuts means one piece. For ten
// bytes, the cuts 3, 4 and 6 give pieces of 3, 1, 2 and 4 bytes.
fed feed_pieces(const std::string& text, const std::vector<std::size_t>& cuts) {
    recorder r;
    vcd_reader reader(r);
    std::size_t from = 0;
    bool ok = true;
    for (std::size_t cut : cuts) {
        // Once a piece is refused, the && keeps the later ones from being fed, and finish() is
        // skipped too.
        ok = ok && reader.feed(std::string_view(text).substr(from, cut - from));
        from = cut;
    }
    ok = ok && reader.feed(std::string_view(text).substr(from)) && reader.finish();
    // The state is collected after a refusal as well, so the error, the counts and the log up to
    // that point can all be compared.
    return {ok,
            r.log,
            reader.error(),
            reader.xz_bits(),
            reader.ignored_changes(),
            reader.first_time(),
            reader.last_time()};
}

void expect_same(const fed& a, const fed& b, const std::string& what) {
    EXPECT_EQ(a.ok, b.ok) << what;
    EXPECT_EQ(a.log, b.log) << what;
    EXPECT_EQ(a.error.line, b.error.line) << what;
    EXPECT_EQ(a.error.problem, b.error.problem) << what;
    EXPECT_EQ(a.xz, b.xz) << what;
    EXPECT_EQ(a.ignored, b.ignored) << what;
    EXPECT_EQ(a.first, b.first) << what;
    EXPECT_EQ(a.last, b.last) << what;
}

// A dump with every form the reader knows, times starting late, long identifiers.
const std::string every_form = "$date\n  today\n$end\n"
                               "$timescale\n 10 ps\n$end\n"
                               "$scope module top $end\n"
                               "$var wire 1 ! clk $end\n"
                               "$scope module uart $end\n"
                               "$var reg 8 \"# data [7:0] $end\n"
                               "$var wire 3 longident_99 rev[0:2] $end\n"
                               "$var real 64 %& level $end\n"
                               "$var string 1 s1 text $end\n"
                               "$upscope $end\n"
                               "$var event 1 ev tick $end\n"
                               "$upscope $end\n"
                               "$enddefinitions $end\n"
                               "$dumpvars\n0!\nb1010x01z \"#\nb001 longident_99\nr0.25 %&\n$end\n"
                               "#1200\n1! b11 \"#\n"
                               "$comment a #99 inside $end\n"
                               "#1250 z! sHello s1 1ev\n"
                               "#1250 b1x longident_99\n"
                               "#4294967296 0! b10000000 \"#\n"
                               "#4294967300\n";

} // namespace

TEST(VcdStreaming, TheSameWhereverThePiecesAreCut) {
    const fed whole = feed_pieces(every_form, {});
    ASSERT_TRUE(whole.ok) << whole.error.problem;
    // The values of $dumpvars come before any time is given, yet the first time is 1200 and not 0.
    // The last time lies just above 2^32 = 4294967296, so a time held in 32 bits would show here.
    EXPECT_EQ(whole.first, 1200u);
    EXPECT_EQ(whole.last, 4294967300u);
    // Every single cut, so every awkward place is among them; the named ones are checked
    // to be there.
    struct place {
        const char* what;
        const char* before; // the cut falls just before this text's second character
    };
    const place places[] = {
        {"inside an identifier", "ngident_99 rev"},
        {"inside $var ... $end", "ar reg 8"},
        {"inside a vector value", "010x01z"},
        {"between # and the time", "4294967296"},
        {"inside $comment", "omment a"},
        {"inside $enddefinitions", "nddefinitions"},
    };
    for (const auto& p : places) ASSERT_NE(every_form.find(p.before), std::string::npos) << p.what;
    // Cuts run from 1 to size - 1, which leaves neither piece empty.
    for (std::size_t cut = 1; cut < every_form.size(); ++cut)
        expect_same(feed_pieces(every_form, {cut}), whole, "cut at " + std::to_string(cut));
    // Two cuts close together (a word cut twice) and one byte at a time.
    for (std::size_t cut = 1; cut + 3 < every_form.size(); cut += 7)
        expect_same(feed_pieces(every_form, {cut, cut + 1, cut + 3}), whole,
                    "cuts at " + std::to_string(cut));
    // A cut after each byte but the last makes every piece exactly one byte long.
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < every_form.size(); ++i) bytes.push_back(i);
    expect_same(feed_pieces(every_form, bytes), whole, "one byte at a time");

    // A refused dump is refused alike, with the same line, wherever it is cut.
    const std::string bad = every_form + "#4294967301 1!\nb1 nosuch\n";
    const fed bad_whole = feed_pieces(bad, {});
    ASSERT_FALSE(bad_whole.ok);
    EXPECT_EQ(bad_whole.error.line, 32u);
    // Only cuts from the added text onwards are tried, since the part before it has been cut
    // everywhere already.
    for (std::size_t cut = every_form.size(); cut < bad.size(); ++cut)
        expect_same(feed_pieces(bad, {cut}), bad_whole, "bad, cut at " + std::to_string(cut));
}

namespace {

// A consumer that keeps a word of the first 16 wires, as a program's sampler does: the
// reader keeps in place what one shift gives, the rest comes to change(). It logs the
// word at every time step it is handed and each change it gets.
class word_keeper : public vcd_consumer {
public:
    std::string log;
    std::uint16_t word = 0;
    bool declared(const vcd_declarations& d, std::string&) override {
        // There is one entry for each signal, not for each wire, because the reader looks an entry
        // up by signal number. Entries start empty, so a signal that feeds none of the 16 wires
        // changes no bit.
        follow_.assign(d.signals.size(), vcd_follow{});
        const auto wires = vcd_first_wires(d, 16);
        for (std::size_t k = 0; k < wires.size(); ++k) {
            vcd_follow& f = follow_[wires[k].signal];
            // One entry holds a single shift, so a wire at another distance is refused and its
            // signal is marked to come through change() as well. In long_body_dump() the
            // identifier ! feeds word bit 0 as a and word bit 6 as a_again; the second is refused.
            // The four bits of v go to word bits 1 to 4, all one apart from their signal bits, and
            // stay in place.
            if (!vcd_follow_add(f, static_cast<unsigned>(k), wires[k].bit)) f.other = true;
            feeds_.push_back({wires[k].signal, static_cast<unsigned>(k), wires[k].bit});
        }
        // The reader writes through these pointers while it runs. follow_ must not be resized
        // after this point, and the object must not be moved, or they would dangle.
        follows_ = follow_.data();
        follow_word_ = &word;
        return true;
    }
    bool at_time(std::uint64_t t, std::string&) override {
        // The word logged is the one built up before this time, as the changes that belong to t
        // are still to come. Logging it here makes bits that the reader kept in place visible,
        // since those never pass through change().
        log += "#" + std::to_string(t) + " " + std::to_string(word) + "\n";
        return true;
    }
    void change(std::uint32_t s, std::uint64_t v) override {
        log += std::to_string(s) + "=" + std::to_string(v) + "\n";
        // The loop goes on after a match because one signal can feed several word bits. It may
        // also set a bit the reader has already set in place; the level is the same, so doing it
        // twice does no harm.
        for (const auto& f : feeds_) {
            if (f.signal != s) continue;
            const auto level = static_cast<unsigned>((v >> f.signal_bit) & 1u);
            // The bit is cleared before the level is put in, so a fall to 0 takes effect as well
            // as a rise to 1.
            word = static_cast<std::uint16_t>((word & ~(1u << f.word_bit)) | (level << f.word_bit));
        }
    }

private:
    struct feed {
        std::uint32_t signal;
        unsigned word_bit;
        std::uint32_t signal_bit;
    };
    std::vector<vcd_follow> follow_;
    std::vector<feed> feeds_;
};

// The piece size must not be 0, or the loop would never move on. The last piece may be shorter,
// because substr stops at the end of the text.
template <class Consumer> fed feed_with(const std::string& text, std::size_t piece) {
    Consumer r;
    vcd_reader reader(r);
    bool ok = true;
    for (std::size_t from = 0; from < text.size() && ok; from += piece)
        ok = reader.feed(std::string_view(text).substr(from, piece));
    ok = ok && reader.finish();
    // Changes after the last time have no later at_time() to log the word, so its final state is
    // added to the log here. word_of() is declared further down and is still found, because the
    // call depends on the template parameter and is looked up through the argument's namespace
    // when the template is instantiated.
    return {ok,
            r.log + "word " + std::to_string(word_of(r)),
            reader.error(),
            reader.xz_bits(),
            reader.ignored_changes(),
            reader.first_time(),
            reader.last_time()};
}

// A consumer without a word gives 0, so the text added to its log is the same in every run.
template <class Consumer> std::uint16_t word_of(const Consumer&) {
    return 0;
}
template <> std::uint16_t word_of(const word_keeper& k) {
    return k.word;
}

// A long body in every form the reader takes, mixed at random: bit wires of one- and
// many-character identifiers, vectors of 2 to 64 bits (x and z digits, short values,
// leading zeros past the width, B), an identifier declared twice, x and z changes, reals
// and events, white space of every kind, sections inside the body, times of 1 to 19 digits.
std::string long_body_dump() {
    std::string text = "$timescale 1 ps $end\n"
                       "$var wire 1 ! a $end\n"
                       "$var wire 4 \" v [3:0] $end\n"
                       "$var wire 1 long_id c $end\n"
                       "$var wire 1 ! a_again $end\n"
                       "$var real 64 % r $end\n"
                       "$var event 1 & e $end\n"
                       "$var wire 2 ' x2 $end\n"
                       "$var wire 64 ( big $end\n"
                       "$var wire 3 ) later $end\n"
                       "$var wire 8 ** multi $end\n"
                       "$enddefinitions $end\n";
    // The seed is local and fixed, so repeated calls in one test run return the same text and can
    // be compared with each other.
    std::uint32_t seed = 99;
    auto rnd = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest eight
        // are dropped before the remainder is taken.
        return (seed >> 8) % n;
    };
    auto space = [&]() -> std::string {
        static const char* forms[] = {"\n", "\n", "\n", " ", "\t", "\r\n", "\n\n", " \n "};
        return forms[rnd(8)];
    };
    auto digits = [&](std::size_t n, bool xz) {
        std::string v;
        for (std::size_t i = 0; i < n; ++i)
            v += xz && rnd(6) == 0 ? "xXzZ"[rnd(4)] : static_cast<char>('0' + rnd(2));
        return v;
    };
    const char* scalars[] = {"!", "long_id", "&", "'"};
    struct vec {
        const char* id;
        std::size_t width;
    };
    const vec vectors[] = {{"\"", 4}, {"'", 2}, {"(", 64}, {")", 3}, {"**", 8}};
    std::uint64_t t = 0;
    text += "#0" + space() + "$dumpvars" + space();
    for (int step = 0; step < 4000; ++step) {
        const int changes = static_cast<int>(rnd(5));
        for (int k = 0; k < changes; ++k) {
            // Of nine draws, three give a plain bit change on !, one a scalar that may be x or z,
            // one a real value and four a vector. The scalar list includes the event & and the
            // 2-bit ', so ignored changes and scalars on a vector occur too.
            switch (rnd(9)) {
            case 0:
            case 1:
            case 2: text += static_cast<char>('0' + rnd(2)) + std::string("!"); break;
            case 3: text += "01xz"[rnd(4)] + std::string(scalars[rnd(4)]); break;
            case 4: text += "r0.5" + space() + "%"; break;
            default: {
                const vec& v = vectors[rnd(5)];
                // The digits number between 1 and the width, so the value itself is never too
                // wide. The optional 000 in front may carry it past the width, as with six digits
                // on the 3-bit ), and it still fits because the excess is zeros.
                const std::size_t n = 1 + rnd(static_cast<std::uint32_t>(v.width));
                std::string value = (rnd(8) == 0 ? "000" : "") + digits(n, rnd(3) == 0);
                text += (rnd(10) == 0 ? "B" : "b") + value + (rnd(6) == 0 ? "  " : " ") + v.id;
            }
            }
            text += space();
        }
        // This closes the $dumpvars opened before the loop, after the changes of the first step.
        if (step == 0) text += "$end" + space();
        // The text inside this comment looks like a time and two changes. A reader that took it
        // for real would see time 5 after a later one, or a vector change that is not there.
        if (rnd(200) == 0) text += "$comment #5 1! b1 ( $end" + space();
        if (rnd(300) == 0) text += "$dumpall 1! $end" + space();
        // About one step in three adds 0 and so repeats its time, which a dump may do, unlike
        // going back.
        t += rnd(3) == 0 ? 0 : rnd(1000);
        // From step 2000 on, a digit more every 100 steps: times of every length up to 19.
        if (step >= 2000 && step < 3300 && step % 100 == 0) t = t * 10 + rnd(10);
        text += "#" + std::to_string(t) + space();
    }
    return text;
}

} // namespace

TEST(VcdStreaming, TheBodyReadsTheSameInOnePieceAsByteByByte) {
    // The reader takes the body's commonest words where they stand when a piece holds
    // them whole with room after them, and every other word (and every word of small
    // pieces) its general way: the two agree on every change, word, count and refusal.
    const std::string good = long_body_dump();
    // The body has to be long enough for the pieces of 4093 bytes to meet their borders in many
    // different places.
    ASSERT_GT(good.size(), 40'000u);
    struct ending {
        const char* what;
        std::string text;
    };
    // The table does not say which endings are accepted. What is checked is agreement: the larger
    // pieces must give the same verdict, line, message, log and counts as single bytes. The first
    // ending is 2^64 - 1, the largest time that fits, and a later one is a single step beyond it.
    const ending endings[] = {
        {"the dump as it is", "#18446744073709551615\n"},
        {"an undeclared identifier", "1?\n"},
        {"an undeclared long identifier", "0nosuch\n"},
        {"an undeclared vector", "b10 ?\n"},
        {"time going backwards", "#5\n"},
        {"a time past 2^64", "#18446744073709551616\n"},
        {"a time of twenty digits", "#00000000000000000001\n"},
        {"# alone", "#\n"},
        {"a bad vector digit", "b012 \"\n"},
        {"a value wider than its wire", "b111 '\n"},
        {"leading ones past the width", "b10000 \"\n"},
        {"an empty vector value", "b \"\n"},
        {"a value of 65 digits", "b1" + std::string(64, '0') + " (\n"},
        {"a scalar without identifier", "1 \n"},
        {"a real value on a bit wire", "r1.5 !\n"},
        {"a control character in an identifier", "1!\x01\n"},
        {"$var after the definitions", "$var wire 1 + z $end\n"},
        {"something else", "hello\n"},
    };
    for (const auto& e : endings) {
        // Enough after the ending that the loop reaches it.
        const std::string text = good + e.text + std::string(300, '\n');
        for (const std::size_t piece : {text.size(), std::size_t{4093}, std::size_t{1}}) {
            const std::string what = std::string(e.what) + ", pieces of " + std::to_string(piece);
            if (piece == 1) continue; // the reference
            // The recorder compares the changes one by one, and the word keeper compares the word
            // that the reader keeps in place. An error in only one of the two ways would show in
            // only one of these lines.
            expect_same(feed_with<recorder>(text, piece), feed_with<recorder>(text, 1), what);
            expect_same(feed_with<word_keeper>(text, piece), feed_with<word_keeper>(text, 1), what);
        }
    }
    const fed whole = feed_with<word_keeper>(good, good.size());
    ASSERT_TRUE(whole.ok) << whole.error.line << ": " << whole.error.problem;
    // These counts make sure that x and z bits and ignored changes did occur, so the comparisons
    // above were not between zeros.
    EXPECT_NE(whole.xz, 0u);
    EXPECT_NE(whole.ignored, 0u);
    EXPECT_GT(whole.last, 1'000'000'000'000'000'000ull);
}

TEST(VcdStreaming, AConsumerIsToldOfTheTimeStepsItAsksFor) {
    // A consumer that asks for time steps from a time on, or from a byte offset on, gets
    // those and no others, wherever the pieces are cut; the reader still checks them all.
    class waker : public vcd_consumer {
    public:
        explicit waker(bool by_offset) : by_offset_(by_offset) {}
        std::vector<std::uint64_t> times;
        std::vector<std::uint64_t> offsets;
        // Reader and consumer each need the other. The reader is built with the consumer, and this
        // pointer is filled in afterwards, which has to happen before the first piece is fed
        // because at_time() uses it.
        vcd_reader* reader = nullptr;
        bool at_time(std::uint64_t t, std::string&) override {
            times.push_back(t);
            offsets.push_back(reader->here().offset);
            // Each call sets the next point to wake at and puts the other limit at its maximum, so
            // that only one of them is in force. After a call at time 1000 the next comes at the
            // first time of 21000 or more; in the other mode it comes at the first time step at
            // least 5000 bytes further on.
            if (by_offset_) {
                wake_time_ = UINT64_MAX;
                wake_offset_ = reader->here().offset + 5000;
            } else {
                wake_time_ = t + 20000;
                wake_offset_ = UINT64_MAX;
            }
            return true;
        }

    private:
        bool by_offset_;
    };
    const std::string text = long_body_dump() + std::string(300, '\n');
    // This run asks for every time step and shows that the text itself is accepted, so a failure
    // below comes from the waking.
    recorder all;
    vcd_reader all_reader(all);
    ASSERT_TRUE(all_reader.feed(text) && all_reader.finish());
    for (const bool by_offset : {false, true}) {
        // The first run, with the text in one piece, fills this list, and the runs with smaller
        // pieces are held against it.
        std::vector<std::uint64_t> first_times;
        for (const std::size_t piece : {text.size(), std::size_t{777}, std::size_t{1}}) {
            waker w(by_offset);
            vcd_reader reader(w);
            w.reader = &reader;
            for (std::size_t from = 0; from < text.size(); from += piece)
                ASSERT_TRUE(reader.feed(std::string_view(text).substr(from, piece)));
            ASSERT_TRUE(reader.finish());
            // With too few calls the loop below would compare hardly anything and pass for that
            // reason.
            ASSERT_GT(w.times.size(), 10u);
            for (std::size_t i = 1; i < w.times.size(); ++i) {
                if (by_offset)
                    EXPECT_GE(w.offsets[i], w.offsets[i - 1] + 5000);
                else
                    EXPECT_GE(w.times[i], w.times[i - 1] + 20000);
                // Each one stands where a #TIME is.
                EXPECT_EQ(text[w.offsets[i]], '#');
            }
            if (first_times.empty())
                first_times = w.times;
            else
                EXPECT_EQ(w.times, first_times) << "pieces of " << piece;
        }
    }
    // A time going backwards is still told to a consumer that asks for no time step.
    class sleeper : public vcd_consumer {
    public:
        bool at_time(std::uint64_t, std::string&) override {
            // After its first time step this consumer wants no more. The refusal below therefore
            // has to come from the reader's own check of the times.
            wake_time_ = wake_offset_ = UINT64_MAX;
            return true;
        }
    } s;
    vcd_reader back(s);
    const std::string bad = long_body_dump() + "#1\n" + std::string(300, '\n');
    // The refusal may come while the piece is read or only at the end, so either failing is
    // accepted here and the message is checked next.
    EXPECT_FALSE(back.feed(bad) && back.finish());
    EXPECT_NE(back.error().problem.find("time goes backwards (#1 after #"), std::string::npos);
}

TEST(VcdStreaming, WordBitsFollowSignalBitsAtOneDistance) {
    struct add {
        unsigned word_bit, signal_bit;
        bool taken;
    };
    struct fcase {
        const char* what;
        std::vector<add> adds;
        std::uint64_t value;
        std::uint16_t word; // from 0x0000
    };
    // All bits of one signal share a single shift, the distance between word bit and signal bit,
    // which the first add sets. Signal bits 60 and 61 on word bits 0 and 1 are both 60 apart and
    // are taken. With 0 on 0, signal bit 1 on word bit 2 is refused and leaves the entry as it
    // was, so the value 3 gives 0x0001 and not 0x0005.
    const fcase cases[] = {
        {"one bit", {{5, 0, true}}, 1, 0x0020},
        {"a bit moved right", {{0, 40, true}}, 1ull << 40, 0x0001},
        {"a vector on its own bits", {{0, 0, true}, {1, 1, true}, {2, 2, true}}, 5, 0x0005},
        {"a vector moved left", {{8, 0, true}, {9, 1, true}}, 3, 0x0300},
        {"a vector's high bits moved right", {{0, 60, true}, {1, 61, true}}, 3ull << 60, 0x0003},
        {"another distance is refused", {{0, 0, true}, {2, 1, false}}, 3, 0x0001},
        {"a word bit twice is refused", {{3, 0, true}, {3, 0, false}}, 1, 0x0008},
    };
    for (const auto& c : cases) {
        vcd_follow f;
        for (const auto& a : c.adds)
            EXPECT_EQ(vcd_follow_add(f, a.word_bit, a.signal_bit), a.taken) << c.what;
        // This is the step by which an entry turns a value into word bits: shift right, shift
        // left, then mask. For 3 shifted left by 8 under the mask 0x0300 it gives 0x0300.
        const auto word = static_cast<std::uint16_t>(((c.value >> f.right) << f.left) & f.mask);
        EXPECT_EQ(word, c.word) << c.what;
        // Bits of the value that no word bit follows change nothing.
        const auto none = static_cast<std::uint16_t>(((~c.value >> f.right) << f.left) & f.mask);
        // The inverted value may set other bits under the mask but none that the value itself set.
        // For 5 on three bits the inverse leaves 0x0002, which shares nothing with 0x0005.
        EXPECT_EQ(none & word, 0) << c.what;
    }
}

TEST(VcdStreaming, InputThatIsNoDumpStopsWithinBoundedMemory) {
    // The head itself declares a real 10^9 wide and has to be accepted, since the limit of 64 bits
    // is for wires that carry bits.
    const std::string head = "$var wire 1 ! a $end\n$var real 1000000000 \" r $end\n"
                             "$enddefinitions $end\n"; // 3 lines
    struct bad {
        const char* what;
        std::string text;
        std::size_t line;
        const char* problem;
    };
    // Widths and times near 2^64 must be refused as numbers and not wrap round to small ones that
    // look valid. The last case has white space between its long words, and the length of the
    // whole section is what it is refused for.
    const bad cases[] = {
        {"# without a number", head + "#\n", 4, "bad time \"#\""},
        {"a time past 2^64", head + "#18446744073709551616\n", 4, "bad time"},
        {"a vector declared 10^9 wide", "$var wire 1000000000 ! v $end\n", 1, "wider than 64 bits"},
        {"a declared size past 2^64", "$var wire 99999999999999999999 ! v $end\n", 1,
         "bad $var size"},
        {"cut off inside $var", "$var wire 1 ! a", 1, "$var without $end"},
        {"cut off after a vector value", head + "#0 b1", 4, "without an identifier"},
        {"a $var that never ends",
         "$var wire 1 ! a " + std::string(300000, 'x') + " " + std::string(800000, 'y') + " z", 1,
         "section too long"},
    };
    for (const auto& c : cases) {
        // Feeding in two halves puts a border inside the bad text, so the refusal must not depend
        // on having it in one piece.
        const fed f = feed_pieces(c.text, {c.text.size() / 2});
        EXPECT_FALSE(f.ok) << c.what;
        EXPECT_EQ(f.error.line, c.line) << c.what << ": " << f.error.problem;
        EXPECT_NE(f.error.problem.find(c.problem), std::string::npos)
            << c.what << ": " << f.error.problem;
    }
    // The largest time there is reads, and a real declared 10^9 wide costs nothing.
    const fed far = feed_pieces(head + "#18446744073709551615 1!\n", {});
    EXPECT_TRUE(far.ok) << far.error.problem;
    EXPECT_EQ(far.last, 18446744073709551615u);

    // An endless word (a file of zeros, a line of megabytes) is refused once it passes
    // the bound, while it is still coming: the reader keeps no more of it than that.
    recorder r;
    vcd_reader reader(r);
    const std::string zeros(64 * 1024, '\0');
    // This counts the pieces accepted. If the bound were ten pieces long, ten would be taken and
    // the eleventh refused, giving the bound divided by the piece size. The limit of 1000 ends the
    // loop should no refusal ever come.
    int fed_pieces = 0;
    while (reader.feed(zeros) && fed_pieces < 1000) ++fed_pieces;
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(fed_pieces, static_cast<int>(vcd_max_word / zeros.size()));
    EXPECT_EQ(reader.error().line, 1u);
    EXPECT_NE(reader.error().problem.find("without white space"), std::string::npos);
}

TEST(VcdStreaming, EveryIdentifierFindsItsSignal) {
    // Codes of one to nine characters, printable or not: the direct table, the packed
    // table and the map each hold some, and none answers for another.
    std::vector<std::string> ids;
    // The number i is written in base 94, lowest digit first, with the characters from ! to ~ as
    // digits. 0 gives !, 93 gives ~ and 94 gives !". No two numbers share a spelling, and 20000 of
    // them reach lengths of one, two and three characters.
    for (int i = 0; i < 20000; ++i) {
        std::string id;
        int k = i;
        do {
            id += static_cast<char>(33 + k % 94);
            k /= 94;
        } while (k != 0);
        ids.push_back(id);
    }
    // These add what the loop cannot make: a byte above 127, a control character, and longer codes
    // of seven to nine characters. Two of the eight-character codes differ only in their last
    // character.
    for (const char* extra : {"\x80", "a\x01", "abcdefg", "abcdefgh", "abcdefghi", "abcdefgi"})
        ids.push_back(extra);
    std::string text;
    for (std::size_t i = 0; i < ids.size(); ++i)
        text += "$var wire 1 " + ids[i] + " w" + std::to_string(i) + " $end\n";
    text += "$enddefinitions $end\n#0\n";
    std::string expected;
    // Changes are written in the reverse of the declaration order, so a signal number cannot come
    // out right by mere counting. Signal i gets level i % 2, and the condition tests i before
    // lowering it, so the unsigned index stops after 0.
    for (std::size_t i = ids.size(); i-- > 0;) {
        text += std::string(i % 2 ? "1" : "0") + ids[i] + "\n";
        expected += std::to_string(i) + "=" + (i % 2 ? "1" : "0") + "\n";
    }
    const fed f = feed_pieces(text, {text.size() / 3});
    ASSERT_TRUE(f.ok) << f.error.problem;
    // The expected lines have to stand together directly after the time, so a change that is
    // missing, added or given to another signal breaks the match.
    EXPECT_NE(f.log.find("#0\n" + expected), std::string::npos);
    // This code differs from declared ones only in its last character and must still be unknown.
    EXPECT_FALSE(feed_pieces(text + "1abcdefgj\n", {}).ok);
}

TEST(VcdStreaming, WiresFoundByNameAsTheWholeListNamesThem) {
    const std::string text = "$scope module top $end\n"
                             "$var wire 1 ! clk $end\n"
                             "$scope module gen[0] $end\n"
                             "$var reg 4 \" data [3:0] $end\n"
                             "$var wire 3 # rev [-1:1] $end\n"
                             "$var wire 1 $ sel [5] $end\n"
                             "$var wire 2 % x $end\n"
                             "$upscope $end\n"
                             "$scope module b $end $var wire 1 & clk $end $upscope $end\n"
                             "$upscope $end\n"
                             "$var wire 1 ' clk $end\n"
                             "$enddefinitions $end\n";
    const vcd_dump dump = parse_ok(text);
    const auto all = vcd_wires(dump);
    vcd_declarations d;
    recorder r;
    vcd_reader reader(r);
    ASSERT_TRUE(reader.feed(text) && reader.finish());
    d = reader.declarations();
    // The count is 13: one top.clk, four for data, three for rev, one for sel, two for x and the
    // two other clk wires.
    EXPECT_EQ(vcd_wire_count(d), all.size());
    const auto first = vcd_first_wires(d, 5);
    ASSERT_EQ(first.size(), 5u);
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].full_name, all[i].full_name);

    // The names cover exact hits and near misses. clk is a full name in itself and also the tail
    // of two others, sel does not name the wire sel[5], data[4] is out of range and data[02] is
    // another spelling. en[0].data[1] and p.clk begin in the middle of a scope name, and a tail
    // may only begin after a dot.
    const char* names[] = {"clk",     "top.clk",        "b.clk",   "top.gen[0].data[2]",
                           "data[2]", "gen[0].data[3]", "data[4]", "data[02]",
                           "rev[-1]", "rev[0]",         "rev[2]",  "sel[5]",
                           "sel",     "x[1]",           "x[0]",    "x",
                           "gen[0]",  "en[0].data[1]",  "p.clk",   "]",
                           "[1]",     "data[",          ""};
    for (const char* name : names) {
        for (bool tail : {false, true}) {
            // What the full list says: the first match and how many there are.
            int want_matches = 0;
            const vcd_wire* want = nullptr;
            for (const auto& w : all) {
                const std::string t = "." + std::string(name);
                const bool match =
                    tail ? w.full_name.size() > t.size() &&
                               w.full_name.compare(w.full_name.size() - t.size(), t.size(), t) == 0
                         : w.full_name == name;
                // Each match is counted, but only the first is kept, because the count is raised
                // after it is compared with 0.
                if (match && want_matches++ == 0) want = &w;
            }
            int matches = 0;
            const auto got = vcd_find_wire(d, name, tail, matches);
            const std::string what = std::string(name) + (tail ? " (tail)" : "");
            ASSERT_EQ(got.has_value(), want != nullptr) << what;
            if (tail) {
                // The search reports no more than two matches, which is enough to tell a unique
                // tail from an ambiguous one. clk as a tail fits top.clk and top.b.clk and gives
                // 2.
                EXPECT_EQ(matches, std::min(want_matches, 2)) << what;
            }
            if (got) {
                EXPECT_EQ(got->full_name, want->full_name) << what;
                EXPECT_EQ(got->name, want->name) << what;
                EXPECT_EQ(got->signal, want->signal) << what;
                EXPECT_EQ(got->bit, want->bit) << what;
            }
        }
    }
}

TEST(VcdStreaming, SamplingWhileReadingGivesTheWordsOfTheWholeTimeline) {
    struct scase {
        const char* what;
        std::string text;
    };
    const scase cases[] = {
        {"times from late, glitches, vectors",
         "$timescale 1 us $end $var wire 1 ! a $end $var wire 4 \" v $end "
         "$enddefinitions $end $dumpvars 1! b1010 \" $end #100 0! #150 1! 0! #151 b1 \" "
         "#400 1! #400 0! b1111 \" #1000000 0!\n"},
        {"no time at all", "$var wire 2 ! v $end $enddefinitions $end b11 ! b01 !\n"},
        {"fine times", "$timescale 1 ps $end $var wire 1 ! a $end $enddefinitions $end "
                       "#0 1! #49999999 0! #50000000 1! #50000001 0! #100000000 1!\n"},
        {"one time", "$var wire 1 ! a $end $enddefinitions $end #7 1! 0! 1!\n"},
    };
    // The period is the unit times the ticks: 10^9 fs times 50 is 50 us, and in the second 1'000
    // fs times 10'000 is 10 ns. The first has a coarse unit and few ticks, the second the reverse,
    // so the conversion from the dump's own unit is tried both ways.
    sample_period p50;
    p50.unit_fs = 1'000'000'000; // 50 us
    p50.ticks = 50;
    sample_period fast;
    fast.unit_fs = 1'000; // 10 ns
    fast.ticks = 10'000;
    for (const auto& c : cases) {
        for (const sample_period& period : {p50, fast}) {
            const vcd_dump dump = parse_ok(c.text);
            const auto wires = vcd_wires(dump);
            // The wires in reverse order onto the low bits, the first wire twice more.
            const int n = static_cast<int>(wires.size());
            int map[16];
            // With the five wires of the first case, word bits 0 to 4 get wires 4 down to 0 and
            // the rest get -1. Bits 14 and 15 then take wire 4 too, so one signal feeds word bits
            // at three different distances.
            for (int k = 0; k < 16; ++k) map[k] = k < n ? n - 1 - k : -1;
            if (n < 15) map[15] = map[14] = n - 1;
            std::array<std::uint16_t, dataset_words> want{};
            // The expected words come by the long way, from the parsed dump and its timeline, and
            // the sampler has to reach them while it reads.
            vcd_sample_words(dump, vcd_word_timeline(dump, wires, map), period, want);
            // Two sets of nothing but zeros would agree without proving anything, so at least one
            // word must differ from 0.
            EXPECT_NE(std::count(want.begin(), want.end(), 0), dataset_words) << c.what;

            // The wires are chosen once the declarations are read, as a program does.
            struct chooser : vcd_word_sampler {
                chooser(const sample_period& p, const std::vector<vcd_wire>& w, const int (&m)[16])
                    : vcd_word_sampler(p), wires(w), map(m) {}
                bool declared(const vcd_declarations& d, std::string& problem) override {
                    // The base class handles the declarations first, and only then are wires
                    // attached with listen(). Its refusal is passed on as it is.
                    if (!vcd_word_sampler::declared(d, problem)) return false;
                    for (int k = 0; k < 16; ++k) {
                        if (map[k] < 0) continue;
                        const auto& w = wires[static_cast<std::size_t>(map[k])];
                        listen(k, w.signal, w.bit);
                    }
                    return true;
                }
                // The wires and the map are held by reference, so both must live as long as the
                // sampler. Here all of them end with the same turn of the loop.
                const std::vector<vcd_wire>& wires;
                const int (&map)[16];
            } sampler(period, wires, map);
            vcd_reader reader(sampler);
            // The first 30 bytes end within the declarations in all four texts. The piece is a
            // temporary string that is gone after the call, so the reader has to keep its own copy
            // of anything it has not finished.
            ASSERT_TRUE(reader.feed(c.text.substr(0, 30)));
            ASSERT_TRUE(reader.feed(c.text.substr(30)) && reader.finish()) << c.what;
            // The words are asked for only after the reader has finished, when the last change has
            // been handed over.
            EXPECT_EQ(sampler.finish(), want) << c.what << " at " << period.unit_fs;
        }
    }
}

// Signal sources as functions of time: static words, the counter, 8N1 serial text with its
// idle byte, the demo circuit's lines, the promise of the next change that the signal clock
// caches levels by, and the refusal of bad source texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/machine/sources/signal_source.h"

namespace tarvik::platform {
namespace {

signal_source make(const std::string& spec) {
    signal_source s;
    std::string error;
    EXPECT_TRUE(make_signal_source(spec, s, error)) << spec << ": " << error;
    return s;
}

std::uint16_t at(const signal_source& s, std::int64_t t_ns) {
    std::int64_t next = 0;
    return s.levels(t_ns, next);
}

struct static_case {
    const char* spec;
    std::uint16_t word;
};

TEST(SignalSources, StaticPutsItsWordOnTheSignalsForEver) {
    const static_case cases[] = {
        {"static:0", 0x0000},    {"static:F", 0x000F},    {"static:5a", 0x005A},
        {"static:1234", 0x1234}, {"static:FFFF", 0xFFFF}, {"static:00A0", 0x00A0},
    };
    for (const auto& c : cases) {
        const signal_source s = make(c.spec);
        for (const std::int64_t t :
             {std::int64_t{0}, std::int64_t{1'000'000'000}, std::int64_t{86'400'000'000'000}}) {
            std::int64_t next = 0;
            EXPECT_EQ(s.levels(t, next), c.word) << c.spec << " at " << t;
            EXPECT_EQ(next, std::numeric_limits<std::int64_t>::max()) << c.spec;
        }
    }
}

struct counter_case {
    const char* spec;
    double step_ns;
};

// Signal k is bit k of floor(t / step): steps at exact multiples, 16 bits wrapping.
TEST(SignalSources, CounterStepsEveryStepAndWrapsAtSixteenBits) {
    const counter_case cases[] = {
        {"counter:1000", 1e6}, {"counter:50", 5e4},    {"counter:2.5", 2500},
        {"counter:0.3", 300},  {"counter:7.77", 7770}, {"counter:1e-3", 1},
    };
    for (const auto& c : cases) {
        const signal_source s = make(c.spec);
        const std::int64_t samples[] = {0,   1,    2,     3,     5,     17,     255,
                                        256, 4095, 65535, 65536, 65537, 200'003};
        for (const std::int64_t k : samples) {
            // Just after step k begins and just before it ends.
            const auto begin = static_cast<std::int64_t>(std::ceil(k * c.step_ns));
            const auto end = static_cast<std::int64_t>(std::ceil((k + 1) * c.step_ns)) - 1;
            const auto expected = static_cast<std::uint16_t>(k & 0xFFFF);
            EXPECT_EQ(at(s, begin), expected) << c.spec << " step " << k << " at " << begin;
            EXPECT_EQ(at(s, end), expected) << c.spec << " step " << k << " at " << end;
        }
    }
}

// --- Serial decoding, as a receiver does it: the middle of each bit. -------------------------
struct received {
    unsigned char byte;
    std::int64_t start_bit; // index of the start bit
    bool framed;            // stop bit high
};

std::vector<received> receive(const signal_source& s, int signal, double bit_ns,
                              std::int64_t bits) {
    auto level = [&](std::int64_t i) {
        const auto t = static_cast<std::int64_t>((static_cast<double>(i) + 0.5) * bit_ns);
        return ((at(s, t) >> signal) & 1) != 0;
    };
    std::vector<received> out;
    for (std::int64_t i = 0; i + 10 <= bits;) {
        if (level(i)) {
            ++i;
            continue;
        }
        received r{0, i, level(i + 9)};
        for (int b = 0; b < 8; ++b)
            if (level(i + 1 + b)) r.byte = static_cast<unsigned char>(r.byte | (1u << b));
        out.push_back(r);
        i += 10;
    }
    return out;
}

struct uart_case {
    const char* spec;
    double baud;
    std::string text;
};

TEST(SignalSources, UartSendsTheTextAs8N1WithAnIdleByteBetweenRepetitions) {
    const uart_case cases[] = {
        {"uart:9600:Hi!", 9600, "Hi!"},
        {"uart:115200:U", 115200, "U"},
        {"uart:300:a:b c", 300, "a:b c"},
        {"uart:1200:\xC3\xA9\x80\x01", 1200, "\xC3\xA9\x80\x01"},
        {"uart:31250.5:\xFF", 31250.5, "\xFF"},
    };
    for (const auto& c : cases) {
        const signal_source s = make(c.spec);
        const double bit_ns = 1e9 / c.baud;
        const auto loop = static_cast<std::int64_t>(c.text.size() + 1) * 10;
        const auto bytes = receive(s, 8, bit_ns, 3 * loop);
        ASSERT_EQ(bytes.size(), 3 * c.text.size()) << c.spec;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::size_t rep = i / c.text.size(), j = i % c.text.size();
            EXPECT_EQ(bytes[i].byte, static_cast<unsigned char>(c.text[j])) << c.spec << " " << i;
            EXPECT_TRUE(bytes[i].framed) << c.spec << " byte " << i;
            EXPECT_EQ(bytes[i].start_bit,
                      static_cast<std::int64_t>(rep) * loop + static_cast<std::int64_t>(j) * 10)
                << c.spec << " byte " << i;
        }
        // Edges at exact bit times; the other signals high throughout.
        for (std::int64_t i = 0; i < 2 * loop; ++i) {
            const auto first =
                static_cast<std::int64_t>(std::ceil(static_cast<double>(i) * bit_ns));
            const auto last = static_cast<std::int64_t>(std::ceil((i + 1.0) * bit_ns)) - 1;
            const auto mid = static_cast<std::int64_t>((i + 0.5) * bit_ns);
            EXPECT_EQ(at(s, first), at(s, mid)) << c.spec << " bit " << i;
            EXPECT_EQ(at(s, last), at(s, mid)) << c.spec << " bit " << i;
            EXPECT_EQ(at(s, mid) | 0x0100, 0xFFFF) << c.spec << " bit " << i;
        }
    }
}

// The demo circuit's lines, each as its own function of time.
TEST(SignalSources, DemoDrivesClocksCountsAndSerialText) {
    const signal_source s = make("demo");
    EXPECT_TRUE(s.control_lines_need_input_mode);
    struct square_line {
        int signal;
        std::int64_t period_ns;
    };
    const square_line squares[] = {{0, 10'000}, {1, 100'000}, {2, 1'000'000}, {3, 10'000'000}};
    struct count_field {
        int shift, width;
        std::int64_t step_ns;
    };
    const count_field counts[] = {{4, 4, 2'500}, {9, 6, 100'000}};
    for (std::int64_t t = 0; t < 30'000'000; t += 1'237) {
        const std::uint16_t w = at(s, t);
        for (const auto& q : squares)
            ASSERT_EQ((w >> q.signal) & 1, (t % q.period_ns) < q.period_ns / 2 ? 1 : 0)
                << "signal " << q.signal << " at " << t;
        for (const auto& f : counts)
            ASSERT_EQ((w >> f.shift) & ((1 << f.width) - 1), (t / f.step_ns) & ((1 << f.width) - 1))
                << "count at bit " << f.shift << " at " << t;
        ASSERT_NE((w >> 8) & 1, (w >> 15) & 1) << "D7 is not D0's complement at " << t;
        ASSERT_NE(w >> 8, 0) << "data byte 00h at " << t;
    }
    const std::string text = "Tarvik demo\r\n";
    const auto loop = static_cast<std::int64_t>(text.size() + 1) * 10;
    const auto bytes = receive(s, 8, 1e9 / 115200, 2 * loop);
    std::string got;
    for (const auto& b : bytes) {
        EXPECT_TRUE(b.framed);
        got += static_cast<char>(b.byte);
    }
    EXPECT_EQ(got, text + text);
    ASSERT_EQ(bytes.size(), 2 * text.size());
    EXPECT_EQ(bytes[text.size()].start_bit, loop);
}

// The signal clock keeps a level until the time the source gives as its next change, so
// that time must lie after t and nothing may change before it.
TEST(SignalSources, NothingChangesBeforeTheNextChangeASourceGives) {
    const char* specs[] = {"demo",          "counter:1000",    "counter:0.3",
                           "counter:7.77",  "counter:1e-3",    "uart:9600:Hi!",
                           "uart:115200:x", "uart:33333.3:ab", "static:1234"};
    for (const char* spec : specs) {
        const signal_source s = make(spec);
        std::uint64_t seed = 12345;
        std::int64_t changes = 0;
        for (int i = 0; i < 20'000; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            // Times from 0 to about 4 s, dense near the start.
            const auto t = static_cast<std::int64_t>((seed >> 33) %
                                                     (i < 10'000 ? 2'000'000u : 4'000'000'000u));
            std::int64_t next = 0;
            const std::uint16_t now = s.levels(t, next);
            ASSERT_GT(next, t) << spec << " at " << t;
            if (next == std::numeric_limits<std::int64_t>::max()) continue;
            ASSERT_EQ(at(s, next - 1), now)
                << spec << ": changed before " << next << " (t " << t << ")";
            ASSERT_EQ(at(s, t + (next - t) / 2), now) << spec << " at " << t;
            changes += at(s, next) != now;
        }
        if (std::string(spec) != "static:1234") {
            EXPECT_GT(changes, 0) << spec;
        }
    }
}

struct bad_spec {
    const char* spec;
    const char* says; // part of the message
};

TEST(SignalSources, BadSpecsAreRefusedWithOneLineThatSaysWhatIsWanted) {
    const bad_spec cases[] = {
        {"", "unknown signal source"},
        {"noise", "--source=noise: unknown signal source"},
        {"Demo", "unknown signal source"},
        {"demo:1", "takes no arguments"},
        {"counter", "counter:STEP_US"},
        {"counter:", "counter:STEP_US"},
        {"counter:0", "positive step"},
        {"counter:-5", "positive step"},
        {"counter:abc", "counter:STEP_US"},
        {"counter:1x", "counter:STEP_US"},
        {"counter:inf", "counter:STEP_US"},
        {"counter:nan", "counter:STEP_US"},
        {"uart", "uart:BAUD:TEXT"},
        {"uart:9600", "uart:BAUD:TEXT"},
        {"uart:9600:", "uart:BAUD:TEXT"},
        {"uart:0:Hi", "positive bit rate"},
        {"uart:-300:Hi", "positive bit rate"},
        {"uart:fast:Hi", "uart:BAUD:TEXT"},
        {"uart::Hi", "uart:BAUD:TEXT"},
        {"static", "static:HEX"},
        {"static:", "static:HEX"},
        {"static:12345", "one to four hexadecimal digits"},
        {"static:xyz", "static:HEX"},
        {"static:-1", "static:HEX"},
        {"static:+1", "static:HEX"},
        {"static:0x1", "static:HEX"},
        {"static: 1", "static:HEX"},
        {"static:12 ", "static:HEX"},
        {"static:12h", "static:HEX"},
        {"held:12h", "held:HEX"},
        {"held:", "held:HEX"},
        {"vcd:", "vcd:FILE"},
        // Values the sources cannot represent on their nanosecond clock: a step or a bit
        // time under 1 ns or over 1e15 ns.
        {"counter:1e-300", "from 0.001 to 1e12"},
        {"counter:0.0009", "from 0.001 to 1e12"},
        {"counter:1.1e12", "from 0.001 to 1e12"},
        {"counter:1e308", "from 0.001 to 1e12"},
        {"uart:1e-300:x", "from 0.000001 to 1e9"},
        {"uart:9e-7:x", "from 0.000001 to 1e9"},
        {"uart:1.5e9:x", "from 0.000001 to 1e9"},
    };
    for (const auto& c : cases) {
        signal_source s;
        std::string error;
        EXPECT_FALSE(make_signal_source(c.spec, s, error)) << '"' << c.spec << '"';
        EXPECT_FALSE(s.levels) << c.spec;
        EXPECT_EQ(error.rfind("tarvik: --source=", 0), 0u) << c.spec << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.spec << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.spec;
        std::string parse_error;
        EXPECT_FALSE(parse_source_spec(c.spec, parse_error)) << c.spec;
        EXPECT_EQ(parse_error, error) << c.spec;
    }
}

// The command line's check is the kind's value rule: it refuses what the factory refuses,
// with the same line less the program's name, and opens nothing.
TEST(SignalSources, TheCommandLinesCheckIsTheFactorysRule) {
    for (const char* spec : {"static:12h", "counter:1e-300", "uart:1e-300:x", "noise", "demo:1",
                             "held:xyz", "uart:9600:"}) {
        std::string check_error, make_error;
        EXPECT_FALSE(check_source_spec(spec, check_error)) << spec;
        EXPECT_FALSE(parse_source_spec(spec, make_error)) << spec;
        EXPECT_EQ("tarvik: " + check_error, make_error) << spec;
    }
    std::string error;
    EXPECT_TRUE(check_source_spec("vcd:/no/such/file.vcd", error)) << error;
    EXPECT_FALSE(parse_source_spec("vcd:/no/such/file.vcd", error));
}

// The edges of the value rules build sources whose every level and next change stay on the
// clock, up to times far beyond any run (under the sanitizers a cast that overflows fails).
TEST(SignalSources, TheLongestAndShortestStepsStayOnTheClock) {
    const char* specs[] = {"counter:0.001", "counter:1e12", "uart:1e9:x", "uart:0.000001:xyz"};
    for (const char* spec : specs) {
        const signal_source s = make(spec);
        for (const std::int64_t t : {std::int64_t{0}, std::int64_t{1'000'000'007},
                                     std::int64_t{4'000'000'000'000'000'000}}) {
            std::int64_t next = 0;
            (void)s.levels(t, next);
            EXPECT_GT(next, t) << spec << " at " << t;
        }
    }
}

// Every kind of the table has its syntax and help, and the list the messages give names
// every one of them.
TEST(SignalSources, EveryKindOfTheTableHasItsSyntaxAndHelp) {
    const auto kinds = source_kinds();
    ASSERT_GE(kinds.size(), 6u);
    const std::string list = source_kinds_text();
    for (const auto& k : kinds) {
        if (k.help.empty()) continue; // registered by a test
        EXPECT_EQ(k.syntax.rfind(k.kind, 0), 0u) << k.kind;
        EXPECT_NE(list.find(k.syntax), std::string::npos) << k.kind;
        EXPECT_NE(k.check, nullptr) << k.kind;
    }
    for (const char* kind : {"demo", "counter", "uart", "static", "held", "vcd"})
        EXPECT_NE(list.find(kind), std::string::npos) << kind;
}

} // namespace
} // namespace tarvik::platform

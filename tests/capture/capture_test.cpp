// tarvik-capture through the built program: samples on their ticks and slots in every
// width, the trigger, the time-out, a series, standard output read by sigrok-cli, the
// dataset the program itself writes after a Run and a Save (and loads and shows), bad
// options, ports that fail their test, a full or read-only directory and Ctrl-C.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/engine.h"
#include "platform/machine/sources/signal_source.h"
#include "tests/faults/fault_process.h"
#include "tests/scenarios/scenario.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;
using faults::launch;
using faults::outcome;
using faults::process;
using faults::temp_dir;

const std::string capture_exe = TARVIK_CAPTURE_EXE;

outcome capture(const fs::path& dir, const std::vector<std::string>& args) {
    process p(launch{args, capture_exe, dir, {}, {}});
    return p.wait(std::chrono::seconds(120));
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint16_t> dat_words(const fs::path& file) {
    const std::string bytes = faults::read_file(file);
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                                   static_cast<unsigned char>(bytes[i + 1]) << 8));
    return words;
}

// The value of "key = value" in a configuration text, or "" when the key is missing.
std::string cfg_value(const std::string& cfg, const std::string& key) {
    const std::string prefix = key + " = ";
    for (std::size_t pos = 0; (pos = cfg.find(prefix, pos)) != std::string::npos;
         pos += prefix.size()) {
        if (pos == 0 || cfg[pos - 1] == '\n') {
            const auto start = pos + prefix.size();
            return cfg.substr(start, cfg.find('\r', start) - start);
        }
    }
    return "";
}

long cfg_number(const std::string& cfg, const std::string& key) {
    return std::stol(cfg_value(cfg, key));
}

int lines_of(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A whole dump: its definitions, its values, and the last time one sample past the last.
bool whole_vcd(const std::string& text) {
    if (text.find("$enddefinitions $end\n") == std::string::npos || text.empty() ||
        text.back() != '\n')
        return false;
    const auto last = text.rfind('\n', text.size() - 2);
    return last != std::string::npos && text[last + 1] == '#' && lines_of(text) > 40;
}

// --- Samples -------------------------------------------------------------------------------
// A field of the sample word: the bits one register read brings in, and the bits of the
// counter's count they carry.
struct field {
    int read;        // which read of the sample (0 first), one 1 us bus slot after another
    int word_shift;  // where the field sits in the sample word
    int bits;        // its width
    int count_shift; // the count's bit it starts at
};

struct width_case {
    const char* what;
    std::vector<std::string> args;
    const char* source;
    double step_ns;
    int reads;                 // register reads per sample
    std::vector<field> fields; // what the word holds
    int scope_mode, width_mode, signals;
    bool fast;
    std::uint16_t timebase;
    int min_steps = 10; // steps the fields must show between them
};

// A count of step_ns read by field f at t0 + k * period + f.read us must give the samples
// for some t0: the intersection of the t0 each sample allows is not empty. Returns the
// number of steps the field saw.
int expect_on_schedule(const std::vector<std::uint16_t>& w, const field& f, double step_ns,
                       double period_ns, const char* what) {
    const double field_step = step_ns * std::ldexp(1.0, f.count_shift);
    const long mod = 1L << f.bits;
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    long u = (w[0] >> f.word_shift) & (mod - 1), prev = u;
    int steps = 0;
    int first_bad = -1;
    for (int k = 0; k < 16384; ++k) {
        const long v = (w[static_cast<std::size_t>(k)] >> f.word_shift) & (mod - 1);
        if (k > 0) {
            const long up = ((v - prev) % mod + mod) % mod;
            u += up;
            steps += up != 0;
        }
        prev = v;
        const double t = k * period_ns + f.read * 1000.0;
        lo = std::max(lo, static_cast<double>(u) * field_step - t);
        hi = std::min(hi, static_cast<double>(u + 1) * field_step - t);
        if (first_bad < 0 && lo >= hi + 2.0) first_bad = k;
    }
    EXPECT_LT(first_bad, 0) << what << ": the field at bit " << f.word_shift
                            << " leaves its schedule at sample " << first_bad;
    return steps;
}

TEST(CaptureSamples, ACounterStepsOnEveryTickOrSlotInEveryWidth) {
    const std::vector<field> four{{0, 0, 4, 0}}, eight{{0, 0, 4, 0}, {1, 4, 4, 4}},
        bidi{{0, 0, 8, 8}}, sixteen{{0, 0, 4, 0}, {1, 4, 4, 4}, {2, 8, 8, 8}}, card{{0, 0, 16, 0}};
    // clang-format off
    const std::vector<width_case> cases = {
        {"4 bit 200 us",  {"--width=4", "--timebase=200us"},    "counter:1000", 1e6, 1, four,    0, 1, 4,  false, 4},
        {"8 bit 200 us",  {"--width=8", "--timebase=200us"},    "counter:1000", 1e6, 2, eight,   1, 2, 8,  false, 4},
        {"bidi 200 us",   {"--width=bidi", "--timebase=200us"}, "counter:1000", 1e6, 1, bidi,    2, 3, 8,  false, 4},
        {"16 bit 200 us", {"--timebase=200us"},                 "counter:1000", 1e6, 3, sixteen, 3, 4, 16, false, 4},
        {"card 200 us",   {"--zr16=300", "--timebase=200us"},   "counter:1000", 1e6, 1, card,    8, 4, 16, false, 4},
        {"4 bit FAST",    {"--width=4", "--timebase=fast"},     "counter:1000", 1e6, 1, four,    0, 1, 4,  true,  1},
        {"8 bit FAST",    {"--width=8", "--timebase=fast"},     "counter:1000", 1e6, 2, eight,   1, 2, 8,  true,  1},
        // The data lines carry the count's bits 8..15, which do not step within a FAST
        // capture's 16 ms (the 1 us count below does).
        {"bidi FAST",     {"--width=bidi", "--timebase=fast"},  "counter:1000", 1e6, 1, bidi,    2, 3, 8,  true,  1, 0},
        {"16 bit FAST",   {"--timebase=fast"},                  "counter:1000", 1e6, 3, sixteen, 3, 4, 16, true,  1},
        {"card FAST",     {"--zr16=300", "--timebase=fast"},    "counter:1000", 1e6, 1, card,    8, 4, 16, true,  1},
        {"bidi FAST, 1 us count",   {"--width=bidi", "--timebase=fast"}, "counter:1", 1e3, 1, bidi,    2, 3, 8,  true, 1},
        {"16 bit FAST, 1 us count", {"--timebase=fast"},                 "counter:1", 1e3, 3, sixteen, 3, 4, 16, true, 1},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir("capture-samples");
        std::vector<std::string> args = c.args;
        args.push_back(std::string("--source=") + c.source);
        args.insert(args.end(), {"-o", "run"});
        const outcome r = capture(dir.path(), args);
        ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, ""); // not a terminal: no progress line
        const auto w = dat_words(dir.path() / "RUN.DAT");
        ASSERT_EQ(w.size(), 16385u);
        EXPECT_EQ(w[16384], 0); // a Run fills indices 0 .. 16 383
        const double period =
            c.fast ? c.reads * 1000.0 : timer_divisor(c.timebase) * 1e9 / timer_input_hz;
        int steps = 0;
        for (const auto& f : c.fields) steps += expect_on_schedule(w, f, c.step_ns, period, c.what);
        EXPECT_GE(steps, c.min_steps);
        const std::string cfg = faults::read_file(dir.path() / "RUN.CFG");
        EXPECT_EQ(cfg_number(cfg, "scope_mode"), c.scope_mode);
        EXPECT_EQ(cfg_number(cfg, "timebase"), c.timebase);
        EXPECT_EQ(cfg_number(cfg, "store_time"), c.timebase);
        EXPECT_EQ(cfg_number(cfg, "signals_per_screen"), c.signals);
        if (c.scope_mode != 8) {
            EXPECT_EQ(cfg_number(cfg, "width_mode"), c.width_mode);
        }
        // FAST is calibrated as Run calibrates it: the slots its reads take.
        if (c.fast) {
            EXPECT_NEAR(std::stod(cfg_value(cfg, "fast_sample_time")), c.reads, 0.005);
        }
    }
}

// --- Trigger -------------------------------------------------------------------------------
struct uart_case {
    const char* what;
    std::vector<std::string> args;
    double baud;
    int bit;          // signal 8's bit in the sample word
    double period_us; // the sample period
};

// The trigger is the first sample of the wait with signal 8 low: every sample stored before
// it is high, and (unless the wait began inside a start bit) the low it found lasts a start
// bit, then bit 0 of FFh (high) follows. The view and the cursors are on it.
TEST(CaptureTrigger, AUartStartBitLandsAtTheTriggerIndex) {
    const uart_case cases[] = {
        {"16 bit FAST", {"--timebase=fast"}, 9600, 8, 3.0},
        {"bidi 50 us", {"--width=bidi"}, 1200, 0, timer_divisor(2) * 1e6 / timer_input_hz},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir("capture-trigger");
        std::vector<std::string> args = c.args;
        char source[64];
        // Only the start bits are low on the line.
        std::snprintf(source, sizeof source, "--source=uart:%g:\xff", c.baud);
        args.insert(args.end(), {source, "--trigger=8=0", "-o", "trig"});
        const outcome r = capture(dir.path(), args);
        ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
        const auto w = dat_words(dir.path() / "TRIG.DAT");
        ASSERT_EQ(w.size(), 16385u);
        const std::string cfg = faults::read_file(dir.path() / "TRIG.CFG");
        const long tp = cfg_number(cfg, "trigger_point");
        auto level = [&](long i) { return (w[static_cast<std::size_t>(i)] >> c.bit) & 1; };
        ASSERT_LT(tp, 1000); // a start bit comes within two byte times
        EXPECT_EQ(level(tp), 0);
        for (long i = 0; i < tp; ++i) EXPECT_EQ(level(i), 1) << i;
        const double bit_us = 1e6 / c.baud;
        if (tp > 0) {
            const long low = static_cast<long>((bit_us - c.period_us) / c.period_us);
            for (long i = tp; i <= tp + low; ++i) EXPECT_EQ(level(i), 0) << i - tp;
        }
        EXPECT_EQ(level(tp + static_cast<long>((bit_us + c.period_us) / c.period_us) + 1), 1);
        EXPECT_EQ(cfg_value(cfg, "trigger_word"), "0000H");
        EXPECT_EQ(cfg_value(cfg, "trigger_mask"), "0100H");
        EXPECT_EQ(cfg_number(cfg, "x_cursor"), tp);
        EXPECT_EQ(cfg_number(cfg, "y_cursor"), tp + 4);
        EXPECT_EQ(cfg_number(cfg, "x_offset"), std::clamp(tp - 257, 0L, 16384L - 514));
    }
}

// A trigger that never comes: after --timeout the program ends with 4, one line, and
// nothing written, whatever the output.
TEST(CaptureTrigger, ATimeoutEndsWithFourAndWritesNothing) {
    for (const char* out : {"never", "never.vcd", "never.csv", "-"}) {
        SCOPED_TRACE(out);
        temp_dir dir("capture-timeout");
        const outcome r = capture(
            dir.path(), {"--source=static:0000", "--trigger=0=1,5=1", "--timeout=0.3", "-o", out});
        EXPECT_TRUE(r.exited && r.exit_code == 4) << r.exit_code << r.err;
        EXPECT_EQ(lines_of(r.err), 1) << r.err;
        EXPECT_NE(r.err.find("no trigger within 0.3 s"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(files_in(dir.path()).empty());
    }
}

// --- Series and outputs --------------------------------------------------------------------
TEST(CaptureSeries, CountWritesEveryCaptureWholeUnderItsNumber) {
    struct series_case {
        const char* out;
        std::vector<std::string> files;
        std::size_t size; // 0: a text whose end is checked
    };
    const series_case cases[] = {
        {"run.vcd", {"run-1.vcd", "run-2.vcd", "run-3.vcd"}, 0},
        {"sub/log.csv", {"log-1.csv", "log-2.csv", "log-3.csv"}, 0},
        {"cap",
         {"CAP-1.CFG", "CAP-1.DAT", "CAP-2.CFG", "CAP-2.DAT", "CAP-3.CFG", "CAP-3.DAT"},
         32770},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        temp_dir dir("capture-series");
        if (fs::path(c.out).has_parent_path()) fs::create_directory(dir.path() / "sub");
        const outcome r = capture(
            dir.path(), {"--count=3", "--timebase=fast", "--source=counter:10", "-o", c.out});
        ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
        const fs::path where = fs::path(c.out).has_parent_path() ? dir.path() / "sub" : dir.path();
        EXPECT_EQ(files_in(where), c.files);
        for (const auto& f : c.files) {
            const std::string bytes = faults::read_file(where / f);
            if (f.ends_with(".DAT")) {
                EXPECT_EQ(bytes.size(), c.size) << f;
            }
            if (f.ends_with(".vcd")) {
                EXPECT_TRUE(whole_vcd(bytes)) << f;
            }
            if (f.ends_with(".csv")) {
                EXPECT_EQ(lines_of(bytes), 16386) << f;
            }
        }
    }
}

bool have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// -o - is a dump on standard output, nothing else there, and sigrok-cli reads it from a
// pipe and decodes the serial line on signal 8 (at 50 us a sample: a dump's time unit is
// the sample period's, and sigrok-cli samples a dump at its time unit).
TEST(CaptureOutput, StandardOutputIsADumpThatSigrokDecodes) {
    if (!have("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    temp_dir dir("capture-sigrok");
    const std::string cmd = "cd '" + dir.path().string() + "' && '" + capture_exe +
                            "' --source=uart:1200:Hello --width=bidi --trigger=8=0 -o - | "
                            "sigrok-cli -i - -I vcd -P uart:rx=Trace__8:baudrate=1200 "
                            "-A uart=rx-data > decoded.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string decoded = faults::read_file(dir.path() / "decoded.txt");
    EXPECT_NE(decoded.find("uart-1: 48\nuart-1: 65\nuart-1: 6C\nuart-1: 6C\nuart-1: 6F\n"),
              std::string::npos)
        << decoded;
    const outcome r =
        capture(dir.path(), {"--source=uart:9600:Hello", "--timebase=fast", "-o", "-"});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
    EXPECT_EQ(r.out.rfind("$version tarvik-capture", 0), 0u);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"decoded.txt"});
}

// The dataset is the pair the program writes after a Run and a Save As with the same
// settings, byte for byte (a constant source makes the samples the same too); the program
// loads it and shows the screen its own Run showed.
TEST(CaptureOutput, TheDatasetIsWhatTheProgramSavesAfterARunAndItLoadsAndShowsIt) {
    struct program_case {
        const char* what;
        std::string settings; // TARVIK.CFG lines
        std::vector<std::string> args;
    };
    const program_case cases[] = {
        {"the defaults", "", {}},
        {"8 bit FAST, a trigger",
         "timebase = 1\r\nwidth_mode = 2\r\ntrigger_word = 0034H\r\n"
         "trigger_mask = 0035H\r\n",
         {"--width=8", "--timebase=fast", "--trigger=0=0,2=1,4=1,5=1"}},
        {"bidi 100 us, a trigger",
         "timebase = 3\r\nwidth_mode = 3\r\ntrigger_word = 1200H\r\n"
         "trigger_mask = 1300H\r\n",
         {"--width=bidi", "--timebase=100us", "--trigger=8=0,9=1,12=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scenario program;
        if (!c.settings.empty()) program.write_file("TARVIK.CFG", c.settings);
        const auto ran = program.run("idle\nkey r\nidle 60\nshot run.png\nkey i\nkey a\n"
                                     "type same\nkey Enter\nidle\nkey Esc\n",
                                     {"--source=static:1234"});
        ASSERT_EQ(ran.status, 0) << ran.err;
        scenario tool;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--source=static:1234", "-o", "same"});
        const outcome r = capture(tool.dir(), args);
        ASSERT_TRUE(r.exited && r.exit_code == 0) << r.err;
        EXPECT_EQ(tool.read_file("SAME.CFG"), program.read_file("SAME.CFG"));
        EXPECT_EQ(tool.read_file("SAME.DAT"), program.read_file("SAME.DAT"));

        const auto loaded = tool.run("idle\nkey i\nkey l\ntype same\nkey Enter\nidle\n"
                                     "shot load.png\nkey Esc\n",
                                     {"--source=static:0000"});
        ASSERT_EQ(loaded.status, 0) << loaded.err;
        // The traces of the data area (right of the cursors, which a loaded X cursor of 0
        // puts one sample further) are drawn as the Run drew them.
        const screenshot a = program.shot("run.png"), b = tool.shot("load.png");
        int differing = 0, lit = 0;
        for (int y = 45; y <= 365; ++y)
            for (int x = 130; x <= 600; ++x) {
                differing += a.at(x, y) != b.at(x, y);
                lit += b.at(x, y) != 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(lit, 1000); // the traces are there
    }
}

// --- Bad input -----------------------------------------------------------------------------
TEST(CaptureUsage, EveryBadOptionIsOneLineAndTheUsageWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-o"},
        {"-o", ""},
        {"-o", "a", "-o", "b"},
        {"run"},
        {"--frobnicate", "-o", "x"},
        {"--quiet=1", "-o", "x"},
        {"--quiet", "--quiet", "-o", "x"},
        {"--width", "-o", "x"},
        {"--width=", "-o", "x"},
        {"--width=12", "-o", "x"},
        {"--width=16", "--width=8", "-o", "x"},
        {"--timebase=10us", "-o", "x"},
        {"--timebase=FAST", "-o", "x"},
        {"--timebase=fast", "--timebase=fast", "-o", "x"},
        {"--trigger=", "-o", "x"},
        {"--trigger=16=1", "-o", "x"},
        {"--trigger=3=2", "-o", "x"},
        {"--trigger=3", "-o", "x"},
        {"--trigger=3=1,", "-o", "x"},
        {"--trigger=3=1,3=0", "-o", "x"},
        {"--trigger=-1=0", "-o", "x"},
        {"--trigger=a=1", "-o", "x"},
        {"--trigger=1=1", "--trigger=2=1", "-o", "x"},
        {"--count=-1", "-o", "x"},
        {"--count=x", "-o", "x"},
        {"--count=1000001", "-o", "x"},
        {"--count=2", "--count=2", "-o", "x"},
        {"--count=2", "-o", "-"},
        {"--count=0", "-o", "-"},
        {"--timeout=0", "-o", "x"},
        {"--timeout=-1", "-o", "x"},
        {"--timeout=inf", "-o", "x"},
        {"--timeout=nan", "-o", "x"},
        {"--timeout=1s", "-o", "x"},
        {"--source=static:12h", "-o", "x"},
        {"--source=counter:1e-300", "-o", "x"},
        {"--source=uart:1e-300:x", "-o", "x"},
        {"--source=noise", "-o", "x"},
        {"--source=demo", "--source=demo", "-o", "x"},
        {"--lpt=379:sim", "-o", "x"},
        {"--lpt=378:parallel", "-o", "x"},
        {"--lpt=378:sim", "--lpt=378:none", "-o", "x"},
        {"--zr16=281", "-o", "x"},
        {"--zr16=300", "--zr16=300", "-o", "x"},
    };
    temp_dir dir("capture-usage");
    const outcome help = capture(dir.path(), {"--help"});
    ASSERT_EQ(help.exit_code, 0);
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        const outcome r = capture(dir.path(), args);
        EXPECT_TRUE(r.exited && r.exit_code == 2) << shown << r.err;
        EXPECT_EQ(r.err.rfind("tarvik-capture: ", 0), 0u) << shown << r.err;
        const std::string first = r.err.substr(0, r.err.find('\n') + 1);
        EXPECT_NE(r.err.find("\nusage: tarvik-capture "), std::string::npos) << shown;
        EXPECT_EQ(r.err.find("tarvik-capture: ", first.size()), std::string::npos) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
    EXPECT_TRUE(files_in(dir.path()).empty());
}

// The analyser and the capture tool read --source from one table: both take held:, both
// refuse the same values with the same line.
TEST(CaptureUsage, BothProgramsTakeAndRefuseTheSameSources) {
    for (const char* spec : {"static:12h", "counter:1e-300", "uart:1e-300:x", "held:", "noise"}) {
        scenario s;
        const auto program = s.run_bare({std::string("--source=") + spec});
        const outcome tool = capture(s.dir(), {std::string("--source=") + spec, "-o", "x"});
        EXPECT_EQ(program.status, 2) << spec;
        EXPECT_EQ(tool.exit_code, 2) << spec;
        ASSERT_EQ(program.err.rfind("tarvik: ", 0), 0u) << program.err;
        EXPECT_EQ(tool.err.substr(0, tool.err.find('\n')),
                  "tarvik-capture: " + program.err.substr(8, program.err.find('\n') - 8))
            << spec;
    }
    temp_dir dir("capture-held");
    const outcome held = capture(dir.path(), {"--source=held:FFFF", "--width=4", "-o", "h"});
    EXPECT_TRUE(held.exited && held.exit_code == 0) << held.err;
    EXPECT_EQ(dat_words(dir.path() / "H.DAT")[5], 0x000F);
}

// Every kind of the sources' registry, with a value its rule takes and one it refuses: the
// analyser and the capture tool both run on the good one and both refuse the bad one with
// the registry's own line. A kind added to the registry without a row here fails.
TEST(CaptureUsage, EveryRegisteredSourceKindIsTakenAndRefusedAlikeByBothPrograms) {
    struct kind_case {
        const char* kind;
        std::string good;
        const char* bad;
    };
    scenario s;
    s.write_file("rec.vcd", "$timescale 1us $end\n$scope module top $end\n"
                            "$var wire 1 ! a $end\n$upscope $end\n$enddefinitions $end\n"
                            "#0\n0!\n#10\n1!\n#20\n0!\n");
    const kind_case cases[] = {
        {"demo", "demo", "demo:1"},
        {"counter", "counter:2.5", "counter:0"},
        {"uart", "uart:9600:Hi", "uart:9600"},
        {"static", "static:A5F0", "static:12h"},
        {"held", "held:FFFF", "held:12h"},
        {"vcd", "vcd:" + (s.dir() / "rec.vcd").string(), "vcd:"},
    };
    for (const auto& k : platform::source_kinds()) {
        if (k.help.empty()) continue; // registered at run time by a test
        const auto c = std::find_if(std::begin(cases), std::end(cases),
                                    [&](const kind_case& e) { return k.kind == e.kind; });
        if (c == std::end(cases)) {
            ADD_FAILURE() << "no good and bad value for the source kind " << k.kind;
            continue;
        }
        std::string rule;
        EXPECT_TRUE(platform::check_source_spec(c->good, rule)) << c->good << ": " << rule;
        ASSERT_FALSE(platform::check_source_spec(c->bad, rule)) << c->bad;

        const auto program = s.run("idle\nkey Esc\n", {"--source=" + c->good});
        EXPECT_EQ(program.status, 0) << c->good << ": " << program.err;
        temp_dir dir("capture-kind");
        const outcome tool =
            capture(dir.path(), {"--source=" + c->good, "--width=4", "--timebase=fast", "-o", "k"});
        EXPECT_TRUE(tool.exited && tool.exit_code == 0) << c->good << ": " << tool.err;

        const auto refused = s.run_bare({std::string("--source=") + c->bad});
        EXPECT_EQ(refused.status, 2) << c->bad;
        EXPECT_EQ(refused.err, "tarvik: " + rule + "\n") << c->bad;
        const outcome tool_refused =
            capture(dir.path(), {std::string("--source=") + c->bad, "-o", "x"});
        EXPECT_EQ(tool_refused.exit_code, 2) << c->bad;
        EXPECT_EQ(tool_refused.err.substr(0, tool_refused.err.find('\n')),
                  "tarvik-capture: " + rule)
            << c->bad;
    }
}

// A port that fails the set-up's test, a source that cannot be built: one line, status 1,
// nothing written.
TEST(CapturePort, APortOrSourceThatFailsEndsWithOneAndWritesNothing) {
    struct port_case {
        std::vector<std::string> args;
        const char* says;
    };
    const port_case cases[] = {
        {{"--lpt=378:none"}, "0378H does not respond: SPECIFIED PRINTER PORT NOT RESPOMDING."},
        {{"--lpt=278:none"}, "0278H does not respond"},
        {{"--source=held:0000"}, "0378H does not respond"},
        {{"--lpt=378:sim-spp", "--width=16"}, "cannot read its data lines, which --width=16"},
        {{"--lpt=378:sim-spp", "--width=bidi"}, "--width=bidi"},
        {{"--lpt=378:/dev/tarvik-no-such-port"}, "0378H does not respond"},
        {{"--source=vcd:missing.vcd"}, "missing.vcd"},
    };
    for (const auto& c : cases) {
        temp_dir dir("capture-port");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "-"});
        const outcome r = capture(dir.path(), args);
        EXPECT_TRUE(r.exited && r.exit_code == 1) << c.says << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The last line is the tool's (a device that cannot be opened says so first).
        const auto last = r.err.rfind('\n', r.err.size() - 2);
        EXPECT_EQ(r.err.compare(last == std::string::npos ? 0 : last + 1, 16, "tarvik-capture: "),
                  0)
            << r.err;
        EXPECT_TRUE(files_in(dir.path()).empty()) << c.says;
    }
    // With a good port the same 4-bit capture is taken.
    temp_dir dir("capture-port");
    const outcome good = capture(dir.path(), {"--lpt=378:sim-spp", "--width=8", "-o", "ok"});
    EXPECT_TRUE(good.exited && good.exit_code == 0) << good.err;
}

// --- The file system -----------------------------------------------------------------------
TEST(CaptureFiles, AFullOrReadOnlyDirectoryEndsWithOneKeepingEarlierCaptures) {
    temp_dir dir("capture-disk");
    const fs::path full = dir.path() / "full";
    fs::create_directory(full);
    // Room for two pairs (each 9 + 1 pages) and not a third.
    if (auto why = faults::mount_tmpfs(full, 25 * 4096); !why.empty()) GTEST_SKIP() << why;
    const outcome r =
        capture(full, {"--count=3", "--timebase=fast", "--source=counter:10", "-o", "cap"});
    EXPECT_TRUE(r.exited && r.exit_code == 1) << r.err;
    EXPECT_EQ(lines_of(r.err), 1) << r.err;
    EXPECT_EQ(files_in(full),
              (std::vector<std::string>{"CAP-1.CFG", "CAP-1.DAT", "CAP-2.CFG", "CAP-2.DAT"}));
    for (const char* f : {"CAP-1.DAT", "CAP-2.DAT"})
        EXPECT_EQ(faults::read_file(full / f).size(), 32770u) << f;
    faults::unmount(full);

    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    ASSERT_EQ(faults::bind_read_only(locked), "");
    for (const char* out : {"cap", "cap.vcd"}) {
        const outcome ro = capture(locked, {"--timebase=fast", "-o", out});
        EXPECT_TRUE(ro.exited && ro.exit_code == 1) << out << ro.err;
        EXPECT_EQ(lines_of(ro.err), 1) << ro.err;
        EXPECT_TRUE(files_in(locked).empty());
    }
    faults::unmount(locked);
    const outcome missing = capture(dir.path(), {"--timebase=fast", "-o", "no/such/dir/x.vcd"});
    EXPECT_TRUE(missing.exited && missing.exit_code == 1) << missing.err;
    EXPECT_NE(missing.err.find("no directory"), std::string::npos) << missing.err;
}

// --- Ctrl-C --------------------------------------------------------------------------------
// Waits until the program has started its watcher (its signals are then taken, not fatal):
// more than the one thread a process starts with.
bool wait_for_threads(process& p, int threads) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up && p.running()) {
        std::error_code ec;
        int n = 0;
        for (auto it = fs::directory_iterator("/proc/" + std::to_string(p.pid()) + "/task", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            ++n;
        if (n >= threads) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Waits until no `sig` is pending for the process (it has been taken).
bool wait_until_taken(process& p, int sig) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up && p.running()) {
        const std::string status =
            faults::read_file("/proc/" + std::to_string(p.pid()) + "/status");
        const auto at = status.find("ShdPnd:");
        if (at == std::string::npos) return false;
        const unsigned long long pending = std::stoull(status.substr(at + 7), nullptr, 16);
        if ((pending & (1ull << (sig - 1))) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(CaptureSignals, CtrlCEndsASeriesAfterTheCaptureUnderWayIsWritten) {
    temp_dir dir("capture-ctrl-c");
    process p(launch{{"--count=0", "--timebase=fast", "--source=counter:10", "-o", "log.vcd"},
                     capture_exe,
                     dir.path(),
                     {},
                     {}});
    ASSERT_TRUE(faults::wait_for_file(p, dir.path() / "log-2.vcd"));
    p.send(SIGINT);
    const outcome r = p.wait();
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
    const auto files = files_in(dir.path());
    ASSERT_GE(files.size(), 2u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i], "log-" + std::to_string(i + 1) + ".vcd");
        EXPECT_TRUE(whole_vcd(faults::read_file(dir.path() / files[i]))) << files[i];
    }
}

TEST(CaptureSignals, CtrlCBeforeAnyCaptureIsWrittenEndsWith130AndWritesNothing) {
    struct signal_case {
        const char* what;
        std::vector<std::string> args;
        int interrupts;
    };
    const signal_case cases[] = {
        // Ctrl-C ends a wait for the trigger at once.
        {"waiting", {"--source=static:0000", "--trigger=0=1"}, 1},
        // The second Ctrl-C ends a 16 s capture at once.
        {"capturing", {"--timebase=1ms", "--count=0"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir("capture-ctrl-c");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "x.vcd"});
        process p(launch{args, capture_exe, dir.path(), {}, {}});
        ASSERT_TRUE(wait_for_threads(p, 3));
        for (int i = 0; i < c.interrupts; ++i) {
            p.send(SIGINT);
            // Two signals of one kind pending at once are one: the next waits until the
            // program has taken this one.
            if (i + 1 < c.interrupts) {
                ASSERT_TRUE(wait_until_taken(p, SIGINT));
            }
        }
        // Not a time limit: a Ctrl-C left unheeded would end the 16 s capture with status
        // 0 and a file, which the checks below refuse; the guard only ends a hang.
        const outcome r = p.wait();
        EXPECT_FALSE(r.hung);
        EXPECT_TRUE(r.exited && r.exit_code == 130) << r.signal_number << r.err;
        EXPECT_TRUE(files_in(dir.path()).empty());
    }
}

} // namespace
} // namespace tarvik::test

// tarvik-convert against the programs people read its files with: sigrok-cli decodes the
// exported serial line, GTKWave loads the dump, vcd2fst/fst2vcd keep its value changes,
// a dump sigrok wrote comes through from-vcd and to-vcd, the CSV matches the DAT, and bad
// input is refused without a crash or a file. A test whose program is missing is skipped.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/formats/vcd_reader.h"
#include "platform/machine/sources/signal_source.h"
#include "tools/convert/convert.h"
#include "tools/convert/dataset_io.h"

namespace fs = std::filesystem;
using namespace tarvik;
using namespace tarvik::converter;

namespace {

bool have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct run_result {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command in `dir`, capturing both output streams.
run_result run(const fs::path& dir, const std::string& command) {
    const fs::path out = dir / ".run.out", err = dir / ".run.err";
    const std::string full = "cd '" + dir.string() + "' && " + command + " >'" + out.string() +
                             "' 2>'" + err.string() + "' </dev/null";
    const int rc = std::system(full.c_str());
    run_result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + (WIFSIGNALED(rc) ? WTERMSIG(rc) : 0);
    r.out = slurp(out);
    r.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

const std::string tool = TARVIK_CONVERT_EXE;

class RealTools : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               (std::string("tarvik_convert_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // Saves a dataset in the program's formats, as the program would.
    void save(const std::string& base, const dataset& d) {
        dataset_name n{dir_.string(), base, base};
        std::string problem;
        ASSERT_TRUE(save_dataset(n, d, problem)) << problem;
    }
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename());
        return names;
    }
    fs::path dir_;
};

// The samples of `--source=uart:1200:Hi!` as a 50 us run capture without a trigger takes
// them: the interval timer's real period at that timebase, the source's levels on the
// port's pins, 16 384 samples from index 0 and index 16 384 left at 0.
dataset uart_capture() {
    platform::signal_source src;
    std::string error;
    EXPECT_TRUE(platform::make_signal_source("uart:1200:Hi!", src, error)) << error;
    dataset d;
    d.scope_mode = 3;
    d.timebase = 2;
    d.trigger_point = 0;
    const double tick_ns = 59.0 * 1e9 / 1193182.0;
    for (int n = 0; n < dataset_words - 1; ++n) {
        std::int64_t next = 0;
        d.words[static_cast<std::size_t>(n)] =
            src.levels(static_cast<std::int64_t>(std::llround(n * tick_ns)), next);
    }
    d.words[dataset_words - 1] = 0;
    for (int k = 0; k < 16; ++k) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "Trace %2d", k);
        d.names[static_cast<std::size_t>(k)] = buf;
    }
    d.names[8] = "RX line";
    return d;
}

// Every wire's level sequence (time, level), with repeated levels dropped.
std::map<std::string, std::vector<std::pair<std::uint64_t, int>>>
transitions(const formats::vcd_dump& d) {
    std::map<std::string, std::vector<std::pair<std::uint64_t, int>>> out;
    const auto wires = formats::vcd_wires(d);
    for (const auto& w : wires) {
        auto& seq = out[w.full_name];
        for (const auto& c : d.changes) {
            if (c.signal != w.signal) continue;
            const int level = static_cast<int>((c.value >> w.bit) & 1u);
            if (!seq.empty() && seq.back().first == c.time)
                seq.back().second = level;
            else if (seq.empty() || seq.back().second != level)
                seq.push_back({c.time, level});
        }
    }
    return out;
}

int level_at(const std::vector<std::pair<std::uint64_t, int>>& seq, std::uint64_t t) {
    int v = 0;
    for (const auto& [time, level] : seq) {
        if (time > t) break;
        v = level;
    }
    return v;
}

formats::vcd_dump read_dump(const fs::path& p) {
    formats::vcd_error err;
    auto d = formats::read_vcd_file(p.string(), err);
    EXPECT_TRUE(d.has_value()) << formats::format_vcd_error(p.string(), err);
    return d ? *d : formats::vcd_dump{};
}

// The bytes sigrok-cli's serial decoder finds on the wire `rx` of a dump, as its "uart-1:
// 48" lines give them. A run that writes anything on standard error fails: sigrok-cli
// exits 0 even when the channel name is wrong.
std::vector<std::string> decode_uart(const fs::path& dir, const std::string& file,
                                     const std::string& rx) {
    const auto dec = run(dir, "sigrok-cli -I vcd -i " + file + " -P uart:rx=" + rx +
                                  ":baudrate=1200 -A uart=rx-data");
    EXPECT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.err, "") << "sigrok-cli complained";
    std::vector<std::string> bytes;
    std::istringstream lines(dec.out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(": ");
        EXPECT_NE(colon, std::string::npos) << line;
        if (colon != std::string::npos) bytes.push_back(line.substr(colon + 2));
    }
    return bytes;
}

std::string joined(const std::vector<std::string>& bytes) {
    std::string all;
    for (const auto& b : bytes) all += b + " ";
    return all;
}

// "Hi!" repeated through a whole capture of the serial line. The capture starts at
// whatever point of a frame the line is in, so the decoder may take a data bit for a
// start bit until the idle time before the next repetition puts it right: at most the
// bytes of one repetition before the first 48. From there every byte follows the one
// before it in "Hi!", and the whole text comes through many times (16 384 samples of
// 49.45 us hold 24 repetitions).
void expect_hi_throughout(const std::vector<std::string>& bytes) {
    const std::vector<std::string> text = {"48", "69", "21"};
    std::size_t first = 0;
    while (first < bytes.size() && bytes[first] != "48") ++first;
    ASSERT_LE(first, 3u) << joined(bytes);
    ASSERT_GE(bytes.size() - first, 3u * 20) << joined(bytes);
    for (std::size_t i = first; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], text[(i - first) % 3]) << "byte " << i << " of " << joined(bytes);
}

// How often "48 69 21" comes through whole.
std::size_t hi_repeats(const std::vector<std::string>& bytes) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i)
        n += bytes[i] == "48" && bytes[i + 1] == "69" && bytes[i + 2] == "21";
    return n;
}

// The exported wire of signal `signal` of a dataset, by the capture mode its CFG names.
std::string wire_of_signal(const fs::path& dir, const std::string& base, const fs::path& vcd,
                           int signal) {
    dataset d;
    std::string problem;
    EXPECT_TRUE(load_dataset({dir.string(), base, base}, d, problem)) << problem;
    const auto slots = capture_signals(d.scope_mode);
    const auto dump = read_dump(vcd);
    EXPECT_EQ(dump.vars.size(), slots.size());
    for (std::size_t i = 0; i < slots.size() && i < dump.vars.size(); ++i)
        if (slots[i].signal == signal) return dump.vars[i].reference;
    ADD_FAILURE() << base << " (scope_mode " << d.scope_mode << ") holds no signal " << signal;
    return "";
}

} // namespace

TEST_F(RealTools, SigrokDecodesTheExportedSerialLine) {
    if (!have("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    save("UART", uart_capture());
    const auto conv = run(dir_, "'" + tool + "' to-vcd UART -o uart.vcd");
    ASSERT_EQ(conv.status, 0) << conv.err;
    EXPECT_EQ(conv.err, "");

    // The wire of signal 8, under its exported name.
    const auto dump = read_dump(dir_ / "uart.vcd");
    ASSERT_EQ(dump.vars.size(), 16u);
    const std::string rx = dump.vars[8].reference;
    EXPECT_EQ(rx, "RX_line");
    expect_hi_throughout(decode_uart(dir_, "uart.vcd", rx));
}

// The same, end to end: the program itself captures the serial line headless at 50 us
// and saves the dataset from its file menu, and the tool exports what the program wrote.
// Then the program plays an export back with --source=vcd: through its own trigger and
// capture path, and that capture decodes too.
TEST_F(RealTools, ProgramCaptureDecodesAfterExport) {
#ifndef TARVIK_PROGRAM_EXE
    GTEST_SKIP() << "the tarvik program is not part of this build";
#else
    if (!have("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    auto cfg_line = [&](const std::string& base, const std::string& key) {
        std::istringstream in(slurp(dir_ / (base + ".CFG")));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key + " = ", 0) == 0) return line.substr(key.size() + 3);
        return std::string("(no ") + key + ")";
    };
    // Run (the default 16-bit width at 50 us), save As NAME from the file menu, export
    // the dataset and decode the exported wire of signal 8.
    auto capture = [&](const std::string& source, const std::string& name) {
        std::ofstream(dir_ / "capture.script") << "idle\nkey r\nidle 60\nkey i\nkey a\ntype " +
                                                      name + "\nkey Enter\nidle 60\nkey Esc\n";
        const auto prog = run(dir_, std::string("'") + TARVIK_PROGRAM_EXE +
                                        "' --headless --time-scale=0.001 --source=" + source +
                                        " --script=capture.script");
        EXPECT_EQ(prog.status, 0) << prog.out << prog.err;
        EXPECT_TRUE(fs::exists(dir_ / "TARVIK.CFG")) << prog.out << prog.err;
        if (!fs::exists(dir_ / (name + ".DAT"))) {
            ADD_FAILURE() << "no " << name << ".DAT: " << prog.out << prog.err;
            return std::vector<std::string>{};
        }
        EXPECT_EQ(fs::file_size(dir_ / (name + ".DAT")), 2u * dataset_words);
        EXPECT_EQ(cfg_line(name, "store_time").substr(0, 1), "2");
        EXPECT_EQ(cfg_line(name, "scope_mode").substr(0, 1), "3");
        const std::string vcd = name + ".vcd";
        const auto conv = run(dir_, "'" + tool + "' to-vcd " + name);
        EXPECT_EQ(conv.status, 0) << conv.err;
        EXPECT_EQ(conv.err, "");
        EXPECT_NE(slurp(dir_ / vcd).find("$timescale 10 us $end"), std::string::npos);
        return decode_uart(dir_, vcd, wire_of_signal(dir_, name, dir_ / vcd, 8));
    };
    // The simulated machine samples at its ticks exactly, so the first capture decodes
    // every whole repeat of the text it holds: 16 384 samples of 49.447 us at 1200 bit/s
    // are 972 bit times, in which at least 24 repeats of "Hi!" (30 bit times, one every
    // 40) lie whole wherever the capture starts; the decoder may spend the first on finding
    // the frames when the capture starts inside one.
    auto decodes = [&](const std::string& source, const std::string& name, std::size_t at_least) {
        const auto bytes = capture(source, name);
        if (HasFailure()) return;
        EXPECT_GE(hi_repeats(bytes), at_least) << source << ": " << joined(bytes);
    };
    decodes("uart:1200:Hi!", "UART", 23);

    // A recording of the line exported by the tool, played on the port's signals (it
    // loops every 16 385 samples, so one place in the capture joins its end to its start
    // and may break a frame).
    save("LINE", uart_capture());
    ASSERT_EQ(run(dir_, "'" + tool + "' to-vcd LINE").status, 0);
    decodes("vcd:LINE.vcd", "REPLAY", 22); // and one where the recording's loop joins
#endif
}

// A Scope leaves store_time as it was (3, 100 us, at start): the samples are still 50 us
// apart at the default timebase, as the program shows them, and the exports say so.
TEST_F(RealTools, ScopeCaptureExportsAtThePeriodTheProgramShows) {
#ifndef TARVIK_PROGRAM_EXE
    GTEST_SKIP() << "the tarvik program is not part of this build";
#else
    std::ofstream(dir_ / "scope.script")
        << "idle\nkey s\nwait 300\nkey Space\nidle\nkey i\nkey a\ntype SCOPE\nkey Enter\n"
           "idle 60\nkey Esc\n";
    const auto prog = run(dir_, std::string("'") + TARVIK_PROGRAM_EXE +
                                    "' --headless --time-scale=0.001 --source=counter:50"
                                    " --script=scope.script");
    ASSERT_EQ(prog.status, 0) << prog.out << prog.err;
    ASSERT_NE(slurp(dir_ / "SCOPE.CFG").find("store_time = 3\r\n"), std::string::npos);
    auto conv = run(dir_, "'" + tool + "' to-csv SCOPE -o scope.csv");
    ASSERT_EQ(conv.status, 0) << conv.err;
    EXPECT_EQ(conv.err, "");
    const std::string cfg = slurp(dir_ / "SCOPE.CFG");
    const auto tp = cfg.find("trigger_point = ");
    ASSERT_NE(tp, std::string::npos);
    const long trigger_point = std::stol(cfg.substr(tp + 16));
    std::istringstream in(slurp(dir_ / "scope.csv"));
    std::string header, row0, row1;
    std::getline(in, header);
    std::getline(in, row0);
    std::getline(in, row1);
    auto time_of = [](const std::string& row) {
        const auto a = row.find(',') + 1;
        return std::stod(row.substr(a, row.find(',', a) - a));
    };
    EXPECT_EQ(time_of(row1) - time_of(row0), 50.0) << row0 << "\n" << row1;
    EXPECT_EQ(time_of(row0), -50.0 * static_cast<double>(trigger_point));
    conv = run(dir_, "'" + tool + "' to-vcd SCOPE");
    ASSERT_EQ(conv.status, 0) << conv.err;
    EXPECT_EQ(conv.err, "");
    EXPECT_NE(slurp(dir_ / "SCOPE.vcd").find("50 us"), std::string::npos);
    EXPECT_EQ(slurp(dir_ / "SCOPE.vcd").find("100 us"), std::string::npos);
#endif
}

TEST_F(RealTools, GtkwaveLoadsTheDump) {
    if (!have("xvfb-run") || !have("gtkwave")) GTEST_SKIP() << "xvfb-run or gtkwave missing";
    save("UART", uart_capture());
    const auto conv = run(dir_, "'" + tool + "' to-vcd UART");
    ASSERT_EQ(conv.status, 0) << conv.err;
    ASSERT_TRUE(fs::exists(dir_ / "UART.vcd"));
    const auto gw = run(dir_, "xvfb-run -a gtkwave -x UART.vcd");
    EXPECT_EQ(gw.status, 0) << gw.out << gw.err;
    for (const char* bad : {"malformed", "parse error", "Unknown VCD identifier"}) {
        EXPECT_EQ(gw.out.find(bad), std::string::npos) << gw.out;
        EXPECT_EQ(gw.err.find(bad), std::string::npos) << gw.err;
    }
}

// Trace names with brackets in any place come out as wire names that sigrok-cli and
// GTKWave (vcd2fst, fst2vcd) read back as written.
TEST_F(RealTools, OddTraceNamesReadBackInSigrokAndGtkwave) {
    dataset d = uart_capture();
    const char* const names[16] = {"a[",      "b]",  "[",    "]",  "c[3]", "c[3]", "d[7:0]", "e[x]",
                                   "f[1][2]", "g h", "$end", "#1", "",     "k]",   "l[:]",   "m[2"};
    for (int k = 0; k < 16; ++k) d.names[static_cast<std::size_t>(k)] = names[k];
    save("ODD", d);
    const auto conv = run(dir_, "'" + tool + "' to-vcd ODD");
    ASSERT_EQ(conv.status, 0) << conv.err;
    const auto written = vcd_names(d, capture_signals(d.scope_mode));
    if (have("sigrok-cli")) {
        const auto show = run(dir_, "sigrok-cli -I vcd -i ODD.vcd --show");
        EXPECT_EQ(show.status, 0) << show.err;
        EXPECT_EQ(show.err, "");
        std::vector<std::string> channels;
        std::istringstream lines(show.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("- ", 0) == 0 && line.size() > 9 &&
                line.compare(line.size() - 7, 7, ": logic") == 0)
                channels.push_back(line.substr(2, line.size() - 9));
        EXPECT_EQ(channels, written) << show.out;
    }
    if (have("vcd2fst") && have("fst2vcd")) {
        ASSERT_EQ(run(dir_, "vcd2fst ODD.vcd ODD.fst").status, 0);
        const auto back = run(dir_, "fst2vcd ODD.fst");
        ASSERT_EQ(back.status, 0) << back.err;
        std::vector<std::string> vars;
        std::istringstream lines(back.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string var, type, size, id, name;
            if (words >> var >> type >> size >> id >> name && var == "$var") vars.push_back(name);
        }
        EXPECT_EQ(vars, written) << back.out.substr(0, 2000);
    }
}

TEST_F(RealTools, FstRoundTripKeepsTheValueChanges) {
    if (!have("vcd2fst") || !have("fst2vcd")) GTEST_SKIP() << "vcd2fst/fst2vcd missing";
    save("UART", uart_capture());
    const auto conv = run(dir_, "'" + tool + "' to-vcd UART");
    ASSERT_EQ(conv.status, 0) << conv.err;
    const auto to_fst = run(dir_, "vcd2fst UART.vcd UART.fst");
    ASSERT_EQ(to_fst.status, 0) << to_fst.err;
    const auto back = run(dir_, "fst2vcd UART.fst");
    ASSERT_EQ(back.status, 0) << back.err;
    std::ofstream(dir_ / "back.vcd") << back.out;
    const auto original = read_dump(dir_ / "UART.vcd");
    const auto again = read_dump(dir_ / "back.vcd");
    EXPECT_EQ(original.unit_fs, again.unit_fs);
    const auto a = transitions(original), b = transitions(again);
    EXPECT_EQ(a.size(), 16u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(original.last_time, again.last_time);
}

TEST_F(RealTools, SigrokDemoDumpComesThroughFromVcdAndToVcd) {
    if (!have("sigrok-cli")) GTEST_SKIP() << "sigrok-cli is not installed";
    const auto rec = run(dir_, "sigrok-cli -d demo:analog_channels=0 --samples 2000 -O vcd");
    ASSERT_EQ(rec.status, 0) << rec.err;
    std::string text = rec.out;
    if (text.rfind("META", 0) == 0) text.erase(0, text.find('\n') + 1);
    std::ofstream(dir_ / "demo.vcd") << text;
    const auto original = read_dump(dir_ / "demo.vcd");
    const auto orig_tr = transitions(original);
    ASSERT_FALSE(orig_tr.empty());

    struct tcase {
        const char* options;
        std::uint64_t period_fs;
    };
    const tcase cases[] = {
        {"", 50'000'000'000ULL},                                 // 50 us
        {"--timebase=1 --fast-sample-time=5", 5'000'000'000ULL}, // every sample of it
        {"--timebase=3", 100'000'000'000ULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const auto imp = run(dir_, "'" + tool + "' from-vcd demo.vcd DEMO " + c.options);
        ASSERT_EQ(imp.status, 0) << imp.err;
        const auto exp = run(dir_, "'" + tool + "' to-vcd DEMO -o again.vcd");
        ASSERT_EQ(exp.status, 0) << exp.err;
        const auto again = read_dump(dir_ / "again.vcd");
        const auto again_tr = transitions(again);
        // The wires keep their names (signals 0..7 are D0..D7).
        for (const auto& [name, seq] : orig_tr) {
            const std::string plain = name.substr(name.rfind('.') + 1);
            const std::string full = "tarvik." + plain;
            ASSERT_TRUE(again_tr.count(full)) << full;
            const auto& back = again_tr.at(full);
            for (std::uint64_t n = 0; n < dataset_words; ++n) {
                const std::uint64_t t_orig =
                    original.first_time + n * c.period_fs / original.unit_fs;
                const std::uint64_t t_back = n * c.period_fs / again.unit_fs;
                ASSERT_EQ(level_at(seq, t_orig), level_at(back, t_back))
                    << plain << " at sample " << n;
            }
        }
    }
}

TEST_F(RealTools, CsvMatchesTheDatWordForWord) {
    struct ccase {
        int mode;
        int timebase;
        double clk;
    };
    const ccase cases[] = {{3, 2, 0}, {2, 6, 0}, {0, 1, 0.84}, {1, 4, 0}};
    std::uint32_t seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        dataset d;
        d.scope_mode = c.mode;
        d.timebase = c.timebase;
        d.clk = c.clk;
        d.trigger_point = 1234;
        for (auto& w : d.words) {
            seed = seed * 1103515245u + 12345u;
            w = static_cast<std::uint16_t>(seed >> 8);
        }
        for (int k = 0; k < 16; ++k) d.names[static_cast<std::size_t>(k)] = "s" + std::to_string(k);
        save("CSVSET", d);
        const auto r = run(dir_, "'" + tool + "' to-csv CSVSET -o out.csv");
        ASSERT_EQ(r.status, 0) << r.err;

        const std::string dat = slurp(dir_ / "CSVSET.DAT");
        ASSERT_EQ(dat.size(), 2u * dataset_words);
        const auto slots = capture_signals(c.mode);
        std::uint16_t mask = 0;
        for (const auto& s : slots) mask = static_cast<std::uint16_t>(mask | (1u << s.bit));
        std::istringstream in(slurp(dir_ / "out.csv"));
        std::string line;
        std::getline(in, line); // header
        int n = 0;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::stringstream ls(line);
            std::string cell;
            while (std::getline(ls, cell, ',')) f.push_back(cell);
            ASSERT_EQ(f.size(), 2 + slots.size());
            std::uint16_t w = 0;
            for (std::size_t i = 0; i < slots.size(); ++i)
                if (f[2 + i] == "1") w = static_cast<std::uint16_t>(w | (1u << slots[i].bit));
            const auto lo = static_cast<unsigned char>(dat[2 * static_cast<std::size_t>(n)]);
            const auto hi = static_cast<unsigned char>(dat[2 * static_cast<std::size_t>(n) + 1]);
            ASSERT_EQ(w, (lo | (hi << 8)) & mask) << "word " << n;
            ++n;
        }
        EXPECT_EQ(n, dataset_words);
    }
}

TEST_F(RealTools, BadInputIsOneLineStatusOneAndNoFile) {
    const std::string head = "$timescale 1 us $end\n$var wire 1 ! a $end\n";
    const std::map<std::string, std::string> dumps = {
        {"noend.vcd", head + "#0 1!\n"},
        {"undeclared.vcd", head + "$enddefinitions $end\n#0 1!\n#5 1?\n"},
        {"backwards.vcd", head + "$enddefinitions $end\n#10 1!\n#5 0!\n"},
        {"wide.vcd", "$var wire 65 ! w $end\n$enddefinitions $end\n"},
        {"good.vcd", head + "$enddefinitions $end\n#0 1!\n#100 0!\n"},
    };
    for (const auto& [name, text] : dumps) std::ofstream(dir_ / name) << text;
    fs::create_directories(dir_ / "adir");
    // An existing dataset that a failed import must leave alone.
    dataset old;
    old.words[5] = 0xBEEF;
    old.names[0] = "old";
    save("KEEP", old);
    const std::string keep_dat = slurp(dir_ / "KEEP.DAT"), keep_cfg = slurp(dir_ / "KEEP.CFG");
    std::ofstream(dir_ / "LONELY.DAT") << std::string(2 * dataset_words, '\0'); // no CFG
    std::ofstream(dir_ / "SHORT.DAT") << std::string(200, '\0');
    std::ofstream(dir_ / "SHORT.CFG") << "x\r\n";
    // A sample file whose CFG cannot be replaced: the import must not leave a new DAT
    // beside the old CFG.
    std::ofstream(dir_ / "HALF.DAT") << "old samples";
    fs::create_directories(dir_ / "HALF.CFG");
    const auto before = listing();

    struct bcase {
        std::string args;
        std::string message; // part of the one line
    };
    const bcase cases[] = {
        {"from-vcd noend.vcd KEEP", "noend.vcd:3: no $enddefinitions"},
        {"from-vcd undeclared.vcd KEEP", "undeclared.vcd:5: undeclared identifier ?"},
        {"from-vcd backwards.vcd KEEP", "backwards.vcd:5: time goes backwards"},
        {"from-vcd wide.vcd KEEP", "wide.vcd:1: wire wider than 64 bits"},
        {"from-vcd adir KEEP", "adir: is a directory"},
        {"from-vcd missing.vcd KEEP", "missing.vcd: cannot open"},
        {"from-vcd good.vcd KEEP --map=3=nowire", "no wire \"nowire\""},
        {"from-vcd good.vcd KEEP --trigger=2s", "outside the 16385 samples"},
        {"from-vcd good.vcd nodir/KEEP", "nodir"},
        {"to-vcd NOSUCH -o x.vcd", "NOSUCH"},
        {"to-csv NOSUCH -o x.csv", "NOSUCH"},
        {"to-vcd LONELY -o x.vcd", "LONELY.CFG"},
        {"to-vcd SHORT -o x.vcd", "SHORT.DAT"},
        {"to-vcd KEEP -o adir", "adir"},
        {"from-vcd good.vcd HALF", "HALF.CFG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = run(dir_, "'" + tool + "' " + c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(slurp(dir_ / "KEEP.DAT"), keep_dat);
        EXPECT_EQ(slurp(dir_ / "KEEP.CFG"), keep_cfg);
        EXPECT_TRUE(slurp(dir_ / "HALF.DAT") == "old samples");
    }
    // Usage errors are told apart from bad input.
    for (const char* args :
         {"", "frobnicate", "to-vcd", "from-vcd good.vcd", "to-vcd KEEP --x",
          "from-vcd good.vcd K --timebase=9", "from-vcd good.vcd K --timebase=1"}) {
        const auto r = run(dir_, "'" + tool + "' " + args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(listing(), before) << args;
    }
    // A FAST period that is no number of microseconds, or one beyond what a dataset keeps.
    struct fast_case {
        const char* value;
        const char* message;
    };
    const fast_case fast_cases[] = {
        {"inf", "--fast-sample-time=inf: microseconds above 0"},
        {"-inf", "--fast-sample-time=-inf: microseconds above 0"},
        {"nan", "--fast-sample-time=nan: microseconds above 0"},
        {"abc", "--fast-sample-time=abc: microseconds above 0"},
        {"1e300", "--fast-sample-time=1e300: microseconds above 0, at most 100000"},
        {"0.001", "--fast-sample-time below 0.005 us"},
    };
    for (const auto& c : fast_cases) {
        const auto r = run(
            dir_, "'" + tool + "' from-vcd good.vcd K --timebase=1 --fast-sample-time=" + c.value);
        EXPECT_EQ(r.status, 2) << c.value;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.value << ": " << r.err;
        EXPECT_EQ(listing(), before) << c.value;
    }
}

// -o names where the dump goes: a regular file is replaced whole, keeping its mode, owner
// and group; a link is followed and its target replaced beside itself; a device or a FIFO
// is written to directly (a write error told); a write-protected file is left alone.
// Every export format of the table is a command of its own, to-ID: it writes the module's
// bytes to NAME.EXTENSION beside the dataset and has its usage line; the dataset's own
// files (dat, cfg) are no such command.
TEST_F(RealTools, EveryExportFormatOfTheTableIsACommand) {
    const dataset d = uart_capture();
    save("UART", d);
    const auto help = run(dir_, "'" + tool + "' --help");
    ASSERT_EQ(help.status, 0);
    for (const auto& m : formats::format_modules) {
        SCOPED_TRACE(m.id);
        const std::string command = std::string("to-") + m.id;
        const auto r = run(dir_, "'" + tool + "' " + command + " UART");
        if (!formats::is_export_format(m)) {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("unknown command " + command), std::string::npos) << r.err;
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        std::string problem;
        const auto bytes = export_as(m, d, "UART", problem);
        ASSERT_TRUE(bytes.has_value()) << problem;
        EXPECT_EQ(slurp(dir_ / (std::string("UART.") + m.extension)), *bytes);
        EXPECT_NE(help.out.find("tarvik-convert " + command + " NAME [-o FILE]\n"),
                  std::string::npos)
            << help.out;
    }
}

TEST_F(RealTools, OutputGoesWhereItsNamePoints) {
    save("UART", uart_capture());
    ASSERT_EQ(run(dir_, "'" + tool + "' to-vcd UART -o plain.vcd").status, 0);
    const std::string dump = slurp(dir_ / "plain.vcd");
    ASSERT_FALSE(dump.empty());
    fs::create_directories(dir_ / "store");
    const bool root = ::geteuid() == 0;

    struct ocase {
        const char* what;
        std::function<void()> make; // what lies at the output's name first
        std::string out;            // -o
        int status;
        const char* message;         // part of the line on standard error when it fails
        std::function<void()> check; // afterwards
    };
    auto mode_of = [](const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    };
    const ocase cases[] = {
        {"a link into another directory",
         [&] {
             std::ofstream(dir_ / "store" / "kept.vcd") << "old";
             fs::permissions(dir_ / "store" / "kept.vcd", fs::perms::owner_read |
                                                              fs::perms::owner_write |
                                                              fs::perms::group_read);
             fs::create_symlink("store/kept.vcd", dir_ / "link.vcd");
         },
         "link.vcd", 0, "",
         [&] {
             EXPECT_TRUE(fs::is_symlink(dir_ / "link.vcd"));
             EXPECT_EQ(slurp(dir_ / "store" / "kept.vcd"), dump);
             EXPECT_EQ(mode_of(dir_ / "store" / "kept.vcd"), 0640u);
             std::set<std::string> names;
             for (const auto& e : fs::directory_iterator(dir_ / "store"))
                 names.insert(e.path().filename());
             EXPECT_EQ(names, std::set<std::string>{"kept.vcd"});
         }},
        {"a file of another owner",
         [&] {
             std::ofstream(dir_ / "theirs.vcd") << "old";
             if (root) {
                 EXPECT_EQ(::chown((dir_ / "theirs.vcd").c_str(), 1234, 5678), 0);
             }
             ::chmod((dir_ / "theirs.vcd").c_str(), 0604);
         },
         "theirs.vcd", 0, "",
         [&] {
             struct stat st {};
             ::stat((dir_ / "theirs.vcd").c_str(), &st);
             EXPECT_EQ(slurp(dir_ / "theirs.vcd"), dump);
             EXPECT_EQ(st.st_mode & 07777, 0604u);
             if (root) {
                 EXPECT_EQ(st.st_uid, 1234u);
                 EXPECT_EQ(st.st_gid, 5678u);
             }
         }},
        {"a write-protected file",
         [&] {
             std::ofstream(dir_ / "locked.vcd") << "old";
             ::chmod((dir_ / "locked.vcd").c_str(), 0444);
         },
         "locked.vcd", 1, "locked.vcd: cannot write: write-protected",
         [&] { EXPECT_EQ(slurp(dir_ / "locked.vcd"), "old"); }},
        {"/dev/null", [] {}, "/dev/null", 0, "",
         [] { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
        {"/dev/full", [] {}, "/dev/full", 1, "/dev/full: cannot write: No space left on device",
         [] { EXPECT_TRUE(fs::is_character_file("/dev/full")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const auto r = run(dir_, "'" + tool + "' to-vcd UART -o " + c.out);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        c.check();
    }
    // A FIFO: the dump goes through it to the reader at its other end.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // Should the tool fail before it opens the FIFO, the shell releases the reader itself.
    const auto r = run(dir_, "{ cat pipe > through & } && '" + tool +
                                 "' to-vcd UART -o pipe; s=$?; [ $s = 0 ] || : > pipe; wait; "
                                 "exit $s");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
    EXPECT_EQ(slurp(dir_ / "through"), dump);
}

// from-vcd into a dataset whose files are links writes through the links, as the program
// does, and leaves nothing beside the targets.
TEST_F(RealTools, ImportWritesThroughLinkedDatasetFiles) {
    std::ofstream(dir_ / "good.vcd") << "$timescale 1 us $end\n$var wire 1 ! a $end\n"
                                        "$enddefinitions $end\n#0 1!\n#100 0!\n";
    fs::create_directories(dir_ / "store");
    save("OLD", dataset{});
    fs::rename(dir_ / "OLD.DAT", dir_ / "store" / "run.dat");
    fs::rename(dir_ / "OLD.CFG", dir_ / "store" / "run.cfg");
    fs::create_symlink("store/run.dat", dir_ / "RUN.DAT");
    fs::create_symlink("store/run.cfg", dir_ / "RUN.CFG");
    const auto r = run(dir_, "'" + tool + "' from-vcd good.vcd RUN");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "RUN.DAT"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "RUN.CFG"));
    dataset back;
    std::string problem;
    ASSERT_TRUE(load_dataset({dir_.string(), "RUN", "RUN"}, back, problem)) << problem;
    EXPECT_EQ(back.words[0] & 1u, 1u) << "the link's target does not hold the import";
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "store")) names.insert(e.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"run.cfg", "run.dat"}));
    EXPECT_EQ(listing(), (std::set<std::string>{"RUN.CFG", "RUN.DAT", "good.vcd", "store"}));
}

// Dataset names are taken as the program takes a typed design name: without their type and
// upper-cased, so that an import is found by the program's Load; for reading, a dataset
// that exists only under the name as typed is read under it.
TEST_F(RealTools, DatasetNamesAreTheProgramsNames) {
    std::ofstream(dir_ / "good.vcd") << "$timescale 1 us $end\n$var wire 1 ! a $end\n"
                                        "$enddefinitions $end\n#0 1!\n#100 0!\n";
    const auto imp = run(dir_, "'" + tool + "' from-vcd good.vcd caps.dat");
    ASSERT_EQ(imp.status, 0) << imp.err;
    EXPECT_TRUE(fs::exists(dir_ / "CAPS.DAT"));
    EXPECT_TRUE(fs::exists(dir_ / "CAPS.CFG"));
    EXPECT_FALSE(fs::exists(dir_ / "caps.DAT"));
    EXPECT_NE(slurp(dir_ / "CAPS.CFG").find("design_name = CAPS\r\n"), std::string::npos);

    // The program loads it from its file menu when given the name in lower case, and
    // saves it again as it was.
    std::ofstream(dir_ / "load.script")
        << "idle\nkey i\nkey l\ntype caps\nkey Enter\nidle 60\nkey i\nkey a\ntype AGAIN\n"
           "key Enter\nidle 60\nkey Esc\n";
#ifdef TARVIK_PROGRAM_EXE
    const auto prog = run(dir_, std::string("'") + TARVIK_PROGRAM_EXE +
                                    "' --headless --time-scale=0.001 --script=load.script");
    ASSERT_EQ(prog.status, 0) << prog.out << prog.err;
    EXPECT_EQ(slurp(dir_ / "AGAIN.DAT"), slurp(dir_ / "CAPS.DAT"));
#endif

    struct ncase {
        const char* args;
        const char* output;
    };
    const ncase cases[] = {{"to-vcd caps", "CAPS.vcd"}, {"to-csv Caps.CFG", "CAPS.csv"}};
    for (const auto& c : cases) {
        const auto r = run(dir_, "'" + tool + "' " + c.args);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        EXPECT_TRUE(fs::exists(dir_ / c.output)) << c.args;
    }
    fs::copy_file(dir_ / "CAPS.DAT", dir_ / "low.DAT");
    fs::copy_file(dir_ / "CAPS.CFG", dir_ / "low.CFG");
    const auto low = run(dir_, "'" + tool + "' to-vcd low");
    EXPECT_EQ(low.status, 0) << low.err;
    EXPECT_EQ(transitions(read_dump(dir_ / "low.vcd")), transitions(read_dump(dir_ / "CAPS.vcd")));
}

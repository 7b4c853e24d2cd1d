// The Measure window through the whole program, and `tarvik-convert measure` on the dataset
// the program saved: tarvik runs headless from a script, the window's lines are read back
// from its screenshots, and the tool must print the same figures.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/measure/measure.h"
#include "platform/runtime/graph.h"
#include "tests/scenarios/scenario.h"
#include "tools/convert/dataset_io.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;

// The characters at (x, y) of a screenshot: each 8 x 8 cell is read as the pixels that
// differ from the background and matched against the font; an unknown cell reads as '?'.
std::string text_at(const screenshot& s, int x, int y, int chars, unsigned background) {
    static const std::map<std::string, char> glyphs = [] {
        std::map<std::string, char> m;
        for (int ch = 32; ch < 127; ++ch)
            m.emplace(std::string(reinterpret_cast<const char*>(font8x8[ch]), 8),
                      static_cast<char>(ch));
        return m;
    }();
    std::string out;
    for (int i = 0; i < chars; ++i) {
        std::string cell(8, '\0');
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                const int px = x + 8 * i + c, py = y + r;
                if (px >= 0 && px < s.width && py >= 0 && py < s.height &&
                    s.at(px, py) != background)
                    cell[r] = static_cast<char>(cell[r] | (0x80 >> c));
            }
        auto it = glyphs.find(cell);
        out += it == glyphs.end() ? '?' : it->second;
    }
    return out;
}

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The window's place on the 640 x 480 screen: centred, 76 characters across, its top at
// the data area's; the span's line, the heading 14 pixels below, the rows at 9 pixels.
constexpr int text_x = 319 - (8 * 76 + 24) / 2 + 12;
constexpr int title_y = 60 + 12;
constexpr int heading_y = title_y + 14;
constexpr int row_y(int k) {
    return heading_y + 11 + 9 * k;
}

// The lines of the Measure window with `rows` signal rows, blanks at the end dropped.
std::vector<std::string> window_lines(const screenshot& s, int rows) {
    const unsigned background = s.at(text_x - 4, title_y);
    std::vector<std::string> lines{rstrip(text_at(s, text_x, title_y, 76, background)),
                                   rstrip(text_at(s, text_x, heading_y, 76, background))};
    for (int k = 0; k < rows; ++k)
        lines.push_back(rstrip(text_at(s, text_x, row_y(k), 76, background)));
    return lines;
}

struct tool_result {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

tool_result run_tool(const fs::path& dir, const std::string& args) {
    const fs::path out = dir / ".tool.out", err = dir / ".tool.err";
    const std::string cmd = "cd '" + dir.string() + "' && '" TARVIK_CONVERT_EXE "' " + args +
                            " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
    const int rc = std::system(cmd.c_str());
    tool_result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> split_csv_row(const std::string& row) {
    std::vector<std::string> fields(1);
    for (char c : row) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// The frequency column of a window row, without its blanks.
std::string frequency_column(const std::string& row) {
    std::string column = rstrip(row.substr(53, 11));
    return column.substr(column.find_first_not_of(' '));
}

TEST(MeasureProgram, RunOfACounterInTheWindowAndThroughTheTool) {
    scenario s;
    // 200 us (two steps down in the timebase dialog): the capture takes 3.3 s. The cursors
    // typed at 0 and 10 ms from the trigger, which lies on sample 0 without a trigger word.
    const auto r = s.run("idle\nkey t\nkey Down\nkey Down\nkey Enter\n"
                         "idle\nkey r\nwait 3500\nidle 30\n"
                         "key x\nidle\ntype 0\nkey Enter\nidle\n"
                         "key y\nidle\ntype 10 ms\nkey Enter\nidle\n"
                         "shot before.png\nkey m\nidle\nshot measure.png\n"
                         "key Esc\nidle\nshot after.png\n"
                         "key i\nkey a\nidle\ntype CAP\nkey Enter\nidle\nkey Esc\n",
                         {"--source=counter:1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    const screenshot before = s.shot("before.png"), measure = s.shot("measure.png");
    EXPECT_EQ(before.pixels, s.shot("after.png").pixels) << "Esc puts the screen back";
    EXPECT_NE(before.pixels, measure.pixels);

    // The module over the dataset the program saved.
    converter::dataset_name name;
    std::string problem;
    ASSERT_TRUE(converter::split_dataset_name((s.dir() / "CAP").string(), name, problem))
        << problem;
    measure::dataset d;
    ASSERT_TRUE(converter::load_dataset(name, d, problem)) << problem;
    ASSERT_EQ(d.timebase, 4);
    const auto f = measure::measure_span(d, 0, 50, problem);
    ASSERT_TRUE(f) << problem;
    const auto expected = measure::measure_lines(*f, d.timebase, d.clk, d.names);
    ASSERT_EQ(expected.size(), 18u);

    const auto shown = window_lines(measure, 16);
    EXPECT_EQ(shown[0], "X to Y   :   10.000 ms    Frequency : 100.000 Hz");
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(shown[i], rstrip(expected[i]));
    // Bit 0 of a count stepping every 1 ms: a period of 2 ms, edges on the ticks.
    const auto hz0 = measure::frequency_hz(*f, f->signals[0]);
    ASSERT_TRUE(hz0);
    EXPECT_NEAR(*hz0, 500, 30);
    EXPECT_EQ(frequency_column(shown[2]), measure::frequency_text(*hz0));

    // The tool, between the saved cursors: the window's lines, then the same numbers as CSV.
    const auto plain = run_tool(s.dir(), "measure CAP");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto plain_lines = split_lines(plain.out);
    ASSERT_EQ(plain_lines.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(rstrip(plain_lines[i]), shown[i]);

    const auto csv = run_tool(s.dir(), "measure CAP --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto rows = split_lines(csv.out);
    ASSERT_EQ(rows.size(), 17u);
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        const auto& sig = f->signals[static_cast<std::size_t>(k)];
        const auto fields = split_csv_row(rows[static_cast<std::size_t>(k) + 1]);
        ASSERT_EQ(fields.size(), 11u);
        EXPECT_EQ(fields[0], std::to_string(k));
        EXPECT_EQ(fields[2], std::to_string(sig.level_x));
        EXPECT_EQ(fields[4], std::to_string(sig.rising));
        EXPECT_EQ(fields[5], std::to_string(sig.falling));
        EXPECT_NEAR(std::stod(fields[6]), sig.high * 200e-6, 1e-12);
        EXPECT_NEAR(std::stod(fields[10]), sig.pulse_at_x * 200e-6, 1e-12);
        const auto hz = measure::frequency_hz(*f, sig);
        if (hz) {
            // The window's three decimals are the CSV's number rounded.
            EXPECT_EQ(measure::frequency_text(std::stod(fields[9])),
                      frequency_column(shown[static_cast<std::size_t>(k) + 2]));
            EXPECT_NEAR(std::stod(fields[9]), *hz, *hz * 1e-8);
        } else {
            EXPECT_EQ(fields[9], "");
        }
    }
    EXPECT_NEAR(std::stod(split_csv_row(rows[1])[9]), *hz0, *hz0 * 1e-8);
}

TEST(MeasureProgram, OpenedByTheKeyAndTheXToYFieldClosedByEscEnterAndTheRightButton) {
    struct way {
        const char* open;
        const char* close;
    };
    // The "X to Y" field: its label 90 pixels left of column 213, row 3 of the panel.
    const way ways[] = {{"key m", "key Esc"},
                        {"key M", "key Enter"},
                        {"key Alt-M", "down right\nup right"},
                        {"click 150 430", "key Esc"}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.open);
        scenario s;
        const auto r = s.run(std::string("idle\nkey r\nidle\nshot before.png\n") + w.open +
                                 "\nidle\nshot open.png\nkey Q\nkey F6\nclick 300 200\nidle\n"
                                 "shot still.png\n" +
                                 w.close + "\nidle\nshot after.png\nkey Esc\n",
                             {"--source=static:00F0"});
        ASSERT_EQ(r.status, 0) << r.err;
        const screenshot open = s.shot("open.png");
        const auto lines = window_lines(open, 16);
        // A Run fills indices 0 .. 16383 and leaves 16 384 at 0: trace 0's run of zeros
        // reaches the buffer's end, trace 4's high run stops one sample short of it.
        EXPECT_EQ(lines[0], "X to Y   :  200.000 us    Frequency : 5.000 kHz");
        EXPECT_EQ(lines[2],
                  "Trace  0  00    0    0    0.000 us  200.000 us   0.0           -  819.250 ms");
        EXPECT_EQ(lines[6],
                  "Trace  4  11    0    0  200.000 us    0.000 us 100.0           -  819.200 ms");
        // Other keys and a left click leave it open and unchanged.
        EXPECT_EQ(open.pixels, s.shot("still.png").pixels);
        EXPECT_EQ(s.shot("before.png").pixels, s.shot("after.png").pixels);
    }
}

TEST(MeasureProgram, WithoutACaptureItSaysSoAndChangesNothing) {
    scenario s;
    const auto r = s.run("idle\nshot before.png\nkey m\nidle\nshot after.png\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.shot("before.png").pixels, s.shot("after.png").pixels);
}

TEST(MeasureProgram, ToolRefusesBadTimesAndDatasets) {
    scenario s;
    const auto r =
        s.run("idle\nkey r\nidle\nkey i\nkey a\nidle\ntype CAP\nkey Enter\nidle\nkey Esc\n",
              {"--source=static:0001"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct bad {
        const char* args;
        int status;
        const char* names; // what the message names
        bool one_line;     // the message is that one line, without the usage
    };
    const bad cases[] = {
        {"measure CAP --from=abc", 2, "--from=abc", true},
        {"measure CAP --to=1s", 2, "--to=1s", true},
        {"measure CAP --to=#16385", 2, "--to=#16385", true},
        {"measure CAP --from=-1ms", 2, "--from=-1ms", true},
        {"measure CAP --to=900ms", 2, "--to=900ms", true},
        {"measure NONE", 1, "NONE.DAT", true},
        {"measure", 2, "no dataset name", false},
        {"measure CAP --frm=0", 2, "--frm=0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto t = run_tool(s.dir(), c.args);
        EXPECT_EQ(t.status, c.status);
        EXPECT_EQ(t.out, "");
        EXPECT_NE(t.err.find(c.names), std::string::npos) << t.err;
        if (c.one_line) {
            EXPECT_EQ(split_lines(t.err).size(), 1u) << t.err;
        }
    }
    // Between typed points: samples 0 .. 20 at 50 us, and by buffer index.
    const auto t = run_tool(s.dir(), "measure CAP --from=0 '--to=1 ms' --csv");
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("\n0,Trace  0,1,1,0,0,0.00100000000,0,100.000000,,0.819200000\n"),
              std::string::npos)
        << t.out;
    const auto by_index = run_tool(s.dir(), "measure CAP --from=#20 --to=#0 --csv");
    EXPECT_EQ(by_index.out, t.out);

    // The same dataset at FAST before a calibration (the Run at 50 us left clk at 0): a
    // time cannot be placed, a buffer index can, and only the counts and the duty are known.
    std::string cfg = s.read_file("CAP.CFG");
    const auto at = cfg.find("timebase = 2");
    ASSERT_NE(at, std::string::npos) << cfg;
    cfg.replace(at, 12, "timebase = 1");
    s.write_file("CAP.CFG", cfg);
    const auto refused = run_tool(s.dir(), "measure CAP '--to=1 ms'");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("unknown"), std::string::npos) << refused.err;
    const auto fast = run_tool(s.dir(), "measure CAP --from=#0 --to=#20 --csv");
    ASSERT_EQ(fast.status, 0) << fast.err;
    EXPECT_NE(fast.out.find("\n0,Trace  0,1,1,0,0,,,100.000000,,\n"), std::string::npos)
        << fast.out;
    const auto fast_lines = run_tool(s.dir(), "measure CAP --from=#0 --to=#20");
    EXPECT_EQ(split_lines(fast_lines.out)[0], "X to Y   : -    Frequency : -");
}

} // namespace
} // namespace tarvik::test

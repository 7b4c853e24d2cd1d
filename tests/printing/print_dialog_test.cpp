// The Print command end to end: the print-range dialog driven by typed keys, the texts it
// shows, and the printout it starts.
//
// The program runs on the test thread (print_file); a feeder thread plays the user: it waits
// until the screen shows what a step expects (a text at its place), then types that step's
// keys. A step whose screen never comes fails the test and the feeder backs out with Esc.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "platform/host/host.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "platform/runtime/screen.h"
#include "printing/printout.h"
#include "tests/printing/escp_stream.h"
#include "tests/printing/printing_fixture.h"
#include "tests/test_machine.h"
#include "toolkit/ui_state.h"
#include "waveform/layout.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test::compact;
using test::escp_record;
using test::escp_shape;
using test::split_escp;

std::vector<std::uint8_t> snapshot() {
    std::vector<std::uint8_t> px(platform::screen_pixels);
    platform::copy_screen(px.data());
    return px;
}

// True when the screen shows text at (x, y) in colour fg on colour bg, cell by cell. Left
// of clip_x the cells hold nothing else; from clip_x on (a window's frame, the screen beyond
// a window) only the glyph's own pixels are looked at.
bool shows_text(const std::vector<std::uint8_t>& px, int x, int y, const std::string& text, int fg,
                int bg, int clip_x) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char* g = font8x8[static_cast<unsigned char>(text[i])];
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                const int sx = x + 8 * static_cast<int>(i) + c, sy = y + r;
                if (sx < 0 || sx >= 640 || sy < 0 || sy >= 480) return false;
                const bool ink = (g[r] & (0x80 >> c)) != 0;
                if (!ink && sx >= clip_x) continue;
                if (px[static_cast<std::size_t>(sy) * 640 + sx] != (ink ? fg : bg)) return false;
            }
    }
    return true;
}

// "" when the two screens are the same; otherwise how many pixels differ, and where.
std::string differences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int n = 0, x1 = 640, y1 = 480, x2 = -1, y2 = -1;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 640 + x;
            if (a[i] == b[i]) continue;
            ++n;
            x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
        }
    if (n == 0) return "";
    return std::to_string(n) + " pixels differ within (" + std::to_string(x1) + ", " +
           std::to_string(y1) + ") - (" + std::to_string(x2) + ", " + std::to_string(y2) + ")";
}

struct step {
    std::string text; // what the screen must show first ("" for nothing)
    int x = 0, y = 0;
    std::vector<std::string> keys; // key names, or "=TEXT" to type TEXT
    int clip_x = 464;              // the frame of the print-range dialog
    fs::path touch = {};           // a file to create after the keys ("" for none)
};

// Dialog geometry on the 640 x 480 screen.
constexpr int field_x = 169 + 220;
constexpr int row1 = 189 + 21, row2 = 189 + 46, row3 = 189 + 71;
constexpr int error_x = 192 + 15, error_line2 = 199 + 10 + 9;
const std::string invalid = "Invalid time. Please try again.";

class feeder {
public:
    explicit feeder(std::vector<step> steps) : steps_(std::move(steps)) {
        thread_ = std::thread([this] { run(); });
    }
    ~feeder() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    const std::string& failure() const { return failure_; }

private:
    void run() {
        for (const step& s : steps_) {
            if (!s.text.empty()) {
                // Colours of the normal palette: black on light grey.
                auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!shows_text(snapshot(), s.x, s.y, s.text, 0, 7, s.clip_x)) {
                    if (std::chrono::steady_clock::now() > give_up) {
                        const fs::path shot =
                            fs::temp_directory_path() /
                            ("tarvik-printdialog-" + std::to_string(::getpid()) + ".png");
                        platform::write_palette_png(shot.string(), snapshot().data());
                        failure_ = "the screen never showed \"" + s.text + "\" at (" +
                                   std::to_string(s.x) + ", " + std::to_string(s.y) +
                                   "); the screen is in " + shot.string();
                        for (int i = 0; i < 4; ++i) host::press_key("Esc");
                        open_gates();
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
            for (const std::string& k : s.keys) {
                if (!k.empty() && k[0] == '=')
                    host::type_text(k.substr(1));
                else
                    host::press_key(k);
            }
            if (!s.touch.empty()) std::ofstream(s.touch).put('\n');
        }
    }
    // A printer command waiting for a gate file must not wait for ever when a step failed.
    void open_gates() {
        for (const step& s : steps_)
            if (!s.touch.empty()) std::ofstream(s.touch).put('\n');
    }
    std::vector<step> steps_;
    std::string failure_;
    std::thread thread_;
};

class PrintDialog : public ::testing::Test {
protected:
    void SetUp() override {
        machine = test::headless_machine();
        host::set_time_scale(0.001);
        ASSERT_NO_FATAL_FAILURE(test::open_screen());
        sink = test::test_printer_sink("tarvik-printdialog");
        test::printout_state(8192);
        // Something under the dialog, so that restoring it is not restoring black.
        SetFillStyle(SolidFill, 3);
        Bar(0, 0, 639, 479);
        SetColor(14);
        Line(0, 0, 639, 479);
    }
    void TearDown() override {
        while (KeyPressed()) ReadKey();
        CloseGraph();
        machine.reset();
        platform::printer_close();
        platform::set_printer_sink("LPT1.PRN");
        fs::remove(sink);
        fs::remove(gate);
        host::set_time_scale(1.0);
    }

    // A printer that takes nothing until the gate file exists: once the pipe and the device's
    // buffer are full the printout waits for it, so a key typed while "Printing....." shows
    // is sure to arrive before the last line, however fast the printout runs. Returns the
    // gate, for the step that types the key.
    fs::path use_gated_printer() {
        gate = sink;
        gate += ".gate";
        fs::remove(gate);
        platform::set_printer_sink("|while [ ! -e '" + gate.string() +
                                   "' ]; do sleep 0.01; done; exec cat >> '" + sink.string() + "'");
        return gate;
    }

    // Runs the Print command with the user's steps; returns the records printed.
    std::vector<escp_record> run(std::vector<step> steps) {
        feeder user(std::move(steps));
        print_file();
        user.join();
        EXPECT_EQ(user.failure(), "");
        return split_escp(test::printed_bytes(sink));
    }

    std::unique_ptr<host::test_machine> machine;
    fs::path sink;
    fs::path gate;
};

std::string page(int lines) {
    return "3" + std::string(10, 'G') + "rnrn" + "Grn" + std::string(lines, 'G') + "Grn" + "f";
}

TEST_F(PrintDialog, OffersTheWholeBufferAndPrintsIt) {
    auto recs = run({{"-409.600 ms", field_x, row1, {"Enter"}},
                     {"409.600 ms", field_x, row2, {"Enter"}},
                     {"Yes", field_x, row3, {"=No", "Enter"}}});
    EXPECT_EQ(compact(escp_shape(recs)), compact(page(16385) + "2"));
}

// Each prompt shows in the window's text colour when its field is reached, also the ones
// drawn after an edit and after an invalid time's message.
TEST_F(PrintDialog, EveryPromptShowsInTheWindowsTextColour) {
    constexpr int prompt_x = 169 + 20;
    const std::string starting = " Enter Starting Time  :", ending = " Enter Ending Time    :",
                      breaks = " Insert Page Breaks ? :";
    for (bool retry : {false, true}) {
        fs::remove(sink);
        std::vector<step> steps = {{starting, prompt_x, row1, {}}};
        if (retry) {
            steps.push_back({"-409.600 ms", field_x, row1, {"=abc", "Enter"}});
            steps.push_back({invalid, error_x, error_line2, {"Enter"}, 397});
        }
        steps.push_back({"-409.600 ms", field_x, row1, {"=0", "Enter"}});
        steps.push_back({ending, prompt_x, row2, {}});
        steps.push_back({"409.600 ms", field_x, row2, {"=0", "Enter"}});
        steps.push_back({breaks, prompt_x, row3, {}});
        steps.push_back({"Yes", field_x, row3, {"=n", "Enter"}});
        auto recs = run(steps);
        EXPECT_EQ(compact(escp_shape(recs)), compact(page(1) + "2")) << retry;
    }
}

TEST_F(PrintDialog, TypedStartTimesInEveryFormGiveTheSameFirstLine) {
    set_sample(8211, 0x0000);
    set_sample(8212, 0xFFFF); // 20 samples after the trigger: 1 ms at 50 us
    std::vector<std::vector<std::uint8_t>> first_lines;
    for (const char* typed : {"1 ms", "1000 us", "1000", "1 000", "1ms", "1000US"}) {
        fs::remove(sink);
        auto recs = run({{"-409.600 ms", field_x, row1, {std::string("=") + typed, "Enter"}},
                         {"409.600 ms", field_x, row2, {"=2 ms", "Enter"}},
                         {"Yes", field_x, row3, {"=n", "Enter"}}});
        ASSERT_EQ(compact(escp_shape(recs)), compact(page(21) + "2")) << typed;
        first_lines.push_back(recs[18].data);
    }
    for (std::size_t i = 1; i < first_lines.size(); ++i) EXPECT_EQ(first_lines[i], first_lines[0]);
    // Sample 20 after the trigger: every signal rises there.
    EXPECT_EQ(first_lines[0][146 - 1], 0xFF);
    EXPECT_EQ(first_lines[0][121 - 1], 0x80);
}

TEST_F(PrintDialog, AnInvalidTimeShowsTheMessageAndTheFieldOffersTheOldValueAgain) {
    for (const char* typed : {"5 ns", "abc"}) {
        fs::remove(sink);
        auto recs = run({{"-409.600 ms", field_x, row1, {std::string("=") + typed, "Enter"}},
                         {invalid, error_x, error_line2, {"Enter"}, 397},
                         // Back in the field, with nothing left of what was typed.
                         {"-409.600 ms", field_x, row1, {"=0", "Enter"}},
                         {"409.600 ms", field_x, row2, {"=0", "Enter"}},
                         {"Yes", field_x, row3, {"=n", "Enter"}}});
        EXPECT_EQ(compact(escp_shape(recs)), compact(page(1) + "2")) << typed;
    }
}

// At FAST before any calibration only the trigger has a time: the offered "0.000 us" prints
// (one line, at the trigger), and any other time says that a FAST Run must measure the
// period first, then offers the field again.
TEST_F(PrintDialog, AtFastWithoutAPeriodTimeZeroPrintsAndOtherTimesSayWhy) {
    settings.timebase = 1;
    captured.clk = 0;
    auto recs = run({{"0.000 us", field_x, row1, {"Enter"}},
                     {"0.000 us", field_x, row2, {"Enter"}},
                     {"Yes", field_x, row3, {"=n", "Enter"}}});
    EXPECT_EQ(compact(escp_shape(recs)), compact(page(1) + "2"));
    fs::remove(sink);
    recs = run({{"0.000 us", field_x, row1, {"=5", "Enter"}},
                {"yet: a FAST Run must", error_x, error_line2, {"Enter"}, 397},
                {"0.000 us", field_x, row1, {"Enter"}},
                {"0.000 us", field_x, row2, {"=1 ms", "Enter"}},
                {"yet: a FAST Run must", error_x, error_line2, {"Enter"}, 397},
                {"0.000 us", field_x, row2, {"=0", "Enter"}},
                {"Yes", field_x, row3, {"=n", "Enter"}}});
    EXPECT_EQ(compact(escp_shape(recs)), compact(page(1) + "2"));
}

TEST_F(PrintDialog, EscOnTheInvalidTimeMessageCancelsThePrint) {
    auto before = snapshot();
    auto recs = run({{"-409.600 ms", field_x, row1, {"=5 ns", "Enter"}},
                     {invalid, error_x, error_line2, {"Esc"}, 397}});
    EXPECT_TRUE(recs.empty());
    EXPECT_FALSE(fs::exists(sink));
    EXPECT_EQ(differences(snapshot(), before), "");
}

TEST_F(PrintDialog, EndBeforeStartPrintsOneLine) {
    auto recs = run({{"-409.600 ms", field_x, row1, {"=1 ms", "Enter"}},
                     {"409.600 ms", field_x, row2, {"=0", "Enter"}},
                     {"Yes", field_x, row3, {"=n", "Enter"}}});
    EXPECT_EQ(compact(escp_shape(recs)), compact(page(1) + "2"));
}

struct esc_case {
    const char* label;
    std::vector<step> steps;
};

class PrintDialogEsc : public PrintDialog, public ::testing::WithParamInterface<esc_case> {};

TEST_P(PrintDialogEsc, PrintsNothingAndLeavesTheScreenAsItWas) {
    auto before = snapshot();
    auto recs = run(GetParam().steps);
    EXPECT_TRUE(recs.empty());
    EXPECT_FALSE(fs::exists(sink));
    EXPECT_EQ(differences(snapshot(), before), "");
}

INSTANTIATE_TEST_SUITE_P(
    Fields, PrintDialogEsc,
    ::testing::Values(esc_case{"Start", {{"-409.600 ms", field_x, row1, {"Esc"}}}},
                      esc_case{"End",
                               {{"-409.600 ms", field_x, row1, {"Enter"}},
                                {"409.600 ms", field_x, row2, {"=3 ms", "Esc"}}}},
                      esc_case{"PageBreaks",
                               {{"-409.600 ms", field_x, row1, {"Enter"}},
                                {"409.600 ms", field_x, row2, {"Enter"}},
                                {"Yes", field_x, row3, {"Esc"}}}}),
    [](const auto& info) { return std::string(info.param.label); });

struct answer_case {
    const char* label;
    std::vector<std::string> keys;
    bool breaks;
};

class PageBreakAnswer : public PrintDialog, public ::testing::WithParamInterface<answer_case> {};

TEST_P(PageBreakAnswer, TurnsPageBreaksOnOrOff) {
    const answer_case& c = GetParam();
    auto keys = c.keys;
    keys.push_back("Enter");
    // 80 lines: with page breaks the first page takes 77 and the next the other 3.
    auto recs = run({{"-409.600 ms", field_x, row1, {"=0", "Enter"}},
                     {"409.600 ms", field_x, row2, {"=3950 us", "Enter"}},
                     {"Yes", field_x, row3, keys}});
    const std::string header = std::string(10, 'G') + "rnrnGrn";
    std::string with =
        "3" + header + std::string(77, 'G') + "Grnf" + header + std::string(3, 'G') + "Grnf2";
    EXPECT_EQ(compact(escp_shape(recs)), compact(c.breaks ? with : page(80) + "2"));
}

INSTANTIATE_TEST_SUITE_P(Answers, PageBreakAnswer,
                         ::testing::Values(answer_case{"OfferedYes", {}, true},
                                           answer_case{"Empty", {"Ctrl-Y"}, true},
                                           answer_case{"LowerY", {"=y"}, true},
                                           answer_case{"AnyTextWithY", {"=maybe"}, true},
                                           answer_case{"No", {"=No"}, false},
                                           answer_case{"OtherText", {"=off"}, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PrintDialog, AKeyStopsThePrintoutAndIsSwallowed) {
    const fs::path go = use_gated_printer();
    auto recs = run({{"-409.600 ms", field_x, row1, {"Enter"}},
                     {"409.600 ms", field_x, row2, {"Enter"}},
                     {"Yes", field_x, row3, {"=n", "Enter"}},
                     {"          Printing.....", 147 + 15, 212 + 19, {"=q"}, 442, go}});
    // Some of the lines, then the closing band, the form feed and the line spacing reset.
    std::string shape = escp_shape(recs);
    const std::string head = "3" + std::string(10, 'G') + "rnrnGrn";
    ASSERT_GT(shape.size(), head.size() + 5);
    EXPECT_EQ(shape.substr(0, head.size()), head);
    EXPECT_EQ(shape.substr(shape.size() - 5), "Grnf2");
    const std::string body = shape.substr(head.size(), shape.size() - head.size() - 5);
    EXPECT_EQ(body, std::string(body.size(), 'G'));
    EXPECT_LT(body.size(), 16385u);
    EXPECT_FALSE(KeyPressed()); // the key never reaches the command loop
    EXPECT_EQ(user.letter, 'q');
    EXPECT_EQ(layout.y_inc, 10);
}

TEST_F(PrintDialog, CtrlCStopsThePrintoutAndEndsTheProgram) {
    const fs::path go = use_gated_printer();
    feeder user({{"-409.600 ms", field_x, row1, {"Enter"}},
                 {"409.600 ms", field_x, row2, {"Enter"}},
                 {"Yes", field_x, row3, {"=n", "Enter"}},
                 {"          Printing.....", 147 + 15, 212 + 19, {"Ctrl-C"}, 442, go}});
    ::testing::internal::CaptureStdout();
    int code = -1;
    try {
        print_file();
    } catch (const program_halt& h) {
        code = h.code;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    user.join();
    EXPECT_EQ(user.failure(), "");
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("Program terminated by user"), std::string::npos) << out;
    // The printout ended as a key ends it; the line spacing reset after it is never sent.
    const std::string shape = escp_shape(split_escp(test::printed_bytes(sink)));
    const std::string head = "3" + std::string(10, 'G') + "rnrnGrn";
    ASSERT_GT(shape.size(), head.size() + 4);
    EXPECT_EQ(shape.substr(0, head.size()), head);
    EXPECT_EQ(shape.substr(shape.size() - 4), "Grnf");
    EXPECT_LT(shape.size(), head.size() + 16385 + 4);
}

} // namespace
} // namespace tarvik

// Pop-up windows and key reading.
#include <chrono>
#include <string>

#include "platform/runtime/dos.h"
#include "toolkit/windows.h"
#include "toolkit_fixture.h"

namespace tarvik::testing {
namespace {

using Windows = toolkit_test;

// The expected picture is worked out pixel by pixel: the old screen outside the window, colour 0
// on the frame, colour 7 elsewhere inside.
TEST_F(Windows, OpensFilledWithItsFrameFivePixelsInside) {
    paint_pattern();
    const snapshot before;
    gwindowrec w{rect::corners(100, 80, 300, 180)};
    open_window(w, 7, 0);
    EXPECT_EQ(GetColor(), 0); // prompts are written in the border colour
    const snapshot s;
    // The scan runs ten pixels past each edge of the window, so a fill or frame that spills
    // outside shows up as a difference from the snapshot.
    for (int y = 70; y <= 190; ++y)
        for (int x = 90; x <= 310; ++x) {
            const bool inside = x >= 100 && x <= 300 && y >= 80 && y <= 180;
            // For the window 100..300 by 80..180 the frame's sides lie at x = 100 + 5 and 300 - 5,
            // its top and bottom at y = 85 and 175.
            const bool frame = (x == 105 || x == 295) && y >= 85 && y <= 175;
            const bool frame_row = (y == 85 || y == 175) && x >= 105 && x <= 295;
            const int want = !inside ? before.at(x, y) : (frame || frame_row) ? 0 : 7;
            ASSERT_EQ(s.at(x, y), want) << "(" << x << ", " << y << ")";
        }
    close_window(w);
}

TEST_F(Windows, CloseRestoresEveryPixelWhateverWasDrawn) {
    struct row {
        const char* what;
        int x1, y1, x2, y2;
    };
    const row rows[] = {{"centred dialog", 169, 189, 519, 239},
                        {"at the screen's corner", 0, 0, 120, 60},
                        {"odd width, not byte aligned", 13, 301, 314, 401},
                        {"small", 400, 400, 420, 411}};
    for (const row& r : rows) {
        // Painting the pattern anew for each row keeps one case's leftovers out of the next one's
        // snapshot.
        paint_pattern();
        const snapshot before;
        gwindowrec w{rect::corners(r.x1, r.y1, r.x2, r.y2)};
        open_window(w, 7, 0);
        // Draw inside the window and across its edges, as a careless dialog might within
        // the window's own area.
        SetColor(12);
        Line(r.x1, r.y1, r.x2, r.y2);
        SetFillStyle(SolidFill, 3);
        Bar(r.x1 + 1, r.y1, r.x2, (r.y1 + r.y2) / 2);
        // As many characters as whole groups of eight pixels fit the width: 169 to 519 is 351
        // pixels, which gives 43.
        messagexy(r.x1, r.y1, std::string(static_cast<std::size_t>((r.x2 - r.x1 + 1) / 8), 'W'));
        close_window(w);
        const snapshot after;
        EXPECT_TRUE(after == before) << r.what << ": " << before.differences(after);
    }
}

TEST_F(Windows, NestedWindowsClosedInnerFirstRestoreTheScreen) {
    paint_pattern();
    const snapshot before;
    gwindowrec outer{rect::corners(150, 150, 450, 250)};
    open_window(outer, 7, 0);
    messagexy(170, 170, "From");
    // Taken after the text is written, so the later comparison covers the outer window's contents
    // as well as its frame.
    const snapshot with_outer;
    // The inner window overlaps the outer one's edge and the screen outside it.
    gwindowrec inner{rect::corners(400, 200, 560, 300)};
    open_window(inner, 1, 15);
    messagexy(420, 220, "Invalid");
    // The two windows share x 400..450 and y 200..250, so this close has to bring back a corner of
    // the outer window as well as bare screen.
    close_window(inner);
    const snapshot after_inner;
    EXPECT_TRUE(after_inner == with_outer) << with_outer.differences(after_inner);
    close_window(outer);
    const snapshot after_outer;
    EXPECT_TRUE(after_outer == before) << before.differences(after_outer);
}

TEST_F(Windows, ClosingTwiceLeavesTheScreenAlone) {
    paint_pattern();
    gwindowrec w{rect::corners(50, 50, 150, 100)};
    open_window(w, 7, 0);
    close_window(w);
    const snapshot restored;
    SetFillStyle(SolidFill, 9);
    // The bar covers the closed window's area and ten pixels around it, so a second restore would
    // paint over it and be noticed.
    Bar(40, 40, 160, 110);
    const snapshot drawn_after;
    close_window(w);
    EXPECT_TRUE(snapshot{} == drawn_after);
    // Checks the test itself: had the bar changed nothing, the comparison above would pass even if
    // the second close restored the old pixels.
    EXPECT_FALSE(drawn_after == restored);
}

// Key codes as ScanKey returns them: plain keys their character, extended keys their scan
// code plus 128 (Alt-9 and Alt-0, scan codes 128 and 129, unchanged).
TEST_F(Windows, ScanKeyCodes) {
    struct row {
        const char* key;
        unsigned code;
    };
    // F1 has scan code 59, the same number as the character ';', and the added 128 tells them
    // apart: 187 against 59. Alt-8, 127 + 128 = 255, is the last sum that fits in a byte.
    const row rows[] = {
        {"Esc", 27},    {"Enter", 13},  {"Tab", 9},     {"Backspace", 8}, {"Space", 32},
        {"a", 97},      {"A", 65},      {"7", 55},      {";", 59},        {"Ctrl-A", 1},
        {"Ctrl-Y", 25}, {"Ctrl-E", 5},  {"Ctrl-X", 24}, {"F1", 187},      {"F2", 188},
        {"F10", 196},   {"Home", 199},  {"Up", 200},    {"PgUp", 201},    {"Left", 203},
        {"Right", 205}, {"End", 207},   {"Down", 208},  {"PgDn", 209},    {"Ins", 210},
        {"Del", 211},   {"Alt-A", 158}, {"Alt-1", 248}, {"Alt-8", 255},   {"Alt-9", 128},
        {"Alt-0", 129}, {"Alt-Z", 172},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(host::press_key(r.key)) << r.key;
        EXPECT_EQ(ScanKey(), r.code) << r.key;
    }
    // A key typed while another waits keeps its place.
    press_keys("F1 x Up");
    EXPECT_EQ(ScanKey(), 187u);
    EXPECT_EQ(ScanKey(), unsigned('x'));
    EXPECT_EQ(ScanKey(), 200u);
}

// A 220 Hz tone that lasts 200 ms of the platform clock (scaled here), then stops.
TEST_F(Windows, BeepIsA220HzToneFor200Milliseconds) {
    // At this scale the 200 ms tone takes about 2 ms of real time.
    const double scale = 0.01;
    host::set_time_scale(scale);
    const speaker_log speaker;
    Beep();
    const auto& tones = speaker.all();
    // Stops the test here on a wrong count, because the lines below index both entries. A
    // frequency of 0 marks the end of the tone.
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].hz, 220u);
    EXPECT_EQ(tones[1].hz, 0u);
    const double ms = std::chrono::duration<double, std::milli>(tones[1].at - tones[0].at).count();
    // The bound is 200 * 0.01 * 0.95 = 1.9 ms. There is no upper limit, as a busy machine can
    // stretch the wait.
    EXPECT_GE(ms, 200 * scale * 0.95);
}

TEST_F(Windows, CtrlCEndsTheProgramWithExitCodeZero) {
    press_keys("Ctrl-C");
    ::testing::internal::CaptureStdout();
    // Stays -1 if ScanKey returns normally, so a halt that never comes fails the check for 0.
    int code = -1;
    try {
        ScanKey();
    } catch (const program_halt& h) {
        code = h.code;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("Program terminated by user"), std::string::npos) << out;
}

TEST_F(Windows, AbortWritesItsMessageAsTheLastLine) {
    ::testing::internal::CaptureStdout();
    int code = -1;
    try {
        misctool::Abort("Something went wrong");
    } catch (const program_halt& h) {
        code = h.code;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    // Calling back() on an empty string is undefined, so empty output has to end the test first.
    ASSERT_GE(out.size(), 1u);
    EXPECT_EQ(out.back(), '\n');
    EXPECT_NE(out.find("Something went wrong"), std::string::npos) << out;
}

} // namespace
} // namespace tarvik::testing

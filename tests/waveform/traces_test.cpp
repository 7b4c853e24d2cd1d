// Trace rendering, the zoom dialog and the pan steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "acquisition/settings.h"
#include "platform/host/host.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"
#include "tests/mouse_hand.h"
#include "tests/waveform/screen_fixture.h"
#include "toolkit/ui_state.h"
#include "waveform/layout.h"
#include "waveform/traces.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

using test::waveform_screen;

// Checks how captured samples become pixels and how zooming and panning move the window over the
// buffer. Tests fill the buffer from a function of the index, set the shared `view` and `captured`
// state, call the drawing or dialog code, then read back pixels, `view` fields or the running
// count of Line calls. The zoom figures depend on one another, so tests that skip the dialog set
// them together through `set_zoom_code`. Dialog tests queue their keys, or start a mouse hand,
// before calling `set_zoom`.
constexpr unsigned black = 0, green = 2, magenta = 5, white = 15;

// Colour tells the level as well as height does, which lets the checks see which level an edge
// belongs to.
unsigned level_colour(bool high) {
    return high ? magenta : green;
}

// Puts the view in the state the zoom dialog would leave for code z, without clamping `x_offset`;
// callers set that themselves. Code 4 gives 8 pixels a sample, 64 samples and a shift of 64 - 6 =
// 58.
void set_zoom_code(std::int32_t z) {
    view.zoom = z;
    view.x_inc = std::int32_t{1} << (z - 1);
    calc_samples();
    // Must follow `calc_samples`, which renews `samples_per_screen`. A pan step is a window less a
    // tenth, in integer division, so neighbouring windows overlap: 514 - 51 = 463.
    view.shift_size =
        static_cast<std::int16_t>(view.samples_per_screen - view.samples_per_screen / 10);
}

class Traces : public waveform_screen {
protected:
    // Draws bit 0 of the window into a viewport wide enough for every drawn sample, with
    // the trace's low level at screen y 150, and answers the Line calls it took.
    static std::uint64_t draw_wide(int bit = 0) {
        // The viewport starts at y 100, so `trace_y` 50 inside it is y 150 on the screen.
        SetViewPort(0, 100, 639, 200, true);
        ClearViewPort();
        trace_y = 50;
        // The counter keeps running across draws, so only the difference belongs to this one.
        const std::uint64_t before = trace_line_calls();
        draw_line(bit);
        return trace_line_calls() - before;
    }

    // Checks every drawn column against the picture a trace must give: sample k of the
    // window at its level from k x_inc on, and a full-height edge in the colour of the level
    // it leaves where sample k differs from sample k - 1.
    void expect_trace_picture(const std::function<bool(int)>& high, int left_x, int low_y,
                              int columns) {
        // The high level lies nine pixels above the low one.
        const int high_y = low_y - 9;
        int wrong = 0;
        for (int x = 0; x < columns; ++x) {
            const int k = x / view.x_inc;
            // Only the first column of a sample can hold an edge, and sample 0 has none because
            // nothing is drawn before it.
            const bool edge = x % view.x_inc == 0 && k >= 1 && high(k) != high(k - 1);
            const unsigned at_low = pixel(left_x + x, low_y);
            const unsigned at_high = pixel(left_x + x, high_y);
            // A point between the levels: coloured on an edge, black along a run.
            const unsigned middle = pixel(left_x + x, low_y - 4);
            bool ok;
            if (edge) {
                // Both directions end in the same outer pixels. When rising, the green edge covers
                // the low point and the new run the high one; when falling, the magenta edge
                // covers the high point and the new run the low one. Only the middle pixel shows
                // the direction.
                ok = middle == level_colour(high(k - 1)) &&
                     (high(k) ? at_high == magenta && at_low == green
                              : at_low == green && at_high == magenta);
            } else {
                ok = high(k) ? at_high == magenta && at_low == black && middle == black
                             : at_low == green && at_high == black && middle == black;
            }
            // Reports the first five bad columns and no more, since one shifted trace could
            // otherwise print hundreds of failures.
            if (!ok && ++wrong <= 5)
                ADD_FAILURE() << "column " << x << " (sample " << k << "): low " << at_low
                              << " middle " << middle << " high " << at_high;
        }
    }
};

// The cost is 2 lines plus 2 for each change inside the window, so a long run costs no more than a
// short one. Six changes give 14. A window at 1X draws 515 samples, indices 0 .. 514, so
// alternating samples make 514 changes and 1030 lines.
TEST_F(Traces, LineCallsPerRunAndPerEdge) {
    struct {
        const char* what;
        std::int32_t zoom;
        std::int32_t offset;
        std::function<bool(int)> high; // bit 0 of buffer index i
        std::uint64_t lines;
    } cases[] = {
        {"constant low", 1, 0, [](int) { return false; }, 2},
        {"constant high", 1, 0, [](int) { return true; }, 2},
        {"one change inside", 1, 0, [](int i) { return i >= 100; }, 4},
        {"a pulse: two changes", 1, 0, [](int i) { return i == 1 || i == 2; }, 6},
        {"six changes", 1, 0, [](int i) { return (i / 80) % 2 == 1; }, 14},
        {"change at the first sample", 1, 0, [](int i) { return i >= 1; }, 4},
        {"change between the last two samples", 1, 0, [](int i) { return i >= 514; }, 4},
        {"changes only outside the window", 1, 1000, [](int i) { return i < 1000 || i > 1514; }, 2},
        {"every sample", 1, 0, [](int i) { return i % 2 == 1; }, 2 * 514 + 2},
        {"every sample at the end of the buffer", 1, 16384 - 514, [](int i) { return i % 2 == 1; },
         2 * 514 + 2},
        {"every sample at 64X", 7, 0, [](int i) { return i % 2 == 1; }, 2 * 8 + 2},
        {"constant at 64X", 7, 400, [](int) { return true; }, 2},
    };
    for (auto& c : cases) {
        set_zoom_code(c.zoom);
        view.x_offset = c.offset;
        fill_buffer_with([&](int i) { return static_cast<std::uint16_t>(c.high(i) ? 1 : 0); });
        EXPECT_EQ(draw_wide(), c.lines) << c.what;
    }
}

TEST_F(Traces, PictureAtOneAndSixtyFourTimes) {
    // A pattern with single-sample pulses, long runs and changes at both window ends.
    auto pattern = [](int i) { return i % 7 == 0 || (i / 40) % 3 == 1 || i == 513 || i >= 16380; };
    // Sets the pattern in the lowest and the highest bit; this test draws bit 15, the top of the
    // word.
    fill_buffer_with([&](int i) { return static_cast<std::uint16_t>(pattern(i) ? 0x8001 : 0); });
    for (std::int32_t z : {1, 7}) {
        set_zoom_code(z);
        // The last offset is worked out after the zoom is set, because it depends on it: 15870 at
        // 1X and 16376 at 64X.
        for (std::int32_t offset : {0, 3, 16384 - view.samples_per_screen}) {
            SCOPED_TRACE(::testing::Message() << "zoom " << z << " offset " << offset);
            view.x_offset = offset;
            draw_wide(15);
            // One sample more than `samples_per_screen` is drawn: 515 columns at 1X and 9 * 64 =
            // 576 at 64X, both within the 640 of the viewport.
            const int columns = (view.samples_per_screen + 1) * view.x_inc;
            expect_trace_picture([&](int k) { return pattern(offset + k); }, 0, 150, columns);
        }
    }
}

TEST_F(Traces, EdgeAfterTheLastTwoSamples) {
    // At 1X index 514 is the last sample drawn, so the only change falls on the window's final
    // step.
    fill_buffer_with([](int i) { return static_cast<std::uint16_t>(i >= 514 ? 1 : 0); });
    draw_wide();
    // Rising edge at x 514 in the colour of the low level, then the last sample high.
    EXPECT_EQ(count_in_column(514, 142, 150, green), 9);
    EXPECT_EQ(pixel(514, 141), magenta);
    EXPECT_EQ(pixel(515, 141), magenta);
    EXPECT_EQ(pixel(513, 150), green);
    EXPECT_EQ(pixel(516, 141), black);
}

TEST_F(Traces, SixtyFourTimesInTheDataArea) {
    paint_first_screen();
    // Mode 3 shows sixteen traces from row 1 down, which puts trace 0 at low level y 60 and high
    // level y 51.
    captured.scope_mode = 3;
    set_zoom_code(7);
    view.x_offset = 0;
    // Trace 0: sample k high for odd k.
    fill_buffer_with([](int i) { return static_cast<std::uint16_t>(i % 2); });
    draw_data();
    // Samples 0 .. 6 lie in full inside the area, 64 pixels each.
    for (int k = 0; k <= 6; ++k) {
        const int y = k % 2 ? 51 : 60;
        // Starts one column late to skip the edge in each sample's first column, leaving 63 of the
        // 64 pixels. Sample 1 covers x 175 .. 237.
        EXPECT_EQ(count_in_row(y, 110 + 64 * k + 1, 110 + 64 * k + 63, level_colour(k % 2)), 63)
            << "sample " << k;
    }
    // Sample 7 in part, up to the clipped edge at 611; sample 8 not at all.
    EXPECT_EQ(count_in_row(51, 559, 611, magenta), 53);
    EXPECT_EQ(count_in_row(60, 559, 611, green), 0);
    // The pixel just right of the area keeps its colour 7, so the trace was clipped and did not
    // run on.
    EXPECT_EQ(pixel(612, 51), 7u);
}

// Modes 0 to 8 fix the number of traces whatever it was before, so their rows start from a
// different number. Other modes keep a previous 4, 8 or 16 and turn anything else, such as 40 or
// 0, into 16.
TEST_F(Traces, RowsByCaptureMode) {
    struct {
        std::int16_t mode;
        std::int16_t traces_before;
        std::int16_t traces;
        int first_row;
    } cases[] = {
        {0, 16, 4, 1},  {4, 16, 4, 1}, {1, 16, 8, 1}, {5, 4, 8, 1},    {2, 16, 8, 9},
        {6, 4, 8, 9},   {3, 4, 16, 1}, {7, 8, 16, 1}, {8, 4, 16, 1},   {9, 8, 8, 1},
        {9, 16, 16, 1}, {42, 4, 4, 1}, {-1, 8, 8, 1}, {42, 40, 16, 1}, {9, 0, 16, 1},
    };
    // With every bit low, a drawn row shows green at its low level and needs only one pixel to be
    // recognised.
    fill_buffer_with([](int) { return std::uint16_t{0}; });
    for (auto& c : cases) {
        view.signals_per_screen = c.traces_before;
        captured.scope_mode = c.mode;
        draw_data();
        EXPECT_EQ(view.signals_per_screen, c.traces) << "mode " << c.mode;
        for (int row = 1; row <= 16; ++row) {
            // Rows outside this range must be black, which also proves that the traces of the
            // previous case were erased.
            const bool drawn = row >= c.first_row && row < c.first_row + c.traces;
            EXPECT_EQ(pixel(300, 60 + 20 * (row - 1)), drawn ? green : black)
                << "mode " << c.mode << " row " << row;
        }
    }
}

TEST_F(Traces, BidirectionalModesDrawBitsZeroToSevenInRowsNineToSixteen) {
    // Bit b high exactly when b is odd: rows 9 .. 16 alternate low, high, low ...
    fill_buffer_with([](int) { return std::uint16_t{0xAAAA}; });
    for (std::int16_t mode : {2, 6}) {
        captured.scope_mode = mode;
        draw_data();
        // The upper eight rows must be empty over the full 502 pixels of the area, not only at one
        // sampled column.
        for (int row = 1; row <= 8; ++row)
            EXPECT_EQ(count_in_row(60 + 20 * (row - 1), 110, 611, black), 502) << row;
        for (int bit = 0; bit < 8; ++bit) {
            // Bit b belongs to row 9 + b, so bit 0 has its low level at y 220 and bit 7 at y 360.
            const int low = 60 + 20 * (8 + bit);
            const bool high = bit % 2 == 1;
            EXPECT_EQ(pixel(300, high ? low - 9 : low), level_colour(high)) << "bit " << bit;
            EXPECT_EQ(pixel(300, high ? low : low - 9), black) << "bit " << bit;
        }
    }
}

TEST_F(Traces, CapturePaletteFillsTheAreaWithTheBackground) {
    look.capture = true;
    look.colors = capture_palette;
    draw_data();
    // Rows 45 and 370 lie above the highest trace level, y 51, and below the lowest, y 360, so
    // nothing but the background can colour them.
    EXPECT_EQ(count_in_row(45, 110, 611, white), 502);
    EXPECT_EQ(count_in_row(370, 110, 611, white), 502);
}

TEST_F(Traces, DrawingNeverReadsPastTheBuffer) {
    // A view from a configuration file that breaks the invariant is pulled back before
    // anything is read; under the address sanitizer a read past index 16 416 would stop here.
    for (std::int32_t offset : {16384, 20000, 65535, -1, -100000}) {
        view.x_offset = offset;
        draw_data();
        EXPECT_GE(view.x_offset, 0);
        // At 1X the limit is 15870, and the extra sample drawn there is index 15870 + 514 = 16384,
        // the last one the tests fill.
        EXPECT_LE(view.x_offset, 16384 - view.samples_per_screen);
    }
}

class Zoom : public waveform_screen {
protected:
    // The base set-up has to come first, as it provides the machine and the screen that the
    // painting draws on.
    void SetUp() override {
        waveform_screen::SetUp();
        paint_first_screen();
    }
    // Queues the keys before the dialog opens; `set_zoom` then runs on the same thread and finds
    // them waiting.
    static void keys(std::initializer_list<const char*> names) {
        for (auto* k : names) ASSERT_TRUE(host::press_key(k)) << k;
    }
    static int thumb_width() { return count_in_row(378, 126, 600, white) + 2; }
};

TEST_F(Zoom, KeysChooseTheCodeAndItsFigures) {
    // One key both chooses and closes the dialog, with no Enter, in either case or with Alt.
    // Samples are 514 divided by `x_inc` and rounded down, so 4X gives 128 and a shift of 128 - 12
    // = 116. At 64X a tenth of 8 is 0, so the shift is the whole window.
    struct {
        const char* key;
        std::int32_t zoom, x_inc;
        std::int16_t samples, shift;
    } cases[] = {
        {"x", 7, 64, 8, 8},     {"1", 1, 1, 514, 463}, {"2", 2, 2, 257, 232},
        {"4", 3, 4, 128, 116},  {"8", 4, 8, 64, 58},   {"6", 5, 16, 32, 29},
        {"3", 6, 32, 16, 15},   {"X", 7, 64, 8, 8},    {"Alt-1", 1, 1, 514, 463},
        {"Alt-X", 7, 64, 8, 8},
    };
    for (auto& c : cases) {
        keys({c.key});
        set_zoom();
        EXPECT_EQ(view.zoom, c.zoom) << c.key;
        EXPECT_EQ(view.x_inc, c.x_inc) << c.key;
        EXPECT_EQ(view.samples_per_screen, c.samples) << c.key;
        EXPECT_EQ(view.shift_size, c.shift) << c.key;
    }
}

// The highlight wraps at both ends: Up from code 1 gives 7 and Down from 7 gives 1. Esc keeps the
// code the arrows reached rather than restoring the old one, and unknown keys change nothing.
TEST_F(Zoom, ArrowsMoveTheHighlightAndTheCode) {
    struct {
        std::int32_t from;
        std::vector<const char*> keys;
        std::int32_t to;
    } cases[] = {
        {1, {"Down", "Enter"}, 2},   {1, {"Up", "Esc"}, 7},        {7, {"Down", "Enter"}, 1},
        {3, {"Up", "Up", "Esc"}, 1}, {4, {"q", "F6", "Enter"}, 4}, {2, {"Esc"}, 2},
    };
    for (auto& c : cases) {
        set_zoom_code(c.from);
        for (auto* k : c.keys) ASSERT_TRUE(host::press_key(k));
        set_zoom();
        EXPECT_EQ(view.zoom, c.to) << "from " << c.from;
        EXPECT_EQ(view.x_inc, 1 << (c.to - 1));
    }
}

TEST_F(Zoom, MouseOnAButtonAndTheRightButton) {
    // The window's buttons are centred at x 456, y 120 + 20 k.
    {
        // 260 is 120 + 20 * 7, the button of code 7; the click at 180 below hits that of code 3.
        test::mouse_hand hand(test::click_at(456, 260));
        set_zoom();
    }
    EXPECT_EQ(view.zoom, 7);
    {
        test::mouse_hand hand(test::click_at(456, 180));
        set_zoom();
    }
    EXPECT_EQ(view.zoom, 3);
    {
        test::mouse_hand hand(
            {test::press(host::mouse_button::right), test::release(host::mouse_button::right)});
        set_zoom();
    }
    EXPECT_EQ(view.zoom, 3);
    // The dialog must not return with the right button still marked as down, or the next reader of
    // `user` would take it for a new press.
    EXPECT_FALSE(user.right);
}

TEST_F(Zoom, ThumbWidthFollowsTheZoom) {
    view.x_cursor = view.y_cursor = 10000; // marks away from the thumb
    captured.trigger_point = 10000;
    keys({"x"});
    set_zoom();
    // At 64X the thumb is two pixels wide, x 124 and 125, and at 1X five, up to x 128. The pixel
    // after it is checked as well, so a wider thumb fails too.
    EXPECT_EQ(count_in_row(378, 124, 125, white), 2);
    EXPECT_EQ(pixel(126, 378), 7u);
    keys({"1"});
    set_zoom();
    EXPECT_EQ(count_in_row(378, 124, 128, white), 5);
    EXPECT_EQ(pixel(129, 378), 7u);
}

TEST_F(Zoom, ZoomingOutAtTheEndOfTheBufferPullsTheWindowBack) {
    set_zoom_code(7);
    // The last offset at 64X. At 1X the window needs 514 samples, so the same left edge would run
    // past the end and the offset falls back to 15870.
    view.x_offset = 16384 - 8;
    keys({"1"});
    set_zoom();
    EXPECT_EQ(view.x_offset, 16384 - 514);
    // Zooming in keeps the left edge.
    view.x_offset = 1000;
    keys({"x"});
    set_zoom();
    EXPECT_EQ(view.x_offset, 1000);
}

TEST_F(Zoom, CodeOutsideTheTableOpensOnOneX) {
    for (std::int32_t bad : {0, 8, -5, 1000}) {
        // Only the code is spoiled; Enter then accepts whatever the dialog highlights, and the
        // figures must come out as those of 1X.
        view.zoom = bad;
        keys({"Enter"});
        set_zoom();
        EXPECT_EQ(view.zoom, 1) << bad;
        EXPECT_EQ(view.x_inc, 1);
        EXPECT_EQ(view.samples_per_screen, 514);
    }
}

class Pan : public waveform_screen {
protected:
    void SetUp() override {
        waveform_screen::SetUp();
        paint_first_screen();
    }
};

// A step is `shift_size`: 463 at 1X, 58 at code 4 and 8 at 64X. From 15400 a step right fits and
// gives 15863; from 15500 it would give 15963 and stops at 15870. To the left the limit is 0.
TEST_F(Pan, StepsAndTheirLimits) {
    struct {
        std::int32_t zoom;
        std::int32_t from;
        bool right;
        std::int32_t to;
    } cases[] = {
        {1, 100, false, 0},       {1, 463, false, 0},      {1, 1000, false, 537},
        {1, 15870, false, 15407}, {1, 0, true, 463},       {1, 16000, true, 15870},
        {1, 15500, true, 15870},  {1, 15870, true, 15870}, {1, 15400, true, 15863},
        {7, 0, true, 8},          {7, 8, false, 0},        {7, 16376, true, 16376},
        {7, 16370, true, 16376},  {4, 30, false, 0},
    };
    for (auto& c : cases) {
        // Also sets the step size and the right-hand limit, so it has to run for each row.
        set_zoom_code(c.zoom);
        view.x_offset = c.from;
        if (c.right)
            pan_right();
        else
            pan_left();
        EXPECT_EQ(view.x_offset, c.to)
            << (c.right ? "right" : "left") << " from " << c.from << " at zoom " << c.zoom;
    }
}

TEST_F(Pan, LeftAtTheStartRedrawsNothingAndRightAtTheEndRedrawsTheSameWindow) {
    // Cut to 16 bits, this varies all over the buffer, so a window moved by even a few samples
    // would change the picture.
    fill_buffer_with([](int i) { return static_cast<std::uint16_t>(i * 7); });
    captured.scope_mode = 3;
    draw_data();
    std::vector<std::uint8_t> before(platform::screen_pixels), after(platform::screen_pixels);
    view.x_offset = 0;
    update_screen();
    platform::copy_screen(before.data());
    std::uint64_t lines = trace_line_calls();
    pan_left();
    platform::copy_screen(after.data());
    // Equal pixels alone could not tell a skipped redraw from an identical one; the unchanged line
    // count shows that nothing was drawn.
    EXPECT_EQ(trace_line_calls(), lines);
    EXPECT_EQ(before, after);

    view.x_offset = 16384 - 514;
    update_screen();
    platform::copy_screen(before.data());
    lines = trace_line_calls();
    pan_right();
    platform::copy_screen(after.data());
    // At the right end the traces are drawn again although the offset cannot grow, and the picture
    // must come out the same pixel for pixel.
    EXPECT_GT(trace_line_calls(), lines);
    EXPECT_EQ(view.x_offset, 16384 - 514);
    EXPECT_EQ(before, after);
}

} // namespace
} // namespace tarvik

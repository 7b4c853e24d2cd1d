// The first screen, the pan bar and the status panel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "acquisition/settings.h"
#include "platform/runtime/graph.h"
#include "tests/waveform/screen_fixture.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "waveform/layout.h"
#include "waveform/traces.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

using test::waveform_screen;

constexpr unsigned black = 0, green = 2, red = 4, magenta = 5, grey = 7, yellow = 14, white = 15;

// Adds nothing to the shared fixture; TEST_F takes the class name as the suite name, so this gives
// the whole-screen tests a suite of their own.
class FirstScreen : public waveform_screen {};

TEST_F(FirstScreen, FrameTitleAndMenu) {
    paint_first_screen();
    // The two rectangles and the short lines joining them 30 pixels from each corner.
    for (auto [x, y] : {std::pair{2, 2},
                        {637, 477},
                        {2, 477},
                        {637, 2},
                        {12, 12},
                        {627, 467},
                        {320, 2},
                        {320, 12},
                        {2, 240},
                        {627, 240}})
        EXPECT_EQ(pixel(x, y), black) << x << "," << y;
    for (auto [x, y] : {std::pair{30, 7},
                        {7, 30},
                        {609, 7},
                        {632, 30},
                        {30, 472},
                        {609, 472},
                        {7, 449},
                        {632, 449}})
        EXPECT_EQ(pixel(x, y), black) << "joining line at " << x << "," << y;
    // The joining lines stand 30 pixels in from each corner, so nearer to the corner the gap
    // between the two frames must still show the background.
    EXPECT_EQ(pixel(7, 7), grey);
    EXPECT_EQ(pixel(20, 7), grey);

    // The expected title is taken from version itself, so a new wording needs no change here.
    // Characters are 8 pixels wide, so a title centred at 319 starts 4 pixels per character to the
    // left of it.
    const std::string banner = version;
    EXPECT_EQ(text_at(319 - 4 * static_cast<int>(banner.size()), 4, static_cast<int>(banner.size()),
                      grey),
              banner);

    // Menu buttons centred at 127, 254, 381, 508 on y 27; their titles start 4 pixels inside.
    struct {
        int centre;
        const char* drawn;
        // The "^" is not drawn but counts in the button's width. "fIle" counts as 5 characters, so
        // the half width is 20: the text starts at 107 and the outline lies at 103 and 151.
        int title_chars; // with the "^"
    } buttons[] = {{127, "fIle", 5}, {254, "Config", 7}, {381, "Scope", 6}, {508, "Run", 4}};
    for (auto& b : buttons) {
        // Half the title's width in pixels, with the "^" counted.
        const int w = 8 * b.title_chars / 2;
        EXPECT_EQ(text_at(b.centre - w, 24, static_cast<int>(std::string(b.drawn).size()), grey),
                  b.drawn);
        EXPECT_EQ(pixel(b.centre - w - 4, 21), black) << "outline of " << b.drawn;
        EXPECT_EQ(pixel(b.centre + w + 4, 33), black) << "outline of " << b.drawn;
    }
}

TEST_F(FirstScreen, NamesBoxesAndTraces) {
    paint_first_screen();
    // Rows count from 1 but the default names count from 0, so row 1 is "Trace  0" and row 16 is
    // "Trace 15".
    for (int k = 1; k <= 16; ++k) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "Trace %2d", k - 1);
        // The y of the row's low level: 60 for row 1, then 20 further down for each row, up to 360
        // for row 16.
        const int low = 60 + (k - 1) * 20;
        EXPECT_EQ(text_at(20, low - 10, 8, grey), expected);
        for (int x : {100, 613}) {
            // The band between the row's low and high level, in the box colour (the
            // column's outline takes the top of row 1 and the bottom of row 16).
            EXPECT_EQ(count_in_column(x + 4, low - 8, low - 1, white), 8) << "row " << k;
            // Row 16 has no gap to check: its low level, 360, is also the bottom outline of the
            // box column, and 365 lies outside it.
            if (k < 16) {
                EXPECT_EQ(pixel(x + 4, low + 5), grey) << "gap under row " << k;
                EXPECT_EQ(pixel(x, low + 5), black) << "outline";
            }
        }
        // No capture yet (capture mode 0, four traces): an all-zero buffer shows traces 0 .. 3
        // at their low level across the data area, and the rows below stay empty.
        EXPECT_EQ(pixel(300, low), k <= 4 ? green : black) << "row " << k;
        EXPECT_EQ(pixel(611, low), k <= 4 ? green : black) << "row " << k;
        EXPECT_EQ(pixel(300, low - 9), black) << "row " << k;
    }
    EXPECT_EQ(pixel(104, 51), black);
    EXPECT_EQ(pixel(104, 360), black);
    EXPECT_EQ(pixel(612, 60), grey) << "the data area ends at 611";
    EXPECT_EQ(pixel(109, 60), grey) << "the data area starts at 110";
    EXPECT_EQ(pixel(300, 40), black);
    EXPECT_EQ(pixel(300, 370), black);
    EXPECT_EQ(pixel(300, 371), grey);

    // The marks: trigger point 0 at x 110, X cursor 1 at 111, Y cursor 4 at 114, each from
    // y 52 to 360, drawn by exclusive-or over the traces.
    EXPECT_EQ(pixel(110, 200), red);
    EXPECT_EQ(pixel(111, 200), white);
    EXPECT_EQ(pixel(114, 200), yellow);
    // Exclusive-or works on the colour numbers: 15 ^ 2 is 13, so the crossing shows neither the
    // mark's colour nor the trace's.
    EXPECT_EQ(pixel(111, 60), white ^ green);
    // Rows 52 to 360 are 309 pixels. The four traces lie at their low levels 60, 80, 100 and 120,
    // and on each of these rows the mark is not plain white.
    EXPECT_EQ(count_in_column(111, 52, 360, white), 309 - 4);
    EXPECT_EQ(pixel(111, 51), black);
    EXPECT_EQ(pixel(111, 361), black);
}

TEST_F(FirstScreen, PanBarStatusPanelAndBottomLine) {
    paint_first_screen();
    EXPECT_EQ(pixel(110, 372), black);
    EXPECT_EQ(pixel(611, 385), black);
    EXPECT_EQ(pixel(300, 378), grey);
    // Thumb at x_offset 0, 1X: 124 .. 128, under the marks of the trigger (124) and the
    // Y cursor (125).
    EXPECT_EQ(pixel(124, 378), red);
    // The X cursor, index 1, falls on column 125 as well. The Y cursor is drawn after it, so
    // yellow is what remains.
    EXPECT_EQ(pixel(125, 378), yellow);
    // Of the five thumb pixels, 124 and 125 are hidden by marks. White is left at 126, 127 and
    // 128, and the range runs on to 130 to catch a thumb that is too wide.
    EXPECT_EQ(count_in_row(378, 126, 130, white), 3);
    EXPECT_EQ(pixel(129, 378), grey);
    // The arrows at the two ends.
    EXPECT_EQ(pixel(116, 378), white);
    EXPECT_EQ(pixel(112, 374), black);
    EXPECT_EQ(pixel(605, 378), white);
    EXPECT_EQ(pixel(609, 383), black);

    // Panel frame, twice.
    for (auto [x, y] : {std::pair{110, 390}, {111, 391}, {611, 459}, {610, 458}})
        EXPECT_EQ(pixel(x, y), black);
    EXPECT_EQ(pixel(112, 392), grey);

    // The times follow from the marks' indices at 50 us a sample with the trigger at 0: X at 1
    // gives 50 us, Y at 4 gives 200 us, and the distance of 3 samples gives 150 us. The trigger
    // word reads "Undefined" because the mask is 0. Values are padded on the left to 11
    // characters.
    struct {
        int x, y;
        const char* text;
    } texts[] = {
        {123, 401, "X cursor :"},          {215, 401, "  50.000 us"},
        {123, 415, "Y cursor :"},          {215, 415, " 200.000 us"},
        {123, 429, "X to Y   : "},         {215, 429, " 150.000 us"},
        {123, 443, "Timebase :"},          {215, 443, "      50 us"},
        {366, 401, "Zoom         :"},      {490, 401, "         1X"},
        {366, 415, "trigger Word :"},      {490, 415, "  Undefined"},
        {366, 429, "trigger mask : "},     {490, 429, "      0000H"},
        {366, 443, "trigger Mode : "},     {490, 443, "     16 BIT"},
        {50, 469, "Printer port = 0378H"}, {269, 469, "File : Not yet specified."},
    };
    // The length read from the screen is that of the expected text, blanks included, so the
    // padding is checked too.
    for (auto& t : texts)
        EXPECT_EQ(text_at(t.x, t.y, static_cast<int>(std::string(t.text).size()), grey), t.text)
            << "at " << t.x << "," << t.y;
    // The hot-key letters are red.
    EXPECT_EQ(count_in_row(403, 123, 130, red) > 0, true) << "X of X cursor";
}

TEST_F(FirstScreen, WholeScreenMatchesTheReference) {
    // A capture-like buffer so that the reference shows levels, edges and both colours.
    fill_buffer_with([](int i) { return static_cast<std::uint16_t>(i * 37 / 16); });
    captured.scope_mode = 3;
    paint_first_screen();
    // The title is checked as text above; the banner's wording is not this picture's concern.
    SetViewPort(0, 0, 639, 479, true);
    // The bar covers x 31 to 608 and y 3 to 11, which is just inside the joining lines at 30 and
    // 609 and the frame lines at 2 and 12. These therefore stay part of the comparison.
    SetFillStyle(SolidFill, grey);
    Bar(31, 3, 608, 11);
    expect_golden_screen("first_screen");
}

TEST_F(FirstScreen, MonochromeAndCapturePalette) {
    struct {
        bool mono, capture;
        unsigned box, thumb, x_mark, data_background;
    } cases[] = {
        {false, false, white, white, white, black},
        {true, false, black, black, black, black},
        {false, true, black, white, white, white},
    };
    for (auto& c : cases) {
        // Needed in each pass: look.colors is set for the capture case alone, and painting works
        // on shared state that the next case must not inherit.
        reset_state();
        look.mono_flag = c.mono;
        look.capture = c.capture;
        if (c.capture) look.colors = capture_palette;
        // Index 5000 puts the mark at 269, while the thumb ends at 128. With the usual index 1 the
        // mark would lie on the thumb, under the Y cursor's mark.
        view.x_cursor = 5000; // its pan-bar mark clear of the thumb
        paint_first_screen();
        EXPECT_EQ(pixel(104, 55), c.box) << c.mono << c.capture;
        EXPECT_EQ(pixel(617, 55), c.box) << c.mono << c.capture;
        // Column 127 belongs to the thumb (124 to 128) but is clear of the trigger and Y cursor
        // marks at 124 and 125.
        EXPECT_EQ(pixel(127, 378), c.thumb) << c.mono << c.capture;
        EXPECT_EQ(pixel(locate(cursor_mark::x), 378), c.x_mark) << c.mono << c.capture;
        EXPECT_EQ(pixel(300, 45), c.data_background) << c.mono << c.capture;
    }
}

class PanBar : public waveform_screen {};

TEST_F(PanBar, ThumbAtTheZoomsAndOffsets) {
    struct {
        std::int32_t zoom, offset;
        int left_end, right_end;
    } cases[] = {
        {1, 0, 124, 128},                         // 514 samples: width 14, thumb 5 pixels
        {7, 0, 124, 125},                         // 8 samples: width 0, thumb 2 pixels
        {1, 15870, 583, 587},                     // the last window at 1X
        {7, 8192, 361, 362},  {4, 100, 127, 128}, // 64 samples: width 1
    };
    for (auto& c : cases) {
        view.zoom = c.zoom;
        // A zoom code z stands for a factor of 2 to the power z - 1, so code 7 is 64X.
        // calc_samples comes after both assignments so that the window's sample count fits the new
        // zoom: 514 samples at 1X, 64 at code 4, 8 at code 7.
        view.x_inc = 1 << (view.zoom - 1);
        calc_samples();
        view.x_offset = c.offset;
        view.x_cursor = view.y_cursor = -1; // off the buffer: no marks in the bar
        // The trigger index is unsigned and cannot be -1, so it is put beyond the buffer's end
        // instead. Any mark left in the bar could cover the thumb or, being white itself, be
        // counted as part of it.
        captured.trigger_point = 0xFFFF;
        setup_lower_pan_bar();
        EXPECT_EQ(pixel(c.left_end - 1, 378), grey) << c.zoom << "/" << c.offset;
        EXPECT_EQ(count_in_row(378, c.left_end, c.right_end, white), c.right_end - c.left_end + 1)
            << c.zoom << "/" << c.offset;
        EXPECT_EQ(pixel(c.right_end + 1, 378), grey) << c.zoom << "/" << c.offset;
        EXPECT_EQ(count_in_column(c.left_end, 372, 385, white), 10) << "rows 374 .. 383";
    }
}

TEST_F(PanBar, MarksAndLocate) {
    // The expected columns fit 124 + p * 473 / 16384 with the fraction rounded up. Index 1 already
    // moves to 125, 8192 gives 236.5 and so 361, and -500 gives -14.4 and so 110. locate does not
    // limit the index; leaving out marks outside the buffer is a matter for the drawing.
    struct {
        std::int32_t p;
        int x;
    } cases[] = {{0, 124}, {16384, 597}, {8192, 361}, {1, 125}, {16383, 597}, {-500, 110}};
    for (auto& c : cases) {
        // trigger_point is unsigned, so -500 would wrap to 65036; the negative index is tried on
        // the two signed cursors only.
        if (c.p >= 0) {
            captured.trigger_point = static_cast<std::uint16_t>(c.p);
            EXPECT_EQ(locate(cursor_mark::trigger), c.x) << c.p;
        }
        view.x_cursor = static_cast<std::int16_t>(c.p);
        EXPECT_EQ(locate(cursor_mark::x), c.x);
        view.y_cursor = static_cast<std::int16_t>(c.p);
        EXPECT_EQ(locate(cursor_mark::y), c.x);
    }
    // Offset 5000 moves the thumb's left end to 269, right of the three marks at 153, 182 and 211.
    view.x_offset = 5000; // the thumb out of the way
    view.x_cursor = 1000;
    view.y_cursor = 2000;
    captured.trigger_point = 3000;
    setup_lower_pan_bar();
    EXPECT_EQ(count_in_column(locate(cursor_mark::x), 374, 383, white), 10);
    EXPECT_EQ(count_in_column(locate(cursor_mark::y), 374, 383, yellow), 10);
    EXPECT_EQ(count_in_column(locate(cursor_mark::trigger), 374, 383, red), 10);
    // Later marks overdraw earlier ones.
    view.x_cursor = view.y_cursor = 1000;
    captured.trigger_point = 1000;
    setup_lower_pan_bar();
    EXPECT_EQ(count_in_column(locate(cursor_mark::x), 374, 383, red), 10);
}

TEST_F(PanBar, MarksOfIndicesOutsideTheBufferAreLeftOut) {
    view.x_offset = 5000;
    for (std::int16_t p :
         {std::int16_t{-1}, std::int16_t{-500}, std::int16_t{16385}, std::int16_t{17000}}) {
        // The last index that gets a mark is 16384, so 16385 is the first one too far and -1 the
        // first one too low.
        view.x_cursor = view.y_cursor = p;
        captured.trigger_point = 0xFFFF;
        setup_lower_pan_bar();
        EXPECT_EQ(count_in_row(378, 0, 639, yellow), 0) << p;
        EXPECT_EQ(count_in_row(378, 0, 639, red), 0) << p;
        // White can be checked only outside the bar, because the arrows and the thumb inside it
        // are white too. A mark placed by locate without a range check would show up there: index
        // -500 gives column 110, and 17000 lies beyond the place of 16384.
        EXPECT_EQ(count_in_row(378, 0, 109, white), 0) << p;
        EXPECT_EQ(count_in_row(378, 612, 639, white), 0) << p;
    }
}

TEST_F(PanBar, WiderLogicalScreen) {
    // With /SPECIAL the layout is worked out for a maximum x of 675.
    look.special_flag = true;
    EXPECT_EQ(get_maxx(), 675);
    captured.trigger_point = 16384;
    // The maximum x grows from 639 to 675, and the 36 extra pixels all go into the track: its
    // length rises from 473 to 509 and its last hit column from 600 to 636.
    EXPECT_EQ(locate(cursor_mark::trigger), 124 + 509);
    EXPECT_TRUE(check_lower_bar(636, 378));
    EXPECT_FALSE(check_lower_bar(637, 378));
    // look is shared program state, so the wider layout is switched off again. The checks above
    // are EXPECTs, which do not leave the test, so this line is reached even when one of them
    // fails.
    look.special_flag = false;
}

TEST_F(PanBar, TrackHitTest) {
    // The hit area includes its edges: x 123 to 600 and y 372 to 384. The arrows at 116 and 605
    // lie outside it, and 65535 is the largest value the 16-bit parameters can hold.
    struct {
        int x, y;
        bool hit;
    } cases[] = {{123, 378, true},  {600, 378, true},  {122, 378, false}, {601, 378, false},
                 {300, 372, true},  {300, 384, true},  {300, 371, false}, {300, 385, false},
                 {116, 378, false}, {605, 378, false}, {0, 0, false},     {65535, 378, false}};
    for (auto& c : cases)
        EXPECT_EQ(check_lower_bar(static_cast<std::uint16_t>(c.x), static_cast<std::uint16_t>(c.y)),
                  c.hit)
            << c.x << "," << c.y;
}

class StatusPanel : public waveform_screen {
protected:
    // Reads value k of the panel, 1 to 4 in the left column and 5 to 8 in the right, 14 pixels
    // apart. Field 6, the trigger word, is thus at (490, 415).
    std::string field(int k) {
        const int x = k <= 4 ? 215 : 490;
        const int y = 401 + 14 * ((k - 1) % 4);
        return text_at(x, y, 11, grey);
    }
    // Paints an area in colour 9, which none of the checked texts or marks use, so a pixel that
    // still reads 9 has not been redrawn. The viewport is first set to the whole screen because
    // Bar's coordinates are relative to it.
    static void smudge(int x1, int y1, int x2, int y2) {
        SetViewPort(0, 0, 639, 479, true);
        SetFillStyle(SolidFill, 9);
        Bar(x1, y1, x2, y2);
    }
};

TEST_F(StatusPanel, TriggerFields) {
    paint_first_screen();
    // A mask of 0 makes the word "Undefined" whatever its bits are, as the first and last cases
    // show with 1234H and FFFFH.
    struct {
        std::uint16_t word, mask;
        const char* word_text;
        const char* mask_text;
    } cases[] = {
        {0x1234, 0, "  Undefined", "      0000H"},
        {0x00FF, 0x00FF, "      00FFH", "      00FFH"},
        {0x0005, 0x000F, "      0005H", "      000FH"},
        {0xFFFF, 0, "  Undefined", "      0000H"},
    };
    for (auto& c : cases) {
        settings.trigger_word = c.word;
        settings.trigger_mask = c.mask;
        // Force is raised for this one call and dropped straight after, so that later updates
        // redraw only what has changed.
        layout.force = true;
        update_display();
        layout.force = false;
        EXPECT_EQ(field(6), c.word_text);
        EXPECT_EQ(field(7), c.mask_text);
    }
}

// At FAST before a calibrated period, every time is zero: a cursor before the trigger shows
// zero, not a negative zero.
TEST_F(StatusPanel, UncalibratedFastTimesShowZeroWithoutSign) {
    paint_first_screen();
    settings.timebase = 1;
    captured.clk = 0;
    // The X cursor at 40 lies 60 samples before the trigger. In floating point, -60 times a period
    // of 0 is -0.0, which would normally be printed with a minus sign.
    captured.trigger_point = 100;
    view.x_cursor = 40;
    view.y_cursor = 104;
    layout.force = true;
    update_display();
    layout.force = false;
    EXPECT_EQ(field(1), "   0.000 us");
    EXPECT_EQ(field(2), "   0.000 us");
    EXPECT_EQ(field(3), "   0.000 us");
}

TEST_F(StatusPanel, UnchangedValuesAreNotRedrawn) {
    paint_first_screen();
    // Paint over every value and the bottom line; with nothing changed, nothing is redrawn.
    smudge(215, 401, 300, 451);
    smudge(490, 401, 577, 451);
    smudge(50, 469, 400, 476);
    // update_display goes by the values it showed last, not by what is on the screen, so it does
    // not notice that they have been painted over.
    update_display();
    EXPECT_EQ(pixel(250, 403), 9u);
    EXPECT_EQ(pixel(530, 417), 9u);
    EXPECT_EQ(pixel(60, 470), 9u);
    // With force, the bottom line is drawn again.
    layout.force = true;
    update_display();
    layout.force = false;
    EXPECT_EQ(text_at(50, 469, 20, grey), "Printer port = 0378H");
}

TEST_F(StatusPanel, ChangingOnlyThePortRedrawsTheWholeBottomLine) {
    paint_first_screen();
    // The whole line is painted over, so the file text can reappear only if the port's change
    // redraws that half as well.
    smudge(50, 469, 589, 476);
    settings.prt_port = 0x278;
    update_display();
    EXPECT_EQ(text_at(50, 469, 20, grey), "Printer port = 0278H");
    EXPECT_EQ(text_at(269, 469, 25, grey), "File : Not yet specified.");
    settings.design_name = "DEMO";
    update_display();
    // The name is filled up with blanks to 18 characters, the length of "Not yet specified.", so
    // that nothing of the longer text stays behind "DEMO".
    EXPECT_EQ(text_at(269, 469, 25, grey), "File : DEMO              ");
    settings.zr16 = true;
    settings.zr16_port = 0x300;
    settings.design_name = "";
    update_display();
    // The card's text takes the place of the printer port's. Its 25 characters end at x 249, short
    // of the file text at 269.
    EXPECT_EQ(text_at(50, 469, 25, grey), "ZR16 card active at 0300H");
}

TEST_F(StatusPanel, ValuesFromOutsideTheirTables) {
    paint_first_screen();
    // None of these codes has an entry to show. Such a field becomes 11 blanks, which also wipes
    // out the value shown before, while the cursor's time turns into 0 without a unit.
    struct {
        std::uint16_t timebase, width;
        std::int32_t zoom;
        const char* cursor_time;
    } cases[] = {
        {7, 0, 0, "   0.000   "},
        {8, 5, 8, "   0.000   "},
        {0, 65535, -3, "   0.000   "},
    };
    for (auto& c : cases) {
        settings.timebase = c.timebase;
        settings.width_mode = c.width;
        view.zoom = c.zoom;
        update_display();
        EXPECT_EQ(field(4), std::string(11, ' ')) << "timebase " << c.timebase;
        EXPECT_EQ(field(5), std::string(11, ' ')) << "zoom " << c.zoom;
        EXPECT_EQ(field(8), std::string(11, ' ')) << "width " << c.width;
        EXPECT_EQ(field(1), c.cursor_time);
    }
    // Valid codes after the bad ones bring the fields back. At FAST the timebase field shows the
    // measured period, here 1.5 as "1.50 us".
    settings.timebase = 1;
    captured.clk = 1.5;
    settings.width_mode = 3;
    view.zoom = 7;
    update_display();
    EXPECT_EQ(field(4), "    1.50 us");
    EXPECT_EQ(field(5), "        64X");
    EXPECT_EQ(field(8), " 8 BIT BIDI");
}

TEST_F(FirstScreen, BadCountsAndOffsetsPaintSafely) {
    // Values a configuration file can bring: too many traces, an offset past the buffer, a
    // capture mode outside the table.
    view.signals_per_screen = 40;
    view.x_offset = 20000;
    captured.scope_mode = 42;
    view.x_cursor = 30000;
    view.y_cursor = -30000;
    captured.trigger_point = 20000;
    view.x_inc = 0;
    paint_first_screen();
    // paint_first_screen writes corrected values back into view: a step of at least 1, no more
    // than 16 traces, and the offset of the last full window, 16384 - 514 = 15870.
    EXPECT_EQ(view.x_inc, 1);
    EXPECT_EQ(view.signals_per_screen, 16);
    EXPECT_EQ(view.x_offset, 16384 - 514);
    EXPECT_EQ(text_at(20, 350, 8, grey), "Trace 15");
    EXPECT_EQ(count_in_row(200, 110, 611, white), 0) << "no marks drawn";
    // The cursor and trigger indices are not corrected, only left undrawn. The time still follows
    // from them: 30000 - 20000 is 10000 samples, and at 50 us each that makes 500 ms.
    EXPECT_EQ(text_at(215, 401, 11, grey), " 500.000 ms");
}

} // namespace
} // namespace tarvik

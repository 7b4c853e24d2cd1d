// The marks, the cursor dialogs and the drag.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/settings.h"
#include "platform/host/host.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"
#include "tests/mouse_hand.h"
#include "tests/waveform/screen_fixture.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "waveform/cursors.h"
#include "waveform/layout.h"
#include "waveform/traces.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

using test::waveform_screen;
constexpr unsigned black = 0, red = 4, grey = 7, yellow = 14, white = 15;

void set_zoom_code(std::int32_t z) {
    view.zoom = z;
    view.x_inc = std::int32_t{1} << (z - 1);
    calc_samples();
    view.shift_size =
        static_cast<std::int16_t>(view.samples_per_screen - view.samples_per_screen / 10);
}

class Cursors : public waveform_screen {
protected:
    void SetUp() override {
        waveform_screen::SetUp();
        paint_first_screen();
    }
    static void keys(const std::vector<std::string>& names) {
        for (auto& k : names) ASSERT_TRUE(host::press_key(k)) << k;
    }
    static std::vector<std::uint8_t> screen() {
        std::vector<std::uint8_t> px(platform::screen_pixels);
        platform::copy_screen(px.data());
        return px;
    }
    // Pixels of the colour in the column from y 52 to 360, the extent of a mark's line.
    static int mark_pixels(int x, unsigned c) { return count_in_column(x, 200, 250, c); }
    // Presses the left button on (x, y) and lets the program see it.
    static void press_left_at(int x, int y) {
        host::mouse_move(x, y);
        host::mouse_set_button(host::mouse_button::left, true);
        PollMouse(user.PointerX, user.PointerY, user.left, user.center, user.right);
        PollMouse(user.PointerX, user.PointerY, user.left, user.center, user.right);
    }
};

TEST_F(Cursors, VisibleMarksOnlyAndTheEdgesOfTheWindow) {
    struct {
        std::int32_t zoom, offset;
        std::int16_t index;
        bool drawn;
        int x;
    } cases[] = {
        {1, 1000, 1000, true, 110},
        {1, 1000, 1514, true, 624}, // exactly x_offset +
                                    // samples_per_screen
        {1, 1000, 1515, false, 0},
        {1, 1000, 999, false, 0},
        {7, 8, 16, true, 622},
        {7, 8, 17, false, 0},
        {3, 0, 100, true, 510},
        {1, 0, -1, false, 0},
        {1, 15870, 16384, true, 624},
        {1, 15870, 16385, false, 0},
    };
    for (auto& c : cases) {
        set_zoom_code(c.zoom);
        view.x_offset = c.offset;
        view.x_cursor = c.index;
        view.y_cursor = -100; // neither the Y cursor nor the trigger mark in the way
        captured.trigger_point = 60000;
        update_screen();
        const auto marked = screen();
        undraw_cursors();
        const auto bare = screen();
        std::vector<int> columns; // where the mark's line lies
        for (int x = 0; x < 640; ++x) {
            int differ = 0;
            for (int y = 200; y <= 250; ++y)
                differ += marked[static_cast<std::size_t>(y) * 640 + x] !=
                          bare[static_cast<std::size_t>(y) * 640 + x];
            if (differ == 51) columns.push_back(x);
        }
        EXPECT_EQ(columns, c.drawn ? std::vector<int>{c.x} : std::vector<int>{})
            << c.index << " at zoom " << c.zoom;
        std::string expected;
        get_sample_time(expected, sample_time::x_cursor);
        EXPECT_EQ(text_at(215, 401, static_cast<int>(expected.size()), grey), expected)
            << "the time is shown whether drawn or not";
    }
}

TEST_F(Cursors, UndrawLeavesTheScreenAsBeforeTheMarks) {
    // A mark right of the clipped data area and marks whose tags stick out on the left.
    view.x_offset = 0;
    view.x_cursor = 514;
    view.y_cursor = 0;
    captured.trigger_point = 1;
    update_screen();
    undraw_cursors();
    const auto bare = screen();
    create_cursors();
    EXPECT_EQ(mark_pixels(624, white ^ grey), 51);
    EXPECT_EQ(mark_pixels(110, yellow), 51);
    EXPECT_EQ(mark_pixels(111, red), 51);
    // The indices may change while the marks are on the screen: the marks still come off
    // where they were drawn.
    view.x_cursor = 3;
    view.y_cursor = -5;
    captured.trigger_point = 300;
    undraw_cursors();
    EXPECT_EQ(screen(), bare);
    undraw_cursors();
    EXPECT_EQ(screen(), bare) << "a second undraw does nothing";
    // A redraw of the data area after a move leaves nothing of the old marks outside it.
    view.x_cursor = 514;
    create_cursors();
    view.x_cursor = 100;
    update_screen();
    EXPECT_EQ(mark_pixels(624, grey), 51);
    EXPECT_EQ(mark_pixels(210, white), 51);
}

TEST_F(Cursors, EnterOnTheOfferedTextKeepsTheCursor) {
    struct {
        std::uint16_t timebase;
        std::int16_t x, y;
        std::uint16_t trigger;
    } cases[] = {
        {2, 1, 4, 0},        {2, 100, 104, 8192}, {2, 16384, 0, 3},     {2, -5, 20000, 0},
        {3, 9000, 10, 9000}, {4, 50, 7000, 100},  {5, 1, 16384, 16384}, {6, 0, 999, 0},
    };
    for (auto& c : cases) {
        settings.timebase = c.timebase;
        view.x_cursor = c.x;
        view.y_cursor = c.y;
        captured.trigger_point = c.trigger;
        keys({"Enter"});
        set_x_cursor();
        EXPECT_EQ(view.x_cursor, c.x) << "timebase " << c.timebase << " trigger " << c.trigger;
        keys({"Enter"});
        set_y_cursor();
        EXPECT_EQ(view.y_cursor, c.y) << "timebase " << c.timebase << " trigger " << c.trigger;
    }
}

TEST_F(Cursors, TypedTimesAndEsc) {
    struct {
        std::uint16_t trigger;
        std::string typed;
        std::string ending;
        std::int16_t x;
    } cases[] = {
        {100, "1 ms", "Enter", 120}, {100, "-250", "Tab", 95}, {8192, "1000us", "Down", 8212},
        {0, "2.5ms", "F2", 50},      {100, "777", "Esc", 1},   {30000, "1638350", "Up", 32767},
    };
    settings.timebase = 2;
    for (auto& c : cases) {
        view.x_cursor = 1;
        captured.trigger_point = c.trigger;
        host::type_text(c.typed);
        keys({c.ending});
        set_x_cursor();
        EXPECT_EQ(view.x_cursor, c.x) << c.typed;
    }
}

// An offered time of 100 units or more is longer than the field: typing in it still inserts,
// so the time can be edited rather than typed again.
TEST_F(Cursors, EditingAnOfferedTimeLongerThanTheField) {
    settings.timebase = 2; // 50 us
    captured.trigger_point = 0;
    view.x_cursor = 4; // offered "200.000 us", ten characters in a field of nine
    // Should the entry be refused, the message's Enter and an Esc end the dialog.
    keys({"Home", "1", "Enter", "Enter", "Esc"});
    set_x_cursor();
    EXPECT_EQ(view.x_cursor, 24) << "1200.000 us";
}

TEST_F(Cursors, InvalidTimeShowsTheMessageAndStartsAgain) {
    settings.timebase = 2;
    view.x_cursor = 40;
    captured.trigger_point = 20;
    bool message = false, fresh = false;
    run_dialog([] { set_x_cursor(); },
               [&] {
                   // The dialog's field is at (434, 218); its first text the cursor's time.
                   if (!wait_for_text(434, 218, "1.000 ms", grey)) return;
                   host::type_text("abc");
                   host::press_key("Enter");
                   message = wait_for_text(207, 218, "     INVALID INPUT.", grey);
                   host::press_key("Enter");
                   fresh = wait_for_text(434, 218, "1.000 ms ", grey);
                   host::press_key("Esc");
               });
    EXPECT_TRUE(message);
    EXPECT_TRUE(fresh) << "the dialog starts again with the cursor's own time";
    EXPECT_EQ(view.x_cursor, 40);
}

// Without a sample period (FAST before any calibration, codes 7 and 8) the offered time 0
// is the trigger and is taken; any other time is refused, at FAST with the message that a
// FAST Run must measure the period first, and the dialog starts again.
TEST_F(Cursors, TimebaseWithoutAPeriodTakesTimeZeroAndSaysWhyForOthers) {
    struct {
        std::uint16_t timebase;
        const char* offered;
        const char* message; // its second line
    } cases[] = {{1, "0.000 us", "yet: a FAST Run must"},
                 {7, "0.000", "     INVALID INPUT."},
                 {8, "0.000", "     INVALID INPUT."}};
    for (const auto& c : cases) {
        settings.timebase = c.timebase;
        captured.clk = 0;
        captured.trigger_point = 20;
        view.x_cursor = 40;
        keys({"Enter"});
        set_x_cursor();
        EXPECT_EQ(view.x_cursor, 20) << c.timebase << ": time 0 is the trigger";

        view.x_cursor = 40;
        bool message = false, fresh = false;
        run_dialog([] { set_x_cursor(); },
                   [&] {
                       if (!wait_for_text(434, 218, c.offered, grey)) return;
                       host::press_key("Home");
                       host::type_text("5"); // 50 us, or 50 of no unit
                       host::press_key("Enter");
                       message = wait_for_text(207, 218, c.message, grey);
                       host::press_key("Enter");
                       fresh = wait_for_text(434, 218, c.offered, grey);
                       host::press_key("Esc");
                   });
        EXPECT_TRUE(message) << c.timebase;
        EXPECT_TRUE(fresh) << c.timebase;
        EXPECT_EQ(view.x_cursor, 40) << c.timebase;
    }
}

TEST_F(Cursors, ClickSetsTheCursorOnePastTheSampleUnderThePointer) {
    struct {
        std::int32_t zoom, offset;
        int click_x;
        std::int16_t x;
    } cases[] = {
        {1, 0, 110, 1},
        {1, 0, 300, 191},
        {1, 500, 110, 501},
        {7, 8, 300, 11},
        {7, 8, 173, 9},
        {7, 8, 174, 10},
        {1, 0, 639, 530},
        // Left of the data area counts as its first column.
        {1, 200, 50, 201},
        {7, 8, 0, 9},
    };
    for (auto& c : cases) {
        set_zoom_code(c.zoom);
        view.x_offset = c.offset;
        update_screen();
        {
            test::mouse_hand hand(test::click_at(c.click_x, 200));
            set_y_cursor();
        }
        EXPECT_EQ(view.y_cursor, c.x) << "click at " << c.click_x << " zoom " << c.zoom;
        EXPECT_FALSE(user.left);
    }
}

TEST_F(Cursors, DragFollowsOneSamplePerPassAndPansAtTheEdges) {
    struct {
        const char* what;
        std::int32_t offset;
        std::int16_t from;
        int to_x;
        std::int16_t index;
        std::int32_t new_offset;
    } cases[] = {
        {"one step right", 0, 200, 330, 201, 0},
        {"one step left", 0, 200, 250, 199, 0},
        {"same pixel pair: no step", 0, 200, 311, 200, 0},
        {"right edge pans right", 0, 500, 630, 501, 463},
        {"left edge pans left", 1000, 1001, 100, 1000, 537},
        {"left edge at the start", 0, 1, 100, 0, 0},
        {"right edge at the end", 15870, 16384, 639, 16384, 15870},
    };
    for (auto& c : cases) {
        set_zoom_code(1);
        view.x_offset = c.offset;
        view.x_cursor = c.from;
        view.y_cursor = -1;
        captured.trigger_point = 60000;
        update_screen();
        const int mark_x = 110 + (c.from - c.offset);
        press_left_at(mark_x, 200);
        {
            test::mouse_hand hand({test::move_to(c.to_x, 200), test::release()});
            move_cursor(cursor_mark::x);
        }
        EXPECT_EQ(view.x_cursor, c.index) << c.what;
        EXPECT_EQ(view.x_offset, c.new_offset) << c.what;
        EXPECT_FALSE(user.left);
        std::string expected;
        get_sample_time(expected, sample_time::x_cursor);
        EXPECT_EQ(text_at(215, 401, static_cast<int>(expected.size()), grey), expected) << c.what;
    }
}

TEST_F(Cursors, ReleaseWithoutMovingAndMarksNotOnTheScreen) {
    view.x_cursor = 200;
    update_screen();
    const auto before = screen();
    press_left_at(310, 200);
    host::mouse_set_button(host::mouse_button::left, false);
    move_cursor(cursor_mark::x);
    EXPECT_EQ(view.x_cursor, 200);
    EXPECT_EQ(screen(), before);

    // A cursor just past the window has no mark to drag.
    view.x_cursor = 515;
    update_screen();
    press_left_at(625, 200);
    host::mouse_move(400, 200);
    host::mouse_set_button(host::mouse_button::left, false);
    move_cursor(cursor_mark::x);
    EXPECT_EQ(view.x_cursor, 515);
    move_cursor(cursor_mark::trigger);
    move_cursor(static_cast<cursor_mark>(0));
}

} // namespace
} // namespace tarvik

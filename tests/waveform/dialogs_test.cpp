// The timebase, trigger, rename and invalid-input dialogs, driven by queued keys and mouse
// changes (the mouse driver hands one queued change to each poll).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/settings.h"
#include "platform/host/host.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"
#include "tests/mouse_hand.h"
#include "tests/waveform/screen_fixture.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "waveform/dialogs.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

using test::waveform_screen;
constexpr unsigned grey = 7;

class Dialogs : public waveform_screen {
protected:
    void SetUp() override {
        waveform_screen::SetUp();
        paint_first_screen();
    }
    static void keys(const std::vector<std::string>& names) {
        for (auto& k : names) ASSERT_TRUE(host::press_key(k)) << k;
    }
    // Runs the dialog while a hand makes the mouse changes.
    static void with_hand(test::mouse_changes changes, const std::function<void()>& dialog) {
        test::mouse_hand hand(std::move(changes));
        dialog();
    }
    static std::vector<std::uint8_t> screen() {
        std::vector<std::uint8_t> px(platform::screen_pixels);
        platform::copy_screen(px.data());
        return px;
    }
};

TEST_F(Dialogs, TriggerKeysAndResults) {
    struct {
        std::uint16_t word, mask;
        std::vector<std::string> keys;
        std::uint16_t new_word, new_mask;
        const char* word_field;
    } cases[] = {
        // Left at once: the mask stays, word bits outside it become 0.
        {0x00FF, 0x000F, {"Esc"}, 0x000F, 0x000F, "      000FH"},
        {0x00FF, 0x000F, {"Enter"}, 0x000F, 0x000F, "      000FH"},
        // Three steps bring a selector back to where it started.
        {0x0000, 0x0000, {"F", "F", "F", "Esc"}, 0x0000, 0x0000, "  Undefined"},
        {0x8000, 0x8000, {"f", "f", "f", "Esc"}, 0x8000, 0x8000, "      8000H"},
        // X -> 0 -> 1.
        {0x0000, 0x0000, {"0", "1", "1", "Enter"}, 0x0002, 0x0003, "      0002H"},
        {0x0000, 0x0000, {"a", "Alt-B", "B", "9", "Enter"}, 0x0800, 0x0E00, "      0800H"},
        // 1 -> X clears both bits; 0 -> 1 sets the word bit.
        {0x0003, 0x0003, {"0", "Enter"}, 0x0002, 0x0002, "      0002H"},
        {0x0000, 0x0004, {"2", "Enter"}, 0x0004, 0x0004, "      0004H"},
        // Keys without a selector change nothing.
        {0x1234, 0xFFFF, {"G", "z", "Space", "Esc"}, 0x1234, 0xFFFF, "      1234H"},
        // All selectors on X: no trigger condition.
        {0x00FF, 0x0001, {"0", "Esc"}, 0x0000, 0x0000, "  Undefined"},
    };
    for (auto& c : cases) {
        settings.trigger_word = c.word;
        settings.trigger_mask = c.mask;
        update_display();
        keys(c.keys);
        set_trigger();
        EXPECT_EQ(settings.trigger_word, c.new_word) << c.keys.front();
        EXPECT_EQ(settings.trigger_mask, c.new_mask) << c.keys.front();
        EXPECT_EQ(text_at(490, 415, 11, grey), c.word_field);
    }
}

TEST_F(Dialogs, TriggerSelectorsByMouseAndTheWindowRestored) {
    const auto before = screen();
    // Selector k has its box at x 150 + 20 (15 - k) .. + 10, y 295 .. 305.
    with_hand(test::joined({
                  test::click_at(150 + 20 * 12 + 5, 300), // selector 3: X -> 0
                  test::click_at(150 + 20 * 0 + 5, 300),  // selector 15: X -> 0
                  test::click_at(150 + 20 * 0 + 5, 300),  // selector 15: 0 -> 1
                  test::click_at(305, 325),               // OK
              }),
              set_trigger);
    EXPECT_EQ(settings.trigger_mask, 0x8008);
    EXPECT_EQ(settings.trigger_word, 0x8000);
    const auto after = screen();
    int differing = 0;
    for (int y = 250; y <= 355; ++y)
        for (int x = 130; x <= 480; ++x)
            differing += before[static_cast<std::size_t>(y) * 640 + x] !=
                         after[static_cast<std::size_t>(y) * 640 + x];
    EXPECT_EQ(differing, 0);

    with_hand(test::click_at(300, 200, host::mouse_button::right), set_trigger);
    EXPECT_EQ(settings.trigger_mask, 0x8008) << "the right button ends the dialog";
    EXPECT_FALSE(user.right);
}

TEST_F(Dialogs, TimebaseArrowsWrapAndEscKeepsTheHighlight) {
    struct {
        std::uint16_t from;
        std::vector<std::string> keys;
        std::uint16_t to;
    } cases[] = {
        {1, {"Up", "Enter"}, 6},
        {6, {"Down", "Enter"}, 1},
        {2, {"Down", "Down", "Esc"}, 4},
        {3, {"Alt-T", "x", "Enter"}, 3},
        // Codes without a button: no highlight; Enter and Esc keep the code, Down goes to
        // FAST, Up to 1 ms.
        {7, {"Esc"}, 7},
        {8, {"Enter"}, 8},
        {7, {"Down", "Enter"}, 1},
        {8, {"Up", "Esc"}, 6},
        {0, {"Down", "Down", "Enter"}, 2},
    };
    for (auto& c : cases) {
        settings.timebase = c.from;
        keys(c.keys);
        set_timebase();
        EXPECT_EQ(settings.timebase, c.to) << "from " << c.from;
    }
    settings.timebase = 4;
    with_hand(test::click_at(213, 100 + 20 * 5), set_timebase); // the 500 us button
    EXPECT_EQ(settings.timebase, 5);
    EXPECT_EQ(text_at(215, 443, 11, grey), "     500 us");
}

TEST_F(Dialogs, TimebaseFirstButtonShowsTheFastPeriod) {
    struct {
        double clk;
        const char* title;
        int text_x;
    } cases[] = {{0.0, " FAST ", 213 - 24}, {1.5, " 1.5 us", 213 - 28}};
    for (auto& c : cases) {
        captured.clk = c.clk;
        settings.timebase = 2;
        bool seen = false;
        run_dialog([] { set_timebase(); },
                   [&] {
                       seen = wait_for_text(c.text_x, 117, c.title, grey);
                       host::press_key("Esc");
                   });
        EXPECT_TRUE(seen) << c.clk;
    }
}

TEST_F(Dialogs, RenameTrace) {
    keys({"C", "L", "K", "Enter"});
    rename_trace(3);
    EXPECT_EQ(captured.names[2], "CLK");
    EXPECT_EQ(text_at(20, 90, 9, grey), "CLK      ");

    keys({"E", "N", "Esc"});
    rename_trace(3);
    EXPECT_EQ(captured.names[2], "CLK") << "Esc keeps the old name";

    keys({"End", "2", "Tab"});
    rename_trace(3);
    EXPECT_EQ(captured.names[2], "CLK2");
}

TEST_F(Dialogs, RenameTraceOutsideTheTracesOrNotShown) {
    const auto before = screen();
    rename_trace(0);
    rename_trace(17);
    rename_trace(-3);
    EXPECT_EQ(screen(), before);

    // A label beside a trace that is not drawn now is still renamed in its place.
    view.signals_per_screen = 4;
    keys({"D", "Enter"});
    rename_trace(9);
    EXPECT_EQ(captured.names[8], "D");
    EXPECT_EQ(text_at(20, 210, 8, grey), "D       ");

    // A label never placed is renamed but drawn nowhere.
    layout.signal_name[10] = name{};
    const auto unplaced = screen();
    keys({"E", "Enter"});
    rename_trace(10);
    EXPECT_EQ(captured.names[9], "E");
    EXPECT_EQ(screen(), unplaced);
}

TEST_F(Dialogs, InputErrorShowsItsTextUntilEnter) {
    const auto before = screen();
    bool seen = false;
    run_dialog([] { input_error(); },
               [&] {
                   seen = wait_for_text(207, 218, "     INVALID INPUT.", grey) &&
                          wait_for_text(207, 227, "   Please try again.", grey);
                   host::press_key("Enter");
               });
    EXPECT_TRUE(seen);
    EXPECT_EQ(screen(), before);
    // The OK button, centred at (304, 254), and Esc end it too.
    with_hand(test::click_at(304, 254), input_error);
    keys({"Esc"});
    input_error();
    EXPECT_EQ(screen(), before);
}

} // namespace
} // namespace tarvik

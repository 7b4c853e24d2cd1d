// The Measure window on the working screen: what it says without a capture or with a cursor
// outside the buffer, the rows of a bidirectional capture under their trace names, and the
// span's time written as the status panel writes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/settings.h"
#include "files/measure/measure.h"
#include "platform/host/host.h"
#include "platform/runtime/screen.h"
#include "tests/waveform/screen_fixture.h"
#include "toolkit/ui_state.h"
#include "waveform/cursors.h"
#include "waveform/layout.h"
#include "waveform/measure_window.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

using test::waveform_screen;
constexpr unsigned grey = 7;

// The window's text: centred, its top on the data area's (60); 12 pixels inside its edge.
constexpr int text_x = 319 - (8 * 76 + 24) / 2 + 12;
constexpr int title_y = 72, heading_y = 86;
constexpr int row_y(int k) {
    return heading_y + 11 + 9 * k;
}

class MeasureWindow : public waveform_screen {
protected:
    void SetUp() override {
        waveform_screen::SetUp();
        paint_first_screen();
    }
    static std::vector<std::uint8_t> screen() {
        std::vector<std::uint8_t> px(platform::screen_pixels);
        platform::copy_screen(px.data());
        return px;
    }
    // Opens the window, waits for `text` at (x, y), then closes it with `close`.
    bool shows(int x, int y, const std::string& text, const char* close = "Esc") {
        bool seen = false;
        run_dialog([] { measure_window(); },
                   [&] {
                       seen = wait_for_text(x, y, text, grey);
                       if (close != nullptr) host::press_key(close);
                   });
        return seen;
    }
};

TEST_F(MeasureWindow, NoticesInsteadOfFigures) {
    struct notice_case {
        const char* what;
        bool holds_capture;
        std::int16_t x, y;
        const char* text;
    };
    const notice_case cases[] = {
        {"nothing captured yet", false, 1, 4, "No capture to measure. Press R."},
        {"a cursor before the buffer", true, -3, 4, "A cursor lies outside the buffer."},
        {"a cursor past the buffer", true, 1, 20000, "A cursor lies outside the buffer."},
    };
    const double scale = host::time_scale();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        captured.holds_capture = c.holds_capture;
        view.x_cursor = c.x;
        view.y_cursor = c.y;
        const auto before = screen();
        const int width = 8 * static_cast<int>(std::string(c.text).size()) + 30;
        // The notice stands for its three seconds of real time, which the helper waiting
        // for its text needs, and then closes by itself; nothing is pressed.
        host::set_time_scale(1.0);
        EXPECT_TRUE(shows(319 - width / 2 + 15, 80, c.text, nullptr));
        host::set_time_scale(scale);
        EXPECT_EQ(screen(), before);
    }
}

TEST_F(MeasureWindow, BidirectionalRowsUnderTheirTraceNames) {
    // Bi-di: the data lines D0 .. D7 in bits 0 .. 7, drawn as traces 8 .. 15. Bit 0 toggles
    // every sample, bit 1 stays high.
    fill_buffer_with([](int i) { return static_cast<std::uint16_t>(0x0002 | (i & 1)); });
    captured.holds_capture = true;
    captured.scope_mode = 2;
    captured.names[8] = "D0";
    captured.names[9] = "D1";
    view.x_cursor = 0;
    view.y_cursor = 10;
    const auto before = screen();
    const std::string last_row =
        "Trace 15  00    0    0    0.000 us  500.000 us   0.0           -  819.250 ms";
    std::vector<std::string> rows;
    std::string title;
    unsigned frame_row = 0;
    bool seen = false;
    run_dialog([] { measure_window(); },
               [&] {
                   // The rows are drawn in order: the last one drawn, all are.
                   seen = wait_for_text(text_x, row_y(7), last_row, grey);
                   title = text_at(text_x, title_y, 47, grey);
                   for (int k = 0; k < 8; ++k) rows.push_back(text_at(text_x, row_y(k), 76, grey));
                   frame_row = pixel(text_x, row_y(7) + 8 + 12 - 1 - 5);
                   host::press_key("Enter");
               });
    ASSERT_TRUE(seen);
    EXPECT_EQ(title, "X to Y   :  500.000 us    Frequency : 2.000 kHz");
    EXPECT_EQ(rows[0],
              "D0        00    5    5  250.000 us  250.000 us  50.0  10.000 kHz   50.000 us");
    EXPECT_EQ(rows[1],
              "D1        11    0    0  500.000 us    0.000 us 100.0           -  819.250 ms");
    // Eight rows: the window's frame runs 5 pixels above its bottom edge, which lies 12
    // pixels under the last row's text.
    EXPECT_EQ(frame_row, look.colors[fore_color]);
    EXPECT_EQ(screen(), before);
}

TEST_F(MeasureWindow, SpanTimeIsTheStatusPanelsAtEveryTimebase) {
    struct period_case {
        std::uint16_t timebase;
        double clk;
    };
    const period_case periods[] = {{1, 1.37}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}};
    const std::int32_t counts[] = {0, 1, 3, 19, 20, 21, 999, 1000, 1001, 16384};
    for (const auto& p : periods) {
        settings.timebase = p.timebase;
        captured.clk = p.clk;
        for (const std::int32_t n : counts) {
            view.x_cursor = 100;
            view.y_cursor = static_cast<std::int16_t>(100 + n);
            std::string panel;
            get_sample_time(panel, sample_time::x_to_y);
            EXPECT_EQ(measure::time_text(n, p.timebase, p.clk), panel)
                << "timebase " << p.timebase << ", " << n << " samples";
        }
    }
    // The module takes the screen's period too: the timebase, and clk at FAST.
    settings.timebase = 1;
    captured.clk = 2.5;
    const measure::dataset d = shown_dataset();
    EXPECT_EQ(measure::period_us(d.timebase, d.clk), 2.5);
    EXPECT_EQ(d.names[12], "Trace 12");
}

} // namespace
} // namespace tarvik

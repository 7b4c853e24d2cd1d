// The Measure window.
#include "waveform/measure_window.h"

#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/graph.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

constexpr int text_inset = 12;  // from the window's edge to the text (the frame is at 5)
constexpr int title_gap = 14;   // from the span's line to the heading
constexpr int heading_gap = 11; // from the heading to the first signal's row
constexpr int row_pitch = 9;    // one signal's row: an 8 x 8 line and a gap
constexpr int notice_ms = 3000; // the program's short notices stay this long

// Until the button is up; KeyPressed lets the host rest meanwhile.
void wait_buttons_up(bool right) {
    poll_user();
    while (right ? user.right : user.left) {
        (void)KeyPressed();
        poll_user();
    }
}

// A short notice in the program's look: a small window for three seconds.
void notice(const std::string& text) {
    const int width = 8 * static_cast<int>(text.size()) + 2 * 15;
    gwindowrec w{rect::at(get_maxx() / 2 - width / 2, layout.data_start_y + 4, width, 40)};
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    SetColor(monochrome() ? look.colors[fore_color] : look.colors[text_color]);
    messagexy(w.x1 + 15, w.y1 + 16, text);
    Delay(notice_ms);
    close_window(w);
    recover_pointer();
}

} // namespace

measure::dataset shown_dataset() {
    measure::dataset d = to_dataset(captured);
    // The status panel's times, which the window's figures match, are read at the timebase
    // in force, not at the one the data was stored with.
    d.timebase = settings.timebase;
    return d;
}

void measure_window() {
    wait_buttons_up(false); // a click on the status field opened it
    select_full_screen();
    if (!captured.holds_capture) {
        notice("No capture to measure. Press R.");
        return;
    }
    const measure::dataset d = shown_dataset();
    std::string problem;
    const auto figures = measure::measure_span(d, view.x_cursor, view.y_cursor, problem);
    if (!figures) {
        const bool inside = view.x_cursor >= 0 && view.x_cursor <= measure::last_index &&
                            view.y_cursor >= 0 && view.y_cursor <= measure::last_index;
        notice(inside ? "No capture to measure. Press R." : "A cursor lies outside the buffer.");
        return;
    }
    const std::vector<std::string> lines =
        measure::measure_lines(*figures, d.timebase, d.clk, d.names);

    // The window holds the screen under it in one image block, which stays below 64 KB
    // with sixteen rows at this pitch across the whole screen.
    constexpr int width = 8 * static_cast<int>(measure::line_chars) + 2 * text_inset;
    const int rows = static_cast<int>(lines.size()) - 2;
    const int left = GetMaxX() / 2 - width / 2;
    const int heading_y = layout.data_start_y + text_inset + title_gap;
    const int first_row_y = heading_y + heading_gap;
    const int bottom = first_row_y + row_pitch * (rows - 1) + 8 + text_inset - 1;
    gwindowrec w{rect::corners(left, layout.data_start_y, left + width, bottom)};
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    SetColor(monochrome() ? look.colors[fore_color] : look.colors[text_color]);
    messagexy(w.x1 + text_inset, w.y1 + text_inset, lines[0]);
    messagexy(w.x1 + text_inset, heading_y, lines[1]);
    for (int k = 0; k < rows; ++k)
        messagexy(w.x1 + text_inset, first_row_y + row_pitch * k,
                  lines[static_cast<std::size_t>(k) + 2]);
    recover_pointer();

    for (;;) {
        if (KeyPressed()) {
            const unsigned char ch = ScanKey();
            if (ch == CR || ch == ESC) break;
        }
        poll_user();
        if (user.right) {
            wait_buttons_up(true);
            break;
        }
    }
    hide_pointer();
    close_window(w);
    recover_pointer();
}

} // namespace tarvik

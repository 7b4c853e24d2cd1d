// The timebase, trigger, rename and invalid-input dialogs.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "acquisition/settings.h"
#include "files/formats/timebase.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/graph.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/dialogs.h"
#include "waveform/layout.h"

namespace tarvik {
namespace {

// Code 1 shows the measured FAST period once captured.clk holds one, so 0.5 reads " 0.5 us", and "
// FAST " while it is 0. Other codes take their label from the timebase table, and a code the table
// lacks reads "  1 ms".
std::string timebase_label(int k) {
    switch (k) {
    case 1: {
        if (captured.clk == 0) return " FAST ";
        // Printed with %f, the largest double has 309 digits before its point, so 400 bytes hold
        // whatever clk contains without cutting the unit off.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%4.1f us", captured.clk);
        return buf;
    }
    default: {
        const timebase_entry* t = find_timebase(static_cast<std::uint16_t>(k));
        return t != nullptr ? t->label : "  1 ms";
    }
    }
}

} // namespace

// Each arrow step writes settings.timebase at once, so Esc and the right button end the dialog
// just as Enter does: they keep the last choice and bring nothing back.
void set_timebase() {
    int x0 = 0, y0 = 0;
    // The window is placed from the panel's timebase field, so create_display must have set up
    // display[4] before this runs.
    layout.display[4].get_org(x0, y0);
    x0 -= 50;
    y0 = layout.data_start_y + 40;
    gwindowrec w{rect::at(x0, y0, 100, 140)};
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    // Element 0 stays unused so that a button's index is its timebase code; current == 0 then
    // means that no button is highlighted.
    button buttons[7]{};
    for (int k = 1; k <= 6; ++k) buttons[k].init(x0 + 50, y0 + 20 * k, timebase_label(k), true);
    // A code without a button (7 and 8 come from a configuration file) opens the dialog
    // with no button highlighted and is kept by Enter or Esc; Down then goes to FAST and Up
    // to 1 ms.
    int current = settings.timebase >= 1 && settings.timebase <= 6 ? settings.timebase : 0;
    if (current != 0) buttons[current].highlight();
    recover_pointer();

    // Moves the highlight one way to the next button that check_enable accepts, wrapping at both
    // ends: +1 from 6 tries 1, and -1 from 1 tries 6. Six tries visit each button once, so the
    // search ends even if none accepts.
    auto step_to = [&](int delta) {
        int k = current;
        for (int tries = 0; tries < 6; ++tries) {
            if (k == 0)
                k = delta > 0 ? 1 : 6;
            else
                k = delta > 0 ? (k == 6 ? 1 : k + 1) : (k == 1 ? 6 : k - 1);
            if (buttons[k].check_enable()) break;
        }
        // The old button has to lose its highlight before current changes, since current is the
        // only record of which one is lit.
        if (current != 0) buttons[current].unhighlight();
        current = k;
        settings.timebase = static_cast<std::uint16_t>(k);
        buttons[current].highlight();
    };

    bool done = false;
    while (!done) {
        if (KeyPressed()) {
            unsigned char ch = ScanKey();
            xlat_alt(ch);
            if (ch == CR || ch == ESC)
                done = true;
            else if (ch == DownKey)
                step_to(+1);
            else if (ch == UpKey)
                step_to(-1);
        }
        // A key that ended the dialog leaves before the mouse is read, so a button held down at
        // that moment cannot change the choice.
        if (done) break;
        poll_user();
        if (user.left) {
            for (int k = 1; k <= 6; ++k) {
                // A click both picks and closes. The break leaves only the search over the
                // buttons; the outer loop ends through done.
                if (buttons[k].is_cursor(user.PointerX, user.PointerY)) {
                    if (current != 0) buttons[current].unhighlight();
                    current = k;
                    settings.timebase = static_cast<std::uint16_t>(k);
                    buttons[current].highlight();
                    done = true;
                    break;
                }
            }
        }
        if (user.right) {
            // Waiting for the release keeps this same press from being read again by whatever
            // polls the mouse next.
            wait_right_up();
            done = true;
        }
    }
    hide_pointer();
    close_window(w);
    recover_pointer();
    // The new code now differs from last_timebase, which is what makes update_display rewrite the
    // timebase field.
    update_display();
}

// Shows the trigger as 16 selectors, one for each bit, lets clicks and keys change them, and
// builds mask and word anew from them at the end. With bit 3 at '1', bit 0 at '0' and the rest at
// 'X', the mask becomes 0x0009 and the word 0x0008.
void set_trigger() {
    select_full_screen();
    for (auto& s : layout.select) s = selector{};
    gwindowrec w{rect::corners(130, layout.data_end_y - 120, 480, layout.data_end_y - 120 + 105)};
    const int cx = w.x1 + (w.x2 - w.x1) / 2;
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    recover_pointer();
    button ok{};
    ok.init(cx, w.y2 - 30, "OK", true);
    const std::string title = "Set Trigger Conditions";
    SetColor(look.colors[fore_color]);
    // Centres the title at 8 pixels a character: 22 characters start 88 pixels left of the middle.
    messagexy(cx - 8 * static_cast<int>(title.size() / 2), w.y1 + 15, title);
    // Bit 15 stands leftmost, at x = 150, and bit 0 rightmost, at x = 450, as in a written binary
    // number. The index into layout.select is the bit number, whatever the place on the screen.
    for (int k = 15; k >= 0; --k) {
        const int x = 150 + 20 * (15 - k);
        layout.select[k].init(x, w.y1 + 45, x + 10, w.y1 + 55);
        layout.select[k].outline();
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << k);
        // The mask is tested first: a bit outside it shows 'X' whatever the word holds there.
        layout.select[k].set_data((settings.trigger_mask & bit) == 0 ? 'X'
                                  : (settings.trigger_word & bit)    ? '1'
                                                                     : '0');
        char number[4];
        std::snprintf(number, sizeof number, "%2d", k);
        SetColor(look.colors[fore_color]);
        messagexy(x - 4, w.y1 + 33, number);
    }

    bool done = false;
    while (!done) {
        poll_user();
        if (user.left) {
            if (ok.is_cursor(user.PointerX, user.PointerY)) done = true;
            for (int k = 0; k <= 15; ++k)
                if (layout.select[k].is_cursor(user.PointerX, user.PointerY))
                    layout.select[k].bump_data(user.PointerX, user.PointerY);
            // Without this wait, one held click would bump the same selector again on every pass
            // of the loop.
            wait_left_up();
        }
        if (KeyPressed()) {
            unsigned char ch = ScanKey();
            // Upper-casing lets a to f reach the same selectors as A to F.
            ch = static_cast<unsigned char>(std::toupper(ch));
            xlat_alt(ch);
            hide_pointer();
            // A hex digit names the bit to bump: '7' is bit 7, and 'C' gives 2 + 10, bit 12.
            if (ch == CR || ch == ESC)
                done = true;
            else if (ch >= '0' && ch <= '9')
                layout.select[ch - '0'].bump_data(user.PointerX, user.PointerY);
            else if (ch >= 'A' && ch <= 'F')
                layout.select[ch - 'A' + 10].bump_data(user.PointerX, user.PointerY);
            recover_pointer();
        }
        if (user.right) {
            wait_right_up();
            done = true;
        }
    }

    // However the dialog ends, the selectors make the trigger: there is no cancel.
    settings.trigger_word = 0;
    settings.trigger_mask = 0;
    for (int k = 0; k <= 15; ++k) {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << k);
        const char d = layout.select[k].get_data();
        // An 'X' leaves the bit clear in both, so the word never has a bit set that the mask
        // lacks.
        if (d == '0' || d == '1') settings.trigger_mask |= bit;
        if (d == '1') settings.trigger_word |= bit;
    }
    hide_pointer();
    close_window(w);
    recover_pointer();
    // The word field reads "Undefined" when the mask is 0, but update_display compares only the
    // word. If the mask drops to 0 while the word stays 0, only force gets that field rewritten.
    // It is cleared again so that later calls go back to comparing.
    layout.force = true;
    update_display();
    layout.force = false;
}

// Labels count from 1 and captured.names from 0, so trace 1 pairs signal_name[1] with names[0].
void rename_trace(int n) {
    if (n < 1 || n > 16) return;
    name& label = layout.signal_name[n];
    std::string& trace_name = captured.names[static_cast<std::size_t>(n - 1)];
    // The name is stored before the label is fitted, so the label is measured and drawn from the
    // new text.
    rename_dialog(trace_name, [&label, &trace_name](const std::string& text) {
        trace_name = text;
        label.fit(trace_name);
        // A label that was never placed beside its trace (its position still zero) has no
        // place on the screen to be drawn at.
        if (label.text_x != 0 || label.text_y != 0) label.draw(trace_name);
    });
}

namespace {

// The error window of the typed values: three lines of text and an OK button that Enter,
// Esc, a click on OK or the right button end.
void error_window(const char* line_1, const char* line_2, const char* line_3) {
    // The window is 45 pixels narrower than w, 210 in all, while the button is placed from w: 15 +
    // 127 - 30 puts it 112 pixels from the left edge.
    const int w = 255, h = 80;
    gwindowrec win{rect::at(get_maxx() / 2 - w / 2, GetMaxY() / 2 - h / 2, w - 45, h)};
    hide_pointer();
    open_window(win, look.colors[back_color], look.colors[fore_color]);
    SetColor(look.colors[fore_color]);
    const int x = win.x1 + 15;
    messagexy(x, win.y1 + 10, line_1);
    messagexy(x, win.y1 + 19, line_2);
    messagexy(x, win.y1 + 28, line_3);
    button ok{};
    ok.init(win.x1 + 15 + w / 2 - 30, win.y2 - 25, "OK", true);
    recover_pointer();
    bool done = false;
    while (!done) {
        if (KeyPressed()) {
            const unsigned char ch = ScanKey();
            if (ch == ESC || ch == CR) done = true;
        }
        poll_user();
        if (user.left && ok.is_cursor(user.PointerX, user.PointerY)) done = true;
        if (user.right) {
            // set_cursor opens its own window again after an error, so the press must be over
            // before this returns, or it would carry on into that dialog.
            wait_right_up();
            done = true;
        }
    }
    hide_pointer();
    close_window(win);
    recover_pointer();
}

} // namespace

void input_error() {
    // The blank first line only moves the message down to the second and third lines.
    error_window("         ", "     INVALID INPUT.", "   Please try again.");
}

void no_period_error() {
    // 23 characters at most, inside the window's 210 pixels.
    error_window("No FAST sample period", "yet: a FAST Run must", "measure it first.");
}

} // namespace tarvik

// The X cursor, the Y cursor and the trigger mark: drawing, the cursor dialogs and the drag.
#include <algorithm>
#include <cstdint>
#include <string>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/graph.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/cursors.h"
#include "waveform/dialogs.h"
#include "waveform/layout.h"
#include "waveform/traces.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

// The marks are drawn by exclusive-or, so a mark is taken off by drawing it again where it
// was drawn. on_screen[k] records whether cursor[k] is on the screen now, at the place its
// object holds.
bool on_screen[4] = {};

int slot(cursor_mark k) {
    return static_cast<int>(k);
}

std::int32_t mark_index(cursor_mark k) {
    switch (k) {
    case cursor_mark::x: return view.x_cursor;
    case cursor_mark::y: return view.y_cursor;
    case cursor_mark::trigger: break;
    }
    return captured.trigger_point;
}

int mark_color(cursor_mark k) {
    switch (k) {
    case cursor_mark::x: return 15;
    case cursor_mark::y: return look.colors[highlight_color];
    case cursor_mark::trigger: break;
    }
    return look.colors[trigger_color];
}

char mark_letter(cursor_mark k) {
    return k == cursor_mark::x ? 'x' : k == cursor_mark::y ? 'y' : 't';
}

// Takes every mark that is on the screen off it. A mark object that was zero-filled since
// it was drawn (the start-up sequence clears them with the screen) is not on the screen.
void erase_marks() {
    for (const cursor_mark k : cursor_marks) {
        if (!on_screen[slot(k)]) continue;
        on_screen[slot(k)] = false;
        int x = 0, y = 0;
        layout.cursor[slot(k)].get_org(x, y);
        if (x == 0 && y == 0) continue;
        layout.cursor[slot(k)].draw();
    }
    SetWriteMode(CopyPut);
}

std::int16_t to_integer(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
}

// A fresh poll first: the button may have gone down since the state was read.
void wait_left_release() {
    poll_user();
    wait_left_up();
}

// The X- and Y-cursor dialogs.
void set_cursor(cursor_mark which) {
    std::int16_t& index = which == cursor_mark::x ? view.x_cursor : view.y_cursor;
    const std::string prompt = which == cursor_mark::x ? "Enter new value for X cursor : "
                                                       : "Enter new value for Y cursor : ";
    wait_left_release();
    gwindowrec w{rect::at(get_maxx() / 2 - 150, GetMaxY() / 2 - 50, 350, 55)};
    hide_pointer();
    for (;;) {
        open_window(w, look.colors[back_color], look.colors[fore_color]);
        recover_pointer();
        messagexy(w.x1 + 20, w.y1 + 20, "Click mouse on event or");
        messagexy(w.x1 + 20, w.y1 + 29, prompt);
        std::string text;
        get_sample_time(text,
                        which == cursor_mark::x ? sample_time::x_cursor : sample_time::y_cursor);
        trim(text);
        unsigned char key = 0;
        special_input(text, 9, w.x1 + 265, w.y1 + 29, Printable, Term, key);
        if (key == '!') {
            wait_left_release();
            // A click left of the data area counts as one on its first column.
            const int x = std::max<int>(user.PointerX, data_start_x);
            index = to_integer((x - data_start_x) / view.x_inc + view.x_offset + 1);
            break;
        }
        if (key == ESC) break;
        std::int32_t count = 0;
        if (convert(text, count)) {
            index = to_integer(std::int32_t{captured.trigger_point} + count);
            break;
        }
        if (fast_period_missing())
            no_period_error();
        else
            input_error();
        hide_pointer();
        close_window(w);
    }
    hide_pointer();
    close_window(w);
    undraw_cursors();
    update_screen();
}

} // namespace

void create_cursors() {
    hide_pointer();
    select_full_screen();
    erase_marks();
    for (const cursor_mark k : cursor_marks) {
        const std::int32_t p = mark_index(k);
        if (!cursor_visible(p)) continue;
        const int x = data_start_x + static_cast<int>((p - view.x_offset) * view.x_inc);
        layout.cursor[slot(k)].init(x, layout.data_start_y, layout.data_end_y - layout.data_start_y,
                                    mark_color(k), mark_letter(k));
        layout.cursor[slot(k)].draw();
        on_screen[slot(k)] = true;
    }
    SetWriteMode(CopyPut);
    recover_pointer();
    poll_user();
}

void undraw_cursors() {
    hide_pointer();
    select_full_screen();
    erase_marks();
    recover_pointer();
}

void set_x_cursor() {
    set_cursor(cursor_mark::x);
}
void set_y_cursor() {
    set_cursor(cursor_mark::y);
}

void move_cursor(cursor_mark which) {
    if (which != cursor_mark::x && which != cursor_mark::y) return;
    const int k = slot(which);
    // Only a mark that is on the screen can be dragged.
    if (!on_screen[k]) return;
    std::int16_t& index = which == cursor_mark::x ? view.x_cursor : view.y_cursor;
    const int right_edge = get_maxx() - 28;
    auto pointer_y = [] {
        return std::clamp<int>(user.PointerY, layout.data_start_y, layout.data_end_y);
    };

    // Wait for the drag to begin; a release before any movement ends it.
    const int start_x = user.PointerX;
    while (user.PointerX == start_x && user.left) poll_user();

    while (user.left) {
        int cx = 0, cy = 0;
        layout.cursor[k].get_org(cx, cy);
        if ((cx & ~1) != (user.PointerX & ~1) && on_screen[k]) {
            const int step = (user.PointerX & ~1) > (cx & ~1) ? view.x_inc : -view.x_inc;
            if (data_start_x < cx + step && cx + step < right_edge) {
                index = to_integer(index + (step > 0 ? 1 : -1));
                layout.cursor[k].move(step);
                PointerToXY(cx + step, pointer_y());
            } else {
                const int y = pointer_y();
                hide_pointer();
                if (step > 0) {
                    index = to_integer(std::min<std::int32_t>(index + 1, buffer_size));
                    pan_right();
                } else {
                    index = to_integer(std::max<std::int32_t>(index - 1, 0));
                    pan_left();
                }
                recover_pointer();
                layout.cursor[k].get_org(cx, cy);
                PointerToXY(cx, y);
            }
        }
        poll_user();
    }
    update_display();
}

} // namespace tarvik

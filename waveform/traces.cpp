// Trace rendering, zoom and pan.
#include <cstdint>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "files/formats/dataset.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/graph.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/cursors.h"
#include "waveform/layout.h"
#include "waveform/traces.h"
#include "waveform/view.h"

namespace tarvik {

const std::uint16_t bit_mask[16] = {1,   2,   4,    8,    16,   32,   64,    128,
                                    256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

std::int16_t trace_y = 0;

namespace {

std::uint64_t line_calls = 0;

void trace_line(int x1, int y1, int x2, int y2) {
    ++line_calls;
    Line(x1, y1, x2, y2);
}

// Sets signals_per_screen from the capture mode of the latest capture (the formats' table
// of modes) and answers the data-area y of the first trace's low level. The count is
// the file's until the first draw after a configuration file is read: a file may bring a
// count its mode does not record, and the first paint after it places and draws the
// names of that count while the traces follow the mode. The bidirectional modes, which
// record signals 8..15, draw their bits in rows 9 .. 16, where the data-port inputs lie in
// the 16-bit printer-port mode.
int trace_rows() {
    const int row_1_y = 2 * layout.y_inc;
    const formats::capture_mode* m = formats::find_capture_mode(captured.scope_mode);
    // The card's scope sweep (9) keeps the count its command set. A mode from outside the
    // table does too, but never more traces than there are signals.
    if (m == nullptr || m->code == 9) {
        view.signals_per_screen = static_cast<std::int16_t>(shown_traces());
        return row_1_y;
    }
    view.signals_per_screen = static_cast<std::int16_t>(m->signal_count);
    return m->first_signal == 8 ? 18 * layout.y_inc : row_1_y;
}

} // namespace

std::uint64_t trace_line_calls() {
    return line_calls;
}

int shown_traces() {
    return view.signals_per_screen >= 1 && view.signals_per_screen <= 16 ? view.signals_per_screen
                                                                         : 16;
}

void draw_line(int bit) {
    if (bit < 0 || bit > 15) return;
    const std::uint16_t mask = bit_mask[bit];
    const std::int32_t sps = view.samples_per_screen;
    const int high_y = trace_y - (layout.y_inc - 1);
    std::uint16_t level = get_sample(view.x_offset) & mask;
    std::int32_t start = 1; // runs count samples from 1
    std::int32_t xs = 0;
    do {
        std::int32_t i = start;
        std::uint16_t next;
        do {
            next = get_sample(view.x_offset + i - 1) & mask;
            if (next == level) ++i;
        } while (next == level && i <= sps);
        const std::int32_t xe = xs + (i - start) * view.x_inc;
        if (next != level) {
            SetColor(level == 0 ? look.colors[zero_color] : look.colors[one_color]);
            trace_line(xe, trace_y, xe, high_y);
        }
        if (level == 0) {
            SetColor(look.colors[zero_color]);
            trace_line(xs, trace_y, xe, trace_y);
        } else {
            SetColor(look.colors[one_color]);
            trace_line(xs, high_y, xe, high_y);
        }
        xs = xe;
        start = i;
        level = next;
    } while (start <= sps + 1);
}

void draw_data() {
    hide_pointer();
    // The marks are taken off first, so that the parts of them that stick out of the data
    // area (the tag letters, a mark right of its clipped edge) leave nothing behind.
    undraw_cursors();
    select_data_area();
    if (look.capture) {
        SetFillStyle(SolidFill, look.colors[back_color]);
        Bar(0, 0, get_maxx() - 28 - 110,
            layout.data_end_y - (layout.data_start_y - 2 * layout.y_inc));
    } else {
        ClearViewPort();
    }
    SetWriteMode(CopyPut);
    SetLineStyle(SolidLn, 0, NormWidth);
    keep_view();
    trace_y = static_cast<std::int16_t>(trace_rows());
    for (int n = 1; n <= view.signals_per_screen; ++n) {
        draw_line(n - 1);
        trace_y = static_cast<std::int16_t>(trace_y + layout.line_height);
    }
    recover_pointer();
}

void update_screen() {
    calc_samples();
    keep_view();
    draw_data();
    setup_lower_pan_bar();
    select_full_screen();
    create_cursors();
    update_display();
    PointerOn();
}

void set_zoom() {
    undraw_cursors();
    int x0 = 0, y0 = 0;
    layout.display[5].get_org(x0, y0);
    x0 -= 50;
    y0 = layout.data_end_y - 250;
    gwindowrec w{rect::at(x0, y0, 100, 160)};
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    static constexpr const char* labels[] = {" ^1X", " ^2X", " ^4X", " ^8X",
                                             "1^6X", "^32X", "64^X"};
    button buttons[8]{};
    for (int k = 1; k <= 7; ++k) buttons[k].init(x0 + 50, y0 + 20 * k, labels[k - 1], true);
    // A zoom code from outside the table (a configuration file can bring one) opens the
    // dialog on 1X: the dialog only ever leaves a code it has a button for.
    if (view.zoom < 1 || view.zoom > 7) view.zoom = 1;
    buttons[view.zoom].highlight();
    recover_pointer();

    bool done = false;
    while (!done && !user.right) {
        poll_user();
        if (user.left) {
            for (int k = 1; k <= 7; ++k) {
                if (buttons[k].is_cursor(user.PointerX, user.PointerY)) {
                    buttons[view.zoom].unhighlight();
                    view.zoom = k;
                    buttons[view.zoom].highlight();
                    done = true;
                    break;
                }
            }
        }
        if (done || !KeyPressed()) continue;
        unsigned char ch = ScanKey();
        xlat_alt(ch);
        switch (ch) {
        case '1':
            view.zoom = 1;
            done = true;
            break;
        case '2':
            view.zoom = 2;
            done = true;
            break;
        case '4':
            view.zoom = 3;
            done = true;
            break;
        case '8':
            view.zoom = 4;
            done = true;
            break;
        case '6':
            view.zoom = 5;
            done = true;
            break;
        case '3':
            view.zoom = 6;
            done = true;
            break;
        case 'x':
        case 'X':
            view.zoom = 7;
            done = true;
            break;
        case CR:
        case ESC: done = true; break;
        case DownKey:
            buttons[view.zoom].unhighlight();
            view.zoom = view.zoom == 7 ? 1 : view.zoom + 1;
            buttons[view.zoom].highlight();
            break;
        case UpKey:
            buttons[view.zoom].unhighlight();
            view.zoom = view.zoom == 1 ? 7 : view.zoom - 1;
            buttons[view.zoom].highlight();
            break;
        default: break;
        }
    }
    // The right button ends the dialog; it is waited out so that the press goes no further.
    wait_right_up();
    hide_pointer();
    close_window(w);

    calc_zoom_parms();
    update_screen(); // zooming out near the end of the buffer pulls the window back
}

void pan_left() {
    if (view.x_offset > 0) {
        view.x_offset -= view.shift_size;
        keep_view();
        draw_data();
        hide_pointer();
        setup_lower_pan_bar();
        create_cursors();
        recover_pointer();
    }
    update_display();
}

void pan_right() {
    view.x_offset += view.shift_size;
    keep_view(); // a step past the end stops at the last full screen
    hide_pointer();
    draw_data();
    setup_lower_pan_bar();
    create_cursors();
    recover_pointer();
    update_display();
}

} // namespace tarvik

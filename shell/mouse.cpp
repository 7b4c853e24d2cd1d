// check_mouse: what lies under the pointer when the left button goes down.
#include <algorithm>

#include "acquisition/buffer.h"
#include "acquisition/port_setup.h"
#include "acquisition/run_command.h"
#include "acquisition/settings.h"
#include "platform/runtime/crt.h"
#include "shell/commands.h"
#include "shell/file_menu.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "waveform/cursors.h"
#include "waveform/dialogs.h"
#include "waveform/layout.h"
#include "waveform/measure_window.h"
#include "waveform/traces.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

constexpr unsigned pan_repeat_ms = 200;
constexpr unsigned pan_first_right_ms = 750;

// The X or Y cursor under the pointer: same group of four columns, inside the trace area.
bool on_cursor_line(std::int32_t position) {
    const std::int32_t column = (position - view.x_offset) * view.x_inc + data_start_x;
    return (column & ~3) == (user.PointerX & ~3) && layout.data_start_y <= user.PointerY &&
           user.PointerY < layout.data_end_y;
}

} // namespace

void check_mouse() {
    poll_user();
    if (!user.left) return;
    bool handled = false;

    if (on_cursor_line(view.x_cursor)) {
        move_cursor(cursor_mark::x);
        handled = true;
    }
    if (on_cursor_line(view.y_cursor)) {
        move_cursor(cursor_mark::y);
        handled = true;
    }
    select_full_screen();

    for (int i = 1; i <= 4 && !handled; ++i) {
        if (!layout.menu[i].is_cursor(user.PointerX, user.PointerY)) continue;
        switch (i) {
        case 1:
            file_menu();
            handled = true;
            break;
        case 2:
            if (!settings.zr16) {
                setup_config();
                handled = true;
            }
            break;
        case 3:
            oscilliscope();
            handled = true;
            break;
        case 4:
            gather_data();
            handled = true;
            break;
        }
    }
    select_full_screen();

    // Every name on the screen takes a click: those of the traces shown, and those a
    // paint drew before a capture of fewer traces (the first screen draws all sixteen).
    const int names = std::max<int>(view.signals_per_screen, layout.names_drawn);
    for (int k = 1; k <= names && k <= 16; ++k)
        layout.signal_name[k].check_cursor(user.PointerX, user.PointerY,
                                           captured.names[static_cast<std::size_t>(k - 1)]);

    for (int i = 1; i <= 20 && !handled; ++i) {
        if (!layout.display[i].is_cursor(user.PointerX, user.PointerY)) continue;
        switch (i) {
        case 1:
            set_x_cursor();
            handled = true;
            break;
        case 2:
            set_y_cursor();
            handled = true;
            break;
        case 3:
            measure_window();
            handled = true;
            break;
        case 4:
            set_timebase();
            handled = true;
            break;
        case 5:
            set_zoom();
            handled = true;
            break;
        case 6:
            set_trigger();
            handled = true;
            break;
        default: break;
        }
    }

    // The left arrow steps at the press, then every 200 ms while the button is still down
    // when the pause is over: a click steps once, as on the right arrow. (A step after a
    // poll that found the button up would give a click two steps.) The first step needs no
    // second poll, so a click whose release came with its press still steps.
    if (layout.pan_button[1].is_cursor(user.PointerX, user.PointerY)) {
        bool first = true;
        while (user.left) {
            poll_user();
            if (!first && !user.left) break;
            first = false;
            if (view.x_offset > 0) {
                pan_left();
                Delay(pan_repeat_ms);
            }
        }
    }

    if (layout.pan_button[2].is_cursor(user.PointerX, user.PointerY)) {
        unsigned pause = pan_first_right_ms;
        while (user.left) {
            poll_user();
            if (view.x_offset + view.shift_size <= buffer_size) {
                pan_right();
                Delay(pause);
                pause = pan_repeat_ms;
            }
            poll_user();
        }
    }

    if (check_lower_bar(user.PointerX, user.PointerY)) {
        double fraction = (static_cast<double>(user.PointerX) - 124) / (get_maxx() - 166);
        if (fraction < 0) fraction = 0;
        if (fraction > 1.0) fraction = 0.99;
        pan_bar_jump(fraction);
        hide_pointer();
        update_screen();
        recover_pointer();
    }
}

} // namespace tarvik

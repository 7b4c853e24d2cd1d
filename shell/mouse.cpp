// check_mouse: what lies under the pointer when the left button goes down.
#include "acquisition/port_setup.h"
#include "acquisition/run_command.h"
#include "platform/runtime/crt.h"
#include "shell/commands.h"
#include "shell/file_menu.h"
#include "shell/state.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/widgets.h"
#include "waveform/cursors.h"
#include "waveform/dialogs.h"
#include "waveform/layout.h"
#include "waveform/traces.h"

namespace tarvik {
namespace {

constexpr unsigned pan_repeat_ms = 200;
constexpr unsigned pan_first_right_ms = 750;

void poll() {
    PollMouse(PointerX, PointerY, left, center, right);
}

// The X or Y cursor under the pointer: same group of four columns, inside the trace area.
bool on_cursor_line(std::int32_t position) {
    const std::int32_t column = (position - x_offset) * x_inc + data_start_x;
    return (column & ~3) == (PointerX & ~3) && data_start_y <= PointerY && PointerY < data_end_y;
}

} // namespace

void check_mouse() {
    poll();
    if (!left) return;
    bool handled = false;

    if (on_cursor_line(x_cursor)) {
        move_cursor(1);
        handled = true;
    }
    if (on_cursor_line(y_cursor)) {
        move_cursor(2);
        handled = true;
    }
    select_full_screen();

    for (int i = 1; i <= 4 && !handled; ++i) {
        if (!menu[i].is_cursor(PointerX, PointerY)) continue;
        switch (i) {
        case 1:
            file_menu();
            handled = true;
            break;
        case 2:
            if (!zr16) {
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

    for (int k = 1; k <= signals_per_screen && k <= 16; ++k)
        signal_name[k].check_cursor(PointerX, PointerY);

    for (int i = 1; i <= 20 && !handled; ++i) {
        if (!display[i].is_cursor(PointerX, PointerY)) continue;
        switch (i) {
        case 1:
            set_x_cursor();
            handled = true;
            break;
        case 2:
            set_y_cursor();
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

    if (pan_button[1].is_cursor(PointerX, PointerY)) {
        while (left) {
            poll();
            if (x_offset > 0) {
                pan_left();
                Delay(pan_repeat_ms);
            }
        }
    }

    if (pan_button[2].is_cursor(PointerX, PointerY)) {
        unsigned pause = pan_first_right_ms;
        while (left) {
            poll();
            if (x_offset + shift_size <= buffer_size) {
                pan_right();
                Delay(pause);
                pause = pan_repeat_ms;
            }
            poll();
        }
    }

    if (check_lower_bar(PointerX, PointerY)) {
        double fraction = (static_cast<double>(PointerX) - 124) / (get_maxx() - 166);
        if (fraction < 0) fraction = 0;
        if (fraction > 1.0) fraction = 0.99;
        x_offset = static_cast<std::int32_t>(fraction * buffer_size);
        if (x_offset + samples_per_screen > buffer_size)
            x_offset = buffer_size - samples_per_screen;
        hide_pointer();
        update_screen();
        recover_pointer();
    }
}

} // namespace tarvik

// check_keyboard: runs the one command bound to a waiting key.
#include <cctype>

#include "acquisition/port_setup.h"
#include "acquisition/run_command.h"
#include "acquisition/settings.h"
#include "platform/runtime/crt.h"
#include "printing/hardcopy.h"
#include "shell/commands.h"
#include "shell/file_menu.h"
#include "shell/state.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/windows.h"
#include "waveform/cursors.h"
#include "waveform/dialogs.h"
#include "waveform/layout.h"
#include "waveform/measure_window.h"
#include "waveform/traces.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

// F2 and F4: one zoom step in or out, both cursors to the left edge of the view.
void zoom_step(int step) {
    // The position is read before the pointer is parked at (1, 1), so the last call can put it
    // back where the user had it. The pointer stays off until the redraw is done.
    const std::uint16_t old_x = user.PointerX;
    const std::uint16_t old_y = user.PointerY;
    PointerToXY(1, 1);
    PointerOff();
    zoom_keys(step);
    update_screen();
    PointerOn();
    PointerToXY(old_x, old_y);
}

// Keys 0..9 and A, B, D, E, F rename a trace; C is the set-up command.
int rename_target(unsigned char key) {
    // Traces count from 1, so key '0' gives 1 and '9' gives 10. Trace 13 has no key, and 0 tells
    // the caller that the key renames nothing.
    if (key >= '0' && key <= '9') return key - '0' + 1;
    switch (key) {
    case 'A': return 11;
    case 'B': return 12;
    case 'D': return 14;
    case 'E': return 15;
    case 'F': return 16;
    default: return 0;
    }
}

} // namespace

void check_keyboard() {
    if (!KeyPressed()) return;
    unsigned char key = ScanKey();
    // Only codes below 128 are upper-cased, so 'x' works as 'X' while higher codes reach xlat_alt
    // unchanged.
    if (key < 128) key = static_cast<unsigned char>(std::toupper(key));
    xlat_alt(key);
    user.letter = key;

    switch (user.letter) {
    case 'I': file_menu(); return;
    case 'R': gather_data(); return;
    case 'X': set_x_cursor(); return;
    case 'Y': set_y_cursor(); return;
    case 'T': set_timebase(); return;
    case 'Z': set_zoom(); return;
    case 'W': set_trigger(); return;
    case 'M': measure_window(); return;
    case 'C':
        // With settings.zr16 set the key does nothing, but it is still used up here.
        if (!settings.zr16) setup_config();
        return;
    case 'S':
    case 'O': oscilliscope(); return;
    default: break;
    }
    // A result of 0 passes the key on to the second switch, which handles the arrows, Home, the
    // function keys and Esc.
    if (const int n = rename_target(user.letter); n != 0) {
        rename_trace(n);
        return;
    }
    switch (user.letter) {
    case LeftKey: pan_left(); return;
    case RightKey: pan_right(); return;
    case HomeKey:
        view_home();
        hide_pointer();
        update_screen();
        recover_pointer();
        return;
    case F1:
        PointerOff();
        print_screen();
        PointerOn();
        return;
    case F2:
        // The limits are tested before the step: F2 does nothing from zoom 7 up, and F4 nothing
        // from zoom 1 down.
        if (view.zoom < 7) zoom_step(+1);
        return;
    case F4:
        if (view.zoom > 1) zoom_step(-1);
        return;
    // Nothing is saved or closed here. The flag lets the loop in program_main finish its pass, and
    // end_program does the rest.
    case ESC: quit = true; return;
    default: return;
    }
}

} // namespace tarvik

// Run and Scope.
//
// A configuration file can bring a width outside 1..4 or the timebase codes 7 and 8, which
// have no sample period. Run and Scope refuse such settings: a short message tells the user
// to choose a width (C) or a timebase (T), and nothing is captured, so the buffer on screen
// stays as it was.
#include "acquisition/run_command.h"

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "files/formats/dataset.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/graph.h"
#include "toolkit/input.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/cursors.h"
#include "waveform/layout.h"
#include "waveform/traces.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

// Sets the capture mode (the card's own code when a card is active) with the trace count
// of its signals, and arms the engine for it: answers the request the capture runs with.
capture_request arm_capture(int port_mode, int card_mode) {
    captured.scope_mode = static_cast<std::int16_t>(settings.zr16 ? card_mode : port_mode);
    // A width outside 1..4 (refused before Run and Scope get here) has no mode: 16 traces.
    const formats::capture_mode* m = formats::find_capture_mode(captured.scope_mode);
    view.signals_per_screen = static_cast<std::int16_t>(m != nullptr ? m->signal_count : 16);
    const capture_request r =
        sample_init(settings.trigger_word, settings.trigger_mask,
                    static_cast<std::uint16_t>(captured.scope_mode), captured.calibrate);
    captured.clk = fast_sample_period_us(captured.calibrate);
    zap_buffer();
    captured.trigger_point = 0;
    captured.design_not_loaded = false; // the buffer now holds a capture: the design may be written
    captured.holds_capture = true;
    return r;
}

// The refusal of an unusable width or timebase, shown like the program's other short
// notices: a small window for 3 seconds.
void refuse(const char* text) {
    gwindowrec w{rect::at(get_maxx() / 2 - 150, layout.data_start_y + 4, 300, 40)};
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    messagexy(w.x1 + 15, w.y1 + 16, text);
    Delay(3000);
    close_window(w);
    recover_pointer();
}

} // namespace

bool capture_settings_valid() {
    if (settings.width_mode < 1 || settings.width_mode > 4) {
        refuse("No sampling width set. Press C.");
        return false;
    }
    if (!timebase_has_rate(settings.timebase)) {
        refuse("No such timebase. Press T.");
        return false;
    }
    return true;
}

capture_found run_capture() {
    captured.store_time = static_cast<std::int16_t>(settings.timebase);
    capture_request r = arm_capture(settings.width_mode - 1, 8);
    r.sweep_count = 16384;
    const capture_found found = fill_buffer(r, captured);
    centre_on(captured.trigger_point);
    return found;
}

void gather_data() {
    if (!capture_settings_valid()) return;
    select_full_screen();
    const int x0 = get_maxx() / 2 - 115;
    const int y0 = layout.data_start_y + 4;
    gwindowrec w{rect::at(x0, y0, 230, 50)};
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    messagexy(x0 + 20, y0 + 20, "Sampling. Please wait...");

    run_capture();

    hide_pointer();
    close_window(w);
    recover_pointer();

    update_display();
    draw_data();
    setup_lower_pan_bar();
    layout.force = true;
    create_cursors();
    update_display();
    layout.force = false;
}

void oscilliscope() {
    if (!capture_settings_valid()) return;
    undraw_cursors();
    view_home();
    capture_request r = arm_capture(settings.width_mode + 3, 9);
    do {
        r.sweep_count = static_cast<std::uint16_t>(view.samples_per_screen + 2);
        fill_buffer(r, captured);
        draw_data();
    } while (!KeyPressed() && !abort_flag);
    if (KeyPressed()) ScanKey();
    create_cursors();
    layout.force = true;
    update_display();
    layout.force = false;
}

} // namespace tarvik

// The view: which part of the buffer the data area shows and how (`view`), and the rules
// that derive its values. Widths follow the program's types: Integer int16_t, LongInt int32_t.
//
// x_offset is the buffer index at the left edge of the data area, x_inc the pixels per
// sample, samples_per_screen the samples across the area, shift_size the pan step. The
// invariant 0 <= x_offset <= 16384 - samples_per_screen is kept by keep_view, which every
// routine that moves the view calls (and so drawing reads indices 0 .. 16384 only).
#pragma once

#include <cstdint>

namespace tarvik {

struct view_state {
    std::int32_t zoom = 1;     // 1..7: 1X .. 64X
    std::int32_t x_inc = 1;    // horizontal pixels per sample
    std::int32_t x_offset = 0; // buffer index at the left edge of the data area
    std::int16_t x_cursor = 1; // cursor[x_cursor] is the X cursor
    std::int16_t y_cursor = 4; // cursor[y_cursor] is the Y cursor
    std::int16_t signals_per_screen = 16;
    std::int16_t samples_per_screen = 0;
    std::int16_t shift_size = 0; // pan step in samples
};
extern view_state view;

// --- The rules of the derived values -------------------------------------------------------
// x_inc of a zoom code, for the zoom dialog and the configuration file's zoom line: 2 to the
// power (zoom - 1). (The zoom keys keep their own step, x_default x zoom: see zoom_keys.)
std::int32_t x_inc_of(std::int32_t zoom);
// The pan step of the zoom dialog and of the start-up: nine tenths of `samples`
// (samples - samples div 10). The zoom keys and the zoom line apply it to other counts.
std::int16_t nine_tenths(std::int16_t samples);

// samples_per_screen from x_inc and the screen width (formats::samples_on_screen at
// get_maxx); an x_inc below 1 (a configuration file can bring one) becomes 1 first, so
// nothing divides by 0.
void calc_samples();
// The start-up view: 16 traces, samples_per_screen, and the zoom dialog's pan step.
void calc_screen_parms();
// The view of the zoom code in `zoom`: x_inc = 2 to the power (zoom - 1), samples_per_screen,
// and shift_size = samples_per_screen - samples_per_screen div 10 (the zoom dialog's rule;
// the zoom keys and the configuration file's zoom line keep their own pan steps).
void calc_zoom_parms();

// Restores the view invariant: x_offset limited to 0 .. 16384 - samples_per_screen (0 when
// more than the buffer fits). Every routine that moves the view calls it.
void keep_view();

// --- The routines that change the view (besides set_zoom, pan_left and pan_right) ------------
// init_sys: the pixels per sample of the graphics mode; the rest follows at calc_screen_parms.
void start_view(std::int32_t pixels_per_sample);
// New and the start-up defaults: 16 traces, 1X at offset 0, X cursor 1, Y cursor 4. x_inc,
// samples_per_screen and shift_size stay until the caller derives them again.
void default_view();
// F2 (step 1) and F4 (step -1): zoom += step with x_inc = x_default x zoom, both cursors to
// the left edge of the view (x_offset + 1 and + 4), the pan step from the trace count
// (nine tenths at 1X, a half, a quarter, an eighth at 2X .. 4X, unchanged beyond), then
// samples_per_screen and keep_view.
void zoom_keys(int step);
// The configuration file's zoom line, for a code 1 .. 7: zoom and x_inc_of(zoom), and the
// pan step nine tenths of `signals`, the trace count in force when the line was read. That
// pan step stays after a dataset load: the next repaint derives samples_per_screen again,
// but not shift_size.
void zoom_line(std::int32_t zoom, std::int16_t signals);
// The end of a configuration file: x_offset limited to the invariant for the samples a
// screen holds at the x_inc now in force (what the next repaint computes), without changing
// samples_per_screen yet.
void keep_view_read();
// Home and the Scope command: the view starts at the buffer's first sample.
void view_home();
// The Run command: `index` (the trigger point) in the middle of the screen, the X cursor on
// it and the Y cursor four samples after it.
void centre_on(std::int32_t index);
// A click on the pan bar at `fraction` (0 .. 0.99) of the buffer.
void pan_bar_jump(double fraction);

} // namespace tarvik

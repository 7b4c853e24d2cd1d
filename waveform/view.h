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

// samples_per_screen from x_inc and the screen width.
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

} // namespace tarvik

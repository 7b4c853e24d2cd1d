// Trace rendering, zoom and pan: the sample buffer drawn as a timing diagram over a window
// of the buffer, the zoom dialog and the two pan steps.
//
// The view: x_offset is the buffer index at the left edge of the data area, x_inc the
// pixels per sample, samples_per_screen the samples across the area. The view always keeps
// 0 <= x_offset <= 16384 - samples_per_screen, so drawing reads indices 0 .. 16384 only.
#pragma once

#include <cstdint>

#include "waveform/view.h"

namespace tarvik {

// bit_mask[b] is 1 shifted left by b.
extern const std::uint16_t bit_mask[16];

// While drawing, the data-area y of the low level of the trace being drawn.
extern std::int16_t trace_y;

void draw_data();        // clears the data area and draws every trace; leaves it selected
void draw_line(int bit); // one trace at trace_y: one Line per run and one per edge
void update_screen();    // redraws the diagram, pan bar, marks and status panel
void set_zoom();         // the zoom dialog, then update_screen
void pan_left();         // one step towards the start of the buffer
void pan_right();        // one step towards its end

// The number of traces the names, boxes and diagram show: signals_per_screen, or 16 when
// it lies outside 1 .. 16.
int shown_traces();

// Number of Line calls draw_line has made since the program started; tests read it to
// check how a trace is drawn.
std::uint64_t trace_line_calls();

} // namespace tarvik

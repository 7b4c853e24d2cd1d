// The view and its derived values.
#include "waveform/view.h"

#include "acquisition/buffer.h"
#include "files/formats/view_rule.h"
#include "toolkit/widgets.h"
#include "waveform/layout.h"

namespace tarvik {

// Holds the one shared view and derives its dependent values. A zoom or start-up routine sets
// x_inc, calc_samples turns that into samples_per_screen, and the clamp in keep_view then limits
// x_offset by that count. Order therefore matters: a clamp or a centring done before the count is
// refreshed works from the old zoom.
view_state view;

// Needs zoom of at least 1, since a negative shift is undefined; code 4 gives 1 << 3 = 8 pixels.
std::int32_t x_inc_of(std::int32_t zoom) {
    return std::int32_t{1} << (zoom - 1);
}

// Integer division leaves counts below 10 whole; 16 gives 16 - 1 = 15.
std::int16_t nine_tenths(std::int16_t samples) {
    return static_cast<std::int16_t>(samples - samples / 10);
}

void calc_samples() {
    if (view.x_inc < 1) view.x_inc = 1; // no pixels per sample: nothing fits, and 0 would divide
    view.samples_per_screen =
        static_cast<std::int16_t>(formats::samples_on_screen(get_maxx(), view.x_inc));
}

void calc_screen_parms() {
    view.signals_per_screen = 16;
    calc_samples();
    view.shift_size = nine_tenths(view.samples_per_screen);
}

void calc_zoom_parms() {
    view.x_inc = x_inc_of(view.zoom);
    calc_samples();
    view.shift_size = nine_tenths(view.samples_per_screen);
}

void keep_view() {
    std::int32_t highest = buffer_size - std::int32_t{view.samples_per_screen};
    // When the screen holds more than the buffer, only offset 0 remains valid.
    if (highest < 0) highest = 0;
    if (view.x_offset > highest) view.x_offset = highest;
    if (view.x_offset < 0) view.x_offset = 0;
}

void start_view(std::int32_t pixels_per_sample) {
    view.x_inc = pixels_per_sample;
}

void default_view() {
    view.signals_per_screen = 16;
    view.zoom = 1;
    view.x_offset = 0;
    view.x_cursor = 1;
    view.y_cursor = 4;
}

void zoom_keys(int step) {
    view.zoom += step;
    view.x_inc = layout.x_default * view.zoom;
    view.x_cursor = static_cast<std::int16_t>(view.x_offset + 1);
    view.y_cursor = static_cast<std::int16_t>(view.x_offset + 4);
    // With 16 traces the steps are 15, 8, 4 and 2.
    switch (view.zoom) {
    case 1: view.shift_size = nine_tenths(view.signals_per_screen); break;
    case 2: view.shift_size = static_cast<std::int16_t>(view.signals_per_screen / 2); break;
    case 3: view.shift_size = static_cast<std::int16_t>(view.signals_per_screen / 4); break;
    case 4: view.shift_size = static_cast<std::int16_t>(view.signals_per_screen / 8); break;
    default: break;
    }
    calc_samples();
    keep_view();
}

void zoom_line(std::int32_t zoom, std::int16_t signals) {
    view.zoom = zoom;
    view.x_inc = x_inc_of(zoom);
    view.shift_size = nine_tenths(signals);
}

void keep_view_read() {
    // A local step leaves x_inc itself untouched; samples_per_screen may still belong to the
    // previous zoom, so the count is worked out afresh.
    const std::int32_t step = view.x_inc > 0 ? view.x_inc : 1;
    const std::int32_t per_screen = formats::samples_on_screen(get_maxx(), step);
    std::int32_t highest = buffer_size - per_screen;
    if (highest < 0) highest = 0;
    if (view.x_offset > highest) view.x_offset = highest;
    if (view.x_offset < 0) view.x_offset = 0;
}

void view_home() {
    view.x_offset = 0;
}

void centre_on(std::int32_t index) {
    view.x_offset = index - view.samples_per_screen / 2;
    keep_view();
    // Taken from index, not x_offset, so the cursor stays on the sample even when clamping keeps
    // it off centre.
    view.x_cursor = static_cast<std::int16_t>(index);
    view.y_cursor = static_cast<std::int16_t>(index + 4);
}

void pan_bar_jump(double fraction) {
    view.x_offset = static_cast<std::int32_t>(fraction * buffer_size);
    // Fractions near the end would leave part of the screen past the buffer, so the offset is
    // pulled back.
    keep_view();
}

} // namespace tarvik

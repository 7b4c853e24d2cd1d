// The view and its derived values.
#include "waveform/view.h"

#include "acquisition/buffer.h"
#include "toolkit/widgets.h"
#include "waveform/layout.h"

namespace tarvik {

view_state view;

void calc_samples() {
    view.samples_per_screen =
        static_cast<std::int16_t>((get_maxx() - 15 - data_start_x) / view.x_inc);
}

void calc_screen_parms() {
    view.signals_per_screen = 16;
    calc_samples();
    view.shift_size =
        static_cast<std::int16_t>(view.samples_per_screen - view.samples_per_screen / 10);
}

void calc_zoom_parms() {
    view.x_inc = std::int32_t{1} << (view.zoom - 1);
    calc_samples();
    view.shift_size =
        static_cast<std::int16_t>(view.samples_per_screen - view.samples_per_screen / 10);
}

void keep_view() {
    std::int32_t highest = buffer_size - std::int32_t{view.samples_per_screen};
    if (highest < 0) highest = 0;
    if (view.x_offset > highest) view.x_offset = highest;
    if (view.x_offset < 0) view.x_offset = 0;
}

} // namespace tarvik

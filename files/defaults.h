// The settings a new dataset starts with: what New, a missing configuration file and the
// converter start from.
#pragma once

namespace tarvik {

// Width 16 bit, 16 traces, zoom 1X at offset 0, timebase 50 us with data stored at 100 us,
// no trigger, X cursor 1 and Y cursor 4, no design, and the names "Trace  0" .. "Trace 15".
// The values derived from the zoom (x_inc, samples_per_screen, shift_size) are left as
// they are: the caller sets them (New calls calc_zoom_parms).
void set_defaults();

} // namespace tarvik

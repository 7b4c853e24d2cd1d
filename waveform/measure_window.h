// The Measure window: the figures of the span between the X and the Y cursor (the
// measurement module, files/measure/measure.h) over the working screen, in a pop-up window
// in the dialogs' look. Opened by the key M and a click on the status panel's "X to Y"
// field; closed by Esc, Enter or the right button, and the screen under it is put back.
#pragma once

#include <array>
#include <string>

#include "files/measure/measure.h"

namespace tarvik {

void measure_window();

// The capture the screen shows, as the module takes it: the buffer's words, the trace
// names, the capture mode, the trigger point and the period of the status panel's times
// (the timebase, and `clk` at FAST).
measure::dataset shown_dataset();

} // namespace tarvik

// The two commands that take data: Run (one capture, shown around its trigger) and Scope
// (repeated sweeps redrawn until a key is pressed).
#pragma once

#include "acquisition/engine.h"

namespace tarvik {

void gather_data();
// The capture of Run without its screen: store_time, the capture mode of the width (or of
// the card) with its trace count, the engine armed (the FAST calibration), the buffer
// cleared and filled, and the view centred on the trigger with the cursors on it. Run
// draws around it; tarvik-capture calls it alone. Answers what the engine found.
capture_found run_capture();
void oscilliscope();

// Whether the settings allow a capture: a width of 1..4 and a timebase with a sample
// period (FAST or 50 us .. 1 ms). Run and Scope refuse anything else with a short message.
bool capture_settings_valid();

} // namespace tarvik

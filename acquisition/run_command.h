// The two commands that take data: Run (one capture, shown around its trigger) and Scope
// (repeated sweeps redrawn until a key is pressed).
#pragma once

namespace tarvik {

void gather_data();
void oscilliscope();

// Whether the settings allow a capture: a width of 1..4 and a timebase with a sample
// period (FAST or 50 us .. 1 ms). Run and Scope refuse anything else with a short message.
bool capture_settings_valid();

} // namespace tarvik

// The platform clock: Delay and the program's pauses follow it; tests speed it up with
// --time-scale (host::set_time_scale). Scale 0.01 makes a 2 s pause take 20 ms of real
// time. The interval timer and the bus schedule always run in real time. Any thread.
#pragma once

namespace tarvik::platform {

// Scales other than finite positive numbers are ignored.
void set_time_scale(double scale);
double time_scale();

} // namespace tarvik::platform

// The settings dialogs of the waveform screen: timebase, trigger pattern, trace name, and
// the message that rejects a mistyped value. Each opens a pop-up window, runs its own loop
// over keys and mouse, restores the screen and returns with the mouse pointer shown.
#pragma once

namespace tarvik {

void set_timebase();
void set_trigger();
void rename_trace(int n); // trace n, 1 .. 16 (signal n - 1); other values do nothing
void input_error();       // "INVALID INPUT." with an OK button
// At FAST before any calibration (clk 0) only time 0, the trigger, can be placed: any
// other typed time is refused with this window, which says that a FAST Run must measure the
// sample period first (a timebase code without a period of its own, 7 or 8, keeps the
// invalid-input message).
void no_period_error();

} // namespace tarvik

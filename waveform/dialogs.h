// The settings dialogs of the waveform screen: timebase, trigger pattern, trace name, and
// the message that rejects a mistyped value. Each opens a pop-up window, runs its own loop
// over keys and mouse, restores the screen and returns with the mouse pointer shown.
#pragma once

namespace tarvik {

void set_timebase();
void set_trigger();
void rename_trace(int n); // trace n, 1 .. 16 (signal n - 1); other values do nothing
void input_error();       // "INVALID INPUT." with an OK button

} // namespace tarvik

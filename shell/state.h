// What is truly program-wide: the flag that ends the command loop. Everything else the
// program keeps has one owner (see README.md): the acquisition settings and the latest
// capture in acquisition/settings.h, the view in waveform/view.h, the screen layout and
// its widgets in waveform/layout.h, the look, the user's input and the key codes in
// toolkit/ui_state.h.
#pragma once

namespace tarvik {

extern bool quit; // set by Esc and the file menu's Exit and Quit: the command loop ends

} // namespace tarvik

// Pop-up windows, key reading and MiscTool's Beep and Abort.
//
// A dialog opens a window over the running display and, when it is done, closes it, which
// puts back exactly what lay under it. Windows nest and close in reverse order of opening.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/rect.h"

namespace tarvik {

// One open window: the rectangle (x1, y1, x2, y2, corners included, in the coordinates of
// the viewport in use) set by the caller before open_window, and the saved image of the
// screen under it, owned by the record from open_window to close_window.
struct gwindowrec : rect {
    gwindowrec() = default;
    explicit gwindowrec(const rect& r) : rect(r) {}

    std::unique_ptr<std::uint8_t[]> ptr;
};

// Saves the image under the rectangle, fills it in `fill` (copy mode, solid) and frames it
// with a rectangle 5 pixels inside its edge in `border`. The current colour is left at
// `border`, the colour prompts are then written in.
void open_window(gwindowrec& w, int fill, int border);
// Puts the saved image back and releases it. A record that holds no image (already closed)
// is left alone.
void close_window(gwindowrec& w);
// Closes the window without putting its image back, for a window whose command rebuilt
// the whole screen while it was open (the image under it is no longer the screen's).
void discard_window(gwindowrec& w);
// The rectangle of the innermost window still open, which a text field inside it stays
// within (its right edge where widen_innermost_window put it); none when no window is open.
std::optional<rect> innermost_window();
// Lets the fields of the innermost window run right up to x2: for a dialog that saves the
// strip beside its window and puts it back when it closes, so nothing it types stays.
void widen_innermost_window(int x2);

// The small status window of the file commands: `width` x 50 pixels, its left edge 100
// pixels left of the middle of the layout width and its top at mid-height, opened in the
// back colour framed in the fore colour, with `text` 20 pixels in from its corner.
gwindowrec open_message_window(int width, const std::string& text);
// Closes the window with the mouse pointer out of the way meanwhile.
void close_message_window(gwindowrec& w);

// Reads one key, waiting for it: a plain key is its character code, an extended key its
// scan code plus 128. Ctrl-C ends the program through misctool::Abort.
unsigned char ScanKey();

namespace misctool {
// A 220 Hz tone for 200 ms.
void Beep();
// Writes msg as the last line of the text screen and ends the program at once with exit
// code 0; nothing is saved. Distinct from the main program's tarvik::Abort.
[[noreturn]] void Abort(const std::string& msg);
} // namespace misctool

using misctool::Beep;

} // namespace tarvik

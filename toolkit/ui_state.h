// The toolkit's state: the colour table and the start-up switches that change how the
// screen is drawn (`look`), the user's last key and the mouse pointer as the program last
// polled them (`user`), and the key codes that ScanKey returns. Widths follow the
// program's types: Integer int16_t, Word uint16_t, Boolean bool, Char char.
#pragma once

#include <cstdint>

#include "platform/runtime/indexed_array.h"

namespace tarvik {

// --- Colour table ------------------------------------------------------------------------
constexpr int fore_color = 1;
constexpr int back_color = 2;
constexpr int text_color = 3;
constexpr int box_color = 4;
constexpr int zero_color = 5;
constexpr int one_color = 6;
constexpr int highlight_color = 7;
constexpr int trigger_color = 8;
constexpr int enable_color = 9;
constexpr int disable_color = 10;
constexpr int num_colors = 10;
extern const indexed_array<int, 1, num_colors> normal_palette;
extern const indexed_array<int, 1, num_colors> capture_palette;

// How the screen is drawn. The three switches are read once at start-up (check_parms).
struct screen_look {
    indexed_array<int, 1, num_colors> colors{}; // colour number of each colour code
    bool mono_flag = false;                     // /MONO: monochrome drawing
    bool capture = false;                       // /CAPTURE: black on white, for screenshots
    bool special_flag = false;                  // /SPECIAL: 675-pixel logical width
};
extern screen_look look;

// What the user did last, as the program polled it.
struct user_input {
    unsigned char letter = 0; // last key of the dispatcher, upper-cased and Alt-translated
    std::uint16_t PointerX = 0, PointerY = 0;
    bool left = false, center = false, right = false; // mouse buttons held
};
extern user_input user;

// --- Key codes as ScanKey returns them (extended keys: scan code + 128) --------------------
// Key codes are unsigned: ScanKey returns 0..255.
constexpr unsigned char ESC = 27;
constexpr unsigned char CR = 13;
constexpr unsigned char LF = 10;
constexpr unsigned char BS = 8;
constexpr unsigned char Tab = 9;
constexpr unsigned char Space = 32;
constexpr unsigned char NULL_KEY = 0; // the program's NULL
constexpr unsigned char F1 = 187, F2 = 188, F3 = 189, F4 = 190, F5 = 191, F6 = 192, F7 = 193,
                        F8 = 194, F9 = 195, F10 = 196;
constexpr unsigned char HomeKey = 199, UpKey = 200, PgUpKey = 201, LeftKey = 203, RightKey = 205,
                        EndKey = 207, DownKey = 208, PgDnKey = 209, InsKey = 210, DelKey = 211;

} // namespace tarvik

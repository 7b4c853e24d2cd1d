// The analyzer state: the program-wide settings and working values that every folder of
// the analyser reads and writes under these names, the colour table, the key codes and the
// shared constants. Widths follow the program's types: Integer int16_t, Word uint16_t,
// LongInt int32_t, Boolean bool, Char char, Real double.
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/indexed_array.h"
#include "shell/version.h"

namespace tarvik {

struct box;
struct selector;
struct button;
struct cursr;
struct dsply;
struct name;

// --- Acquisition settings ----------------------------------------------------------------
extern std::uint16_t timebase;   // 1 FAST, 2 50 us, 3 100 us, 4 200 us, 5 500 us, 6 1 ms
extern std::int16_t store_time;  // timebase code of the data now in the buffer
extern std::int16_t scope_mode;  // capture-mode code of the latest capture (0..9)
extern std::uint16_t width_mode; // 1 4 bit, 2 8 bit, 3 8 bit bidirectional, 4 16 bit
extern std::uint16_t trigger_word;
extern std::uint16_t trigger_mask; // 0: no trigger condition
extern std::uint16_t trigger_point;
extern double clk;             // FAST sample period in microseconds
extern std::int32_t calibrate; // last FAST calibration, in timer input periods
extern std::uint16_t prt_port; // I/O base of the sampled port (or of the ZR16 card)
extern bool zr16;              // a ZR16 card is present and active
extern std::uint16_t zr16_port;

// --- View settings -----------------------------------------------------------------------
extern std::int32_t zoom;     // 1..7: 1X .. 64X
extern std::int32_t x_inc;    // horizontal pixels per sample
extern std::int32_t x_offset; // buffer index at the left edge of the data area
extern std::int16_t x_cursor;
extern std::int16_t y_cursor;
extern std::int16_t signals_per_screen;
extern std::int16_t samples_per_screen;
extern std::int16_t shift_size;                // pan step in samples
extern indexed_array<name, 1, 16> signal_name; // object k labels trace k - 1
extern std::string design_name;                // current dataset; empty: none
// True while the named design could not be loaded at start-up and the user has not since
// captured, loaded or saved: the buffer and settings are not that design's, so nothing
// writes them over its files unasked (Exit, Esc and the Dos entry leave them alone).
extern bool design_not_loaded;
// Whether the design's own files are written at exit and before the Dos shell.
bool design_to_save();

// --- Screen geometry (init_sys) ----------------------------------------------------------
extern std::int16_t x_default;
extern std::int32_t y_inc;
extern std::int16_t line_height;
extern std::int16_t data_start_y;
extern std::int16_t data_end_y;
extern std::int16_t menu_start;
extern std::int16_t row_1, row_2, row_3, row_4;
extern std::int16_t graphdriver, graphmode;

// --- Start-up switches (check_parms) -----------------------------------------------------
extern bool mono_flag;
extern bool capture;
extern bool special_flag;

// --- Command flags and input state -------------------------------------------------------
extern bool quit;
extern bool force;
extern unsigned char letter; // last key of the dispatcher, upper-cased and Alt-translated
extern std::uint16_t PointerX, PointerY;
extern bool left, center, right;

// --- Widget instances --------------------------------------------------------------------
extern indexed_array<button, 1, 4> menu;
extern indexed_array<dsply, 1, 20> display;
extern indexed_array<cursr, 1, 3> cursor;
extern indexed_array<selector, 0, 15> select;
extern indexed_array<box, 1, 2> pan_button;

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
extern indexed_array<int, 1, num_colors> colors;
extern const indexed_array<int, 1, num_colors> normal_palette;
extern const indexed_array<int, 1, num_colors> capture_palette;

// --- Named constants ---------------------------------------------------------------------
constexpr int data_start_x = 110;
constexpr int names_start = 20;
constexpr int names_end = 100;
constexpr int box_start = 100;
constexpr int box_end = 108;
constexpr int box_width = 8;
constexpr int top_offset = 12;
constexpr int bottom_offset = 14;
constexpr int right_offset = 28;
constexpr int buffer_size = 0x4000;
constexpr int print_line_size = 960;
constexpr int print_data_start = 120;
constexpr int gline_count = 90;
inline constexpr const char* cfg_name = "TARVIK.CFG";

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

// --- Routines ----------------------------------------------------------------------------
void set_defaults();
void calc_samples();
void calc_screen_parms();
// The view of the zoom code in `zoom`: x_inc = 2 to the power (zoom - 1), samples_per_screen,
// and shift_size = samples_per_screen - samples_per_screen div 10 (the zoom dialog's rule;
// the zoom keys and the configuration file's zoom line keep their own pan steps).
void calc_zoom_parms();
void init_names();

} // namespace tarvik

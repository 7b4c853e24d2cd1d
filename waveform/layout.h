// Screen layout and status panel: the three viewports the display draws through, the
// background frame, the menu bar, the trace names and level boxes, the pan bar under the
// data area, the status panel with its read-out fields and the port and file line.
//
// Coordinates are screen pixels on a screen get_maxx() wide (639, or 675 with /SPECIAL);
// the data area runs from x data_start_x (110) to get_maxx() - right_offset (28 in from the
// right) and from y 40 to data_end_y.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/formats/version.h"
#include "files/formats/view_rule.h"
#include "platform/runtime/indexed_array.h"
#include "toolkit/widgets.h"
#include "waveform/cursors.h"

namespace tarvik {

// --- The screen layout -------------------------------------------------------------------
// Fixed coordinates of the working screen.
constexpr int data_start_x = formats::data_start_x; // the view's rule shares it
constexpr int names_start = 20;
constexpr int names_end = 100;
constexpr int box_start = 100;
constexpr int box_end = 108;
constexpr int box_width = 8;
constexpr int top_offset = 12;
constexpr int bottom_offset = 14;
constexpr int right_offset = 28;

// The banner `version` at the top of the screen is the program's one (files/formats/version.h, a
// header of constants alone, so that the tools name the same version).

// The geometry that init_sys derives from the graphics mode, and the widgets the screen is
// built from. Widths follow the program's types: Integer int16_t, LongInt int32_t.
struct screen_layout {
    std::int16_t x_default = 10; // pixels per sample at start-up
    std::int32_t y_inc = 10;
    std::int16_t line_height = 20;
    std::int16_t data_start_y = 60;
    std::int16_t data_end_y = 370;
    std::int16_t menu_start = 27;
    std::int16_t row_1 = 400, row_2 = 414, row_3 = 428, row_4 = 442;
    std::int16_t graphdriver = 0, graphmode = 0;
    // Set around a repaint: every status field is redrawn, changed or not.
    bool force = false;
    // The trace names on the screen: the most show_names drew since the background was
    // last painted (a capture of fewer traces leaves the other names standing).
    std::int16_t names_drawn = 0;

    indexed_array<button, 1, 4> menu{};
    indexed_array<dsply, 1, 20> display{};
    indexed_array<cursr, 1, 3> cursor{};
    indexed_array<selector, 0, 15> select{}; // the trigger dialog's sixteen bits
    indexed_array<box, 1, 2> pan_button{};
    // Object k labels trace k - 1 with the capture's name of it (captured.names[k - 1]).
    indexed_array<name, 1, 16> signal_name{};
};
extern screen_layout layout;

// Places the trace names 1 .. signals_per_screen (at most 16) at their rows.
void init_names();
// Paints over the port and file line at the bottom of the screen.
void blank_filename();
// The file half of that line: "File : " and the name, cut to end where the blanked line
// ends, a cut name ending in name_cut_mark (the character set's ">>").
constexpr unsigned char name_cut_mark = 175;
std::string file_line_text(const std::string& name);

// Viewports. A routine that draws into the data area or the pan bar selects that viewport
// first and works in its coordinates; one that draws in screen coordinates selects the
// full screen first.
void select_full_screen();
void select_pan_bar(); // (0, data_end_y + 2) .. (get_maxx, data_end_y + 14), no clipping
// (data_start_x, data_start_y - 2 y_inc) .. (get_maxx - right_offset, data_end_y)
void select_data_area();

void setup_background(); // mouse range, background and the double frame
void setup_menu();       // creates and draws the four menu buttons
void draw_boxes();       // both columns of level boxes
void show_names();       // trace names 1 .. signals_per_screen

// The pan bar: its track, the thumb for the visible window and the marks of the X cursor,
// the Y cursor and the trigger point; re-creates pan_button. Returns with the full screen
// selected.
void setup_lower_pan_bar();
// The x of a mark on the pan bar: the X cursor's, the Y cursor's or the trigger point's.
int locate(cursor_mark which);
// True when the mouse position lies on the pan bar's track, between the two arrows.
bool check_lower_bar(std::uint16_t x, std::uint16_t y);

void create_display(); // draws the status panel, creates its eight fields, fills them
// Refreshes the fields and the port and file line; a field whose value did not change is
// not redrawn unless force is set.
void update_display();

// The texts of the status panel, each filled out on the left to 11 characters. A code
// outside its table gives 11 blanks.
void get_timebase(std::string& s);
void get_zoom(std::string& s);
// Four upper-case hex digits, most significant first, then "H": 888 gives "0378H".
void get_hex_word(std::uint16_t value, std::string& s);
// Puts blanks before s up to width characters; a longer s stays as it is.
void fill_left(std::string& s, std::size_t width);

// Draws the whole working screen but the frame and the menu bar.
void paint_screen();

// Change memory of the status panel: the values it shows now.
extern std::int16_t last_timebase;
extern std::int32_t last_zoom;
extern std::uint16_t last_trigger_word;
extern std::uint16_t last_trigger_mask;
extern std::uint16_t last_port;
extern std::string last_name;

} // namespace tarvik

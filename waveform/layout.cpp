// Screen layout and status panel.
#include <cmath>
#include <cstdint>
#include <string>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "platform/runtime/graph.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/cursors.h"
#include "waveform/layout.h"
#include "waveform/traces.h"
#include "waveform/view.h"

namespace tarvik {

// The one layout that the drawing routines, the dialogs and the cursors share. The code below
// reads its geometry (data_start_y, data_end_y, line_height, y_inc and the rows), so those fields
// must be set before anything is drawn.
screen_layout layout;

namespace {

// The pan bar runs from data_start_x to get_maxx() - right_offset. Its track lies
// track_inset pixels inside each end, and the two arrows sit in those end pieces,
// arrow_inset pixels in from the bar's ends, each arrow_width wide.
constexpr int track_inset = 14;
constexpr int track_start = data_start_x + track_inset; // x of buffer index 0 on the pan bar
constexpr int arrow_inset = 2;
constexpr int arrow_width = 8;
// The thumb's right end lies this far short of its share of the track.
constexpr int thumb_shortfall = 10;
// A double, so that shares of the track are worked out in floating point and cut to whole pixels
// only once, by trunc.
constexpr double buffer_samples = 16384.0;

int pan_bar_right() {
    return get_maxx() - right_offset;
}

// The bar's width less an inset at each end. A bar from x = 100 to 600 has its track from 114 to
// 586, a length of 472.
int track_length() {
    return pan_bar_right() - track_inset - track_start;
}

// Draws one column beside the data area: the background, a filled block for each shown trace, then
// the frame. With data_start_y 50 and line_height 20, 16 traces put the bottom at 350.
void draw_box_column(int x) {
    const int bottom = (shown_traces() - 1) * layout.line_height + layout.data_start_y;
    SetFillStyle(SolidFill, look.colors[back_color]);
    Bar(x, layout.data_start_y - 9, x + box_width, bottom);
    SetFillStyle(SolidFill,
                 look.mono_flag || look.capture ? look.colors[fore_color] : look.colors[box_color]);
    for (int k = 1; k <= shown_traces(); ++k) {
        const int y = layout.data_start_y + (k - 1) * layout.line_height;
        // The block is y_inc pixels high and ends on the trace's base line: with y_inc 8 and y =
        // 90 it fills rows 83 to 90.
        Bar(x, y - static_cast<int>(layout.y_inc) + 1, x + box_width, y);
    }
    SetColor(look.colors[fore_color]);
    // The frame comes last because the background and the blocks span the full width and would
    // paint over its sides.
    Rectangle(x, layout.data_start_y - 9, x + box_width, bottom);
}

// A pan-bar mark: a vertical line in the bar at the place of buffer index p. An index
// outside the buffer has no place on the track and gets no mark.
void pan_bar_mark(cursor_mark which, std::int32_t p, int color) {
    if (p < 0 || p > buffer_size) return;
    SetColor(color);
    // locate looks up the position itself, so p serves only for the range test above; a caller
    // must pass the p that belongs to which.
    const int x = locate(which);
    // These rows count from the top of the pan bar, so select_pan_bar must be in force here.
    Line(x, 2, x, 11);
}

} // namespace

// The viewport stays set between calls and shifts the origin of all drawing, so a routine that
// uses absolute coordinates selects this one first.
void select_full_screen() {
    SetViewPort(0, 0, get_maxx(), GetMaxY(), true);
}

void select_pan_bar() {
    select_full_screen();
    // Clipping is off because the bar is 14 rows high, 0 to 13, while this viewport spans 13; with
    // clipping the frame's bottom line would be lost.
    SetViewPort(0, layout.data_end_y + 2, get_maxx(), layout.data_end_y + 14, false);
}

void select_data_area() {
    // Clipping is on, so a trace that runs past the edge is cut there and cannot reach the box
    // columns. The top lies two y_inc above the first base line.
    SetViewPort(data_start_x, layout.data_start_y - 2 * static_cast<int>(layout.y_inc),
                get_maxx() - right_offset, layout.data_end_y, true);
}

void setup_background() {
    SetColumnRange(get_maxx(), 0);
    SetRowRange(GetMaxY(), 0);
    select_full_screen();
    SetWriteMode(CopyPut);
    SetLineStyle(SolidLn, 0, NormWidth);
    SetFillStyle(SolidFill, look.colors[back_color]);
    Bar(0, 0, get_maxx(), GetMaxY());
    // The fill has just wiped the labels off with everything else, so the count of drawn names
    // starts again at 0.
    layout.names_drawn = 0;
    const int mx = get_maxx(), my = GetMaxY();
    SetColor(look.colors[fore_color]);
    Rectangle(2, 2, mx - 2, my - 2);
    Rectangle(12, 12, mx - 12, my - 12);
    // Eight short lines join the two frames, 30 pixels from each corner along both sides.
    Line(30, 2, 30, 12);
    Line(2, 30, 12, 30);
    Line(mx - 30, 2, mx - 30, 12);
    Line(mx - 2, 30, mx - 12, 30);
    Line(30, my - 2, 30, my - 12);
    Line(mx - 2, my - 30, mx - 12, my - 30);
    Line(mx - 30, my - 2, mx - 30, my - 12);
    Line(2, my - 30, 12, my - 30);
}

void setup_menu() {
    for (auto& b : layout.menu) b = button{};
    // The buttons sit at one to four fifths of the width: with get_maxx() at 639 the step is 127,
    // giving 127, 254, 381 and 508. Element 0 stays unused.
    const int step = get_maxx() / 5;
    layout.menu[1].init(1 * step, layout.menu_start, "f^Ile", true);
    // The only entry whose last argument depends on a setting: it is false while settings.zr16 is
    // on.
    layout.menu[2].init(2 * step, layout.menu_start, "^Config", !settings.zr16);
    layout.menu[3].init(3 * step, layout.menu_start, "^Scope", true);
    layout.menu[4].init(4 * step, layout.menu_start, "^Run", true);
}

void draw_boxes() {
    select_full_screen();
    SetWriteMode(CopyPut);
    draw_box_column(box_start);
    // The right column lies as far right of the data area as the left one lies left of it.
    draw_box_column(get_maxx() - right_offset + (data_start_x - box_end));
}

void show_names() {
    select_full_screen();
    const int count = shown_traces();
    for (int k = 1; k <= count; ++k)
        layout.signal_name[k].draw(captured.names[static_cast<std::size_t>(k - 1)]);
    // Keeps the highest count since the last setup_background: drawing 16 names and then 8 leaves
    // 16, since 16 places have been written to.
    if (count > layout.names_drawn) layout.names_drawn = static_cast<std::int16_t>(count);
}

// Turns a mark's buffer index into an x on the pan bar by taking the samples after it off the far
// end of the track. With a length of 472, index 0 gives track_start, 8192 gives track_start + 236
// and 16384 the track's end. The truncation applies to the rest of the track, so places round up:
// index 1 already gives track_start + 1.
int locate(cursor_mark which) {
    const std::int32_t p = which == cursor_mark::x   ? std::int32_t{view.x_cursor}
                           : which == cursor_mark::y ? std::int32_t{view.y_cursor}
                                                     : std::int32_t{captured.trigger_point};
    const int length = track_length();
    return track_start + length -
           static_cast<int>(std::trunc(length * (buffer_samples - p) / buffer_samples));
}

// Draws the bar in its own viewport, back to front, then sets the two arrow boxes in full-screen
// coordinates. It reads x_offset and samples_per_screen, so these must be settled first.
void setup_lower_pan_bar() {
    select_pan_bar();
    for (auto& b : layout.pan_button) b = box{};
    const int right = pan_bar_right();
    SetWriteMode(CopyPut);
    SetLineStyle(SolidLn, 0, NormWidth);
    SetFillStyle(SolidFill, look.colors[back_color]);
    Bar(data_start_x, 0, right, 13);
    SetColor(look.colors[fore_color]);
    Rectangle(data_start_x, 0, right, 13);

    const int length = track_length();
    // The same formula as in locate, without track_start, so the thumb's left end falls exactly
    // where a mark at x_offset would.
    const int thumb_left =
        length -
        static_cast<int>(std::trunc(length * (buffer_samples - view.x_offset) / buffer_samples));
    const int thumb_width = static_cast<int>(
        std::trunc(length * static_cast<double>(view.samples_per_screen) / buffer_samples));
    const int left_end = thumb_left + track_start;
    // With a track of 472, 512 samples on the screen give a width of 14 and a right end 4 pixels
    // past the left. 256 samples give 7, which would end 3 pixels before it, so the next line sets
    // the least width of one pixel step.
    int right_end = thumb_left + track_start - thumb_shortfall + thumb_width;
    if (right_end <= left_end) right_end = left_end + 1;
    SetFillStyle(SolidFill, look.mono_flag ? look.colors[fore_color] : look.colors[box_color]);
    Bar(left_end, 2, right_end, 11);

    // The marks come after the thumb, whose fill would otherwise cover them.
    pan_bar_mark(cursor_mark::x, view.x_cursor,
                 look.mono_flag ? look.colors[fore_color] : look.colors[box_color]);
    pan_bar_mark(cursor_mark::y, view.y_cursor, look.colors[highlight_color]);
    pan_bar_mark(cursor_mark::trigger, captured.trigger_point, look.colors[trigger_color]);

    // The boxes hold absolute places: rows 2 and 11 of the bar are data_end_y + 4 and data_end_y +
    // 13 on the screen.
    select_full_screen();
    const int left_arrow = data_start_x + arrow_inset;
    const int right_arrow = right - arrow_inset - arrow_width;
    layout.pan_button[1].init(left_arrow, layout.data_end_y + 4, left_arrow + arrow_width,
                              layout.data_end_y + 13);
    layout.pan_button[2].init(right_arrow, layout.data_end_y + 4, right_arrow + arrow_width,
                              layout.data_end_y + 13);
}

// Tells whether a point lies on the track, leaving both arrows out: the left one ends at
// data_start_x + 10 and the test begins at data_start_x + 13. Rows data_end_y + 2 to data_end_y +
// 14 count. As a side effect the full-screen viewport is left selected.
bool check_lower_bar(std::uint16_t x, std::uint16_t y) {
    select_full_screen();
    const int px = x, py = y;
    // From the pixel before the track's start to the pixel before the right arrow.
    const int right_arrow = pan_bar_right() - arrow_inset - arrow_width;
    return track_start - 2 < px && px < right_arrow && layout.data_end_y + 1 < py &&
           py < layout.data_end_y + 15;
}

// Clears the status panel, sets up its eight fields in two columns and fills them all. The field
// numbers are fixed: update_display writes by them, and set_timebase places its window by field 4.
void create_display() {
    for (auto& d : layout.display) d = dsply{};
    const int col = get_maxx() / 3;
    select_full_screen();
    SetWriteMode(CopyPut);
    SetLineStyle(SolidLn, 0, NormWidth);
    SetColor(look.colors[fore_color]);
    const int x1 = data_start_x, y1 = layout.row_1 - 10, x2 = get_maxx() - right_offset,
              y2 = GetMaxY() - bottom_offset - 6;
    SetFillStyle(SolidFill, look.colors[back_color]);
    Bar(x1, y1, x2, y2);
    Rectangle(x1, y1, x2, y2);
    Rectangle(x1 + 1, y1 + 1, x2 - 1, y2 - 1);

    const int col2 = 2 * col + 30;
    layout.display[1].init(col, layout.row_1, 90, "^X cursor :");
    layout.display[2].init(col, layout.row_2, 90, "^Y cursor :");
    layout.display[3].init(col, layout.row_3, 90, "X to Y   : ");
    layout.display[4].init(col, layout.row_4, 90, "^Timebase :");
    layout.display[5].init(col2, layout.row_1, 90, "^Zoom         :");
    layout.display[6].init(col2, layout.row_2, 90, "trigger ^Word :");
    layout.display[7].init(col2, layout.row_3, 90, "trigger mask : ");
    layout.display[8].init(col2, layout.row_4, 90, "trigger Mode : ");

    blank_filename();
    // The panel is blank now although the remembered values may still match the settings; without
    // force the unchanged fields would stay empty.
    layout.force = true;
    update_display();
    layout.force = false;
}

// Rewrites the three times and the width mode on each call, and the other fields only when the
// setting differs from its remembered copy or layout.force is set.
void update_display() {
    select_full_screen();
    std::string s;
    // The first three fields are the times, each at the field of its code.
    for (const sample_time which :
         {sample_time::x_cursor, sample_time::y_cursor, sample_time::x_to_y}) {
        get_sample_time(s, which);
        layout.display[static_cast<int>(which)].set_data(s);
    }
    // A code above 32767 turns negative when stored below; the cast back to unsigned lets it still
    // compare equal.
    if (settings.timebase != static_cast<std::uint16_t>(last_timebase) || layout.force) {
        get_timebase(s);
        layout.display[4].set_data(s);
        last_timebase = static_cast<std::int16_t>(settings.timebase);
    }
    if (view.zoom != last_zoom || layout.force) {
        get_zoom(s);
        layout.display[5].set_data(s);
        last_zoom = view.zoom;
    }
    if (settings.trigger_word != last_trigger_word || layout.force) {
        if (settings.trigger_mask == 0) {
            s = "  Undefined";
        } else {
            get_hex_word(settings.trigger_word, s);
            // Pads to 11 characters, the length of "  Undefined" and of the width texts.
            fill_left(s, 11);
        }
        layout.display[6].set_data(s);
        last_trigger_word = settings.trigger_word;
    }
    if (settings.trigger_mask != last_trigger_mask || layout.force) {
        get_hex_word(settings.trigger_mask, s);
        fill_left(s, 11);
        layout.display[7].set_data(s);
        last_trigger_mask = settings.trigger_mask;
    }
    switch (settings.width_mode) {
    case 1: s = "      4 BIT"; break;
    case 2: s = "      8 BIT"; break;
    case 3: s = " 8 BIT BIDI"; break;
    case 4: s = "     16 BIT"; break;
    default: s = std::string(11, ' '); break; // a width from outside the table: blank
    }
    layout.display[8].set_data(s);

    // Port and file name share one line that blank_filename clears whole, so a change in either
    // one redraws both.
    if (settings.design_name != last_name || settings.prt_port != last_port || layout.force) {
        last_name = settings.design_name;
        last_port = settings.prt_port;
        blank_filename();
        SetColor(look.mono_flag ? look.colors[fore_color] : look.colors[text_color]);
        std::string hex;
        if (settings.zr16) {
            get_hex_word(settings.zr16_port, hex);
            messagexy(50, GetMaxY() - 10, "ZR16 card active at " + hex);
        } else {
            get_hex_word(settings.prt_port, hex);
            messagexy(50, GetMaxY() - 10, "Printer port = " + hex);
        }
        // This x must stay equal to first_x in file_line_text, which works out from it how many
        // characters fit.
        messagexy(get_maxx() / 2 - 50, GetMaxY() - 10,
                  file_line_text(settings.design_name.empty() ? std::string("Not yet specified.")
                                                              : settings.design_name));
    }
}

std::string file_line_text(const std::string& name) {
    // The line ends where blank_filename's bar ends, well inside the frame: a longer name
    // is cut, its last place showing the mark that more follows.
    std::string text = "File : " + name;
    const int first_x = get_maxx() / 2 - 50;
    // With get_maxx() at 639 the text starts at 269 and has 321 pixels, so 40 characters. "File :
    // " takes 7 of them, which leaves 33 for the name.
    const int room = (get_maxx() - 50 - first_x + 1) / 8;
    // The test for room > 0 also guards the resize: with no room, room - 1 would turn into a huge
    // unsigned size.
    if (room > 0 && static_cast<int>(text.size()) > room) {
        text.resize(static_cast<std::size_t>(room - 1));
        text += static_cast<char>(name_cut_mark);
    }
    return text;
}

void blank_filename() {
    SetFillStyle(SolidFill, look.colors[back_color]);
    // The bar fits between the two frame lines at the bottom, which lie 12 and 2 pixels above
    // GetMaxY(), and stays clear of the corner lines at 30. It is drawn in absolute coordinates,
    // so the full screen must be selected.
    Bar(50, GetMaxY() - 11, get_maxx() - 50, GetMaxY() - 3);
}

void init_names() {
    // A configuration file may bring any count; there are never more than 16 labels.
    const int count = view.signals_per_screen < 16 ? view.signals_per_screen : 16;
    // A label's origin lies y_inc above its trace's base line: with data_start_y 50, y_inc 8 and
    // line_height 20 the labels go to 42, 62, 82 and so on. A count of 0 or less places none.
    int y = layout.data_start_y - layout.y_inc;
    for (int k = 1; k <= count; ++k) {
        layout.signal_name[k].set_org(names_start, y);
        y += layout.line_height;
    }
}

// Repaints the working screen from the present view and settings. The order matters: old marks
// off, view settled, labels placed and drawn, traces, pan bar, new marks, and the status panel
// after them.
void paint_screen() {
    // The marks are XOR images: take them off while the screen under them is intact.
    undraw_cursors();
    calc_samples();
    keep_view();
    // A count such as 0 or 40 becomes 16 here, before init_names uses it to place the labels.
    if (view.signals_per_screen < 1 || view.signals_per_screen > 16) view.signals_per_screen = 16;
    init_names();
    show_names();
    draw_boxes();
    draw_data();
    setup_lower_pan_bar();
    select_full_screen();
    // The marks go on after the traces. Drawn earlier, they would be painted over, and the second
    // exclusive-or that should remove them would leave stray pixels.
    create_cursors();
    create_display();
    SetColor(look.mono_flag ? look.colors[fore_color] : look.colors[text_color]);
    const std::string banner = version;
    // Four pixels are half a character, so the banner is centred; row 4 puts it between the two
    // frame lines at 2 and 12.
    messagexy(get_maxx() / 2 - 4 * static_cast<int>(banner.size()), 4, banner);
    SetColor(look.colors[text_color]);
    PointerOn();
}

} // namespace tarvik

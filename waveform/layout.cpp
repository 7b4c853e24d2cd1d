// Screen layout and status panel.
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/runtime/graph.h"
#include "shell/file_menu.h"
#include "shell/state.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/cursors.h"
#include "waveform/layout.h"
#include "waveform/traces.h"

namespace tarvik {

namespace {

constexpr int track_start = 124; // x of buffer index 0 on the pan bar
constexpr double buffer_samples = 16384.0;

int track_length() {
    return get_maxx() - 166;
}

void draw_box_column(int x) {
    const int bottom = (shown_traces() - 1) * line_height + data_start_y;
    SetFillStyle(SolidFill, colors[back_color]);
    Bar(x, data_start_y - 9, x + box_width, bottom);
    SetFillStyle(SolidFill, mono_flag || capture ? colors[fore_color] : colors[box_color]);
    for (int k = 1; k <= shown_traces(); ++k) {
        const int y = data_start_y + (k - 1) * line_height;
        Bar(x, y - static_cast<int>(y_inc) + 1, x + box_width, y);
    }
    SetColor(colors[fore_color]);
    Rectangle(x, data_start_y - 9, x + box_width, bottom);
}

// A pan-bar mark: a vertical line in the bar at the place of buffer index p. An index
// outside the buffer has no place on the track and gets no mark.
void pan_bar_mark(int which, std::int32_t p, int color) {
    if (p < 0 || p > buffer_size) return;
    SetColor(color);
    const int x = locate(which);
    Line(x, 2, x, 11);
}

} // namespace

void select_full_screen() {
    SetViewPort(0, 0, get_maxx(), GetMaxY(), true);
}

void select_pan_bar() {
    select_full_screen();
    SetViewPort(0, data_end_y + 2, get_maxx(), data_end_y + 14, false);
}

void select_data_area() {
    SetViewPort(data_start_x, data_start_y - 2 * static_cast<int>(y_inc), get_maxx() - 28,
                data_end_y, true);
}

void setup_background() {
    SetColumnRange(get_maxx(), 0);
    SetRowRange(GetMaxY(), 0);
    select_full_screen();
    SetWriteMode(CopyPut);
    SetLineStyle(SolidLn, 0, NormWidth);
    SetFillStyle(SolidFill, colors[back_color]);
    Bar(0, 0, get_maxx(), GetMaxY());
    const int mx = get_maxx(), my = GetMaxY();
    SetColor(colors[fore_color]);
    Rectangle(2, 2, mx - 2, my - 2);
    Rectangle(12, 12, mx - 12, my - 12);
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
    for (auto& b : menu) b = button{};
    const int step = get_maxx() / 5;
    menu[1].init(1 * step, menu_start, "f^Ile", true);
    menu[2].init(2 * step, menu_start, "^Config", !zr16);
    menu[3].init(3 * step, menu_start, "^Scope", true);
    menu[4].init(4 * step, menu_start, "^Run", true);
}

void draw_boxes() {
    select_full_screen();
    SetWriteMode(CopyPut);
    draw_box_column(box_start);
    draw_box_column(get_maxx() - 26);
}

void show_names() {
    select_full_screen();
    for (int k = 1; k <= shown_traces(); ++k) signal_name[k].draw();
}

int locate(int which) {
    const std::int32_t p = which == 1   ? std::int32_t{x_cursor}
                           : which == 2 ? std::int32_t{y_cursor}
                                        : std::int32_t{trigger_point};
    const int length = track_length();
    return track_start + length -
           static_cast<int>(std::trunc(length * (buffer_samples - p) / buffer_samples));
}

void setup_lower_pan_bar() {
    select_pan_bar();
    for (auto& b : pan_button) b = box{};
    const int mx = get_maxx();
    SetWriteMode(CopyPut);
    SetLineStyle(SolidLn, 0, NormWidth);
    SetFillStyle(SolidFill, colors[back_color]);
    Bar(110, 0, mx - 28, 13);
    SetColor(colors[fore_color]);
    Rectangle(110, 0, mx - 28, 13);

    const int length = track_length();
    const int thumb_left =
        length -
        static_cast<int>(std::trunc(length * (buffer_samples - x_offset) / buffer_samples));
    const int thumb_width = static_cast<int>(
        std::trunc(length * static_cast<double>(samples_per_screen) / buffer_samples));
    const int left_end = thumb_left + track_start;
    int right_end = thumb_left + 114 + thumb_width;
    if (right_end <= left_end) right_end = left_end + 1;
    SetFillStyle(SolidFill, mono_flag ? colors[fore_color] : colors[box_color]);
    Bar(left_end, 2, right_end, 11);

    pan_bar_mark(1, x_cursor, mono_flag ? colors[fore_color] : colors[box_color]);
    pan_bar_mark(2, y_cursor, colors[highlight_color]);
    pan_bar_mark(3, trigger_point, colors[trigger_color]);

    select_full_screen();
    pan_button[1].init(112, data_end_y + 4, 120, data_end_y + 13);
    pan_button[2].init(mx - 38, data_end_y + 4, mx - 30, data_end_y + 13);
}

bool check_lower_bar(std::uint16_t x, std::uint16_t y) {
    select_full_screen();
    const int px = x, py = y;
    return 122 < px && px < get_maxx() - 38 && data_end_y + 1 < py && py < data_end_y + 15;
}

void create_display() {
    for (auto& d : display) d = dsply{};
    const int col = get_maxx() / 3;
    select_full_screen();
    SetWriteMode(CopyPut);
    SetLineStyle(SolidLn, 0, NormWidth);
    SetColor(colors[fore_color]);
    const int x1 = 110, y1 = row_1 - 10, x2 = get_maxx() - 28, y2 = GetMaxY() - 20;
    SetFillStyle(SolidFill, colors[back_color]);
    Bar(x1, y1, x2, y2);
    Rectangle(x1, y1, x2, y2);
    Rectangle(x1 + 1, y1 + 1, x2 - 1, y2 - 1);

    const int col2 = 2 * col + 30;
    display[1].init(col, row_1, 90, "^X cursor :");
    display[2].init(col, row_2, 90, "^Y cursor :");
    display[3].init(col, row_3, 90, "X to Y   : ");
    display[4].init(col, row_4, 90, "^Timebase :");
    display[5].init(col2, row_1, 90, "^Zoom         :");
    display[6].init(col2, row_2, 90, "trigger ^Word :");
    display[7].init(col2, row_3, 90, "trigger mask : ");
    display[8].init(col2, row_4, 90, "trigger Mode : ");

    blank_filename();
    force = true;
    update_display();
    force = false;
}

void update_display() {
    select_full_screen();
    std::string s;
    for (int which = 1; which <= 3; ++which) {
        get_sample_time(s, which);
        display[which].set_data(s);
    }
    if (timebase != static_cast<std::uint16_t>(last_timebase) || force) {
        get_timebase(s);
        display[4].set_data(s);
        last_timebase = static_cast<std::int16_t>(timebase);
    }
    if (zoom != last_zoom || force) {
        get_zoom(s);
        display[5].set_data(s);
        last_zoom = zoom;
    }
    if (trigger_word != last_trigger_word || force) {
        if (trigger_mask == 0) {
            s = "  Undefined";
        } else {
            get_hex_word(trigger_word, s);
            fill_left(s, 11);
        }
        display[6].set_data(s);
        last_trigger_word = trigger_word;
    }
    if (trigger_mask != last_trigger_mask || force) {
        get_hex_word(trigger_mask, s);
        fill_left(s, 11);
        display[7].set_data(s);
        last_trigger_mask = trigger_mask;
    }
    switch (width_mode) {
    case 1: s = "      4 BIT"; break;
    case 2: s = "      8 BIT"; break;
    case 3: s = " 8 BIT BIDI"; break;
    case 4: s = "     16 BIT"; break;
    default: s = std::string(11, ' '); break; // a width from outside the table: blank
    }
    display[8].set_data(s);

    if (design_name != last_name || prt_port != last_port || force) {
        last_name = design_name;
        last_port = prt_port;
        blank_filename();
        SetColor(mono_flag ? colors[fore_color] : colors[text_color]);
        std::string hex;
        if (zr16) {
            get_hex_word(zr16_port, hex);
            messagexy(50, GetMaxY() - 10, "ZR16 card active at " + hex);
        } else {
            get_hex_word(prt_port, hex);
            messagexy(50, GetMaxY() - 10, "Printer port = " + hex);
        }
        messagexy(get_maxx() / 2 - 50, GetMaxY() - 10,
                  "File : " +
                      (design_name.empty() ? std::string("Not yet specified.") : design_name));
    }
}

void paint_screen() {
    // The marks are XOR images: take them off while the screen under them is intact.
    undraw_cursors();
    if (x_inc < 1) x_inc = 1; // no pixels per sample: nothing fits, and 0 would divide
    calc_samples();
    keep_view();
    if (signals_per_screen < 1 || signals_per_screen > 16) signals_per_screen = 16;
    init_names();
    show_names();
    draw_boxes();
    draw_data();
    setup_lower_pan_bar();
    select_full_screen();
    create_cursors();
    create_display();
    SetColor(mono_flag ? colors[fore_color] : colors[text_color]);
    const std::string banner = version;
    messagexy(get_maxx() / 2 - 4 * static_cast<int>(banner.size()), 4, banner);
    SetColor(colors[text_color]);
    PointerOn();
}

} // namespace tarvik

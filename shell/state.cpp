// The analyzer state: definitions, defaults and the values derived from the screen.
#include "shell/state.h"

#include <cstdio>

#include "toolkit/widgets.h"

namespace tarvik {

std::uint16_t timebase = 2;
std::int16_t store_time = 3;
std::int16_t scope_mode = 0;
std::uint16_t width_mode = 4;
std::uint16_t trigger_word = 0;
std::uint16_t trigger_mask = 0;
std::uint16_t trigger_point = 0;
double clk = 0.0;
std::int32_t calibrate = 0;
std::uint16_t prt_port = 0;
bool zr16 = false;
std::uint16_t zr16_port = 0;

std::int32_t zoom = 1;
std::int32_t x_inc = 1;
std::int32_t x_offset = 0;
std::int16_t x_cursor = 1;
std::int16_t y_cursor = 4;
std::int16_t signals_per_screen = 16;
std::int16_t samples_per_screen = 0;
std::int16_t shift_size = 0;
indexed_array<name, 1, 16> signal_name;
std::string design_name;
bool design_not_loaded = false;

std::int16_t x_default = 10;
std::int32_t y_inc = 10;
std::int16_t line_height = 20;
std::int16_t data_start_y = 60;
std::int16_t data_end_y = 370;
std::int16_t menu_start = 27;
std::int16_t row_1 = 400, row_2 = 414, row_3 = 428, row_4 = 442;
std::int16_t graphdriver = 0, graphmode = 0;

bool mono_flag = false;
bool capture = false;
bool special_flag = false;

bool quit = false;
bool force = false;
unsigned char letter = 0;
std::uint16_t PointerX = 0, PointerY = 0;
bool left = false, center = false, right = false;

indexed_array<button, 1, 4> menu;
indexed_array<dsply, 1, 20> display;
indexed_array<cursr, 1, 3> cursor;
indexed_array<selector, 0, 15> select;
indexed_array<box, 1, 2> pan_button;

indexed_array<int, 1, num_colors> colors;
//                                                   fore back text box zero one hi trig en dis
const indexed_array<int, 1, num_colors> normal_palette{{0, 7, 0, 15, 2, 5, 14, 4, 0, 8}};
const indexed_array<int, 1, num_colors> capture_palette{{0, 15, 0, 15, 0, 0, 0, 0, 0, 0}};

void set_defaults() {
    width_mode = 4;
    signals_per_screen = 16;
    zoom = 1;
    x_offset = 0;
    timebase = 2;
    store_time = 3;
    trigger_word = 0;
    trigger_mask = 0;
    trigger_point = 0;
    x_cursor = 1;
    y_cursor = 4;
    design_name.clear();
    for (int k = 1; k <= 16; ++k) {
        signal_name[k] = name{};
        char label[16];
        std::snprintf(label, sizeof label, "Trace %2d", k - 1);
        signal_name[k].set_name(label);
    }
}

bool design_to_save() {
    return !design_name.empty() && !design_not_loaded;
}

void calc_samples() {
    samples_per_screen = static_cast<std::int16_t>((get_maxx() - 15 - data_start_x) / x_inc);
}

void calc_screen_parms() {
    signals_per_screen = 16;
    calc_samples();
    shift_size = static_cast<std::int16_t>(samples_per_screen - samples_per_screen / 10);
}

void calc_zoom_parms() {
    x_inc = std::int32_t{1} << (zoom - 1);
    calc_samples();
    shift_size = static_cast<std::int16_t>(samples_per_screen - samples_per_screen / 10);
}

void init_names() {
    // A configuration file may bring any count; there are never more than 16 labels.
    const int count = signals_per_screen < 16 ? signals_per_screen : 16;
    int y = data_start_y - y_inc;
    for (int k = 1; k <= count; ++k) {
        signal_name[k].set_org(names_start, y);
        y += line_height;
    }
}

} // namespace tarvik

// The waveform printout: the captured signals between two times, printed as a strip chart
// on an Epson-compatible dot-matrix printer in 120-dots-per-inch bit-image lines. Time runs
// down the paper, one 8-dot line per sample; 16 lanes across (signal 15 at the left), the
// trace names sideways at the head of every page, a frame band with grey blocks, an axis on
// both sides with a tick on every line and a large tick and the time on every ninth.
//
// Who may call: the program thread. Every byte goes to the printer device Lst.
#pragma once

#include <cstdint>
#include <string>

#include "platform/runtime/indexed_array.h"

namespace tarvik {

// --- Working values of the printout -------------------------------------------------------
constexpr int print_line_size = 960;  // columns of a bit-image line
constexpr int print_data_start = 120; // first column of the lanes
constexpr int gline_count = 90;       // lines on a page

struct printout_work {
    indexed_array<std::uint8_t, 1, 960> print_buffer{}; // the line being built, column 1 left
    std::int16_t pbuf_ptr = 1;     // next column for the character and tick routines
    std::int16_t tick_count = 0;   // lines since the last large tick, 0 .. 8
    std::int16_t marker_end = 610; // column of the right axis (610), set by print_marker
    std::int16_t gline = 0;        // lines counted towards the current page
    std::int16_t old_y_inc = 0;    // y_inc saved while printing
    std::string time;              // time text of the sample being printed
    std::int32_t start_time = 0, end_time = 0; // range, in samples from the trigger sample
    bool break_flag = false;                   // insert page breaks
    unsigned char tc = 0;                      // key that ended the last time entry
};
extern printout_work job;

// Tick patterns, 19 columns each: the axis (FF) in the tenth column, a one-dot dash (08)
// 7 or 3 columns to each side.
inline constexpr std::uint8_t large_tick[19] = {0x00, 0x00, 0x08, 0x08, 0x08, 0x08, 0x08,
                                                0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08,
                                                0x08, 0x08, 0x08, 0x00, 0x00};
inline constexpr std::uint8_t small_tick[19] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08,
                                                0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00};
// The grey of the frame band's blocks.
inline constexpr std::uint8_t grey_pattern[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};

enum class size : std::uint8_t { small = 0, large = 1 };

// --- Routines ---------------------------------------------------------------------------
void file_print(); // the file menu's Print: pointer off, print_file, pointer on
void print_file(); // range dialog, printout, clean-up
// The print-range dialog; false when cancelled.
bool gparms(std::int32_t& start_time, std::int32_t& end_time, bool& break_flag);
// One time field at (x, y) with its checks; false when cancelled.
bool get_data(std::int32_t& t, int x, int y);
bool time_error();               // the invalid-time message; true: try again, false: quit
void print_data();               // sends the printout of start_time .. end_time
void print_names();              // the 12-line name header
void print_marker();             // one frame band and its line end
void print_line(std::int32_t n); // one sample line, n the buffer index
void dump_buffer(bool ticks);
void print_tick(size s);
void print_time(const std::string& text);
void DC(unsigned char ch, int mode);
void make_byte(unsigned char ch, std::uint8_t& b, int col);
void flip_byte(std::uint8_t& b);
void SendByte(std::uint8_t b);
void select_graphics(int n);

} // namespace tarvik

// The printed lines of the waveform printout: the name header, the frame band,
// the sample lines with their ticks and time texts, and the bytes they are sent
// as.
//
// A line is built column by column in print_buffer (960 columns at 120 dots per
// inch, one byte per column, bit 7 the top needle) and sent as one bit-image
// line: 1B 4C C0 03 and the 960 column bytes.
#include <cstdint>
#include <string>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "printing/printout.h"
#include "waveform/layout.h"

namespace tarvik {

printout_work job;

namespace {

// The sample array holds indices 0 .. 16416 (16385 of them in use). A printed
// range may reach outside it (a typed time far before or after the capture):
// such a line prints with empty lanes, keeping its ticks and its time, so the
// time axis stays whole and nothing outside the array is read.
constexpr std::int32_t first_sample_index = 0;
constexpr std::int32_t last_sample_index = buffer_size + 32;

bool in_buffer(std::int32_t n) {
    return n >= first_sample_index && n <= last_sample_index;
}

// Writes one column; columns outside the line (a time text or a name too long
// for the paper) are dropped.
void put_column(int col, std::uint8_t b) {
    if (col >= 1 && col <= print_line_size) job.print_buffer[col] = b;
}

void clear_buffer(std::uint8_t value = 0) {
    for (auto& b : job.print_buffer) b = value;
}

void send_line() {
    select_graphics(print_line_size);
    for (std::uint8_t b : job.print_buffer) SendByte(b);
}

void line_end() {
    SendByte(0x0D);
    SendByte(0x0A);
}

// Row r (0 = top) of the 8 x 8 glyph of character ch; bit 7 is the leftmost
// pixel.
std::uint8_t glyph_row(unsigned char ch, int r) {
    return font8x8[ch][r];
}

} // namespace

void SendByte(std::uint8_t b) {
    Lst.write(b);
}

void select_graphics(int n) {
    SendByte(0x1B);
    SendByte(0x4C);
    SendByte(static_cast<std::uint8_t>(n % 256));
    SendByte(static_cast<std::uint8_t>(n / 256));
}

void make_byte(unsigned char ch, std::uint8_t& b, int col) {
    b = 0;
    for (int i = 0; i <= 7; ++i) {
        std::uint8_t bit = (glyph_row(ch, i) >> col) & 1;
        b = static_cast<std::uint8_t>(b | (bit << (7 - i)));
    }
}

void flip_byte(std::uint8_t& b) {
    std::uint8_t r = 0;
    for (int i = 0; i <= 7; ++i)
        if (b & (1 << i)) r = static_cast<std::uint8_t>(r | (0x80 >> i));
    b = static_cast<std::uint8_t>(r << 1);
}

void DC(unsigned char ch, int mode) {
    if (mode < 0 || mode > 2) return;
    for (int k = 0; k <= 7; ++k) {
        std::uint8_t b = 0;
        switch (mode) {
        case 0: make_byte(ch, b, 7 - k); break;
        case 1: b = glyph_row(ch, 7 - k); break;
        case 2:
            b = glyph_row(ch, 7 - k);
            flip_byte(b);
            break;
        }
        put_column(job.pbuf_ptr + k, b);
    }
    job.pbuf_ptr = static_cast<std::int16_t>(job.pbuf_ptr + 8);
}

void print_time(const std::string& text) {
    for (char c : text) {
        if (job.pbuf_ptr > print_line_size) break;
        DC(static_cast<unsigned char>(c), 0);
    }
}

void print_tick(size s) {
    const std::uint8_t* pattern = s == size::large ? large_tick : small_tick;
    for (int k = 0; k < 19; ++k) put_column(job.pbuf_ptr + k, pattern[k]);
    job.pbuf_ptr = static_cast<std::int16_t>(job.pbuf_ptr + 19);
}

void dump_buffer(bool ticks) {
    job.pbuf_ptr = 1;
    if (ticks) {
        size s = job.tick_count == 0 ? size::large : size::small;
        if (job.tick_count == 0) print_time(job.time);
        job.pbuf_ptr = 96;
        print_tick(s);
        job.pbuf_ptr = static_cast<std::int16_t>(job.marker_end - 9);
        print_tick(s);
        job.tick_count = static_cast<std::int16_t>(job.tick_count + 1);
        if (job.tick_count > 8) job.tick_count = 0;
    }
    send_line();
}

void print_names() {
    // Each name right-aligned in 10 characters (a longer one keeps its first 10),
    // so that all names end on the tenth line.
    std::string names[17];
    for (int k = 1; k <= 16; ++k) {
        std::string s = captured.names[static_cast<std::size_t>(k - 1)];
        if (s.size() > 10) s.resize(10);
        names[k] = std::string(10 - s.size(), ' ') + s;
    }
    clear_buffer();
    for (int row = 1; row <= 10; ++row) {
        job.pbuf_ptr = print_data_start;
        for (int k = 16; k >= 1; --k) {
            DC(static_cast<unsigned char>(names[k][row - 1]), 1);
            job.pbuf_ptr = static_cast<std::int16_t>(job.pbuf_ptr + (layout.y_inc - 8));
        }
        dump_buffer(false);
        job.gline = static_cast<std::int16_t>(job.gline + 1);
    }
    line_end();
    line_end();
    job.gline = static_cast<std::int16_t>(job.gline + 2);
}

void print_marker() {
    clear_buffer(0x81); // the top and bottom needles: two lines across
    for (int c = 1; c <= 104; ++c) job.print_buffer[c] = 0;
    for (int c = 951; c <= print_line_size; ++c) job.print_buffer[c] = 0;
    job.print_buffer[105] = 0xFF;
    int col = 122;
    for (int lane = 0; lane < 16; ++lane) {
        for (int k = 0; k < 24; ++k, ++col)
            job.print_buffer[col] =
                static_cast<std::uint8_t>(job.print_buffer[col] | grey_pattern[k % 8]);
        col += 6;
    }
    col += 8;
    job.print_buffer[col] = 0xFF;
    job.marker_end = static_cast<std::int16_t>(col);
    for (int c = col + 1; c <= print_line_size; ++c) job.print_buffer[c] = 0;
    send_line();
    line_end();
    job.gline = static_cast<std::int16_t>(job.gline + 1);
}

void print_line(std::int32_t n) {
    clear_buffer();
    job.pbuf_ptr = print_data_start;
    const int d = static_cast<int>(layout.y_inc) - 4;
    const bool have_c = in_buffer(n);
    const bool have_p = n != 0 && in_buffer(n - 1);
    const std::uint16_t cur = have_c ? get_sample(n) : 0;
    const std::uint16_t prev = have_p ? get_sample(n - 1) : cur;
    for (int bit = 15; bit >= 0; --bit) {
        if (have_c) {
            const int c = (cur >> bit) & 1;
            const int p = have_p ? (prev >> bit) & 1 : c;
            if (c == p) {
                put_column(c ? job.pbuf_ptr + d : job.pbuf_ptr, 0xFF);
            } else {
                for (int k = 1; k <= d; ++k) put_column(job.pbuf_ptr + k, 0x80);
                put_column(c ? job.pbuf_ptr + d : job.pbuf_ptr, 0xFF);
            }
        }
        job.pbuf_ptr = static_cast<std::int16_t>(job.pbuf_ptr + layout.y_inc);
    }
    dump_buffer(true);
}

} // namespace tarvik

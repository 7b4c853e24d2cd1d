// Rendering of an Epson ESC/P dot-matrix byte stream into page pictures, so that a printout
// can be seen without the printer.
//
// Understood: ESC 3 n (line spacing n/216 inch), ESC 2 (1/6 inch), ESC L n1 n2 (bit image
// at 120 dpi, as ESC * 1), ESC * m n1 n2 with densities m = 0..6, CR, LF, FF. Anything else
// stops the rendering with an error naming the byte offset: the stream is not guessed at.
//
// Geometry of a rendered page: 240 pixels per inch across and 216 down (so 1/216-inch line
// spacing and the 1/72-inch needle pitch are whole pixels, and 60, 80, 120 and 240 dpi
// columns are whole pixels), 8.5 x 11 inches: 2040 x 2376 pixels. The 8-inch print line
// starts 0.25 inch from the left edge of the paper; the first line's top needle is on the
// page's top row. Each dot fills its column's cell (the columns of 72 and 90 dpi images fall
// on the nearest pixels) and 3 rows per needle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tarvik::escp {

constexpr int pixels_per_inch_x = 240;
constexpr int pixels_per_inch_y = 216;
constexpr int page_width = 2040;  // 8.5 inches
constexpr int page_height = 2376; // 11 inches
constexpr int left_margin = 60;   // 0.25 inch
constexpr int needle_rows = 3;    // 1/72 inch

// Horizontal positions are kept in 1/720 inch, where every density's column is whole.
constexpr int units_per_inch = 720;
constexpr int line_units = 8 * units_per_inch; // the 8-inch print line

struct page {
    int number = 0; // 1, 2, ...
    std::vector<std::uint8_t> ink = std::vector<std::uint8_t>(static_cast<std::size_t>(page_width) *
                                                              page_height); // 1 where a dot is
    bool dot(int x, int y) const {
        return x >= 0 && x < page_width && y >= 0 && y < page_height &&
               ink[static_cast<std::size_t>(y) * page_width + x] != 0;
    }
};

struct diagnostic {
    std::size_t offset = 0;
    std::string text;
};
std::string to_string(const diagnostic& d); // "offset 12 (0x0C): ..."

struct result {
    bool ok = true;                   // false: an unsupported or cut-short sequence
    std::vector<diagnostic> errors;   // at most one: rendering stops at it
    std::vector<diagnostic> warnings; // e.g. dots beyond the right end of the line
    int pages = 0;                    // pages handed to the sink
};

// Receives each finished page in order; returns false to stop (a page could not be kept).
using page_sink = std::function<bool(const page&)>;

// Renders the stream. A page ends at each form feed, when the paper moves past 11 inches
// (continuous paper: the lines go on on the next sheet), and at the end of the stream when
// any byte followed the last page end. On an error no further page is handed over.
result render(std::span<const std::uint8_t> stream, const page_sink& sink);

// A stream read a chunk at a time: fills buf with up to max bytes, 0 at its end.
using byte_reader = std::function<std::size_t(std::uint8_t* buf, std::size_t max)>;
// Renders a stream that `open` gives from its start, holding one chunk of it at a time.
// check_first: the stream is read twice (`open` is called again), first to check it whole,
// so that no page is handed over for a stream that is not understood to its end; without
// it (a stream that cannot be read twice, such as a pipe) pages go out as they are done,
// and an error stops the rest.
result render(const std::function<byte_reader()>& open, const page_sink& sink, bool check_first);

// The columns of a bit image of mode m (0..6) per inch; 0 for an unknown mode.
int density_dpi(int mode);

// Writes the page as a 1-bit greyscale PNG (dots black on white) with its pixel size in the
// pHYs chunk. False (errno set) when the file cannot be written.
bool write_png(const page& p, const std::string& path);

} // namespace tarvik::escp

// The screen hard copy: the graphics screen read pixel by pixel and sent in bands of eight
// rows with a bit-image command, each band ended by a line feed, the line spacing set to
// 24/216 inch so that the bands lie edge to edge.
#include "printing/hardcopy.h"

#include <cstdint>

#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"

namespace tarvik {

namespace {

constexpr std::uint8_t row_bit[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// The settings of the HardCopy in progress.
bool copy_inverse = false;
std::uint8_t copy_mode = 4;
std::uint8_t copy_nl = 0, copy_nh = 0;

} // namespace

void hard_copy_byte(std::uint8_t b) {
    Lst.write(b);
}

std::uint8_t pixel_column_byte(int x, int y) {
    std::uint8_t b = 0;
    const int max_y = GetMaxY();
    for (int k = 0; k <= 7; ++k) {
        if (y + k > max_y) break;
        if (GetPixel(x, y + k) != 0) b = static_cast<std::uint8_t>(b | row_bit[k]);
    }
    return b;
}

void hard_copy_band(int y) {
    if (copy_mode == 1) {
        hard_copy_byte(0x1B);
        hard_copy_byte(0x4C);
    } else {
        hard_copy_byte(0x1B);
        hard_copy_byte(0x2A);
        hard_copy_byte(copy_mode);
    }
    hard_copy_byte(copy_nl);
    hard_copy_byte(copy_nh);
    const int max_x = GetMaxX();
    for (int x = 0; x <= max_x; ++x) {
        std::uint8_t b = pixel_column_byte(x, y);
        if (copy_inverse) b = static_cast<std::uint8_t>(~b);
        hard_copy_byte(b);
    }
    hard_copy_byte(0x0A);
}

void HardCopy(bool inverse, std::uint8_t mode) {
    mode = static_cast<std::uint8_t>(mode % 7);
    if (mode == 0 || mode == 5) mode = 4;
    copy_inverse = inverse;
    copy_mode = mode;
    // GetPixel counts from the current viewport's corner: the whole screen is selected so
    // that the copy shows the screen from its own (0, 0), whichever area was drawn in last.
    // Every drawing routine selects its own viewport first, so nothing relies on the old one.
    SetViewPort(0, 0, GetMaxX(), GetMaxY(), true);
    hard_copy_byte(0x1B);
    hard_copy_byte(0x33);
    hard_copy_byte(0x18);
    const int n = GetMaxX() + 1;
    copy_nl = static_cast<std::uint8_t>(n % 256);
    copy_nh = static_cast<std::uint8_t>(n / 256);
    // Bands until one has started below the screen: on 480 rows that is 61 bands, the last
    // one (rows 480 .. 487) wholly below the screen: blank, or solid when inverted.
    int y = 0;
    do {
        hard_copy_band(y);
        y += 8;
    } while (y - 8 <= GetMaxY());
    hard_copy_byte(0x1B);
    hard_copy_byte(0x32);
}

void print_screen() {
    HardCopy(false, 0);
    hard_copy_byte(0x0C);
    Lst.flush();
}

} // namespace tarvik

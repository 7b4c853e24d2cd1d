// The screen hard copy: the whole graphics screen on an Epson-compatible dot-matrix
// printer, in bands of eight rows sent with a bit-image command. F1 calls print_screen
// (with the mouse pointer off around it).
//
// Who may call: the program thread. Every byte goes to the printer device Lst.
#pragma once

#include <cstdint>

namespace tarvik {

// HardCopy(false, 0) and a form feed: 80 dots per inch, 640 columns over 8 inches.
void print_screen();

// Prints the screen from row 0 down. mode, reduced modulo 7 (0 and 5 become 4), picks the
// bit-image command: 1 ESC L (120 dpi), 2 ESC * 2 (120 dpi fast), 3 ESC * 3 (240 dpi),
// 4 ESC * 4 (80 dpi), 6 ESC * 6 (90 dpi). inverse prints the set pixels blank.
void HardCopy(bool inverse, std::uint8_t mode);

// One band of 8 rows from row y, with the command of the current HardCopy.
void hard_copy_band(int y);

// The print byte of screen column x over rows y .. y + 7: bit 7 for row y, bit 0 for row
// y + 7, set for every pixel whose colour is not 0; rows below the screen count as 0.
std::uint8_t pixel_column_byte(int x, int y);

// Writes one byte to the printer.
void hard_copy_byte(std::uint8_t b);

} // namespace tarvik

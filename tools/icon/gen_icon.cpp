// tarvik-gen-icon OUTDIR: draws the program's icon at the usual sizes of the hicolor icon
// theme into OUTDIR/NxN/tarvik.png (8-bit palette PNGs in the program's 16 colours).
//
// The icon is a small working screen on a 16 x 16 grid: a light grey frame, the letter T
// of the program's own 8 x 8 character set in yellow, and two traces drawn as the
// analyser draws them (high levels and the edges that leave them in the one colour, low
// levels and the edges that leave them in the zero colour). Each size draws the grid with
// square cells of size / 16 pixels, so every size shows the same picture, sharp.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"

namespace {

constexpr int grid = 16;
constexpr int sizes[] = {16, 32, 48, 64, 128, 256};

// Colour numbers of the standard palette.
constexpr std::uint8_t black = 0, magenta = 5, light_grey = 7, green = 2, yellow = 14;
constexpr std::uint8_t one_colour = magenta, zero_colour = green;

using cells = std::vector<std::uint8_t>; // grid x grid colour numbers, row by row

void set(cells& c, int x, int y, std::uint8_t colour) {
    if (x >= 0 && x < grid && y >= 0 && y < grid)
        c[static_cast<std::size_t>(y * grid + x)] = colour;
}

void draw_glyph(cells& c, unsigned char code, int left, int top, std::uint8_t colour) {
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            if ((tarvik::font8x8[code][row] & (0x80 >> col)) != 0)
                set(c, left + col, top + row, colour);
}

// A trace across columns 1 .. 14: levels[i] is the level in column 1 + i; high at row
// `high`, low at row `low`; an edge fills the column where the level changes.
void draw_trace(cells& c, const char* levels, int high, int low) {
    char before = levels[0];
    for (int i = 0; levels[i] != '\0'; ++i) {
        const int x = 1 + i;
        const bool is_high = levels[i] == '1';
        if (levels[i] != before) {
            const std::uint8_t edge = before == '1' ? one_colour : zero_colour;
            for (int y = high; y <= low; ++y) set(c, x, y, edge);
        }
        set(c, x, is_high ? high : low, is_high ? one_colour : zero_colour);
        before = levels[i];
    }
}

cells picture() {
    cells c(grid * grid, black);
    for (int i = 0; i < grid; ++i) {
        set(c, i, 0, light_grey);
        set(c, i, grid - 1, light_grey);
        set(c, 0, i, light_grey);
        set(c, grid - 1, i, light_grey);
    }
    draw_glyph(c, 'T', 2, 1, yellow);
    draw_trace(c, "11100011100011", 8, 10);
    draw_trace(c, "00111111000011", 12, 14);
    return c;
}

std::vector<std::uint8_t> scaled(const cells& c, int size) {
    const int cell = size / grid;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[static_cast<std::size_t>(y) * size + x] =
                c[static_cast<std::size_t>((y / cell) * grid + x / cell)];
    return pixels;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tarvik-gen-icon OUTDIR\n");
        return 2;
    }
    const cells c = picture();
    for (const int size : sizes) {
        const std::string dir =
            std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size);
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string file = dir + "/tarvik.png";
        const auto pixels = scaled(c, size);
        if (!tarvik::platform::write_palette_png(file, pixels.data(), size, size)) {
            std::perror(file.c_str());
            return 1;
        }
    }
    return 0;
}

// The palette PNG writer, read back with libpng.
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace tarvik {
namespace {

// Writes palette PNGs with write_palette_png, reads them back through libpng and compares size,
// palette and pixels with the buffer that went in. read_png returns a decoded value whose ok turns
// true only after the whole file has been read, so the tests assert ok before they look at the
// rest. The first test takes its pixels from a drawn screen, copied out before CloseGraph; the
// second passes a tiny buffer with its own width and height and then checks two refusals.
struct decoded {
    bool ok = false;
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    std::vector<png_color> palette;
    std::vector<std::uint8_t> pixels;
};

decoded read_png(const std::string& path) {
    decoded d;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a fatal error by jumping back to this point, where setjmp then returns
    // nonzero. It has to be armed before the first read, since without it such an error would end
    // the whole test process.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        d.ok = false;
        return d;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.bit_depth = png_get_bit_depth(png, info);
    d.color_type = png_get_color_type(png, info);
    png_colorp plte = nullptr;
    int n = 0;
    // The entries are copied because plte points into storage that goes away with the info struct
    // below.
    if (png_get_PLTE(png, info, &plte, &n)) d.palette.assign(plte, plte + n);
    d.pixels.resize(static_cast<std::size_t>(d.width) * d.height);
    // No transformation is requested, so rows arrive as stored. One byte per pixel fits an 8-bit
    // palette image, and row y starts at y * width.
    for (png_uint_32 y = 0; y < d.height; ++y) png_read_row(png, &d.pixels[y * d.width], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    d.ok = true;
    return d;
}

std::filesystem::path temp_file(const char* name) {
    // The process id keeps two test runs at the same time from sharing a file.
    return std::filesystem::temp_directory_path() /
           (std::string("tarvik_png_") + std::to_string(::getpid()) + "_" + name);
}

TEST(PalettePng, ScreenRoundTripsAsColourNumbersWithThePalette) {
    platform::set_screen_available(true);
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    // Sixteen bars of 40 columns fill the 640 columns exactly: colour 15 covers 600 to 639.
    for (int c = 0; c < 16; ++c) {
        SetFillStyle(SolidFill, c);
        Bar(c * 40, 0, c * 40 + 39, 479);
    }
    SetColor(15);
    OutTextXY(3, 3, "S0T");
    std::vector<std::uint8_t> screen(platform::screen_pixels);
    platform::copy_screen(screen.data());
    CloseGraph();

    const auto path = temp_file("screen.png");
    ASSERT_TRUE(platform::write_palette_png(path.string(), screen.data()));
    const decoded d = read_png(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 640u);
    EXPECT_EQ(d.height, 480u);
    EXPECT_EQ(d.bit_depth, 8);
    EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(d.palette.size(), 16u);
    const std::uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        // Packs the entry as 0xRRGGBB: red AA, green 55 and blue 00 give 0xAA5500, entry 6.
        const std::uint32_t rgb = static_cast<std::uint32_t>(d.palette[i].red) << 16 |
                                  static_cast<std::uint32_t>(d.palette[i].green) << 8 |
                                  d.palette[i].blue;
        EXPECT_EQ(rgb, expected[i]) << "colour " << i;
        EXPECT_EQ(platform::palette_rgb[i], expected[i]);
    }
    EXPECT_EQ(d.pixels, screen);
    // Row 5, column 200 lies at offset 3400, in the bar that starts at 5 * 40, so its value is
    // colour number 5.
    EXPECT_EQ(d.pixels[5 * 640 + 200], 5);
}

TEST(PalettePng, OtherSizesAndFailures) {
    const std::vector<std::uint8_t> small = {0, 1, 2, 3, 4, 5, 15, 14, 13, 12, 11, 10};
    const auto path = temp_file("small.png");
    ASSERT_TRUE(platform::write_palette_png(path.string(), small.data(), 4, 3));
    const decoded d = read_png(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, 4u);
    EXPECT_EQ(d.height, 3u);
    EXPECT_EQ(d.pixels, small);

    // Cleared first, so that ENOENT below can only come from this call.
    errno = 0;
    EXPECT_FALSE(platform::write_palette_png("/nonexistent-dir/x.png", small.data(), 4, 3));
    EXPECT_EQ(errno, ENOENT);
    // The palette has entries 0 to 15, which makes 16 the first value without one.
    const std::vector<std::uint8_t> bad = {0, 16};
    EXPECT_FALSE(platform::write_palette_png(temp_file("bad.png").string(), bad.data(), 2, 1))
        << "a value with no palette entry";
    // A refused image must not leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(temp_file("bad.png")));
}

} // namespace
} // namespace tarvik

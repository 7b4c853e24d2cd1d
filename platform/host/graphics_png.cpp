// Screen pictures as 8-bit palette PNGs: pixel values are the colour numbers 0..15 and the
// palette holds the 16 EGA/VGA colours, so a picture can be compared by colour number.
#include "platform/runtime/screen.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <png.h>

namespace tarvik::platform {

namespace {

// Encodes a picture into memory with libpng and only then writes the bytes to a file, so a bad
// picture or a failed encoding leaves an existing file as it was. write_palette_png checks the
// pixels, calls encode, whose output libpng hands piece by piece to write_to_buffer, and reports
// failure as false with the reason in errno.
struct png_buffer {
    std::vector<std::uint8_t> bytes;
};

void write_to_buffer(png_structp png, png_bytep data, png_size_t length) {
    auto* buf = static_cast<png_buffer*>(png_get_io_ptr(png));
    buf->bytes.insert(buf->bytes.end(), data, data + length);
}

// libpng replaces a null flush function with its own, which takes the io pointer for a FILE*; here
// that pointer is a png_buffer.
void flush_nothing(png_structp) {}

// Encodes into memory; false when libpng reports an error.
bool encode(png_buffer& buf, const std::uint8_t* pixels, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // With no error handler given, libpng jumps back here when a later call fails. png and info
    // are set before this point and not changed until the final destroy, so both can be freed
    // here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &buf, write_to_buffer, flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        // Entries are 0xRRGGBB and the cast keeps the low byte: 0xAA5500 gives AA, 55 and 00.
        palette[i].red = static_cast<png_byte>(palette_rgb[i] >> 16);
        palette[i].green = static_cast<png_byte>(palette_rgb[i] >> 8);
        palette[i].blue = static_cast<png_byte>(palette_rgb[i]);
    }
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    // Rows lie one after another without padding, a byte per pixel: at width 640, row 2 starts at
    // byte 1280.
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool write_palette_png(const std::string& path, const std::uint8_t* pixels, int width, int height) {
    if (pixels == nullptr || width <= 0 || height <= 0) {
        errno = EINVAL;
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
        if (pixels[i] > 15) { // no palette entry for it
            errno = EINVAL;
            return false;
        }
    }
    png_buffer buf;
    if (!encode(buf, pixels, width, height)) {
        errno = EIO;
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(buf.bytes.data(), 1, buf.bytes.size(), f) == buf.bytes.size();
    // Saved because fclose may overwrite errno.
    const int saved_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written) {
        errno = saved_errno != 0 ? saved_errno : EIO;
        return false;
    }
    // Buffered bytes may reach the disk only in fclose, so a full disk can show up first here.
    return closed;
}

} // namespace tarvik::platform

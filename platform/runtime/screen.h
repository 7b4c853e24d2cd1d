// The screen as the host sees it: a snapshot of the framebuffer for the window and for
// headless `shot`s. The framebuffer sits behind one small lock that every drawing
// operation of graph.h takes; the host copies under the same lock at its own pace.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik::platform {

constexpr int screen_pixels = 640 * 480;

// Copies the 640 x 480 colour numbers (row by row) into out.
void copy_screen(std::uint8_t* out);
// Grows by one at every change of the framebuffer; the presenter redraws only on change.
std::uint64_t screen_generation();
// True between a successful InitGraph and CloseGraph.
bool graphics_open();

// The host tells graphics whether a screen exists (window opened, or headless). Without
// one InitGraph fails as on a machine without VGA.
void set_screen_available(bool available);

// The 16 standard EGA/VGA colours as 0xRRGGBB.
extern const std::uint32_t palette_rgb[16];

// Writes 640 x 480 colour numbers as an 8-bit palette PNG whose pixel values are the
// colour numbers. Returns false (and errno set) when the file cannot be written.
bool write_palette_png(const std::string& path, const std::uint8_t* pixels, int width = 640,
                       int height = 480);

} // namespace tarvik::platform

// The 640 x 480, 16-colour screen: a framebuffer of colour numbers and the drawing
// operations of graph.h on it. Drawing state (viewport, colours, current position) is the
// program thread's; the framebuffer itself is shared with the presenter and sits behind one
// mutex that every drawing operation takes once.
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/machine/machine.h"

namespace tarvik {

#include "platform/runtime/font8x8.inc"

// The driver image is only a token here: the screen needs no loaded driver code.
const std::uint8_t EGAVGA_driver[] = {'E', 'G', 'A', 'V', 'G', 'A', 0};

namespace {

constexpr int max_x = screen_width - 1;
constexpr int max_y = screen_height - 1;
constexpr int max_color = 15;

// The shared part: pixels, their generation, and whether a screen exists.
std::mutex fb_mutex;
std::uint8_t fb[screen_height][screen_width];
std::atomic<std::uint64_t> generation{0};
std::atomic<bool> screen_available{false};
std::atomic<bool> is_open{false};

// The program thread's drawing state.
struct view_port {
    int x1 = 0, y1 = 0, x2 = max_x, y2 = max_y;
    bool clip = true;
};
struct draw_state {
    view_port vp;
    int color = max_color;
    int fill_pattern = SolidFill;
    int fill_color = max_color;
    int write_mode = CopyPut;
    int line_style = SolidLn;
    unsigned line_pattern = 0xFFFF;
    int line_thickness = NormWidth;
    int text_font = DefaultFont;
    int text_direction = HorizDir;
    int text_size = 1;
    int cp_x = 0, cp_y = 0; // relative to the viewport
};
draw_state st;
int last_result = grOk;

// Wide enough for products of two screen-relative coordinates of any int input.
__extension__ typedef __int128 wide;

// A rectangle of screen coordinates, both corners inclusive; empty when x1 > x2 or y1 > y2.
struct box {
    long long x1, y1, x2, y2;
    bool empty() const { return x1 > x2 || y1 > y2; }
};

// Where drawing may land: the viewport when clipping, else the whole screen memory.
box clip_box() {
    if (st.vp.clip) return {st.vp.x1, st.vp.y1, st.vp.x2, st.vp.y2};
    return {0, 0, max_x, max_y};
}

box intersect(box a, box b) {
    return {std::max(a.x1, b.x1), std::max(a.y1, b.y1), std::min(a.x2, b.x2), std::min(a.y2, b.y2)};
}

// Viewport-relative to screen coordinates, without overflow for any int input.
long long sx(int x) {
    return static_cast<long long>(x) + st.vp.x1;
}
long long sy(int y) {
    return static_cast<long long>(y) + st.vp.y1;
}

void changed() {
    generation.fetch_add(1, std::memory_order_release);
    platform::note_drawn();
}

// Horizontal run of pixels, already clipped: x1 <= x2, inside the screen.
void hrun(long long y, long long x1, long long x2, std::uint8_t c, bool xor_mode) {
    std::uint8_t* row = &fb[y][x1];
    const auto n = static_cast<std::size_t>(x2 - x1 + 1);
    if (xor_mode) {
        for (std::size_t i = 0; i < n; ++i) row[i] ^= c;
    } else {
        std::memset(row, c, n);
    }
}

void vrun(long long x, long long y1, long long y2, std::uint8_t c, bool xor_mode) {
    for (long long y = y1; y <= y2; ++y) {
        if (xor_mode)
            fb[y][x] ^= c;
        else
            fb[y][x] = c;
    }
}

void hline_clipped(box clip, long long y, long long xa, long long xb, std::uint8_t c, bool xr) {
    if (y < clip.y1 || y > clip.y2) return;
    const long long x1 = std::max(std::min(xa, xb), clip.x1);
    const long long x2 = std::min(std::max(xa, xb), clip.x2);
    if (x1 <= x2) hrun(y, x1, x2, c, xr);
}

void vline_clipped(box clip, long long x, long long ya, long long yb, std::uint8_t c, bool xr) {
    if (x < clip.x1 || x > clip.x2) return;
    const long long y1 = std::max(std::min(ya, yb), clip.y1);
    const long long y2 = std::min(std::max(ya, yb), clip.y2);
    if (y1 <= y2) vrun(x, y1, y2, c, xr);
}

// Any line in screen coordinates, both end points drawn, each pixel once (so that XOR
// drawing twice restores the screen).
void line_screen(long long x1, long long y1, long long x2, long long y2, std::uint8_t c, bool xr) {
    const box clip = clip_box();
    if (y1 == y2) return hline_clipped(clip, y1, x1, x2, c, xr);
    if (x1 == x2) return vline_clipped(clip, x1, y1, y2, c, xr);
    const box bounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    if (intersect(bounds, clip).empty()) return;
    // Bresenham along the major axis from the first point to the second. After i steps the
    // minor axis has moved k(i) = floor((2 * minor * i + major - 1) / (2 * major)); the steps
    // outside the clip box on the major axis are skipped by starting at the first one inside,
    // so a line of any length costs at most a screen width of steps.
    const long long dx = x2 > x1 ? x2 - x1 : x1 - x2;
    const long long dy = y2 > y1 ? y2 - y1 : y1 - y2;
    const int step_x = x2 > x1 ? 1 : -1;
    const int step_y = y2 > y1 ? 1 : -1;
    const bool x_major = dx >= dy;
    const long long major = x_major ? dx : dy, minor = x_major ? dy : dx;
    const long long m0 = x_major ? x1 : y1;
    const int m_step = x_major ? step_x : step_y;
    const long long lo = x_major ? clip.x1 : clip.y1, hi = x_major ? clip.x2 : clip.y2;
    long long i_first = m_step > 0 ? lo - m0 : m0 - hi;
    long long i_last = m_step > 0 ? hi - m0 : m0 - lo;
    i_first = std::max(i_first, 0LL);
    i_last = std::min(i_last, major);
    if (i_first > i_last) return;
    const wide k =
        (static_cast<wide>(2) * minor * i_first + major - 1) / (static_cast<wide>(2) * major);
    long long err = static_cast<long long>(static_cast<wide>(2) * minor - major +
                                           static_cast<wide>(2) * minor * i_first -
                                           static_cast<wide>(2) * major * k);
    long long x = x_major ? x1 + step_x * i_first : x1 + step_x * static_cast<long long>(k);
    long long y = x_major ? y1 + step_y * static_cast<long long>(k) : y1 + step_y * i_first;
    for (long long i = i_first; i <= i_last; ++i) {
        if (x >= clip.x1 && x <= clip.x2 && y >= clip.y1 && y <= clip.y2) {
            if (xr)
                fb[y][x] ^= c;
            else
                fb[y][x] = c;
        }
        if (err > 0) {
            if (x_major)
                y += step_y;
            else
                x += step_x;
            err -= 2 * major;
        }
        err += 2 * minor;
        if (x_major)
            x += step_x;
        else
            y += step_y;
    }
}

void fill_screen_box(box b, std::uint8_t c) {
    b = intersect(b, clip_box());
    if (b.empty()) return;
    for (long long y = b.y1; y <= b.y2; ++y) hrun(y, b.x1, b.x2, c, false);
}

void text_screen(long long x, long long y, const std::string& s) {
    const box clip = clip_box();
    const auto c = static_cast<std::uint8_t>(st.color);
    const int size = std::max(1, st.text_size);
    const long long cell = 8LL * size;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const long long gx = x + static_cast<long long>(i) * cell;
        if (gx > clip.x2) break;
        if (gx + cell - 1 < clip.x1) continue;
        const unsigned char* glyph = font8x8[static_cast<unsigned char>(s[i])];
        for (int row = 0; row < 8; ++row) {
            const unsigned bits = glyph[row];
            if (bits == 0) continue;
            for (int sub_y = 0; sub_y < size; ++sub_y) {
                const long long py = y + static_cast<long long>(row) * size + sub_y;
                if (py < clip.y1 || py > clip.y2) continue;
                for (int col = 0; col < 8; ++col) {
                    if (!(bits & (0x80u >> col))) continue;
                    const long long px = gx + static_cast<long long>(col) * size;
                    const long long a = std::max(px, clip.x1);
                    const long long b = std::min(px + size - 1, clip.x2);
                    for (long long xx = a; xx <= b; ++xx) fb[py][xx] = c;
                }
            }
        }
    }
}

unsigned image_bytes(long long w, long long h) {
    const long long size = 6 + 4 * ((w + 7) / 8) * h;
    return size >= 0x10000 ? 0 : static_cast<unsigned>(size);
}

} // namespace

int RegisterBGIdriver(const void* driver) {
    if (driver == EGAVGA_driver) return VGA;
    last_result = grInvalidDriver;
    return grInvalidDriver;
}

void DetectGraph(int& driver, int& mode) {
    if (screen_available.load()) {
        driver = VGA;
        mode = VGAHi;
    } else {
        driver = grNotDetected;
        mode = 0;
        last_result = grNotDetected;
    }
}

void InitGraph(int& driver, int& mode, const std::string& /*path*/) {
    if (driver == Detect) {
        DetectGraph(driver, mode);
        if (driver < 0) return;
    } else if (driver != VGA) {
        driver = grInvalidDriver;
        last_result = grInvalidDriver;
        return;
    } else if (!screen_available.load()) {
        driver = grNotDetected;
        last_result = grNotDetected;
        return;
    }
    if (mode != VGAHi) mode = VGAHi; // the only mode of this screen
    st = draw_state{};
    {
        std::lock_guard lock(fb_mutex);
        std::memset(fb, 0, sizeof fb);
        changed();
    }
    is_open.store(true);
    last_result = grOk;
}

void CloseGraph() {
    is_open.store(false);
}

int GraphResult() {
    const int r = last_result;
    last_result = grOk;
    return r;
}

std::string GraphErrorMsg(int code) {
    switch (code) {
    case 0: return "No error";
    case -1: return "(BGI) graphics not installed";
    case -2: return "Graphics hardware not detected";
    case -3: return "Device driver file not found";
    case -4: return "Invalid device driver file";
    case -5: return "Not enough memory to load driver";
    case -6: return "Out of memory in scan fill";
    case -7: return "Out of memory in flood fill";
    case -8: return "Font file not found";
    case -9: return "Not enough memory to load font";
    case -10: return "Invalid graphics mode for selected driver";
    case -11: return "Graphics error";
    case -12: return "Graphics I/O error";
    case -13: return "Invalid font file";
    case -14: return "Invalid font number";
    default: return "Graphics error";
    }
}

int GetMaxX() {
    return max_x;
}
int GetMaxY() {
    return max_y;
}

// A viewport whose right or bottom edge lies beyond the screen is cut at the screen's edge
// rather than refused: the wide logical layout (a maximum x of 675 on this 640-pixel screen)
// then draws its visible part in place instead of in a stale viewport. A viewport that
// starts off the screen or is inverted is refused with grError and the old one stays.
void SetViewPort(int x1, int y1, int x2, int y2, bool clip) {
    if (x1 < 0 || y1 < 0 || x1 > max_x || y1 > max_y || x1 > x2 || y1 > y2) {
        last_result = grError;
        return;
    }
    x2 = std::min(x2, max_x);
    y2 = std::min(y2, max_y);
    st.vp = {x1, y1, x2, y2, clip};
    st.cp_x = 0;
    st.cp_y = 0;
}

void ClearViewPort() {
    if (!is_open.load()) return;
    {
        std::lock_guard lock(fb_mutex);
        for (int y = st.vp.y1; y <= st.vp.y2; ++y) hrun(y, st.vp.x1, st.vp.x2, 0, false);
        changed();
    }
    st.cp_x = 0;
    st.cp_y = 0;
}

void SetColor(int color) {
    st.color = color & max_color;
}
int GetColor() {
    return st.color;
}

// Every line is drawn solid one pixel wide: the analyser uses no other style; the style is
// kept for completeness.
void SetLineStyle(int style, unsigned pattern, int thickness) {
    st.line_style = style;
    st.line_pattern = pattern;
    st.line_thickness = thickness;
}

void SetWriteMode(int mode) {
    st.write_mode = (mode == XORPut) ? XORPut : CopyPut;
}

// EmptyFill fills with the background (colour 0); every other pattern fills solid.
void SetFillStyle(int pattern, int color) {
    st.fill_pattern = pattern;
    st.fill_color = color & max_color;
}

void SetTextStyle(int font, int direction, int size) {
    st.text_font = font;
    st.text_direction = direction;
    st.text_size = std::clamp(size, 1, 10);
}

void MoveTo(int x, int y) {
    st.cp_x = x;
    st.cp_y = y;
}
int GetX() {
    return st.cp_x;
}
int GetY() {
    return st.cp_y;
}

void Line(int x1, int y1, int x2, int y2) {
    if (!is_open.load()) return;
    std::lock_guard lock(fb_mutex);
    line_screen(sx(x1), sy(y1), sx(x2), sy(y2), static_cast<std::uint8_t>(st.color),
                st.write_mode == XORPut);
    changed();
}

void Rectangle(int x1, int y1, int x2, int y2) {
    if (!is_open.load()) return;
    const long long l = sx(std::min(x1, x2)), r = sx(std::max(x1, x2));
    const long long t = sy(std::min(y1, y2)), b = sy(std::max(y1, y2));
    const auto c = static_cast<std::uint8_t>(st.color);
    const bool xr = st.write_mode == XORPut;
    std::lock_guard lock(fb_mutex);
    const box clip = clip_box();
    // Each outline pixel once, corners included, so XOR drawing twice restores.
    hline_clipped(clip, t, l, r, c, xr);
    if (b != t) hline_clipped(clip, b, l, r, c, xr);
    if (b - t >= 2) {
        vline_clipped(clip, l, t + 1, b - 1, c, xr);
        if (r != l) vline_clipped(clip, r, t + 1, b - 1, c, xr);
    }
    changed();
}

void Bar(int x1, int y1, int x2, int y2) {
    if (!is_open.load()) return;
    const auto c = static_cast<std::uint8_t>(st.fill_pattern == EmptyFill ? 0 : st.fill_color);
    const box b{sx(std::min(x1, x2)), sy(std::min(y1, y2)), sx(std::max(x1, x2)),
                sy(std::max(y1, y2))};
    std::lock_guard lock(fb_mutex);
    fill_screen_box(b, c);
    changed();
}

void PutPixel(int x, int y, int color) {
    if (!is_open.load()) return;
    const long long px = sx(x), py = sy(y);
    const box clip = clip_box();
    if (px < clip.x1 || px > clip.x2 || py < clip.y1 || py > clip.y2) return;
    std::lock_guard lock(fb_mutex);
    fb[py][px] = static_cast<std::uint8_t>(color & max_color);
    changed();
}

unsigned GetPixel(int x, int y) {
    const long long px = sx(x), py = sy(y);
    if (px < 0 || px > max_x || py < 0 || py > max_y) return 0;
    std::lock_guard lock(fb_mutex);
    return fb[py][px];
}

// Text is clipped pixel by pixel to the viewport (clip on) or to the screen.
void OutText(const std::string& s) {
    OutTextXY(st.cp_x, st.cp_y, s);
    const long long advance = 8LL * st.text_size * static_cast<long long>(s.size());
    st.cp_x = static_cast<int>(std::clamp<long long>(st.cp_x + advance, INT32_MIN, INT32_MAX));
}

void OutTextXY(int x, int y, const std::string& s) {
    if (!is_open.load() || s.empty()) return;
    std::lock_guard lock(fb_mutex);
    text_screen(sx(x), sy(y), s);
    changed();
}

unsigned ImageSize(int x1, int y1, int x2, int y2) {
    const long long w = static_cast<long long>(x2) - x1 + 1;
    const long long h = static_cast<long long>(y2) - y1 + 1;
    const unsigned size = (w <= 0 || h <= 0) ? 0 : image_bytes(w, h);
    if (size == 0) last_result = grError;
    return size;
}

// The block: width - 1 and height - 1 as little-endian words, a reserved word, then for
// each row the four bit planes (colour bit 0 first) of (width + 7) / 8 bytes, leftmost pixel
// in bit 7. Pixels outside the screen read as 0.
void GetImage(int x1, int y1, int x2, int y2, void* bitmap) {
    if (bitmap == nullptr) return;
    const long long l = sx(std::min(x1, x2)), t = sy(std::min(y1, y2));
    const long long w = static_cast<long long>(std::max(x1, x2)) - std::min(x1, x2) + 1;
    const long long h = static_cast<long long>(std::max(y1, y2)) - std::min(y1, y2) + 1;
    if (image_bytes(w, h) == 0) {
        last_result = grError;
        return;
    }
    auto* out = static_cast<std::uint8_t*>(bitmap);
    out[0] = static_cast<std::uint8_t>((w - 1) & 0xFF);
    out[1] = static_cast<std::uint8_t>((w - 1) >> 8);
    out[2] = static_cast<std::uint8_t>((h - 1) & 0xFF);
    out[3] = static_cast<std::uint8_t>((h - 1) >> 8);
    out[4] = 0;
    out[5] = 0;
    const long long row_bytes = (w + 7) / 8;
    std::uint8_t* p = out + 6;
    std::memset(p, 0, static_cast<std::size_t>(4 * row_bytes * h));
    std::lock_guard lock(fb_mutex);
    for (long long r = 0; r < h; ++r, p += 4 * row_bytes) {
        const long long y = t + r;
        if (y < 0 || y > max_y) continue;
        for (long long i = 0; i < w; ++i) {
            const long long x = l + i;
            if (x < 0 || x > max_x) continue;
            const unsigned c = fb[y][x];
            const auto bit = static_cast<std::uint8_t>(0x80u >> (i & 7));
            for (int plane = 0; plane < 4; ++plane)
                if (c & (1u << plane)) p[plane * row_bytes + i / 8] |= bit;
        }
    }
}

void PutImage(int x, int y, const void* bitmap, int op) {
    if (!is_open.load() || bitmap == nullptr) return;
    const auto* in = static_cast<const std::uint8_t*>(bitmap);
    const long long w = (in[0] | (in[1] << 8)) + 1;
    const long long h = (in[2] | (in[3] << 8)) + 1;
    const long long row_bytes = (w + 7) / 8;
    const long long l = sx(x), t = sy(y);
    const std::uint8_t* p = in + 6;
    std::lock_guard lock(fb_mutex);
    // Clipped to the screen only, whatever the viewport's clip flag: a saved block always
    // goes back whole, whichever viewport is selected when it is put back.
    const box clip = intersect({0, 0, max_x, max_y}, {l, t, l + w - 1, t + h - 1});
    if (!clip.empty()) {
        for (long long r = 0; r < h; ++r, p += 4 * row_bytes) {
            const long long sy_ = t + r;
            if (sy_ < clip.y1 || sy_ > clip.y2) continue;
            for (long long px = clip.x1; px <= clip.x2; ++px) {
                const long long i = px - l;
                const unsigned bit = 0x80u >> (i & 7);
                unsigned c = 0;
                for (int plane = 0; plane < 4; ++plane)
                    if (p[plane * row_bytes + i / 8] & bit) c |= 1u << plane;
                std::uint8_t& dst = fb[sy_][px];
                switch (op) {
                case XORPut: dst = static_cast<std::uint8_t>(dst ^ c); break;
                case OrPut: dst = static_cast<std::uint8_t>(dst | c); break;
                case AndPut: dst = static_cast<std::uint8_t>(dst & c); break;
                case NotPut: dst = static_cast<std::uint8_t>(~c & max_color); break;
                default: dst = static_cast<std::uint8_t>(c); break;
                }
            }
        }
    }
    changed();
}

} // namespace tarvik

namespace tarvik::platform {

const std::uint32_t palette_rgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void copy_screen(std::uint8_t* out) {
    std::lock_guard lock(fb_mutex);
    std::memcpy(out, fb, sizeof fb);
}

std::uint64_t screen_generation() {
    return generation.load(std::memory_order_acquire);
}

bool graphics_open() {
    return is_open.load();
}

void set_screen_available(bool available) {
    screen_available.store(available);
}

} // namespace tarvik::platform

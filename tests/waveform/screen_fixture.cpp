/*
 * Runs the waveform screen on a test machine and turns its pixels back into things a test can
 * compare: text, counts of one colour, or a whole reference picture. SetUp opens the graphics mode
 * and learns the font by drawing each printable character, and text_at later looks up screen cells
 * among those shapes. Dialogs run on the test's own thread while a helper thread polls the screen
 * and presses keys. TearDown releases what SetUp made, so each test starts from a fresh machine
 * and buffer.
 */
#include "tests/waveform/screen_fixture.h"
#include "tests/state_reset.h"

#include <chrono>
#include <filesystem>
#include <png.h>
#include <thread>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "files/defaults.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"
#include "tests/test_machine.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik::test {
namespace {

// Built from iterators, so rows that are zero stay in the key instead of ending it.
std::string key_of(const glyph_mask& m) {
    return std::string(m.begin(), m.end());
}

std::vector<std::uint8_t> snapshot() {
    std::vector<std::uint8_t> px(platform::screen_pixels);
    platform::copy_screen(px.data());
    return px;
}

// Column 0 goes to the high bit: a row with only its two outer pixels set gives 0x81. Any colour
// other than bg counts as ink, and pixels off the screen count as background.
glyph_mask cell_mask(const std::vector<std::uint8_t>& px, int x, int y, unsigned bg) {
    glyph_mask m{};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const int sx = x + c, sy = y + r;
            if (sx < 0 || sx >= 640 || sy < 0 || sy >= 480) continue;
            if (px[static_cast<std::size_t>(sy) * 640 + sx] != bg)
                m[r] = static_cast<std::uint8_t>(m[r] | (0x80 >> c));
        }
    return m;
}

} // namespace

void waveform_screen::SetUp() {
    host::options opts;
    machine = std::make_unique<host::test_machine>(opts);
    // At this scale a three-second notice lasts about 3 ms; a test that has to read one sets 1.0
    // meanwhile.
    host::set_time_scale(0.001);
    mouse_unit_init();
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    ASSERT_EQ(GraphResult(), grOk);

    // The font as OutTextXY draws it: white on black, one character at a time.
    SetViewPort(0, 0, 639, 479, true);
    SetFillStyle(SolidFill, 0);
    SetColor(15);
    for (int ch = 32; ch < 127; ++ch) {
        // OutTextXY leaves the background pixels alone, so without this bar each mask would also
        // hold the characters before it.
        Bar(0, 0, 7, 7);
        OutTextXY(0, 0, std::string(1, static_cast<char>(ch)));
        const auto m = cell_mask(snapshot(), 0, 0, 0);
        glyphs.emplace(key_of(m), static_cast<char>(ch));
    }
    // Must precede reset_state, which fills the samples.
    if (captured.buffer == nullptr) captured.buffer = new buff{};
    reset_state();
}

void waveform_screen::TearDown() {
    CloseGraph();
    delete captured.buffer;
    captured.buffer = nullptr;
    machine.reset();
    host::set_time_scale(1.0);
}

void waveform_screen::reset_state() {
    test::reset_analyser_state();
    look.colors = normal_palette;
    settings.prt_port = 0x378;
    calc_screen_parms();
    last_timebase = 0;
    last_zoom = 0;
    last_trigger_word = last_trigger_mask = last_port = 0;
    last_name.clear();
    fill_buffer_with([](int) { return std::uint16_t{0}; });
}

void waveform_screen::paint_first_screen() {
    setup_background();
    setup_menu();
    paint_screen();
}

// GetPixel counts from the viewport's corner, so the full screen is set first, and it stays set
// afterwards.
unsigned waveform_screen::pixel(int x, int y) {
    SetViewPort(0, 0, 639, 479, true);
    return GetPixel(x, y);
}

// All cells come from one snapshot. The position must be exact, since a shape shifted by a pixel
// is looked up as a different one.
std::string waveform_screen::text_at(int x, int y, int chars, unsigned background) const {
    const auto px = snapshot();
    std::string s;
    for (int i = 0; i < chars; ++i) {
        auto it = glyphs.find(key_of(cell_mask(px, x + 8 * i, y, background)));
        s += it == glyphs.end() ? '?' : it->second;
    }
    return s;
}

// Tries every x at which the text still fits: ten characters may start at 0 to 560. An empty text
// matches at once.
bool waveform_screen::row_shows(int y, const std::string& text, unsigned background) const {
    for (int x = 0; x + 8 * static_cast<int>(text.size()) <= 640; ++x)
        if (text_at(x, y, static_cast<int>(text.size()), background) == text) return true;
    return false;
}

int waveform_screen::count_in_column(int x, int y1, int y2, unsigned c) {
    int n = 0;
    for (int y = y1; y <= y2; ++y) n += pixel(x, y) == c;
    return n;
}

int waveform_screen::count_in_row(int y, int x1, int x2, unsigned c) {
    int n = 0;
    for (int x = x1; x <= x2; ++x) n += pixel(x, y) == c;
    return n;
}

// The last index is buffer_size itself, so f is called buffer_size + 1 times.
void waveform_screen::fill_buffer_with(const std::function<std::uint16_t(int)>& f) {
    for (int i = 0; i <= buffer_size; ++i) set_sample(static_cast<std::uint16_t>(i), f(i));
}

// The script may start before the dialog has drawn anything, so it should wait for text before
// pressing keys. It must also get the dialog closed, or this call does not return. After the join,
// the caller can read what the script stored.
void waveform_screen::run_dialog(const std::function<void()>& dialog,
                                 const std::function<void()>& script) {
    std::thread helper(script);
    dialog();
    helper.join();
}

bool waveform_screen::wait_for_text(int x, int y, const std::string& text, unsigned background) {
    // A bound on how long a screen state may take to appear: it keeps a broken dialog from
    // hanging the run. It decides nothing about speed.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
        if (text_at(x, y, static_cast<int>(text.size()), background) == text) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Not fatal: the script goes on and can still press the key that closes the dialog.
    ADD_FAILURE() << "\"" << text << "\" did not appear at (" << x << ", " << y << ")";
    return false;
}

namespace {

// Reads a PNG written by write_palette_png back into colour numbers, through the palette.
bool read_colour_numbers(const std::string& path, std::vector<std::uint8_t>& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    if (image.width != 640 || image.height != 480) {
        // Leaving before png_image_finish_read means the reader's memory has to be freed here.
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    out.assign(platform::screen_pixels, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint32_t c = (std::uint32_t{rgb[3 * i]} << 16) |
                                (std::uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
        int n = 0;
        while (n < 16 && platform::palette_rgb[n] != c) ++n;
        // A colour outside the 16 palette entries makes the file unusable as a reference.
        if (n == 16) return false;
        out[i] = static_cast<std::uint8_t>(n);
    }
    return true;
}

} // namespace

void waveform_screen::expect_golden_screen(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(TARVIK_SOURCE_DIR) / "tests" / "waveform" / "golden";
    const fs::path reference = dir / (name + ".png");
    const fs::path actual = dir / (name + ".actual.png");
    const auto now = snapshot();
    std::vector<std::uint8_t> expected;
    // The first run saves the current screen as the reference but still fails, so a new picture
    // cannot pass unnoticed; later runs compare with it.
    if (!fs::exists(reference)) {
        fs::create_directories(dir);
        platform::write_palette_png(reference.string(), now.data());
        ADD_FAILURE() << "no reference screen; written " << reference;
        return;
    }
    ASSERT_TRUE(read_colour_numbers(reference.string(), expected)) << reference;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < now.size(); ++i) differing += now[i] != expected[i];
    if (differing != 0) {
        platform::write_palette_png(actual.string(), now.data());
        ADD_FAILURE() << differing << " pixels differ from " << reference << "; actual in "
                      << actual;
    } else {
        // Clears the picture left by an earlier mismatch; a file that does not exist is no error.
        fs::remove(actual);
    }
}

} // namespace tarvik::test

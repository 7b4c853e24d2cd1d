// A headless machine with the graphics screen open and the analyzer state at its start-up
// values, plus ways to read the screen back: pixels, runs of a colour, and text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "tests/test_machine.h"

namespace tarvik::test {

// The glyph masks of the 8 x 8 font for the characters 32 .. 126, as drawn by OutTextXY.
using glyph_mask = std::array<std::uint8_t, 8>;

class waveform_screen : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Start-up state: defaults, geometry of the 640 x 480 screen, normal colours, a zeroed
    // buffer, cleared widgets and change memory.
    static void reset_state();
    // The working screen as the start-up sequence draws it.
    static void paint_first_screen();

    static unsigned pixel(int x, int y);
    // The characters at (x, y): each 8 x 8 cell is read as the pixels that differ from
    // `background`, and matched against the font; an unknown cell reads as '?'.
    std::string text_at(int x, int y, int chars, unsigned background) const;
    // Does the text appear anywhere on the row band starting at y (any x)?
    bool row_shows(int y, const std::string& text, unsigned background) const;
    // Pixels of column x from y1 to y2 that have colour c.
    static int count_in_column(int x, int y1, int y2, unsigned c);
    static int count_in_row(int y, int x1, int x2, unsigned c);

    // Fills buffer indices 0 .. 16384 from f.
    static void fill_buffer_with(const std::function<std::uint16_t(int)>& f);

    // Runs `dialog` on this thread (the program thread) while `script` runs on a helper
    // thread that drives the keyboard and mouse. The helper waits for screen states with
    // wait_for_text; when a wait gives up, the remaining input is still delivered so that
    // the dialog ends, and the test fails.
    void run_dialog(const std::function<void()>& dialog, const std::function<void()>& script);
    // Waits (on the helper thread) until the text is on the screen at (x, y).
    bool wait_for_text(int x, int y, const std::string& text, unsigned background);

    // Compares the whole screen with the palette PNG tests/waveform/golden/NAME.png. A
    // missing reference is written and the test fails; on a mismatch the actual screen is
    // written beside it as NAME.actual.png.
    static void expect_golden_screen(const std::string& name);

    std::unique_ptr<host::test_machine> machine;
    std::map<std::string, char> glyphs; // mask bytes -> character
};

} // namespace tarvik::test

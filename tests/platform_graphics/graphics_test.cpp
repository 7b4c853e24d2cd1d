// The drawing operations, checked by reading pixels back from the framebuffer.
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace tarvik {
namespace {

using platform::screen_pixels;

// The whole screen as the presenter sees it, in absolute coordinates.
struct snapshot {
    // One byte per pixel, row after row. The member initializer sizes the buffer before the
    // constructor body runs, so copy_screen has screen_pixels bytes to write into.
    std::vector<std::uint8_t> px = std::vector<std::uint8_t>(screen_pixels);
    snapshot() { platform::copy_screen(px.data()); }
    // No bounds check: an x past the right edge would silently read the next row, so callers stay
    // within 0..screen_width-1 and 0..screen_height-1.
    int at(int x, int y) const { return px[static_cast<std::size_t>(y) * screen_width + x]; }
    int count(int color) const {
        int n = 0;
        for (auto p : px) n += p == color;
        return n;
    }
};

// Each test starts on a freshly opened VGA screen and closes it afterwards. Tests that loop over
// cases call SetUp() again themselves, relying on InitGraph to hand back a blank screen with
// default viewport, colours and write mode.
class Graphics : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_screen_available(true);
        int driver = VGA, mode = VGAHi;
        InitGraph(driver, mode, "");
        ASSERT_EQ(GraphResult(), grOk);
    }
    void TearDown() override { CloseGraph(); }

    // A screen full of distinct colours, so that restoring is not restoring zeros.
    static void paint_pattern() {
        // Steps of 5 and 3 leave gaps of colour 0 between the dots. The dot at (25, 9) gets (5 +
        // 3) % 16 = 8.
        for (int y = 0; y < screen_height; y += 3)
            for (int x = 0; x < screen_width; x += 5) PutPixel(x, y, (x / 5 + y / 3) % 16);
        // The block of colour 6 spans x 200..260 and y 100..180. The XOR test depends on it, as it
        // expects 6 under (210, 120); the line drawn afterwards crosses row 120 near x = 160 and
        // so misses that point.
        SetFillStyle(SolidFill, 6);
        Bar(200, 100, 260, 180);
        SetColor(11);
        Line(0, 0, 639, 479);
    }
};

TEST_F(Graphics, OpensAsAVgaScreen) {
    EXPECT_TRUE(platform::graphics_open());
    EXPECT_EQ(GetMaxX(), 639);
    EXPECT_EQ(GetMaxY(), 479);
    EXPECT_EQ(GetColor(), 15);
    EXPECT_EQ(snapshot().count(0), screen_pixels);
    // TearDown closes again after this, so the test also relies on CloseGraph accepting a second
    // call.
    CloseGraph();
    EXPECT_FALSE(platform::graphics_open());
}

TEST(GraphicsStart, WithoutAScreenInitGraphFailsAndDrawsNothing) {
    // Availability outlives a single test, so it is switched back on at the end. The checks in
    // between are EXPECTs, which carry on after a failure and so still reach that reset. The
    // fixture cannot be used here because its SetUp turns the screen on.
    platform::set_screen_available(false);
    for (int requested : {Detect, VGA}) {
        int driver = requested, mode = VGAHi;
        InitGraph(driver, mode, "");
        // Kept in a variable because reading the result resets it: a second GraphResult() for the
        // message check would give grOk.
        const int result = GraphResult();
        EXPECT_EQ(result, grNotDetected) << "driver " << requested;
        EXPECT_EQ(GraphErrorMsg(result), "Graphics hardware not detected");
        EXPECT_FALSE(platform::graphics_open());
    }
    platform::set_screen_available(true);
}

TEST(GraphicsStart, DetectRegisterAndMessages) {
    platform::set_screen_available(true);
    EXPECT_GE(RegisterBGIdriver(EGAVGA_driver), 0);
    int driver = Detect, mode = 0;
    // The answer comes back through both arguments, so they start at values other than the
    // expected VGA and VGAHi.
    DetectGraph(driver, mode);
    EXPECT_EQ(driver, VGA);
    EXPECT_EQ(mode, VGAHi);
    EXPECT_EQ(GraphErrorMsg(grOk), "No error");
    EXPECT_EQ(GraphErrorMsg(grError), "Graphics error");
    EXPECT_EQ(GraphErrorMsg(grFileNotFound), "Device driver file not found");
    EXPECT_EQ(GraphResult(), grOk);
    GraphResult();
    const std::uint8_t other[8] = {};
    // Eight zero bytes are not a known driver: the call returns a negative number and also leaves
    // grInvalidDriver for the next GraphResult.
    EXPECT_LT(RegisterBGIdriver(other), 0);
    EXPECT_EQ(GraphResult(), grInvalidDriver);
    EXPECT_EQ(GraphResult(), grOk) << "GraphResult resets the code";
}

// Two points with a label for failure messages. The XOR test also uses them as opposite corners of
// a rectangle.
struct line_case {
    const char* name;
    int x1, y1, x2, y2;
};

TEST_F(Graphics, LinesIncludeBothEndPointsAndNothingBeyond) {
    const line_case cases[] = {
        {"horizontal", 10, 20, 30, 20},   {"horizontal reversed", 30, 21, 10, 21},
        {"vertical", 50, 5, 50, 60},      {"vertical reversed", 51, 60, 51, 5},
        {"diagonal", 100, 100, 140, 140}, {"shallow", 200, 10, 260, 25},
        {"steep back", 300, 90, 290, 10}, {"single point", 400, 400, 400, 400},
    };
    for (const auto& c : cases) {
        // Reopening blanks the screen, so the pixel count below belongs to this case alone and not
        // to the lines before it.
        SetUp();
        SetColor(9);
        Line(c.x1, c.y1, c.x2, c.y2);
        const snapshot s;
        EXPECT_EQ(s.at(c.x1, c.y1), 9) << c.name << " first end";
        EXPECT_EQ(s.at(c.x2, c.y2), 9) << c.name << " second end";
        const int dx = std::abs(c.x2 - c.x1), dy = std::abs(c.y2 - c.y1);
        // The longer axis advances one pixel per step, and both ends count. "shallow" has dx = 60
        // and dy = 15, so 61 pixels; the single point has 0 and 0, so 1.
        EXPECT_EQ(s.count(9), std::max(dx, dy) + 1) << c.name << ": one pixel per step";
        // Nothing drawn outside the line's bounding box.
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                if (s.at(x, y) != 0) {
                    // ASSERT rather than EXPECT, so that a badly wrong line stops at its first
                    // stray pixel instead of reporting thousands.
                    ASSERT_TRUE(x >= std::min(c.x1, c.x2) && x <= std::max(c.x1, c.x2) &&
                                y >= std::min(c.y1, c.y2) && y <= std::max(c.y1, c.y2))
                        << c.name << " stray pixel at " << x << "," << y;
                }
    }
}

TEST_F(Graphics, DiagonalLineIsConnected) {
    SetColor(2);
    Line(10, 10, 70, 33);
    const snapshot s;
    // Every column from 10 to 70 holds exactly one pixel, and neighbours differ by <= 1 row.
    int last_row = 10;
    // The line drops 23 rows over 60 columns, so x is the stepping axis and a column can hold only
    // one pixel. Two in a column or a jump of two rows would mean the error term went wrong.
    for (int x = 10; x <= 70; ++x) {
        int row = -1, n = 0;
        for (int y = 0; y < 60; ++y)
            if (s.at(x, y) == 2) {
                row = y;
                ++n;
            }
        // Must stop the test on failure: with no pixel found, row is still -1 and the neighbour
        // check below would compare against nonsense.
        ASSERT_EQ(n, 1) << "column " << x;
        EXPECT_LE(std::abs(row - last_row), 1) << "column " << x;
        last_row = row;
    }
    EXPECT_EQ(last_row, 33);
}

TEST_F(Graphics, ClippedLinesKeepThePixelsOfTheWholeLine) {
    // The same absolute line drawn whole and through a clipping viewport that cuts off its
    // start: inside the viewport both must agree pixel for pixel.
    const line_case cases[] = {
        {"shallow", 0, 0, 639, 213},      {"steep", 150, 0, 330, 479},
        {"shallow back", 639, 5, 0, 300}, {"steep up", 600, 479, 420, 0},
        {"45 degrees", 0, 479, 479, 0},
    };
    const int vx1 = 200, vy1 = 50, vx2 = 450, vy2 = 400;
    // Each line is drawn twice. A clipper that cut the line at the viewport edge and restarted
    // from the rounded cut point would begin with a different error term, and its pixels could sit
    // one row or column away from those of the whole line.
    for (const auto& c : cases) {
        SetUp();
        SetColor(3);
        Line(c.x1, c.y1, c.x2, c.y2);
        const snapshot whole;
        // Has to come before SetViewPort. The viewport still covers the screen here, so the first
        // line is wiped completely; afterwards only the small window would be cleared and the rest
        // of that line would fail the zero check outside.
        ClearViewPort();
        SetViewPort(vx1, vy1, vx2, vy2, true);
        // Subtracting the origin keeps the absolute line the same: (0, 0) becomes (-200, -50),
        // which the viewport shifts back to (0, 0).
        Line(c.x1 - vx1, c.y1 - vy1, c.x2 - vx1, c.y2 - vy1);
        const snapshot clipped;
        int inside = 0;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                const bool in = x >= vx1 && x <= vx2 && y >= vy1 && y <= vy2;
                ASSERT_EQ(clipped.at(x, y), in ? whole.at(x, y) : 0)
                    << c.name << " at " << x << "," << y;
                // Counts the line's pixels within the viewport, so that a case which missed it
                // entirely could not pass by comparing zeros with zeros.
                inside += in && whole.at(x, y) == 3;
            }
        EXPECT_GT(inside, 0) << c.name;
    }
}

TEST_F(Graphics, EndlessDiagonalsCostOnlyTheirVisiblePart) {
    // Lines billions of pixels long: only the visible stretch is walked (this returns at
    // once), and what shows is the line through both far points.
    SetColor(5);
    // The ends are 4,000,000,000 apart on each axis, more than a 32-bit int holds, so the
    // differences must be computed in a wider type.
    Line(-2000000000, -2000000000, 2000000000, 2000000000);
    Line(-2000000000, -1000000000 + 240, 2000000000, 1000000000 + 240); // y = x / 2 + 240
    const snapshot s;
    for (int i = 0; i < 480; ++i) EXPECT_EQ(s.at(i, i), 5) << i;
    EXPECT_EQ(s.at(0, 1), 0);
    EXPECT_EQ(s.at(0, 240), 5);
    // At x = 1 the exact height is 240.5, and at x = 321 it is 400.5. Both ties must go to the
    // smaller row, as they would if the line were walked from its far end.
    EXPECT_EQ(s.at(1, 240), 5);
    EXPECT_EQ(s.at(320, 400), 5);
    EXPECT_EQ(s.at(321, 400), 5);
}

TEST_F(Graphics, RectangleOutlineHasInclusiveCornersAndEmptyInside) {
    SetColor(12);
    Rectangle(20, 30, 60, 50);
    const snapshot s;
    for (auto [x, y] : std::array<std::array<int, 2>, 4>{{{20, 30}, {60, 30}, {20, 50}, {60, 50}}})
        EXPECT_EQ(s.at(x, y), 12) << x << "," << y;
    EXPECT_EQ(s.at(40, 30), 12);
    EXPECT_EQ(s.at(20, 40), 12);
    EXPECT_EQ(s.at(21, 31), 0);
    EXPECT_EQ(s.at(40, 40), 0);
    EXPECT_EQ(s.at(61, 30), 0);
    EXPECT_EQ(s.at(20, 51), 0);
    // The top and bottom rows have 41 pixels each (20..60). The sides add only rows 31..49, 19
    // each, because the corners are already counted: 120 in total.
    EXPECT_EQ(s.count(12), 2 * 41 + 2 * 19);
}

TEST_F(Graphics, BarFillsInclusiveCornersInFillColourWithoutOutline) {
    SetColor(14); // the line colour plays no part
    SetFillStyle(SolidFill, 5);
    Bar(30, 40, 33, 42);
    snapshot s;
    EXPECT_EQ(s.count(5), 4 * 3);
    EXPECT_EQ(s.count(14), 0);
    EXPECT_EQ(s.at(30, 40), 5);
    EXPECT_EQ(s.at(33, 42), 5);
    EXPECT_EQ(s.at(34, 42), 0);
    EXPECT_EQ(s.at(33, 43), 0);
    // Bar copies whatever the write mode, and EmptyFill paints the background.
    SetWriteMode(XORPut);
    // The same bar again in the same colour: under XOR 5 ^ 5 would give 0 and the count would drop
    // to 0 instead of staying 12.
    Bar(30, 40, 33, 42);
    EXPECT_EQ(snapshot().count(5), 12);
    SetFillStyle(EmptyFill, 5);
    Bar(30, 40, 31, 42);
    // EmptyFill ignores the colour 5 passed with it and clears 2 columns by 3 rows, leaving 6 of
    // the 12 pixels.
    EXPECT_EQ(snapshot().count(5), 6);
}

TEST_F(Graphics, XorDrawnTwiceRestoresTheScreen) {
    paint_pattern();
    const snapshot before;
    SetWriteMode(XORPut);
    SetColor(7);
    // A label containing "rect" selects Rectangle, any other selects Line. The flat shapes matter
    // most: when two sides fall on the same pixels, drawing both would cancel them out.
    const line_case shapes[] = {
        {"line", 5, 5, 300, 200},          {"h", 0, 100, 639, 100},
        {"v", 250, 0, 250, 479},           {"dot", 9, 9, 9, 9},
        {"rect", 190, 90, 270, 190},       {"thin rect", 300, 300, 300, 340},
        {"flat rect", 300, 350, 360, 350},
    };
    for (const auto& c : shapes) {
        for (int pass = 0; pass < 2; ++pass) {
            if (std::string(c.name).find("rect") != std::string::npos)
                Rectangle(c.x1, c.y1, c.x2, c.y2);
            else
                Line(c.x1, c.y1, c.x2, c.y2);
            // After the first pass the screen must differ, or a shape that drew nothing at all
            // would pass the restore check below.
            if (pass == 0) {
                EXPECT_NE(snapshot().px, before.px) << c.name << " drew nothing";
            }
        }
        EXPECT_EQ(snapshot().px, before.px) << c.name;
    }
    // XOR inverts the colour bits under the line.
    Line(200, 120, 220, 120);
    // The bar's 6 (0110) under a line of 7 (0111) gives 1 (0001).
    EXPECT_EQ(snapshot().at(210, 120), 6 ^ 7);
}

TEST_F(Graphics, ViewportCoordinatesAreRelative) {
    SetViewPort(100, 50, 199, 149, true);
    SetColor(3);
    PutPixel(0, 0, 3);
    Line(10, 5, 20, 5);
    SetFillStyle(SolidFill, 4);
    Bar(30, 30, 31, 31);
    OutTextXY(40, 60, "T");
    const snapshot s;
    EXPECT_EQ(s.at(100, 50), 3);
    EXPECT_EQ(s.at(110, 55), 3);
    EXPECT_EQ(s.at(120, 55), 3);
    // The bar's far corner (31, 31) plus the origin (100, 50) is (131, 81).
    EXPECT_EQ(s.at(131, 81), 4);
    EXPECT_EQ(s.at(140, 110), 3) << "top-left pixel of T (FC)";
    EXPECT_EQ(GetPixel(10, 5), 3u) << "GetPixel is relative too";
    EXPECT_EQ(GetPixel(0, 0), 3u);
    // Moving the viewport changes only how coordinates are read, not the pixels: what was (0, 0)
    // is now (100, 50).
    SetViewPort(0, 0, 639, 479, true);
    EXPECT_EQ(GetPixel(100, 50), 3u);
}

TEST_F(Graphics, ClippingWithAndWithoutTheClipFlag) {
    struct clip_case {
        bool clip;
        int expect_outside; // colour found outside the viewport
    };
    for (const clip_case c : {clip_case{true, 0}, clip_case{false, 10}}) {
        SetUp();
        // The origin (100, 100) is added to each shape below, so the first line runs from (80,
        // 150) to (250, 150) and the bar covers x 190..205, y 110..112. Both cross the right edge
        // at 199.
        SetViewPort(100, 100, 199, 199, c.clip);
        SetColor(10);
        SetFillStyle(SolidFill, 10);
        Line(-20, 50, 150, 50);   // runs out on the left
        Line(50, -20, 50, 150);   // out at the top
        Line(-10, -10, 120, 120); // diagonal out of both corners
        Rectangle(-5, 90, 110, 95);
        Bar(90, 10, 105, 12);
        OutTextXY(96, 20, "0");
        PutPixel(-1, -1, 10);
        const snapshot s;
        EXPECT_EQ(s.at(100, 150), 10) << "inside part drawn, clip " << c.clip;
        EXPECT_EQ(s.at(199, 150), 10);
        EXPECT_EQ(s.at(200, 150), c.expect_outside);
        EXPECT_EQ(s.at(99, 150), c.expect_outside);
        EXPECT_EQ(s.at(150, 99), c.expect_outside);
        EXPECT_EQ(s.at(95, 95), c.expect_outside);
        EXPECT_EQ(s.at(201, 111), c.expect_outside) << "bar";
        EXPECT_EQ(s.at(99, 99), c.expect_outside) << "pixel";
        // The text starts at x = 196, and the top row of "0" is 7C, which lights columns 1 to 5, x
        // 197..201. So 201 is lit only without clipping, while 198 is lit either way.
        EXPECT_EQ(s.at(201, 120), c.expect_outside) << "text beyond the right edge";
        EXPECT_EQ(s.at(198, 120), 10) << "text inside";
        int outside = 0;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                if ((x < 100 || x > 199 || y < 100 || y > 199) && s.at(x, y) != 0) ++outside;
        if (c.clip) {
            EXPECT_EQ(outside, 0);
        }
    }
}

TEST_F(Graphics, UnclippedDrawingNeverLeavesScreenMemory) {
    // Runs under AddressSanitizer: shapes far outside the screen must not write anywhere.
    SetViewPort(600, 440, 639, 479, false);
    SetColor(15);
    SetFillStyle(SolidFill, 15);
    Line(0, 0, 100000, 39);
    Line(-5000, -5000, 5000, 5000);
    Line(0, 0, 2147483000, 0);
    Line(0, -2147483000, 0, 2147483000);
    Rectangle(-2147483000, -2147483000, 2147483000, 2147483000);
    Bar(-100, -100, 100000, 100000);
    OutTextXY(2147483000, 0, "SSSS");
    OutTextXY(30, 30, "SSSS");
    PutPixel(100, 100, 15);
    const snapshot s;
    EXPECT_EQ(s.at(639, 479), 15);
    // The bar starts at (600 - 100, 440 - 100) = (500, 340), outside the viewport but on the
    // screen. Without the clip flag it is drawn there, and the pixel to its left stays empty.
    EXPECT_EQ(s.at(500, 340), 15);
    EXPECT_EQ(s.at(499, 340), 0);
    EXPECT_EQ(GetPixel(1000, 1000), 0u) << "off-screen reads as 0";
}

TEST_F(Graphics, SetViewPortRefusesBadOriginsAndCutsWideOnesAtTheScreen) {
    SetViewPort(10, 10, 20, 20, true);
    // Clears any earlier code, so that the errors read below come from the refused calls.
    GraphResult();
    // In order: negative left, negative top, left beyond right, top beyond bottom, and a left edge
    // at 640, one past the last column.
    const std::array<std::array<int, 4>, 5> bad{
        {{-1, 0, 10, 10}, {0, -1, 10, 10}, {20, 0, 10, 10}, {0, 20, 10, 10}, {640, 0, 700, 10}}};
    for (auto [x1, y1, x2, y2] : bad) {
        SetViewPort(x1, y1, x2, y2, true);
        EXPECT_EQ(GraphResult(), grError) << x1 << "," << y1 << "," << x2 << "," << y2;
    }
    PutPixel(0, 0, 1);
    EXPECT_EQ(snapshot().at(10, 10), 1) << "the old viewport stays";

    // The wide layout's viewport (right edge 675) keeps its origin and clips at the screen.
    SetViewPort(110, 40, 675, 479, true);
    EXPECT_EQ(GraphResult(), grOk);
    SetFillStyle(SolidFill, 2);
    // Reaches x = 110 + 600 = 710, beyond both the requested right edge and the screen, so it must
    // stop at 639. Its last row is 40 + 10 = 50.
    Bar(0, 0, 600, 10);
    const snapshot s;
    EXPECT_EQ(s.at(110, 40), 2);
    EXPECT_EQ(s.at(639, 50), 2);
    EXPECT_EQ(s.at(109, 40), 0);
    ClearViewPort();
    EXPECT_EQ(snapshot().at(639, 479), 0);
}

TEST_F(Graphics, ClearViewPortFillsColourZeroAndHomesThePosition) {
    SetFillStyle(SolidFill, 9);
    Bar(0, 0, 639, 479);
    SetViewPort(50, 60, 149, 159, true);
    // A position other than (0, 0), so that the zeros read back show that clearing moved it.
    MoveTo(30, 40);
    ClearViewPort();
    const snapshot s;
    EXPECT_EQ(GetX(), 0);
    EXPECT_EQ(GetY(), 0);
    EXPECT_EQ(s.at(50, 60), 0);
    EXPECT_EQ(s.at(149, 159), 0);
    EXPECT_EQ(s.at(49, 60), 9);
    EXPECT_EQ(s.at(150, 159), 9);
    EXPECT_EQ(s.at(50, 160), 9);
    EXPECT_EQ(s.count(0), 100 * 100);
}

// The generator checks these against the ROM; here they must reach the screen unchanged.
struct glyph_case {
    unsigned char code;
    std::array<std::uint8_t, 8> rows;
};
constexpr glyph_case rom_glyphs[] = {
    {'T', {0xFC, 0xB4, 0x30, 0x30, 0x30, 0x30, 0x78, 0x00}},
    {'0', {0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0x7C, 0x00}},
    {'S', {0x78, 0xCC, 0xE0, 0x70, 0x1C, 0xCC, 0x78, 0x00}},
    {0xC4, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
};

TEST_F(Graphics, TextDrawsTheRomGlyphsTopLeftAtThePoint) {
    SetFillStyle(SolidFill, 1);
    Bar(0, 0, 639, 479); // background must stay where the glyph has no bit
    SetColor(14);
    // If text did follow XORPut, 14 over the background 1 would give 15, which the check for 14 or
    // 1 below rejects.
    SetWriteMode(XORPut); // text is copied whatever the write mode
    std::string text;
    for (const auto& g : rom_glyphs) text += static_cast<char>(g.code);
    OutTextXY(77, 33, text);
    const snapshot s;
    for (std::size_t i = 0; i < std::size(rom_glyphs); ++i) {
        for (int row = 0; row < 8; ++row) {
            std::uint8_t seen = 0;
            for (int col = 0; col < 8; ++col) {
                const int p = s.at(77 + static_cast<int>(i) * 8 + col, 33 + row);
                ASSERT_TRUE(p == 14 || p == 1);
                // Packs the pixels back into a font byte: column 0 sets 80, column 7 sets 01.
                if (p == 14) seen |= static_cast<std::uint8_t>(0x80 >> col);
            }
            EXPECT_EQ(seen, rom_glyphs[i].rows[row])
                << "glyph " << int(rom_glyphs[i].code) << " row " << row;
        }
        EXPECT_EQ(0, std::memcmp(font8x8[rom_glyphs[i].code], rom_glyphs[i].rows.data(), 8));
    }
    EXPECT_EQ(s.count(14) + s.count(1), screen_pixels);
}

TEST_F(Graphics, OutTextAdvancesEightPerCharacterAndOutTextXYDoesNot) {
    MoveTo(10, 20);
    OutText("TS");
    // Two characters of 8 pixels move x from 10 to 26, and the single "0" then takes it to 34. The
    // y position stays.
    EXPECT_EQ(GetX(), 26);
    EXPECT_EQ(GetY(), 20);
    OutText("0");
    EXPECT_EQ(GetX(), 34);
    OutTextXY(300, 300, "TTTT");
    EXPECT_EQ(GetX(), 34);
    const snapshot s;
    EXPECT_EQ(s.at(10, 20), 15) << "T's top row FC at the start";
    EXPECT_EQ(s.at(18, 20), 0) << "S's top row 78: leftmost bit clear";
    EXPECT_EQ(s.at(19, 20), 15);
    EXPECT_EQ(s.at(27, 20), 15) << "0 starts where the second call left the position";
}

TEST_F(Graphics, EveryCharacterCodeIndexesTheTableUnsigned) {
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    SetColor(15);
    // 64 characters take 512 pixels, so a quarter of the table fits on one text line. Code 0 comes
    // first, so a string cut at a zero byte would leave the first line blank.
    for (int line = 0; line < 4; ++line) OutTextXY(0, line * 8, all.substr(line * 64, 64));
    const snapshot s;
    for (int c = 0; c < 256; ++c) {
        const int x0 = (c % 64) * 8, y0 = (c / 64) * 8;
        for (int row = 0; row < 8; ++row) {
            std::uint8_t seen = 0;
            for (int col = 0; col < 8; ++col)
                if (s.at(x0 + col, y0 + row) == 15) seen |= static_cast<std::uint8_t>(0x80 >> col);
            ASSERT_EQ(seen, font8x8[c][row]) << "code " << c << " row " << row;
        }
    }
    // Box-drawing and graphics codes are drawn, not blank.
    for (int c : {0xB3, 0xC4, 0xDB, 0xE1, 0xF0})
        EXPECT_NE(0, font8x8[c][0] | font8x8[c][3] | font8x8[c][4]) << c;
}

TEST_F(Graphics, GetPixelReadsColourNumbers) {
    for (int c = 0; c < 16; ++c) PutPixel(c, 7, c);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(GetPixel(c, 7), static_cast<unsigned>(c));
    EXPECT_EQ(GetPixel(639, 479), 0u);
    // In a flat row-by-row buffer, (640, 0) would land on the first pixel of row 1, so x needs its
    // own range check.
    EXPECT_EQ(GetPixel(640, 0), 0u);
    EXPECT_EQ(GetPixel(-1, 0), 0u);
}

TEST(GraphicsImage, ImageSizeFollowsThePlanarLayout) {
    struct size_case {
        int x1, y1, x2, y2;
        unsigned size;
    };
    // The size is 6 header bytes plus, for each row, 4 planes of the width rounded up to whole
    // bytes. 301 pixels need 38 bytes a plane, so 4 * 38 * 101 + 6 = 15358. Going from 8 to 9
    // pixels adds a byte to each plane.
    const size_case cases[] = {
        {0, 0, 300, 100, 15358}, {10, 10, 10, 10, 6 + 4},           {0, 0, 7, 0, 6 + 4},
        {0, 0, 8, 0, 6 + 8},     {0, 0, 639, 99, 6 + 4 * 80 * 100}, // 32 006
    };
    for (const auto& c : cases) EXPECT_EQ(ImageSize(c.x1, c.y1, c.x2, c.y2), c.size);
    // Empties the error code first, so the grError below can only come from the oversized request.
    GraphResult();
    EXPECT_EQ(ImageSize(0, 0, 639, 479), 0u) << "a whole screen is over 64 KB";
    EXPECT_EQ(GraphResult(), grError);
    EXPECT_EQ(ImageSize(0, 0, 639, 204), 0u) << "205 rows: 65 606 bytes";
    EXPECT_EQ(ImageSize(0, 0, 639, 203), 65286u) << "204 rows fit";
}

TEST_F(Graphics, GetImagePutImageRestoresARectangleExactly) {
    struct image_case {
        const char* name;
        int x1, y1, x2, y2;
    };
    const image_case cases[] = {
        {"byte aligned", 8, 16, 71, 47},
        {"odd width", 13, 7, 313, 107},
        {"one pixel", 5, 5, 5, 5},
        {"left edge", 0, 200, 12, 230},
        {"right bottom edge", 627, 470, 639, 479},
        {"top right", 600, 0, 639, 9},
    };
    paint_pattern();
    const snapshot original;
    for (const auto& c : cases) {
        std::vector<std::uint8_t> image(ImageSize(c.x1, c.y1, c.x2, c.y2));
        // ImageSize gives 0 for a block that is too large. Stopping here keeps GetImage from
        // writing into a buffer without room for the header and at least some pixels.
        ASSERT_GT(image.size(), 6u) << c.name;
        GetImage(c.x1, c.y1, c.x2, c.y2, image.data());
        // The header holds width and height less one, low byte first: for x 13..313 that is 300,
        // stored as 2C 01.
        EXPECT_EQ(image[0] | image[1] << 8, c.x2 - c.x1) << c.name;
        EXPECT_EQ(image[2] | image[3] << 8, c.y2 - c.y1) << c.name;
        SetFillStyle(SolidFill, 13);
        // Overwrites the block, so that PutImage has something to undo.
        Bar(c.x1, c.y1, c.x2, c.y2);
        PutImage(c.x1, c.y1, image.data(), NormalPut);
        // Compares the whole screen, not just the block: 301 pixels occupy 304 bits per plane, and
        // the 3 spare ones must not spill onto the neighbours.
        EXPECT_EQ(snapshot().px, original.px) << c.name;
    }
}

TEST_F(Graphics, GetImageStoresFourPlanesPerRow) {
    // Row 0: colours 1, 2, 4, 8, 15 then 0s over a 9-pixel-wide block (2 bytes a plane).
    const int colors[] = {1, 2, 4, 8, 15};
    for (int i = 0; i < 5; ++i) PutPixel(20 + i, 30, colors[i]);
    PutPixel(28, 30, 8); // the ninth pixel, first bit of each plane's second byte
    std::vector<std::uint8_t> image(ImageSize(20, 30, 28, 30));
    ASSERT_EQ(image.size(), 6u + 8u);
    GetImage(20, 30, 28, 30, image.data());
    // Planes run from colour bit 0 up to bit 3, two bytes each. Colours 1 and 15 have bit 0 set,
    // at pixels 0 and 4, giving 10001000 = 88. The ninth pixel, colour 8, appears only in the last
    // plane's second byte as 80.
    const std::uint8_t planes[8] = {0x88, 0x00, 0x48, 0x00, 0x28, 0x00, 0x18, 0x80};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(image[6 + i], planes[i]) << "byte " << i;
}

TEST_F(Graphics, PutImageIsViewportRelativeAndClippedToTheScreen) {
    SetFillStyle(SolidFill, 4);
    Bar(0, 0, 19, 9);
    std::vector<std::uint8_t> image(ImageSize(0, 0, 19, 9));
    GetImage(0, 0, 19, 9, image.data());
    ClearViewPort();
    PutImage(630, 475, image.data(), NormalPut); // hangs off the right and bottom
    snapshot s;
    EXPECT_EQ(s.at(639, 479), 4);
    EXPECT_EQ(s.at(630, 475), 4);
    EXPECT_EQ(s.at(629, 475), 0);
    // The 20 by 10 block keeps columns 630..639 and rows 475..479.
    EXPECT_EQ(s.count(4), 10 * 5);
    SetViewPort(100, 100, 639, 479, false);
    // x becomes 100 - 5 = 95, so the block covers 95..114 and begins left of the viewport.
    PutImage(-5, 0, image.data(), NormalPut);
    s = snapshot();
    EXPECT_EQ(s.at(95, 100), 4);
    EXPECT_EQ(s.at(114, 109), 4);
    EXPECT_EQ(s.at(115, 109), 0);
    // A clipping viewport does not cut a block put back (windows are restored whole).
    SetViewPort(300, 300, 310, 310, true);
    PutImage(0, 0, image.data(), NormalPut);
    EXPECT_EQ(snapshot().at(319, 309), 4);
    // XORPut twice restores.
    const snapshot before;
    // Lands at (310, 310), almost wholly outside the clipping viewport, so the XOR must also show
    // and undo itself out there.
    PutImage(10, 10, image.data(), XORPut);
    EXPECT_NE(snapshot().px, before.px);
    PutImage(10, 10, image.data(), XORPut);
    EXPECT_EQ(snapshot().px, before.px);
}

TEST_F(Graphics, GenerationGrowsOnEveryChange) {
    const auto g0 = platform::screen_generation();
    Line(0, 0, 5, 5);
    const auto g1 = platform::screen_generation();
    EXPECT_GT(g1, g0);
    OutTextXY(0, 0, "S");
    EXPECT_GT(platform::screen_generation(), g1);
    const auto g2 = platform::screen_generation();
    GetPixel(0, 0);
    EXPECT_EQ(platform::screen_generation(), g2) << "reading changes nothing";
}

TEST_F(Graphics, PresenterCopiesWholeOperationsWhileTheProgramDraws) {
    // A copy taken on another thread sees each Bar entirely or not at all: the framebuffer
    // lock covers whole operations. (Under ThreadSanitizer this also checks the sharing.)
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread presenter([&] {
        std::vector<std::uint8_t> copy(screen_pixels);
        std::uint64_t seen = 0;
        while (!stop.load()) {
            // Read before copying. If a Bar finishes in between, the copy is newer than the number
            // noted and the next round simply copies again; in the opposite order that change
            // could be taken as already seen.
            const auto g = platform::screen_generation();
            if (g == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = g;
            platform::copy_screen(copy.data());
            // Each Bar covers rows 0..199 over the full width in one colour, and the screen starts
            // blank, so a whole copy matches its first pixel throughout that area.
            const std::uint8_t first = copy[0];
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 640; ++x)
                    if (copy[static_cast<std::size_t>(y) * 640 + x] != first) {
                        ++torn;
                        // The break leaves only the inner loop; setting y ends the outer one too,
                        // so a torn copy counts once.
                        y = 200;
                        break;
                    }
        }
    });
    for (int i = 0; i < 300; ++i) {
        // Successive bars differ in colour, so a copy taken halfway through one would show two
        // colours.
        SetFillStyle(SolidFill, i % 16);
        Bar(0, 0, 639, 199);
    }
    stop.store(true);
    // The thread uses stop and torn by reference and must end before they go out of scope. Joining
    // also makes the count final before it is read, and destroying a thread still joinable would
    // terminate the program.
    presenter.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
} // namespace tarvik

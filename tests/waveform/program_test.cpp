// The display as the whole program draws it: tarvik runs headless from a script, and its
// screenshots are read back as texts and colours. The first screen without a configuration
// file, and a configuration file that brings values from outside the display's tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/runtime/graph.h"
#include "tests/scenarios/scenario.h"
#include "waveform/layout.h"

namespace tarvik::test {
namespace {

constexpr unsigned black = 0, red = 4, grey = 7, yellow = 14, white = 15;

// The characters at (x, y) of a screenshot: each 8 x 8 cell is read as the pixels that
// differ from the background and matched against the font; an unknown cell reads as '?'.
std::string text_at(const screenshot& s, int x, int y, int chars, unsigned background = grey) {
    static const std::map<std::string, char> glyphs = [] {
        std::map<std::string, char> m;
        for (int ch = 32; ch < 127; ++ch)
            m.emplace(std::string(reinterpret_cast<const char*>(font8x8[ch]), 8),
                      static_cast<char>(ch));
        return m;
    }();
    std::string out;
    for (int i = 0; i < chars; ++i) {
        std::string cell(8, '\0');
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                const int px = x + 8 * i + c, py = y + r;
                if (px >= 0 && px < s.width && py >= 0 && py < s.height &&
                    s.at(px, py) != background)
                    cell[r] = static_cast<char>(cell[r] | (0x80 >> c));
            }
        auto it = glyphs.find(cell);
        out += it == glyphs.end() ? '?' : it->second;
    }
    return out;
}

int count_in(const screenshot& s, int x1, int y1, int x2, int y2, unsigned c) {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += s.at(x, y) == c;
    return n;
}

// The value of status field k (1 .. 8), 11 characters.
std::string field(const screenshot& s, int k) {
    return text_at(s, k <= 4 ? 215 : 490, 401 + 14 * ((k - 1) % 4), 11);
}

std::string config_line(const std::string& cfg, const std::string& key) {
    const auto at = cfg.find(key + " = ");
    if (at == std::string::npos) return "";
    const auto end = cfg.find('\r', at);
    return cfg.substr(at, end - at);
}

TEST(ProgramScreen, FirstScreenWithoutAConfigurationFile) {
    scenario s;
    const auto r = s.run("idle\nshot a.png\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const screenshot shot = s.shot("a.png");
    ASSERT_EQ(shot.width, 640);

    // Title centred on 319, text top at 4.
    const std::string banner = version;
    const int title_x = 319 - 4 * static_cast<int>(banner.size());
    EXPECT_EQ(text_at(shot, title_x, 4, static_cast<int>(banner.size())), banner);
    // Menu buttons centred at 127, 254, 381, 508 (hot letters drawn, "^" not).
    const struct {
        int centre;
        const char* label;
        int chars_with_mark;
    } menu_buttons[] = {{127, "fIle", 5}, {254, "Config", 7}, {381, "Scope", 6}, {508, "Run", 4}};
    for (auto& b : menu_buttons)
        EXPECT_EQ(text_at(shot, b.centre - 4 * b.chars_with_mark, 24,
                          static_cast<int>(std::string(b.label).size())),
                  b.label);

    // Sixteen names at x 20, their tops at 50, 70 .. 350; level boxes at 100 .. 108 and
    // 613 .. 621 in the box colour between each row's levels.
    for (int k = 1; k <= 16; ++k) {
        char name[24];
        std::snprintf(name, sizeof name, "Trace %2d", k - 1);
        const int low = 60 + 20 * (k - 1);
        EXPECT_EQ(text_at(shot, 20, low - 10, 8), name);
        for (int x : {104, 617}) EXPECT_EQ(count_in(shot, x, low - 8, x, low - 1, white), 8) << k;
    }
    // The data area: black from 110 to 611 and from 40 to 370, grey around it.
    EXPECT_EQ(count_in(shot, 130, 40, 600, 40, black), 471);
    EXPECT_EQ(count_in(shot, 130, 370, 600, 370, black), 471);
    EXPECT_EQ(shot.at(300, 39), grey);
    EXPECT_EQ(shot.at(300, 371), grey);
    EXPECT_EQ(shot.at(109, 45), grey);
    EXPECT_EQ(shot.at(612, 45), grey);
    // The pan bar 110 .. 611 x 372 .. 385, its thumb at 1X from 124, 5 pixels wide.
    EXPECT_EQ(count_in(shot, 110, 372, 611, 372, black), 502);
    EXPECT_EQ(count_in(shot, 110, 385, 611, 385, black), 502);
    EXPECT_EQ(count_in(shot, 126, 378, 128, 378, white), 3);
    EXPECT_EQ(shot.at(129, 378), grey);

    // The status panel and the bottom line.
    const struct {
        int x, y;
        const char* text;
    } texts[] = {
        {123, 401, "X cursor :"},          {123, 415, "Y cursor :"},
        {123, 429, "X to Y   : "},         {123, 443, "Timebase :"},
        {366, 401, "Zoom         :"},      {366, 415, "trigger Word :"},
        {366, 429, "trigger mask : "},     {366, 443, "trigger Mode : "},
        {50, 469, "Printer port = 0378H"}, {269, 469, "File : Not yet specified."},
    };
    for (auto& t : texts)
        EXPECT_EQ(text_at(shot, t.x, t.y, static_cast<int>(std::string(t.text).size())), t.text);
    EXPECT_EQ(field(shot, 4), "      50 us");
    EXPECT_EQ(field(shot, 5), "         1X");
    EXPECT_EQ(field(shot, 6), "  Undefined");
    EXPECT_EQ(field(shot, 7), "      0000H");
    EXPECT_EQ(field(shot, 8), "     16 BIT");
}

// A configuration file written by hand: timebase code 7, a width and a zoom outside their
// tables, an offset past the buffer, cursors outside the window and outside the buffer.
std::string bad_config(int timebase) {
    return "Tarvik\r\n"
           "timebase = " +
           std::to_string(timebase) +
           "\r\n"
           "width_mode = 9\r\n"
           "zoom = 12\r\n"
           "scope_mode = 3\r\n"
           "signals_per_screen = 16\r\n"
           "x_offset = 20000\r\n"
           "x_cursor = 3000\r\n"
           "y_cursor = 30000\r\n"
           "trigger_point = 100\r\n";
}

TEST(ProgramScreen, ValuesFromOutsideTheTablesReachTheScreenSafely) {
    scenario s;
    s.write_file("TARVIK.CFG", bad_config(2));
    const auto r = s.run("idle\nshot a.png\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const screenshot shot = s.shot("a.png");

    // The window is pulled back to the end of the buffer; neither cursor lies in it, so no
    // mark is drawn, but both times are shown.
    EXPECT_EQ(field(shot, 1), " 145.000 ms");
    EXPECT_EQ(field(shot, 2), "1495.000 ms");
    EXPECT_EQ(field(shot, 3), "1350.000 ms");
    EXPECT_EQ(count_in(shot, 110, 205, 611, 205, black), 502) << "no mark across the traces";
    // The width has no name: blank. The zoom line was refused: 1X.
    EXPECT_EQ(field(shot, 8), std::string(11, ' '));
    EXPECT_EQ(field(shot, 5), "         1X");
    // Pan bar: thumb for 15870 .. 16384 at 583 .. 587, the X-cursor mark at 211, the
    // trigger mark at 127; the Y cursor lies outside the buffer and has no mark.
    EXPECT_EQ(count_in(shot, 583, 378, 587, 378, white), 5);
    EXPECT_EQ(shot.at(211, 378), white);
    EXPECT_EQ(shot.at(127, 378), red);
    EXPECT_EQ(count_in(shot, 110, 372, 611, 385, yellow), 0);
    EXPECT_EQ(config_line(s.read_file("TARVIK.CFG"), "x_offset"), "x_offset = 15870");
}

TEST(ProgramScreen, TimebaseWithoutANameOrAPeriod) {
    scenario s;
    s.write_file("TARVIK.CFG", bad_config(7));
    // The status panel; the timebase dialog left with Esc; the zoom dialog; a typed time
    // in the X-cursor dialog, refused, then the dialog left with Esc.
    const auto r = s.run("idle\nshot panel.png\n"
                         "key t\nidle\nshot timebase.png\nkey Esc\nidle\n"
                         "key z\nidle\nshot zoom.png\nkey Esc\nidle\n"
                         "key x\nidle\ntype 1 ms\nkey Enter\nidle\nshot refused.png\n"
                         "key Enter\nidle\nkey Esc\nidle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;

    const screenshot panel = s.shot("panel.png");
    EXPECT_EQ(field(panel, 4), std::string(11, ' '));
    EXPECT_EQ(field(panel, 1), "   0.000   ");

    // The timebase dialog (163 .. 263 x 100 .. 240) has no button for code 7: none is
    // highlighted, and Esc keeps the code.
    const screenshot timebase = s.shot("timebase.png");
    EXPECT_EQ(text_at(timebase, 213 - 24, 157, 6), "100 us");
    EXPECT_EQ(count_in(timebase, 163, 100, 263, 240, yellow), 0);
    // The zoom dialog (406 .. 506 x 120 .. 280) opens on 1X, the only button in yellow.
    const screenshot zoom = s.shot("zoom.png");
    EXPECT_GT(count_in(zoom, 430, 134, 482, 146, yellow), 0);
    EXPECT_EQ(count_in(zoom, 406, 147, 506, 280, yellow), 0);
    // A time cannot be placed without a sample period.
    EXPECT_EQ(text_at(s.shot("refused.png"), 207, 218, 19), "     INVALID INPUT.");

    const std::string cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(config_line(cfg, "timebase"), "timebase = 7");
    EXPECT_EQ(config_line(cfg, "x_cursor"), "x_cursor = 3000");
    EXPECT_EQ(config_line(cfg, "width_mode"), "width_mode = 9");
}

} // namespace
} // namespace tarvik::test

// The widget objects, pixel by pixel.
#include <cstring>
#include <functional>
#include <string>

#include "platform/runtime/crt.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "toolkit_fixture.h"
#include "waveform/layout.h"

namespace tarvik::testing {
namespace {

// Fixture for the widget tests. It adds a plain ground to the machine, palette and mouse module
// that toolkit_test starts: the whole screen takes the back colour, so a text check can expect
// that colour between the glyph pixels. Tests that compare what surrounds a widget paint a pattern
// over this ground first.
class Widgets : public toolkit_test {
protected:
    void SetUp() override {
        toolkit_test::SetUp();
        fill(look.colors[back_color]);
    }
    static void fill(int color) {
        SetFillStyle(SolidFill, color);
        Bar(0, 0, GetMaxX(), GetMaxY());
    }
    // Distinct numbers for the colours a title can take, so that each choice shows.
    static void distinct_title_colors() {
        // In the normal palette fore, text and enable are all 0, so a widget that took the wrong
        // one of them would look right. After this call fore is 1, text 3, highlight 14 and
        // disable 8, while trigger keeps 4 and back keeps 7.
        look.colors[fore_color] = 1;
        look.colors[text_color] = 3;
        look.colors[highlight_color] = 14;
        look.colors[disable_color] = 8;
    }
};

// The extra 36 columns belong to the logical screen; the screen itself stays 640 wide. The rename
// dialog's place depends on the same switch.
TEST_F(Widgets, MaxXIs675WithTheSpecialSwitch) {
    look.special_flag = false;
    EXPECT_EQ(get_maxx(), 639);
    look.special_flag = true;
    EXPECT_EQ(get_maxx(), 675);
}

// --- marked text ---------------------------------------------------------------------------

TEST_F(Widgets, MarkedTextSkipsTheCaretAndAdvancesPerDrawnCharacter) {
    struct row {
        const char* text;
        const char* drawn; // what shows, each character in its cell
        int marked;        // index in `drawn` of the marked character, or -1
    };
    const row rows[] = {{"^Run", "Run", 0}, {"f^Ile", "fIle", 1}, {"abc^", "abc", -1},
                        {"^", "", -1},      {"", "", -1},         {"^A^B", "AB", 1},
                        {"a^^b", "a^b", 1}};
    distinct_title_colors();
    for (const row& r : rows) {
        // Clears the previous row's text; otherwise a longer text would still stand in the cells
        // that must be empty after a shorter one.
        fill(look.colors[back_color]);
        MoveTo(50, 60);
        draw_marked_text(r.text, false, true);
        // The position moves 8 pixels for a drawn character and none for a dropped caret: "^Run"
        // ends at 50 + 24 = 74. It is read before shows_text, whose glyph_mask sets the viewport,
        // fill style and colour for its own drawing.
        EXPECT_EQ(GetX(), 50 + 8 * static_cast<int>(std::string(r.drawn).size())) << r.text;
        EXPECT_EQ(GetY(), 60) << r.text;
        const snapshot s;
        const std::string drawn = r.drawn;
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            // "^A^B": the caret before B marks it; in "a^^b" the second caret is marked.
            const bool marked =
                static_cast<int>(i) == r.marked || (std::string(r.text) == "^A^B" && i == 0);
            EXPECT_TRUE(shows_text(s, 50 + 8 * static_cast<int>(i), 60, std::string(1, drawn[i]),
                                   marked ? 4 : look.colors[text_color], look.colors[back_color]))
                << r.text << " character " << i;
        }
        // Two blanks have no glyph pixels, so this compares the 16 columns after the text with the
        // ground and the ink colour 0 plays no part.
        EXPECT_TRUE(shows_text(s, 50 + 8 * static_cast<int>(drawn.size()), 60, "  ", 0,
                               look.colors[back_color]))
            << r.text << ": nothing after the text";
    }
}

// --- button --------------------------------------------------------------------------------

TEST_F(Widgets, ButtonGeometryAndHotKey) {
    struct row {
        const char* title;
        int org_x, org_y;
        int x1, x2, y1, y2, text_x, text_y;
        unsigned char hot_key;
    };
    // The half width is 4 pixels for each character of the title, carets included, plus 4: "^Quit
    // " has 8 characters, so 36, giving 284 to 356 around 320. The height is 6 either way, and the
    // text starts at x1 + 4 and 3 above the centre. The hot key is the character after the last
    // caret that has one, in its own case, or a blank if there is none.
    const row rows[] = {
        {"OK", 100, 50, 88, 112, 44, 56, 92, 47, ' '},
        {"^Quit   ", 320, 240, 284, 356, 234, 246, 288, 237, 'Q'},
        {"f^Ile", 200, 27, 176, 224, 21, 33, 180, 24, 'I'},
        {"Ca^ncel", 400, 300, 368, 432, 294, 306, 372, 297, 'n'},
        {"^A^B", 100, 100, 80, 120, 94, 106, 84, 97, 'B'},
        {"End^", 100, 100, 80, 120, 94, 106, 84, 97, ' '},
        {"", 100, 100, 96, 104, 94, 106, 100, 97, ' '},
    };
    for (const row& r : rows) {
        button b{};
        b.init(r.org_x, r.org_y, r.title, true);
        EXPECT_EQ(b.x1, r.x1) << r.title;
        EXPECT_EQ(b.x2, r.x2) << r.title;
        EXPECT_EQ(b.y1, r.y1) << r.title;
        EXPECT_EQ(b.y2, r.y2) << r.title;
        EXPECT_EQ(b.text_x, r.text_x) << r.title;
        EXPECT_EQ(b.text_y, r.text_y) << r.title;
        EXPECT_EQ(b.hot_key, r.hot_key) << r.title;
        EXPECT_FALSE(b.hi_flag) << r.title;
        EXPECT_TRUE(b.check_enable()) << r.title;
        int x = 0, y = 0;
        b.get_org(x, y);
        EXPECT_EQ(x, r.org_x);
        EXPECT_EQ(y, r.org_y);
    }
    button quit{};
    quit.init(320, 240, "^Quit   ", true);
    // Both edges belong to the button, hence the + 1: 356 - 284 + 1 = 73 wide and 246 - 234 + 1 =
    // 13 high.
    EXPECT_EQ(quit.x2 - quit.x1 + 1, 73);
    EXPECT_EQ(quit.y2 - quit.y1 + 1, 13);
}

TEST_F(Widgets, OkButtonIsDrawnRaisedPixelForPixel) {
    // Over a pattern, a pixel drawn outside the button shows as a difference, which a plain ground
    // in the same colour could hide.
    paint_pattern();
    const snapshot before;
    // An arbitrary position: init draws the button and must leave the caller's drawing position
    // where it was.
    MoveTo(7, 9);
    button ok{};
    ok.init(100, 50, "OK", true);
    EXPECT_EQ(GetX(), 7);
    EXPECT_EQ(GetY(), 9);
    const snapshot s;
    const int fore = look.colors[fore_color], back = look.colors[back_color],
              bevel = look.colors[box_color];
    const text_mask title = glyph_mask("OK");
    for (int y = 40; y <= 60; ++y)
        for (int x = 84; x <= 116; ++x) {
            int want = before.at(x, y);
            // The drawn area is one pixel larger on each side than x1..x2 and y1..y2: an outer
            // outline at 87 and 113 surrounds the inner one at 88 and 112. Two pixels inside the
            // outer outline, the bevel runs along the top and the left side.
            if (x >= 87 && x <= 113 && y >= 43 && y <= 57) {
                const bool outer = x == 87 || x == 113 || y == 43 || y == 57;
                const bool inner = x == 88 || x == 112 || y == 44 || y == 56;
                const bool bevel_line =
                    (y == 45 && x >= 89 && x <= 111) || (x == 89 && y >= 45 && y <= 55);
                // The range tests must come before the lookup: the mask holds 8 rows of 16
                // columns, and && keeps points outside the title from indexing it.
                const bool ink =
                    x >= 92 && x < 108 && y >= 47 && y < 55 &&
                    title[static_cast<std::size_t>(y - 47)][static_cast<std::size_t>(x - 92)];
                want = outer || inner ? fore
                       : ink          ? look.colors[text_color]
                       : bevel_line   ? bevel
                                      : back;
            }
            ASSERT_EQ(s.at(x, y), want) << "(" << x << ", " << y << ")";
        }
}

TEST_F(Widgets, TitleColoursFollowEnableHighlightAndMonochrome) {
    struct row {
        const char* what;
        bool enable, highlighted, mono;
        int marked, plain; // colour numbers with distinct_title_colors
    };
    // Monochrome comes first and puts the whole title in the fore colour, even on a disabled
    // button. Disabled comes next and overrides both the marked letter's colour and the highlight.
    // On an enabled button the highlight changes the plain letters while the marked one keeps the
    // trigger colour 4.
    const row rows[] = {{"enabled", true, false, false, 4, 3},
                        {"highlighted", true, true, false, 4, 14},
                        {"disabled", false, false, false, 8, 8},
                        {"disabled and highlighted", false, true, false, 8, 8},
                        {"monochrome", true, false, true, 1, 1},
                        {"monochrome, disabled", false, true, true, 1, 1}};
    distinct_title_colors();
    for (const row& r : rows) {
        fill(look.colors[back_color]);
        // Set before init, because init already draws the title in the colours of the moment. The
        // fixture's TearDown clears the flag again.
        look.mono_flag = r.mono;
        button b{};
        b.init(320, 240, "^Quit   ", r.enable);
        if (r.highlighted) b.highlight();
        // The flag records the highlight even where the colours do not show it, as on a disabled
        // button.
        EXPECT_EQ(b.hi_flag, r.highlighted);
        const snapshot s;
        EXPECT_TRUE(shows_text(s, b.text_x, b.text_y, "Q", r.marked, look.colors[back_color]))
            << r.what;
        // The "^" counts in the width: the last of the blanks is the spare cell at the right.
        EXPECT_TRUE(
            shows_text(s, b.text_x + 8, b.text_y, "uit    ", r.plain, look.colors[back_color]))
            << r.what;
        // Seven cells are drawn and one is spare, so the text area ends at 288 + 56 + 8 = 352, the
        // same 4 pixels from x2 = 356 that text_x keeps from x1.
        EXPECT_EQ(b.text_x + 8 * 7 + 8, b.x2 - 4) << r.what;
    }
}

TEST_F(Widgets, HighlightRedrawsOnlyTheTitle) {
    distinct_title_colors();
    button b{};
    b.init(200, 100, "^Scope", true);
    const snapshot raised;
    b.highlight();
    const snapshot lit;
    for (int y = 80; y <= 120; ++y)
        for (int x = 150; x <= 250; ++x) {
            // 48 pixels are the six characters of "^Scope" with its caret, so the spare cell at
            // the right counts as title too. Outline, bevel and face must stay as init drew them.
            const bool in_title =
                x >= b.text_x && x < b.text_x + 48 && y >= b.text_y && y < b.text_y + 8;
            if (!in_title) {
                ASSERT_EQ(lit.at(x, y), raised.at(x, y)) << x << ", " << y;
            }
        }
    EXPECT_TRUE(shows_text(lit, b.text_x + 8, b.text_y, "cope", 14, look.colors[back_color]));
    b.unhighlight();
    EXPECT_FALSE(b.hi_flag);
    // Written over itself: the highlighted ink stays under the new one only where the two
    // glyphs differ, which for the same text is nowhere.
    EXPECT_TRUE(snapshot{} == raised) << raised.differences(snapshot{});
}

// Hit areas include their borders; one pixel off any side is a miss.
std::vector<std::pair<int, int>> border_points(const rect& r) {
    // Two opposite corners and the middle of each side. For a rectangle of one pixel all six
    // points fall together, which still is a valid check.
    const int mx = (r.x1 + r.x2) / 2, my = (r.y1 + r.y2) / 2;
    return {{r.x1, r.y1}, {r.x2, r.y2}, {r.x1, my}, {r.x2, my}, {mx, r.y1}, {mx, r.y2}};
}
std::vector<std::pair<int, int>> off_points(const rect& r) {
    // The four side points leave the rectangle in one coordinate and stay in its middle in the
    // other, so a single missing comparison in a hit test shows up. For {88, 44, 112, 56} the left
    // one is (87, 50).
    const int mx = (r.x1 + r.x2) / 2, my = (r.y1 + r.y2) / 2;
    return {{r.x1 - 1, my}, {r.x2 + 1, my},       {mx, r.y1 - 1},
            {mx, r.y2 + 1}, {r.x1 - 1, r.y1 - 1}, {r.x2 + 1, r.y2 + 1}};
}

TEST_F(Widgets, HitTestsIncludeTheBorderAndNothingBeyond) {
    box bx{};
    bx.init(30, 40, 60, 52);
    dsply d{};
    // The 60 counts to each side of the centre, with 4 more as margin: 300 - 64 = 236 and 300 + 64
    // = 364. The label's length has no part in it, unlike a button's title.
    d.init(300, 400, 60, "^X cursor :");
    EXPECT_EQ(d.x1, 236);
    EXPECT_EQ(d.x2, 364);
    EXPECT_EQ(d.y1, 400);
    EXPECT_EQ(d.y2, 407);
    selector sel{};
    sel.init(200, 200, 210, 212);
    struct row {
        const char* what;
        rect r;
        std::function<bool(int, int)> hit;
    };
    // The lambdas refer to the widgets above, so these must outlive the table. Each rectangle is
    // written out instead of read from its widget, so a wrong stored edge cannot confirm itself.
    const row rows[] = {
        {"box", {30, 40, 60, 52}, [&](int x, int y) { return bx.is_cursor(x, y); }},
        {"selector", {200, 200, 210, 212}, [&](int x, int y) { return sel.is_cursor(x, y); }},
        {"dsply", {236, 400, 364, 407}, [&](int x, int y) { return d.is_cursor(x, y); }},
    };
    for (const row& r : rows) {
        for (auto [x, y] : border_points(r.r)) EXPECT_TRUE(r.hit(x, y)) << r.what << x << "," << y;
        for (auto [x, y] : off_points(r.r)) EXPECT_FALSE(r.hit(x, y)) << r.what << x << "," << y;
    }
}

// The rectangle the windows and widgets keep: a window placed at (x, y) with a size reaches
// that many pixels past its corner, as the dialogs measure their windows, and its hit test
// takes in the border.
TEST(Rect, AtReachesItsSizePastTheCornerAndContainsItsBorder) {
    struct row {
        const char* what;
        rect made;
        rect want;
    };
    // A size is a distance between edges, not a count of pixels: 170 + 350 = 520 is still inside,
    // which makes 351 columns. Size 0 by 0 therefore gives one pixel, not an empty rectangle.
    const row rows[] = {
        {"a dialog's window", rect::at(170, 190, 350, 50), {170, 190, 520, 240}},
        {"at the origin", rect::at(0, 0, 8, 13), {0, 0, 8, 13}},
        {"one pixel", rect::at(5, 7, 0, 0), {5, 7, 5, 7}},
        {"from its corners", rect::corners(130, 250, 480, 355), {130, 250, 480, 355}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.made, r.want) << r.what;
        for (auto [x, y] : border_points(r.made)) EXPECT_TRUE(r.made.contains(x, y)) << r.what;
        for (auto [x, y] : off_points(r.made)) EXPECT_FALSE(r.made.contains(x, y)) << r.what;
    }
}

TEST_F(Widgets, ButtonHitAreaExcludesTheOuterOutline) {
    button ok{};
    ok.init(100, 50, "OK", true);
    // This is the inner outline. The outer one, at 87, 113, 43 and 57, is drawn but does not
    // react, and the side points of off_points lie on it.
    const rect r{88, 44, 112, 56};
    const snapshot drawn;
    for (auto [x, y] : off_points(r)) {
        EXPECT_FALSE(ok.is_cursor(x, y)) << x << ", " << y;
        EXPECT_TRUE(snapshot{} == drawn) << "a miss draws nothing: " << x << ", " << y;
    }
    // Without a button held, a hit plays the press and ends at once, leaving the raised look.
    for (auto [x, y] : border_points(r)) {
        EXPECT_TRUE(ok.is_cursor(x, y)) << x << ", " << y;
        EXPECT_TRUE(snapshot{} == drawn) << x << ", " << y;
        // A hit leaves the drawing position at the tested point, so a caller that goes on drawing
        // must set its own. A miss has no such check here.
        EXPECT_EQ(GetX(), x);
        EXPECT_EQ(GetY(), y);
    }
}

// A press that starts on the button counts wherever it is released; the pointer goes back to
// the press position.
TEST_F(Widgets, ButtonPressPlaysThePressedLookUntilRelease) {
    distinct_title_colors();
    button ok{};
    ok.init(100, 50, "OK", true);
    const snapshot raised;
    // The mask is made before the helper thread starts, because glyph_mask draws and belongs to
    // the program thread. The button's coordinates and colours are copied below for the same
    // reason: the helper then needs no more than its snapshot and constants.
    const text_mask title = glyph_mask("OK");
    const int back = look.colors[back_color], ink = look.colors[text_color];
    const int bx = ok.x1, by = ok.y1, tx = ok.text_x, ty = ok.text_y;

    host::mouse_move(95, 50);
    host::mouse_set_button(host::mouse_button::left, true);
    // The driver hands one change over per poll: the dispatcher has seen the press.
    while (!user.left) PollMouse(user.PointerX, user.PointerY, user.left, user.center, user.right);
    // is_cursor does not return while the button is held, so the release has to come from another
    // thread. Waiting for the pressed look first makes sure that it was drawn before the release
    // ends it. (89, 45) and (93, 45) carry the bevel when raised and the face colour when pressed.
    when_screen release(
        [&](const snapshot& s) {
            // Pressed: no bevel, the title one pixel down and to the right.
            return s.at(bx + 1, by + 1) == back && s.at(bx + 5, by + 1) == back &&
                   shows_text(s, tx + 1, ty + 1, title, ink, back);
        },
        [] {
            host::mouse_move(500, 400); // dragged off the button
            host::mouse_set_button(host::mouse_button::left, false);
        });
    // Blocks until the helper has let the button go, then reports a hit although the pointer was
    // at (500, 400) by that time.
    EXPECT_TRUE(ok.is_cursor(95, 50));
    EXPECT_TRUE(release.seen()) << "the pressed look never showed";
    EXPECT_FALSE(user.left);
    const snapshot after;
    EXPECT_TRUE(after == raised) << raised.differences(after);
    EXPECT_EQ(GetX(), 95);
    EXPECT_EQ(GetY(), 50);
    int x = 0, y = 0;
    // Starting from true, the false expected for the left button below must come from the driver.
    // The position likewise starts at 0, 0 and must come back as the press point.
    bool l = true, c = true, r = true;
    PollMouse(x, y, l, c, r);
    EXPECT_EQ(x, 95);
    EXPECT_EQ(y, 50);
    EXPECT_FALSE(l);
}

// The driver counts hides: every widget that takes the pointer away for its drawing shows
// it again exactly once, so a visible pointer is visible afterwards and one PointerOff
// still hides it.
TEST_F(Widgets, EveryWidgetLeavesThePointerAsItFoundIt) {
    button b{};
    b.init(100, 50, "^Run", true);
    cursr c{};
    c.init(300, 100, 200, 15, 'x');
    selector sel{};
    sel.init(200, 300, 211, 311);
    // X is one of the characters a bump changes, so the selector really redraws in its row.
    sel.set_data('X');
    name label{};
    std::string label_text = "Trace  3";
    label.set_org(names_start, 100);
    label.fit(label_text);
    struct row {
        const char* what;
        std::function<void()> action;
    };
    const row rows[] = {{"highlight", [&] { b.highlight(); }},
                        {"unhighlight", [&] { b.unhighlight(); }},
                        {"button press", [&] { EXPECT_TRUE(b.is_cursor(100, 50)); }},
                        {"cursor move", [&] { c.move(5); }},
                        {"selector bump", [&] { sel.bump_data(205, 305); }},
                        {"rename dialog",
                         [&] {
                             // The key is queued first because check_cursor stays in the dialog
                             // until an ending key arrives. The click, 2 pixels inside the label's
                             // corner, opens it.
                             press_keys("Esc");
                             label.check_cursor(names_start + 2, 102, label_text);
                         }},
                        {"hide and recover", [] {
                             hide_pointer();
                             recover_pointer();
                         }}};
    PointerOn();
    for (const row& r : rows) {
        r.action();
        // A widget that left one hide open fails here. The single PointerOff that follows must
        // then be enough to take the pointer away, and PointerOn restores the visible state for
        // the next row.
        EXPECT_TRUE(host::mouse_pointer().visible) << r.what;
        PointerOff();
        EXPECT_FALSE(host::mouse_pointer().visible) << r.what;
        PointerOn();
    }
}

// --- box and selector ----------------------------------------------------------------------

TEST_F(Widgets, BoxFaceAndOutline) {
    struct row {
        bool mono;
        int face_index;
    };
    // The face is box colour 15 normally and back colour 7 in monochrome; the outline is the fore
    // colour in both.
    for (const row& r : {row{false, box_color}, row{true, back_color}}) {
        look.mono_flag = r.mono;
        paint_pattern();
        const snapshot before;
        box b{};
        b.init(100, 100, 108, 115);
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        b.get_org(x1, y1, x2, y2);
        EXPECT_EQ(x1, 100);
        EXPECT_EQ(y1, 100);
        EXPECT_EQ(x2, 108);
        EXPECT_EQ(y2, 115);
        const snapshot s;
        // The loop goes two pixels past the box on each side, where the pattern must be untouched.
        for (int y = 98; y <= 117; ++y)
            for (int x = 98; x <= 110; ++x) {
                const bool inside = x >= 100 && x <= 108 && y >= 100 && y <= 115;
                const bool edge = inside && (x == 100 || x == 108 || y == 100 || y == 115);
                const int want = !inside ? before.at(x, y)
                                 : edge  ? look.colors[fore_color]
                                         : look.colors[r.face_index];
                ASSERT_EQ(s.at(x, y), want) << (r.mono ? "mono " : "") << x << ", " << y;
            }
    }
}

TEST_F(Widgets, SelectorBumpCyclesAndRedrawsTheCharacter) {
    struct row {
        char from, to;
    };
    // A bump steps X to 0, 0 to 1 and 1 back to X. A character outside this cycle stays as it is,
    // and must still show.
    const row rows[] = {{'X', '0'}, {'0', '1'}, {'1', 'X'}, {'A', 'A'}};
    for (const row& r : rows) {
        fill(look.colors[back_color]);
        selector s{};
        s.init(200, 300, 211, 311);
        s.outline();
        s.set_data(r.from);
        s.bump_data(205, 305);
        EXPECT_EQ(s.get_data(), r.to);
        const snapshot shot;
        // The character stands 2 pixels in from the selector's corner, on the box face. The
        // outline checked next lies one pixel outside the rectangle, at 199 and 212 across.
        EXPECT_TRUE(shows_text(shot, 202, 302, std::string(1, r.to), look.colors[fore_color],
                               look.colors[box_color]))
            << r.from << " -> " << r.to;
        EXPECT_EQ(shot.at(199, 299), look.colors[fore_color]) << "outline";
        EXPECT_EQ(shot.at(212, 312), look.colors[fore_color]) << "outline";
        int x = 0, y = 0;
        bool l = false, c = false, rt = false;
        // The bump leaves the mouse pointer at the clicked point; the pointer had not been moved
        // there before, so this position comes from bump_data.
        PollMouse(x, y, l, c, rt);
        EXPECT_EQ(x, 205);
        EXPECT_EQ(y, 305);
    }
}

// --- cursr ---------------------------------------------------------------------------------

TEST_F(Widgets, CursorDrawnTwiceLeavesTheScreenAsItWas) {
    for (char tag : {'x', 'y', 't', 'q'}) {
        paint_pattern();
        const snapshot before;
        cursr c{};
        c.init(300, 100, 200, 15, tag);
        // The first draw must change the screen and the second must undo it exactly. That is how a
        // cursor can be taken off without saved pixels; it needs the two draws to use the same
        // position and tag.
        c.draw();
        EXPECT_FALSE(snapshot{} == before) << tag;
        c.draw();
        SetWriteMode(CopyPut);
        const snapshot after;
        EXPECT_TRUE(after == before) << tag << ": " << before.differences(after);
    }
}

TEST_F(Widgets, CursorLineAndTags) {
    struct row {
        char tag;
        std::vector<std::pair<int, int>> tag_pixels; // relative to the tag's top-left point
    };
    const row rows[] = {
        {'x',
         {{0, 0},
          {1, 1},
          {2, 2},
          {3, 3},
          {4, 4},
          {5, 5},
          {0, 5},
          {1, 4},
          {2, 3},
          {3, 2},
          {4, 1},
          {5, 0}}},
        {'t',
         {{3, 1},
          {3, 2},
          {3, 3},
          {3, 4},
          {3, 5},
          {0, 0},
          {1, 0},
          {2, 0},
          {3, 0},
          {4, 0},
          {5, 0},
          {6, 0}}},
        {'y', {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 0}, {3, 4}, {3, 5}}},
        {'q', {}},
    };
    for (const row& r : rows) {
        // On colour 0 a pixel drawn in 15 reads back as 15 even when it is combined with what is
        // there; on another ground it could come out as a different number.
        fill(0);
        cursr c{};
        c.init(300, 100, 200, 15, r.tag);
        EXPECT_EQ(c.x1, 300);
        EXPECT_EQ(c.x2, 300);
        // With the origin at y 100 and a height of 200, the line runs from 100 - 8 = 92 to 100 +
        // 190 = 290, both ends included. The tag is drawn twice, 10 pixels above the upper end and
        // 3 below the lower one, so at y 82 and 293, starting at x 297.
        EXPECT_EQ(c.y1, 92);
        EXPECT_EQ(c.y2, 290);
        c.draw();
        SetWriteMode(CopyPut);
        const snapshot s;
        for (int y = c.y1; y <= c.y2; ++y) ASSERT_EQ(s.at(300, y), 15) << r.tag << " line " << y;
        EXPECT_EQ(s.at(300, c.y1 - 1), 0) << r.tag;
        EXPECT_EQ(s.at(300, c.y2 + 1), 0) << r.tag;
        for (const int ty : {c.y1 - 10, c.y2 + 3})
            for (auto [dx, dy] : r.tag_pixels)
                EXPECT_EQ(s.at(297 + dx, ty + dy), 15) << r.tag << " tag " << dx << "," << dy;
        // A character without a tag shape gives a bare line. The empty pixel list would check
        // nothing, so the space above the line is looked at directly.
        if (r.tag_pixels.empty()) {
            for (int y = c.y1 - 12; y < c.y1; ++y)
                for (int x = 290; x <= 310; ++x) EXPECT_EQ(s.at(x, y), 0) << x << ", " << y;
        }
    }
}

TEST_F(Widgets, CursorMoveTakesItsMarksAlong) {
    paint_pattern();
    const snapshot bare;
    cursr c{};
    c.init(200, 100, 150, 15, 'x');
    c.draw();
    // The cursor is on the screen at this point, so the move has to take it off at x 200 and draw
    // it at 237, line and tags together.
    c.move(37);
    int x = 0, y = 0;
    c.get_org(x, y);
    EXPECT_EQ(x, 237);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(c.x1, 237);
    const snapshot moved;
    cursr fresh{};
    fresh.init(237, 100, 150, 15, 'x');
    fresh.draw(); // removes the moved one if it sits exactly where a fresh one would
    SetWriteMode(CopyPut);
    EXPECT_TRUE(snapshot{} == bare) << bare.differences(snapshot{});
    // The moved cursor was really visible before the fresh one removed it.
    EXPECT_FALSE(moved == bare);
}

// --- dsply ---------------------------------------------------------------------------------

TEST_F(Widgets, DisplayLabelAndValuePlaces) {
    distinct_title_colors();
    MoveTo(3, 4);
    dsply d{};
    d.init(300, 400, 60, "^X cursor :");
    EXPECT_EQ(GetX(), 3);
    EXPECT_EQ(GetY(), 4);
    // The label starts 4 pixels inside x1 and one below y1. Its ten drawn characters end at 240 +
    // 80 = 320, and the gap of 12 puts the value at 332; the dropped caret takes no room.
    EXPECT_EQ(d.text_x, 240);
    EXPECT_EQ(d.text_y, 401);
    EXPECT_EQ(d.data_x, 332); // 12 pixels after the drawn label
    EXPECT_EQ(d.data_y, 401);
    EXPECT_EQ(d.display_data, "");
    const snapshot s;
    EXPECT_TRUE(shows_text(s, 240, 401, "X", 4, look.colors[back_color]));
    EXPECT_TRUE(
        shows_text(s, 248, 401, " cursor :", look.colors[text_color], look.colors[back_color]));
    EXPECT_TRUE(shows_text(s, 320, 401, "  ", 0, look.colors[back_color])) << "no frame, no caret";
}

TEST_F(Widgets, DisplaySetDataRedrawsOnlyAChangedValue) {
    distinct_title_colors();
    dsply d{};
    d.init(300, 400, 60, "^X cursor :");
    d.set_data("1.250 ms");
    EXPECT_TRUE(shows_text(snapshot{}, d.data_x, d.data_y, "1.250 ms", look.colors[text_color],
                           look.colors[back_color]));
    // A mark in the value's cells survives an unchanged value: nothing was redrawn.
    PutPixel(d.data_x + 3, d.data_y + 3, 12);
    const snapshot marked;
    // Set after shows_text, whose drawing would disturb the position. Both set_data calls that
    // follow must leave it at 9, 9.
    MoveTo(9, 9);
    d.set_data("1.250 ms");
    EXPECT_TRUE(snapshot{} == marked);
    // Takes the foreign mark away again, so that the next check judges how the old value is erased
    // and nothing else.
    PutPixel(d.data_x + 3, d.data_y + 3, look.colors[back_color]);
    // A new value erases the old one (even a longer old one) and is drawn at data_x.
    d.set_data("-3 us");
    EXPECT_EQ(GetX(), 9);
    EXPECT_EQ(GetY(), 9);
    EXPECT_EQ(d.display_data, "-3 us");
    // The three blanks cover the tail of the eight characters shown before, which the five of "-3
    // us" do not reach.
    EXPECT_TRUE(shows_text(snapshot{}, d.data_x, d.data_y, "-3 us   ", look.colors[text_color],
                           look.colors[back_color]));
    int x = 0, y = 0;
    d.get_org(x, y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 400);
}

// --- name ----------------------------------------------------------------------------------

TEST_F(Widgets, NameRectangleFollowsTheText) {
    name n{};
    n.set_org(20, 50);
    EXPECT_EQ(n.a, 20);
    EXPECT_EQ(n.b, 50);
    // Without a text the rectangle is nine cells wide, 20 + 72 = 92. fit narrows it to the text,
    // 20 + 64 = 84 for eight characters, and draw sets it back to nine cells, since it fills all
    // of them.
    EXPECT_EQ(n.c, 92);
    EXPECT_EQ(n.d, 58);
    EXPECT_EQ(n.text_x, 20);
    EXPECT_EQ(n.text_y, 50);
    n.fit("Trace  0");
    EXPECT_EQ(n.c, 84);
    n.draw("Trace  0");
    EXPECT_EQ(n.c, 92);
    const snapshot s;
    EXPECT_TRUE(
        shows_text(s, 20, 50, "Trace  0 ", look.colors[fore_color], look.colors[back_color]));
}

TEST_F(Widgets, NamesFromAFileDrawWhateverTheyHold) {
    struct row {
        const char* what;
        std::string text;
        std::size_t kept;
    };
    std::string every_byte;
    // Counting down puts the high bytes into the nine cells that show. The string has 256 bytes,
    // one more than is kept, so the zero byte at its end is the one cut off.
    for (int c = 255; c >= 0; --c) every_byte += static_cast<char>(c);
    const row rows[] = {{"every byte", every_byte, 255},
                        {"a caret", "^Trace", 6},
                        {"high bytes", "\xB0\xDB\xFF\x80", 4},
                        {"far too long", std::string(1000, 'W'), 255},
                        {"empty", "", 0}};
    for (const row& r : rows) {
        fill(look.colors[back_color]);
        name n{};
        n.set_org(20, 50);
        n.fit(r.text);
        // fit measures up to 255 characters and not the nine that are drawn, so the longest name
        // gives 20 + 8 * 255 = 2060, far beyond the screen. The caret in "^Trace" counts and is
        // drawn like any other character, unlike in a button's title.
        EXPECT_EQ(n.c, 20 + 8 * static_cast<int>(r.kept)) << r.what;
        n.draw(r.text);
        EXPECT_EQ(n.c, 92) << r.what;
        const std::string shown = r.text.substr(0, std::min<std::size_t>(r.kept, 9));
        EXPECT_TRUE(
            shows_text(snapshot{}, 20, 50, shown, look.colors[fore_color], look.colors[back_color]))
            << r.what;
    }
}

// Fixture for the rename dialog: a drawn label over a patterned screen, so that a window which
// does not restore what it covered is noticed. `text` is the name check_cursor edits, and the
// label's rectangle must be set up before a click can hit it.
class Rename : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        paint_pattern();
        label.set_org(names_start, 100);
        label.fit(text);
        label.draw(text);
    }
    name label{};
    std::string text = "Trace  3"; // the name the label shows
};

TEST_F(Rename, OnlyAClickOnTheLabelOpensTheDialog) {
    const rect r{label.a, label.b, label.c, label.d}; // 20, 100, 92, 108 once drawn
    for (auto [x, y] : off_points(r)) {
        // The queued Esc tells whether a dialog opened: the dialog takes it from the key buffer, a
        // miss leaves it there. On a hit it also ends the dialog, which would otherwise wait for a
        // key.
        press_keys("Esc");
        label.check_cursor(x, y, text);
        EXPECT_TRUE(KeyPressed()) << "no dialog read the key at " << x << ", " << y;
        // Removes the key the miss left behind. If it stayed, the first dialog of the next loop
        // would read it, and its own Esc would still be waiting at the check.
        ScanKey();
    }
    for (auto [x, y] : border_points(r)) {
        press_keys("Esc");
        label.check_cursor(x, y, text);
        EXPECT_FALSE(KeyPressed()) << "the dialog read the key at " << x << ", " << y;
    }
}

TEST_F(Rename, EscKeepsTheNameAndEveryOtherEndingKeyTakesTheEdit) {
    struct row {
        const char* keys;
        const char* result;
    };
    // The first character typed replaces the old name, but after End it is added to it: "Clock"
    // against "Trace  3x". Input stops at nine characters, so the j and k of the eleven letters
    // are dropped. An emptied name is accepted as it is.
    const row rows[] = {{"Esc", "Trace  3"},
                        {"x Esc", "Trace  3"},
                        {"C l o c k Enter", "Clock"},
                        {"End x Tab", "Trace  3x"},
                        {"D Up", "D"},
                        {"D Down", "D"},
                        {"D F2", "D"},
                        {"D Ctrl-E", "D"},
                        {"D Ctrl-X", "D"},
                        {"Ctrl-Y a b c d e f g h i j k Enter", "abcdefghi"},
                        {"Ctrl-Y Enter", ""}};
    for (const row& r : rows) {
        // The previous row may have changed the name, so each row starts from the same text and
        // label before the snapshot is taken.
        text = "Trace  3";
        label.fit(text);
        label.draw(text);
        const snapshot before;
        press_keys(r.keys);
        label.check_cursor(30, 104, text);
        EXPECT_EQ(text, r.result) << r.keys;
        const snapshot after;
        // The window is gone; only the label may have changed.
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x) {
                // The label's nine cells, written as a + 72 so that the area does not depend on
                // how fit last set the right edge.
                const bool in_label =
                    x >= label.a && x <= label.a + 72 && y >= label.b && y <= label.d;
                if (!in_label) {
                    ASSERT_EQ(after.at(x, y), before.at(x, y)) << r.keys;
                }
            }
        // The name is filled up with blanks to nine cells, so what a shorter name leaves of the
        // old one would show. No result is longer than nine, which keeps the unsigned subtraction
        // from wrapping.
        EXPECT_TRUE(shows_text(after, label.text_x, label.text_y,
                               std::string(r.result) + std::string(9 - std::strlen(r.result), ' '),
                               look.colors[fore_color], look.colors[back_color]))
            << r.keys;
    }
}

TEST_F(Rename, TheWindowSitsInTheMiddleOfTheLogicalScreen) {
    struct row {
        bool special;
        int x1;
    };
    // The left edge is half of the last column, rounded down, less 150: 319 - 150 = 169 and 337 -
    // 150 = 187. The switch thus moves the window by 18, half of the 36 extra columns.
    for (const row& r : {row{false, 169}, row{true, 187}}) {
        look.special_flag = r.special;
        const int x1 = r.x1, y1 = 189;
        // Both masks are drawn before the window opens and before the helper starts, as glyph_mask
        // uses the screen. Being declared ahead of `esc`, they also outlive its thread, which
        // refers to them.
        const text_mask prompt = glyph_mask("Enter signal name : ");
        const text_mask value = glyph_mask("Trace  3");
        // Esc is pressed when the complete window is seen and is not queued beforehand, because a
        // waiting key could close the dialog before the helper had looked.
        when_screen esc(
            [&](const snapshot& s) {
                // Opposite corners in the back colour, the pattern still standing just outside, a
                // frame line in colour 0 five pixels in, and the back colour again behind it. The
                // prompt's 20 characters take 160 pixels from x1 + 20, so the value follows
                // directly at x1 + 180.
                return s.at(x1, y1) == 7 && s.at(x1 + 350, y1 + 50) == 7 &&
                       s.at(x1 - 1, y1 - 1) != 7 && s.at(x1 + 5, y1 + 5) == 0 &&
                       s.at(x1 + 345, y1 + 45) == 0 && s.at(x1 + 6, y1 + 6) == 7 &&
                       shows_text(s, x1 + 20, y1 + 20, prompt, 0, 7) &&
                       shows_text(s, x1 + 180, y1 + 20, value, look.colors[text_color], 7);
            },
            [] { host::press_key("Esc"); });
        label.check_cursor(25, 101, text);
        // seen() waits for the helper first, and is false when the window did not appear in the
        // expected place within the grace time.
        EXPECT_TRUE(esc.seen()) << "window at x " << x1;
        EXPECT_EQ(text, "Trace  3");
    }
}

} // namespace
} // namespace tarvik::testing

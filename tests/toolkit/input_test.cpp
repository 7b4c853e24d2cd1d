// The line editors: key sequences against the text, cursor and ending key they give, and
// what the field shows on the screen.
#include <string>

#include "toolkit/ui_state.h"
#include "toolkit/windows.h"
#include "toolkit_fixture.h"

namespace tarvik::testing {
namespace {

constexpr int field_x = 200, field_y = 240;

class LineEditor : public toolkit_test {
protected:
    void SetUp() override {
        toolkit_test::SetUp();
        // A dialog's face, in the back colour, with something else below the field row so
        // that a stray cursor mark or erase would show.
        SetFillStyle(SolidFill, look.colors[back_color]);
        Bar(0, 0, GetMaxX(), GetMaxY());
    }

    // The cursor marks now on the screen: the x of every fore-colour run on the mark row.
    static std::vector<int> marks(const snapshot& s) {
        std::vector<int> xs;
        for (int x = 0; x < screen_width; ++x)
            if (s.at(x, field_y + 10) == look.colors[fore_color] &&
                (x == 0 || s.at(x - 1, field_y + 10) != look.colors[fore_color]))
                xs.push_back(x);
        return xs;
    }
};

struct edit_case {
    const char* what;
    const char* initial;
    int max_len;
    const char* keys;
    const char* text;
    unsigned key;
};

// Allowed: Printable; ending keys: Term.
const edit_case edit_cases[] = {
    {"first typed key replaces the value", "Trace 1", 9, "A Enter", "A", 13},
    {"End then a letter appends", "Trace 1", 9, "End A Enter", "Trace 1A", 13},
    {"Enter at once keeps the value", "Trace 1", 9, "Enter", "Trace 1", 13},
    {"at the limit Home x drops the last", "ABCDEFGHI", 9, "Home x Enter", "xABCDEFGH", 13},
    {"at the limit End x beeps", "ABCDEFGHI", 9, "End x Enter", "ABCDEFGHI", 13},
    {"limit holds over many keys", "", 3, "End a b c d e Enter", "abc", 13},
    {"Left stops at 0", "Trace 1", 9, "End Home Left Left x Enter", "xTrace 1", 13},
    {"Right stops at the end", "Trace 1", 9, "End Right Right x Enter", "Trace 1x", 13},
    {"Ctrl-S moves left", "Trace 1", 9, "End Ctrl-S Ctrl-S x Enter", "Tracex 1", 13},
    {"Ctrl-D moves right", "Trace 1", 9, "Home Ctrl-D x Enter", "Txrace 1", 13},
    {"Ctrl-A goes home", "Trace 1", 9, "End Ctrl-A x Enter", "xTrace 1", 13},
    {"Ctrl-F goes to the end", "Trace 1", 9, "Ctrl-F x Enter", "Trace 1x", 13},
    {"Del at the end changes nothing", "Trace 1", 9, "End Del Enter", "Trace 1", 13},
    {"Del deletes after the cursor", "Trace 1", 9, "Home Right Del Enter", "Tace 1", 13},
    {"Ctrl-G deletes after the cursor", "Trace 1", 9, "Home Ctrl-G Enter", "race 1", 13},
    {"Backspace at 0 changes nothing", "Trace 1", 9, "Home Backspace Enter", "Trace 1", 13},
    {"Backspace deletes before the cursor", "Trace 1", 9, "End Backspace Backspace Enter", "Trace",
     13},
    {"Backspace then typing lands at the new place", "Trace 1", 9, "End Left Backspace x Enter",
     "Tracex1", 13},
    {"Ctrl-Y empties and goes home", "Trace 1", 9, "Home Right Right Ctrl-Y Enter", "", 13},
    {"Ctrl-Y then typing", "Trace 1", 9, "End Ctrl-Y a b Enter", "ab", 13},
    {"Esc ends, edits stay in the text", "Trace 1", 9, "End z Esc", "Trace 1z", 27},
    {"Tab ends", "Trace 1", 9, "Tab", "Trace 1", 9},
    {"Up ends", "Trace 1", 9, "Up", "Trace 1", 200},
    {"Down ends", "Trace 1", 9, "Down", "Trace 1", 208},
    {"F2 ends", "Trace 1", 9, "F2", "Trace 1", 188},
    {"Ctrl-E ends", "Trace 1", 9, "Ctrl-E", "Trace 1", 5},
    {"Ctrl-X ends", "Trace 1", 9, "Ctrl-X", "Trace 1", 24},
    {"other keys do nothing", "Trace 1", 9, "F1 PgUp Ins Ctrl-B End q Enter", "Trace 1q", 13},
    {"a key after an unhandled one is not first", "Trace 1", 9, "F1 q Enter", "qTrace 1", 13},
    {"an over-long value is kept whole", "ABCDEFGHIJKL", 9, "Enter", "ABCDEFGHIJKL", 13},
    {"the cursor reaches the end of an over-long value", "ABCDEFGHIJKL", 9, "End Backspace Enter",
     "ABCDEFGHIJK", 13},
    {"typing past the limit beeps on an over-long value", "ABCDEFGHIJKL", 9, "End x Enter",
     "ABCDEFGHIJKL", 13},
    {"typing inserts into an over-long value", "ABCDEFGHIJKL", 9, "Home x y Enter",
     "xyABCDEFGHIJKL", 13},
    {"an over-long value shortened to the limit drops its last again", "ABCDEFGHIJ", 9,
     "End Backspace Home x Enter", "xABCDEFGH", 13},
    {"a limit of 0 takes nothing", "", 0, "a b Enter", "", 13},
};

TEST_F(LineEditor, KeySequences) {
    for (const edit_case& c : edit_cases) {
        SetFillStyle(SolidFill, look.colors[back_color]);
        Bar(0, 0, GetMaxX(), GetMaxY());
        press_keys(c.keys);
        std::string text = c.initial;
        unsigned char key = 0;
        input(text, c.max_len, field_x, field_y, Printable, Term, key);
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(key, c.key) << c.what;
        const snapshot s;
        // The field shows the result (the editor draws text in black in this palette) and
        // no cursor mark is left.
        EXPECT_TRUE(shows_text(s, field_x, field_y, text + "   ", look.colors[text_color],
                               look.colors[back_color]))
            << c.what;
        EXPECT_TRUE(marks(s).empty()) << c.what;
    }
}

// A field inside a window never draws past the window's frame: a text longer than the
// columns left of the frame scrolls to keep the cursor in view, and the whole text is the
// result. The window spans x 100 .. 301 (frame at 296); the field at 200 has 12 columns,
// the last (288 .. 295) with its cursor mark stopping short of the frame.
TEST_F(LineEditor, AFieldInAWindowScrollsWithinIt) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    struct scroll_case {
        const char* what;
        const char* initial;
        std::string keys;
        std::string text;
        std::string shown; // what the field shows at the end, from its left edge
    };
    const scroll_case cases[] = {
        {"typing past the columns shows the tail", "", "a b c d e f g h i j k l m n o p Enter",
         "abcdefghijklmnop", "fghijklmnop"},
        {"Home after that shows the head", "", "a b c d e f g h i j k l m n o p Home Enter",
         "abcdefghijklmnop", "abcdefghijkl"},
        {"a long value shows its head", alphabet.c_str(), "Enter", alphabet, "ABCDEFGHIJKL"},
        {"End shows its tail with the cursor in the last column", alphabet.c_str(), "End Enter",
         alphabet, "PQRSTUVWXYZ"},
        {"Left back past the view scrolls it", alphabet.c_str(),
         "End Left Left Left Left Left Left Left Left Left Left Left Left Enter", alphabet,
         "OPQRSTUVWXYZ"},
        {"typing at the front of a scrolled value", alphabet.c_str(), "End Home x Enter",
         "x" + alphabet, "xABCDEFGHIJK"},
        {"Backspace at the end leaves the view where it is", alphabet.c_str(),
         "End Backspace Backspace Enter", alphabet.substr(0, 24), "PQRSTUVWX"},
    };
    for (const scroll_case& c : cases) {
        SetFillStyle(SolidFill, look.colors[back_color]);
        Bar(0, 0, GetMaxX(), GetMaxY());
        paint_pattern();
        gwindowrec w{rect::corners(100, field_y - 20, 301, field_y + 30)};
        open_window(w, look.colors[back_color], look.colors[fore_color]);
        const snapshot before;
        press_keys(c.keys);
        std::string text = c.initial;
        unsigned char key = 0;
        input(text, 128, field_x, field_y, Printable, Term, key);
        const snapshot after;
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_TRUE(shows_text(after, field_x, field_y, c.shown, look.colors[text_color],
                               look.colors[back_color]))
            << c.what;
        for (int y = w.y1; y <= w.y2; ++y)
            for (int x = w.x2 - 5; x < screen_width; ++x)
                if (after.at(x, y) != before.at(x, y)) {
                    ADD_FAILURE() << c.what << ": drawn at (" << x << ", " << y << ")";
                    y = w.y2 + 1;
                    break;
                }
        close_window(w);
    }
}

TEST_F(LineEditor, OnlyAllowedCharactersEnter) {
    struct row {
        const char* what;
        CharSet allowed;
        const char* keys;
        const char* text;
    };
    const row rows[] = {
        {"digits only", char_range('0', '9'), "End a 5 ; 7 Enter", "Trace 157"},
        {"hex digits", char_range('0', '9') | char_range('A', 'F'), "Ctrl-Y 1 f F g G Enter", "1F"},
        {"a refused first key keeps the value", char_range('0', '9'), "x Enter", "Trace 1"},
        {"nothing allowed", CharSet{}, "End a Enter", "Trace 1"},
    };
    for (const row& r : rows) {
        press_keys(r.keys);
        std::string text = "Trace 1";
        unsigned char key = 0;
        input(text, 20, field_x, field_y, r.allowed, Term, key);
        EXPECT_EQ(text, r.text) << r.what;
    }
}

// A refused character and typing at or beyond the limit sound one beep each; nothing else
// the editor does makes a sound.
TEST_F(LineEditor, RefusedKeysBeepAndNothingElseDoes) {
    struct row {
        const char* what;
        const char* initial;
        int max_len;
        CharSet allowed;
        const char* keys;
        int beeps;
    };
    const CharSet digits = char_range('0', '9');
    const row rows[] = {
        {"typing at the limit", "ABCDEFGHI", 9, Printable, "End x y Enter", 2},
        {"typing beyond the limit on an over-long value", "ABCDEFGHIJKL", 9, Printable,
         "End x Enter", 1},
        {"a limit of 0", "", 0, Printable, "a Enter", 1},
        {"a character not allowed", "12", 9, digits, "End a 5 ; Enter", 2},
        {"a refused first key", "12", 9, digits, "x Enter", 1},
        {"room left at the limit's first places", "ABCDEFGHI", 9, Printable, "Home x Enter", 0},
        {"ordinary typing", "Trace 1", 9, Printable, "End a b Enter", 0},
        {"moves and deletes at the ends", "Trace 1", 9, Printable,
         "Home Left Backspace End Right Del Ctrl-Y Backspace Enter", 0},
        {"keys without a use", "Trace 1", 9, Printable, "F1 PgUp Ins Ctrl-B Esc", 0},
    };
    for (const row& r : rows) {
        const speaker_log speaker;
        press_keys(r.keys);
        std::string text = r.initial;
        unsigned char key = 0;
        input(text, r.max_len, field_x, field_y, r.allowed, Term, key);
        EXPECT_EQ(speaker.beeps(), r.beeps) << r.what;
    }
}

// A string holds 255 characters at most: at that length a typed character still makes room
// by dropping the last, whatever the field's limit.
TEST_F(LineEditor, TypingStopsAtTheLongestString) {
    press_keys("Home x Enter");
    std::string text(255, 'A');
    unsigned char key = 0;
    input(text, 300, 0, field_y, Printable, Term, key);
    EXPECT_EQ(text, "x" + std::string(254, 'A'));
}

// A lower-case letter whose capital ends the entry is typed first, then ends it; the key is
// returned in upper case.
TEST_F(LineEditor, EndingKeysAreTestedInUpperCase) {
    CharSet term = Term;
    term.set('Q');
    press_keys("End q");
    std::string text = "ab";
    unsigned char key = 0;
    input(text, 9, field_x, field_y, Printable, term, key);
    EXPECT_EQ(text, "abq");
    EXPECT_EQ(key, 'Q');
}

// Values read from a file may hold any byte: they show and edit without harm.
TEST_F(LineEditor, AnyByteInTheInitialValue) {
    std::string initial;
    for (int c = 0; c < 256; c += 7) initial += static_cast<char>(c);
    initial += "\xFF\x80";
    press_keys("End Backspace Home Del Enter");
    std::string text = initial;
    unsigned char key = 0;
    input(text, 300, field_x, field_y, Printable, Term, key);
    EXPECT_EQ(text, initial.substr(1, initial.size() - 2));
    EXPECT_EQ(key, 13);
}

TEST_F(LineEditor, TypedTextIsInTheTextColourAndInForeInMonochrome) {
    struct row {
        bool mono;
        const char* keys;
        int color_index;
    };
    // Distinct colours so that each choice shows.
    look.colors[fore_color] = 1;
    look.colors[text_color] = 2;
    const row rows[] = {{false, "A B Enter", text_color},
                        {true, "A B Enter", fore_color},
                        {false, "End Backspace Enter", fore_color}};
    for (const row& r : rows) {
        look.mono_flag = r.mono;
        SetFillStyle(SolidFill, look.colors[back_color]);
        Bar(0, 0, GetMaxX(), GetMaxY());
        press_keys(r.keys);
        std::string text = "xyz";
        unsigned char key = 0;
        input(text, 9, field_x, field_y, Printable, Term, key);
        EXPECT_TRUE(shows_text(snapshot{}, field_x, field_y, text, look.colors[r.color_index],
                               look.colors[back_color]))
            << r.keys << (r.mono ? " (mono)" : "");
    }
}

TEST_F(LineEditor, SpecialInputEndsAtOnceOnALeftPress) {
    host::mouse_set_button(host::mouse_button::left, true);
    std::string text = "12.5 us";
    unsigned char key = 0;
    special_input(text, 10, field_x, field_y, Printable, Term, key);
    EXPECT_EQ(key, '!');
    EXPECT_EQ(text, "12.5 us");
    // The mark stays where the cursor was.
    EXPECT_EQ(marks(snapshot{}), std::vector<int>{field_x});
}

TEST_F(LineEditor, SpecialInputKeepsWhatWasTypedBeforeThePress) {
    press_keys("4 2 Left");
    // The press comes once the field shows the typed text and the cursor between the two.
    const text_mask typed = glyph_mask("42     ");
    const int ink = look.colors[text_color], ground = look.colors[back_color];
    when_screen press(
        [&](const snapshot& s) {
            return shows_text(s, field_x, field_y, typed, ink, ground) &&
                   marks(s) == std::vector<int>{field_x + 8};
        },
        [] { host::mouse_set_button(host::mouse_button::left, true); });
    std::string text = "100 us";
    unsigned char key = 0;
    special_input(text, 10, field_x, field_y, Printable, Term, key);
    EXPECT_TRUE(press.seen());
    EXPECT_EQ(key, '!');
    EXPECT_EQ(text, "42");
    EXPECT_EQ(marks(snapshot{}), std::vector<int>{field_x + 8});
}

TEST_F(LineEditor, SpecialInputEditsLikeInputWithoutAPress) {
    press_keys("End 0 Tab");
    std::string text = "50 us";
    unsigned char key = 0;
    special_input(text, 10, field_x, field_y, Printable, Term, key);
    EXPECT_EQ(text, "50 us0");
    EXPECT_EQ(key, 9);
}

} // namespace
} // namespace tarvik::testing

// Text entry and messages.
#include "toolkit/input.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/runtime/crt.h"
#include "platform/runtime/graph.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"

namespace tarvik {

CharSet char_range(unsigned char lo, unsigned char hi) {
    CharSet set;
    for (unsigned c = lo; c <= hi; ++c) set.set(c);
    return set;
}

CharSet char_set(std::initializer_list<unsigned char> codes) {
    CharSet set;
    for (unsigned char c : codes) set.set(c);
    return set;
}

const CharSet Printable = char_range(32, 127);
const CharSet Term = char_set({5, Tab, CR, 24, ESC, F2, UpKey, DownKey});

bool monograph = false;
bool ega_detected = false;
std::uint16_t lastx = 0, lasty = 0;

bool monochrome() {
    return monograph || look.mono_flag;
}

void message(const std::string& text) {
    OutText(text);
}

void messagexy(int x, int y, const std::string& text) {
    MoveTo(x, y);
    message(text);
}

void hide_pointer() {
    PointerToXY(1, 1);
    PointerOff();
    lastx = user.PointerX;
    lasty = user.PointerY;
}

void recover_pointer() {
    PointerOn();
    PointerToXY(lastx, lasty);
}

namespace {

// A string holds at most 255 characters.
constexpr std::size_t max_string = 255;

constexpr unsigned char ctrl_a = 1, ctrl_d = 4, ctrl_f = 6, ctrl_g = 7, ctrl_s = 19, ctrl_y = 25;

unsigned char up_case(unsigned char ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<unsigned char>(ch - 'a' + 'A') : ch;
}

// The right edge of a field at (x, y): inside the innermost open window that holds it,
// left of the window's frame (5 pixels in from its edge, or of the edge the dialog widened
// it to); without such a window, the screen's edge.
int field_right(int x, int y) {
    int right = get_maxx();
    if (const std::optional<rect> window = innermost_window(); window && window->contains(x, y))
        right = std::min(window->x2 - 6, right);
    return right;
}

// The field being edited: its place on the screen, the cursor, and the part of the text
// shown. A text longer than the field's columns scrolls so that the cursor stays in view.
struct field {
    int x, y;
    std::string& text;
    int right; // the last column of pixels it may use
    std::size_t columns = static_cast<std::size_t>(std::max(1, (right - x + 1) / 8));
    std::size_t pos = 0;
    std::size_t first = 0; // the first character shown

    std::string shown() const { return text.substr(std::min(first, text.size()), columns); }
    // Scrolls, when needed, to bring the cursor into view.
    void follow_cursor() {
        if (pos < first) first = pos;
        if (pos >= first + columns) first = pos - columns + 1;
    }
    void write(int color) const {
        SetColor(color);
        messagexy(x, y, shown());
    }
    void erase() const { write(look.colors[back_color]); }
    void mark(int color) const {
        // The mark under the last column stops at the field's edge, off the window's frame.
        const int cx = x + 8 * static_cast<int>(pos - first);
        SetWriteMode(CopyPut);
        SetColor(color);
        Line(cx, y + 10, std::min(cx + 8, right), y + 10);
    }
    void show_edit_cursor() const { mark(look.colors[fore_color]); }
    void hide_edit_cursor() const { mark(look.colors[back_color]); }
    // Moves the cursor to `to`, redrawing the text when the view scrolls.
    void move_to(std::size_t to, int color) {
        hide_edit_cursor();
        const std::size_t old_first = first;
        pos = to;
        follow_cursor();
        if (first != old_first) {
            const std::size_t now = first;
            first = old_first;
            erase();
            first = now;
            write(color);
        }
        show_edit_cursor();
    }
};

void edit(std::string& text, int max_len, int x, int y, const CharSet& allowed, const CharSet& term,
          unsigned char& key, bool mouse_ends) {
    // A string holds at most 255 characters, so typing stops growing it there whatever the
    // limit. The initial value is kept whole, however long, and the cursor can reach its end.
    const std::size_t limit =
        max_len <= 0 ? 0 : std::min(static_cast<std::size_t>(max_len), max_string);
    const int text_colour = monochrome() ? look.colors[fore_color] : look.colors[text_color];

    field f{x, y, text, field_right(x, y)};
    bool first = true;
    f.write(text_colour);
    f.pos = 0;
    f.show_edit_cursor();

    for (;;) {
        if (mouse_ends) {
            for (;;) {
                poll_user();
                if (user.left) {
                    key = '!';
                    return;
                }
                if (KeyPressed()) break;
            }
        }
        const unsigned char ch = ScanKey();

        if (!in_set(term, ch)) {
            if (ch >= 32 && ch <= 126) {
                if (f.pos < limit && in_set(allowed, ch)) {
                    f.erase();
                    if (first) text.clear();
                    f.hide_edit_cursor();
                    // A value exactly at the limit makes room by dropping its last
                    // character. An offered value longer than the limit (a cursor time
                    // such as "200.000 us" in a field of 9) is not cut: typing inserts, so
                    // the value can be edited. A string never grows past 255 characters.
                    if (text.size() == limit || text.size() >= max_string) text.pop_back();
                    text.insert(f.pos, 1, static_cast<char>(ch));
                    ++f.pos;
                    f.follow_cursor();
                    f.write(text_colour);
                    f.show_edit_cursor();
                } else {
                    Beep();
                }
            } else if (ch == ctrl_s || ch == LeftKey) {
                f.move_to(f.pos > 0 ? f.pos - 1 : 0, text_colour);
            } else if (ch == ctrl_d || ch == RightKey) {
                f.move_to(f.pos < text.size() ? f.pos + 1 : f.pos, text_colour);
            } else if (ch == ctrl_a || ch == HomeKey) {
                f.move_to(0, text_colour);
            } else if (ch == ctrl_f || ch == EndKey) {
                f.move_to(text.size(), text_colour);
            } else if (ch == ctrl_g || ch == DelKey) {
                if (f.pos < text.size()) {
                    f.hide_edit_cursor();
                    f.erase();
                    text.erase(f.pos, 1);
                    f.write(look.colors[fore_color]);
                    f.show_edit_cursor();
                }
            } else if (ch == BS) {
                if (f.pos > 0) {
                    f.hide_edit_cursor();
                    f.erase();
                    text.erase(f.pos - 1, 1);
                    --f.pos;
                    f.follow_cursor();
                    f.write(look.colors[fore_color]);
                    f.show_edit_cursor();
                }
            } else if (ch == ctrl_y) {
                f.hide_edit_cursor();
                f.erase();
                text.clear();
                f.pos = 0;
                f.first = 0;
                f.show_edit_cursor();
            }
        }
        first = false;

        if (in_set(term, up_case(ch))) {
            f.hide_edit_cursor();
            key = up_case(ch);
            return;
        }
    }
}

} // namespace

void input(std::string& text, int max_len, int x, int y, CharSet allowed, CharSet term,
           unsigned char& key) {
    edit(text, max_len, x, y, allowed, term, key, false);
}

void special_input(std::string& text, int max_len, int x, int y, CharSet allowed, CharSet term,
                   unsigned char& key) {
    edit(text, max_len, x, y, allowed, term, key, true);
}

} // namespace tarvik

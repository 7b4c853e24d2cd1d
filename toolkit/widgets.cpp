// Widget objects.
#include "toolkit/widgets.h"

#include <cstddef>

#include "platform/runtime/graph.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/windows.h"

namespace tarvik {

namespace {

// Colour number of an enabled title's hot-key letter.
constexpr int marked_color = 4;
// The rename window of a trace label.
constexpr int rename_fill = 7;
constexpr int rename_border = 0;
// A string holds at most 255 characters.
constexpr std::size_t max_string = 255;

// Keeps the low 16 bits, so a coordinate outside -32768 .. 32767 wraps round instead of being
// clamped.
std::int16_t i16(int v) {
    return static_cast<std::int16_t>(v);
}

// Counts every character, "^" included: "^Run" gives 32 although only 24 pixels are drawn.
int text_width(const std::string& s) {
    return 8 * static_cast<int>(s.size());
}

// The graphics position, put back by the operations that restore it.
struct saved_position {
    // The members read the position when the object is created, so declare it before the first
    // drawing call. There is no destructor to put the position back: restore must be called.
    int x = GetX(), y = GetY();
    void restore() const { MoveTo(x, y); }
};

// Colour, line style and write mode are the caller's. Under cursr::draw's XOR mode a second call
// with the same arguments erases the tag.
void draw_cursor_tag(char tag, int px, int py) {
    switch (tag) {
    case 'y':
        Line(px, py, px + 3, py + 3);
        Line(px + 3, py + 3, px + 5, py);
        Line(px + 3, py + 3, px + 3, py + 5);
        break;
    case 'x':
        Line(px, py, px + 5, py + 5);
        Line(px, py + 5, px + 5, py);
        break;
    case 't':
        Line(px + 3, py + 1, px + 3, py + 5);
        Line(px, py, px + 6, py);
        break;
    default: break;
    }
}

} // namespace

int get_maxx() {
    return look.special_flag ? 675 : GetMaxX();
}

// The current colour is left as the last drawn character had it. "^Run" draws R in the marked
// colour and "un" in the plain one; "^^" draws one marked "^".
void draw_marked_text(const std::string& text, bool highlighted, bool enabled) {
    int plain = 0, marked = 0;
    if (monochrome()) {
        plain = marked = look.colors[fore_color];
    } else if (enabled && highlighted) {
        plain = look.colors[highlight_color];
        marked = marked_color;
    } else if (enabled) {
        plain = look.colors[text_color];
        marked = marked_color;
    } else {
        plain = marked = look.colors[disable_color];
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^') {
            // A "^" at the very end has nothing to mark; the break keeps the index inside the
            // string.
            ++i;
            if (i == text.size()) break;
            SetColor(marked);
        } else {
            SetColor(plain);
        }
        // OutText advances the current position, which sets the characters side by side.
        OutText(std::string(1, text[i]));
    }
}

// --- box -----------------------------------------------------------------------------------

void box::init(int x1_, int y1_, int x2_, int y2_) {
    // Assigns only the rectangle part, so the fields of a derived record such as selector::data
    // survive. The drawing below uses the stored, narrowed corners.
    rect::operator=(corners(x1_, y1_, x2_, y2_));
    SetFillStyle(SolidFill, monochrome() ? look.colors[back_color] : look.colors[box_color]);
    Bar(x1, y1, x2, y2);
    SetColor(look.colors[fore_color]);
    Rectangle(x1, y1, x2, y2);
}

void box::get_org(int& x1_, int& y1_, int& x2_, int& y2_) const {
    x1_ = x1;
    y1_ = y1;
    x2_ = x2;
    y2_ = y2;
}

bool box::is_cursor(int x, int y) const {
    return contains(x, y);
}

// --- selector ------------------------------------------------------------------------------

void selector::outline() {
    SetColor(look.colors[fore_color]);
    Rectangle(x1 - 1, y1 - 1, x2 + 1, y2 + 1);
}

void selector::set_data(char ch) {
    data = ch;
    SetColor(look.colors[fore_color]);
    messagexy(x1 + 2, y1 + 2, std::string(1, data));
}

char selector::get_data() const {
    return data;
}

void selector::bump_data(int x, int y) {
    PointerToXY(1, 1);
    // The old character is erased by writing it again in the fill colour, so this choice must
    // match the one in box::init, and it must happen before data changes.
    SetColor(monochrome() ? look.colors[back_color] : look.colors[box_color]);
    messagexy(x1 + 2, y1 + 2, std::string(1, data));
    switch (data) {
    case 'X': data = '0'; break;
    case '0': data = '1'; break;
    case '1': data = 'X'; break;
    default: break;
    }
    SetColor(look.colors[fore_color]);
    messagexy(x1 + 2, y1 + 2, std::string(1, data));
    PointerToXY(x, y);
}

// --- button --------------------------------------------------------------------------------

namespace {

enum class button_look { raised, pressed };

// The face is filled first, so either look can be drawn over the other. Raised adds a lighter top
// and left edge; pressed leaves them out and shifts the title one pixel right and down. The outer
// border lies one pixel outside the hit area.
void draw_button(const button& b, button_look style) {
    SetFillStyle(SolidFill, look.colors[back_color]);
    Bar(b.x1, b.y1, b.x2, b.y2);
    SetColor(look.colors[fore_color]);
    SetLineStyle(SolidLn, 0, NormWidth);
    Rectangle(b.x1, b.y1, b.x2, b.y2);
    Rectangle(b.x1 - 1, b.y1 - 1, b.x2 + 1, b.y2 + 1);
    int shift = 0;
    if (style == button_look::raised) {
        SetColor(look.colors[box_color]);
        Line(b.x1 + 1, b.y1 + 1, b.x2 - 1, b.y1 + 1);
        Line(b.x1 + 1, b.y1 + 1, b.x1 + 1, b.y2 - 1);
    } else {
        shift = 1;
    }
    MoveTo(b.text_x + shift, b.text_y + shift);
    draw_marked_text(b.title, b.hi_flag, b.enable);
}

// Nothing is cleared: the same characters land on their own pixels in a new colour. The graphics
// position is left after the title.
void redraw_title(const button& b) {
    hide_pointer();
    MoveTo(b.text_x, b.text_y);
    draw_marked_text(b.title, b.hi_flag, b.enable);
    recover_pointer();
}

} // namespace

void button::init(int org_x_, int org_y_, const std::string& title_, bool enable_) {
    const saved_position position;
    org_x = i16(org_x_);
    org_y = i16(org_y_);
    title = title_.substr(0, max_string);
    enable = enable_;
    hi_flag = false;

    hot_key = ' ';
    // With several marks the last one that has a character after it wins. Writing i + 1 < size,
    // not i < size - 1, keeps an empty title from wrapping the unsigned bound.
    for (std::size_t i = 0; i + 1 < title.size(); ++i)
        if (title[i] == '^') hot_key = static_cast<unsigned char>(title[i + 1]);

    // For "^Run" at (100, 50), w is 16: the face is 80 .. 120 by 44 .. 56 and the text starts at
    // (84, 47).
    const int w = text_width(title) / 2;
    rect::operator=(corners(org_x - w - 4, org_y - 6, org_x + w + 4, org_y + 6));
    text_x = i16(x1 + 4);
    text_y = i16(y1 + 3);

    draw_button(*this, button_look::raised);
    position.restore();
}

void button::get_org(int& x, int& y) const {
    x = org_x;
    y = org_y;
}

bool button::check_enable() const {
    return enable;
}

void button::highlight() {
    hi_flag = true;
    redraw_title(*this);
}

void button::unhighlight() {
    hi_flag = false;
    redraw_title(*this);
}

bool button::is_cursor(int x, int y) {
    if (!contains(x, y)) return false;

    MoveTo(x, y);
    PointerToXY(1, 1);
    // The driver counts hides, so each PointerOff here needs its own PointerOn. The pointer is
    // shown again before the wait, so it is visible while the button is held.
    PointerOff();
    draw_button(*this, button_look::pressed);
    PointerOn();
    PointerToXY(x, y);

    // Held until the left button is released, wherever the pointer goes meanwhile.
    user.left = true;
    // Setting user.left beforehand forces at least one poll; without a driver that poll reports
    // the button up and the loop ends. The position goes into locals, so user.PointerX and
    // PointerY keep their values.
    std::uint16_t px = 0, py = 0;
    while (user.left) PollMouse(px, py, user.left, user.center, user.right);

    PointerToXY(1, 1);
    PointerOff();
    draw_button(*this, button_look::raised);
    PointerOn();
    PointerToXY(x, y);
    MoveTo(x, y);
    return true;
}

// --- cursr ---------------------------------------------------------------------------------

namespace {

// Derives the end points from org_x, org_y and ln, so it must run after any of them changes. With
// org_y 100 and ln 50 the line runs from 92 to 140.
void place_cursor_line(cursr& c) {
    c.x1 = c.org_x;
    c.x2 = c.org_x;
    c.y1 = i16(c.org_y - 8);
    c.y2 = i16(c.org_y + c.ln - 10);
}

} // namespace

void cursr::init(int org_x_, int org_y_, int ln_, int color_, char name_) {
    org_x = i16(org_x_);
    org_y = i16(org_y_);
    ln = i16(ln_);
    color = i16(color_);
    name = name_;
    place_cursor_line(*this);
}

void cursr::draw() {
    SetColor(color);
    SetLineStyle(SolidLn, 0, NormWidth);
    MoveTo(org_x, org_y);
    SetWriteMode(XORPut);
    Line(x1, y1, x2, y2);
    // The offset of 3 puts the middle column of the y and t tags on the line. The tags stay clear
    // of its ends, so XOR does not cancel shared pixels.
    draw_cursor_tag(name, org_x - 3, y1 - 10);
    draw_cursor_tag(name, org_x - 3, y2 + 3);
}

void cursr::move(int dx) {
    hide_pointer();
    // This first draw erases, so the cursor must be on the screen already and org_x still
    // unchanged; on a hidden cursor it would leave a copy behind.
    draw();
    org_x = i16(org_x + dx);
    place_cursor_line(*this);
    draw();
    recover_pointer();
}

void cursr::get_org(int& x, int& y) const {
    x = org_x;
    y = org_y;
}

// --- dsply ---------------------------------------------------------------------------------

void dsply::init(int org_x_, int org_y_, int half_width, const std::string& label) {
    const saved_position position;
    name = label.substr(0, max_string);
    // An empty value counts as already shown, so a first set_data("") draws nothing.
    display_data.clear();
    org_x = i16(org_x_);
    org_y = i16(org_y_);
    // With org_x 200 and half_width 40 the field spans 156 .. 244 and the label starts at 160; a
    // two-character label puts the value at 180.
    rect::operator=(corners(org_x - half_width - 4, org_y, org_x + half_width + 4, org_y + 7));
    text_x = i16(x1 + 4);
    text_y = i16(y1 + 1);
    MoveTo(text_x, text_y);
    draw_marked_text(name, false, true);
    data_x = i16(text_x + text_width(name) + 4);
    data_y = text_y;
    position.restore();
}

void dsply::set_data(const std::string& value) {
    const std::string v = value.substr(0, max_string);
    if (v == display_data) return;
    const saved_position position;
    // Erases by rewriting the old value in the back colour, so display_data must still hold it
    // here.
    SetColor(look.colors[back_color]);
    messagexy(data_x, data_y, display_data);
    display_data = v;
    MoveTo(data_x, data_y);
    draw_marked_text(display_data, false, true);
    position.restore();
}

void dsply::get_org(int& x, int& y) const {
    x = org_x;
    y = org_y;
}

bool dsply::is_cursor(int x, int y) const {
    return contains(x, y);
}

// --- name ----------------------------------------------------------------------------------

void name::set_org(int x, int y) {
    text_x = i16(x);
    text_y = i16(y);
    // 72 is nine characters of 8 pixels, the length the rename dialog lets the user type.
    a = i16(x);
    b = i16(y);
    c = i16(x + 72);
    d = i16(y + 8);
}

// A name is at most 255 characters long; a label fits and draws no more of a longer text.
void name::fit(const std::string& text) {
    c = i16(a + text_width(text.substr(0, max_string)));
}

void name::draw(const std::string& text) {
    // Undoes any narrowing by fit, so that the whole nine-character area is cleared and not just
    // the width of the last name.
    c = i16(a + 72);
    SetFillStyle(SolidFill, look.colors[back_color]);
    Bar(a, b, c, d);
    SetColor(look.colors[fore_color]);
    messagexy(text_x, text_y, text.substr(0, max_string));
}

void name::check_cursor(int x, int y, std::string& text) {
    if (!(a <= x && x <= c && b <= y && y <= d)) return;
    // Capturing by reference works because rename_dialog calls accept before it returns and does
    // not keep it.
    rename_dialog(text, [this, &text](const std::string& edited) {
        text = edited;
        draw(text);
    });
}

void rename_dialog(const std::string& text, const std::function<void(const std::string&)>& accept) {
    // On a 640 x 480 screen without SPECIAL this is (169, 189) .. (519, 239).
    gwindowrec w{rect::at(get_maxx() / 2 - 150, GetMaxY() / 2 - 50, 350, 50)};

    hide_pointer();
    open_window(w, rename_fill, rename_border);
    messagexy(w.x1 + 20, w.y1 + 20, "Enter signal name : ");
    std::string edited = text;
    unsigned char key = 0;
    // The prompt is 20 characters, 160 pixels from x1 + 20, so the entry starts right after it at
    // x1 + 180. The editor works on a copy, which leaves the caller's text untouched on Esc.
    input(edited, 9, w.x1 + 180, w.y1 + 20, Printable, Term, key);
    if (key != ESC) accept(edited);
    close_window(w);
    recover_pointer();
}

} // namespace tarvik

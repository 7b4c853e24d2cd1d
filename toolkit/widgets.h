// Widget objects: the small plain records the analyser's screen is built from. Each one
// remembers its geometry, draws itself in the colours of the table `colors` and answers
// whether a screen point lies on it. They are aggregates without virtual operations: value-
// initialise them (name{}) and bring them to life with init (a name with set_org; the text
// a name shows is the caller's). Rectangles include both corners; hit tests include the
// border pixels.
//
// Text is the 8 x 8 font: a string of n characters is 8n pixels wide. In titles and labels
// a "^" marks the next character as the hot key: the "^" is not drawn but counts in widths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/rect.h"

namespace tarvik {

// The maximum screen x used by all layout: 675 with the switch SPECIAL, else GetMaxX.
int get_maxx();

// Writes text at the current position, character by character, skipping each "^" and
// drawing the character after it in the marked colour (red 4 when enabled and in colour,
// otherwise the plain colour). Plain colour: fore (monochrome), highlight (highlighted),
// text (enabled), disable (not enabled).
void draw_marked_text(const std::string& text, bool highlighted, bool enabled);

// A box is its rectangle (x1, y1, x2, y2), which is also its hit area.
struct box : rect {
    // Stores the corners, fills the rectangle (box colour; back colour in monochrome) and
    // outlines it in the fore colour.
    void init(int x1, int y1, int x2, int y2);
    void get_org(int& x1, int& y1, int& x2, int& y2) const;
    bool is_cursor(int x, int y) const;
};

struct selector : box {
    char data = 0; // '0', '1' or 'X' in the trigger dialog

    // A rectangle one pixel outside the box, in the fore colour.
    void outline();
    // Stores ch and writes it at (x1 + 2, y1 + 2) without erasing what was there.
    void set_data(char ch);
    char get_data() const;
    // Steps X -> 0 -> 1 -> X (any other character stays) and redraws it, with the pointer
    // moved away to (1, 1) meanwhile and then put at (x, y).
    void bump_data(int x, int y);
};

// The rectangle (x1, y1, x2, y2) is the button's face and hit area.
struct button : rect {
    std::int16_t text_x = 0, text_y = 0;
    std::int16_t org_x = 0, org_y = 0;
    bool enable = false;
    bool hi_flag = false;
    std::string title;
    unsigned char hot_key = 0; // the marked letter, or a space

    // Centred on (org_x, org_y): 8n + 9 pixels wide and 13 high for a title of n characters
    // ("^" counted). Draws the raised look and restores the graphics position.
    void init(int org_x, int org_y, const std::string& title, bool enable);
    void get_org(int& x, int& y) const;
    bool check_enable() const;
    void highlight();   // redraws the title highlighted, pointer hidden meanwhile
    void unhighlight(); // redraws the title in the normal colours
    // False at once for a point off the button. On it, plays the press (pressed look until
    // the left button is released, then the raised look) and returns true; the pointer is
    // put back at (x, y) and so is the graphics position.
    bool is_cursor(int x, int y);
};

struct cursr {
    std::int16_t org_x = 0, org_y = 0;
    std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::int16_t color = 0;
    std::int16_t ln = 0;
    char name = 0; // 'x', 'y' or 't' select a tag; any other draws none

    // Stores the arguments; the line runs from (org_x, org_y - 8) to (org_x, org_y + ln - 10).
    // Draws nothing.
    void init(int org_x, int org_y, int ln, int color, char name);
    // Toggles the cursor (XOR): line and the tag above and below. Leaves the write mode XOR.
    void draw();
    // Removes the cursor, moves it by dx and draws it again, pointer hidden meanwhile.
    void move(int dx);
    void get_org(int& x, int& y) const;
};

// The rectangle (x1, y1, x2, y2) is the field's hit area: the label and the value.
struct dsply : rect {
    std::int16_t text_x = 0, text_y = 0;
    std::int16_t data_x = 0, data_y = 0;
    std::int16_t org_x = 0, org_y = 0;
    std::string display_data;
    std::string name;

    // Draws the label (centre x org_x, top y org_y); the value goes 4 pixels after it.
    void init(int org_x, int org_y, int half_width, const std::string& label);
    // Redraws the value only when it differs from the one shown (the old one is erased).
    void set_data(const std::string& value);
    void get_org(int& x, int& y) const;
    bool is_cursor(int x, int y) const;
};

// A trace name's label: its place on the screen and the rectangle a click renames it in.
// The name itself is the caller's (the capture's trace names): the label draws the text it
// is given.
struct name {
    std::int16_t a = 0, b = 0, c = 0, d = 0; // left, top, right, bottom
    std::int16_t text_x = 0, text_y = 0;

    // Places the label: rectangle nine characters wide and one line high at (x, y).
    void set_org(int x, int y);
    // Narrows the rectangle to `text` (a name just given). Draws nothing.
    void fit(const std::string& text);
    // Clears the nine-character rectangle and writes `text`.
    void draw(const std::string& text);
    // On a point inside the rectangle, runs the rename dialog on `text`: an accepted edit
    // goes into `text` and is drawn. Elsewhere does nothing.
    void check_cursor(int x, int y, std::string& text);
};

// The rename dialog, the program's one: "Enter signal name : " in a window at the middle of
// the screen and a line editor of nine characters offered `text`. Unless the edit ends with
// Esc, `accept` gets the edited text while the window is still open (the trace names lie
// left of it), and the window closes after.
void rename_dialog(const std::string& text, const std::function<void(const std::string&)>& accept);

} // namespace tarvik

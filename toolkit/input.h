// Text entry and messages: the two line editors every dialog types into, the two text
// writers, and the pair that takes the mouse pointer out of the way while drawing.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace tarvik {

// A set of the 256 character codes. Codes index it as unsigned values: use in_set.
using CharSet = std::bitset<256>;

// The set of the codes lo .. hi, both included.
CharSet char_range(unsigned char lo, unsigned char hi);
// The set of the codes listed.
CharSet char_set(std::initializer_list<unsigned char> codes);
inline bool in_set(const CharSet& set, unsigned char ch) {
    return set.test(ch);
}
inline bool in_set(const CharSet& set, char ch) {
    return set.test(static_cast<unsigned char>(ch));
}

// Codes 32 .. 127: the characters a field accepts.
extern const CharSet Printable;
// Ctrl-E, Tab, Enter, Ctrl-X, Esc, F2, Up, Down: the keys that end an entry.
extern const CharSet Term;

// Toolkit flags: both false at start and never set; drawing tests monograph together with
// mono_flag, so monochrome drawing follows mono_flag alone.
extern bool monograph;
extern bool ega_detected;
// Pointer position remembered by hide_pointer.
extern std::uint16_t lastx, lasty;

// True when drawing uses the monochrome colour choices (monograph or mono_flag).
bool monochrome();

// Writes text with OutText at the current position in the current colour; the position
// advances 8 pixels per character.
void message(const std::string& text);
// MoveTo(x, y), then message(text).
void messagexy(int x, int y, const std::string& text);

// Moves the pointer to (1, 1), hides it and remembers PointerX, PointerY in lastx, lasty.
void hide_pointer();
// Shows the pointer and puts it at (lastx, lasty). Pair every hide_pointer with one.
void recover_pointer();

// Edits text in place at (x, y), the top-left corner of its first character. max_len limits
// the typed length (an initial value that is longer is kept whole); only characters in
// `allowed` enter; a key in `term` (tested in upper case) ends the entry and is returned in
// `key`, upper-cased. The edited text is in `text` whatever the ending key. The current
// colour is left as the editor's last drawing set it (the back colour, after the mark is
// hidden): a caller that writes more sets its colour first.
void input(std::string& text, int max_len, int x, int y, CharSet allowed, CharSet term,
           unsigned char& key);
// The same editor; a press of the left mouse button while it waits for a key ends the entry
// at once with key = '!'.
void special_input(std::string& text, int max_len, int x, int y, CharSet allowed, CharSet term,
                   unsigned char& key);

} // namespace tarvik

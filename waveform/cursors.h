// Cursors and time measurement: the X cursor, the Y cursor and the trigger mark drawn over
// the diagram, the dialogs and the drag that move the cursors, and the conversions between
// sample counts and time texts.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

void create_cursors(); // places and draws the marks that lie in the window
void undraw_cursors(); // erases the marks drawn by the last create_cursors

// True while buffer index p lies in the window: x_offset <= p <= x_offset +
// samples_per_screen. Only such marks are drawn.
bool cursor_visible(std::int32_t p);

// A time text: which 1 the X cursor from the trigger point, 2 the Y cursor from it, 3 the
// distance between them, 4 the count n from the trigger point. The value is right-aligned
// in 8 characters with 3 decimals, then a space and the unit ("us", "ms", "sec"). A
// timebase without a sample period gives 0.000 and no unit.
void get_sample_time(std::string& text, int which, std::int32_t n = 0);

// Reads a typed time ("12.5", "3 ms", "1 000 us") as a sample count from the trigger
// point at the present timebase. False when the text is no time. Without a sample period
// (FAST before any calibration) time 0 is the trigger (count 0) and any other time false.
bool convert(const std::string& text, std::int32_t& t);
// The timebase is FAST and has no sample period yet (no FAST Run has calibrated it).
bool fast_period_missing();

// Deletes leading spaces.
void trim(std::string& s);

void set_x_cursor();         // the X-cursor dialog: a click on an event or a typed time
void set_y_cursor();         // the Y-cursor dialog
void move_cursor(int which); // drags cursor 1 (X) or 2 (Y) while the left button is down

} // namespace tarvik

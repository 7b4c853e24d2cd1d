// Cursors and time measurement: the X cursor, the Y cursor and the trigger mark drawn over
// the diagram, the dialogs and the drag that move the cursors, and the conversions between
// sample counts and time texts.
#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

// The marks over the diagram and on the pan bar (create_cursors, locate) and the cursors a
// dialog or a drag moves (move_cursor: X and Y only); also the index of a mark's object,
// layout.cursor[1 .. 3].
enum class cursor_mark : int { x = 1, y = 2, trigger = 3 };
inline constexpr cursor_mark cursor_marks[] = {cursor_mark::x, cursor_mark::y,
                                               cursor_mark::trigger};

// The times get_sample_time writes: the status panel's first three fields (the X cursor,
// the Y cursor and the X-to-Y distance, its fields 1 .. 3) and a count of samples.
enum class sample_time : int { x_cursor = 1, y_cursor = 2, x_to_y = 3, count = 4 };

void create_cursors(); // places and draws the marks that lie in the window
void undraw_cursors(); // erases the marks drawn by the last create_cursors

// True while buffer index p lies in the window: x_offset <= p <= x_offset +
// samples_per_screen. Only such marks are drawn.
bool cursor_visible(std::int32_t p);

// A time text: the X cursor from the trigger point, the Y cursor from it, the distance
// between them, or the count n from the trigger point. The value is right-aligned
// in 8 characters with 3 decimals, then a space and the unit ("us", "ms", "sec"). A
// timebase without a sample period gives 0.000 and no unit.
void get_sample_time(std::string& text, sample_time which, std::int32_t n = 0);

// Reads a typed time ("12.5", "3 ms", "1 000 us") as a sample count from the trigger
// point at the present timebase. False when the text is no time. Without a sample period
// (FAST before any calibration) time 0 is the trigger (count 0) and any other time false.
bool convert(const std::string& text, std::int32_t& t);
// The timebase is FAST and has no sample period yet (no FAST Run has calibrated it).
bool fast_period_missing();

// Deletes leading spaces.
void trim(std::string& s);

void set_x_cursor(); // the X-cursor dialog: a click on an event or a typed time
void set_y_cursor(); // the Y-cursor dialog
// Drags the X or the Y cursor while the left button is down; the trigger mark stays.
void move_cursor(cursor_mark which);

} // namespace tarvik

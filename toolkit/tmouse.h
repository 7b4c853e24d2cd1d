// TMouse: the analyser's only contact with the mouse, through the resident driver's software
// interrupt 33h. Every caller polls (PollMouse); nothing is event-driven. Without a driver
// every operation is without effect and PollMouse reports a still mouse with no button down.
//
// Positions are driver coordinates, which in the 640 x 480 graphics mode are screen pixels.
#pragma once

#include <cstdint>

namespace tarvik {

extern bool mouse_present;       // a driver was found at start-up
extern std::int16_t ButtonCount; // buttons reported by the start-up reset; 0 without a driver

// Start-up of the module: detects the driver from the vector of interrupt 33h (nil, or a
// vector whose first code byte is IRET, means none). Without a driver it writes the notice
// "No mouse detected. Mouse functions may be accessed from the keyboard." on standard output
// and waits 2000 ms; with one it resets the driver and records ButtonCount. The program's
// start-up calls it once, after the console and before the graphics screen opens.
void mouse_unit_init();

void ResetMouse(); // function 0; the program sets the ranges itself afterwards
void PointerOn();  // function 1; one PointerOn undoes one PointerOff
void PointerOff(); // function 2; the driver counts hides
// Function 3: position (CX, DX) and buttons (BX bit 0 left, bit 1 right, bit 2 center).
void PollMouse(std::uint16_t& x, std::uint16_t& y, bool& left, bool& center, bool& right);
void PollMouse(int& x, int& y, bool& left, bool& center, bool& right);
void PointerToXY(int x, int y); // function 4
// The program's own polls: position and buttons into `user` (PointerX, PointerY, left,
// center, right); and polling until the left or the right button is up.
void poll_user();
void wait_left_up();
void wait_right_up();
// Functions 7 and 8. Note the order: the maximum comes first.
void SetColumnRange(int max, int min);
void SetRowRange(int max, int min);

// Turns the key code of an Alt-letter or Alt-digit combination (scan code + 128, as ScanKey
// delivers it) into the upper-case letter or the digit; every other code stays as it is.
void xlat_alt(unsigned char& ch);
// The same, as a value: xlat_alt(ScanKey()).
unsigned char xlat_alt_of(unsigned char ch);

} // namespace tarvik

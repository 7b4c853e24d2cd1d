// Console: the BIOS key buffer, the speaker, Delay, and the text screen used for the last
// message before the program stops (standard output here).
//
// Who may call: the program thread. The key buffer is filled by the machine's own
// keyboard handler (vector 09h), raised on a host thread at every key press.
#pragma once

#include <string_view>

namespace tarvik {

// True when a key code waits in the buffer. Polling with nothing pending lets the host
// sleep briefly, so a program that loops on KeyPressed does not burn a core.
bool KeyPressed();
// Waits for and returns the next code: a character, or 0 followed (next call) by the scan
// code of an extended key.
char ReadKey();

// Closing the window (or SIGINT/SIGTERM): the handler the program registers here runs on the
// program thread at its next keyboard poll (KeyPressed, ReadKey), once, wherever that poll
// is (the command loop or a dialog); it ends the program (Halt), so that an open dialog is
// not finished by a key it never got. Without a handler (or while it runs) the program is
// fed Esc keys instead. A capture loop that does not poll the keyboard gets its Esc through
// the keyboard interrupt and returns to a poll.
void set_close_handler(void (*handler)());
// SIGINT: the handler registered here runs as the close handler does (next keyboard poll,
// once); it ends the program as Ctrl-C does. Without one the program is fed Ctrl-C keys.
void set_break_handler(void (*handler)());
// True from the moment the window is closed (or SIGINT/SIGTERM arrives) until the run ends.
// An atomic load: an interrupt handler may ask it.
bool closing_requested();

// Waits ms milliseconds of the platform clock (scaled in tests, see host.h); a run that is
// closing does not wait, so that closing is not held up by a message's pause.
void Delay(unsigned ms);
void Sound(unsigned hz); // a square wave through the host's audio; silent headless
void NoSound();

// Text screen (standard output): the window, colours and cursor calls are accepted and
// keep no state that matters for a line-oriented output.
void Window(int x1, int y1, int x2, int y2);
void GotoXY(int x, int y);
void TextColor(int color);
void TextBackground(int color);
void LowVideo();
void ClrEol();
// Writes text (Write) or a line (WriteLn) on standard output and flushes it.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});

} // namespace tarvik

// The machine's insides shared by the console, the DOS services, the mouse driver and the
// host: the BIOS key buffer and its read, the idle pacer and closing (key_buffer.cpp), the
// keyboard controller as the handlers read it, the vectors' start-up state and the
// machine's own 08h and 09h handlers (interrupts.cpp), and the sound hook. What the
// machine needs from the rooms above it (the presenter's wake, the Esc of closing, the
// screen's changes) comes through hooks they install or calls they make, never a call up.
// The mouse driver has its own header (mouse_driver.h). Nothing outside platform/ includes
// this header.
//
// Threads: the key buffer and the idle pacer may be called from any thread; the hooks are
// atomics; the vector table is written by the program thread and read everywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik::platform {

// --- BIOS key buffer ---------------------------------------------------------------------
// (scan code << 8 | character) words, filled by the machine's keyboard handler (vector
// 09h) and read by KeyPressed/ReadKey.
constexpr std::size_t key_buffer_capacity = 64;

bool key_buffer_push(std::uint16_t word); // false when full (the key is lost, as on a PC)
void key_buffer_clear();                  // also forgets a half-read extended key
// True when nothing is waiting: no word in the buffer and no scan code of an extended key
// half-read by ReadKey.
bool key_buffer_empty();
// Waits until the buffer has room for one more word, at most `timeout`. False on timeout.
bool key_buffer_wait_room(std::chrono::milliseconds timeout);
// KeyPressed and ReadKey (runtime/crt.h) on the program thread: whether a key is waiting
// (polling counts for the idle pacer; while closing, an Esc is fed first), and the next
// character, waiting for one (an extended key gives 0, then its scan code).
bool bios_key_pressed();
char bios_read_key();

// --- Idle pacing -------------------------------------------------------------------------
// The program polled (keyboard or mouse) and found nothing pending. Counts the poll and,
// when it has polled repeatedly without anything pending and without drawing since the
// last empty poll, sleeps until something its polls could see arrives: input (keys, the
// mouse, a warp the window applies), closing, the end of the shell, or a tick of a timer
// handler the program installed (program_timer_ticked).
void idle_poll();
// True while the program sleeps in idle_poll and nothing has woken it since it began.
bool idle_pacer_asleep();
// The longest one sleep of the pacer lasts: 0 (at start-up), until something arrives. The
// tests' machine, whose program thread is the test's own, which brings the input between its
// polls, sets a few milliseconds (tests/test_machine.h).
void set_idle_nap_limit(std::chrono::milliseconds limit);
// Vector 08h ran a handler of the program's (raise_interrupt): wakes a sleeping idle
// pacer, since that handler's flag may be what the program polls for. Any thread.
void program_timer_ticked();
// The program has done work that shows nowhere on the screen (it sent bytes to the printer):
// its next empty poll counts as the first of a streak again, so a long printout that tests
// for a key between its lines is not slowed down by the pacer. Cheap enough to call per byte.
void note_work();
// Counts the polls of the program that found nothing pending (the headless `idle` waits
// for one after all input has been taken).
std::uint64_t idle_polls();
// Empty polls in a row with nothing drawn and no work done between them (0 after any).
int quiet_polls();
// True while the program waits in ReadKey for a key (it is polling for more).
bool waiting_for_key();
// Wakes a program sleeping in idle_poll or ReadKey: new input, or the run is closing.
void input_arrived();
// The screen changed (the framebuffer calls it at every change): the next empty poll
// counts as the first of a streak again.
void note_drawn();

// --- Closing -----------------------------------------------------------------------------
// Set when the window closes or SIGINT/SIGTERM arrives: the program is fed Esc keys (Ctrl-C
// for SIGINT) until it ends (one whenever it polls the keyboard with an empty buffer).
// close: the window's close or SIGTERM, which ends the program as Esc does (settings
// saved); interrupt: SIGINT, which ends it as Ctrl-C does. The first reason stays.
enum class close_reason : std::uint8_t { none, close, interrupt };
// Makes the wake-up that closing_wake_fd gives (once, at the machine's start, before any
// signal handler may call closing_from_signal).
void closing_init();
void set_closing(bool closing); // true: begin_closing(close); false: closing ends (a new run)
void begin_closing(close_reason why);
// The part of begin_closing a signal handler may do (atomics and a write): the flag, the
// reason and the wake-up; the host's next tick wakes the key buffer's waiters.
void closing_from_signal(close_reason why);
bool closing();
close_reason closing_reason();
// A descriptor that is readable while the run is closing (-1 before closing_init), for a
// wait on something else to sleep on beside it (poll).
int closing_wake_fd();
// Sleeps for `span`, or less if the run is closing; false when closing ended it.
bool sleep_unless_closing(std::chrono::nanoseconds span);
// The keyboard path for one Esc (make and break through vector 09h): the feeder the host
// installs at start-up; nothing without one.
void feed_close_key();
void set_close_key_feeder(void (*feeder)());
// The program's close handler (set_close_handler in runtime/crt.h): run once, on the
// program thread, instead of the first Esc.
void install_close_handler(void (*handler)());
// The program's SIGINT handler (set_break_handler in runtime/crt.h), run as the close
// handler is, when the reason is interrupt.
void install_break_handler(void (*handler)());

// --- Keyboard controller -----------------------------------------------------------------
// The buffer word the machine's keyboard handler stores for the next make code `make`.
void set_pending_key(std::uint8_t make, std::uint16_t word);
// The keyboard controller's data register (port 60h), as the handlers read it; the host
// writes it with keyboard_controller_put (platform/machine/devices.h).
std::uint8_t keyboard_controller_read();

// --- Vectors -----------------------------------------------------------------------------
// Puts the table back to the machine's start-up state: every vector iret_stub except 08h
// (time of day), 09h (keyboard) and 33h (the mouse driver, or iret_stub without a mouse).
void vectors_reset(bool with_mouse);
// Time-of-day ticks counted by the machine's own vector 08h handler.
std::uint32_t time_of_day_ticks();

// --- Start-up lines -----------------------------------------------------------------------
// With no terminal to read them (started from the desktop), the lines of the start-up are
// also kept for the window to show once (startup_lines.cpp). The host begins the recording
// before the machine starts; the console's lines and the machine's own are recorded; the
// program's first empty poll ends the start-up. Any thread.
void startup_lines_begin();
void startup_line(std::string_view line);
void startup_lines_end();
// The lines once the start-up is over (or the program has ended before it was), each with
// its newline; empty before, after the first take, and when none was recorded.
std::string take_startup_lines(bool program_ended);

// --- Sound ---------------------------------------------------------------------------------
// The presenter's square wave (hz 0: silence). Without a hook, Sound is silent.
using sound_hook = void (*)(unsigned hz);
void set_sound_hook(sound_hook hook);
void play_sound(unsigned hz); // Sound and NoSound (runtime/crt.h)

} // namespace tarvik::platform

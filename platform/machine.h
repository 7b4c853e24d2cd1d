// The machine's insides shared by the console, the DOS services, the mouse driver and the
// host (platform/crt.cpp, dos.cpp, mouse_driver.cpp, host*.cpp). Nothing outside platform/
// includes this header.
//
// Threads: the key buffer, the idle pacer and the mouse driver's host side may be called
// from any thread; the vector table is written by the program thread and read everywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// --- Idle pacing -------------------------------------------------------------------------
// The program polled (keyboard or mouse) and found nothing pending. Counts the poll and,
// when it has polled repeatedly without anything pending and without drawing since the
// last empty poll, sleeps a few milliseconds or until input arrives.
void idle_poll();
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

// --- Closing -----------------------------------------------------------------------------
// Set when the window closes or SIGINT/SIGTERM arrives: the program is fed Esc keys until
// it ends (one whenever it polls the keyboard with an empty buffer).
void set_closing(bool closing);
bool closing();
// The keyboard path for one Esc (make and break through vector 09h).
void feed_close_key();

// --- Keyboard controller and keyboard path -------------------------------------------------
// Press and release one key: the make code goes to the keyboard controller, vector 09h is
// raised, then the same for the break code. The buffer word for the make code is held by
// the host for the machine's own handler. Serialised: one key at a time from any thread.
// With may_wait, a thread other than the program thread first waits for room in the buffer.
struct pc_key;
void deliver_key(const pc_key& key, bool may_wait);
// The buffer word the machine's keyboard handler stores for the next make code `make`.
void set_pending_key(std::uint8_t make, std::uint16_t word);
// The keyboard controller's data register (port 60h), as the handlers read it; the host
// writes it with keyboard_controller_put (platform/devices.h).
std::uint8_t keyboard_controller_read();

// --- Vectors -----------------------------------------------------------------------------
// Puts the table back to the machine's start-up state: every vector iret_stub except 08h
// (time of day), 09h (keyboard) and 33h (the mouse driver, or iret_stub without a mouse).
void vectors_reset(bool with_mouse);
// The program's arguments as ParamStr gives them (1 .. ParamCount).
void set_program_args(std::vector<std::string> args);
// Time-of-day ticks counted by the machine's own vector 08h handler.
std::uint32_t time_of_day_ticks();

// --- Command interpreter ----------------------------------------------------------------
// --shell=CMD (empty: $SHELL, else /bin/sh).
void set_shell_command(std::string command);
// True while Exec runs the shell: the window is hidden and SIGINT belongs to the shell.
bool shell_running();

// --- Mouse driver --------------------------------------------------------------------------
void mouse_driver_entry();         // the vector 33h handler (registers through intr_registers())
void mouse_driver_reset_machine(); // power-on state: pointer centred, hidden, no buttons
// True when the program has polled the mouse since the host's last change of it (or no
// driver is installed: nobody would ever poll it).
bool mouse_changes_taken();
// True when a scripted change may follow: the program has reset or polled its driver since
// the machine started, and has polled it since the last change. The script host waits for
// this (or for a program waiting for keys alone) before each mouse change, so that no
// scripted press goes unseen although the driver reports only the present.
bool mouse_change_may_follow();
// The driver has a new position for the host's pointer (host::take_pointer_warp): wakes the
// presenter. Called from the program thread.
void pointer_warp_requested();

// --- Sound ---------------------------------------------------------------------------------
// The presenter's square wave (hz 0: silence). Without a hook, Sound is silent.
using sound_hook = void (*)(unsigned hz);
void set_sound_hook(sound_hook hook);

} // namespace tarvik::platform

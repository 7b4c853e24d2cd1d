// The mouse driver behind interrupt 33h, and the mouse as the host moves it: the hand's
// moves and buttons, the pointer as drawn, the warps (host/host.h hands these on as
// host::mouse_move and the like).
//
// Threads: mouse_driver_entry runs on the program thread (through Intr); the rest may be
// called from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace tarvik::platform {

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
// Called on the program thread when the driver has a new position for the host's pointer
// (host::take_pointer_warp): the host installs its presenter's wake at start-up. Without
// a hook the warp waits for the presenter's next look.
void set_pointer_warp_hook(void (*hook)());

// --- The host's side -------------------------------------------------------------------
enum class mouse_button { left, right, center };
// The hand moved the mouse to screen pixel (x, y), or pressed or released a button.
void mouse_move(int x, int y);
void mouse_set_button(mouse_button b, bool down);
// Where the pointer is drawn: the newest position, also before the program polled it.
struct pointer_state {
    int x, y;     // screen pixels
    bool visible; // the driver's hide counter says shown
};
pointer_state mouse_pointer();
// The program's latest warp, once per warp (host::take_pointer_warp).
struct pointer_warp {
    int x, y; // screen pixels
};
std::optional<pointer_warp> take_pointer_warp(std::uint64_t& last);

} // namespace tarvik::platform

// The mouse driver behind interrupt 33h: the machine's side of it. The host's side (the
// mouse as the hand moves it, the pointer as drawn, the warps) is declared in host/host.h
// and implemented beside this in mouse_driver.cpp.
//
// Threads: mouse_driver_entry runs on the program thread (through Intr); the rest may be
// called from any thread.
#pragma once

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
// The driver has a new position for the host's pointer (host::take_pointer_warp): wakes the
// presenter. Called from the program thread.
void pointer_warp_requested();

} // namespace tarvik::platform

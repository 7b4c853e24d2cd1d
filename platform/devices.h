// The PC's devices on the I/O port bus and the interval timer's thread.
//
//   port            device
//   40h..43h        interval timer 8253/8254 (channel 0 modelled in full, 1193182 Hz)
//   20h, 21h        first interrupt controller  (writes counted and logged; EOI 20h)
//   A0h, A1h        second interrupt controller
//   60h             keyboard controller: the last scan code (keyboard_controller_put)
//   378h, 278h, 3BCh parallel ports (simulated, ppdev, direct io, or absent: FFh)
//   --zr16=BASE     the simulated ZR16 capture card at BASE .. BASE + 3
//
// Who may call: devices_init/devices_shutdown from the thread that owns the machine (the
// host, or a test); keyboard_controller_put from any thread; the statistics from any thread.
// The devices themselves are the program thread's, except the interrupt controllers and the
// keyboard controller, which the handlers on host threads may use.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host.h"

namespace tarvik::platform {

// Builds every device of `opts` (ports of opts.lpt over the default "378h simulated, 278h
// and 3BCh absent", the card of opts.zr16, the signal source of opts.source), sets channel 0
// to the system rate (mode 3, divisor 65536) and starts the timer thread, which raises
// vector 08h at channel 0's rate. On a bad source, port base or port kind it builds nothing,
// returns false and puts one line in *error (the host prints it and exits with status 2).
// A real port that cannot be opened, claimed or permitted is not an error: one line on
// standard output names it and why, and the port reads as absent. Calling it again first
// shuts the previous devices down.
bool devices_init(const host::options& opts, std::string* error = nullptr);

// Stops the timer thread and releases every device handle (ppdev descriptors, io
// permissions). Idempotent.
void devices_shutdown();

bool devices_running();

// The host calls this with each make and break code before it raises vector 09h; a read of
// port 60h returns the last code stored. Any thread.
void keyboard_controller_put(std::uint8_t scan_code);

// --- Timer statistics (benchmarks, tests) -----------------------------------------------
struct timer_stats {
    std::uint64_t raised = 0; // vector 08h raised by the timer thread
    std::uint64_t merged = 0; // periods that passed without their own interrupt (late thread,
                              // unpaced only: paced periods are never merged)
};
timer_stats timer_thread_stats();

// Channel 0 as programmed now: the divisor (1 .. 65536; 0 while no count is loaded), its
// mode, and the steady_clock time (ns since the clock's epoch) at which the count was
// loaded: interrupt k of a periodic mode is due at loaded_ns + k * divisor / 1193182 s.
struct channel0_state {
    std::uint32_t divisor = 0;
    int mode = 0;
    std::int64_t loaded_ns = 0;
};
channel0_state timer_channel0();

constexpr double timer_input_hz = 1193182.0;

// Period k (k >= 1) of a count of `divisor` clocks loaded at loaded_ns (channel0_state) ends,
// and its interrupt is due, at this time; the timer thread and the bus schedule both use it.
std::int64_t tick_time_ns(std::int64_t loaded_ns, std::uint32_t divisor, std::uint64_t k);
// The first k whose tick_time_ns lies after t_ns (1 before the load).
std::uint64_t tick_index_after(std::int64_t loaded_ns, std::uint32_t divisor, std::int64_t t_ns);

// --- Lossless ticks ---------------------------------------------------------------------
// While pacing is on (the capture engine turns it on while it has vector 08h hooked), the
// timer raises every period of channel 0 and merges none: period k, once due, waits until
// the program has taken period k - 1 (made an access to the sampled port, card or timer
// since it) and then either waits for an interrupt (cpu_idle, port_bus.h) or has passed
// period k's time on the bus; then it restarts the program's bus schedule at period k's own
// time (taken up by the program's next access) and is raised. A late period is so raised
// as soon as the program has taken the one before, and sample k of a timed capture is the
// signals at tick k's time. A count loaded while pacing starts from its first period;
// turning pacing on or off goes on from the next period to come. Program thread.
void set_tick_pacing(bool on);

} // namespace tarvik::platform

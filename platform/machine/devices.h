// The PC's devices on the I/O port bus and the interval timer's thread. Each chip is a
// class of its own that installs its ports when made and removes them when destroyed
// (interval_timer.h, interrupt_controllers.h, keyboard_controller.h, sim_lpt.h, sim_card.h,
// real_lpt.h); devices_init puts the board together.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/port_bases.h"

namespace tarvik::platform {

struct lpt_choice {
    std::uint16_t base; // 0x378, 0x278, 0x3BC
    std::string kind;   // "sim", "sim-spp", "none", "io", or a ppdev device path
};

// The choices of the command line's device options, for every program that takes them
// (platform/host/device_args.h): the parallel port bases and the capture card's
// (port_bases.h), the kinds of --lpt (besides a ppdev device path, any KIND starting with
// "/").
struct lpt_kind {
    const char* kind;
    const char* help;
};
inline constexpr lpt_kind lpt_kinds[] = {
    {"sim", "the simulated port (378h's default)"},
    {"sim-spp", "a simulated port without the input direction"},
    {"none", "no port: every register reads FFh"},
    {"io", "direct port access (needs the privilege)"},
};
// A kind of the table, or a ppdev device path.
bool lpt_kind_known(std::string_view kind);

// The devices as the command line chooses them (host::options derives from this).
struct device_options {
    std::string source = "demo";       // --source=SPEC
    std::vector<lpt_choice> lpt;       // --lpt=BASE:KIND, in the order given
    std::optional<std::uint16_t> zr16; // --zr16=BASE
};

// Builds every device of `opts` (ports of opts.lpt over the default "378h simulated, 278h
// and 3BCh absent", the card of opts.zr16, the signal source of opts.source), sets channel 0
// to the system rate (mode 3, divisor 65536) and starts the timer thread, which raises
// vector 08h at channel 0's rate. On a bad source, port base or port kind it builds nothing,
// returns false and puts one line in *error (the host prints it and exits with status 2).
// A real port that cannot be opened, claimed or permitted is not an error: one line on
// standard output names it and why, and the port reads as absent. Calling it again first
// shuts the previous devices down.
bool devices_init(const device_options& opts, std::string* error = nullptr);

// Stops the timer thread and releases every device handle (ppdev descriptors, io
// permissions). Idempotent.
void devices_shutdown();

bool devices_running();

// The simulated port or card at an address, or nullptr when something else is there (none,
// or a test's fake put over it). The capture loops' readers: runtime/port_reader.h.
class sim_lpt;
class sim_card;
sim_lpt* sim_lpt_at(std::uint16_t base);
sim_card* sim_card_at(std::uint16_t base);

// The host calls this with each make and break code before it raises vector 09h; a read of
// port 60h returns the last code stored. Any thread.
void keyboard_controller_put(std::uint8_t scan_code);

// --- Timer statistics (benchmarks, tests) -----------------------------------------------
struct timer_stats {
    std::uint64_t raised = 0; // vector 08h raised by the timer (its thread, or paced ticks
                              // taken by the program)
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
// While pacing is on (the capture engine turns it on while it has vector 08h hooked), every
// period of channel 0 is raised and none merged: the program thread takes them itself, as a
// PC's CPU takes an interrupt, at its first access to a simulated device or a real port at
// or after the period's time, or in cpu_idle, which sleeps until the period is due
// (port_bus.h). Taking period k restarts the program's bus schedule at period k's own time
// and runs the vector's handler on the program thread; a late period is taken as soon as
// the program waits or reaches it, so sample k of a timed capture is the signals at tick
// k's time. A count loaded while pacing starts from its first period; turning pacing on or
// off goes on from the next period to come. The timer thread raises nothing meanwhile.
// Program thread.
void set_tick_pacing(bool on);

} // namespace tarvik::platform

// The I/O port bus: a table from port address to device, the devices' claims on their
// ports, the log of port accesses that tests read, the injection of fake devices, and the
// bus time that the simulated devices' (and the absent ports') accesses keep.
//
// inportb/outportb/inport/outport (runtime/ports.h) dispatch through the table; a port
// with no device reads all ones (FFh, FFFFh) and ignores writes, each access taking its bus
// slot as on a PC. A 16-bit access to a
// device that has only byte registers is two byte accesses, low byte at the port first.
//
// Capture loops do not dispatch per sample: they are templates over a reader type chosen
// once per capture (runtime/port_reader.h: lpt_reader_sim when the sampled port is the
// simulated one, else lpt_reader_bus), so that a simulated read inlines: its bus slot (a clock
// read, a compare, the wait for the slot), a compare with the cached levels and a few bit
// operations, no call, no lock. Reads through the inlined readers are not logged.
//
// Threads: the table is built by devices_init on the machine's thread and read by the
// program thread and, for the interrupt and keyboard controllers, by handlers on host
// threads. Fake devices are attached by tests while no capture runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "platform/machine/lpt_registers.h"
#include "platform/machine/sources/signal_source.h"

namespace tarvik::platform {

// --- Port numbers -----------------------------------------------------------------------
constexpr std::uint16_t pic1_command = 0x20;
constexpr std::uint16_t pic2_command = 0xA0;
constexpr std::uint16_t pit_channel0 = 0x40;
constexpr std::uint16_t pit_command = 0x43;
constexpr std::uint16_t keyboard_data = 0x60;

// The parallel port's registers and bits: lpt_registers.h.

// --- Bus time ----------------------------------------------------------------------------
// The simulated machine keeps a PC's schedule, not the host's (a host core can be taken away
// for tens of microseconds at a time, which a PC never does). Every program access to a
// register of the simulated port, the card or the interval timer takes one bus slot of
// bus_slot_ns, and sees the signals and the timer's count at its slot's time:
//   - an access that comes early (the wall clock has not reached its slot) waits for it;
//   - one that comes late is answered at once, at its own slot: the host was away, and the
//     schedule catches up at the host's speed within a few accesses;
//   - an access through the bus's dispatch (inportb and the like, outside the capture
//     loops) that comes late starts from the wall clock instead: the program may have
//     computed or paused between two such accesses, which is time a PC spends too;
//   - while the engine has the timer vector (set_tick_pacing, devices.h: a timed capture
//     or the FAST calibration) every access goes on with the schedule, and each tick, as
//     the program takes it, restarts it at the tick's own time; so the calibration's
//     capture starts at its tick and its latch of the count lies on the same schedule.
// An access to a port with no device takes its slot the same way, so that a capture from
// an absent port keeps the schedule and takes each paced tick (it reads all ones).
// Bus time never goes back. Times are steady-clock nanoseconds since its epoch.
//
// A host that falls behind by more than a whole capture (a machine stopped in a debugger)
// does not hang the program and does not drop the schedule: the capture runs on at the
// host's speed, every sample on its own slot (or tick), until it is done (at most 49 152
// reads at FAST, one sample a tick owed when timed); the first dispatched access outside
// the engine's timer hook is back on the wall clock.
constexpr std::int64_t bus_slot_ns = 1000; // one register access, as on a PC's ISA/LPC bus

inline std::int64_t wall_ns() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// The program's bus schedule, and the paced tick to come: the program thread's alone.
// While a capture paces itself by the timer (set_tick_pacing, devices.h) the program thread
// takes the timer's ticks itself, as a PC's CPU takes an interrupt between two instructions:
// in cpu_idle (below), which sleeps until the tick is due, or at an access well past the
// tick's time (accesses_before_tick). Taking tick k restarts the schedule at the tick's own time
// and runs vector 08h's handler on the program thread; none is merged or dropped.
constexpr std::int64_t no_tick_due = INT64_MAX;
struct bus_schedule {
    std::int64_t next_slot_ns = 0;
    bool paced = false;                     // set_tick_pacing is on
    std::int64_t tick_due_ns = no_tick_due; // paced: the time of the next tick to take
    int accesses_past_due = 0;              // accesses at or after it, not yet taken
};
inline bus_schedule program_bus;

// Takes the paced tick due at program_bus.tick_due_ns (interval_timer.cpp): the schedule
// restarts at its time, the next tick comes due, and vector 08h is raised. Program thread.
void take_paced_tick() noexcept;

// A capture that waits for its ticks makes at most three register reads between two waits
// (a 16-bit sample) and takes each tick in cpu_idle, even when a late host made a read pass
// the next tick's time (a real port's read is at the wall clock's time): taken there, its
// flag would be cleared by the loop that clears it before it waits, and the tick lost. A
// program that goes on past a tick's time for more accesses than that does not wait for it
// (the FAST calibration's capture) and takes it at the access; an access to the interval
// timer takes every tick due by its slot, so a latched count agrees with the ticks counted.
constexpr int accesses_before_tick = 4;

// The time of this access's slot. `from_dispatch`: the access comes through the bus's
// dispatch, not from a capture loop (see above).
inline std::int64_t bus_slot(bool from_dispatch) noexcept {
    bus_schedule& b = program_bus;
    std::int64_t t = b.next_slot_ns;
    std::int64_t now = wall_ns();
    if (now < t) {
        while (now < t) { // at most a slot: the schedule never runs ahead of the wall clock
            cpu_relax();
            now = wall_ns();
        }
    } else if (from_dispatch && !b.paced) {
        t = now;
    }
    if (t >= b.tick_due_ns && ++b.accesses_past_due >= accesses_before_tick)
        take_paced_tick(); // it restarts the schedule at or before t
    b.next_slot_ns = t + bus_slot_ns;
    return t;
}

// A real port's access: no slot, the bus time is the wall clock's.
inline void bus_real_access() noexcept {
    bus_schedule& b = program_bus;
    const std::int64_t now = wall_ns();
    if (now >= b.tick_due_ns && ++b.accesses_past_due >= accesses_before_tick) take_paced_tick();
    if (now > b.next_slot_ns) b.next_slot_ns = now;
}

// --- Waiting for an interrupt -----------------------------------------------------------
// cpu_idle: the program waits for an interrupt (the capture loops' wait for timer_flag, as
// a PC's program halts the CPU until one comes). It returns once an interrupt has been
// raised (its handler has run) since its last return, or cpu_wake was called; the caller
// looks at its flags and calls it again. It never spins, except on a real port just before
// a tick:
//   - while paced on the simulated machine it sleeps until the tick to come is due, takes it
//     (take_paced_tick) and returns. The schedule, not the moment the host wakes, decides
//     what a sample holds, so a tick taken late changes nothing but the capture's end: a
//     period shorter than tick_batch_ns is slept through until tick_batch_ns of ticks are due,
//     which are then taken one per call without sleeping (one wake-up per tick_batch_ns);
//   - while paced with a real port, whose reads see the host's clock, it sleeps until
//     real_port_margin_ns before the tick, spins to the tick's time and takes it;
//   - unpaced it sleeps until the timer thread or the keyboard raises an interrupt.
// A key pressed meanwhile (vector 09h, raised on a host thread) wakes it at once.
// Program thread.
void cpu_idle() noexcept;

// The wake-up: makes a program waiting in cpu_idle return at once, as an interrupt does,
// without raising one, so that it looks at its flags again (a loop that waits for the timer
// goes on waiting for it). raise_interrupt calls it after every handler, so the key that
// aborts a capture wakes the program at once; whatever else must end a wait sets its flag
// first and then calls this. Any thread, also a signal handler (an atomic add and a futex
// wake).
void cpu_wake() noexcept;

// How late a sleeping paced wait on the simulated machine lets its ticks come at most
// (cpu_idle): a wake-up costs the host some 20 us of CPU on a virtual machine, so a 50 us
// capture takes twenty ticks a wake-up instead of one.
constexpr std::int64_t tick_batch_ns = 1'000'000;
// How long before a tick a paced wait on a real port wakes, to spin the rest (cpu_idle):
// above the host's wake-up lateness, measured with a timer slack of 1 ns (README, "Time on
// a real port").
constexpr std::int64_t real_port_margin_ns = 200'000;

// Starts the schedule afresh (devices_init).
void bus_schedule_reset();

// The levels of the 16 signals at a bus time, from the signal source, cached until the
// source's next change. Shared by the simulated port and the simulated card.
class signal_clock {
public:
    explicit signal_clock(signal_source source);
    std::uint16_t levels_at(std::int64_t t_ns) noexcept {
        if (t_ns >= next_change_ns_ || t_ns < valid_from_ns_) refresh(t_ns);
        return levels_;
    }
    // The bus time at which the source started: its time 0.
    std::int64_t origin_ns() const noexcept { return origin_ns_; }
    bool gates_control_lines() const noexcept { return source_.control_lines_need_input_mode; }

private:
    void refresh(std::int64_t t_ns) noexcept;
    signal_source source_;
    std::uint16_t levels_ = 0xFFFF;
    std::int64_t valid_from_ns_ = 0, next_change_ns_ = 0;
    std::int64_t origin_ns_;
};

// --- Devices on the bus -------------------------------------------------------------------
// A device answers reads and writes of its ports; `bits` is 8 or 16. Without word_access
// the bus splits 16-bit accesses into two byte accesses.
struct port_device {
    std::function<std::uint16_t(std::uint16_t port, int bits)> read;
    std::function<void(std::uint16_t port, std::uint16_t value, int bits)> write;
    bool word_access = false;
    const void* identity = nullptr; // what the device models (sim_lpt_at, sim_card_at)
};

// Puts `device` on ports first .. last, over whatever was there (tests: fake cards,
// ports). detach_port_device(first, last) leaves those ports empty (reads all ones).
void attach_port_device(std::uint16_t first, std::uint16_t last, port_device device);
void detach_port_device(std::uint16_t first, std::uint16_t last);
const void* port_device_identity(std::uint16_t port); // nullptr: none, or a fake

// A device's hold on its ports: attached when made, detached when destroyed. Every device
// of the machine holds its ports so; the bus removes nothing behind a device's back.
class port_claim {
public:
    port_claim(std::uint16_t first, std::uint16_t last, port_device device);
    ~port_claim();
    port_claim(const port_claim&) = delete;
    port_claim& operator=(const port_claim&) = delete;

private:
    std::uint16_t first_, last_;
};

// The dispatch behind platform/runtime/ports.h (bits 8 or 16), logged.
std::uint16_t bus_read(std::uint16_t port, int bits);
void bus_write(std::uint16_t port, std::uint16_t value, int bits);

// --- The access log ---------------------------------------------------------------------
// Every access through inportb/outportb/inport/outport while the log runs, in order, from
// any thread (the handlers' end-of-interrupt writes included).
struct port_access {
    std::uint16_t port;
    std::uint16_t value;
    std::uint8_t bits; // 8 or 16
    bool write;
    bool operator==(const port_access&) const = default;
};
void port_log_start();                    // clears the log and starts recording
std::vector<port_access> port_log_stop(); // stops recording and returns what was recorded
std::vector<port_access> port_log();      // a copy of the log so far

} // namespace tarvik::platform

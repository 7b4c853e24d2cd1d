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
//     or the FAST calibration) every access goes on with the schedule, and the first
//     access after each tick restarts it at the tick's own time; so the calibration's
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

// The program's bus schedule. The plain members are the program thread's; the atomics are
// what it shares with the timer thread (devices.cpp), which publishes each paced tick as a
// restart and holds the next tick until the program has taken the one before.
struct bus_schedule {
    std::int64_t next_slot_ns = 0;
    bool paced = false;                           // set_tick_pacing is on
    std::uint64_t restarts_seen = 0;              // the program's copy of restart_count
    std::atomic<std::uint64_t> restart_count{0};  // timer thread: ticks published
    std::atomic<std::int64_t> restart_ns{0};      // timer thread: the latest tick's time
    std::atomic<std::uint64_t> restarts_taken{0}; // program: ticks whose restart it used
    std::atomic<std::int64_t> reached_ns{0};      // program: bus time after its last access
    std::atomic<bool> idle{false};                // program: waiting for an interrupt
};
inline bus_schedule program_bus;

// Takes up a tick the timer thread published since the last access (restarting the schedule
// at its time) and ends an idle wait. Every access of the program to a sampled device (the
// simulated ones through bus_slot, real ports directly) notes itself so.
// Answers whether it restarted the schedule.
inline bool bus_note_access() noexcept {
    bus_schedule& b = program_bus;
    if (b.idle.load(std::memory_order_relaxed)) b.idle.store(false, std::memory_order_relaxed);
    const std::uint64_t r = b.restart_count.load(std::memory_order_acquire);
    if (r != b.restarts_seen) {
        b.restarts_seen = r;
        const std::int64_t t = b.restart_ns.load(std::memory_order_relaxed);
        if (t > b.next_slot_ns) b.next_slot_ns = t;
        b.restarts_taken.store(r, std::memory_order_release);
        return true;
    }
    return false;
}

// The time of this access's slot. `from_dispatch`: the access comes through the bus's
// dispatch, not from a capture loop (see above).
inline std::int64_t bus_slot(bool from_dispatch) noexcept {
    const bool restarted = bus_note_access();
    bus_schedule& b = program_bus;
    std::int64_t t = b.next_slot_ns;
    std::int64_t now = wall_ns();
    if (now < t) {
        while (now < t) {
            cpu_relax();
            now = wall_ns();
        }
    } else if (from_dispatch && !restarted && !b.paced) {
        t = now;
    }
    b.next_slot_ns = t + bus_slot_ns;
    b.reached_ns.store(b.next_slot_ns, std::memory_order_relaxed);
    return t;
}

// A real port's access: no slot, the bus time is the wall clock's.
inline void bus_real_access() noexcept {
    bus_note_access();
    bus_schedule& b = program_bus;
    const std::int64_t now = wall_ns();
    if (now > b.next_slot_ns) b.next_slot_ns = now;
    b.reached_ns.store(b.next_slot_ns, std::memory_order_relaxed);
}

// The program waits for an interrupt (the capture loops' wait for timer_flag): it makes no
// bus access until one comes, so the timer may raise a due tick without waiting for the
// program's bus time to reach it. Program thread.
inline void cpu_idle() noexcept {
    bus_schedule& b = program_bus;
    if (!b.idle.load(std::memory_order_relaxed)) b.idle.store(true, std::memory_order_relaxed);
    cpu_relax();
}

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
    // Used by interrupt handlers on host threads (interrupt and keyboard controllers): its
    // accesses are not the program's and leave the bus schedule alone. Every other
    // device's access counts as the program taking a paced tick (devices.h).
    bool handler_side = false;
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

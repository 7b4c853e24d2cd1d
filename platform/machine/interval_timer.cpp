// The interval timer (8253/8254): channel 0 modelled in full at 1193182 Hz on ports
// 40h..43h, and the thread that raises vector 08h at channel 0's rate (devices.h).
#include "platform/machine/interval_timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <sys/prctl.h>

#include "platform/machine/devices.h"
#include "platform/machine/interrupts.h"

// raise_interrupt lives with the vector table (runtime/dos.cpp). The reference is weak, so
// that a program taking only the devices from the static library does not drag in the DOS
// services; in such a program the timer thread raises nothing.
namespace tarvik::platform {
[[gnu::weak]] void raise_interrupt(std::uint8_t vector);
namespace {

using steady = std::chrono::steady_clock;

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
        .count();
}

// --- Interval timer, channel 0 ------------------------------------------------------------
// Command byte (43h): bits 7..6 channel (11: read-back), 5..4 access (00 latch, 01 low,
// 10 high, 11 low then high), 3..1 mode, 0 BCD. Read-back: bit 5 clear latches the count,
// bit 4 clear latches the status, bit 1 selects channel 0. Status: bit 7 OUT, 6 null
// count, 5..0 those of the last command byte as written (a mode 6 stays 6 there).
//
// Mode 3 (square wave) as the part does it: the count is loaded with N and goes down by
// two at each input clock; when it runs out OUT flips and the count starts again from N.
// So the count runs down twice per period, OUT high in the first half, and the interrupt
// comes with each rising edge of OUT, every N clocks. An odd N gives a high half one clock
// longer than the low half. Mode 2 counts down by one and interrupts every N clocks.
struct pit_state {
    // The timer thread's view, under `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<std::uint64_t> generation{0};
    bool stop = false;
    std::uint32_t divisor = 65536; // 0: waiting for a count
    int mode = 3;
    std::int64_t loaded_ns = 0;
    bool pacing = false; // set_tick_pacing: the program takes the ticks, the thread none

    // Register state: the program thread's.
    int access = 3;
    std::uint8_t command_bits = 0x36; // bits 5..0 of the last command, as the status shows them
    bool write_high_next = false;
    std::uint8_t low_written = 0;
    bool read_high_next = false;
    bool count_latched = false;
    std::uint16_t latched_count = 0;
    bool status_latched = false;
    std::uint8_t latched_status = 0;
    bool null_count = false;
};

struct counter_now {
    std::uint16_t count;
    bool out;
};

counter_now counter_at(std::uint32_t n, int mode, std::int64_t loaded_ns, std::int64_t now_ns) {
    if (n == 0) return {0, mode != 0};
    const double clocks = static_cast<double>(now_ns - loaded_ns) * timer_input_hz / 1e9;
    const auto e = static_cast<std::uint64_t>(clocks < 0 ? 0 : clocks);
    if (mode == 3) {
        // An odd N loads as N, takes one off at the first clock of the high half and three
        // at the first of the low half, two at every other: the part never shows 0 or an
        // odd count other than N.
        const std::uint64_t high = (n + 1) / 2;
        const std::uint64_t p = e % n;
        const bool odd = n % 2 != 0;
        if (p < high) {
            const std::uint64_t c = p == 0 ? n : (odd ? n + 1 - 2 * p : n - 2 * p);
            return {static_cast<std::uint16_t>(c), true};
        }
        const std::uint64_t q = p - high;
        const std::uint64_t c = q == 0 ? n : (odd ? n - 1 - 2 * q : n - 2 * q);
        return {static_cast<std::uint16_t>(c), false};
    }
    if (mode == 2) {
        const std::uint64_t p = e % n;
        const auto count = static_cast<std::uint32_t>(n - p);
        return {static_cast<std::uint16_t>(count), count != 1};
    }
    // Modes 0, 1, 4, 5: one run down; the count wraps through FFFFh afterwards.
    const auto count = static_cast<std::uint16_t>((n - (e & 0xFFFF)) & 0xFFFF);
    return {count, mode == 0 ? e >= n : true};
}

bool periodic(int mode) {
    return mode == 2 || mode == 3;
}

// The chip's state: one interval timer in the machine.
struct timer_chip {
    pit_state pit;
    std::atomic<std::uint64_t> raised{0};
    std::atomic<std::uint64_t> merged{0};
    // Held by the thread while it raises a tick and by set_pacing, so that a tick on its way
    // when pacing changes lands before the change (before the engine clears its flag).
    std::mutex raising;
};

timer_chip& chip() {
    static timer_chip instance;
    return instance;
}

// --- Paced ticks: the program thread's ------------------------------------------------------
// While pacing is on, the program takes channel 0's ticks itself (port_bus.h: at an access
// at or after the tick's time, or in cpu_idle), tick k of the count loaded at loaded_ns due
// at tick_time_ns(loaded_ns, divisor, k); program_bus.tick_due_ns holds the next one's time.
struct paced_ticks {
    std::int64_t loaded_ns = 0;
    std::uint32_t divisor = 0;
    bool repeats = false; // modes 2 and 3; mode 0 interrupts once
    std::uint64_t k = 0;  // the tick to come
    // How long after its time a sleeping wait takes a tick on the simulated machine: the
    // batch (tick_batch_ns) less one period, so that a wake-up finds a batch of ticks due.
    std::int64_t late_ns = 0;
    bool host_clock = false;       // a real port is on the bus (set_ticks_on_host_clock)
    std::uint32_t serial_seen = 0; // interrupt_serial at cpu_idle's last return
};
paced_ticks paced;

void schedule_tick(std::uint64_t k) {
    paced.k = k;
    program_bus.tick_due_ns = tick_time_ns(paced.loaded_ns, paced.divisor, k);
}

// The program's ticks of channel 0 as `p` has it now (under its lock, on the program
// thread): from the first period of a count just loaded, else from the next period to come.
void pace_count(const pit_state& p, bool just_loaded) {
    program_bus.tick_due_ns = no_tick_due;
    program_bus.accesses_past_due = 0;
    if (!p.pacing || p.divisor == 0 || !(periodic(p.mode) || p.mode == 0)) return;
    paced.loaded_ns = p.loaded_ns;
    paced.divisor = p.divisor;
    paced.repeats = periodic(p.mode);
    paced.late_ns = std::max<std::int64_t>(0, tick_batch_ns - tick_time_ns(0, p.divisor, 1));
    const std::uint64_t k = just_loaded ? 1 : tick_index_after(p.loaded_ns, p.divisor, steady_ns());
    if (!paced.repeats && k > 1) return; // a one-shot count that has already run out
    schedule_tick(k);
}

void publish_count(std::uint32_t divisor, std::int64_t t_ns) {
    auto& p = chip().pit;
    std::lock_guard lock(p.mutex);
    p.divisor = divisor;
    p.loaded_ns = t_ns;
    pace_count(p, true);
    ++p.generation;
    p.changed.notify_all();
}

// Every access of the program to the timer's registers takes a bus slot (port_bus.h) and
// sees the count at the slot's time, so that the FAST calibration's latch lies on the same
// schedule as the capture it measures.
void pit_write_command(std::uint8_t cmd, std::int64_t t_ns) {
    auto& p = chip().pit;
    const int channel = cmd >> 6;
    if (channel == 3) { // read-back
        if ((cmd & 0x02) == 0) return;
        std::unique_lock lock(p.mutex);
        const counter_now c = counter_at(p.divisor, p.mode, p.loaded_ns, t_ns);
        if ((cmd & 0x20) == 0 && !p.count_latched) {
            p.count_latched = true;
            p.latched_count = c.count;
            p.read_high_next = false;
        }
        if ((cmd & 0x10) == 0 && !p.status_latched) {
            p.status_latched = true;
            p.latched_status = static_cast<std::uint8_t>(
                (c.out ? 0x80 : 0) | (p.null_count ? 0x40 : 0) | p.command_bits);
        }
        return;
    }
    if (channel != 0) return; // channels 1 and 2 are not modelled
    const int access = (cmd >> 4) & 3;
    if (access == 0) { // counter latch
        if (p.count_latched) return;
        std::unique_lock lock(p.mutex);
        p.latched_count = counter_at(p.divisor, p.mode, p.loaded_ns, t_ns).count;
        p.count_latched = true;
        p.read_high_next = false;
        return;
    }
    int mode = (cmd >> 1) & 7;
    if (mode > 5) mode -= 4;
    p.access = access;
    p.command_bits = static_cast<std::uint8_t>(cmd & 0x3F);
    p.write_high_next = false;
    p.read_high_next = false;
    p.count_latched = false;
    p.status_latched = false;
    p.null_count = true;
    std::lock_guard lock(p.mutex);
    p.mode = mode;
    p.divisor = 0; // the channel waits for its count
    pace_count(p, false);
    ++p.generation;
    p.changed.notify_all();
}

void pit_write_data(std::uint8_t value, std::int64_t t_ns) {
    auto& p = chip().pit;
    std::uint16_t count = 0;
    switch (p.access) {
    case 1: count = value; break;
    case 2: count = static_cast<std::uint16_t>(value << 8); break;
    default:
        if (!p.write_high_next) {
            p.low_written = value;
            p.write_high_next = true;
            return;
        }
        p.write_high_next = false;
        count = static_cast<std::uint16_t>(p.low_written | (value << 8));
        break;
    }
    std::uint32_t n = count == 0 ? 65536u : count;
    if (periodic(p.mode) && n < 2) n = 2;
    p.null_count = false;
    publish_count(n, t_ns);
}

std::uint8_t pit_read_data(std::int64_t t_ns) {
    auto& p = chip().pit;
    if (p.status_latched) {
        p.status_latched = false;
        return p.latched_status;
    }
    std::uint16_t count = 0;
    if (p.count_latched) {
        count = p.latched_count;
    } else {
        std::lock_guard lock(p.mutex);
        count = counter_at(p.divisor, p.mode, p.loaded_ns, t_ns).count;
    }
    std::uint8_t byte = 0;
    bool done = true;
    switch (p.access) {
    case 1: byte = static_cast<std::uint8_t>(count); break;
    case 2: byte = static_cast<std::uint8_t>(count >> 8); break;
    default:
        byte = static_cast<std::uint8_t>(p.read_high_next ? count >> 8 : count);
        done = p.read_high_next;
        p.read_high_next = !p.read_high_next;
        break;
    }
    if (done) p.count_latched = false;
    return byte;
}

// --- The timer thread ---------------------------------------------------------------------
// Unpaced (the machine's own tick, or whatever handler the program put on the vector without
// pacing), the thread sleeps to each absolute deadline, tick_time_ns(loaded, divisor, k),
// and raises vector 08h; a thread that wakes later than a whole period merges the periods
// missed into the one interrupt it raises then. Paced, it raises nothing and sleeps until
// pacing ends: the program takes every tick itself (paced_ticks above), none merged.
void timer_thread_main() {
    auto& mc = chip();
    auto& p = mc.pit;
    std::unique_lock lock(p.mutex);
    while (!p.stop) {
        if (p.pacing || p.divisor == 0 || !(periodic(p.mode) || p.mode == 0)) {
            p.changed.wait(lock);
            continue;
        }
        const std::uint64_t gen = p.generation.load();
        const std::uint32_t divisor = p.divisor;
        const std::int64_t loaded = p.loaded_ns;
        const bool repeat = periodic(p.mode);
        // The first period still to come.
        std::uint64_t k = tick_index_after(loaded, divisor, steady_ns());
        if (!repeat && k > 1) { // a one-shot count that has already run out
            p.changed.wait(lock, [&] { return p.stop || p.generation != gen; });
            continue;
        }
        while (!p.stop && p.generation == gen) {
            const std::int64_t deadline = tick_time_ns(loaded, divisor, k);
            if (steady_ns() < deadline) {
                p.changed.wait_until(lock, steady::time_point(std::chrono::nanoseconds(deadline)),
                                     [&] { return p.stop || p.generation != gen; });
                continue; // recheck the deadline, the stop and the generation
            }
            lock.unlock();
            bool raised = false;
            {
                std::lock_guard guard(mc.raising);
                if (p.generation.load() == gen) {
                    if (&raise_interrupt != nullptr) raise_interrupt(0x08);
                    mc.raised.fetch_add(1, std::memory_order_relaxed);
                    raised = true;
                }
            }
            lock.lock();
            if (!raised || !repeat) break;
            const std::uint64_t due = tick_index_after(loaded, divisor, steady_ns()) - 1;
            if (due > k) mc.merged.fetch_add(due - k, std::memory_order_relaxed);
            k = std::max(k, due) + 1;
        }
        if (!repeat && !p.stop && p.generation == gen)
            p.changed.wait(lock, [&] { return p.stop || p.generation != gen; });
    }
}

// The slot of an access to the timer's ports: every paced tick due by then is taken first.
std::int64_t timer_slot() {
    const std::int64_t t = bus_slot(true);
    while (program_bus.tick_due_ns <= t) take_paced_tick();
    return t;
}

port_device timer_device() {
    port_device d;
    d.read = [](std::uint16_t port, int) -> std::uint16_t {
        const std::int64_t t = timer_slot();
        return port == pit_channel0 ? pit_read_data(t) : 0xFF;
    };
    d.write = [](std::uint16_t port, std::uint16_t value, int) {
        const std::int64_t t = timer_slot();
        if (port == pit_command)
            pit_write_command(static_cast<std::uint8_t>(value), t);
        else if (port == pit_channel0)
            pit_write_data(static_cast<std::uint8_t>(value), t);
    };
    return d;
}

} // namespace

interval_timer::interval_timer() : ports_(pit_channel0, pit_command, timer_device()) {
    auto& c = chip();
    {
        auto& p = c.pit;
        std::lock_guard lock(p.mutex);
        p.stop = false;
        p.mode = 3;
        p.access = 3;
        p.command_bits = 0x36;
        p.write_high_next = p.read_high_next = false;
        p.count_latched = p.status_latched = p.null_count = false;
        p.divisor = 65536;
        p.loaded_ns = steady_ns();
        p.pacing = false;
        ++p.generation;
    }
    paced = paced_ticks{};
    program_bus.tick_due_ns = no_tick_due;
    c.raised = 0;
    c.merged = 0;
    thread_ = std::thread(timer_thread_main);
}

interval_timer::~interval_timer() {
    auto& p = chip().pit;
    {
        std::lock_guard lock(p.mutex);
        p.stop = true;
        ++p.generation;
        p.changed.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    program_bus.tick_due_ns = no_tick_due;
}

void interval_timer::set_pacing(bool on) {
    auto& c = chip();
    std::lock_guard guard(c.raising);
    auto& p = c.pit;
    std::lock_guard lock(p.mutex);
    if (p.pacing == on) return;
    p.pacing = on;
    pace_count(p, false); // from now on: the next period to come
    ++p.generation;
    p.changed.notify_all();
    // On a real port the waits for a tick wake a margin before it: to the nanosecond, not
    // with the thread's default slack of 50 us (0 puts the default back).
    if (paced.host_clock) prctl(PR_SET_TIMERSLACK, on ? 1UL : 0UL, 0UL, 0UL, 0UL);
}

void interval_timer::set_ticks_on_host_clock(bool on) {
    paced.host_clock = on;
}

std::int64_t tick_time_ns(std::int64_t loaded_ns, std::uint32_t divisor, std::uint64_t k) {
    const long double ns = static_cast<long double>(k) * divisor * 1e9L / timer_input_hz;
    return loaded_ns + static_cast<std::int64_t>(ns);
}

std::uint64_t tick_index_after(std::int64_t loaded_ns, std::uint32_t divisor, std::int64_t t_ns) {
    if (t_ns < loaded_ns || divisor == 0) return 1;
    const long double periods =
        static_cast<long double>(t_ns - loaded_ns) * timer_input_hz / (1e9L * divisor);
    auto k = static_cast<std::uint64_t>(periods) + 1;
    while (tick_time_ns(loaded_ns, divisor, k) <= t_ns) ++k;
    while (k > 1 && tick_time_ns(loaded_ns, divisor, k - 1) > t_ns) --k;
    return k;
}

void take_paced_tick() noexcept {
    bus_schedule& b = program_bus;
    const std::int64_t due = b.tick_due_ns;
    if (paced.repeats)
        schedule_tick(paced.k + 1);
    else
        b.tick_due_ns = no_tick_due;
    b.accesses_past_due = 0;
    if (b.next_slot_ns < due) b.next_slot_ns = due; // the schedule restarts at the tick
    if (&raise_interrupt != nullptr) raise_interrupt(0x08);
    chip().raised.fetch_add(1, std::memory_order_relaxed);
}

void cpu_idle() noexcept {
    const std::uint32_t serial = interrupt_serial();
    if (serial != paced.serial_seen) { // an interrupt since the last return: look at the flags
        paced.serial_seen = serial;
        return;
    }
    const std::int64_t due = program_bus.tick_due_ns;
    if (due == no_tick_due) {
        paced.serial_seen = wait_for_interrupt(serial, no_time_limit);
        return;
    }
    // A tick not yet due (on a real port: not within the margin) is slept for; on the
    // simulated machine until a batch of ticks is due, which the calls that follow take.
    const std::int64_t wake = paced.host_clock ? due - real_port_margin_ns : due;
    if (wall_ns() < wake) {
        const std::uint32_t now =
            wait_for_interrupt(serial, paced.host_clock ? wake : wake + paced.late_ns);
        if (now != serial) { // a key, or a wake-up: the caller looks at its flags
            paced.serial_seen = now;
            return;
        }
    }
    if (paced.host_clock)
        while (wall_ns() < due) cpu_relax();
    take_paced_tick();
    paced.serial_seen = interrupt_serial();
}

timer_stats timer_thread_stats() {
    return {chip().raised.load(), chip().merged.load()};
}

channel0_state timer_channel0() {
    auto& p = chip().pit;
    std::lock_guard lock(p.mutex);
    return {p.divisor, p.mode, p.loaded_ns};
}

} // namespace tarvik::platform

// The machine's devices: interval timer with its thread, interrupt and keyboard
// controllers, parallel ports and the capture card, put on the port bus by devices_init.
#include "platform/devices.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#include "platform/interrupts.h"
#include "platform/port_bus.h"
#include "platform/real_ports.h"

// raise_interrupt lives with the vector table (dos.cpp). The reference is weak, so that a
// program taking only the devices from the static library does not drag in the DOS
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
    bool pacing = false;               // set_tick_pacing
    bool first_tick_from_load = false; // the count was loaded while pacing: ticks from 1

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

struct machine {
    pit_state pit;
    std::thread timer_thread;
    std::atomic<std::uint64_t> raised{0};
    std::atomic<std::uint64_t> merged{0};
    std::atomic<std::uint8_t> pic1_mask{0}, pic2_mask{0};
    std::unique_ptr<signal_clock> clock;
    std::vector<std::unique_ptr<sim_lpt>> sim_ports;
    std::vector<std::uint16_t> sim_port_bases;
    std::unique_ptr<sim_card> card;
    std::uint16_t card_base = 0;
    std::vector<std::unique_ptr<real_lpt>> real_ports;
    bool real_time = false; // real ports with memory lock and real-time priority granted
    bool running = false;
};

machine& m() {
    static machine instance;
    return instance;
}

std::atomic<std::uint8_t> last_scan_code{0};
std::mutex init_mutex;

void publish_count(std::uint32_t divisor, std::int64_t t_ns) {
    auto& p = m().pit;
    std::lock_guard lock(p.mutex);
    p.divisor = divisor;
    p.loaded_ns = t_ns;
    p.first_tick_from_load = p.pacing;
    ++p.generation;
    p.changed.notify_all();
}

// Every access of the program to the timer's registers takes a bus slot (port_bus.h) and
// sees the count at the slot's time, so that the FAST calibration's latch lies on the same
// schedule as the capture it measures.
void pit_write_command(std::uint8_t cmd, std::int64_t t_ns) {
    auto& p = m().pit;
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
    ++p.generation;
    p.changed.notify_all();
}

void pit_write_data(std::uint8_t value, std::int64_t t_ns) {
    auto& p = m().pit;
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
    auto& p = m().pit;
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
// Absolute deadlines: interrupt k is due at tick_time_ns(loaded, divisor, k). The thread
// sleeps until spin_margin before the deadline and spins for the rest.
//
// Unpaced (the machine's own tick), a thread that wakes later than a whole period merges
// the periods missed into the one interrupt it raises then. Paced (set_tick_pacing: a
// capture has the vector), it merges nothing: period k waits, after its deadline, until the
// program has taken period k - 1 (program_took_tick), is published to the bus schedule as a
// restart at its own time and raised; a late period is thus raised as soon as the program
// has taken the one before.
constexpr std::int64_t spin_margin_ns = 200'000;

// The program has used the restart of the last period raised (a port access since it) and
// now either waits for an interrupt or has passed `deadline` on the bus. The program clears
// `idle` before it marks the restart taken, so an idle seen with the restart taken is an
// idle after it.
bool program_took_tick(std::int64_t deadline) {
    const bus_schedule& b = program_bus;
    if (b.restarts_taken.load(std::memory_order_acquire) !=
        b.restart_count.load(std::memory_order_relaxed))
        return false;
    return b.idle.load(std::memory_order_relaxed) ||
           b.reached_ns.load(std::memory_order_relaxed) >= deadline;
}

// Spins until `done` holds or channel 0 is reprogrammed (false). A wait longer than
// spin_margin sleeps between its looks: a program held for that long (a busy host, a
// debugger) is not waited for by a spinning core.
template <class Done> bool wait_without_lock(std::uint64_t gen, Done done) {
    auto& pit = m().pit;
    const std::int64_t spin_until = steady_ns() + spin_margin_ns;
    while (!done()) {
        if (pit.generation != gen) return false;
        if (steady_ns() < spin_until)
            cpu_relax();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

void raise_tick(bool paced, std::int64_t due) {
    if (paced) {
        bus_schedule& b = program_bus;
        b.restart_ns.store(due, std::memory_order_relaxed);
        b.restart_count.fetch_add(1, std::memory_order_release);
    }
    if (&raise_interrupt != nullptr) raise_interrupt(0x08);
    m().raised.fetch_add(1, std::memory_order_relaxed);
}

void timer_thread_main() {
    auto& mc = m();
    auto& p = mc.pit;
    std::unique_lock lock(p.mutex);
    while (!p.stop) {
        if (p.divisor == 0 || !(periodic(p.mode) || p.mode == 0)) {
            p.changed.wait(lock);
            continue;
        }
        const std::uint64_t gen = p.generation.load();
        const std::uint32_t divisor = p.divisor;
        const std::int64_t loaded = p.loaded_ns;
        const bool repeat = periodic(p.mode);
        const bool paced = p.pacing;
        // The first period still to come; a count loaded while paced starts from its first.
        std::uint64_t k = 1;
        if (!p.first_tick_from_load) {
            const std::int64_t now = steady_ns();
            k = tick_index_after(loaded, divisor, now);
            if (!repeat && k > 1) { // a one-shot count that has already run out
                p.changed.wait(lock, [&] { return p.stop || p.generation != gen; });
                continue;
            }
        }
        while (!p.stop && p.generation == gen) {
            const std::int64_t deadline = tick_time_ns(loaded, divisor, k);
            const auto wake = deadline - spin_margin_ns;
            if (steady_ns() < wake) {
                p.changed.wait_until(lock, steady::time_point(std::chrono::nanoseconds(wake)),
                                     [&] { return p.stop || p.generation != gen; });
                continue; // recheck the deadline, the stop and the generation
            }
            lock.unlock();
            bool raised = false;
            if (wait_without_lock(gen, [&] { return steady_ns() >= deadline; }) &&
                (!paced || wait_without_lock(gen, [&] { return program_took_tick(deadline); }))) {
                raise_tick(paced, deadline);
                raised = true;
            }
            lock.lock();
            if (!raised || !repeat) break;
            if (paced) {
                ++k; // every period, none merged
                continue;
            }
            const std::uint64_t due = tick_index_after(loaded, divisor, steady_ns()) - 1;
            if (due > k) mc.merged.fetch_add(due - k, std::memory_order_relaxed);
            k = std::max(k, due) + 1;
        }
        if (!repeat && !p.stop && p.generation == gen)
            p.changed.wait(lock, [&] { return p.stop || p.generation != gen; });
    }
}

// --- Devices on the bus -------------------------------------------------------------------
port_device timer_device() {
    port_device d;
    d.read = [](std::uint16_t port, int) -> std::uint16_t {
        const std::int64_t t = bus_slot(true);
        return port == pit_channel0 ? pit_read_data(t) : 0xFF;
    };
    d.write = [](std::uint16_t port, std::uint16_t value, int) {
        const std::int64_t t = bus_slot(true);
        if (port == pit_command)
            pit_write_command(static_cast<std::uint8_t>(value), t);
        else if (port == pit_channel0)
            pit_write_data(static_cast<std::uint8_t>(value), t);
    };
    return d;
}

port_device pic_device(std::atomic<std::uint8_t>& mask) {
    port_device d;
    d.handler_side = true;
    d.read = [&mask](std::uint16_t port, int) -> std::uint16_t {
        return (port & 1) != 0 ? mask.load() : 0x00;
    };
    d.write = [&mask](std::uint16_t port, std::uint16_t value, int) {
        if ((port & 1) != 0) mask.store(static_cast<std::uint8_t>(value));
    };
    return d;
}

port_device keyboard_device() {
    port_device d;
    d.handler_side = true;
    d.read = [](std::uint16_t, int) -> std::uint16_t { return last_scan_code.load(); };
    d.write = [](std::uint16_t, std::uint16_t, int) {};
    return d;
}

port_device sim_lpt_device(sim_lpt* port, std::uint16_t base) {
    port_device d;
    d.identity = port;
    d.read = [port, base](std::uint16_t p, int) -> std::uint16_t {
        const std::int64_t t = bus_slot(true);
        switch (p - base) {
        case 0: return port->read_data(t);
        case 1: return port->read_status(t);
        default: return port->read_control(t);
        }
    };
    d.write = [port, base](std::uint16_t p, std::uint16_t value, int) {
        bus_slot(true);
        const auto v = static_cast<std::uint8_t>(value);
        if (p == base)
            port->write_data(v);
        else if (p == base + 2)
            port->write_control(v);
    };
    return d;
}

port_device real_lpt_device(real_lpt* port, std::uint16_t base) {
    port_device d;
    d.read = [port, base](std::uint16_t p, int) -> std::uint16_t {
        bus_real_access();
        return port->read(p - base);
    };
    d.write = [port, base](std::uint16_t p, std::uint16_t value, int) {
        bus_real_access();
        port->write(p - base, static_cast<std::uint8_t>(value));
    };
    return d;
}

port_device card_device(sim_card* card, std::uint16_t base) {
    port_device d;
    d.word_access = true;
    d.identity = card;
    d.read = [card, base](std::uint16_t p, int bits) -> std::uint16_t {
        const std::int64_t t = bus_slot(true);
        const int off = p - base;
        const std::uint16_t id = static_cast<std::uint16_t>((zr16_id << 8) | card->echo);
        std::uint16_t word = 0xFFFF;
        if (off == 0 || off == 1)
            word = card->read_sample(t);
        else
            word = id;
        if (bits == 16) return off == 0 || off == 2 ? word : 0xFFFF;
        return (off & 1) != 0 ? static_cast<std::uint8_t>(word >> 8)
                              : static_cast<std::uint8_t>(word);
    };
    d.write = [card, base](std::uint16_t p, std::uint16_t value, int) {
        bus_slot(true);
        if (p == base + 2) card->echo = static_cast<std::uint8_t>(value);
    };
    return d;
}

// --- Real ports: memory lock and real-time priority ---------------------------------------
// A real port runs at its own speed, with no bus slots to keep its samples on their ticks:
// a tick the program takes late is read late. Where the privilege exists the machine locks
// its memory and runs the timer thread, and the program thread while a capture has the
// timer (set_tick_pacing), at real-time priority (the timer above the program, so that a
// spinning capture cannot hold it off a shared core); where it does not, one line says so.
constexpr int timer_priority = 20;
constexpr int capture_priority = 10;

void say(const std::string& line);

// The system's calls, or the tests' stand-ins (real_ports.h).
void enter_real_time(machine& mc) {
    const real_time_calls& rt = current_real_time_calls();
    const bool locked = rt.lock_memory() == 0;
    const int lock_errno = errno;
    const int priority_error =
        locked ? rt.set_priority(mc.timer_thread.native_handle(), timer_priority) : 0;
    mc.real_time = locked && priority_error == 0;
    if (!mc.real_time) {
        if (locked) rt.unlock_memory();
        say(std::string("Real ports: no memory lock or real-time priority (") +
            std::strerror(locked ? priority_error : lock_errno) +
            "); late timer ticks are read late, none is lost");
    }
}

struct lpt_plan {
    std::uint16_t base;
    std::string kind;
};

void stop_everything() {
    auto& mc = m();
    {
        std::lock_guard lock(mc.pit.mutex);
        mc.pit.stop = true;
        ++mc.pit.generation;
        mc.pit.changed.notify_all();
    }
    if (mc.timer_thread.joinable()) mc.timer_thread.join();
    clear_port_bus();
    mc.real_ports.clear();
    if (mc.real_time) current_real_time_calls().unlock_memory();
    mc.real_time = false;
    mc.sim_ports.clear();
    mc.sim_port_bases.clear();
    mc.card.reset();
    mc.card_base = 0;
    mc.clock.reset();
    mc.running = false;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

bool devices_init(const host::options& opts, std::string* error) {
    std::lock_guard guard(init_mutex);
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    signal_source source;
    std::string why;
    if (!make_signal_source(opts.source, source, why)) return fail(why);
    std::vector<lpt_plan> plan = {{0x378, "sim"}, {0x278, "none"}, {0x3BC, "none"}};
    for (const auto& choice : opts.lpt) {
        bool known_base = false;
        for (auto& p : plan) {
            if (p.base == choice.base) {
                p.kind = choice.kind;
                known_base = true;
            }
        }
        char text[64];
        std::snprintf(text, sizeof text, "--lpt=%X:", static_cast<unsigned>(choice.base));
        if (!known_base) return fail(std::string(text) + ": no parallel port at that address");
        const auto& k = choice.kind;
        if (k != "sim" && k != "sim-spp" && k != "none" && k != "io" &&
            (k.empty() || k.front() != '/'))
            return fail(std::string(text) + k + ": unknown port kind");
    }

    stop_everything();
    auto& mc = m();
    mc.clock = std::make_unique<signal_clock>(std::move(source));
    attach_port_device(0x40, 0x43, timer_device());
    attach_port_device(0x20, 0x21, pic_device(mc.pic1_mask));
    attach_port_device(0xA0, 0xA1, pic_device(mc.pic2_mask));
    attach_port_device(keyboard_data, keyboard_data, keyboard_device());
    for (const auto& p : plan) {
        const auto last = static_cast<std::uint16_t>(p.base + 2);
        if (p.kind == "sim" || p.kind == "sim-spp") {
            auto port = std::make_unique<sim_lpt>();
            port->clock = mc.clock.get();
            port->bidirectional = p.kind == "sim";
            port->write_control(0x0C); // the BIOS leaves INIT high and SELECT IN active
            attach_port_device(p.base, last, sim_lpt_device(port.get(), p.base));
            mc.sim_ports.push_back(std::move(port));
            mc.sim_port_bases.push_back(p.base);
        } else if (p.kind == "io" || p.kind.front() == '/') {
            std::string message;
            auto port = p.kind == "io" ? open_io_lpt(p.base, message)
                                       : open_ppdev_lpt(p.base, p.kind, message);
            if (!message.empty()) say(message);
            if (port) {
                attach_port_device(p.base, last, real_lpt_device(port.get(), p.base));
                mc.real_ports.push_back(std::move(port));
            }
        }
    }
    if (opts.zr16) {
        mc.card = std::make_unique<sim_card>();
        mc.card->clock = mc.clock.get();
        mc.card_base = *opts.zr16;
        attach_port_device(mc.card_base, static_cast<std::uint16_t>(mc.card_base + 3),
                           card_device(mc.card.get(), mc.card_base));
    }
    {
        auto& p = mc.pit;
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
        p.first_tick_from_load = false;
        ++p.generation;
    }
    bus_schedule_reset();
    mc.raised = 0;
    mc.merged = 0;
    mc.timer_thread = std::thread(timer_thread_main);
    if (!mc.real_ports.empty()) enter_real_time(mc);
    mc.running = true;
    return true;
}

void devices_shutdown() {
    std::lock_guard guard(init_mutex);
    stop_everything();
}

bool devices_running() {
    return m().running;
}

void keyboard_controller_put(std::uint8_t scan_code) {
    last_scan_code.store(scan_code);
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

void set_tick_pacing(bool on) {
    program_bus.paced = on;
    if (m().real_time)
        current_real_time_calls().set_priority(pthread_self(), on ? capture_priority : 0);
    auto& p = m().pit;
    std::lock_guard lock(p.mutex);
    if (p.pacing == on) return;
    p.pacing = on;
    p.first_tick_from_load = false; // from now on: the next period to come
    ++p.generation;
    p.changed.notify_all();
}

timer_stats timer_thread_stats() {
    return {m().raised.load(), m().merged.load()};
}

channel0_state timer_channel0() {
    auto& p = m().pit;
    std::lock_guard lock(p.mutex);
    return {p.divisor, p.mode, p.loaded_ns};
}

sim_lpt* sim_lpt_at(std::uint16_t base) {
    auto& mc = m();
    for (std::size_t i = 0; i < mc.sim_ports.size(); ++i) {
        if (mc.sim_port_bases[i] != base) continue;
        // Only while the port is still what the bus has there (a test may put a fake over it).
        if (port_device_identity(base) != mc.sim_ports[i].get()) return nullptr;
        return mc.sim_ports[i].get();
    }
    return nullptr;
}

sim_card* sim_card_at(std::uint16_t base) {
    auto& mc = m();
    if (!mc.card || mc.card_base != base) return nullptr;
    return port_device_identity(base) == mc.card.get() ? mc.card.get() : nullptr;
}

} // namespace tarvik::platform

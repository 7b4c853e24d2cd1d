// The machine's board: which devices sit on the bus (devices_init), in what order they go
// (devices_shutdown), the real-time setting for real ports, and where the simulated port
// and card are. Each chip is a file of its own that installs and removes its ports.
#include "platform/machine/devices.h"
#include "platform/machine/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <pthread.h>

#include "platform/machine/interrupt_controllers.h"
#include "platform/machine/interval_timer.h"
#include "platform/machine/keyboard_controller.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/real_lpt.h"
#include "platform/machine/sim_card.h"
#include "platform/machine/sim_lpt.h"

namespace tarvik::platform {
namespace {

struct sim_port_at {
    std::uint16_t base;
    std::unique_ptr<sim_lpt> port;
};

// The devices; stop_everything destroys them, the timer first.
struct machine {
    std::unique_ptr<signal_clock> clock;
    std::vector<sim_port_at> sim_ports;
    std::vector<std::unique_ptr<real_port>> real_ports;
    std::unique_ptr<sim_card> card;
    std::uint16_t card_base = 0;
    std::unique_ptr<keyboard_controller> keyboard;
    std::unique_ptr<interrupt_controllers> pics;
    std::unique_ptr<interval_timer> timer;
    bool real_time = false; // real ports with memory lock and real-time priority granted
    bool running = false;
};

machine& m() {
    static machine instance;
    return instance;
}

std::mutex init_mutex;

// --- Real ports: memory lock and real-time priority ---------------------------------------
// A real port runs at its own speed, with no bus slots to keep its samples on their ticks:
// a tick the program takes late is read late. Where the privilege exists the machine locks
// its memory and runs the timer thread, and the program thread while a capture has the
// timer (set_tick_pacing; it then takes the ticks itself, spinning the last
// real_port_margin_ns to each), at real-time priority (the timer above the program, so that
// a capture cannot hold the machine's own tick off a shared core); where it does not, one
// line says so.
constexpr int timer_priority = 20;
constexpr int capture_priority = 10;

void say(const std::string& line);

// The system's calls, or the tests' stand-ins (real_lpt.h).
void enter_real_time(machine& mc) {
    const real_time_calls& rt = current_real_time_calls();
    const bool locked = rt.lock_memory() == 0;
    const int lock_errno = errno;
    const int priority_error =
        locked ? rt.set_priority(mc.timer->thread().native_handle(), timer_priority) : 0;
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
    mc.timer.reset(); // the thread stops before anything it might reach goes
    mc.pics.reset();
    mc.keyboard.reset();
    mc.card.reset();
    mc.card_base = 0;
    mc.real_ports.clear();
    if (mc.real_time) current_real_time_calls().unlock_memory();
    mc.real_time = false;
    mc.sim_ports.clear();
    mc.clock.reset();
    mc.running = false;
}

// The machine's own lines (a port that cannot be opened, the real-time line) go to standard
// error, apart from the program's console texts on standard output.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    startup_line(line);
}

} // namespace

bool lpt_kind_known(std::string_view kind) {
    for (const auto& k : lpt_kinds)
        if (kind == k.kind) return true;
    return !kind.empty() && kind.front() == '/';
}

bool devices_init(const device_options& opts, std::string* error) {
    std::lock_guard guard(init_mutex);
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    signal_source source;
    std::string why;
    if (!make_signal_source(opts.source, source, why)) return fail(why);
    std::vector<lpt_plan> plan;
    for (const auto base : lpt_bases) plan.push_back({base, plan.empty() ? "sim" : "none"});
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
        if (!lpt_kind_known(choice.kind))
            return fail(std::string(text) + choice.kind + ": unknown port kind");
    }

    stop_everything();
    auto& mc = m();
    mc.clock = std::make_unique<signal_clock>(std::move(source));
    // Later devices go over earlier ones where their ports meet (a card put on 378h).
    mc.timer = std::make_unique<interval_timer>();
    mc.pics = std::make_unique<interrupt_controllers>();
    mc.keyboard = std::make_unique<keyboard_controller>();
    for (const auto& p : plan) {
        if (p.kind == "sim" || p.kind == "sim-spp") {
            auto port = std::make_unique<sim_lpt>(*mc.clock, p.base, p.kind == "sim");
            port->write_control(0x0C); // the BIOS leaves INIT high and SELECT IN active
            mc.sim_ports.push_back({p.base, std::move(port)});
        } else if (p.kind == "io" || p.kind.front() == '/') {
            std::string message;
            auto port = p.kind == "io" ? open_io_lpt(p.base, message)
                                       : open_ppdev_lpt(p.base, p.kind, message);
            if (!message.empty()) say(message);
            if (port) mc.real_ports.push_back(std::make_unique<real_port>(std::move(port), p.base));
        }
    }
    if (opts.zr16) {
        mc.card_base = *opts.zr16;
        mc.card = std::make_unique<sim_card>(*mc.clock, mc.card_base);
    }
    bus_schedule_reset();
    interval_timer::set_ticks_on_host_clock(!mc.real_ports.empty());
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

void set_tick_pacing(bool on) {
    program_bus.paced = on;
    if (m().real_time)
        current_real_time_calls().set_priority(pthread_self(), on ? capture_priority : 0);
    interval_timer::set_pacing(on);
}

sim_lpt* sim_lpt_at(std::uint16_t base) {
    for (const auto& s : m().sim_ports) {
        if (s.base != base) continue;
        // Only while the port is still what the bus has there (a test may put a fake over it).
        return port_device_identity(base) == s.port.get() ? s.port.get() : nullptr;
    }
    return nullptr;
}

sim_card* sim_card_at(std::uint16_t base) {
    auto& mc = m();
    if (!mc.card || mc.card_base != base) return nullptr;
    return port_device_identity(base) == mc.card.get() ? mc.card.get() : nullptr;
}

} // namespace tarvik::platform

// The port bus: address table, fake devices, access log; the signal clock and the
// simulated port's control register.
#include "platform/port_bus.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace tarvik::platform {
namespace {

// Time-stamp ticks per steady-clock nanosecond, measured once per process. Each end of the
// measurement reads the steady clock between two time stamps; an end at which the thread
// was interrupted between the reads (a wide bracket) is measured again, so that a
// preemption cannot skew the rate. A rate too high would keep a level past its change.
double ticks_per_ns() {
#if defined(__x86_64__) || defined(__i386__)
    static const double rate = [] {
        using clock = std::chrono::steady_clock;
        struct stamp {
            clock::time_point t;
            std::uint64_t ticks, width;
        };
        auto take = [] {
            stamp best{};
            best.width = ~std::uint64_t{0};
            for (int i = 0; i < 50; ++i) {
                const std::uint64_t a = fast_ticks();
                const auto t = clock::now();
                const std::uint64_t b = fast_ticks();
                if (b - a < best.width) best = {t, a + (b - a) / 2, b - a};
            }
            return best;
        };
        double result = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const stamp s0 = take();
            auto t = clock::now();
            while (t - s0.t < std::chrono::milliseconds(2)) t = clock::now();
            const stamp s1 = take();
            const double ns = std::chrono::duration<double, std::nano>(s1.t - s0.t).count();
            result = static_cast<double>(s1.ticks - s0.ticks) / ns;
            // Both ends read within a few hundred ticks: good to a few parts in 10 000.
            if (s0.width < 2000 && s1.width < 2000) break;
        }
        return result;
    }();
    return rate;
#else
    return 1.0;
#endif
}

} // namespace

signal_clock::signal_clock(signal_source source)
    : source_(std::move(source)), start_(std::chrono::steady_clock::now()) {
    ticks_per_ns();
}

std::int64_t signal_clock::now_ns() const noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start_)
        .count();
}

void signal_clock::refresh(std::uint64_t now) noexcept {
    // The levels are taken at the steady clock's time; the time-stamp count only says when
    // to look again. Looking a little early costs one more refresh, never a stale level.
    const std::int64_t t = now_ns();
    std::int64_t next = t + 1;
    levels_ = source_.levels(t, next);
    if (next <= t) next = t + 1;
    const double wait_ns = static_cast<double>(next - t) * 0.9999;
    const double wait_ticks = wait_ns * ticks_per_ns();
    next_change_ticks_ =
        wait_ticks >= 1.8e19 ? ~std::uint64_t{0} : now + static_cast<std::uint64_t>(wait_ticks);
}

void sim_lpt::write_control(std::uint8_t value) noexcept {
    control_latch = value;
    // Pin levels the port leaves: STROBE, AUTO FEED, SELECT IN are driven high by a 0 bit,
    // INIT by a 1 bit.
    control_drive = static_cast<std::uint8_t>((value ^ control_inverted) & 0x0F);
    data_input = bidirectional && (value & control_direction) != 0;
    const bool gated =
        clock != nullptr && clock->gates_control_lines() && (value & control_direction) == 0;
    control_pull = gated ? 0x00 : 0x0F;
    control_upper = static_cast<std::uint8_t>((value & 0x30) | 0xC0);
}

// --- The table --------------------------------------------------------------------------
namespace {

constexpr int max_devices = 64;

struct bus_state {
    std::array<std::uint8_t, 65536> slot{}; // 0: nothing
    std::array<port_device, max_devices> devices{};
    std::array<int, max_devices> refs{};
    std::mutex attach_mutex;
};
bus_state& bus() {
    static bus_state b;
    return b;
}

std::atomic<bool> log_on{false};
std::mutex log_mutex;
std::vector<port_access> log_items;

void log_access(std::uint16_t port, std::uint16_t value, std::uint8_t bits, bool write) {
    if (!log_on.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(log_mutex);
    if (log_on.load(std::memory_order_relaxed)) log_items.push_back({port, value, bits, write});
}

std::uint8_t read8(std::uint16_t port) {
    auto& b = bus();
    const std::uint8_t s = b.slot[port];
    if (s == 0) return 0xFF;
    return static_cast<std::uint8_t>(b.devices[s].read(port, 8));
}
void write8(std::uint16_t port, std::uint8_t value) {
    auto& b = bus();
    const std::uint8_t s = b.slot[port];
    if (s != 0) b.devices[s].write(port, value, 8);
}

// Empties port p; the device goes once no port leads to it any more.
void unref(bus_state& b, std::uint32_t p) {
    const std::uint8_t s = b.slot[p];
    if (s != 0 && --b.refs[s] == 0) b.devices[s] = port_device{};
    b.slot[p] = 0;
}

} // namespace

void attach_port_device(std::uint16_t first, std::uint16_t last, port_device device) {
    auto& b = bus();
    std::lock_guard lock(b.attach_mutex);
    for (std::uint32_t p = first; p <= last; ++p) unref(b, p);
    int free_slot = 0;
    for (int i = 1; i < max_devices && free_slot == 0; ++i)
        if (b.refs[static_cast<std::size_t>(i)] == 0) free_slot = i;
    if (free_slot == 0) return;
    const auto s = static_cast<std::size_t>(free_slot);
    b.devices[s] = std::move(device);
    for (std::uint32_t p = first; p <= last; ++p) {
        b.slot[p] = static_cast<std::uint8_t>(free_slot);
        ++b.refs[s];
    }
}

void detach_port_device(std::uint16_t first, std::uint16_t last) {
    auto& b = bus();
    std::lock_guard lock(b.attach_mutex);
    for (std::uint32_t p = first; p <= last; ++p) unref(b, p);
}

void clear_port_bus() {
    auto& b = bus();
    std::lock_guard lock(b.attach_mutex);
    b.slot.fill(0);
    b.refs.fill(0);
    for (auto& d : b.devices) d = port_device{};
}

const void* port_device_identity(std::uint16_t port) {
    auto& b = bus();
    std::lock_guard lock(b.attach_mutex);
    const std::uint8_t s = b.slot[port];
    return s == 0 ? nullptr : b.devices[s].identity;
}

void port_log_start() {
    std::lock_guard lock(log_mutex);
    log_items.clear();
    log_on.store(true);
}
std::vector<port_access> port_log_stop() {
    std::lock_guard lock(log_mutex);
    log_on.store(false);
    return std::exchange(log_items, {});
}
std::vector<port_access> port_log() {
    std::lock_guard lock(log_mutex);
    return log_items;
}

std::uint16_t bus_read(std::uint16_t port, int bits) {
    std::uint16_t v = 0xFFFF;
    if (bits == 8) {
        v = read8(port);
    } else {
        auto& b = bus();
        const std::uint8_t s = b.slot[port];
        if (s != 0 && b.devices[s].word_access) {
            v = b.devices[s].read(port, 16);
        } else {
            const auto next = static_cast<std::uint16_t>(port + 1);
            v = static_cast<std::uint16_t>(read8(port) | (read8(next) << 8));
        }
    }
    log_access(port, v, static_cast<std::uint8_t>(bits), false);
    return v;
}

void bus_write(std::uint16_t port, std::uint16_t value, int bits) {
    log_access(port, value, static_cast<std::uint8_t>(bits), true);
    if (bits == 8) {
        write8(port, static_cast<std::uint8_t>(value));
        return;
    }
    auto& b = bus();
    const std::uint8_t s = b.slot[port];
    if (s != 0 && b.devices[s].word_access) {
        b.devices[s].write(port, value, 16);
    } else {
        write8(port, static_cast<std::uint8_t>(value));
        write8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
    }
}

} // namespace tarvik::platform

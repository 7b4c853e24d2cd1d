// The port bus: address table, fake devices, the devices' port claims, access log; the
// signal clock.
#include "platform/machine/port_bus.h"

#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <utility>

namespace tarvik::platform {
// Sends port accesses through a table of slot numbers to device callbacks, and keeps a signal
// source's levels until their next change. Attaching and detaching change the table under
// attach_mutex, but bus_read and bus_write look it up without a lock, so the table has to stay
// still while accesses run. The log has its own mutex and an atomic flag, which keeps accesses
// cheap while it is off.
signal_clock::signal_clock(signal_source source)
    : source_(std::move(source)), origin_ns_(wall_ns()) {}

void signal_clock::refresh(std::int64_t t_ns) noexcept {
    // A bus time before the source started (none the schedule gives) reads as its start.
    const std::int64_t t = t_ns > origin_ns_ ? t_ns - origin_ns_ : 0;
    // Preset for a source that leaves next alone; with the check after the call, the cached span
    // is at least one nanosecond.
    std::int64_t next = t + 1;
    levels_ = source_.levels(t, next);
    if (next <= t) next = t + 1;
    valid_from_ns_ = t_ns;
    // The source counts from its own start, so the origin is added back: with origin 5000, a
    // change at 2500 becomes bus time 7500. A source that never changes gives the maximum, which
    // the sum would overflow.
    next_change_ns_ = next >= std::numeric_limits<std::int64_t>::max() - origin_ns_
                          ? std::numeric_limits<std::int64_t>::max()
                          : origin_ns_ + next;
}

void bus_schedule_reset() {
    bus_schedule& b = program_bus;
    b.next_slot_ns = wall_ns();
    b.paced = false;
    // No bus time reaches this value, so accesses take no tick until a due time is set.
    b.tick_due_ns = no_tick_due;
    b.accesses_past_due = 0;
}

// --- The table --------------------------------------------------------------------------
namespace {

constexpr int max_devices = 64;

struct bus_state {
    // Indexes devices and refs; as 0 is reserved, at most 63 devices fit.
    std::array<std::uint8_t, 65536> slot{}; // 0: nothing
    std::array<port_device, max_devices> devices{};
    // How many ports lead to each device; 0 marks its place as free.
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
    // Looked at again under the lock, since port_log_stop may have emptied the list after the
    // first look.
    if (log_on.load(std::memory_order_relaxed)) log_items.push_back({port, value, bits, write});
}

// A port with no device still takes its bus cycle, as on a PC, and reads all ones: so a
// capture from an absent port keeps the schedule (and takes each paced tick) as any other.
std::uint8_t read8(std::uint16_t port) {
    auto& b = bus();
    const std::uint8_t s = b.slot[port];
    if (s == 0) {
        bus_slot(true);
        return 0xFF;
    }
    // No slot is taken here: a device that keeps bus time takes it in its own callback.
    return static_cast<std::uint8_t>(b.devices[s].read(port, 8));
}
void write8(std::uint16_t port, std::uint8_t value) {
    auto& b = bus();
    const std::uint8_t s = b.slot[port];
    if (s == 0) {
        bus_slot(true);
        return;
    }
    b.devices[s].write(port, value, 8);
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
    // Emptying first lets a fully covered device give up its place to the new one; a partly
    // covered one keeps its other ports. The counter is 32 bits wide because a 16-bit one would
    // wrap at FFFFh and never end.
    for (std::uint32_t p = first; p <= last; ++p) unref(b, p);
    int free_slot = 0;
    for (int i = 1; i < max_devices && free_slot == 0; ++i)
        if (b.refs[static_cast<std::size_t>(i)] == 0) free_slot = i;
    // With no place free, the ports stay empty.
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

port_claim::port_claim(std::uint16_t first, std::uint16_t last, port_device device)
    : first_(first), last_(last) {
    attach_port_device(first, last, std::move(device));
}

port_claim::~port_claim() {
    detach_port_device(first_, last_);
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
        // Only the device at the first port decides whether the access stays whole.
        if (s != 0 && b.devices[s].word_access) {
            v = b.devices[s].read(port, 16);
        } else {
            const auto next = static_cast<std::uint16_t>(port + 1);
            // Bytes 34h and 12h give 1234h; a half with no device contributes FFh.
            v = static_cast<std::uint16_t>(read8(port) | (read8(next) << 8));
        }
    }
    // A split access is still one log entry, with the joined value.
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
        // Writing 1234h to 378h puts 34h there, then 12h at 379h.
        write8(port, static_cast<std::uint8_t>(value));
        write8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
    }
}

} // namespace tarvik::platform

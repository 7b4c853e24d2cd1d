// The BIOS keyboard and the program's pacing: the key buffer and its read (KeyPressed and
// ReadKey forward here), the idle pacer, closing and the sound hook.
#include <array>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/machine/machine.h"
#include "platform/machine/mouse_driver.h"

namespace tarvik::platform {
namespace {

// --- Key buffer --------------------------------------------------------------------------
struct key_buffer_state {
    std::mutex lock;
    std::condition_variable changed; // a word was pushed or taken, or closing began
    std::array<std::uint16_t, key_buffer_capacity> words{};
    std::size_t head = 0, count = 0;
    std::optional<std::uint8_t> extended_scan; // second half of an extended key
};

key_buffer_state& keys() {
    static key_buffer_state state;
    return state;
}

// --- Idle pacer ----------------------------------------------------------------------------
struct idle_state {
    std::mutex lock;
    std::condition_variable wake;
    std::uint64_t input_serial = 0;
    std::uint64_t asleep_at = 0; // input_serial when the pacer began to sleep
    bool asleep = false;
};

idle_state& idle() {
    static idle_state state;
    return state;
}

std::atomic<std::uint64_t> empty_polls{0};
std::atomic<bool> in_read_key{false}; // the program waits in ReadKey for a key
std::atomic<bool> closing_flag{false};
std::atomic<close_reason> closing_why{close_reason::none};
static_assert(std::atomic<close_reason>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
// Readable while the run is closing: the waits outside the key buffer (Delay, the Dos
// shell, a printer sink) sleep on it beside what they wait for. Made before any signal
// handler can write it, never closed.
std::atomic<int> wake_fd{-1};
std::atomic<bool> worked{false}; // note_work since the last empty poll
// Empty polls in a row with nothing drawn and no work between them: the program is
// waiting for input, not polling in passing in the middle of drawing a screen.
std::atomic<int> quiet_streak{0};
std::atomic<sound_hook> sound{nullptr};
std::atomic<void (*)()> close_handler{nullptr};
std::atomic<void (*)()> break_handler{nullptr};
std::atomic<void (*)()> close_key_feeder{nullptr};
std::atomic<bool> drawn{false}; // note_drawn since the last empty poll
// The ticks of the program's own vector 08h handler, and whether the pacer sleeps (set
// before it reads the ticks, so that a tick it has not seen finds it asleep).
std::atomic<std::uint64_t> program_ticks{0};
std::atomic<bool> pacer_sleeping{false};
std::atomic<std::chrono::milliseconds::rep> nap_limit_ms{0}; // set_idle_nap_limit

// Closing: the program's handler of the reason, taken once (it may poll keys itself while
// it saves). False without one: the caller feeds a key instead (Esc, or Ctrl-C for SIGINT).
bool run_close_handler() {
    auto& slot = closing_why.load() == close_reason::interrupt ? break_handler : close_handler;
    if (auto handler = slot.exchange(nullptr)) {
        handler();
        return true;
    }
    return false;
}

void wake_closing_waiters() {
    const int fd = wake_fd.load();
    if (fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
}

// Empty polls in a row without a change of the screen before the pacer starts to sleep.
// What the polls could see ends a sleep at once, so the only cost is the CPU time saved; a
// program that draws between polls (scope mode) or prints between them (the waveform
// printout) never sleeps.
constexpr int polls_before_sleep = 3;
// ReadKey waits for a key or closing; while closing with no Esc to be had (no feeder, or
// the keyboard path busy with another key) it looks again this often.
constexpr auto read_key_retry = std::chrono::milliseconds(100);

} // namespace

bool key_buffer_push(std::uint16_t word) {
    auto& k = keys();
    {
        std::lock_guard guard(k.lock);
        if (k.count == k.words.size()) return false;
        k.words[(k.head + k.count) % k.words.size()] = word;
        ++k.count;
    }
    k.changed.notify_all();
    input_arrived();
    return true;
}

void key_buffer_clear() {
    auto& k = keys();
    {
        std::lock_guard guard(k.lock);
        k.head = k.count = 0;
        k.extended_scan.reset();
    }
    k.changed.notify_all();
}

bool key_buffer_empty() {
    auto& k = keys();
    std::lock_guard guard(k.lock);
    return k.count == 0 && !k.extended_scan;
}

bool key_buffer_wait_room(std::chrono::milliseconds timeout) {
    auto& k = keys();
    std::unique_lock guard(k.lock);
    return k.changed.wait_for(guard, timeout, [&] { return k.count < k.words.size(); });
}

void idle_poll() {
    startup_lines_end(); // the program waits for its user: the start-up is over
    // The pacer's streak belongs to the program thread, the only caller.
    // A poll counts as quiet when nothing was drawn, no work was done and no input arrived
    // since the empty poll before it: a poll that follows input may be the program's first
    // look at what it has to do (a command that polls the mouse once before it opens its
    // window), so neither the sleep nor the headless `idle` takes it as the program at rest.
    static int streak = 0;
    static std::uint64_t serial_at_last = 0;
    const bool did_draw = drawn.exchange(false, std::memory_order_acquire);
    const bool did_work = worked.exchange(false, std::memory_order_relaxed);
    auto& s = idle();
    std::unique_lock guard(s.lock);
    const std::uint64_t serial = s.input_serial;
    streak = did_draw || did_work || serial != serial_at_last ? 0 : streak + 1;
    serial_at_last = serial;
    // The streak is published before the count, so that whoever sees the new count also
    // sees whether this poll came after drawing or input.
    quiet_streak.store(streak, std::memory_order_relaxed);
    empty_polls.fetch_add(1, std::memory_order_release);
    if (streak < polls_before_sleep) return;
    // Never while something waits that the other poll would see (a key behind a mouse poll,
    // a mouse change behind a keyboard poll). What arrives after this look moves the serial.
    if (!key_buffer_empty() || !mouse_changes_taken()) return;
    pacer_sleeping.store(true);
    const std::uint64_t ticks = program_ticks.load();
    s.asleep = true;
    s.asleep_at = serial;
    auto woken = [&] { return s.input_serial != serial || program_ticks.load() != ticks; };
    if (const auto limit = nap_limit_ms.load(); limit > 0)
        s.wake.wait_for(guard, std::chrono::milliseconds(limit), woken);
    else
        s.wake.wait(guard, woken);
    s.asleep = false;
    pacer_sleeping.store(false);
}

bool idle_pacer_asleep() {
    auto& s = idle();
    std::lock_guard guard(s.lock);
    return s.asleep && s.input_serial == s.asleep_at;
}

void set_idle_nap_limit(std::chrono::milliseconds limit) {
    nap_limit_ms.store(limit.count());
}

void program_timer_ticked() {
    program_ticks.fetch_add(1);
    if (pacer_sleeping.load()) input_arrived();
}

void note_drawn() {
    drawn.store(true, std::memory_order_release);
}

void note_work() {
    worked.store(true, std::memory_order_relaxed);
}

std::uint64_t idle_polls() {
    return empty_polls.load(std::memory_order_acquire);
}

int quiet_polls() {
    return quiet_streak.load(std::memory_order_relaxed);
}

bool waiting_for_key() {
    return in_read_key.load();
}

void input_arrived() {
    auto& s = idle();
    {
        std::lock_guard guard(s.lock);
        ++s.input_serial;
    }
    s.wake.notify_all();
}

void closing_init() {
    if (wake_fd.load() < 0) wake_fd.store(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void set_closing(bool on) {
    if (on) {
        begin_closing(close_reason::close);
        return;
    }
    closing_flag.store(false);
    closing_why.store(close_reason::none);
    if (const int fd = wake_fd.load(); fd >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(fd, &count, sizeof count);
    }
    input_arrived();
    // Through the buffer's lock, so that a ReadKey between its look at closing and its wait
    // cannot miss the change.
    { std::lock_guard guard(keys().lock); }
    keys().changed.notify_all();
}

void begin_closing(close_reason why) {
    closing_from_signal(why);
    input_arrived();
    // Through the buffer's lock, so that a ReadKey between its look at closing and its wait
    // cannot miss the change.
    { std::lock_guard guard(keys().lock); }
    keys().changed.notify_all();
}

void closing_from_signal(close_reason why) {
    close_reason none = close_reason::none;
    closing_why.compare_exchange_strong(none, why);
    closing_flag.store(true);
    wake_closing_waiters();
}

bool closing() {
    return closing_flag.load();
}

close_reason closing_reason() {
    return closing_why.load();
}

int closing_wake_fd() {
    return wake_fd.load();
}

bool sleep_unless_closing(std::chrono::nanoseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (;;) {
        if (closing()) return false;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return true;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec ts{static_cast<std::time_t>(ns / 1'000'000'000), ns % 1'000'000'000};
        pollfd pfd{wake_fd.load(), POLLIN, 0};
        ::ppoll(&pfd, pfd.fd >= 0 ? 1 : 0, &ts, nullptr);
    }
}

void set_sound_hook(sound_hook hook) {
    sound.store(hook);
}

void play_sound(unsigned hz) {
    if (auto hook = sound.load()) hook(hz);
}

void install_close_handler(void (*handler)()) {
    close_handler.store(handler);
}

void install_break_handler(void (*handler)()) {
    break_handler.store(handler);
}

void set_close_key_feeder(void (*feeder)()) {
    close_key_feeder.store(feeder);
}

void feed_close_key() {
    if (auto feeder = close_key_feeder.load()) feeder();
}

bool bios_key_pressed() {
    if (closing() && run_close_handler()) return false;
    if (!key_buffer_empty()) return true;
    if (closing()) {
        feed_close_key();
        if (!key_buffer_empty()) return true;
    }
    idle_poll();
    return !key_buffer_empty();
}

char bios_read_key() {
    auto& k = keys();
    std::unique_lock guard(k.lock);
    if (k.extended_scan) {
        const auto scan = *k.extended_scan;
        k.extended_scan.reset();
        return static_cast<char>(scan);
    }
    while (k.count == 0) {
        if (closing()) {
            guard.unlock();
            if (!run_close_handler()) feed_close_key();
            guard.lock();
            if (k.count != 0) break;
        }
        empty_polls.fetch_add(1, std::memory_order_relaxed);
        in_read_key.store(true);
        if (closing())
            k.changed.wait_for(guard, read_key_retry);
        else
            k.changed.wait(guard, [&] { return k.count != 0 || closing(); });
        in_read_key.store(false);
    }
    const std::uint16_t word = k.words[k.head];
    k.head = (k.head + 1) % k.words.size();
    --k.count;
    const auto ascii = static_cast<std::uint8_t>(word & 0xFF);
    if (ascii == 0) k.extended_scan = static_cast<std::uint8_t>(word >> 8);
    guard.unlock();
    k.changed.notify_all();
    return static_cast<char>(ascii);
}

} // namespace tarvik::platform

// Closing: SIGINT and SIGTERM, the window's close, and the Esc or Ctrl-C keys that end a
// program which no longer polls the keyboard.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "platform/host/host_internal.h"
#include "platform/machine/keys.h"
#include "platform/machine/machine.h"
#include "platform/runtime/dos_setup.h"

namespace tarvik::host {
namespace {

// Set by the signal handler (a lock-free atomic is async-signal-safe): the reason of the
// latest closing signal, which the next tick hands on to the key buffer's waiters.
std::atomic<platform::close_reason> signal_close{platform::close_reason::none};
static_assert(std::atomic<platform::close_reason>::is_always_lock_free);
std::mutex tick_lock;

// A closing program that has not polled the keyboard for this long (it is inside a capture)
// gets its Esc from the host.
constexpr auto close_key_interval = std::chrono::milliseconds(200);

// Async-signal-safe: lock-free atomics and a write. Ctrl-C typed in the shell that the
// Dos entry runs reaches this process too (same terminal, sent by the kernel); it belongs to
// the shell. A SIGINT sent by a process (kill) ends the program there too.
extern "C" void on_close_signal(int sig, siginfo_t* info, void*) {
    if (sig == SIGINT && platform::shell_running() &&
        (info == nullptr || info->si_code == SI_KERNEL))
        return;
    const platform::close_reason why =
        sig == SIGINT ? platform::close_reason::interrupt : platform::close_reason::close;
    platform::closing_from_signal(why);
    signal_close.store(why);
}

} // namespace

namespace internal {

close_signals::close_signals() {
    struct sigaction sa {};
    sa.sa_sigaction = on_close_signal;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
}

close_signals::~close_signals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
}

void deliver_close_key() {
    // From the program thread while it polls: a key already on its way will do. SIGINT
    // closes as Ctrl-C, everything else as Esc.
    const bool interrupt = platform::closing_reason() == platform::close_reason::interrupt;
    if (auto key = platform::key_for_name(interrupt ? "Ctrl-C" : "Esc"))
        deliver_key_unless_busy(*key);
}

} // namespace internal

void request_close() {
    platform::set_closing(true);
}

void tick() {
    // The main thread and a script thread may both tick; one at a time is enough.
    std::unique_lock guard(tick_lock, std::try_to_lock);
    if (!guard.owns_lock()) return;
    static std::uint64_t last_polls = 0;
    static auto last_feed = std::chrono::steady_clock::now();
    if (const auto why = signal_close.exchange(platform::close_reason::none);
        why != platform::close_reason::none)
        platform::begin_closing(why);
    if (!platform::closing() || program_finished()) return;
    // A program that polls gets its Esc keys as it polls; one inside a capture loop does not
    // poll, and gets them from here through the keyboard interrupt.
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t polls = platform::idle_polls();
    if (polls != last_polls) {
        last_polls = polls;
        last_feed = now;
        return;
    }
    if (now - last_feed >= close_key_interval && platform::key_buffer_empty()) {
        last_feed = now;
        platform::feed_close_key();
    }
}

} // namespace tarvik::host

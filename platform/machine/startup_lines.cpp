// The lines of a start-up nobody watches in a terminal (started from the desktop): kept
// from the machine's start until the program first polls for input with nothing pending,
// for the window to show once. Every line is still written where it always goes.
#include <atomic>
#include <mutex>
#include <string>

#include "platform/machine/machine.h"

namespace tarvik::platform {
namespace {

enum phase : int { off, recording, complete };
std::atomic<int> state{off};
std::mutex lines_lock;
std::string lines;
// A start-up says a few lines; a flood beyond this is cut (the rest is on the stream).
constexpr std::size_t lines_limit = 4096;

} // namespace

void startup_lines_begin() {
    std::lock_guard guard(lines_lock);
    lines.clear();
    state.store(recording);
}

void startup_line(std::string_view line) {
    if (state.load(std::memory_order_relaxed) != recording) return;
    std::lock_guard guard(lines_lock);
    if (state.load() != recording || lines.size() >= lines_limit) return;
    lines.append(line.substr(0, lines_limit - lines.size()));
    lines.push_back('\n');
}

void startup_lines_end() {
    if (state.load(std::memory_order_relaxed) != recording) return;
    int expected = recording;
    state.compare_exchange_strong(expected, complete);
}

std::string take_startup_lines(bool program_ended) {
    const int now = state.load();
    if (now == off || (now == recording && !program_ended)) return {};
    std::lock_guard guard(lines_lock);
    state.store(off);
    return std::move(lines);
}

} // namespace tarvik::platform

// The headless presenter: nothing to open or close; its loop ticks the host every 10 ms
// until the program has ended.
#include "platform/host/headless_presenter.h"

#include <chrono>
#include <thread>

namespace tarvik::host {
namespace {

constexpr auto tick_interval = std::chrono::milliseconds(10);

bool open_headless(const options&) {
    return true;
}

void run_headless() {
    while (!program_finished()) {
        tick();
        std::this_thread::sleep_for(tick_interval);
    }
}

void nothing() {}

} // namespace

presenter headless_presenter() {
    presenter p;
    p.open = open_headless;
    p.run = run_headless;
    p.close = nothing;
    p.wake = nothing;
    return p;
}

} // namespace tarvik::host

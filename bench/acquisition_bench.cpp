// Acquisition figures: FAST capture rates on the simulated port and card, the capture's own
// cost beside its port reads, the timer's tick pacing as a timed capture sees it, and the
// FAST period error after calibration.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "bench/bench.h"
#include "platform/devices.h"
#include "platform/dos.h"
#include "platform/port_bus.h"
#include "platform/ports.h"

namespace {

using namespace tarvik;
using steady = std::chrono::steady_clock;

void quiet_handler() {}

bool start_machine(const std::string& source, bool card) {
    host::options o;
    o.source = source;
    if (card) o.zr16 = 0x300;
    std::string error;
    if (!platform::devices_init(o, &error)) {
        std::fprintf(stderr, "acquisition bench: %s\n", error.c_str());
        return false;
    }
    SetIntVec(0x08, quiet_handler);
    SetIntVec(0x09, quiet_handler);
    settings.prt_port = 0x378;
    settings.zr16 = false;
    settings.zr16_port = 0;
    if (buffer == nullptr) capture_unit_init();
    return true;
}

// Million samples per second of the FAST capture of `mode` (best of several runs). The
// engine is armed at a timed timebase, so that no calibration runs, and captures at FAST.
double fast_msps(std::uint16_t mode) {
    double best = 0;
    for (int run = 0; run < 15; ++run) {
        settings.timebase = 2;
        sample_init(0, 0, mode, captured.calibrate);
        settings.timebase = 1;
        const auto t0 = steady::now();
        fill_buffer(mode, 16384);
        const auto t1 = steady::now();
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        best = std::max(best, 16384.0 / us);
    }
    return best;
}

// The same three reads as the 16-bit capture, 16 384 times, nothing else.
double bare_reads_msps() {
    platform::sim_lpt* port = platform::sim_lpt_at(0x378);
    platform::lpt_reader_sim r{port};
    double best = 0;
    for (int run = 0; run < 15; ++run) {
        unsigned sink = 0;
        const auto t0 = steady::now();
        for (int i = 0; i < 16384; ++i) {
            sink += r.control();
            sink += r.status();
            sink += r.data();
        }
        const auto t1 = steady::now();
        asm volatile("" : : "r"(sink));
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        best = std::max(best, 16384.0 / us);
    }
    return best;
}

void tick_figures() {
    // Channel 0 at divisor 59 over 16 384 ticks, the program thread waiting on timer_flag
    // as a timed capture does, each tick stamped when the program sees it.
    settings.timebase = 2;
    std::vector<std::int64_t> seen(16384);
    const auto before = platform::timer_thread_stats();
    start_sample_clock();
    const auto ch0 = platform::timer_channel0();
    for (auto& t : seen) {
        while (timer_flag.load(std::memory_order_relaxed) == 0) {
        }
        timer_flag.store(0, std::memory_order_relaxed);
        t = std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
                .count();
    }
    stop_sample_clock();
    const auto after = platform::timer_thread_stats();
    const double period_ns = 59 * 1e9 / platform::timer_input_hz;
    std::vector<double> late;
    late.reserve(seen.size());
    std::int64_t first_k = -1, last_k = 0;
    for (const auto t : seen) {
        const auto k = static_cast<std::int64_t>(std::floor((t - ch0.loaded_ns) / period_ns));
        if (first_k < 0) first_k = k;
        last_k = k;
        late.push_back((t - ch0.loaded_ns - k * period_ns) / 1000.0);
    }
    const double mean_us = (seen.back() - seen.front()) / 1000.0 / (seen.size() - 1);
    std::sort(late.begin(), late.end());
    bench::print_figure("tick_mean_us", mean_us);
    bench::print_figure("tick_p99_late_us", late[late.size() * 99 / 100]);
    bench::print_figure("tick_max_late_us", late.back());
    bench::print_figure("ticks_missed", static_cast<double>(last_k - first_k + 1) -
                                            static_cast<double>(seen.size()));
    // Of those, the periods the timer thread itself merged (it woke too late to raise them
    // one by one); the rest were merged by the program thread, late to clear the flag.
    bench::print_figure("ticks_merged_by_timer_thread",
                        static_cast<double>(after.merged - before.merged));
}

// Mean samples per counter step over the whole steps in buffer 0 .. count - 1: runs of at
// least two equal samples only, so that a sample torn between two counts is not a step.
double samples_per_step(int count) {
    int first_index = -1, last_index = -1;
    std::uint16_t first_value = 0, last_value = 0;
    int run_start = 0;
    for (int j = 1; j <= count; ++j) {
        if (j == count || get_sample(j) != get_sample(j - 1)) {
            if (j - run_start >= 2 && run_start > 0) { // skip the first, cut run
                if (first_index < 0) {
                    first_index = run_start;
                    first_value = get_sample(run_start);
                }
                if (j < count) {
                    last_index = run_start;
                    last_value = get_sample(run_start);
                }
            }
            run_start = j;
        }
    }
    const int steps = static_cast<std::uint16_t>(last_value - first_value);
    return steps > 0 ? static_cast<double>(last_index - first_index) / steps : 0;
}

// counter:20: some 600 samples a step. The Run command's own path, calibration then a
// capture, the median over several of them; and the same check on the calibration's own
// run (it leaves its samples in the buffer), which shows the arithmetic alone.
void fast_period_errors() {
    settings.timebase = 1;
    outportb(0x37A, 0x24); // all control lines high, as a capture leaves them
    std::vector<double> errors, own_errors;
    auto error_pct = [](double step_us) { return std::abs(step_us - 20.0) / 20.0 * 100.0; };
    for (int run = 0; run < 15; ++run) {
        sample_init(0, 0, 3, captured.calibrate);
        const double period_us = fast_sample_period_us(captured.calibrate);
        own_errors.push_back(error_pct(samples_per_step(16384) * period_us));
        zap_buffer();
        fill_buffer(3, 16384);
        errors.push_back(error_pct(samples_per_step(16384) * period_us));
    }
    std::sort(errors.begin(), errors.end());
    std::sort(own_errors.begin(), own_errors.end());
    bench::print_figure("fast_period_error_pct", errors[errors.size() / 2]);
    bench::print_figure("fast_period_error_calibration_run_pct", own_errors[own_errors.size() / 2]);
}

} // namespace

TARVIK_BENCH_AREA(acquisition) {
    if (!start_machine("demo", true)) return;
    bench::print_figure("fast_msps_4bit", fast_msps(0));
    bench::print_figure("fast_msps_8bit", fast_msps(1));
    bench::print_figure("fast_msps_bidi", fast_msps(2));
    const double rate16 = fast_msps(3);
    bench::print_figure("fast_msps_16bit", rate16);
    settings.zr16 = true;
    settings.zr16_port = 0x300;
    bench::print_figure("fast_msps_card", fast_msps(8));
    settings.zr16 = false;
    bench::print_figure("fast_ratio_16bit", rate16 / bare_reads_msps());
    tick_figures();
    if (!start_machine("counter:20", false)) return;
    fast_period_errors();
    capture_unit_done();
    platform::devices_shutdown();
}

// Acquisition figures: how well the simulated machine keeps a PC's schedule on this host.
//   fast_period_error_pct_4bit/_8bit/_bidi/_16bit/_card  the FAST period the calibration
//       gives against a counter source's true step, the largest error over five captures
//   fast_bus_ratio_16bit  the 16-bit FAST capture's rate over the rate its bus slots allow
//       (the median of seven captures)
//   ticks_lost            periods of channel 0 at divisor 59 that never reached a timed
//                         capture, over its 16 384 samples
//   tick_p99_late_us      how late the program saw the ticks of a paced run of 16 384 (on
//                         the simulated machine it takes them a batch at a time, up to
//                         tick_batch_ns late by design: the schedule keeps the samples)
//   tick_p99_late_bare_us the same for a bare pair of spinning threads in the same run, and
//   ticks_lost_bare       the periods the bare pair missed: what the host itself allows
//   tick_p99_late_real_us how late a timed capture at 50 us read a real port after each tick
//                         (a stand-in port reached through the io layer, stamping its reads)
//   capture_cpu_cores_fast/_50us/_200us/_1ms  the process's CPU time over the wall time of
//                         one 4-bit Run capture of the simulated port at that timebase (at
//                         FAST the calibration and the capture, as the Run command makes them)
//   scope_cpu_cores_50us  the same for a second of 4-bit scope sweeps at 50 us (516 samples
//                         each, the sweeps alone, without their drawing)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "bench/bench.h"
#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/real_lpt.h"
#include "platform/machine/sim_lpt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/ports.h"

namespace {

using namespace tarvik;

constexpr int captures_per_width = 5;
constexpr double step_us = 20.0; // the counter's step for the FAST figures
constexpr std::uint16_t bench_divisor = 59;

void quiet_handler() {}

bool start_machine(const std::string& source) {
    host::options o;
    o.source = source;
    o.zr16 = 0x300;
    std::string error;
    if (!platform::devices_init(o, &error)) {
        std::fprintf(stderr, "acquisition bench: %s\n", error.c_str());
        return false;
    }
    SetIntVec(0x08, quiet_handler);
    SetIntVec(0x09, quiet_handler);
    if (captured.buffer == nullptr) capture_unit_init(); // finds the card: set the port afterwards
    settings.prt_port = 0x378;
    settings.zr16 = false;
    settings.zr16_port = 0x300;
    return true;
}

// Mean samples per step of the signals that one register read gives (`mask`: bits 0..3 in
// the widths that read the control register first, the whole word from the data register
// or the card), over the whole steps in buffer 0 .. 16 383; the first and the last step
// are cut by the buffer's ends and left out.
double samples_per_step(std::uint16_t mask) {
    int first = -1, last = -1, changes = 0;
    for (int j = 1; j < 16384; ++j) {
        if (((get_sample(j) ^ get_sample(j - 1)) & mask) == 0) continue;
        if (first < 0)
            first = j;
        else
            ++changes;
        last = j;
    }
    return changes > 0 ? static_cast<double>(last - first) / changes : 0;
}

// The Run command's path at FAST: calibration, then a capture; the step the capture shows
// times the calibrated period, against the true step. The largest error of five.
double fast_period_error_pct(std::uint16_t mode, bool card, std::uint16_t mask) {
    settings.zr16 = card;
    settings.timebase = 1;
    outportb(0x37A, 0x24); // all control lines high, as a capture leaves them
    double worst = 0;
    for (int run = 0; run < captures_per_width; ++run) {
        const capture_request r = sample_init(0, 0, mode, captured.calibrate);
        const double period_us = fast_sample_period_us(captured.calibrate);
        zap_buffer();
        fill_buffer(r, captured);
        const double error =
            std::abs(samples_per_step(mask) * period_us - step_us) / step_us * 100.0;
        worst = std::max(worst, error);
    }
    settings.zr16 = false;
    return worst;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() * 99 / 100];
}

double fast_bus_ratio_16bit() {
    settings.timebase = 1;
    capture_request r;
    r.mode = 3;
    r.timebase = 1;
    r.prt_port = settings.prt_port;
    std::vector<double> ratios;
    for (int run = 0; run < 7; ++run) {
        zap_buffer();
        const auto t0 = std::chrono::steady_clock::now();
        fill_buffer(r, captured);
        const auto t1 = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
        ratios.push_back(16384.0 * 3 * platform::bus_slot_ns / ns);
    }
    return median(ratios);
}

// A timed capture through the card of counter:1 (a count of microseconds): sample j holds
// the count at its tick, so the count between two samples tells how many periods passed.
double ticks_lost() {
    settings.zr16 = true;
    settings.timebase = 2;
    std::int32_t unused = 0;
    const capture_request r = sample_init(0, 0, 8, unused);
    zap_buffer();
    fill_buffer(r, captured);
    settings.zr16 = false;
    const double period_us = bench_divisor * 1e6 / platform::timer_input_hz;
    double lost = 0;
    for (int j = 1; j < 16384; ++j) {
        const auto moved = static_cast<std::uint16_t>(get_sample(j) - get_sample(j - 1));
        lost += std::max(0.0, std::round(moved / period_us) - 1);
    }
    return lost;
}

// The program's view of 16 384 paced ticks: it waits, takes the tick, reads the port as a
// capture does; each tick stamped when seen, against its due time.
double tick_p99_late_us() {
    settings.timebase = 2;
    std::vector<std::int64_t> seen(16384);
    platform::lpt_reader_sim port{platform::sim_lpt_at(0x378)};
    start_sample_clock(settings.timebase);
    const auto ch0 = platform::timer_channel0();
    unsigned sink = 0;
    for (auto& t : seen) {
        while (timer_flag.load(std::memory_order_relaxed) == 0) platform::cpu_idle();
        timer_flag.store(0, std::memory_order_relaxed);
        t = platform::wall_ns();
        sink += port.control();
    }
    stop_sample_clock();
    asm volatile("" : : "r"(sink));
    std::vector<double> late;
    for (std::size_t j = 0; j < seen.size(); ++j)
        late.push_back((seen[j] - platform::tick_time_ns(ch0.loaded_ns, ch0.divisor, j + 1)) /
                       1000.0);
    return p99(late);
}

// Two bare threads: one spins to absolute deadlines every 59 clocks and posts the period's
// number, the other spins on it and stamps what it sees.
void bare_pair(double& p99_late_us, double& lost) {
    const double period_ns = bench_divisor * 1e9 / platform::timer_input_hz;
    std::atomic<std::int64_t> posted{0};
    std::atomic<bool> done{false};
    const std::int64_t t0 = platform::wall_ns() + 1'000'000;
    std::vector<double> late;
    late.reserve(16384);
    std::int64_t last = 0;
    std::thread watcher([&] {
        while (!done.load()) {
            const std::int64_t k = posted.load(std::memory_order_acquire);
            if (k == last) {
                platform::cpu_relax();
                continue;
            }
            const std::int64_t now = platform::wall_ns();
            late.push_back((now - t0 - static_cast<double>(k) * period_ns) / 1000.0);
            last = k;
        }
    });
    for (std::int64_t k = 1; k <= 16384; ++k) {
        const auto due = t0 + static_cast<std::int64_t>(static_cast<double>(k) * period_ns);
        while (platform::wall_ns() < due) platform::cpu_relax();
        posted.store(k, std::memory_order_release);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = true;
    watcher.join();
    p99_late_us = p99(late);
    lost = 16384.0 - static_cast<double>(late.size());
}

// --- CPU a capture costs ---------------------------------------------------------------------
double process_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wall_s() {
    return static_cast<double>(platform::wall_ns()) / 1e9;
}

// One 4-bit Run capture with no trigger condition at timebase `tb`: CPU over wall time.
double capture_cpu_cores(std::uint16_t tb) {
    settings.zr16 = false;
    settings.timebase = tb;
    const double cpu0 = process_cpu_s(), wall0 = wall_s();
    const capture_request r =
        sample_init(0, 0, 0, captured.calibrate); // the calibration at FAST, nothing timed
    zap_buffer();
    fill_buffer(r, captured);
    return (process_cpu_s() - cpu0) / (wall_s() - wall0);
}

// Scope sweeps of 516 samples at 50 us, one after the other for about a second.
double scope_cpu_cores_50us() {
    settings.zr16 = false;
    settings.timebase = 2;
    capture_request r = sample_init(0, 0, 4, captured.calibrate);
    r.sweep_count = 516;
    const double cpu0 = process_cpu_s(), wall0 = wall_s();
    while (wall_s() - wall0 < 1.0) fill_buffer(r, captured);
    return (process_cpu_s() - cpu0) / (wall_s() - wall0);
}

// --- A real port's lateness -----------------------------------------------------------------
// A stand-in for direct port access: the control register's reads are stamped, and the
// first one notes the count the capture loaded.
std::vector<std::int64_t> real_reads;
platform::channel0_state real_count;
int stand_in_ioperm(unsigned long, unsigned long, int) {
    return 0;
}
std::uint8_t stand_in_inb(std::uint16_t port) {
    if (port == 0x37A && real_reads.size() < real_reads.capacity()) {
        if (real_reads.empty()) real_count = platform::timer_channel0();
        real_reads.push_back(platform::wall_ns());
    }
    return 0xFF;
}
void stand_in_outb(std::uint8_t, std::uint16_t) {}
int stand_in_lock() {
    return 0;
}
int stand_in_priority(pthread_t, int) {
    return 0; // the bench runs as it is, without a real-time class
}

// A timed 4-bit capture at 50 us of the stand-in port: each read against its tick.
double tick_p99_late_real_us() {
    platform::set_io_calls({stand_in_ioperm, stand_in_inb, stand_in_outb});
    platform::set_real_time_calls({stand_in_lock, stand_in_lock, stand_in_priority});
    host::options o;
    o.lpt = {{0x378, "io"}};
    std::string error;
    double late_p99 = -1;
    if (platform::devices_init(o, &error)) {
        SetIntVec(0x08, quiet_handler);
        SetIntVec(0x09, quiet_handler);
        settings.prt_port = 0x378;
        settings.zr16 = false;
        settings.timebase = 2;
        std::int32_t unused = 0;
        const capture_request r = sample_init(0, 0, 0, unused);
        zap_buffer();
        real_reads.clear();
        real_reads.reserve(16384);
        fill_buffer(r, captured);
        std::vector<double> late;
        for (std::size_t k = 0; k < real_reads.size(); ++k)
            late.push_back(static_cast<double>(real_reads[k] -
                                               platform::tick_time_ns(real_count.loaded_ns,
                                                                      real_count.divisor, k + 1)) /
                           1000.0);
        if (real_reads.size() == 16384) late_p99 = p99(late);
    } else {
        std::fprintf(stderr, "acquisition bench: %s\n", error.c_str());
    }
    platform::devices_shutdown();
    platform::set_io_calls(platform::system_io_calls());
    platform::set_real_time_calls(platform::system_real_time_calls());
    return late_p99;
}

} // namespace

TARVIK_BENCH_AREA(acquisition) {
    // The bidirectional width sees signals 8..15 only: a count 256 times as fast steps
    // them every step_us.
    if (!start_machine("counter:" + std::to_string(step_us / 256))) return;
    bench::print_figure("fast_period_error_pct_bidi", fast_period_error_pct(2, false, 0xFF));
    if (!start_machine("counter:" + std::to_string(step_us))) return;
    bench::print_figure("fast_period_error_pct_4bit", fast_period_error_pct(0, false, 0x0F));
    bench::print_figure("fast_period_error_pct_8bit", fast_period_error_pct(1, false, 0x0F));
    bench::print_figure("fast_period_error_pct_16bit", fast_period_error_pct(3, false, 0x0F));
    bench::print_figure("fast_period_error_pct_card", fast_period_error_pct(8, true, 0xFFFF));
    bench::print_figure("fast_bus_ratio_16bit", fast_bus_ratio_16bit());
    if (!start_machine("counter:1")) return;
    bench::print_figure("ticks_lost", ticks_lost());
    bench::print_figure("tick_p99_late_us", tick_p99_late_us());
    double bare_late = 0, bare_lost = 0;
    bare_pair(bare_late, bare_lost);
    bench::print_figure("tick_p99_late_bare_us", bare_late);
    bench::print_figure("ticks_lost_bare", bare_lost);
    if (!start_machine("demo")) return;
    bench::print_figure("capture_cpu_cores_fast", capture_cpu_cores(1));
    bench::print_figure("capture_cpu_cores_50us", capture_cpu_cores(2));
    bench::print_figure("capture_cpu_cores_200us", capture_cpu_cores(4));
    bench::print_figure("capture_cpu_cores_1ms", capture_cpu_cores(6));
    bench::print_figure("scope_cpu_cores_50us", scope_cpu_cores_50us());
    bench::print_figure("tick_p99_late_real_us", tick_p99_late_real_us());
    capture_unit_done();
    platform::devices_shutdown();
}

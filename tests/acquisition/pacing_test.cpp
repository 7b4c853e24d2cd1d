// Pacing of real captures on the simulated port and card, exact whatever the host does:
// every register read lies on its own bus slot, a FAST capture's reads on consecutive
// slots, a timed capture's sample k on tick k, and the FAST calibration measures the very
// slots its capture took.
//
// A probe source (a counter that also notes the bus time of every read it answers) shows
// the schedule itself; the samples are checked against the counter at those times, for
// every sample of every capture.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/real_lpt.h"
#include "platform/machine/sim_lpt.h"
#include "platform/machine/sources/signal_source.h"
#include "platform/runtime/ports.h"
#include "tests/test_machine.h"

namespace tarvik {
namespace {

constexpr std::int64_t slot = platform::bus_slot_ns;

// "probe:STEP_US": a 16-bit count stepping every STEP_US, which changes at every nanosecond
// as far as the port's cache knows, so that every read asks it; it notes each read's time.
// A stall (stall_at reads in, stall_ms long) holds the program inside that read, as a
// host that takes the core away, or a debugger, would.
struct probe_state {
    double step_ns = 1000;
    std::vector<std::int64_t> times;
    std::size_t stall_at = 0; // 0: none
    int stall_ms = 0;
    bool stalled = false; // the stall was served: the program was held inside that read
};
probe_state probe;

std::uint16_t count_at(std::int64_t t_ns) {
    return static_cast<std::uint16_t>(
        static_cast<std::uint64_t>(std::floor(static_cast<double>(t_ns) / probe.step_ns)) & 0xFFFF);
}

bool make_probe(std::string_view args, platform::signal_source& out, std::string& error) {
    probe.step_ns = std::strtod(std::string(args).c_str(), nullptr) * 1000.0;
    if (!(probe.step_ns > 0)) {
        error = "probe:STEP_US";
        return false;
    }
    out.levels = [](std::int64_t t_ns, std::int64_t& next) -> std::uint16_t {
        probe.times.push_back(t_ns);
        if (probe.stall_at != 0 && probe.times.size() == probe.stall_at) {
            std::this_thread::sleep_for(std::chrono::milliseconds(probe.stall_ms));
            probe.stalled = true;
        }
        next = t_ns + 1;
        return count_at(t_ns);
    };
    return true;
}

struct probe_machine {
    explicit probe_machine(const std::string& step_us) {
        platform::register_source_kind("probe", make_probe);
        probe = probe_state{};
        host::options o;
        o.source = "probe:" + step_us;
        o.zr16 = 0x300;
        machine = std::make_unique<host::test_machine>(o);
        capture_unit_init();
        settings.prt_port = 0x378;
        settings.zr16 = false;
        settings.zr16_port = 0x300;
    }
    ~probe_machine() {
        settings.zr16 = false;
        capture_unit_done();
        machine.reset();
    }
    // Arms without a calibration (as at a timed timebase) and captures at `tb`, noting the
    // reads of the capture alone.
    void capture(std::uint16_t mode, std::uint16_t tb) {
        settings.timebase = 2;
        std::int32_t unused = 0;
        capture_request r = sample_init(0, 0, mode, unused);
        settings.timebase = tb;
        r.timebase = tb;
        zap_buffer();
        probe.times.clear();
        fill_buffer(r, captured);
    }
    std::unique_ptr<host::test_machine> machine;
};

// A width: its capture-mode code, its reads per sample, and the sample word those reads
// make of the counts they saw (pin levels; the engine undoes the port's inversions).
struct width_case {
    const char* name;
    std::uint16_t mode;
    bool card;
    int reads;
    std::uint16_t (*word)(const std::uint16_t* counts);
};
const width_case widths[] = {
    {"4 bit", 0, false, 1, [](const std::uint16_t* c) -> std::uint16_t { return c[0] & 0x0F; }},
    {"8 bit", 1, false, 2,
     [](const std::uint16_t* c) -> std::uint16_t { return (c[0] & 0x0F) | (c[1] & 0xF0); }},
    {"bidirectional", 2, false, 1,
     [](const std::uint16_t* c) -> std::uint16_t { return c[0] >> 8; }},
    {"16 bit", 3, false, 3,
     [](const std::uint16_t* c) -> std::uint16_t {
         return static_cast<std::uint16_t>((c[0] & 0x0F) | (c[1] & 0xF0) | (c[2] & 0xFF00));
     }},
    {"card", 8, true, 1, [](const std::uint16_t* c) -> std::uint16_t { return c[0]; }},
};

// Read r of sample k was answered at `time(k, r)`, and sample k is the word of the counts
// at those times: for every k.
template <class Time> void expect_samples_at(const width_case& w, Time time) {
    ASSERT_EQ(probe.times.size(), 16384u * static_cast<unsigned>(w.reads)) << w.name;
    int wrong_times = 0, wrong_samples = 0;
    for (int k = 0; k < 16384; ++k) {
        std::uint16_t counts[3] = {};
        for (int r = 0; r < w.reads; ++r) {
            const std::int64_t t = probe.times[static_cast<std::size_t>(k * w.reads + r)];
            if (t != time(k, r) && ++wrong_times <= 3)
                ADD_FAILURE() << w.name << ": read " << r << " of sample " << k << " at "
                              << t - time(k, r) << " ns from its slot";
            counts[r] = count_at(t);
        }
        if (get_sample(k) != w.word(counts) && ++wrong_samples <= 3)
            ADD_FAILURE() << w.name << ": sample " << k << " is " << get_sample(k);
    }
    EXPECT_EQ(wrong_times, 0) << w.name;
    EXPECT_EQ(wrong_samples, 0) << w.name;
    EXPECT_EQ(get_sample(16384), 0) << w.name;
}

// FAST: the reads follow one another slot by slot from the first, whatever the host did.
void expect_fast_capture(const width_case& w) {
    const std::int64_t t0 = probe.times.empty() ? 0 : probe.times.front();
    expect_samples_at(w, [&](int k, int r) { return t0 + (k * w.reads + r) * slot; });
}

TEST(Pacing, FastSamplesLieOnConsecutiveSlotsInEveryWidth) {
    // A count of microseconds (one a slot) on the lines: every read sees a new count.
    probe_machine m("1");
    for (const auto& w : widths) {
        SCOPED_TRACE(w.name);
        settings.zr16 = w.card;
        m.capture(w.mode, 1);
        expect_fast_capture(w);
    }
}

// Timed: sample k is read at tick k + 1 of the count the capture loaded (its first tick
// comes one period after the load), its further reads on the slots after it.
void expect_timed_capture(const width_case& w, std::uint16_t divisor) {
    const std::int64_t t0 = probe.times.empty() ? 0 : probe.times.front();
    auto tick = [&](int k) {
        return platform::tick_time_ns(0, divisor, static_cast<std::uint64_t>(k) + 1) -
               platform::tick_time_ns(0, divisor, 1);
    };
    expect_samples_at(w, [&](int k, int r) { return t0 + tick(k) + r * slot; });
}

TEST(Pacing, TimedRunHoldsTheCountAtEveryTickAt50And100us) {
    probe_machine m("1000"); // counter:1000, one step a millisecond
    for (const std::uint16_t tb : {2, 3}) {
        SCOPED_TRACE(tb);
        m.capture(3, tb);
        expect_timed_capture(widths[3], timer_divisor(tb));
        // And the step lengths that follow, on signals 0..3 (one read): 20 or 21 samples
        // at 50 us, 10 or 11 at 100 us.
        int start = -1;
        for (int j = 1; j < 16384; ++j) {
            if (((get_sample(j) ^ get_sample(j - 1)) & 0x0F) == 0) continue;
            if (start >= 0) {
                const int run = j - start;
                EXPECT_TRUE(tb == 2 ? run == 20 || run == 21 : run == 10 || run == 11) << run;
            }
            start = j;
        }
    }
}

TEST(Pacing, TimedCaptureThroughTheCardAndInFourBits) {
    probe_machine m("1");
    for (const auto* w : {&widths[0], &widths[4]}) {
        SCOPED_TRACE(w->name);
        settings.zr16 = w->card;
        m.capture(w->mode, 2);
        expect_timed_capture(*w, 59);
    }
}

// The calibration's capture starts on the tick it waited for and its latch of channel 0
// takes the slot after its last read: the count is the capture's slots in input clocks,
// to the clock the count shows (rounding at both ends).
TEST(Pacing, CalibrationMeasuresTheSlotsOfItsCapture) {
    probe_machine m("1");
    outportb(0x37A, 0x24);
    for (const auto& w : widths) {
        SCOPED_TRACE(w.name);
        settings.zr16 = w.card;
        settings.timebase = 1;
        sample_init(0, 0, w.mode, captured.calibrate);
        const double slots = 16384.0 * w.reads + 1; // the capture, then the latch
        const double clocks = slots * static_cast<double>(slot) * platform::timer_input_hz / 1e9;
        EXPECT_NEAR(captured.calibrate, clocks, 2.0) << w.name;
        EXPECT_NEAR(fast_sample_period_us(captured.calibrate), w.reads * slot / 1000.0, 0.001)
            << w.name;
    }
}

// A host that stops the program for longer than a whole capture (a debugger, a machine
// suspended): the capture does not hang, and finishes on its own schedule: every read on
// its slot or tick as if nothing had happened. Afterwards an access outside a capture is
// back on the wall clock.
struct stall_case {
    const char* what;
    std::uint16_t timebase;
    int stall_ms; // longer than the capture: 16.4 ms at FAST, 0.81 s at 50 us
};

TEST(Pacing, AHostStoppedLongerThanACaptureNeitherHangsNorMovesTheSamples) {
    const stall_case cases[] = {{"FAST", 1, 300}, {"50 us", 2, 1200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        probe_machine m("1");
        settings.timebase = 2;
        std::int32_t unused = 0;
        capture_request r = sample_init(0, 0, 0, unused);
        settings.timebase = c.timebase;
        r.timebase = c.timebase;
        zap_buffer();
        probe.times.clear();
        probe.stall_at = 100;
        probe.stall_ms = c.stall_ms;
        probe.stalled = false;
        fill_buffer(r, captured);
        EXPECT_TRUE(probe.stalled); // the stall did happen
        if (c.timebase == 1)
            expect_fast_capture(widths[0]);
        else
            expect_timed_capture(widths[0], 59);
        probe.stall_at = 0;
        probe.times.clear();
        const std::int64_t before = platform::wall_ns();
        (void)inportb(0x37A);
        ASSERT_EQ(probe.times.size(), 1u);
        EXPECT_GE(probe.times[0] + platform::sim_lpt_at(0x378)->clock->origin_ns(), before);
    }
}

// A real port is read at the host's clock, so a read the host held up can pass the next
// tick's time; that tick is still the next sample's, never taken during the read (the loop
// clears its flag before it waits, which would lose it): 16 384 samples take exactly 16 384
// ticks, every read at or after its own tick. A stand-in for direct port access stamps the
// reads of the control register and holds a few of them for three periods.
struct stand_in_port {
    std::vector<std::int64_t> reads;
    platform::channel0_state count;
};
stand_in_port stand_in;

std::uint8_t stand_in_inb(std::uint16_t port) {
    if (port != 0x37A) return 0xFF;
    if (stand_in.reads.empty()) stand_in.count = platform::timer_channel0();
    stand_in.reads.push_back(platform::wall_ns());
    if (stand_in.reads.size() % 4000 == 100) // held inside the read, as a busy host holds it
        std::this_thread::sleep_for(std::chrono::microseconds(150));
    return 0xFF;
}

TEST(Pacing, ARealPortReadHeldPastATickLosesNoTick) {
    platform::set_io_calls({[](unsigned long, unsigned long, int) { return 0; }, stand_in_inb,
                            [](std::uint8_t, std::uint16_t) {}});
    platform::set_real_time_calls(
        {[] { return 0; }, [] { return 0; }, [](pthread_t, int) { return 0; }});
    {
        host::options o;
        o.lpt = {{0x378, "io"}};
        host::test_machine machine(o);
        capture_unit_init();
        settings.prt_port = 0x378;
        settings.zr16 = false;
        settings.timebase = 2;
        std::int32_t unused = 0;
        const capture_request r = sample_init(0, 0, 0, unused);
        zap_buffer();
        stand_in = stand_in_port{};
        stand_in.reads.reserve(16384);
        const auto before = platform::timer_thread_stats();
        fill_buffer(r, captured);
        const auto after = platform::timer_thread_stats();
        EXPECT_EQ(after.raised - before.raised, 16384u);
        ASSERT_EQ(stand_in.reads.size(), 16384u);
        int early = 0;
        for (std::size_t k = 0; k < stand_in.reads.size(); ++k)
            if (stand_in.reads[k] <
                platform::tick_time_ns(stand_in.count.loaded_ns, stand_in.count.divisor, k + 1))
                ++early;
        EXPECT_EQ(early, 0);
        capture_unit_done();
    }
    platform::set_io_calls(platform::system_io_calls());
    platform::set_real_time_calls(platform::system_real_time_calls());
}

} // namespace
} // namespace tarvik

// Pacing of real captures on the simulated port, driven by the counter source: a timed
// capture takes one sample per timer tick, and at FAST the calibrated sample period turns
// a counter step measured in samples into its true length.
//
// The timer thread runs in real time. On a loaded machine a tick now and then comes late
// or is merged, so the checks are on the bulk of the steps and, at FAST, on the best of a
// few captures; an engine fault (a wrong divisor, a calibration off by a timer period)
// fails every step and every attempt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "platform/crt.h"
#include "platform/host.h"
#include "platform/ports.h"

namespace tarvik {
namespace {

struct counter_machine {
    explicit counter_machine(const char* source) {
        host::options o;
        o.source = source;
        machine = std::make_unique<host::test_machine>(o);
        capture_unit_init();
        settings.prt_port = 0x378;
        settings.zr16 = false;
    }
    ~counter_machine() {
        capture_unit_done();
        machine.reset();
    }
    std::unique_ptr<host::test_machine> machine;
};

// Lengths in samples of the whole counter steps in indices 0 .. 16 383 (the first and the
// last step are cut by the buffer's ends and left out); `step_values` gets how far the
// count moved from each step to the next.
std::vector<int> step_lengths(std::vector<int>* step_values = nullptr) {
    std::vector<int> runs;
    int start = 0;
    for (int j = 1; j <= 16384; ++j) {
        if (j == 16384 || get_sample(j) != get_sample(j - 1)) {
            if (start > 0 && j < 16384) {
                runs.push_back(j - start);
                if (step_values != nullptr)
                    step_values->push_back(
                        static_cast<std::int16_t>(get_sample(j) - get_sample(start)));
            }
            start = j;
        }
    }
    return runs;
}

TEST(Pacing, CounterAt50usHoldsTwentySamplesPerStepAcrossTheBuffer) {
    counter_machine m("counter:1000");
    settings.timebase = 2; // 50 us: 1000 / 49.45 = 20.2 samples a step
    // The bulk of the steps are 20 samples give or take one, and the middle one is 20. A
    // busy machine that holds the timer thread back for long stretches spoils a capture
    // (it takes longer and its steps are short); up to four captures are taken for one
    // that was left alone, which a wrong divisor or a lost tick per step never gives.
    double best_share = 0;
    int median = 0;
    for (int attempt = 0; attempt < 4 && !(best_share >= 0.9 && median == 20); ++attempt) {
        std::int32_t cal = 0;
        sample_init(0, 0, 3, cal);
        zap_buffer();
        fill_buffer(3, 16384);
        const auto runs = step_lengths();
        // 16 384 samples of 49.45 us span 810 steps of 1 ms; ticks never come early, so
        // never fewer (a late or merged tick only makes the capture longer).
        ASSERT_GE(runs.size(), 800u);
        EXPECT_EQ(get_sample(16384), 0);
        const auto near =
            std::count_if(runs.begin(), runs.end(), [](int r) { return r >= 19 && r <= 21; });
        const double share = static_cast<double>(near) / static_cast<double>(runs.size());
        std::vector<int> sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        if (share > best_share) {
            best_share = share;
            median = sorted[sorted.size() / 2];
        }
    }
    EXPECT_GE(best_share, 0.9);
    EXPECT_EQ(median, 20);
}

// counter:20 at FAST: a step spans some hundreds of samples on the simulated port. The
// calibration's own capture (it leaves its 16 384 samples in the buffer) measured in
// counter steps, times the period the calibration gives, is the true step. The check is on
// the calibration's own run, not on a later capture, so that what it shows is the
// arithmetic and not how alike two runs of the loop are (a debug build runs the first loop
// after the wait for the tick markedly slower than the next).
TEST(Pacing, FastStepLengthTimesTheCalibratedPeriodIsTheTrueStep) {
    counter_machine m("counter:20");
    settings.timebase = 1;
    // The calibration leaves the port as it finds it; as after any capture, all four
    // control lines high, so that signals 0..3 follow the count.
    outportb(0x37A, 0x24);
    double best_error = 1e9;
    double samples = 0, period_us = 0;
    for (int attempt = 0; attempt < 8 && best_error > 0.02; ++attempt) {
        sample_init(0, 0, 3, captured.calibrate);
        std::vector<int> moved;
        const auto runs = step_lengths(&moved);
        if (runs.size() < 4) continue;
        // Whole steps from the first to the last: their length over the count they moved
        // (a sample torn between two counts cancels out of the sum).
        long length = 0, count = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            length += runs[i];
            count += moved[i];
        }
        if (count <= 0) continue;
        const double per_step = static_cast<double>(length) / static_cast<double>(count);
        const double step_us = per_step * fast_sample_period_us(captured.calibrate);
        const double error = std::abs(step_us - 20.0) / 20.0;
        if (error < best_error) {
            best_error = error;
            samples = per_step;
            period_us = fast_sample_period_us(captured.calibrate);
        }
    }
    EXPECT_LT(best_error, 0.02) << samples << " samples a step at " << period_us << " us";
    EXPECT_GT(samples, 20.0); // the step is resolved, not a sample or two
}

} // namespace
} // namespace tarvik

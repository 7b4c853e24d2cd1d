// The timebase table: for each timed timebase code, the label that the status panel and the
// timebase dialog show (six characters), the sample period that the time read-outs and the
// file formats use, and the interval timer's channel 0 divisor that paces the capture (the
// period the timer really gives is divisor / 1 193 182 s, slightly shorter). Code 1 is FAST:
// its period is the calibrated `clk` and it has no divisor. Codes 7 and above (only a
// configuration file brings them) have no entry: no label, no period, no rate.
#pragma once

#include <cstdint>

namespace tarvik {

struct timebase_entry {
    std::uint16_t code;
    const char* label; // six characters, right-aligned: " 50 us"
    std::uint32_t period_us;
    std::uint16_t divisor;
};

inline constexpr timebase_entry timed_timebases[] = {
    {2, " 50 us", 50, 59},   {3, "100 us", 100, 119},   {4, "200 us", 200, 238},
    {5, "500 us", 500, 596}, {6, "  1 ms", 1000, 1193},
};

// The interval timer's input clock, in Hz.
inline constexpr double timer_input_hz = 1'193'182.0;

// The entry of a timed code (2..6); nullptr for FAST and for codes without a rate.
constexpr const timebase_entry* find_timebase(int code) {
    for (const auto& t : timed_timebases)
        if (t.code == code) return &t;
    return nullptr;
}

} // namespace tarvik

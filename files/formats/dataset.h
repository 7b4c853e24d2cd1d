// A dataset as plain values: the sample words of one capture with the settings that say
// how to read them. The formats (files/formats/README.md) read and write it; none of them
// knows the program that captured it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/formats/timebase.h"

namespace tarvik::formats {

constexpr int dataset_words = 16385; // buffer elements 0 .. 16 384

struct dataset {
    // The sample words, buffer index 0 first; bit k holds the signal the capture mode puts
    // there (capture_signals).
    std::array<std::uint16_t, dataset_words> words{};
    // The trace name of signal k, as the name column shows it (the program's trace k + 1).
    std::array<std::string, 16> names;
    int scope_mode = 3;              // capture-mode code of the words (0..9, see mode_text)
    int timebase = 2;                // timebase code the period is read from (timed_timebases)
    double clk = 0.0;                // FAST sample period in microseconds (timebase 1)
    std::uint16_t trigger_point = 0; // buffer index of the trigger sample
};

// The name a trace has until one is given: "Trace  0" .. "Trace 15".
std::string default_trace_name(int signal);

// The capture modes, one entry per code: what each records and how it is named. A mode
// records `signal_count` signals from `first_signal` on, signal k in bit k - first_signal:
//
//   code  mode            signals   bits
//   0, 4  4 bit           0..3      0..3
//   1, 5  8 bit           0..7      0..7
//   2, 6  bidirectional   8..15     0..7 (the data lines keep their numbers)
//   3, 7  16 bit          0..15     0..15
//   8, 9  ZR16 card       0..15     0..15
//
// Codes 0..3 and 8 are run captures, 4..7 and 9 scope sweeps.
struct capture_mode {
    int code;
    int first_signal;
    int signal_count;
    const char* text; // "16-bit run", "ZR16 scope", ...
};
inline constexpr capture_mode capture_modes[] = {
    {0, 0, 4, "4-bit run"},
    {1, 0, 8, "8-bit run"},
    {2, 8, 8, "8-bit bidirectional run"},
    {3, 0, 16, "16-bit run"},
    {4, 0, 4, "4-bit scope"},
    {5, 0, 8, "8-bit scope"},
    {6, 8, 8, "8-bit bidirectional scope"},
    {7, 0, 16, "16-bit scope"},
    {8, 0, 16, "ZR16 run"},
    {9, 0, 16, "ZR16 scope"},
};
// The entry of a code; nullptr for a code that is no capture mode.
constexpr const capture_mode* find_capture_mode(int scope_mode) {
    for (const capture_mode& m : capture_modes)
        if (m.code == scope_mode) return &m;
    return nullptr;
}

// The signals a capture mode recorded, in signal order, and where each sits in the word
// (the table above). Empty for a code that is no capture mode.
struct signal_slot {
    int signal;
    int bit;
};
std::vector<signal_slot> capture_signals(int scope_mode);
// The mode's text from the table; "unknown" for a code that is no capture mode.
std::string mode_text(int scope_mode);

// The sample period of a dataset as a dump writes it: `ticks` time units of `unit_fs`
// femtoseconds, with the timescale text ("10 us"). The unit is the coarsest of 1, 10 and
// 100 s, ms, us, ns, ps that keeps the period a whole number; a FAST period that needs a
// finer one is rounded to 1 ps and `rounded` says so.
struct sample_period {
    std::uint64_t unit_fs = 0;
    std::uint64_t ticks = 0;
    std::string timescale;
    bool rounded = false;
    double exact_us = 0; // the period before rounding
};
// The longest FAST period period_of takes, in microseconds.
constexpr double max_fast_sample_us = 1e5;
// Nothing, with the reason in `problem`, for a code without a period or a FAST period
// that is no number of microseconds in (0, max_fast_sample_us].
std::optional<sample_period> period_of(int timebase, double clk, std::string& problem);

// What every export starts from: the signals the capture mode recorded and the sample
// period. Nothing, with the reason in `problem`, when the dataset has no usable capture
// mode or period.
struct export_basis {
    std::vector<signal_slot> slots;
    sample_period period;
};
std::optional<export_basis> export_basis_of(const dataset& d, std::string& problem);

// The fixed-point number v / scale (a power of ten), with as few decimals as it needs:
// fixed_decimal(-2500, 1000) is "-2.5".
std::string fixed_decimal(long long v, long long scale);

} // namespace tarvik::formats

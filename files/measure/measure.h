// Measurements over a span of a capture: the span's time and frequency, and for each signal
// of the capture's width its levels at both ends, its edges, its time high and low, its
// duty, its frequency from its rising edges and the pulse that holds the first end. A module
// over the plain dataset (files/formats/dataset.h): no globals, no window, nothing of the
// analyser. The program's Measure window (waveform/measure_window.cpp) and `tarvik-convert
// measure` (tools/convert/measure_command.cpp) both show what it computes, with the texts
// below, so that the two never disagree.
//
// The span between buffer indices x and y: with a = min(x, y) and b = max(x, y), the b - a
// sample intervals i = a .. b-1, interval i at the level of sample i. An edge lies in the
// span when sample i and sample i + 1 differ for an i of the span. Counts are exact; times
// are counts of samples times the sample period, which is the one the status panel's times
// use: the timebase's period, or `clk` at FAST. A period that is unknown (FAST before a
// calibration, a timebase code without a period) leaves every time and frequency unknown
// and the counts as they are.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/formats/dataset.h"

namespace tarvik::measure {

using formats::dataset;

constexpr std::int32_t last_index = formats::dataset_words - 1; // 16 384

// What one signal does in the span. Counts of samples; the times are these times the
// period.
struct signal_figures {
    int signal = 0; // the trace it is drawn as (0..15)
    int bit = 0;    // where the word holds it
    int level_x = 0, level_y = 0;
    std::int32_t rising = 0, falling = 0;
    std::int32_t high = 0, low = 0; // intervals of the span at 1 and at 0
    // The rising edges: the interval of the first and of the last (-1 without one).
    std::int32_t first_rising = -1, last_rising = -1;
    // The run of equal levels that holds sample x, in samples: from the edge before it (or
    // the buffer's start) to the edge after it (or the buffer's end, one sample past
    // 16 384).
    std::int32_t pulse_at_x = 0;
};

struct span_figures {
    std::int32_t x = 0, y = 0;           // as given
    std::int32_t a = 0, b = 0;           // min and max: the span is intervals a .. b-1
    double period_us = 0;                // 0: unknown
    std::vector<signal_figures> signals; // in signal order, the capture's width
};

// The sample period of a dataset, in microseconds; 0 when it has none (FAST with `clk` 0 or
// no finite number above 0, a timebase code without a period).
double period_us(int timebase, double clk);

// The figures of the span between x and y. Nothing, with one line in `problem`, when x or
// y lies outside 0 .. 16 384 or the dataset's capture mode is none.
std::optional<span_figures> measure_span(const dataset& d, std::int32_t x, std::int32_t y,
                                         std::string& problem);

// --- Derived values (nothing where unknown) -----------------------------------------------
std::int32_t span_samples(const span_figures& f);               // b - a
std::optional<double> span_seconds(const span_figures& f);      // (b - a) x period
std::optional<double> span_frequency_hz(const span_figures& f); // 1 / that, for b > a
std::optional<double> seconds(const span_figures& f, std::int32_t samples);
// High over the span, in percent; nothing for an empty span.
std::optional<double> duty_percent(const span_figures& f, const signal_figures& s);
// (rising - 1) / (time from the first to the last rising edge), with two of them at least.
std::optional<double> frequency_hz(const span_figures& f, const signal_figures& s);

// --- Texts ----------------------------------------------------------------------------------
// The program's time text of a count of samples, as the status panel writes it: the time
// right-aligned in 8 characters with 3 decimals, a space and the unit ("us" below 1000 us,
// else "ms"; at the 1 ms timebase "ms" and "sec"). "-" when the period is unknown.
std::string time_text(std::int32_t samples, int timebase, double clk);
// A frequency with three decimals, a space and "Hz", "kHz" or "MHz", so that the number is
// at least 1 and below 1000 (below 1 Hz in "mHz"; from 1000 MHz on still in "MHz").
std::string frequency_text(double hz);

// The lines the Measure window shows and `tarvik-convert measure` prints: the span's time
// and frequency, a heading, then one row per signal with its trace name (names[signal], at
// most name_chars of it) and its figures; unknown values are "-". Every line has at most
// line_chars characters (a FAST period far above a PC's makes a time wider).
constexpr std::size_t name_chars = 9;
constexpr std::size_t line_chars = 76;
std::vector<std::string> measure_lines(const span_figures& f, int timebase, double clk,
                                       const std::array<std::string, 16>& names);

// The same figures as CSV: the header
// signal,name,level_x,level_y,rising,falling,high_s,low_s,duty_percent,frequency_hz,pulse_at_x_s
// and one row per signal, times in seconds, numbers in plain decimal with at least 9
// significant digits, an empty field where a value is unknown. Lines end with LF.
std::string measure_csv(const span_figures& f, const std::array<std::string, 16>& names);
// A number in plain decimal (no exponent) with at least 9 significant digits.
std::string plain_number(double v);

// --- Typed times ------------------------------------------------------------------------
// A time as typed in the cursor dialogs, relative to the trigger sample: blanks dropped, a
// real number in microseconds, or with "us" or "ms" (any case) in it; or "#INDEX", a
// buffer index. The buffer index it names in `d`; nothing, with one line in `problem`
// naming the text, when it is no time, needs a period that is unknown or lies outside
// 0 .. 16 384.
std::optional<std::int32_t> index_of_time(std::string_view text, const dataset& d,
                                          std::string& problem);

} // namespace tarvik::measure

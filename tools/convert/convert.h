// tarvik-convert's conversions, apart from the files: a dataset as plain values, its export
// as a value change dump or CSV, and the sampling of a dump into a dataset. Reading and
// writing the dataset files goes through the program's own routines (dataset_io.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/dataset.h"
#include "files/formats/vcd_reader.h"

namespace tarvik::convert {

using tarvik::dataset_words; // the sample file's words, buffer indices 0 .. 16384

struct dataset {
    std::array<std::uint16_t, dataset_words> words{};
    std::array<std::string, 16> names; // trace name of signal k (signal_name element k + 1)
    int scope_mode = 3;                // capture-mode code of the samples
    int timebase = 2;                  // timebase code the samples were taken at
    double clk = 0.0;                  // FAST sample period in microseconds
    std::uint16_t trigger_point = 0;
};

// The signals a capture mode recorded, in signal order, and where each sits in the word:
// 4 bit 0..3, 8 bit 0..7, bidirectional 8..15 (stored in bits 0..7), 16 bit and the card
// 0..15. Empty for a code that is no capture mode.
struct signal_slot {
    int signal;
    int bit;
};
std::vector<signal_slot> capture_signals(int scope_mode);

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
std::optional<sample_period> period_of(int timebase, double clk, std::string& problem);

// Trace names as dump identifiers: every character outside letters, digits and _[] becomes
// _, an empty name becomes trace_K, and a name met before gets _2, _3, ... appended.
std::vector<std::string> vcd_names(const dataset& d, const std::vector<signal_slot>& slots);

// The dataset as a value change dump / as CSV. `title` names the dataset in the comments.
// Both answer nothing (and set `problem`) when the dataset has no usable capture mode or
// sample period.
std::optional<std::string> write_vcd(const dataset& d, std::string_view title,
                                     std::string& problem);
std::optional<std::string> write_csv(const dataset& d, std::string& problem);

// --- Import ------------------------------------------------------------------------------
struct import_options {
    int timebase = 2;
    double clk = 0.0;          // FAST period in microseconds, with timebase 1
    std::string trigger = "0"; // --trigger=TIME
    std::string map;           // --map=K=WIRE,...; empty: wires in declaration order
};

// Samples the dump onto 16 385 samples from its first time at the timebase's period,
// with signal k taken from the wire the map gives it. Past the dump's last time the
// last levels hold. Notes (wires left out, x/z read as 0) go to `notes`.
std::optional<dataset> import_vcd(const formats::vcd_dump& dump, const import_options& opt,
                                  std::string& problem, std::vector<std::string>& notes);

// Which wire feeds each of the 16 signals (-1: none), from a --map text or, when it is
// empty, the first 16 wires in declaration order.
bool map_wires(const std::vector<formats::vcd_wire>& wires, std::string_view map,
               int (&wire_of_signal)[16], std::string& problem);

// A --trigger text as a time after the dump's first time, in femtoseconds:
// "N" time units of the dump, "#N" the dump's absolute time N, or a number with one of
// the units s ms us ns ps fs ("2.5ms").
bool trigger_time_fs(const formats::vcd_dump& dump, std::string_view text, long double& time_fs,
                     std::string& problem);

} // namespace tarvik::convert

// tarvik-convert's conversions, apart from the files: the export of a dataset through an
// export module of the table of formats (a value change dump, CSV), and the sampling of a
// dump into a dataset.
// Reading and writing the dataset files is dataset_io.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/formats/csv_writer.h"
#include "files/formats/dataset.h"
#include "files/formats/formats.h"
#include "files/formats/vcd_reader.h"
#include "files/formats/vcd_writer.h"

namespace tarvik::converter {

// The plain values and the export formats the tool converts between (files/formats).
using formats::capture_signals;
using formats::dataset;
using formats::dataset_words;
using formats::max_fast_sample_us;
using formats::period_of;
using formats::sample_period;
using formats::signal_slot;
using formats::vcd_names;
using formats::write_csv;

// The dataset in the format `m`, titled `title` (where the format names the dataset) and
// made by tarvik-convert of this version.
std::optional<std::string> export_as(const formats::format_module& m, const dataset& d,
                                     std::string_view title, std::string& problem);

// The dataset as a value change dump, made by tarvik-convert of this version.
std::optional<std::string> write_vcd(const dataset& d, std::string_view title,
                                     std::string& problem);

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

// The same choice from the declarations alone, without naming every wire: the wire that
// feeds each signal (none: the signal stays 0).
bool map_wires(const formats::vcd_declarations& d, std::string_view map,
               std::optional<formats::vcd_wire> (&wire_of_signal)[16], std::string& problem);

// A --trigger text as a time after the dump's first time, in femtoseconds:
// "N" time units of the dump, "#N" the dump's absolute time N, or a number with one of
// the units s ms us ns ps fs ("2.5ms").
bool trigger_time_fs(const formats::vcd_dump& dump, std::string_view text, long double& time_fs,
                     std::string& problem);
bool trigger_time_fs(std::uint64_t unit_fs, std::uint64_t first_time, std::string_view text,
                     long double& time_fs, std::string& problem);

// import_vcd while the dump is read, in one pass: the memory is the dataset and the
// declarations, whatever the dump's length, and the dataset is the one import_vcd makes of
// the whole dump. A failure is one line in `problem` that names `path` ("rec.vcd:81234:
// undeclared identifier %", "rec.vcd: --map: ...").
std::optional<dataset> import_vcd_file(const std::string& path, const import_options& opt,
                                       std::string& problem, std::vector<std::string>& notes);

// The same over a dump in pieces (tests): `pieces` is fed in order.
std::optional<dataset> import_vcd_pieces(std::string_view path,
                                         const std::vector<std::string_view>& pieces,
                                         const import_options& opt, std::string& problem,
                                         std::vector<std::string>& notes);

} // namespace tarvik::converter

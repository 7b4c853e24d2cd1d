// Value change dumps (IEEE 1364 VCD): the reader that both the `vcd:` signal source and
// tarvik-convert use. A format module: plain values in and out, no state of its own.
//
// What it understands:
//   $timescale (multiplier 1, 10 or 100; s ms us ns ps fs), $scope/$upscope (the dotted
//   scope path of every variable), $var TYPE SIZE ID REFERENCE [RANGE] $end, $enddefinitions,
//   $dumpvars/$dumpall/$dumpon/$dumpoff ... $end, #TIME, scalar changes 0 1 x z,
//   vector changes bVALUE ID; $date, $version, $comment and unknown sections are skipped.
// Decisions:
//   - x and z read as 0; the dump counts them (xz_bits) so that callers can say so.
//   - real, realtime, event and string variables are kept in `vars` but marked ignored;
//     their changes (r..., s..., or a scalar on an event) are read and dropped
//     (ignored_changes counts them).
//   - A bit variable is at most 64 bits wide; a wider one is refused.
//   - Without $timescale one time unit is taken as 1 ns (timescale_given is false).
//   - Changes before the first #TIME belong to the first time that follows (time 0 when
//     the dump has none).
//   - Several variables may share one identifier (the same net seen in several scopes);
//     they must then have the same width and kind.
// Refused, with the line and the problem: no $enddefinitions, an undeclared identifier,
// time going backwards, a wire wider than 64 bits, a malformed section, number or value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/formats/dataset.h"

namespace tarvik::formats {

struct vcd_var {
    std::string type;      // as declared: wire, reg, integer, real, ...
    std::string scope;     // dotted path of the enclosing scopes, "top.uart"; may be empty
    std::string reference; // the variable's own name, without its range: "data"
    bool has_range = false;
    int msb = 0; // range as declared ([msb:lsb] or [msb]); meaningful with has_range
    int lsb = 0;
    std::uint32_t width = 1;  // size in bits
    std::uint32_t signal = 0; // index of its identifier in vcd_dump::signals
    bool ignored = false;     // real, realtime, event or string: changes are dropped
};

// One identifier code of the dump: the thing value changes name.
struct vcd_signal {
    std::string id;
    std::uint32_t width = 1;
    bool ignored = false;
};

struct vcd_change {
    std::uint64_t time = 0;   // in time units of the dump
    std::uint32_t signal = 0; // index into vcd_dump::signals
    std::uint64_t value = 0;  // bit i is the wire's bit i counted from the right (x, z: 0)
};

struct vcd_dump {
    std::uint64_t unit_fs = 1'000'000; // one time unit in femtoseconds (1 ns by default)
    bool timescale_given = false;
    std::vector<vcd_var> vars; // in declaration order
    std::vector<vcd_signal> signals;
    std::vector<vcd_change> changes; // in time order; within one time, in file order
    bool has_time = false;           // at least one #TIME was seen
    std::uint64_t first_time = 0;    // first #TIME (0 when none)
    std::uint64_t last_time = 0;     // last #TIME (0 when none)
    std::uint64_t xz_bits = 0;       // x or z bits read as 0
    std::uint64_t ignored_changes = 0;
};

struct vcd_error {
    std::size_t line = 0; // 1-based; 0 when the problem is not on a line (file unreadable)
    std::string problem;
};

// Parses a whole dump held in memory. On failure answers nothing and fills `error`.
std::optional<vcd_dump> parse_vcd(std::string_view text, vcd_error& error);

// Reads and parses the file at `path` (refusing a directory or an unreadable file).
std::optional<vcd_dump> read_vcd_file(const std::string& path, vcd_error& error);

// "PATH:LINE: problem" (the line left out when it is 0).
std::string format_vcd_error(std::string_view path, const vcd_error& error);

// One 1-bit wire of the dump: a 1-bit variable, or one bit of a vector. Vectors are split
// with their rightmost bit (bit 0 of vcd_change::value) first.
struct vcd_wire {
    std::string name;         // reference, with "[index]" for a bit of a vector or a bit-select
    std::string full_name;    // scope path, ".", name (just name without a scope)
    std::uint32_t var = 0;    // index into vcd_dump::vars
    std::uint32_t signal = 0; // index into vcd_dump::signals
    std::uint32_t bit = 0;    // bit of the signal's value
};

// Every wire of the dump's non-ignored variables, in declaration order.
std::vector<vcd_wire> vcd_wires(const vcd_dump& dump);

// Up to 16 wires combined into 16-bit words: bit k of a word is the level of
// wire_of_bit[k] (a negative entry leaves bit k at 0). Every level starts at 0.
struct vcd_word_change {
    std::uint64_t time = 0; // time units of the dump
    std::uint16_t word = 0; // the word from this time on
};

// The word at every time where it changes (several changes at one time give one entry,
// holding the last value). The first entry is at dump.first_time and holds the word
// after every change at that time, so the list is never empty.
std::vector<vcd_word_change> vcd_word_timeline(const vcd_dump& dump,
                                               const std::vector<vcd_wire>& wires,
                                               const int (&wire_of_bit)[16]);

// The timeline sampled onto a dataset's words at `period`: sample n is at the dump's first
// time + n x period and takes the last word at or before it (past the dump's last time the
// last word holds).
void vcd_sample_words(const vcd_dump& dump, const std::vector<vcd_word_change>& timeline,
                      const sample_period& period, std::array<std::uint16_t, dataset_words>& words);

} // namespace tarvik::formats

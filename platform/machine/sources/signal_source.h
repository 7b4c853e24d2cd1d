// Signal sources of the simulated port and card: deterministic functions of the time since
// the source started, on the simulated machine's bus time (platform/machine/port_bus.h): a read is
// asked about the time of its own bus slot, whenever the host got to it. Signal k drives the line
// of signal k (0..3 the control lines STROBE, AUTO FEED, INIT, SELECT IN; 4..7 the status lines
// SELECT, PAPER END, ACK, BUSY; 8..15 the data lines D0..D7; or bit k of the card's word) as a
// level at the connector pin (1 high); the port's register inversions apply on the way in.
//
//   demo              clocks, counters and a serial stream on every line (below)
//   counter:STEP_US   a 16-bit count stepping every STEP_US microseconds (a real number)
//   uart:BAUD:TEXT    signal 8 carries TEXT repeated, 8N1 at BAUD bit/s, idle high, one
//                     idle byte time between repetitions; the other signals stay high
//   static:HEX        the word HEX (1..4 hex digits) on signals 0..15
//   held:HEX          the same, but the control lines are pulled even while the port
//                     drives them as outputs: a port whose lines are held (it fails the
//                     port's echo test)
//
// Adding a kind: write its value rule and its factory and give it a row of the table in
// signal_source.cpp (kind, syntax, help, rule, factory); every program's command line and
// help take it from there. A file that only registers is dropped by the static library
// unless something names it, so the table names the factory of each optional kind through
// its header:
//   platform/machine/sources/source_vcd.h declares
//       bool make_vcd_source(std::string_view args, signal_source& out, std::string& error);
//   and platform/machine/sources/source_vcd.cpp defines it; signal_source.cpp lists it as "vcd"
//   as soon as that header exists. register_source_kind adds kinds at run time (tests, tools).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::platform {

struct signal_source {
    // The levels of signals 0..15 at t_ns nanoseconds after the start (t_ns >= 0); sets
    // next_change_ns (> t_ns) to the earliest time at which they may differ.
    std::function<std::uint16_t(std::int64_t t_ns, std::int64_t& next_change_ns)> levels;
    // Every circuit drives the control lines only while the port's direction bit 5 is set
    // (as before a capture), so that the start-up and set-up echo tests find them free.
    // false models a circuit that holds them at all times (held:HEX): that port then fails
    // those tests ("SPECIFIED PRINTER PORT NOT RESPOMDING.").
    bool control_lines_need_input_mode = true;
};

// A factory gets what follows "KIND:" (empty when the spec is just KIND) and either fills
// `out` and returns true or returns false with one line in `error`.
using source_factory = bool (*)(std::string_view args, signal_source& out, std::string& error);
// A kind's value rule: the form and range of what follows "KIND:", checked without opening
// anything; false with one line in `error`.
using source_check = bool (*)(std::string_view args, std::string& error);

// One kind of the table: every program that takes --source reads its kinds, value rules and
// help texts from here, so that a kind added once works in all of them.
struct source_kind {
    std::string kind;       // "counter"
    std::string syntax;     // "counter:STEP_US", as the help texts show it
    std::string help;       // one line for people; empty for a kind registered at run time
    source_check check;     // null: the factory alone decides
    source_factory factory; // runs only on a value the check passed
};
// Adds a kind (or replaces the factory of one) at run time (tests, tools).
void register_source_kind(std::string_view kind, source_factory factory);
// The kinds in table order.
std::vector<source_kind> source_kinds();
// "demo, counter:STEP_US, uart:BAUD:TEXT, ...": the syntax of every kind with a help text.
std::string source_kinds_text();

// The command line's check of SPEC: a known kind and a value its rule takes (a value the
// source cannot represent is refused too). Opens nothing (vcd:FILE is read when the
// devices build the source). False with one line in `error`, without a program's name:
// "--source=static:12h: ..." or "--source=static:HEX needs ...".
bool check_source_spec(const std::string& spec, std::string& error);

// Builds the source of SPEC; false with one line in `error` ("tarvik: " and the reason) for
// an unknown kind or bad arguments.
bool make_signal_source(const std::string& spec, signal_source& out, std::string& error);

// The demo's signals, for tests that need to know what the lines carry:
//   0 STROBE     100 kHz square wave      4..7 status   a 4-bit count stepping every 2.5 us
//   1 AUTO FEED   10 kHz square wave      8 D0          "Tarvik demo\r\n" as 8N1 at 115200
//   2 INIT         1 kHz square wave      9..14 D1..D6  a 6-bit count stepping every 100 us
//   3 SELECT IN  100 Hz square wave       15 D7         the complement of D0
// D0 and D7 are never low together, so the data byte is never 00h: as inputs the data
// lines never echo what was written.
std::uint16_t demo_levels(std::int64_t t_ns, std::int64_t& next_change_ns);

// Checks SPEC as make_signal_source builds it, and drops the source: true when SPEC names a
// known kind with well-formed arguments (the factory runs, so a file it names is opened and
// read). The command line checks only the kind's rule (check_source_spec); the devices then
// build the source and refuse what the kind's factory refuses.
bool parse_source_spec(const std::string& spec, std::string& error);

} // namespace tarvik::platform

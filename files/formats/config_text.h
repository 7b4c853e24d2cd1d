// The configuration file's text: "TARVIK.CFG" and a design's own CFG file share it. 35
// lines, each ended by CR LF: the banner, one line per setting (the key table below, in
// its `line` order), a blank line, "; Trace names....", a blank line and the 16 trace
// names. A format module over plain values: the program's side (files/config.h) fills
// config_values from its state, puts them back, and adds the windows and messages.
//
// Reading, line by line (LF, CR LF or a lone CR end a line; a longer line keeps its first
// 255 characters):
//   - the line is upper-cased; one starting with ";" or a blank (space, CR, LF, form feed,
//     backspace) is skipped;
//   - every key of the table that the line holds applies, in table order, with the value
//     after the line's first "=" (from its start without one); several keys on one line
//     all take that value;
//   - "; TRACE NAMES": the next line is skipped, the 16 after it are the trace names as
//     they stand (not upper-cased; past the end a name is empty), and the line after them
//     is examined as it stands, not upper-cased.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/formats/dataset.h"

namespace tarvik::formats {

constexpr std::size_t max_line_length = 255; // the rest of a longer line is dropped
constexpr int config_lines = 35;

// The settings the file holds, in the program's types. The defaults are the program's.
struct config_values {
    std::string banner;                   // line 1; the reader takes nothing from it
    std::string design_name;              // empty: none, written "UNKNOWN"
    std::int16_t store_time = 3;          // timebase code of the data in the buffer, 1..8
    std::int16_t scope_mode = 0;          // capture-mode code of the latest capture
    std::uint16_t timebase = 2;           // 1 FAST, 2 50 us .. 6 1 ms; 1..8 are read
    std::uint16_t trigger_word = 0;       // written as 4 hex digits and "H"
    std::uint16_t trigger_mask = 0;       // the same
    std::int16_t x_cursor = 1;            // buffer index; only values above 0 are read
    std::int16_t y_cursor = 4;            // the same
    std::uint16_t trigger_point = 0;      // buffer index of the trigger sample
    std::int32_t x_offset = 0;            // buffer index at the left edge (the program bounds it)
    std::int16_t signals_per_screen = 16; // traces on the screen, 1..16
    std::int32_t zoom = 1;                // 1..7: 1X .. 64X
    std::uint16_t width_mode = 4;         // 1 4 bit, 2 8 bit, 3 8 bit bidirectional, 4 16 bit
    bool zr16 = false;                    // a ZR16 card is active: its port is written, and neither
                                          // port line is read
    std::uint16_t zr16_port = 0;          // the card's base, written while zr16
    std::uint16_t prt_port = 0;           // the parallel port's base, written while !zr16
    double clk = 0.0;                     // FAST sample period in microseconds, written "%5.2f"
    std::array<std::string, 16> names;    // the trace names; element k is the program's trace k + 1
};

// How a file is read.
struct config_reading {
    bool main_file = false; // the design_name line is honoured only in the main file
};

// What reading found beyond the values, for the program's side to act on.
struct config_report {
    // The value of every prt_port line read, in file order: the program tests each port.
    std::vector<std::uint16_t> ports_read;
    // The signals_per_screen in force when the last zoom line in range was read: the pan
    // step that line sets is taken from it, not from a signals_per_screen read later.
    std::optional<std::int16_t> zoom_signals_per_screen;
    bool names_read = false; // the trace names section was found
};

// One setting of the file. The table drives both directions.
struct config_key {
    const char* key; // what an upper-cased line holds to set it; written in lower case
    int line;        // its line in a written file (2..16)
    void (*read)(std::string_view line, config_values& v, const config_reading& how,
                 config_report& report);
    // The text after "key = "; nothing when the line is not written (the port line the
    // card does not use).
    std::optional<std::string> (*write)(const config_values& v);
};
// In the order the keys are matched on a line.
extern const std::array<config_key, 16> config_keys;

// The file's text for the values.
std::string write_config(const config_values& v);
// Reads `text` over `v`: what the file does not set keeps its value.
config_report read_config(std::string_view text, config_values& v, const config_reading& how);

// True when a main file written from `base` with the design name `name` reads back with
// that name and with nothing else changed by it: the names the program may save under. The
// empty name is none, and "UNKNOWN" reads back as none.
bool design_name_reads_back(const std::string& name, const config_values& base);

// A dataset's settings in the file's values and back: the trace names, scope_mode,
// timebase, clk and trigger_point. The rest of `v` is left as it is.
void put_dataset_settings(const dataset& d, config_values& v);
void get_dataset_settings(const config_values& v, dataset& d);

// --- The line-value parsers ------------------------------------------------------------
// Each reads the value of `line` from after its first "=" (from its start when there is
// none), after skipping blanks (space, CR, LF, form feed, backspace).
// Digits as far as they run, kept to 16 bits as they come (no sign).
std::int16_t get_int(std::string_view line);
// Digits and "." as far as they run; 0 when that is not one finite number.
double get_real(std::string_view line);
// Letters and digits as far as they run.
std::string get_string(std::string_view line);
// The design name: every character but blanks and control characters, as far as they run
// (a hyphen, a directory part), so that every name the program saves under reads back.
std::string get_name_text(std::string_view line);
// The hex digits at the start of get_string, kept to 16 bits.
std::uint16_t get_hex(std::string_view line);
// a..z to A..Z; every other byte as it is.
void upstring(std::string& s);

} // namespace tarvik::formats

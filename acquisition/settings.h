// The acquisition's state: the settings the configuration file holds for the next capture
// (`settings`) and what the latest capture left behind (`captured`). Widths follow the
// program's types: Integer int16_t, Word uint16_t, LongInt int32_t, Boolean bool, Real double.
//
// Order of change: a capture writes `captured` (store_time, scope_mode, trigger_point) after
// it has filled the buffer, from the request the Run or Scope built from `settings`; loading a
// dataset writes the same fields from the file. `clk` and `calibrate` change only at a FAST
// calibration (and when a configuration file is read).
#pragma once

#include <cstdint>
#include <string>

#include "acquisition/capture.h"

namespace tarvik {

struct acquisition_settings {
    std::uint16_t timebase = 2;   // 1 FAST, 2 50 us, 3 100 us, 4 200 us, 5 500 us, 6 1 ms
    std::uint16_t width_mode = 4; // 1 4 bit, 2 8 bit, 3 8 bit bidirectional, 4 16 bit
    std::uint16_t trigger_word = 0;
    std::uint16_t trigger_mask = 0; // 0: no trigger condition
    std::uint16_t prt_port = 0;     // I/O base of the sampled port (or of the ZR16 card)
    bool zr16 = false;              // a ZR16 card is present and active
    std::uint16_t zr16_port = 0;
    std::string design_name; // current dataset; empty: none
};
extern acquisition_settings settings;

// The analyser's capture (acquisition/capture.h: the buffer, the trace names, store_time,
// scope_mode, trigger_point, clk) with what the program keeps beside it.
struct capture_record : capture {
    std::int32_t calibrate = 0; // last FAST calibration, in timer input periods
    // True while the named design could not be loaded at start-up and the user has not since
    // captured, loaded or saved: the buffer and settings are not that design's, so nothing
    // writes them over its files unasked (Exit, Esc and the Dos entry leave them alone).
    bool design_not_loaded = false;
    // True once the buffer holds a capture (a Run, a Scope sweep) or a dataset's whole sample
    // file; false from start-up until then, while the buffer holds nothing but zeros.
    bool holds_capture = false;
};
extern capture_record captured;

// Whether the design's own files are written at exit and before the Dos shell.
bool design_to_save();

} // namespace tarvik

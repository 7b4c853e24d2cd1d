// The `vcd:FILE` signal source: a recorded value change dump played on the simulated
// port's signals in real time, looped, so that a recording goes through the real trigger
// and capture path.
//
// The dump's 1-bit wires (vectors split into bits, rightmost bit first) drive signals
// 0..15 in declaration order; wires after the 16th are left out and signals without a
// wire stay low. x and z play as 0. The dump's first time is the source's time 0; at its
// last time the recording starts again from the first (a dump with a single time plays
// its levels for ever). Like the demo circuit, it drives the control lines only while the
// port's direction bit is set, so that the start-up port test finds them free.
#pragma once

#include <string>
#include <string_view>

#include "files/formats/vcd_reader.h"
#include "platform/signal_source.h"

namespace tarvik::platform {

// args is FILE. False with one line (file, line, problem) in `error` when the file is no
// dump or has no bit wires.
bool make_vcd_source(std::string_view args, signal_source& out, std::string& error);

// The same for a dump already read (tests, tools).
bool make_vcd_source_from(const formats::vcd_dump& dump, signal_source& out, std::string& error);

} // namespace tarvik::platform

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

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "files/formats/vcd_reader.h"
#include "platform/machine/sources/signal_source.h"

namespace tarvik::platform {

// args is FILE. False with one line (file, line, problem) in `error` when the file is no
// dump or has no bit wires.
bool make_vcd_source(std::string_view args, signal_source& out, std::string& error);

// The same for an open file (taken over and closed with the source), its failures named
// after `name`. The dump is read once through to check it; playing reads it again only as
// far as the time asked, so the source holds the declarations and a few stretches of the
// file, whatever the dump's length. A pipe, which cannot be read again, is read whole.
struct vcd_source_reading {
    // A jump in time costs at most reading the stretch between two notes: 16 KiB up to a
    // dump of 1 GiB, 2.5 MB of notes at most.
    std::size_t chunk = 16 * 1024;     // bytes read at a time while playing
    std::uint64_t spacing = 16 * 1024; // bytes between the noted time steps at first
    std::size_t max_points = 65536;    // steps noted at most (then every other one goes)
};
bool make_vcd_source_file(std::FILE* file, std::string_view name, signal_source& out,
                          std::string& error, const vcd_source_reading& how = {});

// The same for a dump already read (tests, tools).
bool make_vcd_source_from(const formats::vcd_dump& dump, signal_source& out, std::string& error);

} // namespace tarvik::platform

// The sample buffer, the trigger bookkeeping and the capture unit's start-up.
//
// buffer: 16 417 words; captures, zap_buffer and the dataset file use indices 0 .. 16 384,
// the 32 words after them are spare. Index n is the n-th sample in time order. Bit k of a
// sample is signal k: on the printer port 0..3 the control lines, 4..7 the status lines,
// 8..15 the data lines, each at pin level; with the ZR16 card bit k of the card's word.
//
//   capture-mode codes   bits 0..3       bits 4..7       bits 8..15
//   0, 4  4 bit          signals 0..3    0               0
//   1, 5  8 bit          signals 0..3    signals 4..7    0
//   2, 6  bidirectional  signals 8..11   signals 12..15  0
//   3, 7  16 bit         signals 0..3    signals 4..7    signals 8..15
//   8, 9  ZR16 card      signals 0..3    signals 4..7    signals 8..15
#pragma once

#include <array>
#include <cstdint>

#include "platform/runtime/ports.h"

namespace tarvik {

constexpr int buff_words = 16417;
constexpr int buff_used = 16385;    // indices 0 .. 16 384
constexpr int buffer_size = 0x4000; // the last index a view or a printout may reach
using buff = std::array<std::uint16_t, buff_words>;
using buff_type = buff*;

extern buff_type buffer; // from capture_unit_init to capture_unit_done

extern std::uint16_t armed_word;  // trigger word of the next capture (set by sample_init)
extern std::uint16_t armed_mask;  // 0: no trigger condition
extern std::uint16_t sweep_count; // samples a scope sweep stores after its trigger
extern std::uint16_t armed_mode;  // capture-mode code sample_init received (calibration)

void zap_buffer();                            // 0 into indices 0 .. 16 384
std::uint16_t get_sample(std::int32_t index); // low 16 bits of index used
void set_sample(std::uint16_t index, std::uint16_t value);

// Arms the engine: armed_word, armed_mask, sweep_count := word, mask, 16 384; at FAST
// (timebase <= 1) runs calibrate_fast for `mode` into `calibration`, otherwise leaves it.
void sample_init(std::uint16_t word, std::uint16_t mask, std::uint16_t mode,
                 std::int32_t& calibration);

// Start-up: looks for a ZR16 card (zr16, zr16_port; prt_port := zr16_port when found) and
// allocates the buffer. Without memory it writes one line and halts.
void capture_unit_init();
// Shutdown: releases the buffer.
void capture_unit_done();

// The candidate card bases, probed in this order: the platform's list of them.
inline constexpr const auto& zr16_port_list = platform::zr16_bases;
void detect_zr16();
bool probe_zr16_at(std::uint16_t base);

} // namespace tarvik

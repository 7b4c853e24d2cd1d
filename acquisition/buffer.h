// The analyser's sample buffer, the arming of its next capture and the capture unit's
// start-up.
//
// The buffer is the analyser capture's (`captured.buffer`, acquisition/capture.h): 16 417
// words; captures, zap_buffer and the dataset file use indices 0 .. 16 384, the 32 words
// after them are spare. Index n is the n-th sample in time order. Bit k of a sample is
// signal k: on the printer port 0..3 the control lines, 4..7 the status lines, 8..15 the
// data lines, each at pin level; with the ZR16 card bit k of the card's word. Which signals
// each capture mode records, and in which bits, is the formats' table (capture_modes in
// files/formats/dataset.h).
#pragma once

#include <array>
#include <cstdint>

#include "acquisition/capture.h"
#include "platform/runtime/ports.h"

namespace tarvik {

void zap_buffer(); // 0 into indices 0 .. 16 384 of the analyser's capture
std::uint16_t get_sample(std::int32_t index); // low 16 bits of index used
void set_sample(std::uint16_t index, std::uint16_t value);

// The request of the analyser's next capture: capture-mode code `mode`, trigger `word` and
// `mask`, a sweep of 16 384, and the timebase and the port or card base from `settings`. At
// FAST (timebase <= 1) runs calibrate_fast for it into `calibration` (its capture goes into
// the analyser's buffer), otherwise leaves `calibration` alone.
capture_request sample_init(std::uint16_t word, std::uint16_t mask, std::uint16_t mode,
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

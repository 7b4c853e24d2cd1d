// The capture unit's start-up with the card probe, and the arming of the analyser's capture.
#include <new>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/ports.h"

namespace tarvik {

// Finds the card, manages the sample buffer's lifetime and builds capture requests from the
// settings. capture_unit_init has to run before sample_init: its probe settles the ports copied
// into the request, and a FAST calibration captures into its buffer. capture_unit_done ends that
// buffer's life.
capture_request sample_init(std::uint16_t word, std::uint16_t mask, std::uint16_t mode,
                            std::int32_t& calibration) {
    capture_request r;
    r.mode = mode;
    r.timebase = settings.timebase;
    r.trigger_word = word;
    r.trigger_mask = mask;
    r.sweep_count = 0x4000;
    r.prt_port = settings.prt_port;
    r.zr16 = settings.zr16;
    r.zr16_port = settings.zr16_port;
    if (const auto measured = calibrate_fast(r, *captured.buffer)) calibration = *measured;
    return r;
}

bool probe_zr16_at(std::uint16_t base) {
    const auto reg = static_cast<std::uint16_t>(base + 2);
    // Tested before the first write, so a base without the signature is only read; 0x5512 passes,
    // 0x1255 does not.
    if ((inport(reg) >> 8) != 0x55) return false;
    // A low byte stuck at 1 passes i = 1 but fails at i = 2.
    for (std::uint16_t i = 1; i <= 255; ++i) {
        outport(reg, i);
        if ((inport(reg) & 0xFF) != i) return false;
    }
    return true;
}

void detect_zr16() {
    settings.zr16 = false;
    for (const std::uint16_t base : zr16_port_list) {
        if (probe_zr16_at(base)) {
            settings.zr16 = true;
            settings.zr16_port = base;
            return;
        }
    }
}

void capture_unit_init() {
    detect_zr16();
    if (settings.zr16) settings.prt_port = settings.zr16_port;
    // One block, value-initialised (all zeros), released with delete in capture_unit_done.
    captured.buffer = new (std::nothrow) buff{};
    if (captured.buffer == nullptr) {
        WriteLn("Out of memory: no room for the sample buffer.");
        Halt(203);
    }
}

void capture_unit_done() {
    delete captured.buffer;
    // With the pointer null, a repeated call deletes nothing.
    captured.buffer = nullptr;
}

} // namespace tarvik

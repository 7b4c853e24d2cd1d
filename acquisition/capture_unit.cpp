// The capture unit's start-up with the card probe, and the arming of a capture.
#include <new>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/ports.h"

namespace tarvik {

void sample_init(std::uint16_t word, std::uint16_t mask, std::uint16_t mode,
                 std::int32_t& calibration) {
    armed_word = word;
    armed_mask = mask;
    sweep_count = 0x4000;
    armed_mode = mode;
    if (timebase_is_fast(settings.timebase)) calibrate_fast(calibration);
}

bool probe_zr16_at(std::uint16_t base) {
    const auto reg = static_cast<std::uint16_t>(base + 2);
    if ((inport(reg) >> 8) != 0x55) return false;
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
    buffer = new (std::nothrow) buff{};
    if (buffer == nullptr) {
        WriteLn("Out of memory: no room for the sample buffer.");
        Halt(203);
    }
}

void capture_unit_done() {
    delete buffer;
    buffer = nullptr;
}

} // namespace tarvik

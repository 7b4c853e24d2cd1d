// The sample buffer, its routines, and the capture unit's start-up with the card probe.
#include "acquisition/buffer.h"

#include <new>

#include "acquisition/engine.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/ports.h"
#include "shell/state.h"

namespace tarvik {

buff_type buffer = nullptr;
std::uint16_t armed_word = 0;
std::uint16_t armed_mask = 0;
std::uint16_t sweep_count = 0x4000;
std::uint16_t armed_mode = 0;

void zap_buffer() {
    for (int i = 0; i < buff_used; ++i) (*buffer)[static_cast<std::size_t>(i)] = 0;
}

std::uint16_t get_sample(std::int32_t index) {
    return (*buffer)[static_cast<std::uint16_t>(index)];
}

void set_sample(std::uint16_t index, std::uint16_t value) {
    (*buffer)[index] = value;
}

void sample_init(std::uint16_t word, std::uint16_t mask, std::uint16_t mode,
                 std::int32_t& calibration) {
    armed_word = word;
    armed_mask = mask;
    sweep_count = 0x4000;
    armed_mode = mode;
    if (timebase_is_fast(timebase)) calibrate_fast(calibration);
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
    zr16 = false;
    for (const std::uint16_t base : zr16_port_list) {
        if (probe_zr16_at(base)) {
            zr16 = true;
            zr16_port = base;
            return;
        }
    }
}

void capture_unit_init() {
    detect_zr16();
    if (zr16) prt_port = zr16_port;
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

// libFuzzer target for the value change dump reader and the vcd: source: any input is
// either refused with a line and a problem or read into a dump whose wires and word
// timeline can be built, and whose playback answers a level and a later time to look
// again at any time asked, the times near the end of a pass and far beyond it included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/formats/vcd_reader.h"
#include "platform/source_vcd.h"

__extension__ typedef unsigned __int128 u128;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik::platform;
    using namespace tarvik::formats;
    vcd_error error;
    const auto dump = parse_vcd(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!dump) {
        if (error.problem.empty()) __builtin_trap();
        return 0;
    }
    for (std::size_t i = 1; i < dump->changes.size(); ++i)
        if (dump->changes[i].time < dump->changes[i - 1].time) __builtin_trap();
    const auto wires = vcd_wires(*dump);
    int wire_of_bit[16];
    for (int k = 0; k < 16; ++k)
        wire_of_bit[k] = wires.empty() ? -1 : static_cast<int>(k % wires.size());
    const auto timeline = vcd_word_timeline(*dump, wires, wire_of_bit);
    if (timeline.empty()) __builtin_trap();

    signal_source src;
    std::string problem;
    if (!make_vcd_source_from(*dump, src, problem)) {
        if (!wires.empty() || problem.empty()) __builtin_trap();
        return 0;
    }
    // Times in order, as a capture asks, then out of order and at the far end of the clock.
    std::uint64_t pass_ns = 0;
    if (dump->last_time > dump->first_time) {
        const u128 fs = static_cast<u128>(dump->last_time - dump->first_time) * dump->unit_fs;
        pass_ns = fs / 1'000'000 > INT64_MAX / 4 ? INT64_MAX / 4
                                                 : static_cast<std::uint64_t>(fs / 1'000'000);
    }
    const std::int64_t times[] = {0,
                                  1,
                                  static_cast<std::int64_t>(pass_ns / 2),
                                  static_cast<std::int64_t>(pass_ns),
                                  static_cast<std::int64_t>(pass_ns) + 1,
                                  3,
                                  static_cast<std::int64_t>(pass_ns) * 3 + 7,
                                  INT64_MAX / 2,
                                  INT64_MAX - 1,
                                  -5};
    for (const std::int64_t t : times) {
        std::int64_t next = 0;
        (void)src.levels(t, next);
        if (next <= t && t < INT64_MAX - 1) __builtin_trap();
    }
    return 0;
}

// libFuzzer target for the value change dump reader: any input is either refused with a
// line and a problem or read into a dump whose wires and word timeline can be built.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/vcd_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik::platform;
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
    return 0;
}

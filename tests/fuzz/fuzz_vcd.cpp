// libFuzzer target for the streaming value change dump reader and the vcd: source: any
// input is either refused with a line and a problem or read into a dump whose wires and
// word timeline can be built, and whose playback answers a level and a later time to look
// again at any time asked, the times near the end of a pass and far beyond it included.
// The input cut in two where its first byte says reads as it does whole, and the source
// that plays it from a file answers the levels of the one made from the whole dump.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "files/formats/vcd_reader.h"
#include "platform/machine/sources/source_vcd.h"

__extension__ typedef unsigned __int128 u128;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik::platform;
    using namespace tarvik::formats;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vcd_error error;
    const auto dump = parse_vcd(text, error);
    {
        // The same input in two pieces.
        const std::size_t cut = size == 0 ? 0 : data[0] % size;
        vcd_consumer ignore;
        vcd_reader reader(ignore);
        const bool ok =
            reader.feed(text.substr(0, cut)) && reader.feed(text.substr(cut)) && reader.finish();
        if (ok != dump.has_value()) __builtin_trap();
        if (!ok && (reader.error().line != error.line || reader.error().problem != error.problem))
            __builtin_trap();
        if (ok && (reader.last_time() != dump->last_time || reader.xz_bits() != dump->xz_bits))
            __builtin_trap();
    }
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
    // The source that reads the dump from its file, in small stretches.
    std::string copy(text);
    std::FILE* f = ::fmemopen(copy.data(), copy.size(), "rb");
    signal_source streamed;
    if (f == nullptr || !make_vcd_source_file(f, "fuzz.vcd", streamed, problem, {13, 40, 3}))
        __builtin_trap();
    for (const std::int64_t t : times) {
        std::int64_t next = 0, streamed_next = 0;
        const auto level = src.levels(t, next);
        if (next <= t && t < INT64_MAX - 1) __builtin_trap();
        if (streamed.levels(t, streamed_next) != level) __builtin_trap();
        if (streamed_next <= t && t < INT64_MAX - 1) __builtin_trap();
    }
    return 0;
}

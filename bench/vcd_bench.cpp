// Value change dump figures: what a recording costs to read and to play.
//   vcd_parse_mb_per_s: the reader on a 16-wire dump of about 20 MB (one wire changing
//     per time step, as a busy recording looks);
//   vcd_source_levels_ns: one call of the vcd: source's levels at a random time within a
//     pass of that dump (a port read at a change the capture loop did not expect);
//   vcd_source_sequential_ns: the same call at times 1 us apart, as a capture asks;
//   vcd_export_ms / vcd_export_kb: tarvik-convert's to-vcd of a whole 16-bit dataset in
//     which some line changes at nearly every sample (the most a dump of one holds), and
//     the size of that dump;
//   vcd_import_ms: reading that dump back and sampling it onto a dataset (from-vcd,
//     without the files).
#include "bench/bench.h"
#include "files/formats/vcd_reader.h"
#include "platform/source_vcd.h"
#include "tools/convert/convert.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

std::string busy_dump(int steps) {
    std::string text = "$timescale 1 ns $end\n$scope module m $end\n";
    for (int k = 0; k < 16; ++k)
        text += "$var wire 1 " + std::string(1, static_cast<char>('A' + k)) + " w" +
                std::to_string(k) + " $end\n";
    text += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (int k = 0; k < 16; ++k) text += "0" + std::string(1, static_cast<char>('A' + k)) + "\n";
    text += "$end\n";
    std::uint16_t word = 0;
    std::uint32_t seed = 1;
    for (int t = 1; t <= steps; ++t) {
        seed = seed * 1664525u + 1013904223u;
        const int k = static_cast<int>(seed >> 28);
        word = static_cast<std::uint16_t>(word ^ (1u << k));
        text += "#" + std::to_string(t * 10) + "\n" + ((word >> k) & 1u ? "1" : "0") +
                static_cast<char>('A' + k) + "\n";
    }
    text += "#" + std::to_string(steps * 10 + 10) + "\n";
    return text;
}

} // namespace

TARVIK_BENCH_AREA(vcd) {
    using namespace tarvik::platform;
    using namespace tarvik::formats;
    const std::string text = busy_dump(1'000'000);
    vcd_error err;
    const auto t0 = clock_type::now();
    const auto dump = parse_vcd(text, err);
    const auto t1 = clock_type::now();
    if (!dump) return;
    const double s = std::chrono::duration<double>(t1 - t0).count();
    tarvik::bench::print_figure("vcd_parse_mb_per_s", static_cast<double>(text.size()) / 1e6 / s);

    signal_source src;
    std::string error;
    if (!make_vcd_source_from(*dump, src, error)) return;
    constexpr int calls = 1'000'000;
    std::uint32_t seed = 7;
    std::uint32_t sink = 0;
    const auto t2 = clock_type::now();
    for (int i = 0; i < calls; ++i) {
        seed = seed * 1664525u + 1013904223u;
        std::int64_t next = 0;
        sink += src.levels(static_cast<std::int64_t>(seed % 10'000'000u), next);
    }
    const auto t3 = clock_type::now();
    tarvik::bench::print_figure("vcd_source_levels_ns",
                                std::chrono::duration<double, std::nano>(t3 - t2).count() / calls +
                                    (sink == 0xFFFFFFFFu ? 1 : 0));
    const auto t4 = clock_type::now();
    for (int i = 0; i < calls; ++i) {
        std::int64_t next = 0;
        sink += src.levels(static_cast<std::int64_t>(i) * 1000, next);
    }
    const auto t5 = clock_type::now();
    tarvik::bench::print_figure("vcd_source_sequential_ns",
                                std::chrono::duration<double, std::nano>(t5 - t4).count() / calls +
                                    (sink == 0xFFFFFFFFu ? 1 : 0));

    // A dataset as busy as a capture gets: a few lines toggling at random at every sample.
    tarvik::convert::dataset d;
    d.scope_mode = 3;
    d.timebase = 2;
    d.trigger_point = 8192;
    std::uint16_t w = 0;
    for (auto& word : d.words) {
        seed = seed * 1664525u + 1013904223u;
        w = static_cast<std::uint16_t>(w ^ (seed >> 16) ^ (seed >> 24));
        word = w;
    }
    for (int k = 0; k < 16; ++k) d.names[static_cast<std::size_t>(k)] = "s" + std::to_string(k);
    std::string problem;
    const auto t6 = clock_type::now();
    const auto text_out = tarvik::convert::write_vcd(d, "BENCH", problem);
    const auto t7 = clock_type::now();
    if (!text_out) return;
    tarvik::bench::print_figure("vcd_export_ms",
                                std::chrono::duration<double, std::milli>(t7 - t6).count());
    tarvik::bench::print_figure("vcd_export_kb", static_cast<double>(text_out->size()) / 1024);
    const auto t8 = clock_type::now();
    const auto back = parse_vcd(*text_out, err);
    std::vector<std::string> notes;
    tarvik::convert::import_options opt;
    const auto imported = back ? tarvik::convert::import_vcd(*back, opt, problem, notes)
                               : std::optional<tarvik::convert::dataset>{};
    const auto t9 = clock_type::now();
    if (!imported || imported->words != d.words) return;
    tarvik::bench::print_figure("vcd_import_ms",
                                std::chrono::duration<double, std::milli>(t9 - t8).count());
}

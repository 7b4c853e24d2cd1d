#include "platform/source_vcd.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik::platform {
namespace {

__extension__ typedef unsigned __int128 u128;

constexpr std::int64_t fs_per_ns = 1'000'000;

struct playback {
    std::vector<u128> at_fs;          // time of each entry after the dump's first time
    std::vector<std::uint16_t> words; // the word from that time on
    u128 loop_fs = 0;                 // length of one pass; 0: the levels never change
};

// `hint` is the entry found last: captures ask in time order, so the answer is mostly the
// same entry or the next one, and the search is skipped.
std::uint16_t play(const playback& p, std::size_t& hint, std::int64_t t_ns,
                   std::int64_t& next_change_ns) {
    if (t_ns < 0) t_ns = 0;
    if (p.loop_fs == 0) {
        // Nothing ever changes; ask again in a second (at the clock's far end, as late as it
        // goes).
        next_change_ns = t_ns < INT64_MAX - 1'000'000'000 ? t_ns + 1'000'000'000 : INT64_MAX;
        return p.words.back();
    }
    // 64-bit arithmetic while it suffices (the first five hours of a pass under 18 000 s).
    const bool narrow = t_ns < 18'000'000'000'000 && p.loop_fs <= UINT64_MAX;
    const u128 phase = narrow ? static_cast<u128>(static_cast<std::uint64_t>(t_ns) * fs_per_ns %
                                                  static_cast<std::uint64_t>(p.loop_fs))
                              : (static_cast<u128>(t_ns) * fs_per_ns) % p.loop_fs;
    const std::size_t n = p.at_fs.size();
    auto holds = [&](std::size_t i) {
        return i < n && p.at_fs[i] <= phase && (i + 1 == n || phase < p.at_fs[i + 1]);
    };
    std::size_t i = hint;
    if (!holds(i)) {
        // The last entry at or before the phase (the first entry is at 0): galloping
        // forward from the hint when time went on, else over the whole pass.
        std::size_t lo = 0, hi = n;
        if (i < n && p.at_fs[i] <= phase) {
            lo = i;
            std::size_t step = 1;
            while (lo + step < n && p.at_fs[lo + step] <= phase) {
                lo += step;
                step *= 2;
            }
            hi = std::min(n, lo + step);
        }
        const auto it = std::upper_bound(p.at_fs.begin() + static_cast<std::ptrdiff_t>(lo),
                                         p.at_fs.begin() + static_cast<std::ptrdiff_t>(hi), phase);
        i = static_cast<std::size_t>(it - p.at_fs.begin()) - 1;
    }
    hint = i;
    const u128 next_fs = i + 1 == n ? p.loop_fs : p.at_fs[i + 1];
    const u128 wait_ns = (next_fs - phase + fs_per_ns - 1) / fs_per_ns;
    const u128 limit = static_cast<u128>(INT64_MAX - t_ns);
    next_change_ns = t_ns + static_cast<std::int64_t>(std::min(wait_ns, limit));
    if (next_change_ns <= t_ns) next_change_ns = t_ns + 1;
    return p.words[i];
}

} // namespace

bool make_vcd_source_from(const formats::vcd_dump& dump, signal_source& out, std::string& error) {
    const auto wires = formats::vcd_wires(dump);
    if (wires.empty()) {
        error = "the dump has no bit wires to play";
        return false;
    }
    int wire_of_bit[16];
    for (int k = 0; k < 16; ++k)
        wire_of_bit[k] = static_cast<std::size_t>(k) < wires.size() ? k : -1;
    const auto timeline = formats::vcd_word_timeline(dump, wires, wire_of_bit);

    auto p = std::make_shared<playback>();
    for (const auto& e : timeline) {
        p->at_fs.push_back(static_cast<u128>(e.time - dump.first_time) * dump.unit_fs);
        p->words.push_back(e.word);
    }
    p->loop_fs = static_cast<u128>(dump.last_time - dump.first_time) * dump.unit_fs;
    if (p->loop_fs == 0) {
        // A single time: its final levels hold.
        p->at_fs.assign(1, 0);
        p->words.assign(1, timeline.back().word);
    }
    out.levels = [p, hint = std::size_t{0}](std::int64_t t_ns,
                                            std::int64_t& next_change_ns) mutable {
        return play(*p, hint, t_ns, next_change_ns);
    };
    return true;
}

bool make_vcd_source(std::string_view args, signal_source& out, std::string& error) {
    const std::string path(args);
    if (path.empty()) {
        error = "vcd: needs a file (vcd:FILE)";
        return false;
    }
    formats::vcd_error e;
    const auto dump = formats::read_vcd_file(path, e);
    if (!dump) {
        error = formats::format_vcd_error(path, e);
        return false;
    }
    if (!make_vcd_source_from(*dump, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace tarvik::platform

#include "platform/source_vcd.h"

#include <algorithm>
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

std::uint16_t play(const playback& p, std::int64_t t_ns, std::int64_t& next_change_ns) {
    if (t_ns < 0) t_ns = 0;
    if (p.loop_fs == 0) {
        next_change_ns = t_ns + 1'000'000'000; // nothing ever changes; ask again in a second
        return p.words.back();
    }
    const u128 phase = (static_cast<u128>(t_ns) * fs_per_ns) % p.loop_fs;
    // The last entry at or before the phase (the first entry is at 0).
    const auto it = std::upper_bound(p.at_fs.begin(), p.at_fs.end(), phase);
    const auto i = static_cast<std::size_t>(it - p.at_fs.begin()) - 1;
    const u128 next_fs = it == p.at_fs.end() ? p.loop_fs : *it;
    const u128 wait_ns = (next_fs - phase + fs_per_ns - 1) / fs_per_ns;
    const u128 limit = static_cast<u128>(INT64_MAX - t_ns);
    next_change_ns = t_ns + static_cast<std::int64_t>(std::min(wait_ns, limit));
    if (next_change_ns <= t_ns) next_change_ns = t_ns + 1;
    return p.words[i];
}

} // namespace

bool make_vcd_source_from(const vcd_dump& dump, signal_source& out, std::string& error) {
    const auto wires = vcd_wires(dump);
    if (wires.empty()) {
        error = "the dump has no bit wires to play";
        return false;
    }
    int wire_of_bit[16];
    for (int k = 0; k < 16; ++k)
        wire_of_bit[k] = static_cast<std::size_t>(k) < wires.size() ? k : -1;
    const auto timeline = vcd_word_timeline(dump, wires, wire_of_bit);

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
    out.levels = [p](std::int64_t t_ns, std::int64_t& next_change_ns) {
        return play(*p, t_ns, next_change_ns);
    };
    out.control_lines_need_input_mode = true;
    return true;
}

bool make_vcd_source(std::string_view args, signal_source& out, std::string& error) {
    const std::string path(args);
    if (path.empty()) {
        error = "vcd: needs a file (vcd:FILE)";
        return false;
    }
    vcd_error e;
    const auto dump = read_vcd_file(path, e);
    if (!dump) {
        error = format_vcd_error(path, e);
        return false;
    }
    if (!make_vcd_source_from(*dump, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace tarvik::platform

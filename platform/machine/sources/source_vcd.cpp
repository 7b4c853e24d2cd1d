#include "platform/machine/sources/source_vcd.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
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

// --- Playing a dump from its file ---------------------------------------------------------
// The source reads the dump once when it is made (so that a bad dump is told at once, with
// its line) and notes, every so many bytes, where a time step stands and the word before
// it. Playing then reads the file again only as far as the time asked: from the step
// before, or from the nearest noted step when time went back or a pass began again.
namespace {

struct checkpoint {
    formats::vcd_resume_point at;
    std::uint16_t word = 0; // the word before the changes at at.time
};

// The word that signals 0..15 carry, from the first 16 wires. A signal whose bits feed the
// word at one distance is kept by the reader in place (follows); any other comes to
// change().
class word_tracker : public formats::vcd_consumer {
public:
    bool declared(const formats::vcd_declarations& d, std::string& problem) override {
        const auto wires = formats::vcd_first_wires(d, 16);
        if (wires.empty()) {
            problem = "the dump has no bit wires to play";
            return false;
        }
        follow_.assign(d.signals.size(), formats::vcd_follow{});
        feeds_.clear();
        for (std::size_t k = 0; k < wires.size(); ++k) {
            formats::vcd_follow& f = follow_[wires[k].signal];
            if (!formats::vcd_follow_add(f, static_cast<unsigned>(k), wires[k].bit)) f.other = true;
            feeds_.push_back({wires[k].signal, static_cast<std::uint8_t>(k),
                              static_cast<std::uint8_t>(wires[k].bit)});
        }
        follows_ = follow_.data();
        follow_word_ = &word;
        return true;
    }
    void change(std::uint32_t signal, std::uint64_t value) override {
        for (const feed& f : feeds_) {
            if (f.signal != signal) continue;
            const auto level = static_cast<unsigned>((value >> f.signal_bit) & 1u);
            word = static_cast<std::uint16_t>((word & ~(1u << f.word_bit)) | (level << f.word_bit));
        }
    }
    std::uint16_t word = 0;

private:
    struct feed {
        std::uint32_t signal;
        std::uint8_t word_bit;
        std::uint8_t signal_bit;
    };
    std::vector<formats::vcd_follow> follow_;
    std::vector<feed> feeds_; // at most 16
};

// The whole-file pass: the dump checked, its first and last times, the noted steps.
class surveyor : public word_tracker {
public:
    explicit surveyor(const vcd_source_reading& how) : how_(how), spacing_(how.spacing) {}
    formats::vcd_reader* reader = nullptr;
    std::vector<checkpoint> points;

    bool at_time(std::uint64_t time, std::string&) override {
        const formats::vcd_resume_point here = reader->here();
        if (points.empty() ||
            (time > points.back().at.time && here.offset >= points.back().at.offset + spacing_)) {
            if (points.size() >= how_.max_points && points.size() > 1) {
                // Keep every other one, the first included, and note half as often.
                std::size_t kept = 0;
                for (std::size_t i = 0; i < points.size(); i += 2) points[kept++] = points[i];
                points.resize(kept);
                spacing_ *= 2;
            }
            points.push_back({here, word});
        }
        // Called again only once another stretch has been read.
        wake_time_ = UINT64_MAX;
        wake_offset_ = points.back().at.offset + spacing_;
        return true;
    }

private:
    vcd_source_reading how_;
    std::uint64_t spacing_;
};

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// What one playing source keeps: the file, the declarations, the noted steps, and the
// stretch of the dump read last as runs of one word.
struct file_playback {
    std::unique_ptr<std::FILE, file_closer> file;
    std::vector<char> buffer; // one stretch of the file
    formats::vcd_declarations declarations;
    std::vector<checkpoint> points;
    std::uint64_t first_time = 0;
    std::uint64_t unit_fs = 1;
    u128 loop_fs = 0;             // length of one pass; 0: the levels never change
    std::uint16_t still_word = 0; // the levels when they never change
    std::mutex lock;

    struct run {
        u128 from_fs; // after the first time
        std::uint16_t word;
    };
    // Runs read and not yet passed: runs[i] lasts until runs[i + 1] starts; the last one
    // until the time step being read (open_fs), or the end of the pass at the end of file.
    std::vector<run> runs;
    std::size_t head = 0;
    u128 open_fs = 0;
    bool at_end = false;
    bool broken = false; // the file stopped reading as it did when the source was made

    class player : public word_tracker {
    public:
        explicit player(file_playback& p) : p_(p) {}
        bool at_time(std::uint64_t time, std::string&) override {
            const u128 at_fs = static_cast<u128>(time - p_.first_time) * p_.unit_fs;
            if (started_ && at_fs > p_.open_fs) p_.close_run(word);
            started_ = true;
            p_.open_fs = at_fs;
            return true;
        }

    private:
        file_playback& p_;
        bool started_ = false;
    };
    std::unique_ptr<player> consumer;
    std::unique_ptr<formats::vcd_reader> reader;

    void close_run(std::uint16_t word) {
        if (runs.size() > head && runs.back().word == word) return; // the same levels go on
        runs.push_back({open_fs, word});
    }

    // Reads on from the last noted step at or before `phase`.
    u128 point_fs(std::size_t i) const {
        return static_cast<u128>(points[i].at.time - first_time) * unit_fs;
    }

    // The last noted step at or before `phase`.
    std::size_t point_for(u128 phase) const {
        std::size_t i = 0;
        for (std::size_t lo = 0, hi = points.size(); lo < hi;) {
            const std::size_t mid = (lo + hi) / 2;
            if (point_fs(mid) <= phase) {
                i = mid;
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return i;
    }

    bool restart(u128 phase) {
        const checkpoint& c = points[point_for(phase)];
        runs.clear();
        head = 0;
        at_end = false;
        reader.reset();
        consumer = std::make_unique<player>(*this);
        std::string problem;
        if (!consumer->declared(declarations, problem)) return false;
        consumer->word = c.word;
        reader = std::make_unique<formats::vcd_reader>(*consumer, declarations, c.at);
        return std::fseek(file.get(), static_cast<long>(c.at.offset), SEEK_SET) == 0;
    }

    // Reads one more stretch of the file.
    bool read_more() {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n != 0 && !reader->feed(std::string_view(buffer.data(), n))) return false;
        if (n == buffer.size()) return true;
        if (std::ferror(file.get()) || !reader->finish()) return false;
        // The last time step ends the pass.
        close_run(consumer->word);
        at_end = true;
        return true;
    }

    std::uint16_t levels(std::int64_t t_ns, std::int64_t& next_change_ns) {
        std::lock_guard guard(lock);
        if (t_ns < 0) t_ns = 0;
        const std::int64_t far =
            t_ns < INT64_MAX - 1'000'000'000 ? t_ns + 1'000'000'000 : INT64_MAX;
        if (loop_fs == 0 || broken) {
            // Nothing changes any more; ask again in a second.
            next_change_ns = far;
            return still_word;
        }
        const bool narrow = t_ns < 18'000'000'000'000 && loop_fs <= UINT64_MAX;
        const u128 phase = narrow ? static_cast<u128>(static_cast<std::uint64_t>(t_ns) * fs_per_ns %
                                                      static_cast<std::uint64_t>(loop_fs))
                                  : (static_cast<u128>(t_ns) * fs_per_ns) % loop_fs;
        try {
            // Back in time, or ahead past a noted step: read from the nearest one, so that
            // a jump costs at most the stretch between two notes.
            if (!reader || runs.size() == head || phase < runs[head].from_fs ||
                (!at_end && phase >= open_fs && point_fs(point_for(phase)) > open_fs)) {
                if (!restart(phase)) return stop(next_change_ns, far);
            }
            // Pass the runs that ended before the phase; read on until one holds it.
            for (;;) {
                while (runs.size() - head > 1 && runs[head + 1].from_fs <= phase) ++head;
                const bool last_known = runs.size() - head == 1;
                if (runs.size() > head && (!last_known || at_end || phase < open_fs) &&
                    runs[head].from_fs <= phase)
                    break;
                if (at_end) break;
                if (!read_more()) return stop(next_change_ns, far);
                if (head > 4096 && head * 2 > runs.size()) {
                    runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(head));
                    head = 0;
                }
            }
        } catch (const std::bad_alloc&) {
            return stop(next_change_ns, far);
        }
        const run& r = runs[head];
        u128 next_fs = loop_fs;
        if (runs.size() - head > 1)
            next_fs = runs[head + 1].from_fs;
        else if (!at_end)
            next_fs = open_fs; // the levels may change at the step being read
        if (next_fs > loop_fs) next_fs = loop_fs;
        const u128 wait_ns = (next_fs - phase + fs_per_ns - 1) / fs_per_ns;
        const u128 limit = static_cast<u128>(INT64_MAX - t_ns);
        next_change_ns = t_ns + static_cast<std::int64_t>(std::min(wait_ns, limit));
        if (next_change_ns <= t_ns) next_change_ns = t_ns + 1;
        return r.word;
    }

    // The file no longer reads as it did: the last levels hold.
    std::uint16_t stop(std::int64_t& next_change_ns, std::int64_t far) {
        if (!runs.empty()) still_word = runs[runs.size() > head ? head : runs.size() - 1].word;
        broken = true;
        reader.reset();
        runs.clear();
        head = 0;
        next_change_ns = far;
        return still_word;
    }
};

} // namespace

bool make_vcd_source_file(std::FILE* file, std::string_view name, signal_source& out,
                          std::string& error, const vcd_source_reading& how) {
    auto p = std::make_shared<file_playback>();
    p->file.reset(file);
    if (std::fseek(file, 0, SEEK_CUR) != 0) {
        // A pipe cannot be read again: its dump is read whole, as the source of a dump in
        // memory plays it.
        formats::vcd_error e;
        std::optional<formats::vcd_dump> dump;
        try {
            dump = formats::read_vcd_dump_from(file, e);
        } catch (const std::bad_alloc&) {
            error = std::string(name) + ": not enough memory to hold the dump of a pipe";
            return false;
        }
        if (!dump) {
            error = formats::format_vcd_error(name, e);
            return false;
        }
        if (!make_vcd_source_from(*dump, out, error)) {
            error = std::string(name) + ": " + error;
            return false;
        }
        return true;
    }
    try {
        p->buffer.resize(std::max<std::size_t>(how.chunk, 1));
        surveyor survey(how);
        formats::vcd_reader reader(survey);
        survey.reader = &reader;
        formats::vcd_error e;
        if (!formats::read_vcd_from(file, reader, e)) {
            error = formats::format_vcd_error(name, e);
            return false;
        }
        p->declarations = reader.declarations();
        p->points = std::move(survey.points);
        p->first_time = reader.first_time();
        p->unit_fs = p->declarations.unit_fs;
        p->loop_fs = static_cast<u128>(reader.last_time() - reader.first_time()) * p->unit_fs;
        p->still_word = survey.word; // a single time: its final levels hold
    } catch (const std::bad_alloc&) {
        error = std::string(name) + ": not enough memory for the dump's declarations";
        return false;
    }
    if (p->loop_fs == 0) {
        p->declarations = {};
        p->points.clear();
        p->buffer = {};
        p->file.reset();
    }
    out.levels = [p](std::int64_t t_ns, std::int64_t& next_change_ns) {
        return p->levels(t_ns, next_change_ns);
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
    std::FILE* f = formats::open_vcd_file(path, e);
    if (f == nullptr) {
        error = formats::format_vcd_error(path, e);
        return false;
    }
    return make_vcd_source_file(f, path, out, error);
}

} // namespace tarvik::platform

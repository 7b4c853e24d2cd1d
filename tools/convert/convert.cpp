/*
 * Turns a dataset into an export format's text and samples a value change dump into a dataset. The
 * import exists twice: import_vcd works on a dump already held in memory, while import_vcd_file
 * and import_vcd_pieces share import_streamed, where a reader drives a streaming_import object as
 * the dump goes by. Both routes use the same steps, so they agree on the result: the sample
 * period, the choice of wires for the 16 signals, the trigger's sample index, then the sampling.
 * Functions report a refusal by an empty or false result with one line in `problem`.
 */
#include "tools/convert/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "files/formats/version.h"

namespace tarvik::converter {

std::optional<std::string> export_as(const formats::format_module& m, const dataset& d,
                                     std::string_view title, std::string& problem) {
    const std::string program = std::string("tarvik-convert (") + version + ")";
    return m.write_from(d, formats::file_origin{title, program}, problem);
}

// The result of find_format is dereferenced unchecked, so the table of formats has to keep an
// entry named "vcd".
std::optional<std::string> write_vcd(const dataset& d, std::string_view title,
                                     std::string& problem) {
    return export_as(*formats::find_format("vcd"), d, title, problem);
}

// --- Import ------------------------------------------------------------------------------

namespace {

// Reads a --map text, SIGNAL=WIRE entries separated by commas, each signal 0..15 given once.
// A wire is found by its full name (scope path included), else by the end of its full name
// after a scope ("clk", "uart.clk") when only one wire ends so: find(wire, by_tail, matches)
// gives the first wire that matches, and how many do. place(k, wire) takes each choice.
template <class Find, class Place>
bool read_map(std::string_view map, Find find, Place place, std::string& problem) {
    // Marks the signals already placed, so that "3=a,3=b" is refused instead of the later entry
    // silently winning.
    bool given[16] = {};
    std::size_t pos = 0;
    // The bound is <= so that a trailing comma is seen: in "0=a," the next entry starts at
    // position 4, the map's size, is empty, and is refused for its missing '='. A map that ends
    // without a comma leaves by the break at the bottom.
    while (pos <= map.size()) {
        std::size_t comma = map.find(',', pos);
        if (comma == std::string_view::npos) comma = map.size();
        const std::string_view entry = map.substr(pos, comma - pos);
        pos = comma + 1;
        // The entry is split at its first '=', so a wire name may itself hold one.
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            problem = "--map entry \"" + std::string(entry) + "\" is not SIGNAL=WIRE";
            return false;
        }
        const std::string_view num = entry.substr(0, eq);
        const std::string_view wire = entry.substr(eq + 1);
        int k = -1;
        // from_chars takes a minus sign, hence the test for k < 0. It skips no blanks and takes no
        // plus sign, and the test of p refuses trailing text: "3x" stops before the x. An empty
        // number comes back as an error in ec.
        const auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), k);
        if (ec != std::errc{} || p != num.data() + num.size() || k < 0 || k > 15) {
            problem = "--map entry \"" + std::string(entry) + "\": signal must be 0..15";
            return false;
        }
        if (given[k]) {
            problem = "--map gives signal " + std::to_string(k) + " twice";
            return false;
        }
        int matches = 0;
        // The full name is tried first and settles the matter, so a wire called "clk" is found
        // even when "uart.clk" also exists. The search by tail is skipped for an empty wire name,
        // whose tail would be a lone dot.
        auto found = find(wire, false, matches);
        if (!found && !wire.empty()) {
            found = find(wire, true, matches);
            // With "a.clk" and "b.clk" in the dump, "clk" matches twice. found then holds the
            // first of them, so this test must come before found is used.
            if (matches > 1) {
                problem = "--map: wire \"" + std::string(wire) +
                          "\" is in several scopes; give its full name";
                return false;
            }
        }
        if (!found) {
            problem = "--map: the dump has no wire \"" + std::string(wire) + "\"";
            return false;
        }
        given[k] = true;
        // Each choice is handed over at once. When a later entry fails, the earlier ones are
        // already in the caller's array, which therefore means something only after a true result.
        place(k, std::move(*found));
        if (comma == map.size()) break;
    }
    return true;
}

} // namespace

bool map_wires(const std::vector<formats::vcd_wire>& wires, std::string_view map,
               int (&wire_of_signal)[16], std::string& problem) {
    // Signals the map does not name, or that have no wire left in declaration order, keep -1;
    // import_vcd gives those the default name.
    for (int& w : wire_of_signal) w = -1;
    if (map.empty()) {
        for (std::size_t k = 0; k < 16 && k < wires.size(); ++k)
            wire_of_signal[k] = static_cast<int>(k);
        return true;
    }
    auto find = [&](std::string_view wire, bool by_tail, int& matches) {
        // The leading dot makes the match begin at a scope boundary: "clk" finds "top.clk" but not
        // "top.sclk".
        const std::string tail = "." + std::string(wire);
        std::optional<int> found;
        matches = 0;
        for (std::size_t i = 0; i < wires.size(); ++i) {
            const std::string& f = wires[i].full_name;
            // The size test comes first because the subtraction after it would wrap for a name
            // shorter than the tail. Being strict, it also asks for some scope text before the
            // dot. For "top.clk" and ".clk" the comparison starts at 7 - 4 = 3.
            const bool hit = by_tail ? f.size() > tail.size() &&
                                           f.compare(f.size() - tail.size(), tail.size(), tail) == 0
                                     : f == wire;
            if (!hit) continue;
            // Only the first hit is kept, but a search by tail counts on to the end so that
            // read_map can tell an ambiguous name. A search by full name stops at its first hit.
            if (matches++ == 0) found = static_cast<int>(i);
            if (!by_tail) break;
        }
        return found;
    };
    return read_map(
        map, find, [&](int k, int w) { wire_of_signal[k] = w; }, problem);
}

bool map_wires(const formats::vcd_declarations& d, std::string_view map,
               std::optional<formats::vcd_wire> (&wire_of_signal)[16], std::string& problem) {
    for (auto& w : wire_of_signal) w.reset();
    if (map.empty()) {
        // The loop below has no limit of 16 of its own; it relies on getting no more wires than
        // were asked for.
        const auto first = formats::vcd_first_wires(d, 16);
        for (std::size_t k = 0; k < first.size(); ++k) wire_of_signal[k] = first[k];
        return true;
    }
    auto find = [&](std::string_view wire, bool by_tail, int& matches) {
        return formats::vcd_find_wire(d, wire, by_tail, matches);
    };
    return read_map(
        map, find, [&](int k, formats::vcd_wire w) { wire_of_signal[k] = std::move(w); }, problem);
}

bool trigger_time_fs(const formats::vcd_dump& dump, std::string_view text, long double& time_fs,
                     std::string& problem) {
    return trigger_time_fs(dump.unit_fs, dump.first_time, text, time_fs, problem);
}

// Both imports come through here, the streamed one with the first time it has met so far. Plain
// numbers and numbers with a unit count from first_time, while "#N" is absolute and has first_time
// taken off.
bool trigger_time_fs(std::uint64_t unit_fs, std::uint64_t first_time, std::string_view text,
                     long double& time_fs, std::string& problem) {
    const std::string s(text);
    auto bad = [&] {
        problem = "--trigger=" + s +
                  ": give dump time units (1200), an absolute dump time (#1200) or a time "
                  "with a unit (2.5ms)";
        return false;
    };
    if (s.empty()) return bad();
    if (s[0] == '#') {
        std::uint64_t t = 0;
        const auto [p, ec] = std::from_chars(s.data() + 1, s.data() + s.size(), t);
        if (ec != std::errc{} || p != s.data() + s.size() || s.size() == 1) return bad();
        // Both times are unsigned, so an earlier one must be refused before the subtraction, which
        // would wrap to a huge value. With 1 ns units (1000000 fs) and a first time of 1000,
        // "#1200" gives 200 * 1000000 = 2e8 fs.
        if (t < first_time) {
            problem = "--trigger=" + s + " lies before the dump's first time #" +
                      std::to_string(first_time);
            return false;
        }
        time_fs = static_cast<long double>(t - first_time) * unit_fs;
        return true;
    }
    // Splits the text after its leading digits and dots: "2.5ms" becomes "2.5" and "ms", which
    // gives 2.5 * 1e12 fs. A minus sign leaves the number empty, and "1e3" leaves the unit "e3";
    // both are refused.
    std::size_t i = 0;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
    const std::string number = s.substr(0, i);
    const std::string unit = s.substr(i);
    // find and rfind differ only when there are two dots or more; without a dot both are npos.
    // "5." and ".5" pass, a lone "." does not.
    if (number.empty() || number.find('.') != number.rfind('.') || number == ".") return bad();
    const long double v = std::strtold(number.c_str(), nullptr);
    // Femtoseconds in one unit. A number without a unit counts the dump's own time units and may
    // have a fraction.
    long double scale = 0;
    if (unit.empty())
        scale = static_cast<long double>(unit_fs);
    else if (unit == "s")
        scale = 1e15L;
    else if (unit == "ms")
        scale = 1e12L;
    else if (unit == "us")
        scale = 1e9L;
    else if (unit == "ns")
        scale = 1e6L;
    else if (unit == "ps")
        scale = 1e3L;
    else if (unit == "fs")
        scale = 1;
    else
        return bad();
    time_fs = v * scale;
    return true;
}

namespace {

// The sample nearest to the --trigger time `trig_fs` (femtoseconds after the dump's first
// time) at the period; nothing, with the reason, when it lies outside the samples.
std::optional<std::uint16_t> trigger_index(const std::string& text, long double trig_fs,
                                           const sample_period& period, std::string& problem) {
    const long double period_fs = static_cast<long double>(period.ticks * period.unit_fs);
    // Rounding comes before the range test, so 16384.4 still becomes the last sample, 16384, while
    // 16384.5 becomes 16385 and is refused. At a period of 1e9 fs, "2.5ms" is 2.5e12 / 1e9 =
    // sample 2500.
    const long double index = std::round(trig_fs / period_fs);
    if (!(index >= 0 && index < dataset_words)) {
        // The index is capped at 1e18 before the cast, since converting a value that long long
        // cannot hold is undefined.
        problem = "--trigger=" + text + " lies outside the 16385 samples (" +
                  std::to_string(
                      static_cast<long long>(std::min(index, static_cast<long double>(1e18L)))) +
                  ")";
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(index);
}

} // namespace

std::optional<dataset> import_vcd(const formats::vcd_dump& dump, const import_options& opt,
                                  std::string& problem, std::vector<std::string>& notes) {
    // The choices are checked in the order period, wires, map, trigger, and the first that fails
    // is the one told. Sampling starts only once all of them hold.
    const auto period = period_of(opt.timebase, opt.clk, problem);
    if (!period) return std::nullopt;
    const auto wires = formats::vcd_wires(dump);
    if (wires.empty()) {
        problem = "the dump has no bit wires to sample";
        return std::nullopt;
    }
    int wire_of_signal[16];
    if (!map_wires(wires, opt.map, wire_of_signal, problem)) return std::nullopt;
    if (opt.map.empty() && wires.size() > 16)
        notes.push_back(std::to_string(wires.size() - 16) +
                        " wires after the 16th left out (--map chooses others)");

    long double trig_fs = 0;
    if (!trigger_time_fs(dump, opt.trigger, trig_fs, problem)) return std::nullopt;
    const auto trig_index = trigger_index(opt.trigger, trig_fs, *period, problem);
    if (!trig_index) return std::nullopt;

    dataset d;
    d.scope_mode = 3;
    d.timebase = opt.timebase;
    // The FAST period counts only with timebase 1; with any other it is stored as 0, whatever the
    // options hold.
    d.clk = opt.timebase == 1 ? opt.clk : 0.0;
    d.trigger_point = *trig_index;
    for (int k = 0; k < 16; ++k) {
        const int w = wire_of_signal[k];
        if (w >= 0) {
            // At most 10 characters: what the name column and the printout hold.
            d.names[static_cast<std::size_t>(k)] =
                wires[static_cast<std::size_t>(w)].name.substr(0, 10);
        } else {
            d.names[static_cast<std::size_t>(k)] = formats::default_trace_name(k);
        }
    }

    const auto timeline = formats::vcd_word_timeline(dump, wires, wire_of_signal);
    formats::vcd_sample_words(dump, timeline, *period, d.words);
    if (dump.xz_bits != 0)
        notes.push_back(std::to_string(dump.xz_bits) + " x or z bit values read as 0");
    if (dump.ignored_changes != 0)
        notes.push_back(std::to_string(dump.ignored_changes) +
                        " changes of real, event or string variables ignored");
    if (!dump.timescale_given) notes.push_back("no $timescale: 1 ns per time unit assumed");
    return d;
}

namespace {

// import_vcd as a consumer of the streaming reader: the wires are chosen once the
// declarations are read, the trigger once the first time is known, and every sample is
// taken as the dump's time passes it. A choice the dump cannot meet (a wire the map names,
// a trigger outside the samples) is told after the whole dump was read, as import_vcd
// tells it: a dump that is itself bad is told first.
class streaming_import : public formats::vcd_word_sampler {
public:
    // opt and notes are kept as references, so both must outlive this object. The settings made
    // here match those of import_vcd and have to be changed together with them.
    streaming_import(const import_options& opt, const sample_period& period,
                     std::vector<std::string>& notes)
        : vcd_word_sampler(period), opt_(opt), period_(period), notes_(notes) {
        d_.scope_mode = 3;
        d_.timebase = opt.timebase;
        d_.clk = opt.timebase == 1 ? opt.clk : 0.0;
    }

    bool declared(const formats::vcd_declarations& d, std::string& problem) override {
        if (!vcd_word_sampler::declared(d, problem)) return false;
        // A refused choice still returns true, which lets the reading go on. Its text waits in
        // refused_ and not in `problem`, which stays free for an error in the dump itself.
        if (!choose(d, refused_)) refused_set_ = true;
        return true;
    }

    bool at_time(std::uint64_t time, std::string& problem) override {
        // The trigger is worked out at the first call only, since that time is the dump's first.
        // After a refusal by choose it is not tried, so the first reason is the one kept.
        if (!trigger_set_ && !refused_set_ && !set_trigger(time, refused_)) refused_set_ = true;
        return vcd_word_sampler::at_time(time, problem);
    }

    // After the whole dump was read.
    std::optional<dataset> done(const formats::vcd_reader& r, std::string& problem) {
        // A dump that never reported a time has not had its trigger checked yet; it is measured
        // from time 0 here.
        if (!trigger_set_ && !refused_set_ && !set_trigger(0, refused_)) refused_set_ = true;
        if (refused_set_) {
            problem = refused_;
            return std::nullopt;
        }
        d_.words = finish();
        // The notes follow the order import_vcd gives them in: wires left out (noted by choose), x
        // or z bits, ignored changes, timescale.
        if (r.xz_bits() != 0)
            notes_.push_back(std::to_string(r.xz_bits()) + " x or z bit values read as 0");
        if (r.ignored_changes() != 0)
            notes_.push_back(std::to_string(r.ignored_changes()) +
                             " changes of real, event or string variables ignored");
        if (!timescale_given_) notes_.push_back("no $timescale: 1 ns per time unit assumed");
        return d_;
    }

private:
    bool choose(const formats::vcd_declarations& d, std::string& problem) {
        // Kept for later: set_trigger needs the unit once the first time is known, and done needs
        // to know whether a timescale was given.
        unit_fs_ = d.unit_fs;
        timescale_given_ = d.timescale_given;
        const std::uint64_t wires = formats::vcd_wire_count(d);
        if (wires == 0) {
            problem = "the dump has no bit wires to sample";
            return false;
        }
        std::optional<formats::vcd_wire> wire_of_signal[16];
        if (!map_wires(d, opt_.map, wire_of_signal, problem)) return false;
        if (opt_.map.empty() && wires > 16)
            notes_.push_back(std::to_string(wires - 16) +
                             " wires after the 16th left out (--map chooses others)");
        for (int k = 0; k < 16; ++k) {
            const auto& w = wire_of_signal[k];
            if (w) {
                // At most 10 characters: what the name column and the printout hold.
                d_.names[static_cast<std::size_t>(k)] = w->name.substr(0, 10);
                // Ties signal k to one bit of a dump variable. Signals without a wire are never
                // registered, and after a refused map none are.
                listen(k, w->signal, w->bit);
            } else {
                d_.names[static_cast<std::size_t>(k)] = formats::default_trace_name(k);
            }
        }
        return true;
    }

    bool set_trigger(std::uint64_t first_time, std::string& problem) {
        // Set before the work and whatever its outcome: it means that the trigger was tried, not
        // that it was accepted.
        trigger_set_ = true;
        long double trig_fs = 0;
        if (!trigger_time_fs(unit_fs_, first_time, opt_.trigger, trig_fs, problem)) return false;
        const auto trig_index = trigger_index(opt_.trigger, trig_fs, period_, problem);
        if (!trig_index) return false;
        d_.trigger_point = *trig_index;
        return true;
    }

    const import_options& opt_;
    sample_period period_;
    std::vector<std::string>& notes_;
    dataset d_;
    std::uint64_t unit_fs_ = 1'000'000;
    bool timescale_given_ = false;
    bool trigger_set_ = false;
    bool refused_set_ = false;
    std::string refused_;
};

// Runs the import over `read`, which feeds the reader; the failure named after `path`.
template <class Read>
std::optional<dataset> import_streamed(std::string_view path, const import_options& opt,
                                       std::string& problem, std::vector<std::string>& notes,
                                       Read read) {
    const auto period = period_of(opt.timebase, opt.clk, problem);
    if (!period) {
        problem = std::string(path) + ": " + problem;
        return std::nullopt;
    }
    // Notes are gathered apart and reach the caller's list only on success, so a failed import
    // adds none.
    std::vector<std::string> found_notes;
    try {
        streaming_import import(opt, *period, found_notes);
        formats::vcd_reader reader(import);
        formats::vcd_error error;
        // A reading error goes first and is worded by format_vcd_error. Only a dump read to its
        // end gets to done, where a refused map or trigger is told.
        if (!read(reader, error)) {
            problem = formats::format_vcd_error(path, error);
            return std::nullopt;
        }
        auto d = import.done(reader, problem);
        if (!d) {
            problem = std::string(path) + ": " + problem;
            return std::nullopt;
        }
        notes.insert(notes.end(), found_notes.begin(), found_notes.end());
        return d;
    } catch (const std::bad_alloc&) {
        problem = std::string(path) + ": not enough memory for the dump's declarations";
        return std::nullopt;
    }
}

} // namespace

std::optional<dataset> import_vcd_file(const std::string& path, const import_options& opt,
                                       std::string& problem, std::vector<std::string>& notes) {
    return import_streamed(path, opt, problem, notes,
                           [&](formats::vcd_reader& r, formats::vcd_error& error) {
                               return formats::read_vcd_stream(path, r, error);
                           });
}

std::optional<dataset> import_vcd_pieces(std::string_view path,
                                         const std::vector<std::string_view>& pieces,
                                         const import_options& opt, std::string& problem,
                                         std::vector<std::string>& notes) {
    return import_streamed(path, opt, problem, notes,
                           [&](formats::vcd_reader& r, formats::vcd_error& error) {
                               // Feeding stops at the first piece the reader refuses. finish is
                               // then skipped, so the error handed back is the one that piece
                               // caused; otherwise finish has the last word on whether the dump is
                               // complete.
                               for (const auto piece : pieces)
                                   if (!r.feed(piece)) break;
                               const bool ok = !r.failed() && r.finish();
                               if (!ok) error = r.error();
                               return ok;
                           });
}

} // namespace tarvik::converter

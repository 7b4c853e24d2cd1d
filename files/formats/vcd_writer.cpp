/*
 * Builds a dataset's value change dump as one string in memory. write_vcd takes the signal slots
 * and the sample period from export_basis_of and returns nothing when that fails. It then has
 * vcd_names make one wire name per slot, in slot order. The slot's index ties the parts together:
 * it selects the name, and vcd_id turns it into the code that stands for the wire in the
 * declarations, the starting values and the changes. Times are sample indices multiplied by the
 * period's ticks, counted in its timescale.
 */
#include "files/formats/vcd_writer.h"

#include <cstdio>
#include <set>

namespace tarvik::formats {
namespace {

// Identifier codes of the dump: printable characters ! .. ~, as a base-94 number.
std::string vcd_id(std::size_t n) {
    // The lowest digit comes first: 0 gives "!", 93 gives "~" and 94 gives "!" followed by a
    // double quote. The loop tests at its end so that 0 still yields one character.
    std::string id;
    do {
        id += static_cast<char>('!' + n % 94);
        n /= 94;
    } while (n != 0);
    return id;
}

} // namespace

std::vector<std::string> vcd_names(const dataset& d, const std::vector<signal_slot>& slots) {
    std::vector<std::string> out;
    std::set<std::string> used;
    for (const auto& slot : slots) {
        const std::string& trace = d.names[static_cast<std::size_t>(slot.signal)];
        // A trailing "[n]" or "[m:n]" is a bit-select every reader takes apart from the
        // name; any other bracket would read as a broken range, so it goes like every other
        // character outside letters, digits and "_".
        const std::size_t split = bit_select_start(trace);
        // With no bit-select the split is the name's length, so the body is the whole name and the
        // suffix is empty.
        std::string body = trace.substr(0, split);
        const std::string suffix = trace.substr(split);
        for (char& c : body) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_';
            if (!ok) c = '_';
        }
        // A trace named just "[3]" has an empty body too and becomes trace_K[3], K being its
        // signal number.
        if (body.empty()) body = "trace_" + std::to_string(slot.signal);
        std::string n = body + suffix;
        // A name met before gets a number on its body, so that a bit-select stays last.
        for (int k = 2; used.count(n) != 0; ++k) n = body + "_" + std::to_string(k) + suffix;
        // The finished name is stored, numbered or not, so it also blocks a later trace that bears
        // the same text: A, A, A_2 become A, A_2, A_2_2.
        used.insert(n);
        out.push_back(std::move(n));
    }
    return out;
}

std::size_t bit_select_start(std::string_view name) {
    if (name.size() < 3 || name.back() != ']') return name.size();
    const std::size_t open = name.rfind('[');
    if (open == std::string_view::npos) return name.size();
    // Leaves out both brackets: "D[7:0]" has size 6 and open 1, so 3 characters are taken from
    // position 2, "7:0".
    const std::string_view inside = name.substr(open + 1, name.size() - open - 2);
    auto digits = [](std::string_view s) {
        // Refusing an empty run rules out "[]", "[7:]" and "[:0]". Nine digits at most keep each
        // number within 32 bits.
        if (s.empty() || s.size() > 9) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    // Only the first colon splits the text. A second one ends up in the right half and fails the
    // digit test, so "[1:2:3]" counts as part of the name.
    const std::size_t colon = inside.find(':');
    const bool well_formed = colon == std::string_view::npos ? digits(inside)
                                                             : digits(inside.substr(0, colon)) &&
                                                                   digits(inside.substr(colon + 1));
    return well_formed ? open : name.size();
}

std::optional<std::string> write_vcd(const dataset& d, std::string_view title,
                                     std::string_view generator, std::string& problem) {
    const auto basis = export_basis_of(d, problem);
    if (!basis) return std::nullopt;
    // These names refer into basis, which therefore has to stay alive until the dump is finished.
    const auto& [slots, period] = *basis;
    const auto names = vcd_names(d, slots);
    const std::uint64_t step = period.ticks;

    std::string out;
    out.reserve(1 << 20);
    out += "$version ";
    out += generator;
    out += " $end\n";
    out += "$comment dataset " + std::string(title) + ": " + std::to_string(dataset_words) +
           " samples, " + mode_text(d.scope_mode) + " capture (scope_mode " +
           std::to_string(d.scope_mode) + ") $end\n";
    if (d.timebase == 1) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%.9g", period.exact_us);
        out += "$comment timebase FAST: fast_sample_time " + std::string(buf) + " us, ";
        out += period.rounded ? "rounded to " : "written as ";
        out += std::to_string(step) + " x " + period.timescale + " $end\n";
    } else {
        const timebase_entry* t = find_timebase(d.timebase);
        std::string label = t->label;
        label.erase(0, label.find_first_not_of(' '));
        char timer_period[32];
        std::snprintf(timer_period, sizeof timer_period, "%.2f us",
                      t->divisor * 1e6 / timer_input_hz);
        out += "$comment timebase " + label + " per sample (" + timer_period +
               " from the interval timer) $end\n";
    }
    // Widened to 64 bits before multiplying, so that the product isn't cut to int. unit_fs is the
    // length of a tick in femtoseconds, hence the division by 1'000 below.
    const std::uint64_t trig_ticks = std::uint64_t{d.trigger_point} * step;
    // Picoseconds fit 64 bits for every period period_of accepts.
    const auto trig_ps = static_cast<long long>(trig_ticks * period.unit_fs / 1'000);
    // The divisors turn picoseconds into the unit shown: 1'000'000'000 to a millisecond, 1'000'000
    // to a microsecond.
    out += "$comment trigger sample " + std::to_string(d.trigger_point) + " at #" +
           std::to_string(trig_ticks) + " (" +
           (d.timebase == 6 ? fixed_decimal(trig_ps, 1'000'000'000) + " ms"
                            : fixed_decimal(trig_ps, 1'000'000) + " us") +
           "); sample 0 is at #0 $end\n";
    out += "$timescale " + period.timescale + " $end\n";
    out += "$scope module tarvik $end\n";
    for (std::size_t i = 0; i < slots.size(); ++i)
        out += "$var wire 1 " + vcd_id(i) + " " + names[i] + " $end\n";
    out += "$upscope $end\n$enddefinitions $end\n";

    out += "#0\n$dumpvars\n";
    std::uint16_t prev = d.words[0];
    for (std::size_t i = 0; i < slots.size(); ++i)
        out += ((prev >> slots[i].bit) & 1u ? "1" : "0") + vcd_id(i) + "\n";
    out += "$end\n";
    for (int n = 1; n < dataset_words; ++n) {
        const std::uint16_t w = d.words[static_cast<std::size_t>(n)];
        // A set bit marks a level that differs from the sample before. Bits that no slot names may
        // differ as well; they are passed over below and cause no time line.
        const std::uint16_t diff = static_cast<std::uint16_t>(w ^ prev);
        bool stamped = false;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (((diff >> slots[i].bit) & 1u) == 0) continue;
            // The time is written ahead of the sample's first change and once only, so changes in
            // the same sample share it. With a step of 5, sample 3 is stamped #15.
            if (!stamped) {
                out += "#" + std::to_string(static_cast<std::uint64_t>(n) * step) + "\n";
                stamped = true;
            }
            out += ((w >> slots[i].bit) & 1u ? "1" : "0") + vcd_id(i) + "\n";
        }
        prev = w;
    }
    // One sample past the last, so that the last sample has its length.
    out += "#" + std::to_string(static_cast<std::uint64_t>(dataset_words) * step) + "\n";
    return out;
}

} // namespace tarvik::formats

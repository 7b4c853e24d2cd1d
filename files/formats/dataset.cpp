/*
 * Turns a dataset's mode and timebase codes into what the exports need: signal positions, a sample
 * period and decimal text. export_basis_of joins capture_signals and period_of and stops at the
 * first that fails, so `problem` holds one reason. The period is whole ticks of a whole number of
 * femtoseconds, which lets callers compute sample times in integers.
 */
#include "files/formats/dataset.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvik::formats {
namespace {

constexpr std::uint64_t fs_per_us = 1'000'000'000ULL;

struct unit_name {
    std::uint64_t fs;
    const char* text;
};
// Coarsest first; the timescale ladder of a dump stops at 1 ps for the FAST period.
constexpr unit_name units[] = {
    {100'000'000'000'000'000ULL, "100 s"},
    {10'000'000'000'000'000ULL, "10 s"},
    {1'000'000'000'000'000ULL, "1 s"},
    {100'000'000'000'000ULL, "100 ms"},
    {10'000'000'000'000ULL, "10 ms"},
    {1'000'000'000'000ULL, "1 ms"},
    {100'000'000'000ULL, "100 us"},
    {10'000'000'000ULL, "10 us"},
    {1'000'000'000ULL, "1 us"},
    {100'000'000ULL, "100 ns"},
    {10'000'000ULL, "10 ns"},
    {1'000'000ULL, "1 ns"},
    {100'000ULL, "100 ps"},
    {10'000ULL, "10 ps"},
    {1'000ULL, "1 ps"},
};

} // namespace

std::string default_trace_name(int signal) {
    char label[16];
    std::snprintf(label, sizeof label, "Trace %2d", signal);
    return label;
}

std::vector<signal_slot> capture_signals(int scope_mode) {
    std::vector<signal_slot> out;
    if (const capture_mode* m = find_capture_mode(scope_mode))
        for (int k = 0; k < m->signal_count; ++k) out.push_back({m->first_signal + k, k});
    return out;
}

std::string mode_text(int scope_mode) {
    const capture_mode* m = find_capture_mode(scope_mode);
    return m != nullptr ? m->text : "unknown";
}

std::optional<sample_period> period_of(int timebase, double clk, std::string& problem) {
    sample_period p;
    if (timebase == 1) {
        // The cap also bounds later integer arithmetic: 1e5 us is 10^14 fs, and 16 384 such
        // periods are about 1.6 * 10^18 fs, which fits 64 bits.
        if (!(clk > 0.0) || !std::isfinite(clk) || clk > max_fast_sample_us) {
            problem =
                "FAST timebase without a usable fast_sample_time (" + std::to_string(clk) + " us)";
            return std::nullopt;
        }
        p.exact_us = clk;
        const long double exact_fs = static_cast<long double>(clk) * fs_per_us;
        for (const auto& u : units) {
            const long double q = exact_fs / static_cast<long double>(u.fs);
            const long double r = std::round(q);
            // The tolerance absorbs decimals that a double cannot hold exactly. For 0.07 us, 1 us
            // rounds to 0 ticks, 100 ns gives 0.7, too far from 1, and 10 ns gives 7 and is taken.
            if (r >= 1 && std::fabs(q - r) <= 1e-6L * r) {
                p.unit_fs = u.fs;
                p.ticks = static_cast<std::uint64_t>(r);
                p.timescale = u.text;
                return p;
            }
        }
        // Finer than 1 ps: round to whole picoseconds.
        p.unit_fs = 1'000;
        p.timescale = "1 ps";
        // At least one tick, or a period under half a picosecond would put all samples at one
        // time.
        p.ticks = static_cast<std::uint64_t>(std::max(1.0L, std::round(exact_fs / 1000)));
        p.rounded = true;
        return p;
    }
    const timebase_entry* t = find_timebase(timebase);
    if (t == nullptr) {
        problem = "timebase code " + std::to_string(timebase) + " has no sample period";
        return std::nullopt;
    }
    const std::uint64_t fs = std::uint64_t{t->period_us} * fs_per_us;
    p.exact_us = static_cast<double>(t->period_us);
    for (const auto& u : units) {
        // The first unit that divides the period is the coarsest: 500 us becomes 5 ticks of 100
        // us.
        if (fs % u.fs == 0) {
            p.unit_fs = u.fs;
            p.ticks = fs / u.fs;
            p.timescale = u.text;
            break;
        }
    }
    return p;
}

std::optional<export_basis> export_basis_of(const dataset& d, std::string& problem) {
    auto slots = capture_signals(d.scope_mode);
    if (slots.empty()) {
        problem = "scope_mode " + std::to_string(d.scope_mode) + " is no capture mode";
        return std::nullopt;
    }
    auto period = period_of(d.timebase, d.clk, problem);
    if (!period) return std::nullopt;
    return export_basis{std::move(slots), std::move(*period)};
}

std::string fixed_decimal(long long v, long long scale) {
    const bool neg = v < 0;
    // Negating as unsigned also covers the smallest long long, whose magnitude the signed type
    // cannot hold.
    unsigned long long a =
        neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    const auto s = static_cast<unsigned long long>(scale);
    std::string out = (neg ? "-" : "") + std::to_string(a / s);
    unsigned long long frac = a % s;
    if (frac != 0) {
        std::string digits;
        // Starting at the tenths keeps leading zeros: 1050 over 1000 leaves 50, which gives "050",
        // then "05" once trimmed, so 1.05.
        for (unsigned long long d = s / 10; d != 0; d /= 10) {
            digits += static_cast<char>('0' + frac / d);
            frac %= d;
        }
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

} // namespace tarvik::formats

#include "tools/convert/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "waveform/layout.h"

namespace tarvik::convert {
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

// The timed timebases: the period the program's time read-outs use, and the period the
// interval timer really produces (for the dump's comment).
struct timed_period {
    int code;
    std::uint64_t us;
    const char* name;
    const char* real;
};
constexpr timed_period timed[] = {
    {2, 50, "50 us", "49.45 us"},    {3, 100, "100 us", "99.73 us"},
    {4, 200, "200 us", "199.47 us"}, {5, 500, "500 us", "499.50 us"},
    {6, 1000, "1 ms", "999.85 us"},
};

const timed_period* find_timed(int code) {
    for (const auto& t : timed)
        if (t.code == code) return &t;
    return nullptr;
}

// Identifier codes of the dump: printable characters ! .. ~, as a base-94 number.
std::string vcd_id(std::size_t n) {
    std::string id;
    do {
        id += static_cast<char>('!' + n % 94);
        n /= 94;
    } while (n != 0);
    return id;
}

// A fixed-point number v / scale, written with as few decimals as it needs.
std::string fixed(long long v, long long scale) {
    const bool neg = v < 0;
    unsigned long long a =
        neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    const auto s = static_cast<unsigned long long>(scale);
    std::string out = (neg ? "-" : "") + std::to_string(a / s);
    unsigned long long frac = a % s;
    if (frac != 0) {
        std::string digits;
        for (unsigned long long d = s / 10; d != 0; d /= 10) {
            digits += static_cast<char>('0' + frac / d);
            frac %= d;
        }
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

std::string csv_field(std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string mode_text(int scope_mode) {
    switch (scope_mode) {
    case 0: return "4-bit run";
    case 1: return "8-bit run";
    case 2: return "8-bit bidirectional run";
    case 3: return "16-bit run";
    case 4: return "4-bit scope";
    case 5: return "8-bit scope";
    case 6: return "8-bit bidirectional scope";
    case 7: return "16-bit scope";
    case 8: return "ZR16 run";
    case 9: return "ZR16 scope";
    default: return "unknown";
    }
}

} // namespace

std::vector<signal_slot> capture_signals(int scope_mode) {
    std::vector<signal_slot> out;
    switch (scope_mode) {
    case 0:
    case 4:
        for (int k = 0; k < 4; ++k) out.push_back({k, k});
        break;
    case 1:
    case 5:
        for (int k = 0; k < 8; ++k) out.push_back({k, k});
        break;
    case 2:
    case 6:
        // The data lines keep their signal numbers 8..15 but lie in bits 0..7.
        for (int k = 8; k < 16; ++k) out.push_back({k, k - 8});
        break;
    case 3:
    case 7:
    case 8:
    case 9:
        for (int k = 0; k < 16; ++k) out.push_back({k, k});
        break;
    default: break;
    }
    return out;
}

std::optional<sample_period> period_of(int timebase, double clk, std::string& problem) {
    sample_period p;
    if (timebase == 1) {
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
        p.ticks = static_cast<std::uint64_t>(std::max(1.0L, std::round(exact_fs / 1000)));
        p.rounded = true;
        return p;
    }
    const timed_period* t = find_timed(timebase);
    if (t == nullptr) {
        problem = "timebase code " + std::to_string(timebase) + " has no sample period";
        return std::nullopt;
    }
    const std::uint64_t fs = t->us * fs_per_us;
    p.exact_us = static_cast<double>(t->us);
    for (const auto& u : units) {
        if (fs % u.fs == 0) {
            p.unit_fs = u.fs;
            p.ticks = fs / u.fs;
            p.timescale = u.text;
            break;
        }
    }
    return p;
}

namespace {

// What both exports start from: the signals the capture mode recorded and the sample period.
struct export_basis {
    std::vector<signal_slot> slots;
    sample_period period;
};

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

} // namespace

std::vector<std::string> vcd_names(const dataset& d, const std::vector<signal_slot>& slots) {
    std::vector<std::string> out;
    std::set<std::string> used;
    for (const auto& slot : slots) {
        std::string n = d.names[static_cast<std::size_t>(slot.signal)];
        for (char& c : n) {
            const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '_' || c == '[' || c == ']';
            if (!ok) c = '_';
        }
        if (n.empty()) n = "trace_" + std::to_string(slot.signal);
        if (used.count(n) != 0) {
            for (int k = 2;; ++k) {
                std::string candidate = n + "_" + std::to_string(k);
                if (used.count(candidate) == 0) {
                    n = std::move(candidate);
                    break;
                }
            }
        }
        used.insert(n);
        out.push_back(std::move(n));
    }
    return out;
}

std::optional<std::string> write_vcd(const dataset& d, std::string_view title,
                                     std::string& problem) {
    const auto basis = export_basis_of(d, problem);
    if (!basis) return std::nullopt;
    const auto& [slots, period] = *basis;
    const auto names = vcd_names(d, slots);
    const std::uint64_t step = period.ticks;

    std::string out;
    out.reserve(1 << 20);
    out += "$version tarvik-convert (";
    out += tarvik::version;
    out += ") $end\n";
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
        const timed_period* t = find_timed(d.timebase);
        out += "$comment timebase " + std::string(t->name) + " per sample (" + t->real +
               " from the interval timer) $end\n";
    }
    const std::uint64_t trig_ticks = std::uint64_t{d.trigger_point} * step;
    // Picoseconds fit 64 bits for every period period_of accepts.
    const auto trig_ps = static_cast<long long>(trig_ticks * period.unit_fs / 1'000);
    out += "$comment trigger sample " + std::to_string(d.trigger_point) + " at #" +
           std::to_string(trig_ticks) + " (" +
           (d.timebase == 6 ? fixed(trig_ps, 1'000'000'000) + " ms"
                            : fixed(trig_ps, 1'000'000) + " us") +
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
        const std::uint16_t diff = static_cast<std::uint16_t>(w ^ prev);
        bool stamped = false;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (((diff >> slots[i].bit) & 1u) == 0) continue;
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

std::optional<std::string> write_csv(const dataset& d, std::string& problem) {
    const auto basis = export_basis_of(d, problem);
    if (!basis) return std::nullopt;
    const auto& [slots, period] = *basis;
    // The capture's unit: ms at 1 ms per sample, else us.
    const bool in_ms = d.timebase == 6;
    const long long unit_fs = in_ms ? 1'000'000'000'000LL : 1'000'000'000LL;
    const auto period_fs = static_cast<long long>(period.ticks * period.unit_fs);

    std::string out;
    out.reserve(1 << 20);
    out += in_ms ? "index,time_ms" : "index,time_us";
    for (const auto& slot : slots)
        out += "," + csv_field(d.names[static_cast<std::size_t>(slot.signal)]);
    out += "\n";
    for (int n = 0; n < dataset_words; ++n) {
        const std::uint16_t w = d.words[static_cast<std::size_t>(n)];
        out += std::to_string(n) + ",";
        out += fixed((static_cast<long long>(n) - d.trigger_point) * period_fs, unit_fs);
        for (const auto& slot : slots) out += (w >> slot.bit) & 1u ? ",1" : ",0";
        out += "\n";
    }
    return out;
}

// --- Import ------------------------------------------------------------------------------

bool map_wires(const std::vector<platform::vcd_wire>& wires, std::string_view map,
               int (&wire_of_signal)[16], std::string& problem) {
    for (int& w : wire_of_signal) w = -1;
    if (map.empty()) {
        for (std::size_t k = 0; k < 16 && k < wires.size(); ++k)
            wire_of_signal[k] = static_cast<int>(k);
        return true;
    }
    std::size_t pos = 0;
    while (pos <= map.size()) {
        std::size_t comma = map.find(',', pos);
        if (comma == std::string_view::npos) comma = map.size();
        const std::string_view entry = map.substr(pos, comma - pos);
        pos = comma + 1;
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            problem = "--map entry \"" + std::string(entry) + "\" is not SIGNAL=WIRE";
            return false;
        }
        const std::string_view num = entry.substr(0, eq);
        const std::string_view wire = entry.substr(eq + 1);
        int k = -1;
        const auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), k);
        if (ec != std::errc{} || p != num.data() + num.size() || k < 0 || k > 15) {
            problem = "--map entry \"" + std::string(entry) + "\": signal must be 0..15";
            return false;
        }
        if (wire_of_signal[k] >= 0) {
            problem = "--map gives signal " + std::to_string(k) + " twice";
            return false;
        }
        // A wire by its full name (scope path included), else by the end of its full name
        // after a scope ("clk", "uart.clk") when only one wire ends so.
        int found = -1;
        for (std::size_t i = 0; i < wires.size(); ++i) {
            if (wires[i].full_name == wire) {
                found = static_cast<int>(i);
                break;
            }
        }
        if (found < 0 && !wire.empty()) {
            const std::string tail = "." + std::string(wire);
            int matches = 0;
            for (std::size_t i = 0; i < wires.size(); ++i) {
                const std::string& f = wires[i].full_name;
                if (f.size() > tail.size() &&
                    f.compare(f.size() - tail.size(), tail.size(), tail) == 0) {
                    if (matches++ == 0) found = static_cast<int>(i);
                }
            }
            if (matches > 1) {
                problem = "--map: wire \"" + std::string(wire) +
                          "\" is in several scopes; give its full name";
                return false;
            }
        }
        if (found < 0) {
            problem = "--map: the dump has no wire \"" + std::string(wire) + "\"";
            return false;
        }
        wire_of_signal[k] = found;
        if (comma == map.size()) break;
    }
    return true;
}

bool trigger_time_fs(const platform::vcd_dump& dump, std::string_view text, long double& time_fs,
                     std::string& problem) {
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
        if (t < dump.first_time) {
            problem = "--trigger=" + s + " lies before the dump's first time #" +
                      std::to_string(dump.first_time);
            return false;
        }
        time_fs = static_cast<long double>(t - dump.first_time) * dump.unit_fs;
        return true;
    }
    std::size_t i = 0;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
    const std::string number = s.substr(0, i);
    const std::string unit = s.substr(i);
    if (number.empty() || number.find('.') != number.rfind('.') || number == ".") return bad();
    const long double v = std::strtold(number.c_str(), nullptr);
    long double scale = 0;
    if (unit.empty())
        scale = static_cast<long double>(dump.unit_fs);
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

std::optional<dataset> import_vcd(const platform::vcd_dump& dump, const import_options& opt,
                                  std::string& problem, std::vector<std::string>& notes) {
    const auto period = period_of(opt.timebase, opt.clk, problem);
    if (!period) return std::nullopt;
    const auto wires = platform::vcd_wires(dump);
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
    const long double period_fs = static_cast<long double>(period->ticks * period->unit_fs);
    const long double trig_index = std::round(trig_fs / period_fs);
    if (!(trig_index >= 0 && trig_index < dataset_words)) {
        problem = "--trigger=" + opt.trigger + " lies outside the 16385 samples (" +
                  std::to_string(static_cast<long long>(
                      std::min(trig_index, static_cast<long double>(1e18L)))) +
                  ")";
        return std::nullopt;
    }

    dataset d;
    d.scope_mode = 3;
    d.timebase = opt.timebase;
    d.clk = opt.timebase == 1 ? opt.clk : 0.0;
    d.trigger_point = static_cast<std::uint16_t>(trig_index);
    for (int k = 0; k < 16; ++k) {
        const int w = wire_of_signal[k];
        if (w >= 0) {
            // At most 10 characters: what the name column and the printout hold.
            d.names[static_cast<std::size_t>(k)] =
                wires[static_cast<std::size_t>(w)].name.substr(0, 10);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "Trace %2d", k);
            d.names[static_cast<std::size_t>(k)] = buf;
        }
    }

    const auto timeline = platform::vcd_word_timeline(dump, wires, wire_of_signal);
    // Sample n is at first_time + n x period; it takes the last word at or before that.
    std::size_t e = 0;
    for (int n = 0; n < dataset_words; ++n) {
        const std::uint64_t at_fs = static_cast<std::uint64_t>(n) * period->ticks *
                                    period->unit_fs; // below 2^63 for every timebase
        const std::uint64_t at_units = at_fs / dump.unit_fs;
        while (e + 1 < timeline.size() && timeline[e + 1].time - dump.first_time <= at_units) ++e;
        d.words[static_cast<std::size_t>(n)] = timeline[e].word;
    }
    if (dump.xz_bits != 0)
        notes.push_back(std::to_string(dump.xz_bits) + " x or z bit values read as 0");
    if (dump.ignored_changes != 0)
        notes.push_back(std::to_string(dump.ignored_changes) +
                        " changes of real, event or string variables ignored");
    if (!dump.timescale_given) notes.push_back("no $timescale: 1 ns per time unit assumed");
    return d;
}

} // namespace tarvik::convert

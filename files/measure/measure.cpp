/*
 * Counts what each signal does between two buffer indices and turns the counts into times,
 * frequencies and text. measure_span walks the words once per signal and stores sample counts
 * beside the period; the functions after it derive seconds, frequency and duty from those, and
 * measure_lines and measure_csv lay them out. An unknown period is 0, becomes an empty optional on
 * the way and ends as "-" or an empty field. measure_lines takes the timebase and clk again, and
 * they must be those of the measured dataset, or its times and frequencies contradict each other.
 * index_of_time goes the other way, from typed text to a buffer index, with the same period_us.
 */
#include "files/measure/measure.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "files/formats/timebase.h"

namespace tarvik::measure {
namespace {

// Pascal's Str(value:width:decimals), as the status panel writes its times: a value that
// rounds to zero at these decimals is written as zero without a sign.
std::string fixed(double value, int width, int decimals) {
    // At 3 decimals -0.0004 scales to -0.4 and rounds to zero; without this step it would print as
    // "-0.000".
    if (std::round(value * std::pow(10.0, decimals)) == 0) value = 0;
    // A finite double has at most 309 digits before the point, so this holds any of them with the
    // few decimals asked for here.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
    return buf;
}

// Text longer than the width comes back whole, so a wide value pushes the columns after it to the
// right rather than losing digits.
std::string right(const std::string& s, std::size_t width) {
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

std::string left(const std::string& s, std::size_t width) {
    return s.size() < width ? s + std::string(width - s.size(), ' ') : s;
}

std::string trimmed(const std::string& s) {
    const auto at = s.find_first_not_of(' ');
    return at == std::string::npos ? std::string() : s.substr(at);
}

// The cursor dialogs' real-number syntax: an optional sign, digits, optionally a point and
// digits, optionally an exponent E with optional sign and digits; the whole text.
bool read_real(const std::string& s, double& value) {
    // The position is shared: digits() moves it past a run of digits and reports whether there was
    // one. That is why ".5" and "5." are both refused.
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        return i > from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    // Only a capital E is known here; index_of_time has already put its text in upper case.
    if (i < s.size() && s[i] == 'E') {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    if (i != s.size()) return false;
    // The syntax check comes first because strtod alone would also take "INF", "NAN" and
    // hexadecimal. A number too large, such as 1E999, becomes infinite and is refused by the next
    // line.
    value = std::strtod(s.c_str(), nullptr);
    return std::isfinite(value);
}

std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        // A quote inside a quoted field is doubled: a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

double period_us(int timebase, double clk) {
    // At FAST clk itself is the period in microseconds. Zero, a negative number, infinity and NaN
    // all end as 0, the mark for unknown that callers test with !(period > 0).
    if (timebase == 1) return std::isfinite(clk) && clk > 0 ? clk : 0.0;
    const timebase_entry* t = find_timebase(timebase);
    return t != nullptr ? t->period_us : 0.0;
}

std::optional<span_figures> measure_span(const dataset& d, std::int32_t x, std::int32_t y,
                                         std::string& problem) {
    // Both ends are checked before any word is read, since level() below indexes the buffer
    // without a check of its own.
    for (const std::int32_t p : {x, y})
        if (p < 0 || p > last_index) {
            problem = "buffer index " + std::to_string(p) + " lies outside 0 .. " +
                      std::to_string(last_index);
            return std::nullopt;
        }
    const auto slots = formats::capture_signals(d.scope_mode);
    if (slots.empty()) {
        problem = "capture mode " + std::to_string(d.scope_mode) + " is none";
        return std::nullopt;
    }
    span_figures f;
    f.x = x;
    f.y = y;
    f.a = std::min(x, y);
    f.b = std::max(x, y);
    f.period_us = period_us(d.timebase, d.clk);
    const auto& w = d.words;
    for (const auto& slot : slots) {
        signal_figures s;
        s.signal = slot.signal;
        s.bit = slot.bit;
        auto level = [&](std::int32_t i) {
            return (w[static_cast<std::size_t>(i)] >> slot.bit) & 1;
        };
        s.level_x = level(x);
        s.level_y = level(y);
        // Stopping before b keeps i + 1 inside the buffer even when b is the last index, and makes
        // high + low equal b - a. Levels 0 1 1 0 with a = 0 and b = 3 give low 1, high 2, one
        // rising edge at 0 and one falling. With x equal to y the loop doesn't run and the counts
        // stay 0.
        for (std::int32_t i = f.a; i < f.b; ++i) {
            const int now = level(i), next = level(i + 1);
            (now != 0 ? s.high : s.low) += 1;
            if (now == 0 && next == 1) {
                ++s.rising;
                if (s.first_rising < 0) s.first_rising = i;
                s.last_rising = i;
            } else if (now == 1 && next == 0) {
                ++s.falling;
            }
        }
        // The search runs to the buffer's ends, not the span's, so the pulse can be longer than
        // the span and is found for an empty span too.
        std::int32_t first = x, last = x;
        while (first > 0 && level(first - 1) == s.level_x) --first;
        while (last < last_index && level(last + 1) == s.level_x) ++last;
        // Both ends belong to the run: first 10 and last 14 make 5 samples.
        s.pulse_at_x = last + 1 - first;
        f.signals.push_back(s);
    }
    return f;
}

std::int32_t span_samples(const span_figures& f) {
    return f.b - f.a;
}

std::optional<double> seconds(const span_figures& f, std::int32_t samples) {
    if (!(f.period_us > 0)) return std::nullopt;
    return static_cast<double>(samples) * f.period_us / 1e6;
}

std::optional<double> span_seconds(const span_figures& f) {
    return seconds(f, span_samples(f));
}

std::optional<double> span_frequency_hz(const span_figures& f) {
    const auto t = span_seconds(f);
    // An empty span has a known time of 0, which must not be divided by.
    if (!t || !(*t > 0)) return std::nullopt;
    return 1.0 / *t;
}

std::optional<double> duty_percent(const span_figures& f, const signal_figures& s) {
    // Duty is a ratio of counts and needs no period, so it is still given when the times are
    // unknown.
    if (span_samples(f) <= 0) return std::nullopt;
    return 100.0 * static_cast<double>(s.high) / static_cast<double>(span_samples(f));
}

std::optional<double> frequency_hz(const span_figures& f, const signal_figures& s) {
    if (s.rising < 2) return std::nullopt;
    // Edges enclose one period fewer than their number. Three rising edges at 100, 300 and 500
    // with a period of 1 us give 2 / 400 us = 5000 Hz. Parts of a period at either end of the span
    // don't count.
    const auto t = seconds(f, s.last_rising - s.first_rising);
    if (!t || !(*t > 0)) return std::nullopt;
    return static_cast<double>(s.rising - 1) / *t;
}

std::string time_text(std::int32_t samples, int timebase, double clk) {
    const double period = period_us(timebase, clk);
    if (!(period > 0)) return "-";
    double t = static_cast<double>(samples) * period;
    if (timebase == 6) t /= 1000; // the 1 ms timebase counts in milliseconds
    const char* small_unit = timebase == 6 ? "ms" : "us";
    const char* large_unit = timebase == 6 ? "sec" : "ms";
    // The sign is ignored in choosing the unit, because index_of_time passes negative counts for
    // times before the trigger. At timebase 6, 2500 samples of 1000 us make 2500 ms, written as
    // 2.500 sec.
    if (std::fabs(t) < 1000) return fixed(t, 8, 3) + " " + small_unit;
    return fixed(t / 1000, 8, 3) + " " + large_unit;
}

std::string frequency_text(double hz) {
    static constexpr const char* units[] = {"mHz", "Hz", "kHz", "MHz"};
    int unit = 1;
    double v = hz;
    if (std::fabs(v) < 1) {
        unit = 0;
        v *= 1000;
    }
    // The bound on unit keeps the index inside the table, so larger values stay in MHz.
    while (unit < 3 && std::fabs(v) >= 1000) {
        ++unit;
        v /= 1000;
    }
    // A value that rounds up to 1000 at three decimals is written in the next unit.
    if (unit < 3 && std::round(std::fabs(v) * 1000) >= 1000 * 1000) {
        // For example 999.9996 Hz would print as "1000.000 Hz"; here it becomes "1.000 kHz".
        ++unit;
        v /= 1000;
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.3f %s", v, units[unit]);
    return buf;
}

std::vector<std::string> measure_lines(const span_figures& f, int timebase, double clk,
                                       const std::array<std::string, 16>& names) {
    std::vector<std::string> lines;
    const auto span_hz = span_frequency_hz(f);
    lines.push_back("X to Y   : " + time_text(span_samples(f), timebase, clk) +
                    "    Frequency : " + (span_hz ? frequency_text(*span_hz) : "-"));
    // The heading and the signal rows share this layout, so they line up. The column widths add up
    // to 68 and the 8 blanks between them make 76, which is line_chars; widening a column means
    // raising that too.
    auto row = [](const std::string& name, const std::string& levels, const std::string& rising,
                  const std::string& falling, const std::string& high, const std::string& low,
                  const std::string& duty, const std::string& hz, const std::string& pulse) {
        return left(name, name_chars) + " " + left(levels, 2) + " " + right(rising, 4) + " " +
               right(falling, 4) + " " + right(high, 11) + " " + right(low, 11) + " " +
               right(duty, 5) + " " + right(hz, 11) + " " + right(pulse, 11);
    };
    lines.push_back(
        row("Trace", "XY", "Rise", "Fall", "High", "Low", "Duty%", "Frequency", "Pulse at X"));
    // The padding of time_text is removed because right() aligns the column again. Left on, a time
    // in "sec" would take 12 characters in a column of 11.
    auto time_of = [&](std::int32_t samples) { return trimmed(time_text(samples, timebase, clk)); };
    for (const auto& s : f.signals) {
        // Cut here because left() only pads and would let a long name shift the row.
        std::string name = names[static_cast<std::size_t>(s.signal)].substr(0, name_chars);
        const auto duty = duty_percent(f, s);
        const auto hz = frequency_hz(f, s);
        lines.push_back(row(name, std::to_string(s.level_x) + std::to_string(s.level_y),
                            std::to_string(s.rising), std::to_string(s.falling), time_of(s.high),
                            time_of(s.low), duty ? fixed(*duty, 5, 1) : "-",
                            hz ? frequency_text(*hz) : "-", time_of(s.pulse_at_x)));
    }
    return lines;
}

std::string plain_number(double v) {
    // Zero has to leave early: its logarithm is minus infinity, which can't be converted to int.
    if (v == 0 || !std::isfinite(v)) return "0";
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    // The magnitude is the leading digit's power of ten. For 0.0025 it is -3, giving 11 decimals
    // and 0.00250000000; for 1234.5 it is 3, giving 5 decimals and 1234.50000. From 100 million up
    // no decimals are needed.
    const int decimals = std::max(0, 8 - magnitude);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string measure_csv(const span_figures& f, const std::array<std::string, 16>& names) {
    // The fields of each row below must keep the order of this header.
    std::string out = "signal,name,level_x,level_y,rising,falling,high_s,low_s,duty_percent,"
                      "frequency_hz,pulse_at_x_s\n";
    auto number = [](const std::optional<double>& v) { return v ? plain_number(*v) : ""; };
    for (const auto& s : f.signals) {
        out += std::to_string(s.signal) + "," +
               csv_field(names[static_cast<std::size_t>(s.signal)]) + "," +
               std::to_string(s.level_x) + "," + std::to_string(s.level_y) + "," +
               std::to_string(s.rising) + "," + std::to_string(s.falling) + "," +
               number(seconds(f, s.high)) + "," + number(seconds(f, s.low)) + "," +
               number(duty_percent(f, s)) + "," + number(frequency_hz(f, s)) + "," +
               number(seconds(f, s.pulse_at_x)) + "\n";
    }
    return out;
}

std::optional<std::int32_t> index_of_time(std::string_view text, const dataset& d,
                                          std::string& problem) {
    std::string s;
    // Upper case lets one search find the unit in any case and lets read_real accept a small e.
    for (char ch : text)
        if (ch != ' ') s += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    long long index = 0;
    if (!s.empty() && s[0] == '#') {
        const std::string digits = s.substr(1);
        // Nine digits at most keep stoll from overflowing, and the digit test also refuses a sign.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            problem = "no buffer index (#0 .. #16384)";
            return std::nullopt;
        }
        index = std::stoll(digits);
    } else {
        double time_us = 0;
        if (!read_real(s, time_us)) {
            std::string rest = s;
            double scale = 1;
            // The unit is cut out and what remains must read as a number by itself: "-1.5 ms"
            // becomes -1.5 with scale 1000, so -1500 us. A unit alone leaves nothing and is
            // refused.
            if (auto at = rest.find("US"); at != std::string::npos) {
                rest.erase(at, 2);
            } else if (auto at_ms = rest.find("MS"); at_ms != std::string::npos) {
                rest.erase(at_ms, 2);
                scale = 1000;
            } else {
                rest.clear();
            }
            if (rest.empty() || !read_real(rest, time_us)) {
                problem = "no time (a number of us, or with us or ms: -1.5 ms, 200 us; or #INDEX)";
                return std::nullopt;
            }
            time_us *= scale;
        }
        const double period = period_us(d.timebase, d.clk);
        // Only a typed time needs the period, so #INDEX still works on a dataset without one.
        if (!(period > 0)) {
            problem = "the dataset's sample period is unknown (FAST before a calibration or "
                      "timebase " +
                      std::to_string(d.timebase) + "); give #INDEX";
            return std::nullopt;
        }
        const double count = std::round(time_us / period); // halves away from zero
        // Typed times count from the trigger, so its index is added: 200 us at 5 us a sample is 40
        // samples, and with the trigger at 8192 that names index 8232.
        const double at = count + d.trigger_point;
        // Tested while still a double, because converting one that doesn't fit an integer is
        // undefined.
        if (!std::isfinite(at) || at < 0 || at > last_index) {
            problem =
                "lies outside the buffer (" +
                trimmed(time_text(-static_cast<std::int32_t>(d.trigger_point), d.timebase, d.clk)) +
                " .. " + trimmed(time_text(last_index - d.trigger_point, d.timebase, d.clk)) +
                " from the trigger)";
            return std::nullopt;
        }
        index = static_cast<long long>(at);
    }
    // This is the range check for #INDEX, such as #20000; an index from a time has already passed
    // its own.
    if (index < 0 || index > last_index) {
        problem = "lies outside the buffer (#0 .. #16384)";
        return std::nullopt;
    }
    return static_cast<std::int32_t>(index);
}

} // namespace tarvik::measure

// The text routines of the display: status-panel names, hex words, time texts and the
// reading of typed times. They draw nothing; the printout and the configuration writer
// use them too.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "acquisition/settings.h"
#include "files/formats/timebase.h"
#include "waveform/cursors.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

constexpr std::size_t field_chars = 11;

// Pascal's Str(value:width:decimals). The buffer holds the widest double. A value that
// rounds to zero at these decimals (a negative zero among them: a count before the trigger
// at an uncalibrated FAST period) is written as zero without a sign.
std::string fixed(double value, int width, int decimals) {
    if (std::round(value * std::pow(10.0, decimals)) == 0) value = 0;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, value);
    return buf;
}

// Sample period of a timebase code, in microseconds. 0 for a code that has none: 7 and 8
// come only from a configuration file, and the FAST period is unknown (0) until a FAST
// capture calibrates it.
double sample_period(std::uint16_t code) {
    if (code == 1) return std::isfinite(captured.clk) && captured.clk > 0 ? captured.clk : 0.0;
    const timebase_entry* t = find_timebase(code);
    return t != nullptr ? t->period_us : 0.0;
}

// Real-number syntax: an optional sign, digits, optionally a point and digits, optionally
// an exponent E with optional sign and digits. The whole text must match.
bool read_real(const std::string& s, double& value) {
    std::size_t i = 0;
    auto digits = [&] {
        std::size_t from = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        return i > from;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < s.size() && s[i] == 'E') {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    if (i != s.size()) return false;
    value = std::strtod(s.c_str(), nullptr);
    return true;
}

} // namespace

void fill_left(std::string& s, std::size_t width) {
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
}

void get_hex_word(std::uint16_t value, std::string& s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    s.clear();
    for (int shift = 12; shift >= 0; shift -= 4) s += hex[(value >> shift) & 0xF];
    s += 'H';
}

void get_timebase(std::string& s) {
    const timebase_entry* t = find_timebase(settings.timebase);
    if (settings.timebase == 1)
        s = fixed(captured.clk, 5, 2) + " us";
    else
        s = t != nullptr ? t->label : ""; // 7, 8 and anything else have no name: shown blank
    fill_left(s, field_chars);
}

void get_zoom(std::string& s) {
    static constexpr const char* names[] = {" 1X", " 2X", " 4X", " 8X", "16X", "32X", "64X"};
    s = view.zoom >= 1 && view.zoom <= 7 ? names[view.zoom - 1] : "";
    fill_left(s, field_chars);
}

void get_sample_time(std::string& text, sample_time which, std::int32_t n) {
    std::int32_t c = 0;
    switch (which) {
    case sample_time::x_cursor:
        c = std::int32_t{view.x_cursor} - std::int32_t{captured.trigger_point};
        break;
    case sample_time::y_cursor:
        c = std::int32_t{view.y_cursor} - std::int32_t{captured.trigger_point};
        break;
    case sample_time::x_to_y:
        c = view.x_cursor < view.y_cursor ? std::int32_t{view.y_cursor} - view.x_cursor
                                          : std::int32_t{view.x_cursor} - view.y_cursor;
        break;
    case sample_time::count: c = n; break;
    }
    const double period = sample_period(settings.timebase);
    if (settings.timebase < 1 || settings.timebase > 6) {
        text = fixed(0.0, 8, 3) + " ";
        return;
    }
    double t = static_cast<double>(c) * period;
    if (settings.timebase == 6) t /= 1000; // the 1 ms timebase counts in milliseconds
    const char* small_unit = settings.timebase == 6 ? "ms" : "us";
    const char* large_unit = settings.timebase == 6 ? "sec" : "ms";
    if (std::fabs(t) < 1000)
        text = fixed(t, 8, 3) + " " + small_unit;
    else
        text = fixed(t / 1000, 8, 3) + " " + large_unit;
}

bool convert(const std::string& text, std::int32_t& t) {
    std::string s;
    for (char ch : text)
        if (ch != ' ') s += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    double time_us = 0;
    if (!read_real(s, time_us)) {
        if (auto at = s.find("US"); at != std::string::npos) {
            s.erase(at, 2);
            if (!read_real(s, time_us)) return false;
        } else if (auto at_ms = s.find("MS"); at_ms != std::string::npos) {
            s.erase(at_ms, 2);
            if (!read_real(s, time_us)) return false;
            time_us *= 1000;
        } else {
            return false;
        }
    }
    const double period_us = sample_period(settings.timebase);
    // Without a sample period (FAST before any calibration) only time 0, the trigger, has
    // a place; any other time has none.
    if (period_us <= 0) {
        if (time_us != 0) return false;
        t = 0;
        return true;
    }
    const double count = std::round(time_us / period_us); // halves away from zero
    if (!std::isfinite(count)) return false;
    // The count is cut to a 16-bit signed number: its low 16 bits, exactly.
    double low = std::fmod(count, 65536.0);
    if (low < 0) low += 65536.0;
    t = static_cast<std::int16_t>(static_cast<std::uint16_t>(low));
    return true;
}

bool fast_period_missing() {
    return settings.timebase == 1 && !(sample_period(settings.timebase) > 0);
}

void trim(std::string& s) {
    std::size_t n = 0;
    while (n < s.size() && s[n] == ' ') ++n;
    s.erase(0, n);
}

bool cursor_visible(std::int32_t p) {
    return p >= view.x_offset && p <= view.x_offset + std::int32_t{view.samples_per_screen};
}

} // namespace tarvik

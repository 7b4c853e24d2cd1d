// Signal sources of the simulated port and card, and the table of source kinds.
#include "platform/machine/sources/signal_source.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#if __has_include("platform/machine/sources/source_vcd.h")
#include "platform/machine/sources/source_vcd.h"
#define TARVIK_HAVE_VCD_SOURCE 1
#endif

namespace tarvik::platform {
namespace {

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// Square wave of period period_ns, high in the first half; bit 0 of the result.
std::uint16_t square(std::int64_t t_ns, std::int64_t period_ns, std::int64_t& next) {
    const std::int64_t half = period_ns / 2;
    const std::int64_t n = t_ns / half;
    next = std::min(next, (n + 1) * half);
    return (n & 1) == 0 ? 1 : 0;
}

// The step of length step_ns (a real number) that t_ns falls in, counted from 0, and in
// `next` the first whole nanosecond of the following step (never before t_ns + 1).
double step_at(std::int64_t t_ns, double step_ns, std::int64_t& next) {
    const double n = std::floor(static_cast<double>(t_ns) / step_ns);
    // A change past what the clock counts never comes (the steps are at most 1e15 ns).
    const double end = std::ceil((n + 1) * step_ns);
    next = end >= 9e18 ? never : std::max<std::int64_t>(t_ns + 1, static_cast<std::int64_t>(end));
    return n;
}

// Level of an 8N1 serial line at bit time index `bit` of a loop of TEXT plus one idle
// byte; bits are numbered from the start of the loop.
bool uart_level(std::string_view text, std::int64_t bit) {
    const std::int64_t loop = static_cast<std::int64_t>(text.size() + 1) * 10;
    const std::int64_t pos = bit % loop;
    const std::int64_t byte = pos / 10;
    const std::int64_t frame_bit = pos % 10;
    if (byte >= static_cast<std::int64_t>(text.size())) return true; // idle byte time
    if (frame_bit == 0) return false;                                // start bit
    if (frame_bit == 9) return true;                                 // stop bit
    return ((static_cast<unsigned char>(text[static_cast<std::size_t>(byte)]) >> (frame_bit - 1)) &
            1) != 0;
}

constexpr std::string_view demo_text = "Tarvik demo\r\n";
constexpr double demo_baud = 115200.0;

bool parse_real(std::string_view text, double& out) {
    if (text.empty()) return false;
    const std::string s(text);
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(out);
}

// The value rules of the kinds. Each refuses, with one line, what its factory could not
// build or what the source cannot represent: the sources count time in whole nanoseconds
// of a signed 64-bit clock, so a step or a bit time lies between 1 ns and 1e15 ns (11.6
// days), where every count and every next change stays a number the clock holds.
constexpr double shortest_step_us = 0.001;
constexpr double longest_step_us = 1e12;

bool check_demo(std::string_view args, std::string& error) {
    if (args.empty()) return true;
    error = "--source=demo takes no arguments";
    return false;
}

bool check_counter(std::string_view args, std::string& error) {
    double step_us = 0;
    if (parse_real(args, step_us) && step_us >= shortest_step_us && step_us <= longest_step_us)
        return true;
    error = "--source=counter:STEP_US needs a positive step in microseconds, from 0.001 to 1e12";
    return false;
}

bool check_uart(std::string_view args, std::string& error) {
    const auto colon = args.find(':');
    double baud = 0;
    if (colon != std::string_view::npos && parse_real(args.substr(0, colon), baud) &&
        baud >= 1.0 / longest_step_us * 1e6 && baud <= 1e6 / shortest_step_us &&
        colon + 1 < args.size())
        return true;
    error = "--source=uart:BAUD:TEXT needs a positive bit rate, from 0.000001 to 1e9 bit/s, "
            "and a text";
    return false;
}

bool check_hex(std::string_view args) {
    unsigned value = 0;
    const auto* first = args.data();
    const auto* last = args.data() + args.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, 16);
    return !args.empty() && args.size() <= 4 && ec == std::errc{} && ptr == last;
}

bool check_static(std::string_view args, std::string& error) {
    if (check_hex(args)) return true;
    error = "--source=static:HEX needs one to four hexadecimal digits";
    return false;
}

bool check_held(std::string_view args, std::string& error) {
    if (check_hex(args)) return true;
    error = "--source=held:HEX needs one to four hexadecimal digits";
    return false;
}

bool check_vcd(std::string_view args, std::string& error) {
    if (!args.empty()) return true;
    error = "--source=vcd:FILE needs a file";
    return false;
}

// The factories run after their kind's rule has passed.
bool make_demo(std::string_view, signal_source& out, std::string&) {
    out.levels = demo_levels;
    return true;
}

bool make_counter(std::string_view args, signal_source& out, std::string&) {
    double step_us = 0;
    parse_real(args, step_us);
    const double step_ns = step_us * 1000.0;
    out.levels = [step_ns](std::int64_t t_ns, std::int64_t& next) -> std::uint16_t {
        const double n = step_at(t_ns, step_ns, next);
        return static_cast<std::uint16_t>(static_cast<std::uint64_t>(n) & 0xFFFF);
    };
    return true;
}

bool make_uart(std::string_view args, signal_source& out, std::string&) {
    const auto colon = args.find(':');
    double baud = 0;
    parse_real(args.substr(0, colon), baud);
    const double bit_ns = 1e9 / baud;
    out.levels = [bit_ns, text = std::string(args.substr(colon + 1))](
                     std::int64_t t_ns, std::int64_t& next) -> std::uint16_t {
        const double b = step_at(t_ns, bit_ns, next);
        const bool high = uart_level(text, static_cast<std::int64_t>(b));
        return high ? 0xFFFF : static_cast<std::uint16_t>(0xFFFF & ~0x0100);
    };
    return true;
}

bool make_static(std::string_view args, signal_source& out, std::string&) {
    unsigned value = 0;
    std::from_chars(args.data(), args.data() + args.size(), value, 16);
    const auto word = static_cast<std::uint16_t>(value);
    out.levels = [word](std::int64_t, std::int64_t& next) -> std::uint16_t {
        next = never;
        return word;
    };
    return true;
}

bool make_held(std::string_view args, signal_source& out, std::string& error) {
    if (!make_static(args, out, error)) return false;
    out.control_lines_need_input_mode = false;
    return true;
}

#ifdef TARVIK_HAVE_VCD_SOURCE
// The recording's own reader says what is wrong with the file.
bool make_vcd(std::string_view args, signal_source& out, std::string& error) {
    return make_vcd_source(args, out, error);
}
#endif

std::mutex& kinds_mutex() {
    static std::mutex m;
    return m;
}
std::vector<source_kind>& kinds() {
    static std::vector<source_kind> table = {
        {"demo", "demo", "clocks, counters and a serial stream (the default)", check_demo,
         make_demo},
        {"counter", "counter:STEP_US", "a 16-bit count stepping every STEP_US microseconds",
         check_counter, make_counter},
        {"uart", "uart:BAUD:TEXT", "TEXT repeated as 8N1 serial at BAUD bit/s on signal 8",
         check_uart, make_uart},
        {"static", "static:HEX", "the word HEX (1 to 4 hex digits) on signals 0..15", check_static,
         make_static},
        {"held", "held:HEX", "static, the control lines held (the port fails its test)", check_held,
         make_held},
#ifdef TARVIK_HAVE_VCD_SOURCE
        {"vcd", "vcd:FILE", "a recorded value change dump, played in a loop", check_vcd, make_vcd},
#endif
    };
    return table;
}

// The kind named by SPEC, copied out of the table; false when there is none.
bool find_kind(const std::string& spec, source_kind& out, std::string_view& args) {
    const auto colon = spec.find(':');
    const std::string kind = spec.substr(0, colon);
    args =
        colon == std::string::npos ? std::string_view{} : std::string_view(spec).substr(colon + 1);
    std::lock_guard lock(kinds_mutex());
    for (const auto& e : kinds()) {
        if (e.kind == kind) {
            out = e;
            return true;
        }
    }
    return false;
}

} // namespace

std::uint16_t demo_levels(std::int64_t t_ns, std::int64_t& next) {
    next = never;
    std::uint16_t w = 0;
    w |= static_cast<std::uint16_t>(square(t_ns, 10'000, next) << 0);
    w |= static_cast<std::uint16_t>(square(t_ns, 100'000, next) << 1);
    w |= static_cast<std::uint16_t>(square(t_ns, 1'000'000, next) << 2);
    w |= static_cast<std::uint16_t>(square(t_ns, 10'000'000, next) << 3);
    {
        constexpr std::int64_t step = 2'500;
        const std::int64_t n = t_ns / step;
        next = std::min(next, (n + 1) * step);
        w |= static_cast<std::uint16_t>((n & 0x0F) << 4);
    }
    {
        std::int64_t bit_end = 0;
        const double b = step_at(t_ns, 1e9 / demo_baud, bit_end);
        next = std::min(next, bit_end);
        const bool d0 = uart_level(demo_text, static_cast<std::int64_t>(b));
        w |= static_cast<std::uint16_t>((d0 ? 1 : 0) << 8);
        w |= static_cast<std::uint16_t>((d0 ? 0 : 1) << 15);
    }
    {
        constexpr std::int64_t step = 100'000;
        const std::int64_t n = t_ns / step;
        next = std::min(next, (n + 1) * step);
        w |= static_cast<std::uint16_t>((n & 0x3F) << 9);
    }
    return w;
}

void register_source_kind(std::string_view kind, source_factory factory) {
    std::lock_guard lock(kinds_mutex());
    for (auto& e : kinds()) {
        if (e.kind == kind) {
            e.factory = factory;
            return;
        }
    }
    kinds().push_back({std::string(kind), std::string(kind) + ":...", "", nullptr, factory});
}

std::vector<source_kind> source_kinds() {
    std::lock_guard lock(kinds_mutex());
    return kinds();
}

std::string source_kinds_text() {
    std::string text;
    for (const auto& k : source_kinds()) {
        if (k.help.empty()) continue; // a kind a test registered
        if (!text.empty()) text += ", ";
        text += k.syntax;
    }
    return text;
}

bool check_source_spec(const std::string& spec, std::string& error) {
    source_kind kind;
    std::string_view args;
    if (!find_kind(spec, kind, args)) {
        error = "--source=" + spec + ": unknown signal source (" + source_kinds_text() + ")";
        return false;
    }
    return kind.check == nullptr || kind.check(args, error);
}

bool make_signal_source(const std::string& spec, signal_source& out, std::string& error) {
    // Every refusal is a line of the program's own, like its other complaints about the
    // command line: "tarvik: " and what the kind says.
    const std::string prefix = "tarvik: ";
    if (!check_source_spec(spec, error)) {
        error.insert(0, prefix);
        return false;
    }
    source_kind kind;
    std::string_view args;
    find_kind(spec, kind, args);
    signal_source made;
    if (!kind.factory(args, made, error)) {
        error.insert(0, prefix);
        return false;
    }
    if (!made.levels) {
        error = prefix + "--source=" + spec + ": the source gives no signals";
        return false;
    }
    out = std::move(made);
    return true;
}

bool parse_source_spec(const std::string& spec, std::string& error) {
    signal_source s;
    return make_signal_source(spec, s, error);
}

} // namespace tarvik::platform

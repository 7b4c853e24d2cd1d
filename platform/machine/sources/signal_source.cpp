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
    next =
        std::max<std::int64_t>(t_ns + 1, static_cast<std::int64_t>(std::ceil((n + 1) * step_ns)));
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

bool make_demo(std::string_view args, signal_source& out, std::string& error) {
    if (!args.empty()) {
        error = "--source=demo takes no arguments";
        return false;
    }
    out.levels = demo_levels;
    return true;
}

bool make_counter(std::string_view args, signal_source& out, std::string& error) {
    double step_us = 0;
    if (!parse_real(args, step_us) || !(step_us > 0) || step_us > 1e12) {
        error = "--source=counter:STEP_US needs a positive step in microseconds";
        return false;
    }
    const double step_ns = step_us * 1000.0;
    out.levels = [step_ns](std::int64_t t_ns, std::int64_t& next) -> std::uint16_t {
        const double n = step_at(t_ns, step_ns, next);
        return static_cast<std::uint16_t>(static_cast<std::uint64_t>(n) & 0xFFFF);
    };
    return true;
}

bool make_uart(std::string_view args, signal_source& out, std::string& error) {
    const auto colon = args.find(':');
    double baud = 0;
    if (colon == std::string_view::npos || !parse_real(args.substr(0, colon), baud) ||
        !(baud > 0) || baud > 1e9 || colon + 1 >= args.size()) {
        error = "--source=uart:BAUD:TEXT needs a positive bit rate and a text";
        return false;
    }
    const double bit_ns = 1e9 / baud;
    out.levels = [bit_ns, text = std::string(args.substr(colon + 1))](
                     std::int64_t t_ns, std::int64_t& next) -> std::uint16_t {
        const double b = step_at(t_ns, bit_ns, next);
        const bool high = uart_level(text, static_cast<std::int64_t>(b));
        return high ? 0xFFFF : static_cast<std::uint16_t>(0xFFFF & ~0x0100);
    };
    return true;
}

bool make_static(std::string_view args, signal_source& out, std::string& error) {
    unsigned value = 0;
    const auto* first = args.data();
    const auto* last = args.data() + args.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, 16);
    if (args.empty() || args.size() > 4 || ec != std::errc{} || ptr != last) {
        error = "--source=static:HEX needs one to four hexadecimal digits";
        return false;
    }
    const auto word = static_cast<std::uint16_t>(value);
    out.levels = [word](std::int64_t, std::int64_t& next) -> std::uint16_t {
        next = never;
        return word;
    };
    return true;
}

bool make_held(std::string_view args, signal_source& out, std::string& error) {
    if (!make_static(args, out, error)) {
        error = "--source=held:HEX needs one to four hexadecimal digits";
        return false;
    }
    out.control_lines_need_input_mode = false;
    return true;
}

struct kind_entry {
    std::string kind;
    source_factory factory;
};

std::mutex& kinds_mutex() {
    static std::mutex m;
    return m;
}
std::vector<kind_entry>& kinds() {
    static std::vector<kind_entry> table = {
        {"demo", make_demo},      {"counter", make_counter}, {"uart", make_uart},
        {"static", make_static},  {"held", make_held},
#ifdef TARVIK_HAVE_VCD_SOURCE
        {"vcd", make_vcd_source},
#endif
    };
    return table;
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
    kinds().push_back({std::string(kind), factory});
}

bool make_signal_source(const std::string& spec, signal_source& out, std::string& error) {
    const auto colon = spec.find(':');
    const std::string kind = spec.substr(0, colon);
    const std::string_view args =
        colon == std::string::npos ? std::string_view{} : std::string_view(spec).substr(colon + 1);
    source_factory factory = nullptr;
    {
        std::lock_guard lock(kinds_mutex());
        for (const auto& e : kinds())
            if (e.kind == kind) factory = e.factory;
    }
    // Every refusal is a line of the program's own, like its other complaints about the
    // command line: "tarvik: " and what the kind says.
    const std::string prefix = "tarvik: ";
    if (factory == nullptr) {
        error = prefix + "--source=" + spec + ": unknown signal source";
        return false;
    }
    signal_source made;
    if (!factory(args, made, error)) {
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

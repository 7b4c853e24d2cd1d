// The device options of the command line, from the tables of the sources and the devices.
#include "platform/host/device_args.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

#include "platform/machine/sources/signal_source.h"

namespace tarvik::host {
namespace {

// Turns one device option, already split into name and value, into a field of the device options,
// and builds the help lines for the same options. A base goes through parse_hex16 and then listed,
// so it is compared as a number however it was spelled. The refusals and the help print their
// bases from the tables that the checks use, so a new table entry shows up in the check and the
// texts alike. The options change only after the whole value has passed.
std::string hex_base(std::uint16_t base) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(base));
    return text;
}

// "378, 278 or 3BC".
template <std::size_t N> std::string base_list(const std::array<std::uint16_t, N>& bases) {
    std::string text;
    for (std::size_t i = 0; i < N; ++i) {
        // The separator goes before each element but the first, and " or " only before the last:
        // three bases give "A, B or C", two give "A or B".
        if (i > 0) text += i + 1 == N ? " or " : ", ";
        text += hex_base(bases[i]);
    }
    return text;
}

template <std::size_t N>
bool listed(const std::array<std::uint16_t, N>& bases, std::uint16_t base) {
    for (const auto b : bases)
        if (b == base) return true;
    return false;
}

std::string lpt_kind_list() {
    std::string text;
    for (const auto& k : platform::lpt_kinds) text += std::string(k.kind) + ", ";
    return text + "or a device path";
}

} // namespace

bool parse_hex16(std::string_view text, std::uint16_t& value) {
    // Prefix and suffix exclude each other: "0x378h" loses only the "0x", and the "h" left over
    // fails below.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    else if (!text.empty() && (text.back() == 'h' || text.back() == 'H'))
        text.remove_suffix(1);
    // Four digits reach at most FFFF, so the cast to 16 bits loses nothing. A lone "h" is empty by
    // now.
    if (text.empty() || text.size() > 4) return false;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    // from_chars stops without an error at the first character that is no hex digit, so "37G" is
    // caught only by comparing the end pointer. `value` stays untouched on failure.
    if (ec != std::errc{} || p != text.data() + text.size()) return false;
    value = static_cast<std::uint16_t>(v);
    return true;
}

device_arg read_device_option(std::string_view name, std::string_view value,
                              platform::device_options& opts, std::string& error) {
    const std::string shown(value);
    auto refuse = [&](std::string why) {
        error = std::move(why);
        return device_arg::refused;
    };
    if (name == "source") {
        if (!platform::check_source_spec(shown, error)) return device_arg::refused;
        opts.source = shown;
        return device_arg::taken;
    }
    if (name == "lpt") {
        const auto colon = value.find(':');
        std::uint16_t base = 0;
        // The npos test must come first: substr would take "378" whole as a valid base, and colon
        // + 1 would then wrap to 0.
        if (colon == std::string_view::npos || !parse_hex16(value.substr(0, colon), base))
            return refuse("bad --lpt value '" + shown + "' (BASE:KIND)");
        if (!listed(platform::lpt_bases, base))
            return refuse("bad --lpt base in '" + shown + "' (" + base_list(platform::lpt_bases) +
                          ")");
        // Only the first colon splits, so a device path may contain more of them.
        const std::string_view kind = value.substr(colon + 1);
        if (!platform::lpt_kind_known(kind))
            return refuse("bad --lpt kind in '" + shown + "' (" + lpt_kind_list() + ")");
        // A later choice for the same base replaces an earlier one (the command line
        // overrides the options file).
        for (auto& c : opts.lpt) {
            if (c.base == base) {
                c.kind = std::string(kind);
                return device_arg::taken;
            }
        }
        opts.lpt.push_back({base, std::string(kind)});
        return device_arg::taken;
    }
    if (name == "zr16") {
        std::uint16_t base = 0;
        if (!parse_hex16(value, base) || !listed(platform::zr16_bases, base))
            return refuse("bad --zr16 base '" + shown + "' (" + base_list(platform::zr16_bases) +
                          ")");
        opts.zr16 = base;
        return device_arg::taken;
    }
    return device_arg::not_mine;
}

std::string device_options_help() {
    constexpr const char* indent = "                       "; // the descriptions' column
    std::string text = "  --source=SPEC        signals of the simulated port and card, one of:\n";
    for (const auto& k : platform::source_kinds()) {
        if (k.help.empty()) continue;
        std::string line = "      " + k.syntax;
        // Pads to column 23 but keeps at least two spaces: a 10-character syntax makes 16 and is
        // filled to 23, a 20-character one makes 26 and becomes 28.
        line.resize(std::max<std::size_t>(line.size() + 2, 23), ' ');
        text += line + k.help + "\n";
    }
    text += "  --lpt=BASE:KIND      parallel port at " + base_list(platform::lpt_bases) +
            ": sim, sim-spp, none,\n" + indent +
            "io (direct port access) or a ppdev path (/dev/parport0)\n";
    text += "  --zr16=BASE          a simulated 16-bit capture card at BASE (" +
            hex_base(platform::zr16_bases[0]) + ".." + hex_base(platform::zr16_bases.back()) +
            ")\n";
    return text;
}

} // namespace tarvik::host

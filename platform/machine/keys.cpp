// The PC keyboard's table: names and characters to PC make codes and BIOS buffer words.
// The BIOS words are those of an enhanced keyboard read through the classic read-key call
// (grey keys give character 0, not E0h).
#include "platform/machine/keys.h"

#include <array>
#include <cctype>
#include <string>

namespace tarvik::platform {
namespace {

struct code {
    std::uint8_t scan, ascii;
};

// A named key: its make code and the buffer word plain, with Shift, Ctrl and Alt.
struct named_key {
    std::string_view name;
    std::uint8_t make;
    code plain, shift, ctrl, alt;
};

// clang-format off
constexpr std::array named_keys{
    named_key{"Esc",       0x01, {0x01, 0x1B}, {0x01, 0x1B}, {0x01, 0x1B}, {0x01, 0x00}},
    named_key{"Enter",     0x1C, {0x1C, 0x0D}, {0x1C, 0x0D}, {0x1C, 0x0A}, {0x1C, 0x00}},
    named_key{"Tab",       0x0F, {0x0F, 0x09}, {0x0F, 0x00}, {0x94, 0x00}, {0xA5, 0x00}},
    named_key{"Backspace", 0x0E, {0x0E, 0x08}, {0x0E, 0x08}, {0x0E, 0x7F}, {0x0E, 0x00}},
    named_key{"Space",     0x39, {0x39, 0x20}, {0x39, 0x20}, {0x39, 0x20}, {0x39, 0x20}},
    named_key{"Up",        0x48, {0x48, 0}, {0x48, 0}, {0x8D, 0}, {0x98, 0}},
    named_key{"Down",      0x50, {0x50, 0}, {0x50, 0}, {0x91, 0}, {0xA0, 0}},
    named_key{"Left",      0x4B, {0x4B, 0}, {0x4B, 0}, {0x73, 0}, {0x9B, 0}},
    named_key{"Right",     0x4D, {0x4D, 0}, {0x4D, 0}, {0x74, 0}, {0x9D, 0}},
    named_key{"Home",      0x47, {0x47, 0}, {0x47, 0}, {0x77, 0}, {0x97, 0}},
    named_key{"End",       0x4F, {0x4F, 0}, {0x4F, 0}, {0x75, 0}, {0x9F, 0}},
    named_key{"PgUp",      0x49, {0x49, 0}, {0x49, 0}, {0x84, 0}, {0x99, 0}},
    named_key{"PgDn",      0x51, {0x51, 0}, {0x51, 0}, {0x76, 0}, {0xA1, 0}},
    named_key{"Ins",       0x52, {0x52, 0}, {0x52, 0}, {0x92, 0}, {0xA2, 0}},
    named_key{"Del",       0x53, {0x53, 0}, {0x53, 0}, {0x93, 0}, {0xA3, 0}},
    named_key{"F1",        0x3B, {0x3B, 0}, {0x54, 0}, {0x5E, 0}, {0x68, 0}},
    named_key{"F2",        0x3C, {0x3C, 0}, {0x55, 0}, {0x5F, 0}, {0x69, 0}},
    named_key{"F3",        0x3D, {0x3D, 0}, {0x56, 0}, {0x60, 0}, {0x6A, 0}},
    named_key{"F4",        0x3E, {0x3E, 0}, {0x57, 0}, {0x61, 0}, {0x6B, 0}},
    named_key{"F5",        0x3F, {0x3F, 0}, {0x58, 0}, {0x62, 0}, {0x6C, 0}},
    named_key{"F6",        0x40, {0x40, 0}, {0x59, 0}, {0x63, 0}, {0x6D, 0}},
    named_key{"F7",        0x41, {0x41, 0}, {0x5A, 0}, {0x64, 0}, {0x6E, 0}},
    named_key{"F8",        0x42, {0x42, 0}, {0x5B, 0}, {0x65, 0}, {0x6F, 0}},
    named_key{"F9",        0x43, {0x43, 0}, {0x5C, 0}, {0x66, 0}, {0x70, 0}},
    named_key{"F10",       0x44, {0x44, 0}, {0x5D, 0}, {0x67, 0}, {0x71, 0}},
    named_key{"F11",       0x57, {0x85, 0}, {0x87, 0}, {0x89, 0}, {0x8B, 0}},
    named_key{"F12",       0x58, {0x86, 0}, {0x88, 0}, {0x8A, 0}, {0x8C, 0}},
};

// A character key of the main block: its make code, its character unshifted and shifted,
// the character Ctrl gives (0: none) and the scan code of its Alt combination (0: none).
struct char_key {
    std::uint8_t make;
    char plain, shifted;
    std::uint8_t ctrl_ascii;
    std::uint8_t alt_scan;
};

constexpr std::array char_keys{
    char_key{0x1E, 'a', 'A', 0x01, 0x1E}, char_key{0x30, 'b', 'B', 0x02, 0x30},
    char_key{0x2E, 'c', 'C', 0x03, 0x2E}, char_key{0x20, 'd', 'D', 0x04, 0x20},
    char_key{0x12, 'e', 'E', 0x05, 0x12}, char_key{0x21, 'f', 'F', 0x06, 0x21},
    char_key{0x22, 'g', 'G', 0x07, 0x22}, char_key{0x23, 'h', 'H', 0x08, 0x23},
    char_key{0x17, 'i', 'I', 0x09, 0x17}, char_key{0x24, 'j', 'J', 0x0A, 0x24},
    char_key{0x25, 'k', 'K', 0x0B, 0x25}, char_key{0x26, 'l', 'L', 0x0C, 0x26},
    char_key{0x32, 'm', 'M', 0x0D, 0x32}, char_key{0x31, 'n', 'N', 0x0E, 0x31},
    char_key{0x18, 'o', 'O', 0x0F, 0x18}, char_key{0x19, 'p', 'P', 0x10, 0x19},
    char_key{0x10, 'q', 'Q', 0x11, 0x10}, char_key{0x13, 'r', 'R', 0x12, 0x13},
    char_key{0x1F, 's', 'S', 0x13, 0x1F}, char_key{0x14, 't', 'T', 0x14, 0x14},
    char_key{0x16, 'u', 'U', 0x15, 0x16}, char_key{0x2F, 'v', 'V', 0x16, 0x2F},
    char_key{0x11, 'w', 'W', 0x17, 0x11}, char_key{0x2D, 'x', 'X', 0x18, 0x2D},
    char_key{0x15, 'y', 'Y', 0x19, 0x15}, char_key{0x2C, 'z', 'Z', 0x1A, 0x2C},
    // Digits: Alt-1..Alt-9 are 78h..80h and Alt-0 81h; Ctrl-2 gives the extended code 03h
    // (handled below), Ctrl-6 the character 1Eh.
    char_key{0x02, '1', '!', 0x00, 0x78}, char_key{0x03, '2', '@', 0x00, 0x79},
    char_key{0x04, '3', '#', 0x00, 0x7A}, char_key{0x05, '4', '$', 0x00, 0x7B},
    char_key{0x06, '5', '%', 0x00, 0x7C}, char_key{0x07, '6', '^', 0x1E, 0x7D},
    char_key{0x08, '7', '&', 0x00, 0x7E}, char_key{0x09, '8', '*', 0x00, 0x7F},
    char_key{0x0A, '9', '(', 0x00, 0x80}, char_key{0x0B, '0', ')', 0x00, 0x81},
    char_key{0x0C, '-', '_', 0x1F, 0x82}, char_key{0x0D, '=', '+', 0x00, 0x83},
    char_key{0x1A, '[', '{', 0x1B, 0x1A}, char_key{0x1B, ']', '}', 0x1D, 0x1B},
    char_key{0x27, ';', ':', 0x00, 0x27}, char_key{0x28, '\'', '"', 0x00, 0x28},
    char_key{0x29, '`', '~', 0x00, 0x29}, char_key{0x2B, '\\', '|', 0x1C, 0x2B},
    char_key{0x33, ',', '<', 0x00, 0x33}, char_key{0x34, '.', '>', 0x00, 0x34},
    char_key{0x35, '/', '?', 0x00, 0x35}, char_key{0x39, ' ', ' ', 0x20, 0x39},
};
// clang-format on

constexpr std::uint8_t ctrl_2_make = 0x03;

struct modifiers {
    bool alt = false, ctrl = false, shift = false;
};

bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

const char_key* find_char(char c, bool& shifted) {
    for (const auto& k : char_keys) {
        if (k.plain == c) {
            shifted = false;
            return &k;
        }
        if (k.shifted == c) {
            shifted = true;
            return &k;
        }
    }
    return nullptr;
}

std::optional<pc_key> char_key_with(const char_key& k, bool shifted, modifiers m) {
    if (m.alt) {
        if (k.make == 0x39) return pc_key{k.make, 0x39, 0x20}; // Alt-Space gives a space
        return pc_key{k.make, k.alt_scan, 0};
    }
    if (m.ctrl) {
        if (k.make == ctrl_2_make) return pc_key{k.make, 0x03, 0};
        if (k.ctrl_ascii == 0) return std::nullopt; // the BIOS gives no code for it
        return pc_key{k.make, k.make, k.ctrl_ascii};
    }
    const char c = (shifted || m.shift) ? k.shifted : k.plain;
    return pc_key{k.make, k.make, static_cast<std::uint8_t>(c)};
}

std::optional<pc_key> named_key_with(const named_key& k, modifiers m) {
    const code c = m.alt ? k.alt : m.ctrl ? k.ctrl : m.shift ? k.shift : k.plain;
    return pc_key{k.make, c.scan, c.ascii};
}

} // namespace

std::optional<pc_key> key_for_char(char c) {
    if (c == '\t') return named_key_with(named_keys[2], {});
    bool shifted = false;
    const char_key* k = find_char(c, shifted);
    if (!k) return std::nullopt;
    return char_key_with(*k, shifted, {});
}

std::optional<pc_key> key_for_name(std::string_view name) {
    modifiers m;
    // Prefixes; a name that is only "Alt-" and so on is the character itself ("-" alone
    // after a prefix, as in "Alt--", is the minus key).
    for (;;) {
        if (name.size() > 4 && equals_nocase(name.substr(0, 4), "Alt-")) {
            m.alt = true;
            name.remove_prefix(4);
        } else if (name.size() > 5 && equals_nocase(name.substr(0, 5), "Ctrl-")) {
            m.ctrl = true;
            name.remove_prefix(5);
        } else if (name.size() > 6 && equals_nocase(name.substr(0, 6), "Shift-")) {
            m.shift = true;
            name.remove_prefix(6);
        } else {
            break;
        }
    }
    if (name.empty()) return std::nullopt;
    if (name.size() == 1) {
        bool shifted = false;
        char c = name[0];
        // Alt and Ctrl combine with the key, not with the character: Alt-A is Alt-a.
        if ((m.alt || m.ctrl) && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        const char_key* k = find_char(c, shifted);
        if (!k) return std::nullopt;
        return char_key_with(*k, shifted, m);
    }
    for (const auto& k : named_keys)
        if (equals_nocase(k.name, name)) return named_key_with(k, m);
    return std::nullopt;
}

std::optional<pc_key> key_for_make(std::uint8_t make) {
    for (const auto& k : named_keys)
        if (k.make == make) return named_key_with(k, {});
    for (const auto& k : char_keys)
        if (k.make == make) return char_key_with(k, false, {});
    return std::nullopt;
}

} // namespace tarvik::platform

// The PC keyboard as the host types on it: key names (those of the script language and of
// host::press_key) and characters, translated to the make code the keyboard controller
// shows at port 60h and the (scan code, character) word the BIOS puts in its key buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvik::platform {

struct pc_key {
    std::uint8_t make;  // keyboard make code (port 60h); the break code is make | 80h
    std::uint8_t scan;  // scan code of the buffer word (Alt-1 is 78h, F11 is 85h)
    std::uint8_t ascii; // character of the buffer word; 0 for an extended key
    constexpr std::uint16_t word() const { return std::uint16_t(scan << 8 | ascii); }
};

// A character as typed, with Shift where the character needs it ('A', '!', ':').
std::optional<pc_key> key_for_char(char c);

// A key name: a single character, or Esc Enter Tab Backspace Space Up Down Left Right Home
// End PgUp PgDn Ins Del F1..F12, after any number of Alt-, Ctrl-, Shift- prefixes (names
// are case-insensitive, a single character is taken as it stands).
std::optional<pc_key> key_for_name(std::string_view name);

// The unshifted key for a bare make code (a scan code that reaches port 60h without a host
// key event behind it); nullopt for a code no key of the table has.
std::optional<pc_key> key_for_make(std::uint8_t make);

} // namespace tarvik::platform

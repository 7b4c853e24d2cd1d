// The device options of the command line, --source=SPEC, --lpt=BASE:KIND and --zr16=BASE,
// read the same way by every program that starts the machine (tarvik, tarvik-capture): the
// source kinds with their value rules and help texts come from the signal sources' table
// (platform/machine/sources/signal_source.h), the port bases and kinds and the card's
// bases from the devices' (platform/machine/devices.h). A refusal is one line without a
// program's name; each program puts its own in front.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine/devices.h"

namespace tarvik::host {

enum class device_arg {
    not_mine, // no device option: the caller reads it
    taken,    // read into the options
    refused,  // a bad value: the reason in `error`
};

// One option given as --NAME=VALUE (`name` without the dashes). A --lpt adds a port to the
// list; --source and --zr16 replace what was there.
device_arg read_device_option(std::string_view name, std::string_view value,
                              platform::device_options& opts, std::string& error);

// The help lines of the three options, in the column layout of the programs' --help.
std::string device_options_help();

// "378", "378h", "0x378": one to four hex digits. False for anything else.
bool parse_hex16(std::string_view text, std::uint16_t& value);

} // namespace tarvik::host

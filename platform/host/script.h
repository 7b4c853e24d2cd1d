// Headless scripts: one command a line (key, type, move, down, up, click, idle, wait,
// shot), "#" starting a comment. Parsed whole before the machine starts, so that a bad
// line stops the run before anything is opened or written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"
#include "platform/machine/keys.h"

namespace tarvik::platform {

enum class script_op { key, type, move, down, up, click, idle, wait, shot };

struct script_command {
    script_op op;
    int line = 0;                // 1-based line number in the script
    std::vector<pc_key> keys;    // key, type
    int x = 0, y = 0;            // move, click
    host::mouse_button button{}; // down, up
    double seconds = 20;         // idle
    unsigned ms = 0;             // wait
    std::string file;            // shot
};

struct script {
    std::vector<script_command> commands;
};

// The longest script line (a `type` line included) and the largest script, far above what a
// script needs; a longer line is an error naming it, a larger script is refused.
constexpr std::size_t max_script_line = 4096;
constexpr std::size_t max_script_bytes = 16u << 20;

// Parses a script's text. On error returns nullopt with `error` naming the line and the
// problem ("line 3: unknown command 'jump'").
std::optional<script> parse_script(std::string_view text, std::string& error);

// Runs the commands on the calling thread. Returns 0 when the script was used up or the
// program ended first, 3 after a failure (its message already on standard error).
// `name` is the script's file name for messages.
int run_script(const script& s, const std::string& name);

} // namespace tarvik::platform

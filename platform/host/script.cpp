// Headless scripts: the parser and the runner.
#include "platform/host/script.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/machine/machine.h"
#include "platform/runtime/screen.h"

namespace tarvik::platform {
namespace {

// Reads a whole script into a list of commands before any of them runs, so a mistake on the last
// line stops the script before its first key. run_script then walks the list on the calling
// thread: keys go through deliver_key, which may wait for room, and mouse changes wait until the
// program has taken the one before. Status 0 means that the script was used up or the program
// ended early; 3 means that a command failed. On failure and at the normal end it asks the host to
// close the program.
bool is_space(char c) {
    return c == ' ' || c == '\t';
}

// Splits a line into words; a word that starts with '#' ends the line (a comment).
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        // '#' is looked at only where a word starts, so "shot a#1.png" keeps its whole file name.
        if (i >= line.size() || line[i] == '#') break;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        // The words are views into the caller's text and last only as long as it does.
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

// A minus sign is taken but a plus sign is not, and a number too large for int is refused.
bool to_int(std::string_view s, int& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc{} && p == s.data() + s.size();
}

bool to_real(std::string_view s, double& v) {
    // strtod needs a terminated string, so the view is copied; the length limit keeps that copy
    // small.
    if (s.empty() || s.size() > 32) return false;
    const std::string text(s);
    char* end = nullptr;
    errno = 0;
    // errno is cleared first because strtod sets it on a range error but does not reset it on
    // success. "1e999" is refused this way.
    v = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(v);
}

// Makes script text fit for a one-line message: byte 0xE9 becomes \xE9, from its high half 14 and
// low half 9. The unsigned loop variable keeps the table index from going negative.
std::string shown(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Screen coordinates a script may name (the pointer is clamped to the screen anyway).
constexpr int coordinate_limit = 32767;
// One hour. The message for a bad wait spells this number out, so the two must change together.
constexpr unsigned wait_limit_ms = 3'600'000;
// One day, which also keeps the conversion to clock ticks in wait_idle well within range.
constexpr double idle_limit_s = 86'400;

} // namespace

// Stops at the first bad line and names it in error. Empty text gives a script without commands,
// which is valid.
std::optional<script> parse_script(std::string_view text, std::string& error) {
    script s;
    int line_number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(pos, end - pos);
        // Steps over the line break. In "idle\nidle", 9 characters long, pos goes 0, 5, 10 and the
        // loop ends, with or without a final line break.
        pos = end + 1;
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto fail = [&](const std::string& why) -> std::optional<script> {
            error = "line " + std::to_string(line_number) + ": " + why;
            return std::nullopt;
        };
        // Checked before comments are skipped, so an overlong comment line is an error too.
        if (line.size() > max_script_line)
            return fail("longer than " + std::to_string(max_script_line) + " characters");
        std::size_t i = 0;
        while (i < line.size() && is_space(line[i])) ++i;
        std::size_t j = i;
        while (j < line.size() && !is_space(line[j])) ++j;
        const std::string_view name = line.substr(i, j - i);
        if (name.empty() || name.front() == '#') continue;
        script_command c{};
        // Kept with the command so that a failure while running can still name its line; blank and
        // comment lines count.
        c.line = line_number;
        if (name == "type") {
            // The rest of the line after one separating blank, as it stands ('#' included).
            std::string_view rest = line.substr(j);
            // Just one blank is the separator: "type  a" with two blanks types a blank and then an
            // a. Blanks at the end of the line are typed as well.
            if (!rest.empty()) rest.remove_prefix(1);
            c.op = script_op::type;
            for (char ch : rest) {
                auto key = key_for_char(ch);
                if (!key) return fail("cannot type the character '" + shown({&ch, 1}) + "'");
                c.keys.push_back(*key);
            }
            s.commands.push_back(std::move(c));
            continue;
        }
        // Words after a '#' are gone here, so "idle 5 # settle" still has one argument.
        const auto words = words_of(line.substr(j));
        auto want = [&](std::size_t n) { return words.size() == n; };
        if (name == "key") {
            c.op = script_op::key;
            if (words.empty()) return fail("key needs at least one key name");
            for (auto w : words) {
                auto key = key_for_name(w);
                if (!key) return fail("unknown key '" + shown(w) + "'");
                c.keys.push_back(*key);
            }
        } else if (name == "move" || name == "click") {
            c.op = name == "move" ? script_op::move : script_op::click;
            if (!want(2) || !to_int(words[0], c.x) || !to_int(words[1], c.y) ||
                std::abs(c.x) > coordinate_limit || std::abs(c.y) > coordinate_limit)
                return fail(std::string(name) + " needs two whole numbers X Y");
        } else if (name == "down" || name == "up") {
            c.op = name == "down" ? script_op::down : script_op::up;
            if (!want(1)) return fail(std::string(name) + " needs a button: left, right or center");
            if (words[0] == "left")
                c.button = host::mouse_button::left;
            else if (words[0] == "right")
                c.button = host::mouse_button::right;
            else if (words[0] == "center")
                c.button = host::mouse_button::center;
            else
                return fail("unknown button '" + shown(words[0]) + "' (left, right or center)");
        } else if (name == "idle") {
            c.op = script_op::idle;
            // Without a number c.seconds keeps the value that a new script_command has.
            if (words.size() > 1) return fail("idle takes at most one number of seconds");
            if (words.size() == 1 &&
                (!to_real(words[0], c.seconds) || c.seconds <= 0 || c.seconds > idle_limit_s))
                return fail("bad idle time '" + shown(words[0]) + "' (seconds above 0)");
        } else if (name == "wait") {
            c.op = script_op::wait;
            int ms = -1;
            // 0 is allowed; wait_real then calls tick once and returns.
            if (!want(1) || !to_int(words[0], ms) || ms < 0 || unsigned(ms) > wait_limit_ms)
                return fail("wait needs milliseconds (0 to 3600000)");
            c.ms = static_cast<unsigned>(ms);
        } else if (name == "shot") {
            c.op = script_op::shot;
            if (!want(1)) return fail("shot needs one file name");
            // The name cannot contain blanks, since they split words. Whether the file can be
            // written shows only when the command runs.
            c.file = words[0];
        } else {
            return fail("unknown command '" + shown(name) + "'");
        }
        s.commands.push_back(std::move(c));
    }
    return s;
}

namespace {

// Waits ms of real time, or less when the program ends.
void wait_real(unsigned ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!host::program_finished()) {
        host::tick();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return;
        // Sleeps at most 10 ms at a time, so that tick keeps being called and the program's end is
        // noticed soon. A wait of 25 ms sleeps about 10, 10 and 5.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(10)));
    }
}

// How long a mouse command waits for the program to take the change before it.
constexpr double mouse_wait_s = 20;

} // namespace

int run_script(const script& s, const std::string& name) {
    // Answers 3 so that a caller can return its result directly. mouse_change returns false
    // instead, which the loop turns into the same status.
    auto failed = [&](int line, const std::string& why) {
        std::cerr << "tarvik: script " << name << " line " << line << ": " << why << "\n";
        host::request_close();
        return 3;
    };
    // Each mouse change in turn, once the program has taken the one before. The first waits
    // until the program has started and sits polling for input: its start-up resets the
    // driver and moves the pointer aside and back while it draws, which would undo a move
    // made meanwhile, so that a first `click` would not land where it says.
    bool started = false;
    auto mouse_change = [&](const script_command& c, auto&& change) {
        // This longer wait is needed only until something has shown that the program polls; a
        // successful idle command sets started as well.
        if (!started && !host::wait_idle(mouse_wait_s)) {
            failed(c.line, "the program did not start polling for input");
            return false;
        }
        started = true;
        if (!host::wait_mouse_taken(mouse_wait_s)) {
            std::ostringstream why;
            why << "the program did not poll the mouse within " << mouse_wait_s << " s";
            failed(c.line, why.str());
            return false;
        }
        // Both waits also answer true when the program has ended, so the change may come after the
        // end; the loop finds that out at its next command.
        change();
        return true;
    };
    using host::mouse_button;
    for (const auto& c : s.commands) {
        // A program that ended by itself, for instance through a key of the script, is no failure;
        // the commands left are dropped.
        if (host::program_finished()) return 0;
        host::tick();
        bool ok = true;
        switch (c.op) {
        case script_op::key:
        case script_op::type:
            for (const auto& k : c.keys) {
                // Looked at before each key, because a long text can outlive the program and each
                // delivery may wait for room in the buffer.
                if (host::program_finished()) return 0;
                deliver_key(k, true);
            }
            break;
        case script_op::move: ok = mouse_change(c, [&] { host::mouse_move(c.x, c.y); }); break;
        case script_op::down:
            ok = mouse_change(c, [&] { host::mouse_set_button(c.button, true); });
            break;
        case script_op::up:
            ok = mouse_change(c, [&] { host::mouse_set_button(c.button, false); });
            break;
        case script_op::click:
            // Three separate changes, each with its own wait, so that the press is taken before
            // the release follows. The && stops at the first failure, so only one message is
            // written.
            ok = mouse_change(c, [&] { host::mouse_move(c.x, c.y); }) &&
                 mouse_change(c, [&] { host::mouse_set_button(mouse_button::left, true); }) &&
                 mouse_change(c, [&] { host::mouse_set_button(mouse_button::left, false); });
            break;
        case script_op::idle:
            if (!host::wait_idle(c.seconds)) {
                std::ostringstream why;
                why << "the program did not become idle within " << c.seconds << " s";
                return failed(c.line, why.str());
            }
            // The program has now been seen idle, so the first mouse command need not wait for
            // that again.
            started = true;
            break;
        case script_op::wait: wait_real(c.ms); break;
        case script_op::shot: {
            std::vector<std::uint8_t> pixels(screen_pixels);
            copy_screen(pixels.data());
            if (!write_palette_png(c.file, pixels.data(), 640, 480))
                return failed(c.line, "cannot write " + c.file + ": " + std::strerror(errno));
            break;
        }
        }
        // The message is already written and closing already asked for; only the status is left to
        // return.
        if (!ok) return 3;
    }
    // Used up: once the program has taken everything, it is closed as the window closes it.
    constexpr double final_idle_s = 20;
    if (!host::wait_idle(final_idle_s))
        return failed(s.commands.empty() ? 1 : s.commands.back().line,
                      "the program did not become idle after the last command");
    host::request_close();
    return 0;
}

} // namespace tarvik::platform

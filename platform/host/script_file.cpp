// Script reading: the script's file read with its bounds and checked whole before the run,
// then run on its own thread beside the presenter.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "platform/host/host_internal.h"

namespace tarvik::host {
namespace {

// The script's text, read a chunk at a time with its bounds: reading stops within a line
// longer than max_script_line (the parser names it) and fails past max_script_bytes, so that
// an endless input (/dev/zero) ends at once instead of filling the memory.
bool read_script_file(const std::string& path, std::string& text, std::string& reason) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    char chunk[4096];
    std::size_t n = 0, line_length = 0;
    bool line_too_long = false, too_large = false;
    errno = 0;
    while (!line_too_long && !too_large && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            line_length = chunk[i] == '\n' ? 0 : line_length + 1;
            if (line_length > platform::max_script_line + 1) { // a '\r' may end a line
                text.append(chunk, i + 1);
                line_too_long = true;
                break;
            }
        }
        if (!line_too_long) text.append(chunk, n);
        too_large = text.size() > platform::max_script_bytes;
    }
    const bool failed = std::ferror(f) != 0;
    const int saved = errno;
    std::fclose(f);
    if (too_large) {
        reason = "larger than " + std::to_string(platform::max_script_bytes >> 20) + " MiB";
        return false;
    }
    if (failed && !line_too_long) {
        reason = saved ? std::strerror(saved) : "read error";
        return false;
    }
    return true;
}

} // namespace

bool internal::load_script(const std::string& path, std::optional<platform::script>& out) {
    std::string text, reason;
    if (!read_script_file(path, text, reason)) {
        std::cerr << "tarvik: cannot read script " << path << ": " << reason << "\n";
        return false;
    }
    std::string error;
    out = platform::parse_script(text, error);
    if (!out) {
        std::cerr << "tarvik: script " << path << ": " << error << "\n";
        return false;
    }
    return true;
}

// Runs the script on its own thread beside the presenter's loop and answers its status.
// After a failure the program is closed as the window closes it; one that does not end in
// time (stuck outside any poll) is not waited for.
int internal::drive_script(const platform::script& s, const std::string& name) {
    const int status = platform::run_script(s, name);
    if (status == 0) return 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!program_finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (std::chrono::steady_clock::now() > give_up) {
            std::fflush(stdout);
            std::_Exit(status);
        }
    }
    return status;
}

} // namespace tarvik::host

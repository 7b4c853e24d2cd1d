/*
 * Turns a dataset name and two optional times into the figures of the span between two buffer
 * indexes, printed as text lines or CSV. The dataset is loaded first, because a given time is
 * converted to an index with the dataset's help. The CFG text is then read again for the saved
 * cursors, which stand wherever no time was given. Bad input ends with a message and a non-zero
 * status before anything goes to standard output.
 */
#include "tools/convert/measure_command.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "files/formats/config_text.h"
#include "files/measure/measure.h"
#include "tools/convert/dataset_io.h"

namespace tarvik::converter {
namespace {

constexpr const char* measure_usage =
    "usage: tarvik-convert measure NAME [--from=TIME] [--to=TIME] [--csv]\n"
    "TIME: as typed in the cursor dialogs, from the trigger (-1.5 ms, 200 us, 12.5),\n"
    "      or #INDEX, a buffer index 0 .. 16384; default the saved X and Y cursors\n";

int complain(int status, const std::string& line) {
    std::fprintf(stderr, "tarvik-convert: %s\n", line.c_str());
    return status;
}

int usage_error(const std::string& line) {
    std::fprintf(stderr, "tarvik-convert: %s\n%s", line.c_str(), measure_usage);
    return 2;
}

// The signed decimal after the line's first "=", or nothing.
std::optional<int> signed_value(const std::string& line) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const char* start = line.c_str() + eq + 1;
    char* end = nullptr;
    const long v = std::strtol(start, &end, 10);
    // Text after the digits is ignored, so "=12 x" gives 12; with no digits, end stays at start. A
    // number too large for long comes back as its limit and fails the range test too.
    if (end == start || v < -32768 || v > 32767) return std::nullopt;
    return static_cast<int>(v);
}

} // namespace

void saved_cursors(const std::string& cfg_text, int& x, int& y) {
    // What the file's reader gives, 1 and 4 without a line; then the lines as written:
    // the reader keeps its old value for a 0 or a negative number, but a Run without a
    // trigger saves the X cursor at index 0, and that is where it stands.
    formats::config_values v;
    formats::read_config(cfg_text, v, {});
    x = v.x_cursor;
    y = v.y_cursor;
    std::istringstream in(cfg_text);
    std::string line;
    while (std::getline(in, line)) {
        std::string upper = line;
        formats::upstring(upper);
        if (upper.rfind("; TRACE NAMES", 0) == 0) break; // the names may be anything
        // Only a line that begins with the key counts, and a later one overrides an earlier:
        // X_CURSOR=7 then X_CURSOR=0 leaves x at 0. A value that does not parse leaves the cursor
        // as it was.
        const auto at_x = upper.find("X_CURSOR"), at_y = upper.find("Y_CURSOR");
        if (at_x == 0)
            if (auto n = signed_value(line)) x = *n;
        if (at_y == 0)
            if (auto n = signed_value(line)) y = *n;
    }
}

int measure_command(const std::vector<std::string>& args) {
    std::string name_arg;
    std::optional<std::string> from, to;
    bool csv = false;
    for (const auto& a : args) {
        if (a.rfind("--from=", 0) == 0) {
            from = a.substr(7);
        } else if (a.rfind("--to=", 0) == 0) {
            to = a.substr(5);
        } else if (a == "--csv") {
            csv = true;
        } else if (!a.empty() && a[0] == '-' && a.size() > 1 && a[1] == '-') {
            // Only two dashes make an option here; an argument such as -x is taken as the dataset
            // name.
            return usage_error("unknown option " + a);
        } else if (name_arg.empty()) {
            name_arg = a;
        } else {
            return usage_error("one dataset name only");
        }
    }
    if (name_arg.empty()) return usage_error("no dataset name");

    dataset_name name;
    std::string problem;
    if (!split_dataset_name(name_arg, name, problem)) return complain(1, problem);
    prefer_existing(name);
    dataset d;
    if (!load_dataset(name, d, problem)) return complain(1, problem);

    int x = 0, y = 0;
    {
        std::ifstream in(std::filesystem::path(name.dir) / (name.base + ".CFG"), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        saved_cursors(text.str(), x, y);
    }
    // Each option replaces its own cursor only: with --from alone, y keeps the saved value.
    for (const auto& [option, given, cursor] :
         {std::tuple{"--from=", &from, &x}, std::tuple{"--to=", &to, &y}}) {
        if (!*given) continue;
        const auto index = measure::index_of_time(**given, d, problem);
        if (!index) return complain(2, option + **given + ": " + problem);
        *cursor = *index;
    }
    const auto figures = measure::measure_span(d, x, y, problem);
    if (!figures) {
        // X is named whenever it is out of range, even if Y is too: x = -3 gives "the saved X
        // cursor (-3)".
        const bool x_out = x < 0 || x > measure::last_index;
        return complain(1, name_arg + ": the saved " + (x_out ? "X" : "Y") + " cursor (" +
                               std::to_string(x_out ? x : y) + "): " + problem +
                               "; give --from and --to");
    }
    std::string out;
    if (csv) {
        out = measure::measure_csv(*figures, d.names);
    } else {
        for (const auto& line : measure::measure_lines(*figures, d.timebase, d.clk, d.names))
            out += line + "\n";
    }
    // The flush belongs to the test: buffered output may fail only when it is really written, as
    // on a full disk.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        return complain(1, "standard output: cannot write");
    return 0;
}

} // namespace tarvik::converter

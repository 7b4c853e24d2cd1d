// Options and help: the command line, the options file and the text of --help.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/host/device_args.h"
#include "platform/host/host.h"

namespace tarvik::host {
namespace {

// Turns --NAME=VALUE words into an options record and stops at the first bad one with a single
// line that begins "tarvik: ". Numbers count only when the whole text is used up. The options file
// is checked line by line through the same parse_command_line, but read_options_file hands back
// the accepted lines as argument strings, not as a record. options_file_path supplies the place of
// that file, and an empty path means that there are no options to read.
bool parse_real(std::string_view text, double& value) {
    if (text.empty()) return false;
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    value = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite(value);
}

// The end check refuses a tail: "4x" reads as 4 but stops at the x, so the answer is false, with
// value already changed. Overflow is refused through ec.
bool parse_int(std::string_view text, int& value) {
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc{} && p == text.data() + text.size();
}

} // namespace

// A refused word gives nullopt, so no half-filled record gets out. --help and --version only set
// their flags and parsing goes on, so a bad option after them still fails; they do lift the rule
// that --headless needs a script.
std::optional<options> parse_command_line(int argc, const char* const* argv, std::string& error,
                                          bool& help, bool& version) {
    options o;
    help = version = false;
    error.clear();
    auto fail = [&](std::string message) -> std::optional<options> {
        error = "tarvik: " + std::move(message);
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] ? argv[i] : "";
        // A word without two leading dashes belongs to the program, such as /MONO, and is passed
        // on in order. A null argv entry becomes an empty program argument.
        if (arg.substr(0, 2) != "--") {
            o.program_args.emplace_back(arg);
            continue;
        }
        const auto eq = arg.find('=');
        // For "--scale=4" eq is 7, so the name is the 5 characters from position 2 and the value
        // is "4". Only the first '=' splits; a value may hold more of them.
        const std::string_view name =
            arg.substr(2, eq == std::string_view::npos ? arg.npos : eq - 2);
        const bool has_value = eq != std::string_view::npos;
        const std::string_view value = has_value ? arg.substr(eq + 1) : std::string_view{};
        const std::string shown(arg);
        auto flag = [&](bool& target) -> bool {
            // "--headless=" is refused too, since the '=' alone counts as having a value.
            if (has_value) return false;
            target = true;
            return true;
        };
        if (name == "headless" || name == "no-mouse" || name == "desktop" || name == "help" ||
            name == "version") {
            bool& target = name == "headless"   ? o.headless
                           : name == "no-mouse" ? o.no_mouse
                           : name == "desktop"  ? o.desktop
                           : name == "help"     ? help
                                                : version;
            if (!flag(target)) return fail("option --" + std::string(name) + " takes no value");
            continue;
        }
        // A new option with a value needs its name here as well as code that reads it below;
        // without the entry it is refused as unknown.
        static constexpr std::string_view valued[] = {"script", "scale",   "source", "lpt",
                                                      "zr16",   "printer", "shell",  "time-scale"};
        bool known = false;
        for (auto v : valued) known = known || v == name;
        if (!known) return fail("unknown option " + shown + " (see --help)");
        // Both "--scale" and "--scale=" end here, so the branches below can count on a value that
        // is not empty.
        if (!has_value || value.empty())
            return fail("option --" + std::string(name) + " needs a value (--" + std::string(name) +
                        "=...)");
        if (name == "script") {
            o.script = value;
        } else if (name == "scale") {
            int s = 0;
            if (!parse_int(value, s) || s < 1 || s > 8)
                return fail("bad --scale value '" + std::string(value) + "' (1 to 8)");
            // A repeated --scale overwrites the earlier one, so the last on the line wins.
            o.scale = s;
        } else if (std::string why;
                   read_device_option(name, value, o, why) == device_arg::refused) {
            // Only a refusal ends the parse here. With any other answer the chain goes on to the
            // tests below, which is how printer, shell and time-scale are reached.
            return fail(why);
        } else if (name == "printer") {
            o.printer = value;
        } else if (name == "shell") {
            o.shell = value;
        } else if (name == "time-scale") {
            double f = 0;
            // parse_real has already turned away infinities and NaN, so what passes is a finite
            // factor above 0, such as 0.5.
            if (!parse_real(value, f) || f <= 0)
                return fail("bad --time-scale value '" + std::string(value) +
                            "' (a number above 0)");
            o.time_scale = f;
        }
    }
    // A run without a window takes its input from a script only: without one it would wait
    // for ever for input that cannot come.
    if (o.headless && o.script.empty() && !help && !version)
        return fail("--headless needs --script=FILE (a run without a window takes its input "
                    "from a script)");
    return o;
}

std::string options_file_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute XDG_CONFIG_HOME counts; a relative or empty one falls back to HOME. With
    // "/cfg" the path is /cfg/tarvik/options.
    if (config != nullptr && config[0] == '/') return std::string(config) + "/tarvik/options";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    return std::string(home) + "/.config/tarvik/options";
}

// After a false return args may still hold the lines accepted before the bad one, so it is meant
// for use only after true.
bool read_options_file(const std::string& path, std::vector<std::string>& args,
                       std::string& error) {
    args.clear();
    error.clear();
    if (path.empty()) return true;
    std::string text, reason;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // ENOTDIR means that a part of the path is no directory, so the file cannot exist either.
        // Other causes, such as missing permission, are reported.
        if (errno == ENOENT || errno == ENOTDIR) return true; // no file: no options
        error = "tarvik: cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    char chunk[4096];
    std::size_t n = 0;
    // The file holds a few lines; one larger than this is no options file.
    constexpr std::size_t limit = 64 * 1024;
    // Reading stops soon after the limit is passed, so a huge file costs at most 64 KiB and one
    // chunk of memory. A file of exactly 65536 bytes is still accepted.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() <= limit)
        text.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || text.size() > limit) {
        error = "tarvik: cannot read " + path + (failed ? ": read error" : ": larger than 64 KiB");
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Taking '\r' as a blank lets files with CRLF line ends work. Skipped lines have been
        // counted already, so the numbers in messages match an editor's.
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto last = line.find_last_not_of(" \t\r");
        // Only the ends are trimmed. Blanks inside stay and quotes mean nothing, so
        // "--printer=|lpr -P x" is one argument as it stands.
        std::string arg = line.substr(first, last - first + 1);
        const std::string where = path + " line " + std::to_string(number);
        // Program switches such as /MONO are refused here, though the command line takes them.
        if (arg.rfind("--", 0) != 0) {
            error = "tarvik: " + where + ": '" + arg +
                    "' is no host option (one --OPTION[=VALUE] a line)";
            return false;
        }
        // The parser would accept these two as plain flags, so they must be caught before it is
        // asked.
        if (arg == "--help" || arg == "--version") {
            error = "tarvik: " + where + ": " + arg + " belongs on the command line";
            return false;
        }
        // Each line alone must be an option the command line would take.
        std::vector<const char*> one = {"tarvik", arg.c_str(), "--script=-"};
        bool help = false, version = false;
        std::string why;
        // The added script word keeps a lone --headless line from failing for want of a script.
        // The parsed record is dropped; only the verdict counts.
        if (!parse_command_line(3, one.data(), why, help, version)) {
            error = "tarvik: " + where + ": " + why.substr(std::string_view("tarvik: ").size());
            return false;
        }
        args.push_back(std::move(arg));
    }
    return true;
}

// The device lines are spliced in between --scale and --printer, so device_options_help must end
// with a line break. The other options are written out by hand and need a change here when the
// parser changes.
std::string help_text() {
    return "Usage: tarvik [--OPTION[=VALUE]]... [/MONO] [/CAPTURE] [/SPECIAL]\n"
           "A 16-channel logic analyser.\n"
           "\n"
           "  --headless           run without a window (input from --script)\n"
           "  --script=FILE        drive the program from a script of key, type, move,\n"
           "                       down, up, click, idle, wait and shot commands\n"
           "  --scale=N            window scale, 1 to 8 (default: the largest that fits)\n" +
           device_options_help() +
           "  --printer=SINK       printer output: a file (default LPT1.PRN, appended),\n"
           "                       a device, or |COMMAND\n"
           "  --shell=CMD          command interpreter of the Dos menu entry\n"
           "                       (default $SHELL, else /bin/sh)\n"
           "  --no-mouse           run as on a machine without a mouse driver\n"
           "  --desktop            as the desktop menu starts it: work in\n"
           "                       $XDG_DATA_HOME/tarvik (created), show start-up lines\n"
           "                       and refusals in message windows, run the Dos entry's\n"
           "                       shell in a terminal window\n"
           "  --time-scale=F       platform clock: pauses take F times their length\n"
           "  --help, --version    this text; the version\n"
           "\n"
           "Program switches: /MONO monochrome drawing, /CAPTURE black on white,\n"
           "/SPECIAL 675-pixel logical width.\n";
}

} // namespace tarvik::host

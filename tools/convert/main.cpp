// tarvik-convert: a dataset to a value change dump or CSV, and a dump to a dataset.
//
//   tarvik-convert to-vcd NAME [-o FILE]
//   tarvik-convert to-csv NAME [-o FILE]
//   tarvik-convert from-vcd FILE NAME [--timebase=CODE] [--fast-sample-time=US]
//                  [--trigger=TIME] [--map=SIGNAL=WIRE,...]
//   tarvik-convert measure NAME [--from=TIME] [--to=TIME] [--csv]
//
// Exit status 0 on success, 1 when the input is bad or a file cannot be written (one line
// on standard error naming the file and the problem; nothing is written), 2 for a usage
// error. Regular output files are written to a temporary file and renamed into place only
// when whole; a device or FIFO given to -o is written to directly.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "files/formats/formats.h"
#include "files/formats/vcd_reader.h"
#include "files/formats/version.h"
#include "files/safe_file.h"
#include "tools/convert/convert.h"
#include "tools/convert/dataset_io.h"
#include "tools/convert/measure_command.h"

namespace {

using namespace tarvik::converter;
namespace formats = tarvik::formats;

constexpr int out_fd = 1; // standard output, for "-o -" and --help

// The usage after the to-ID lines, one a format of the table that other tools read.
const char usage_rest[] =
    "       tarvik-convert from-vcd FILE NAME [--timebase=CODE] [--fast-sample-time=US]\n"
    "                      [--trigger=TIME] [--map=SIGNAL=WIRE,...]\n"
    "       tarvik-convert measure NAME [--from=TIME] [--to=TIME] [--csv]\n"
    "       tarvik-convert --help | --version\n"
    "NAME is a dataset (NAME.DAT with NAME.CFG). -o - writes to standard output.\n"
    "CODE: 1 FAST (with --fast-sample-time), 2 50 us, 3 100 us, 4 200 us, 5 500 us, 6 1 ms\n"
    "TIME: dump time units after its first time (1200), an absolute dump time (#1200),\n"
    "      or a time with a unit: s ms us ns ps fs (2.5ms)\n"
    "measure: --from/--to TIME as the cursor dialogs read it, from the trigger (-1.5 ms,\n"
    "      200 us), or #INDEX; default the saved X and Y cursors\n";

std::string usage_text() {
    std::string text;
    for (const auto& m : formats::format_modules) {
        if (!formats::is_export_format(m)) continue;
        text += text.empty() ? "usage: " : "       ";
        text += std::string("tarvik-convert to-") + m.id + " NAME [-o FILE]\n";
    }
    return text + usage_rest;
}

int fail(const std::string& line) {
    std::fprintf(stderr, "tarvik-convert: %s\n", line.c_str());
    return 1;
}

int usage_error(const std::string& line) {
    std::fprintf(stderr, "tarvik-convert: %s\n%s", line.c_str(), usage_text().c_str());
    return 2;
}

void note(const std::string& line) {
    std::fprintf(stderr, "tarvik-convert: %s\n", line.c_str());
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `text` to `path`: a regular file (or none yet) whole or not at all, through a
// temporary file beside it renamed over it, keeping its mode, owner and group; a symbolic
// link is followed to its target; a device or FIFO is written to directly.
bool write_output(const std::string& path, const std::string& text, std::string& problem) {
    if (path == "-") {
        if (!write_all(out_fd, text)) {
            problem = std::string("standard output: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (!tarvik::replace_file(path, text.data(), text.size())) {
        const int err = errno;
        problem = path + ": cannot write: " +
                  (err == EACCES && tarvik::write_protected(path) ? std::string("write-protected")
                                                                  : std::strerror(err));
        return false;
    }
    return true;
}

// to-ID: the dataset in the export format `m`, to NAME.EXTENSION beside it or to -o.
int export_dataset(const formats::format_module& m, const std::vector<std::string>& args) {
    std::string name_arg, out_path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o") {
            if (i + 1 >= args.size()) return usage_error("-o needs a file");
            out_path = args[++i];
        } else if (a.rfind("-o", 0) == 0 && a.size() > 2) {
            out_path = a.substr(2);
        } else if (a.rfind("--output=", 0) == 0) {
            out_path = a.substr(9);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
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
    if (!split_dataset_name(name_arg, name, problem)) return fail(problem);
    prefer_existing(name);
    if (out_path.empty())
        out_path = name.dir + "/" + name.base + "." + m.extension;
    else if (out_path != "-")
        out_path = std::filesystem::absolute(out_path).string();

    dataset d;
    if (!load_dataset(name, d, problem)) return fail(problem);
    const auto text = export_as(m, d, name.base, problem);
    if (!text) return fail(name_arg + ": " + problem);
    if (!write_output(out_path, *text, problem)) return fail(problem);
    return 0;
}

int import_dump(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    import_options opt;
    bool fast_time_given = false;
    for (const auto& a : args) {
        auto value = [&](const char* key, std::string& out) {
            const std::size_t n = std::strlen(key);
            if (a.compare(0, n, key) != 0) return false;
            out = a.substr(n);
            return true;
        };
        std::string v;
        if (value("--timebase=", v)) {
            if (v.size() != 1 || v[0] < '1' || v[0] > '6')
                return usage_error("--timebase=" + v + ": a code 1..6");
            opt.timebase = v[0] - '0';
        } else if (value("--fast-sample-time=", v)) {
            char* end = nullptr;
            opt.clk = std::strtod(v.c_str(), &end);
            // strtod reads "inf" and "nan" too: neither is a number of microseconds.
            if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(opt.clk) ||
                !(opt.clk > 0) || opt.clk > max_fast_sample_us)
                return usage_error("--fast-sample-time=" + v +
                                   ": microseconds above 0, at most 100000");
            fast_time_given = true;
        } else if (value("--trigger=", v)) {
            opt.trigger = v;
        } else if (value("--map=", v)) {
            opt.map = v;
        } else if (!a.empty() && a[0] == '-') {
            return usage_error("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) return usage_error("from-vcd needs a dump and a dataset name");
    if (opt.timebase == 1 && !fast_time_given)
        return usage_error("--timebase=1 needs --fast-sample-time=US");
    if (opt.timebase != 1 && fast_time_given)
        return usage_error("--fast-sample-time goes with --timebase=1 only");
    // The dataset file keeps the FAST period with two decimals.
    if (opt.timebase == 1) {
        opt.clk = static_cast<double>(static_cast<long long>(opt.clk * 100 + 0.5)) / 100;
        if (!(opt.clk > 0)) return usage_error("--fast-sample-time below 0.005 us");
    }

    const std::string& path = positional[0];
    dataset_name name;
    std::string problem;
    if (!split_dataset_name(positional[1], name, problem)) return fail(problem);
    // One pass over the dump, sampling as it goes; nothing is written unless it all read.
    std::vector<std::string> notes;
    const auto d = import_vcd_file(path, opt, problem, notes);
    if (!d) return fail(problem);
    for (const auto& n : notes) note(path + ": " + n);
    if (!save_dataset(name, *d, problem)) return fail(problem);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::vector<std::string> argv_all = args;
    if (args.empty()) return usage_error("no command");
    const std::string cmd = args[0];
    args.erase(args.begin());
    // --help and --version answer wherever they stand, as in the other programs.
    for (const std::string& a : argv_all) {
        if (a == "--help" || a == "-h") {
            write_all(out_fd, usage_text());
            return 0;
        }
        if (a == "--version") {
            write_all(out_fd, std::string("tarvik-convert: ") + tarvik::version + "\n");
            return 0;
        }
    }
    try {
        for (const auto& m : formats::format_modules)
            if (formats::is_export_format(m) && cmd == std::string("to-") + m.id)
                return export_dataset(m, args);
        if (cmd == "from-vcd") return import_dump(args);
        if (cmd == "measure") return measure_command(args);
    } catch (const std::exception& e) {
        // Whatever escapes (memory, a library's error) is said in one line naming the input.
        std::string input = "(no input)";
        for (const auto& a : args)
            if (!a.empty() && a[0] != '-') {
                input = a;
                break;
            }
        return fail(input + ": " + e.what());
    }
    return usage_error("unknown command " + cmd);
}

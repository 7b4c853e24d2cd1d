// tarvik-capture: one capture (or a series) from the command line, for scripts and logging.
//
//   tarvik-capture [--lpt=BASE:KIND] [--zr16=BASE] [--source=SPEC] [--width=4|8|bidi|16]
//                  [--timebase=fast|50us|100us|200us|500us|1ms] [--trigger=SIGNAL=LEVEL,...]
//                  [--count=N] [--timeout=SECONDS] [--quiet] -o OUT
//
// The capture is the program's Run (run_capture) on the same machine: the device options
// are the program's (platform/host/device_args.h), the port is tested as the set-up tests it,
// and the dataset's CFG is the text the program writes after a Run and a Save. The program
// thread is this one; a watcher thread waits for the signals, the trigger's time-out and the
// progress line's next refresh, and ends a wait for the trigger through abort_flag, as a key
// does. Exit status: 0 every capture written, 1 a port, source or file error, 2 usage, 4 no
// trigger within --timeout, 130 ended by Ctrl-C before any capture was written.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/port_setup.h"
#include "acquisition/run_command.h"
#include "acquisition/settings.h"
#include "files/config.h"
#include "files/defaults.h"
#include "files/formats/csv_writer.h"
#include "files/formats/dat.h"
#include "files/formats/vcd_writer.h"
#include "files/formats/version.h"
#include "files/safe_file.h"
#include "platform/host/device_args.h"
#include "platform/host/host.h"
#include "platform/runtime/dos.h"
#include "tools/convert/dataset_io.h"
#include "waveform/layout.h"
#include "waveform/measure_window.h"
#include "waveform/view.h"

namespace {

using namespace tarvik;
namespace fs = std::filesystem;

const char usage[] =
    "usage: tarvik-capture [--lpt=BASE:KIND] [--zr16=BASE] [--source=SPEC]\n"
    "                      [--width=4|8|bidi|16] [--timebase=fast|50us|100us|200us|500us|1ms]\n"
    "                      [--trigger=SIGNAL=LEVEL,...] [--count=N] [--timeout=SECONDS]\n"
    "                      [--quiet] -o OUT\n"
    "OUT: NAME (the dataset NAME.DAT and NAME.CFG), FILE.vcd, FILE.csv, or - (VCD on\n"
    "standard output). --count=N writes OUT-1, OUT-2, ...; --count=0 goes on until Ctrl-C.\n"
    "Try tarvik-capture --help for the options.\n";

std::string help_text() {
    return std::string(
               "Usage: tarvik-capture [OPTION]... -o OUT\n"
               "One capture of the analyser (or a series), written as a dataset, a value\n"
               "change dump or a CSV table.\n"
               "\n"
               "  -o OUT               NAME (NAME.DAT and NAME.CFG, upper-cased), FILE.vcd,\n"
               "                       FILE.csv, or - for a VCD on standard output\n"
               "  --width=W            4, 8, bidi or 16 (default 16)\n"
               "  --timebase=T         fast, 50us (default), 100us, 200us, 500us or 1ms\n"
               "  --trigger=S=L,...    wait for signal S (0..15) at level L (0 or 1), ...;\n"
               "                       without it the capture starts at once\n"
               "  --count=N            N captures, written to OUT-1, OUT-2, ... (default 1);\n"
               "                       0: until Ctrl-C\n"
               "  --timeout=SECONDS    give up waiting for the trigger (status 4)\n"
               "  --quiet              print nothing but errors\n") +
           host::device_options_help() +
           "  --help, --version    this text; the version\n"
           "\n"
           "Exit status: 0 every capture written, 1 a port, source or file error, 2 a usage\n"
           "error, 4 no trigger within --timeout, 130 ended by Ctrl-C before a capture was\n"
           "written.\n";
}

// --- The command line ----------------------------------------------------------------------
enum class output_kind { dataset, vcd, csv, standard_output };

struct capture_options {
    host::options machine;
    std::uint16_t width_mode = 4;
    std::uint16_t timebase = 2;
    std::uint16_t trigger_word = 0, trigger_mask = 0;
    long count = 1;
    std::optional<double> timeout_s;
    bool quiet = false;
    std::string out;
    output_kind kind = output_kind::dataset;
};

struct usage_error {
    std::string line;
};

bool ends_with_type(const std::string& path, const char* type) {
    const std::string name = fs::path(path).filename().string();
    const std::size_t n = std::strlen(type);
    if (name.size() <= n) return false;
    std::string tail = name.substr(name.size() - n);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == type;
}

bool whole_number(const std::string& text, long lo, long hi, long& out) {
    if (text.empty() || text.size() > 9) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    out = std::strtol(text.c_str(), nullptr, 10);
    return out >= lo && out <= hi;
}

// --trigger=3=1,7=0: the trigger word and mask, as the trigger dialog sets them.
void read_trigger(const std::string& value, capture_options& o) {
    std::size_t at = 0;
    while (at <= value.size()) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        const std::string item = value.substr(at, comma - at);
        const std::size_t eq = item.find('=');
        long signal = -1, level = -1;
        if (eq == std::string::npos || !whole_number(item.substr(0, eq), 0, 15, signal) ||
            !whole_number(item.substr(eq + 1), 0, 1, level))
            throw usage_error{"bad --trigger item '" + item +
                              "' (SIGNAL=LEVEL: a signal 0..15 at 0 or 1)"};
        const auto bit = static_cast<std::uint16_t>(1u << signal);
        if ((o.trigger_mask & bit) != 0)
            throw usage_error{"--trigger names signal " + std::to_string(signal) + " twice"};
        o.trigger_mask |= bit;
        if (level == 1) o.trigger_word |= bit;
        at = comma + 1;
    }
}

capture_options read_command_line(const std::vector<std::string>& args, bool& help, bool& version) {
    capture_options o;
    o.machine.no_mouse = true;
    std::vector<std::string> given;
    bool have_out = false;
    auto once = [&](const std::string& name) {
        if (std::find(given.begin(), given.end(), name) != given.end())
            throw usage_error{"option " + name + " given twice"};
        given.push_back(name);
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o") {
            once("-o");
            if (i + 1 >= args.size() || args[i + 1].empty()) throw usage_error{"-o needs OUT"};
            o.out = args[++i];
            have_out = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) throw usage_error{"unexpected argument '" + a + "'"};
        const auto eq = a.find('=');
        const std::string name = a.substr(2, eq == std::string::npos ? a.npos : eq - 2);
        const bool has_value = eq != std::string::npos;
        const std::string value = has_value ? a.substr(eq + 1) : "";
        if (name == "help" || name == "version" || name == "quiet") {
            if (has_value) throw usage_error{"option --" + name + " takes no value"};
            once("--" + name);
            (name == "help" ? help : name == "version" ? version : o.quiet) = true;
            continue;
        }
        static const char* const valued[] = {"lpt",      "zr16",    "source", "width",
                                             "timebase", "trigger", "count",  "timeout"};
        if (std::find_if(std::begin(valued), std::end(valued),
                         [&](const char* v) { return name == v; }) == std::end(valued))
            throw usage_error{"unknown option " + a};
        if (value.empty())
            throw usage_error{"option --" + name + " needs a value (--" + name + "=...)"};
        // A port may be given once per base; every other option once.
        if (name != "lpt") once("--" + name);
        std::string why;
        const std::size_t ports_before = o.machine.lpt.size();
        switch (host::read_device_option(name, value, o.machine, why)) {
        case host::device_arg::refused: throw usage_error{why};
        case host::device_arg::taken:
            // A second choice for a base replaces the first in the shared reader (the
            // program's command line overrides its options file); here it is a repeat.
            if (name == "lpt" && o.machine.lpt.size() == ports_before)
                throw usage_error{"--lpt names the port at " + value.substr(0, value.find(':')) +
                                  " twice"};
            continue;
        case host::device_arg::not_mine: break;
        }
        if (name == "width") {
            static const char* const widths[] = {"4", "8", "bidi", "16"};
            const auto* w = std::find_if(std::begin(widths), std::end(widths),
                                         [&](const char* v) { return value == v; });
            if (w == std::end(widths))
                throw usage_error{"bad --width value '" + value + "' (4, 8, bidi or 16)"};
            o.width_mode = static_cast<std::uint16_t>(w - std::begin(widths) + 1);
        } else if (name == "timebase") {
            static const char* const bases[] = {"fast", "50us", "100us", "200us", "500us", "1ms"};
            const auto* t = std::find_if(std::begin(bases), std::end(bases),
                                         [&](const char* v) { return value == v; });
            if (t == std::end(bases))
                throw usage_error{"bad --timebase value '" + value +
                                  "' (fast, 50us, 100us, 200us, 500us or 1ms)"};
            o.timebase = static_cast<std::uint16_t>(t - std::begin(bases) + 1);
        } else if (name == "trigger") {
            read_trigger(value, o);
        } else if (name == "count") {
            if (!whole_number(value, 0, 1'000'000, o.count))
                throw usage_error{"bad --count value '" + value +
                                  "' (a number of captures, 0 to 1000000; 0: until Ctrl-C)"};
        } else if (name == "timeout") {
            char* end = nullptr;
            const double s = std::strtod(value.c_str(), &end);
            if (end != value.c_str() + value.size() || !std::isfinite(s) || !(s > 0) || s > 1e6)
                throw usage_error{"bad --timeout value '" + value +
                                  "' (seconds above 0, at most 1000000)"};
            o.timeout_s = s;
        }
    }
    if (help || version) return o;
    if (!have_out) throw usage_error{"no output: -o OUT is needed"};
    if (o.out == "-")
        o.kind = output_kind::standard_output;
    else if (ends_with_type(o.out, ".vcd"))
        o.kind = output_kind::vcd;
    else if (ends_with_type(o.out, ".csv"))
        o.kind = output_kind::csv;
    if (o.kind == output_kind::standard_output && o.count != 1)
        throw usage_error{"-o - writes one capture: --count needs a file or dataset name"};
    return o;
}

// --- The watcher: signals, the time-out, the progress line --------------------------------
// The main thread captures and writes; this thread sleeps in sigtimedwait until a signal
// comes (SIGINT, SIGTERM, or SIGUSR1 from the main thread when its state changes) or its
// next refresh is due. Ending a wait for the trigger sets abort_flag, as a key does; it is
// set again at every refresh while the wait goes on, since a capture that starts clears it.
struct shared_state {
    std::atomic<long> capture_no{0}; // the capture under way (1, 2, ...); 0 none
    std::atomic<long> written{0};    // captures written
    std::atomic<bool> stop{false};   // Ctrl-C: no capture after the current one
    std::atomic<bool> timed_out{false};
    std::atomic<bool> finished{false};
    std::atomic<std::int64_t> wait_started_ns{0};
    std::mutex line_lock; // the progress line and the error lines, one writer at a time
    bool line_shown = false;
    std::string last_written;
    std::mutex commit_lock; // held while an output is written: an end at once waits for it
};
shared_state state;
bool progress_line = false;
std::optional<double> timeout_s;
long count_total = 1;
bool fast_capture = false; // the watcher's copy: no sample count to show at FAST
pthread_t watcher_thread;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void write_stderr(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(2, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// One line of the progress: replaces the line shown before.
void show(const std::string& what) {
    if (!progress_line) return;
    std::lock_guard lock(state.line_lock);
    const long n = state.capture_no.load();
    std::string head = "tarvik-capture: ";
    if (count_total != 1)
        head += "[" + std::to_string(n) +
                (count_total > 1 ? "/" + std::to_string(count_total) : std::string()) + "] ";
    write_stderr("\r" + head + what + "\033[K");
    state.line_shown = true;
}

// An error line, below the progress line if one is shown.
void error_line(const std::string& text) {
    std::lock_guard lock(state.line_lock);
    std::string out;
    if (state.line_shown) out = "\n";
    state.line_shown = false;
    write_stderr(out + "tarvik-capture: " + text + "\n");
}

void end_progress() {
    std::lock_guard lock(state.line_lock);
    if (state.line_shown) write_stderr("\n");
    state.line_shown = false;
}

void wake_watcher() {
    pthread_kill(watcher_thread, SIGUSR1);
}

void progress_now() {
    if (state.capture_no.load() == 0) return;
    switch (watch.phase.load()) {
    case capture_phase::waiting: show("waiting for the trigger"); break;
    case capture_phase::filling: {
        const int stored = watch.stored.load(), total = watch.to_store.load();
        if (total > 0 && !fast_capture)
            show("capturing: " + std::to_string(stored) + " of " + std::to_string(total) +
                 " samples");
        else
            show("capturing");
        break;
    }
    default: break;
    }
}

void watcher() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    int interrupts = 0;
    while (!state.finished.load()) {
        const bool capturing = state.capture_no.load() != 0;
        // The next wake-up: the progress line's refresh, the time-out, or none.
        std::int64_t wait_ns = -1;
        if (capturing && progress_line) wait_ns = 100'000'000;
        if (capturing && timeout_s && watch.phase.load() != capture_phase::filling) {
            const std::int64_t due =
                state.wait_started_ns.load() + static_cast<std::int64_t>(*timeout_s * 1e9);
            const std::int64_t left = std::max<std::int64_t>(due - now_ns(), 0);
            if (left == 0 || state.timed_out.load()) {
                state.timed_out.store(true);
                if (watch.phase.load() != capture_phase::filling) abort_flag.store(1);
                wait_ns = 100'000'000;
            } else if (wait_ns < 0 || left < wait_ns) {
                wait_ns = left;
            }
        }
        if (capturing && state.stop.load() && watch.phase.load() != capture_phase::filling) {
            abort_flag.store(1);
            wait_ns = 100'000'000;
        }
        if (capturing) progress_now();
        int sig = 0;
        if (wait_ns < 0) {
            sig = sigwaitinfo(&set, nullptr);
        } else {
            timespec ts{static_cast<time_t>(wait_ns / 1'000'000'000),
                        static_cast<long>(wait_ns % 1'000'000'000)};
            sig = sigtimedwait(&set, nullptr, &ts);
        }
        if (sig == SIGINT && ++interrupts == 1) {
            // The capture under way is written; a wait for its trigger ends now.
            state.stop.store(true);
            continue;
        }
        if (sig == SIGINT || sig == SIGTERM) {
            // At once: an output being written is finished first, so nothing is left half.
            std::lock_guard commit(state.commit_lock);
            end_progress();
            const long written = state.written.load();
            std::_Exit(sig == SIGTERM ? 128 + SIGTERM : written > 0 ? 0 : 130);
        }
    }
}

// --- Writing ---------------------------------------------------------------------------------
// OUT with "-N" before its type for capture N of a series.
std::string numbered(const std::string& out, output_kind kind, long n) {
    if (count_total == 1) return out;
    const std::string suffix = "-" + std::to_string(n);
    if (kind == output_kind::vcd || kind == output_kind::csv)
        return out.substr(0, out.size() - 4) + suffix + out.substr(out.size() - 4);
    return out + suffix;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes capture n; false with one line in `problem`. `shown` is what the progress says.
bool write_capture(const capture_options& o, long n, std::string& shown, std::string& problem) {
    const std::string out = numbered(o.out, o.kind, n);
    if (o.kind == output_kind::dataset) {
        converter::dataset_name name;
        if (!converter::split_dataset_name(out, name, problem)) return false;
        settings.design_name = name.base;
        formats::dataset_word_array words;
        for (int i = 0; i < formats::dataset_words; ++i)
            words[static_cast<std::size_t>(i)] = get_sample(i);
        const std::string base = (fs::path(out).parent_path() / name.base).string();
        shown = base + ".DAT and " + base + ".CFG";
        // The program's pair save, in its order (the CFG, then the DAT), so that its start-up
        // and its Load finish a save cut off here as they finish their own.
        const std::string cfg = (fs::path(name.dir) / (name.base + ".CFG")).string();
        const std::string dat = (fs::path(name.dir) / (name.base + ".DAT")).string();
        std::string failed;
        std::lock_guard commit(state.commit_lock);
        if (replace_pair(cfg, cfg_text(), dat, formats::write_dat(words), failed)) return true;
        const int err = errno;
        problem = (failed.empty() ? cfg : failed) + ": cannot write: " +
                  (err == EACCES && write_protected(failed) ? std::string("write-protected")
                                                            : std::strerror(err)) +
                  "; the dataset's files are as they were";
        return false;
    }
    // The capture as the program holds it after its Run, the same conversion the Measure
    // window takes.
    const formats::dataset d = shown_dataset();
    const std::string title = o.kind == output_kind::standard_output
                                  ? std::string("tarvik-capture")
                                  : fs::path(out).stem().string();
    const auto text = o.kind == output_kind::csv
                          ? formats::write_csv(d, problem)
                          : formats::write_vcd(
                                d, title, std::string("tarvik-capture (") + version + ")", problem);
    if (!text) return false;
    std::lock_guard commit(state.commit_lock);
    if (o.kind == output_kind::standard_output) {
        shown = "standard output";
        if (write_all(1, *text)) return true;
        problem = std::string("standard output: ") + std::strerror(errno);
        return false;
    }
    shown = out;
    if (replace_file(out, text->data(), text->size())) return true;
    problem = out + ": cannot write: " + std::strerror(errno);
    return false;
}

// The directory OUT is written into must exist and take files, before anything is captured.
bool output_place_ok(const capture_options& o, std::string& problem) {
    if (o.kind == output_kind::standard_output) return true;
    const fs::path p(o.out);
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        problem = o.out + ": no directory " + dir.string();
        return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        problem = o.out + ": cannot write in " + dir.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// --- The capture -----------------------------------------------------------------------------
// The analyser's state as a fresh start leaves it before a Run: the defaults, the view of
// the VGA screen, the port (378h, or the first --lpt's) unless a card was found.
void start_state(const capture_options& o) {
    layout.x_default = 10;
    set_defaults();
    start_view(1);
    calc_screen_parms();
    if (!settings.zr16) settings.prt_port = o.machine.lpt.empty() ? 0x378 : o.machine.lpt[0].base;
    settings.width_mode = o.width_mode;
    settings.timebase = o.timebase;
    settings.trigger_word = o.trigger_word;
    settings.trigger_mask = o.trigger_mask;
}

std::string port_name(std::uint16_t base) {
    char text[16];
    std::snprintf(text, sizeof text, "%04XH", static_cast<unsigned>(base));
    return text;
}

// The port test of the set-up: the control register echoes, and for bidi and 16 bit the
// data lines can be read. False with one line in `problem`.
bool port_ok(const capture_options& o, std::string& problem) {
    if (o.machine.zr16 && !settings.zr16) {
        problem = "no ZR16 card answers at " + port_name(*o.machine.zr16);
        return false;
    }
    if (settings.zr16) return true;
    if (!test_prt(settings.prt_port)) {
        problem = "the parallel port at " + port_name(settings.prt_port) +
                  " does not respond: SPECIFIED PRINTER PORT NOT RESPOMDING.";
        return false;
    }
    if (!test_wdth(settings.width_mode)) {
        problem = "the parallel port at " + port_name(settings.prt_port) +
                  " cannot read its data lines, which --width=" +
                  (settings.width_mode == 3 ? "bidi" : "16") +
                  " needs (set the port to PS/2, bidirectional, EPP or ECP mode)";
        return false;
    }
    return true;
}

// The machine's own lines (a real port that cannot be opened, the priority notice) go to
// standard error: standard output is the dump's with -o -.
class stdout_to_stderr {
public:
    stdout_to_stderr() : saved_(::dup(1)) {
        std::fflush(stdout);
        ::dup2(2, 1);
    }
    ~stdout_to_stderr() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }
    stdout_to_stderr(const stdout_to_stderr&) = delete;
    stdout_to_stderr& operator=(const stdout_to_stderr&) = delete;

private:
    int saved_;
};

int run(const capture_options& o) {
    std::optional<host::local_machine> machine;
    {
        stdout_to_stderr quiet_stdout;
        try {
            machine.emplace(o.machine);
        } catch (const std::invalid_argument& e) {
            std::string line = e.what();
            if (line.rfind("tarvik: ", 0) == 0) line.erase(0, 8);
            error_line(line);
            return 1;
        }
        capture_unit_init();
    }
    start_state(o);
    std::string problem;
    if (!port_ok(o, problem)) {
        error_line(problem);
        capture_unit_done();
        return 1;
    }
    int status = 0;
    for (long n = 1; o.count == 0 || n <= o.count; ++n) {
        if (state.stop.load()) break;
        state.timed_out.store(false);
        state.wait_started_ns.store(now_ns());
        watch.phase.store(capture_phase::idle);
        state.capture_no.store(n);
        wake_watcher();
        const capture_found found = run_capture();
        const bool whole = settings.trigger_mask == 0 || found.triggered;
        if (!whole) {
            state.capture_no.store(0);
            if (state.timed_out.load()) {
                char text[64];
                std::snprintf(text, sizeof text, "%g", *o.timeout_s);
                error_line(std::string("no trigger within ") + text + " s: nothing written" +
                           (n > 1 ? " for capture " + std::to_string(n) : ""));
                status = 4;
            }
            break;
        }
        // A wait ended just as the trigger came: the capture is whole, and its trigger is
        // where the routine found it.
        if (settings.trigger_mask != 0 && captured.trigger_point != found.trigger_index) {
            captured.trigger_point = found.trigger_index;
            centre_on(captured.trigger_point);
        }
        std::string shown;
        if (!write_capture(o, n, shown, problem)) {
            state.capture_no.store(0);
            error_line(problem);
            status = 1;
            break;
        }
        state.written.fetch_add(1);
        show("written " + shown);
        state.capture_no.store(0);
    }
    if (status == 0 && state.stop.load() && state.written.load() == 0) status = 130;
    capture_unit_done();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    capture_options o;
    bool help = false, version = false;
    try {
        o = read_command_line(args, help, version);
    } catch (const usage_error& e) {
        write_stderr("tarvik-capture: " + e.line + "\n" + usage);
        return 2;
    }
    if (help) {
        std::fputs(help_text().c_str(), stdout);
        return 0;
    }
    if (version) {
        std::printf("tarvik-capture (%s)\n", tarvik::version);
        return 0;
    }
    count_total = o.count;
    // Without a trigger there is no wait to give up.
    if (o.trigger_mask != 0) timeout_s = o.timeout_s;
    fast_capture = timebase_is_fast(o.timebase);
    progress_line = !o.quiet && ::isatty(2) == 1;
    std::string problem;
    if (!output_place_ok(o, problem)) {
        error_line(problem);
        return 1;
    }

    // Every thread, the machine's too, starts with these blocked: the watcher takes them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread watch_thread(watcher);
    watcher_thread = watch_thread.native_handle();

    int status = 1;
    try {
        status = run(o);
    } catch (const program_halt& h) {
        status = h.code == 0 ? 1 : h.code;
    } catch (const std::exception& e) {
        error_line(e.what());
        status = 1;
    }
    {
        std::lock_guard commit(state.commit_lock);
        state.finished.store(true);
    }
    wake_watcher();
    watch_thread.join();
    end_progress();
    return status;
}

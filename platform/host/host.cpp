// The host: the command line, the platform clock, the machine's start-up and shutdown, the
// program thread, the keyboard path, idle detection, closing (window, SIGINT, SIGTERM).
#include "platform/host/host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/device_args.h"
#include "platform/host/headless_presenter.h"
#include "platform/host/script.h"
#include "platform/machine/devices.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/keys.h"
#include "platform/machine/machine.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/platform_clock.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/dos_setup.h"
#include "platform/runtime/printer.h"
#include "platform/runtime/screen.h"

namespace tarvik {
namespace platform {
namespace {

std::atomic<std::thread::id> program_thread_id{};
std::atomic<bool> program_done{true};
std::mutex key_path_lock; // one key at a time through the keyboard path
host::presenter registered_presenter;
// Set by the signal handler (a lock-free atomic is async-signal-safe): the reason of the
// latest closing signal, which the next tick hands on to the key buffer's waiters.
std::atomic<close_reason> signal_close{close_reason::none};
static_assert(std::atomic<close_reason>::is_always_lock_free);
std::mutex tick_lock;

// A key that waits for room in the buffer gives up after this long (the program has
// stopped reading keys); it is then lost as on a PC.
constexpr auto room_wait_limit = std::chrono::seconds(30);
// The test machine's idle pacer naps this long at most (test_machine).
constexpr auto test_idle_nap = std::chrono::milliseconds(10);
// A closing program that has not polled the keyboard for this long (it is inside a capture)
// gets its Esc from the host.
constexpr auto close_key_interval = std::chrono::milliseconds(200);

bool on_program_thread() {
    return program_thread_id.load() == std::this_thread::get_id();
}

void deliver_locked(const pc_key& key) {
    set_pending_key(key.make, key.word());
    keyboard_controller_put(key.make);
    raise_interrupt(0x09);
    keyboard_controller_put(static_cast<std::uint8_t>(key.make | 0x80));
    raise_interrupt(0x09);
}

// Async-signal-safe: lock-free atomics and a write. Ctrl-C typed in the shell that the
// Dos entry runs reaches this process too (same terminal, sent by the kernel); it belongs to
// the shell. A SIGINT sent by a process (kill) ends the program there too.
extern "C" void on_close_signal(int sig, siginfo_t* info, void*) {
    if (sig == SIGINT && shell_running() && (info == nullptr || info->si_code == SI_KERNEL)) return;
    const close_reason why = sig == SIGINT ? close_reason::interrupt : close_reason::close;
    closing_from_signal(why);
    signal_close.store(why);
}

struct signal_guard {
    struct sigaction old_int {
    }, old_term{};
    signal_guard() {
        struct sigaction sa {};
        sa.sa_sigaction = on_close_signal;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old_int);
        sigaction(SIGTERM, &sa, &old_term);
    }
    ~signal_guard() {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGTERM, &old_term, nullptr);
    }
    signal_guard(const signal_guard&) = delete;
    signal_guard& operator=(const signal_guard&) = delete;
};

// --- Command line ----------------------------------------------------------------------
bool parse_real(std::string_view text, double& value) {
    if (text.empty()) return false;
    std::string s(text);
    char* end = nullptr;
    errno = 0;
    value = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite(value);
}

bool parse_int(std::string_view text, int& value) {
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc{} && p == text.data() + text.size();
}

} // namespace

void deliver_key(const pc_key& key, bool may_wait) {
    // A sender that waits for room does so outside the keyboard path, so that the window's
    // keys (which never wait) and the program's own Esc keys are not held up behind it.
    const bool wait = may_wait && !on_program_thread();
    const auto deadline = std::chrono::steady_clock::now() + room_wait_limit;
    for (;;) {
        {
            std::lock_guard guard(key_path_lock);
            if (!wait || key_buffer_wait_room(std::chrono::milliseconds(0)) ||
                program_done.load() || std::chrono::steady_clock::now() > deadline) {
                deliver_locked(key);
                return;
            }
        }
        key_buffer_wait_room(std::chrono::milliseconds(20));
    }
}

namespace {

// The hooks the machine calls on the program thread (installed by machine_start).
void wake_presenter() {
    if (registered_presenter.wake) registered_presenter.wake();
}

void deliver_close_key() {
    // From the program thread while it polls: a key already on its way will do. SIGINT
    // closes as Ctrl-C, everything else as Esc.
    std::unique_lock guard(key_path_lock, std::try_to_lock);
    if (!guard.owns_lock()) return;
    const bool interrupt = closing_reason() == close_reason::interrupt;
    if (auto key = key_for_name(interrupt ? "Ctrl-C" : "Esc")) deliver_locked(*key);
}

} // namespace
} // namespace platform

namespace host {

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
        if (arg.substr(0, 2) != "--") {
            o.program_args.emplace_back(arg);
            continue;
        }
        const auto eq = arg.find('=');
        const std::string_view name =
            arg.substr(2, eq == std::string_view::npos ? arg.npos : eq - 2);
        const bool has_value = eq != std::string_view::npos;
        const std::string_view value = has_value ? arg.substr(eq + 1) : std::string_view{};
        const std::string shown(arg);
        auto flag = [&](bool& target) -> bool {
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
        static constexpr std::string_view valued[] = {"script", "scale",   "source", "lpt",
                                                      "zr16",   "printer", "shell",  "time-scale"};
        bool known = false;
        for (auto v : valued) known = known || v == name;
        if (!known) return fail("unknown option " + shown + " (see --help)");
        if (!has_value || value.empty())
            return fail("option --" + std::string(name) + " needs a value (--" + std::string(name) +
                        "=...)");
        if (name == "script") {
            o.script = value;
        } else if (name == "scale") {
            int s = 0;
            if (!platform::parse_int(value, s) || s < 1 || s > 8)
                return fail("bad --scale value '" + std::string(value) + "' (1 to 8)");
            o.scale = s;
        } else if (std::string why;
                   read_device_option(name, value, o, why) == device_arg::refused) {
            return fail(why);
        } else if (name == "printer") {
            o.printer = value;
        } else if (name == "shell") {
            o.shell = value;
        } else if (name == "time-scale") {
            double f = 0;
            if (!platform::parse_real(value, f) || f <= 0)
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
    if (config != nullptr && config[0] == '/') return std::string(config) + "/tarvik/options";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    return std::string(home) + "/.config/tarvik/options";
}

bool read_options_file(const std::string& path, std::vector<std::string>& args,
                       std::string& error) {
    args.clear();
    error.clear();
    if (path.empty()) return true;
    std::string text, reason;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT || errno == ENOTDIR) return true; // no file: no options
        error = "tarvik: cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    char chunk[4096];
    std::size_t n = 0;
    // The file holds a few lines; one larger than this is no options file.
    constexpr std::size_t limit = 64 * 1024;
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
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const auto last = line.find_last_not_of(" \t\r");
        std::string arg = line.substr(first, last - first + 1);
        const std::string where = path + " line " + std::to_string(number);
        if (arg.rfind("--", 0) != 0) {
            error = "tarvik: " + where + ": '" + arg +
                    "' is no host option (one --OPTION[=VALUE] a line)";
            return false;
        }
        if (arg == "--help" || arg == "--version") {
            error = "tarvik: " + where + ": " + arg + " belongs on the command line";
            return false;
        }
        // Each line alone must be an option the command line would take.
        std::vector<const char*> one = {"tarvik", arg.c_str(), "--script=-"};
        bool help = false, version = false;
        std::string why;
        if (!parse_command_line(3, one.data(), why, help, version)) {
            error = "tarvik: " + where + ": " + why.substr(std::string_view("tarvik: ").size());
            return false;
        }
        args.push_back(std::move(arg));
    }
    return true;
}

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

void set_time_scale(double scale) {
    platform::set_time_scale(scale);
}

double time_scale() {
    return platform::time_scale();
}

std::string desktop_directory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/tarvik";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.local/share/tarvik";
}

bool enter_desktop_directory(std::string& error) {
    const std::string dir = desktop_directory();
    if (dir.empty()) {
        error = "tarvik: --desktop: neither XDG_DATA_HOME nor HOME names a directory";
        return false;
    }
    // Each missing level is made private to the user, as the data directory should be.
    for (std::size_t at = 1; at != std::string::npos;) {
        at = dir.find('/', at + 1);
        const std::string level = dir.substr(0, at);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "tarvik: cannot create " + level + ": " + std::strerror(errno);
            return false;
        }
    }
    if (::chdir(dir.c_str()) != 0) {
        error = "tarvik: cannot work in " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

int lock_current_directory() {
    // Never closed: the descriptor holds the lock for the rest of the process.
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno != 0 ? errno : EIO;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EAGAIN ? EWOULDBLOCK : errno;
        ::close(fd);
        return err != 0 ? err : EIO;
    }
    return 0;
}

// --- Input ---------------------------------------------------------------------------------
bool press_key(std::string_view key_name) {
    const auto key = platform::key_for_name(key_name);
    if (!key) return false;
    platform::deliver_key(*key, true);
    return true;
}

bool offer_key(std::string_view key_name) {
    const auto key = platform::key_for_name(key_name);
    if (!key) return false;
    platform::deliver_key(*key, false);
    return true;
}

void type_text(std::string_view text) {
    for (char c : text)
        if (auto key = platform::key_for_char(c)) platform::deliver_key(*key, true);
}

bool wait_idle(double seconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(seconds));
    auto all_taken = [] { return platform::key_buffer_empty() && platform::mouse_changes_taken(); };
    // The looks come every millisecond at first, then less often while the program stays
    // busy (a capture of seconds is not watched a thousand times a second).
    auto pause = std::chrono::microseconds(1000);
    auto rest = [&] {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(16000));
    };
    while (!program_finished()) {
        tick();
        // A program waiting in ReadKey polls nothing else: a mouse change it has not taken
        // (the release of the click that opened the rename window) is not waited for; the
        // driver reports it whenever the program next polls the mouse.
        if (platform::key_buffer_empty() && platform::waiting_for_key()) return true;
        if (all_taken()) {
            // An empty poll counts once the screen has stood still across a poll: the
            // program also polls the mouse in passing while it draws (to hide the pointer).
            // A program asleep in the idle pacer has polled so, and polls again only when
            // something arrives.
            const std::uint64_t polls = platform::idle_polls();
            auto settled = [&] {
                return (platform::idle_polls() != polls && platform::quiet_polls() >= 1) ||
                       platform::idle_pacer_asleep();
            };
            while (!program_finished() && !settled() && clock::now() < deadline) {
                tick();
                rest();
            }
            if (program_finished()) return true;
            if (settled() && all_taken()) return true;
        }
        if (clock::now() >= deadline) return false;
        rest();
    }
    return true;
}

bool wait_mouse_taken(double seconds) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(seconds));
    while (!program_finished()) {
        if (platform::mouse_change_may_follow() ||
            (platform::key_buffer_empty() && platform::waiting_for_key()))
            return true;
        if (clock::now() >= deadline) return false;
        tick();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// --- Window and closing --------------------------------------------------------------------
void set_presenter(const presenter& p) {
    platform::registered_presenter = p;
}

bool show_message(const char* title, const std::string& text) {
    if (!platform::registered_presenter.message) return false;
    platform::registered_presenter.message(title, text);
    return true;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    platform::startup_line(line);
}

std::string take_startup_lines(bool program_ended) {
    return platform::take_startup_lines(program_ended);
}

bool program_finished() {
    return platform::program_done.load();
}

void request_close() {
    platform::set_closing(true);
}

bool shell_running() {
    return platform::shell_running();
}

void mouse_move(int x, int y) {
    platform::mouse_move(x, y);
}

void mouse_set_button(mouse_button b, bool down) {
    platform::mouse_set_button(b, down);
}

pointer_state mouse_pointer() {
    return platform::mouse_pointer();
}

std::optional<pointer_warp> take_pointer_warp(std::uint64_t& last) {
    return platform::take_pointer_warp(last);
}

void set_sound_output(void (*hook)(unsigned hz)) {
    platform::set_sound_hook(hook);
}

void tick() {
    // The main thread and a script thread may both tick; one at a time is enough.
    std::unique_lock guard(platform::tick_lock, std::try_to_lock);
    if (!guard.owns_lock()) return;
    static std::uint64_t last_polls = 0;
    static auto last_feed = std::chrono::steady_clock::now();
    if (const auto why = platform::signal_close.exchange(platform::close_reason::none);
        why != platform::close_reason::none)
        platform::begin_closing(why);
    if (!platform::closing() || program_finished()) return;
    // A program that polls gets its Esc keys as it polls; one inside a capture loop does not
    // poll, and gets them from here through the keyboard interrupt.
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t polls = platform::idle_polls();
    if (polls != last_polls) {
        last_polls = polls;
        last_feed = now;
        return;
    }
    if (now - last_feed >= platform::close_key_interval && platform::key_buffer_empty()) {
        last_feed = now;
        platform::feed_close_key();
    }
}

// --- The machine -----------------------------------------------------------------------------
namespace {

// Builds the machine; false (with the devices' one-line message) on a bad device choice.
bool machine_start(const options& opts, std::string& error) {
    if (opts.time_scale != 1.0) set_time_scale(opts.time_scale);
    platform::set_idle_nap_limit(std::chrono::milliseconds(0));
    platform::set_program_args(opts.program_args);
    platform::set_shell_command(opts.shell);
    platform::set_shell_in_terminal(opts.desktop);
    platform::set_printer_sink(opts.printer);
    platform::closing_init();
    platform::set_closing(false);
    set_close_handler(nullptr);
    set_break_handler(nullptr);
    platform::key_buffer_clear();
    platform::mouse_driver_reset_machine();
    platform::vectors_reset(!opts.no_mouse);
    platform::set_pointer_warp_hook(&platform::wake_presenter);
    platform::set_close_key_feeder(&platform::deliver_close_key);
    return platform::devices_init(opts, &error);
}

void machine_stop() {
    platform::devices_shutdown();
    platform::vectors_reset(true);
    platform::key_buffer_clear();
    platform::mouse_driver_reset_machine();
    platform::set_closing(false);
    platform::program_thread_id.store(std::thread::id{});
    platform::take_startup_lines(true); // a run that showed no window keeps none for the next
}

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

// The presenter the run shows its screen through: the headless one for --headless, else the
// registered window if it opens; without either the headless loop runs with no screen (the
// program's InitGraph fails as on a machine without VGA). `screen` says whether one exists.
presenter open_presenter(const options& opts, bool& screen) {
    const presenter window = platform::registered_presenter;
    if (!opts.headless && window.open && window.open(opts)) {
        screen = true;
        presenter p = window;
        if (!p.wake) p.wake = [] {};
        if (!p.close) p.close = [] {};
        return p;
    }
    // The window says itself why it could not open; without one there is nothing to try.
    if (!opts.headless && !window.open)
        std::cerr << "tarvik: this build has no window; run without one: tarvik --headless "
                     "--script=FILE\n";
    screen = opts.headless;
    return headless_presenter();
}

// Runs the script on its own thread beside the presenter's loop and answers its status.
// After a failure the program is closed as the window closes it; one that does not end in
// time (stuck outside any poll) is not waited for.
int drive_script(const platform::script& s, const std::string& name) {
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

} // namespace

test_machine::test_machine(const options& opts) : saved_time_scale_(time_scale()) {
    platform::program_thread_id.store(std::this_thread::get_id());
    platform::program_done.store(false);
    std::string error;
    if (!machine_start(opts, error)) {
        machine_stop();
        platform::program_done.store(true);
        set_time_scale(saved_time_scale_);
        throw std::invalid_argument(error);
    }
    platform::set_screen_available(true);
    // The test's own thread is the program and brings the input between its polls: the
    // pacer naps, as the program polls empty again and again, instead of waiting for input.
    platform::set_idle_nap_limit(platform::test_idle_nap);
}

test_machine::~test_machine() {
    machine_stop();
    platform::program_done.store(true);
    set_time_scale(saved_time_scale_);
}

int run_machine(const options& opts, const std::function<void()>& program) {
    // The script is read and checked whole before anything opens or is written.
    std::optional<platform::script> script;
    if (!opts.script.empty()) {
        std::string text, reason;
        if (!read_script_file(opts.script, text, reason)) {
            std::cerr << "tarvik: cannot read script " << opts.script << ": " << reason << "\n";
            return 3;
        }
        std::string error;
        script = platform::parse_script(text, error);
        if (!script) {
            std::cerr << "tarvik: script " << opts.script << ": " << error << "\n";
            return 3;
        }
    }

    platform::signal_guard signals;
    const double saved_scale = time_scale();
    // Started from the desktop, nobody reads standard output: the window shows the
    // start-up's lines once the program is up.
    if (opts.desktop && !opts.headless && ::isatty(STDOUT_FILENO) == 0)
        platform::startup_lines_begin();
    platform::program_done.store(false);
    std::string device_error;
    if (!machine_start(opts, device_error)) {
        std::cerr << device_error << "\n";
        machine_stop();
        platform::program_done.store(true);
        set_time_scale(saved_scale);
        return 2;
    }

    bool screen = false;
    const presenter shown = open_presenter(opts, screen);
    platform::set_screen_available(screen);

    std::atomic<int> exit_code{0};
    std::thread program_thread([&] {
        platform::program_thread_id.store(std::this_thread::get_id());
        int code = 0;
        try {
            program();
        } catch (const program_halt& h) {
            code = h.code;
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::cerr << "tarvik: " << e.what() << "\n";
            code = 1;
        }
        std::fflush(stdout);
        exit_code.store(code);
        platform::program_done.store(true);
        platform::input_arrived();
        shown.wake();
    });

    std::atomic<int> script_status{0};
    std::thread script_thread;
    if (script)
        script_thread =
            std::thread([&] { script_status.store(drive_script(*script, opts.script)); });
    shown.run();
    if (script_thread.joinable()) script_thread.join();
    // The program thread wakes the presenter as it ends: it is joined before the screen goes.
    program_thread.join();
    shown.close();
    if (program_thread.joinable()) program_thread.join();
    machine_stop();
    set_time_scale(saved_scale);
    return script_status.load() != 0 ? script_status.load() : exit_code.load();
}

} // namespace host
} // namespace tarvik

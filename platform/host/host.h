// The host: what stands around the program thread. It parses the command line, opens the
// window (SDL2) or runs headless from a script, raises the hardware interrupts on host
// threads and feeds keys and the mouse. The analyser's code never includes this header;
// main(), the presenter, tests and benchmarks do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/devices.h"
#include "platform/machine/mouse_driver.h"

namespace tarvik::host {

using lpt_choice = platform::lpt_choice;

// The command line's options: the devices' (source, lpt, zr16: platform::device_options)
// and the host's.
struct options : platform::device_options {
    bool headless = false;
    std::string script;                    // --script=FILE
    int scale = 0;                         // --scale=N; 0: the largest that fits the display
    std::string printer = "LPT1.PRN";      // --printer=SINK
    std::string shell;                     // --shell=CMD
    bool no_mouse = false;                 // --no-mouse
    bool desktop = false;                  // --desktop: started from the desktop menu
    double time_scale = 1.0;               // --time-scale=F: platform clock runs 1/F times faster
    std::vector<std::string> program_args; // what the program sees as ParamStr(1..)
};

// Splits argv: every argument starting with "--" is the host's. Returns the options, or
// a one-line message in `error` (the caller prints it and exits with status 2).
std::optional<options> parse_command_line(int argc, const char* const* argv, std::string& error,
                                          bool& help, bool& version);

// The options file, $XDG_CONFIG_HOME/tarvik/options (~/.config/tarvik/options when the
// variable is unset): host options, one a line ("--lpt=378:/dev/parport0"); blank lines and
// lines starting with "#" are skipped. They are read before the command line, whose options
// override them. Empty when neither variable is set.
std::string options_file_path();
// The file's options in order, to put before the command line's. A missing file gives
// none; a line that is no host option (or --help, --version), or a file that cannot be
// read, is false with a one-line message naming the file and the line.
bool read_options_file(const std::string& path, std::vector<std::string>& args, std::string& error);

// The text of --help (several lines). The text of --version is the program's banner, which
// the program's own main prints.
std::string help_text();

// --desktop: the program's own working directory, $XDG_DATA_HOME/tarvik
// (~/.local/share/tarvik when the variable is unset or not absolute), created when missing,
// becomes the current directory, so that TARVIK.CFG, LPT1.PRN and the datasets land there
// and not in the home directory. False with a one-line message when it cannot be made or
// entered.
std::string desktop_directory();
bool enter_desktop_directory(std::string& error);

// Takes the current directory for this process: an exclusive lock on the directory itself,
// so that two analysers started in one directory do not overwrite each other's TARVIK.CFG
// and datasets. The lock lasts until the process ends, whichever way it ends (the kernel
// drops it); the Dos shell's commands do not inherit it. Returns 0 when the lock is taken,
// EWOULDBLOCK when another process holds it, else the errno of what failed (a directory
// that cannot be opened for listing, a file system without locks).
int lock_current_directory();

// Runs the whole machine: builds the devices, opens the screen, starts the host threads
// and the program thread running `program`, and returns the program's exit code (or 3 for
// a script failure).
int run_machine(const options& opts, const std::function<void()>& program);

// --- Platform clock ----------------------------------------------------------------------
// Delay and the pauses of the program follow the platform clock; tests speed it up.
// time_scale 0.01 makes a 2 s pause take 20 ms of real time. The interval timer (capture
// pacing) always runs in real time.
void set_time_scale(double scale);
double time_scale();

// --- The machine on the calling thread ---------------------------------------------------
// A headless machine whose program thread is the calling thread, for a tool that runs the
// program's routines itself (tarvik-capture) and for the tests' machine: builds the devices
// of `opts`, the vector table with the machine's own handlers, the key buffer, the mouse
// driver (unless opts.no_mouse) and a screen. The destructor stops every host thread and
// restores everything.
//
// The time scale: the machine applies opts.time_scale only when it differs from 1.0, so a
// caller may call set_time_scale before or after building the machine; the destructor puts
// back the scale found at construction. Only one local_machine exists at a time. Options
// the devices refuse (a bad source, port base or kind) throw std::invalid_argument.
class local_machine {
public:
    explicit local_machine(const options& opts = options{});
    ~local_machine();
    local_machine(const local_machine&) = delete;
    local_machine& operator=(const local_machine&) = delete;

private:
    double saved_time_scale_;
};

// Input as the host delivers it (from any thread). Key names are those of the script
// language: a character ("a", "A", "7", ";") or a name (Esc Enter Tab Backspace Space Up
// Down Left Right Home End PgUp PgDn Ins Del F1..F12) with Alt-, Ctrl-, Shift- prefixes.
// Each key is pressed and released: vector 09h runs for the make and the break code.
bool press_key(std::string_view key_name); // false for an unknown name
void type_text(std::string_view text);
void mouse_move(int x, int y);
using mouse_button = platform::mouse_button; // left, right, center
void mouse_set_button(mouse_button b, bool down);
// press_key waits while the key buffer is full (except on the program thread, where the
// key is lost as on a PC, since nobody else would empty the buffer). offer_key never
// waits: a key that finds the buffer full is lost. The window uses offer_key.
bool offer_key(std::string_view key_name);

// Waits until all input given so far has been taken and the program polls for more, at
// most `seconds`. True when idle (or the program has ended), false on timeout.
bool wait_idle(double seconds);
// Waits (on a thread other than the program's) until the program has polled the mouse since
// the last change of it, or waits for keys alone (ReadKey), or has ended; at most `seconds`.
// The driver reports only the present, so a sender that makes its next change only then
// never hides a change from the program (the script host does; so do tests). False on timeout.
bool wait_mouse_taken(double seconds);

// --- The window ------------------------------------------------------------------------
// A presenter shows the machine's screen and runs the main thread's loop: the headless one
// (headless_presenter.h) for --headless, or the one registered from main() before
// run_machine (the SDL2 window, platform/sdl/), so that the host itself never links SDL.
// Without a registered presenter, or when its open() fails (no display), the headless loop
// runs and the program finds no screen. A script runs on its own thread beside the loop.
struct presenter {
    // Opens the window on the main thread; false when no display can be opened.
    bool (*open)(const options& opts) = nullptr;
    // The window's event loop on the main thread; returns once program_finished() is true.
    // It calls host::tick() at least every 20 ms.
    void (*run)() = nullptr;
    // Closes the window (main thread).
    void (*close)() = nullptr;
    // Wakes run() early, from any thread (the program ended, the shell started or ended).
    void (*wake)() = nullptr;
    // Shows `text` in a message box titled `title` and waits until it is dismissed; also
    // before open() (a refusal at start). Null: the presenter shows no messages.
    void (*message)(const char* title, const std::string& text) = nullptr;
};
void set_presenter(const presenter& p);
// The registered presenter's message box; false when it has none (the caller then relies on
// the line it wrote to standard error).
bool show_message(const char* title, const std::string& text);
// A line of the host's own (not the program's): standard error, and among the start-up
// lines that a --desktop run whose standard output is no terminal shows in a window.
void say(const std::string& line);
// For the presenter: the start-up lines to show once (see platform/machine/machine.h),
// empty while the start-up runs, when there were none, and after the first take.
std::string take_startup_lines(bool program_ended);

// For the presenter's loop. mouse_pointer gives where the pointer is drawn: the newest
// position of the mouse, also while the program has not yet polled it.
using pointer_state = platform::pointer_state; // x, y (screen pixels), visible
pointer_state mouse_pointer();
// Where the program last put the pointer (function 4, or a range that moved it), handed
// over at its next poll while the pointer is shown: the presenter moves the host's pointer
// there, so that the hand's next movement starts from it. `last` is the caller's count of
// warps taken; nullopt when there is no new one.
using pointer_warp = platform::pointer_warp; // x, y (screen pixels)
std::optional<pointer_warp> take_pointer_warp(std::uint64_t& last);
bool program_finished();
// Closing the window: the program ends as Esc in the command loop ends it (settings saved).
void request_close();
// True while the command interpreter runs (Exec): the window is hidden meanwhile.
bool shell_running();
// The main thread's housekeeping (signals, keys for a closing program that does not poll).
void tick();
// The speaker: the presenter's square wave (hz 0 stops it). Without it Sound is silent.
void set_sound_output(void (*hook)(unsigned hz));

} // namespace tarvik::host

namespace tarvik::platform {

// The keyboard path: press and release one key. The make code goes to the keyboard
// controller, vector 09h is raised, then the same for the break code. The buffer word for
// the make code is held by the host for the machine's own handler (set_pending_key).
// Serialised: one key at a time from any thread. With may_wait, a thread other than the
// program thread first waits for room in the buffer.
struct pc_key;
void deliver_key(const pc_key& key, bool may_wait);

} // namespace tarvik::platform

// The host: what ties its rooms together around the program thread. run_machine reads the
// script, starts the machine, opens the presenter, runs the program and the script on their
// threads and stops it all; the presenter's registration and what the host hands on to it.
#include "platform/host/host.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <thread>

#include <unistd.h>

#include "platform/host/headless_presenter.h"
#include "platform/host/host_internal.h"
#include "platform/machine/machine.h"
#include "platform/machine/mouse_driver.h"
#include "platform/machine/platform_clock.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/dos_setup.h"
#include "platform/runtime/screen.h"

namespace tarvik::host {
namespace {

presenter registered_presenter;

// The presenter the run shows its screen through: the headless one for --headless, else the
// registered window if it opens; without either the headless loop runs with no screen (the
// program's InitGraph fails as on a machine without VGA). `screen` says whether one exists.
presenter open_presenter(const options& opts, bool& screen) {
    const presenter window = registered_presenter;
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

} // namespace

void internal::wake_presenter() {
    if (registered_presenter.wake) registered_presenter.wake();
}

// --- The presenter ---------------------------------------------------------------------------
void set_presenter(const presenter& p) {
    registered_presenter = p;
}

bool show_message(const char* title, const std::string& text) {
    if (!registered_presenter.message) return false;
    registered_presenter.message(title, text);
    return true;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
    platform::startup_line(line);
}

std::string take_startup_lines(bool program_ended) {
    return platform::take_startup_lines(program_ended);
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

// --- Platform clock --------------------------------------------------------------------------
void set_time_scale(double scale) {
    platform::set_time_scale(scale);
}

double time_scale() {
    return platform::time_scale();
}

// --- The run ---------------------------------------------------------------------------------
int run_machine(const options& opts, const std::function<void()>& program) {
    // The script is read and checked whole before anything opens or is written.
    std::optional<platform::script> script;
    if (!opts.script.empty() && !internal::load_script(opts.script, script)) return 3;

    internal::close_signals signals;
    const double saved_scale = time_scale();
    // Started from the desktop, nobody reads standard output: the window shows the
    // start-up's lines once the program is up.
    if (opts.desktop && !opts.headless && ::isatty(STDOUT_FILENO) == 0)
        platform::startup_lines_begin();
    internal::set_program_done(false);
    std::string device_error;
    if (!internal::machine_start(opts, device_error)) {
        std::cerr << device_error << "\n";
        internal::machine_stop();
        internal::set_program_done(true);
        set_time_scale(saved_scale);
        return 2;
    }

    bool screen = false;
    const presenter shown = open_presenter(opts, screen);
    platform::set_screen_available(screen);

    std::atomic<int> exit_code{0};
    std::thread program_thread([&] {
        internal::set_program_thread(true);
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
        internal::set_program_done(true);
        platform::input_arrived();
        shown.wake();
    });

    std::atomic<int> script_status{0};
    std::thread script_thread;
    if (script)
        script_thread =
            std::thread([&] { script_status.store(internal::drive_script(*script, opts.script)); });
    shown.run();
    if (script_thread.joinable()) script_thread.join();
    // The program thread wakes the presenter as it ends: it is joined before the screen goes.
    program_thread.join();
    shown.close();
    if (program_thread.joinable()) program_thread.join();
    internal::machine_stop();
    set_time_scale(saved_scale);
    return script_status.load() != 0 ? script_status.load() : exit_code.load();
}

} // namespace tarvik::host

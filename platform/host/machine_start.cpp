// Machine start and stop: the machine built before the program runs and taken down after
// it, the program thread's state between, and the machine on the calling thread.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/host/host_internal.h"
#include "platform/machine/devices.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/machine/mouse_driver.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos_setup.h"
#include "platform/runtime/printer.h"
#include "platform/runtime/screen.h"

namespace tarvik::host {
namespace {

// Two atomics say which thread is the program's and whether the program has ended, so other
// threads can ask without a lock. machine_start carries the options into the platform and ends
// with the devices, whose result it returns; machine_stop takes the machine down. local_machine
// holds both around its own life, claiming the calling thread and marking the program as running
// before the start.
std::atomic<std::thread::id> program_thread_id{};
// True at first, so that wait_idle and wait_mouse_taken return at once when no program runs.
std::atomic<bool> program_ended{true};

} // namespace

namespace internal {

void set_program_thread(bool calling) {
    // A default id matches no running thread, so after a clear on_program_thread is false for
    // every caller.
    program_thread_id.store(calling ? std::this_thread::get_id() : std::thread::id{});
}

bool on_program_thread() {
    return program_thread_id.load() == std::this_thread::get_id();
}

void set_program_done(bool done) {
    program_ended.store(done);
}

bool program_done() {
    return program_ended.load();
}

bool machine_start(const options& opts, std::string& error) {
    // A scale of 1.0 leaves the one already in force.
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
    platform::set_pointer_warp_hook(&wake_presenter);
    platform::set_close_key_feeder(&deliver_close_key);
    return platform::devices_init(opts, &error);
}

void machine_stop() {
    platform::devices_shutdown();
    platform::vectors_reset(true);
    platform::key_buffer_clear();
    platform::mouse_driver_reset_machine();
    platform::set_closing(false);
    // Only the thread is cleared here; the caller marks the program as ended.
    set_program_thread(false);
    platform::take_startup_lines(true); // a run that showed no window keeps none for the next
}

} // namespace internal

bool program_finished() {
    return internal::program_done();
}

local_machine::local_machine(const options& opts) : saved_time_scale_(time_scale()) {
    internal::set_program_thread(true);
    internal::set_program_done(false);
    std::string error;
    if (!internal::machine_start(opts, error)) {
        // The destructor does not run when the constructor throws, so its steps are repeated here.
        internal::machine_stop();
        internal::set_program_done(true);
        set_time_scale(saved_time_scale_);
        throw std::invalid_argument(error);
    }
    platform::set_screen_available(true);
}

local_machine::~local_machine() {
    internal::machine_stop();
    internal::set_program_done(true);
    set_time_scale(saved_time_scale_);
}

} // namespace tarvik::host

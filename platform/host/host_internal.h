// What the host's own files share among themselves: the program thread's state, the
// machine's start and stop, the closing signals and the close keys, the script file, the
// presenter's wake. Only platform/host/*.cpp include it; everyone else takes host.h.
#pragma once

#include <signal.h>

#include <optional>
#include <string>

#include "platform/host/host.h"
#include "platform/host/script.h"

namespace tarvik::platform {
struct pc_key;
}

namespace tarvik::host::internal {

// --- The program thread (machine_start.cpp) ----------------------------------------------
// The calling thread becomes the program's (true) or no thread is (false).
void set_program_thread(bool calling);
bool on_program_thread();
// Whether the program has ended (true before any run and after it).
void set_program_done(bool done);
bool program_done();

// --- Machine start and stop (machine_start.cpp) ------------------------------------------
// Builds the machine of `opts`; false (with the devices' one-line message) on a bad device
// choice.
bool machine_start(const options& opts, std::string& error);
void machine_stop();

// --- The key path (key_path.cpp) ---------------------------------------------------------
// Delivers `key` unless another key is on its way through the keyboard path (then that one
// will do); never waits. For the program thread's close keys.
void deliver_key_unless_busy(const platform::pc_key& key);

// --- Closing (closing.cpp) ---------------------------------------------------------------
// SIGINT and SIGTERM close the program while this lives; the handlers before it come back
// after it.
class close_signals {
public:
    close_signals();
    ~close_signals();
    close_signals(const close_signals&) = delete;
    close_signals& operator=(const close_signals&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};
// The machine's close-key feeder (installed by machine_start): Ctrl-C after SIGINT, Esc
// after everything else.
void deliver_close_key();

// --- The script (script_file.cpp) --------------------------------------------------------
// Reads and checks the script of `path` whole; on failure writes its one line to standard
// error and returns false (the run's status is then 3).
bool load_script(const std::string& path, std::optional<platform::script>& out);
// Runs the script on the calling thread and answers its status; after a failure waits a
// while for the program to end, then ends the process with that status.
int drive_script(const platform::script& s, const std::string& name);

// --- The presenter (host.cpp) ------------------------------------------------------------
// Wakes the registered presenter (the machine's hook for a pointer warp).
void wake_presenter();

} // namespace tarvik::host::internal

// Running the tarvik executable under a fault: in a chosen directory, with a file-size limit,
// inside a private mount namespace (a small or read-only file system), as another user; then
// killing it, signalling it, or waiting for it, and reading back what it left.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvik::faults {

namespace fs = std::filesystem;

// A directory under the system's temporary directory, removed with everything in it.
class temp_dir {
public:
    explicit temp_dir(const std::string& tag);
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes);

// The mounts below need a private mount namespace: the test process enters one (once) and
// whatever it mounts there disappears with the process. Needs root (CAP_SYS_ADMIN) and a
// single-threaded test process. Empty on success, else the reason.
std::string enter_private_mount_namespace();
// A tmpfs of `bytes` at `dir` (in the private namespace). Empty on success, else the reason.
std::string mount_tmpfs(const fs::path& dir, std::uint64_t bytes, bool read_only = false);
// `dir` bound read-only onto itself. Empty on success, else the reason.
std::string bind_read_only(const fs::path& dir);
void unmount(const fs::path& dir);
// Writes a filler file into `dir` until the file system there is full (ENOSPC).
void fill_file_system(const fs::path& dir);

struct launch {
    std::vector<std::string> args; // after the executable's name
    std::string exe;               // empty: the tarvik executable of this build
    fs::path cwd;
    std::optional<std::uint64_t> file_size_limit; // RLIMIT_FSIZE; SIGXFSZ is ignored
    std::optional<uid_t> as_user;                 // run under this uid and gid
};

struct outcome {
    bool exited = false; // else killed by `signal_number`
    int exit_code = -1;
    int signal_number = 0;
    bool hung = false; // did not end within the guard and was killed
    std::string out, err;
};

class process {
public:
    // Starts the tarvik executable of this build (or how.exe).
    explicit process(const launch& how);
    ~process();
    process(const process&) = delete;
    process& operator=(const process&) = delete;

    pid_t pid() const { return pid_; }
    void send(int signal_number);
    // Waits until the process ends; after `guard` it is killed and marked hung.
    outcome wait(std::chrono::milliseconds guard = std::chrono::seconds(60));
    // True while it has not ended (reaps it when it has).
    bool running();

private:
    // Reads whatever the pipes hold now, without blocking.
    void drain();

    pid_t pid_ = -1;
    // Standard output and error come through pipes, so that neither a read-only working
    // directory nor a file-size limit touches them.
    int out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
    std::optional<int> status_;
};

// Waits (polling) until `p` exists or the process ends; false if it never appeared.
bool wait_for_file(process& proc, const fs::path& p,
                   std::chrono::milliseconds guard = std::chrono::seconds(30));

const char* tarvik_exe();

} // namespace tarvik::faults

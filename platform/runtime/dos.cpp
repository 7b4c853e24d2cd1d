// DOS services: the interrupt vectors (the table is the machine's, machine/interrupts.h),
// software interrupts, the command line, Exec and Halt.
#include "platform/runtime/dos.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/runtime/dos_setup.h"

extern char** environ;

namespace tarvik {

int DosError = 0;

namespace platform {
namespace {

constexpr std::uint8_t iret_opcode = 0xCF;
// What a real handler's first byte reads as: "push bp", as compiled handlers start.
constexpr std::uint8_t handler_opcode = 0x55;

std::mutex args_lock;
std::vector<std::string> program_args;
std::mutex shell_lock;
std::string shell_command;
std::atomic<bool> shell_active{false};

} // namespace

void set_program_args(std::vector<std::string> args) {
    std::lock_guard guard(args_lock);
    program_args = std::move(args);
}

void set_shell_command(std::string command) {
    std::lock_guard guard(shell_lock);
    shell_command = std::move(command);
}

bool shell_running() {
    return shell_active.load();
}

} // namespace platform

void GetIntVec(std::uint8_t vector, interrupt_handler& handler) {
    handler = platform::vector_handler(vector);
}

void SetIntVec(std::uint8_t vector, interrupt_handler handler) {
    platform::set_vector_handler(vector, handler);
}

std::uint8_t code_byte_at(interrupt_handler handler) {
    // A nil vector reads as IRET too: nothing answers there.
    if (handler == nullptr || handler == &iret_stub) return platform::iret_opcode;
    return platform::handler_opcode;
}

void Intr(std::uint8_t vector, Registers& regs) {
    intr_registers() = regs;
    platform::raise_interrupt(vector);
    regs = intr_registers();
}

int ParamCount() {
    std::lock_guard guard(platform::args_lock);
    return static_cast<int>(platform::program_args.size());
}

std::string ParamStr(int index) {
    if (index == 0) return "tarvik";
    std::lock_guard guard(platform::args_lock);
    if (index < 0 || index > static_cast<int>(platform::program_args.size())) return {};
    return platform::program_args[index - 1];
}

namespace {

bool is_command_interpreter(const std::string& path) {
    static constexpr std::string_view name = "c:\\command.com";
    if (path.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) != name[i]) return false;
    return true;
}

// How long a shell that was asked to end (SIGHUP, as when its terminal goes) has before it
// is killed.
constexpr auto shell_hangup_grace = std::chrono::milliseconds(300);

// Waits for the child until `limit` (none: for ever) or, when `closing_ends` is set, until
// the run is closing; true once it has ended (reaped into `status`). Sleeps in poll on the
// child's pidfd and the closing wake-up; without a pidfd it looks every 20 ms.
bool wait_child(pid_t pid, int& status, std::optional<std::chrono::milliseconds> limit,
                bool closing_ends) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto until =
        std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
    bool ended = false;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            ended = true;
            break;
        }
        if (closing_ends && platform::closing()) break;
        int timeout_ms = -1;
        if (limit) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            timeout_ms = static_cast<int>(left.count());
        }
        if (pidfd < 0) timeout_ms = timeout_ms < 0 ? 20 : std::min(timeout_ms, 20);
        pollfd fds[2] = {{pidfd, POLLIN, 0}, {platform::closing_wake_fd(), POLLIN, 0}};
        const nfds_t n = closing_ends && fds[1].fd >= 0 ? 2 : 1;
        ::poll(pidfd < 0 ? fds + 1 : fds, pidfd < 0 ? n - 1 : n, timeout_ms);
    }
    if (pidfd >= 0) ::close(pidfd);
    return ended;
}

// Runs argv and waits for it; -1 when it could not be started. When the run closes
// meanwhile (the window, SIGTERM, SIGINT), the shell is hung up as when its terminal goes,
// and killed if it is still there after a short grace.
int spawn_and_wait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (!wait_child(pid, status, std::nullopt, true)) {
        ::kill(pid, SIGHUP);
        ::kill(pid, SIGCONT);
        if (!wait_child(pid, status, shell_hangup_grace, false)) {
            ::kill(pid, SIGKILL);
            wait_child(pid, status, std::nullopt, false);
        }
        return 0;
    }
    // A shell that could not run its program exits with 127.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
    return 0;
}

} // namespace

void Exec(const std::string& path, const std::string& command_tail) {
    std::fflush(stdout);
    if (!is_command_interpreter(path)) {
        DosError = 2; // file not found: only the command interpreter exists on this machine
        return;
    }
    std::vector<std::string> args;
    std::string configured;
    {
        std::lock_guard guard(platform::shell_lock);
        configured = platform::shell_command;
    }
    // A command tail "/C command" runs one command, as the interpreter does.
    std::string_view tail = command_tail;
    while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
    const bool one_command =
        tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'c' || tail[1] == 'C');
    if (!configured.empty()) {
        args = {"/bin/sh", "-c", configured};
    } else {
        const char* env_shell = std::getenv("SHELL");
        args = {env_shell && *env_shell ? env_shell : "/bin/sh"};
    }
    if (one_command) {
        tail.remove_prefix(2);
        args = {"/bin/sh", "-c", std::string(tail)};
    }
    platform::shell_active.store(true);
    platform::input_arrived(); // wakes the host so that it hides the window now
    const int result = spawn_and_wait(std::move(args));
    platform::shell_active.store(false);
    platform::input_arrived();
    DosError = result == 0 ? 0 : 2;
}

[[noreturn]] void Halt(int code) {
    std::fflush(stdout);
    throw program_halt{code};
}

} // namespace tarvik

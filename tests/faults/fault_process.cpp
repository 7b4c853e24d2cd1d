/*
 * Runs a program as a child process under chosen faults and collects its output and exit status. A
 * process object forks and execs with the child's output on two pipes. running() empties those
 * pipes and reaps the child, and wait() and wait_for_file() poll through it. The reaped status
 * then keeps send() and the destructor from signalling a pid that is no longer the child's. The
 * mount helpers first move the test process itself into a private mount namespace, and they return
 * a reason instead of throwing.
 */
#include "tests/faults/fault_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

namespace tarvik::faults {

namespace {

// Reads errno when called, so it must run before a clean-up call can overwrite errno;
// bind_read_only builds its text before umount2 for that reason.
std::string errno_text(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

} // namespace

temp_dir::temp_dir(const std::string& tag) {
    std::string pattern = (fs::temp_directory_path() / ("tarvik-" + tag + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so the string holds the real directory name
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error(errno_text("mkdtemp"));
    path_ = pattern;
}

temp_dir::~temp_dir() {
    // The file system calls report into ec because a destructor must not throw. The iterator
    // enters a directory only on the increment, after its permissions were widened.
    std::error_code ec;
    // A read-only directory left by a test is made writable again before removal.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, ec);
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string enter_private_mount_namespace() {
    // Initialised on the first call only: later calls return the same result, a failure included,
    // without unsharing again.
    static std::string result = [] {
        if (::geteuid() != 0) return std::string("not root: no mounts");
        if (::unshare(CLONE_NEWNS) != 0) return errno_text("unshare(CLONE_NEWNS)");
        // Nothing mounted here may reach the system's namespace.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return errno_text("mount --make-rprivate /");
        return std::string();
    }();
    return result;
}

std::string mount_tmpfs(const fs::path& dir, std::uint64_t bytes, bool read_only) {
    if (auto why = enter_private_mount_namespace(); !why.empty()) return why;
    // For 256 * 1024 bytes this gives "size=262144,mode=0755".
    const std::string opts = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, opts.c_str()) != 0)
        return errno_text("mount tmpfs");
    return {};
}

std::string bind_read_only(const fs::path& dir) {
    if (auto why = enter_private_mount_namespace(); !why.empty()) return why;
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return errno_text("mount --bind");
    // Linux ignores MS_RDONLY on the first bind, so a second call has to set it. If that fails,
    // the still writable bind is detached again.
    if (::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        const std::string why = errno_text("remount read-only");
        ::umount2(dir.c_str(), MNT_DETACH);
        return why;
    }
    return {};
}

// The result is ignored, so a test may call this for a directory that was never mounted.
void unmount(const fs::path& dir) {
    ::umount2(dir.c_str(), MNT_DETACH);
}

void fill_file_system(const fs::path& dir) {
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error(errno_text("filler"));
    std::string chunk(4096, 'f');
    // When a write finds no room the size is halved, from 4096 to 2048 and on down to 1, and 1 / 2
    // = 0 ends the loop. A short write counts as progress and the same size is tried again.
    for (std::size_t size = chunk.size(); size > 0;) {
        const ssize_t n = ::write(fd, chunk.data(), size);
        if (n < 0) {
            if (errno != ENOSPC && errno != EFBIG) {
                ::close(fd);
                throw std::runtime_error(errno_text("filler write"));
            }
            size /= 2; // fill the last partial block too
        }
    }
    ::fsync(fd);
    ::close(fd);
}

const char* tarvik_exe() {
    return TARVIK_EXE;
}

namespace {

// A pipe whose read end (first) stays with the test, non-blocking, and whose write end
// (second) goes to the child.
std::pair<int, int> output_pipe() {
    int fds[2];
    // O_CLOEXEC closes these descriptors at exec, while the copies dup2 makes on 1 and 2 lack the
    // flag and stay open. Only the read end becomes non-blocking, so the child sees ordinary
    // blocking writes.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(errno_text("pipe"));
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return {fds[0], fds[1]};
}

// Reads until the pipe is empty or at its end. At the end it sets the caller's descriptor to -1,
// which makes later calls and the destructor skip it.
void read_available(int& fd, std::string& into) {
    if (fd < 0) return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            into.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) { // every writer has gone
            ::close(fd);
            fd = -1;
        }
        return;
    }
}

} // namespace

process::process(const launch& how) {
    // execve does no PATH search and runs after the chdir, so a relative exe is resolved against
    // how.cwd.
    std::vector<std::string> argv_text{how.exe.empty() ? std::string(tarvik_exe()) : how.exe};
    argv_text.insert(argv_text.end(), how.args.begin(), how.args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_text, which must not change from here to the exec.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment without the user's options file (a directory that does not exist
    // holds none), made before the fork: the child may only exec.
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) env_text.emplace_back(*e);
    env_text.emplace_back("XDG_CONFIG_HOME=/nonexistent/tarvik-test-config");
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The parent closes its copies of the write ends after the fork; otherwise its reads would
    // never see the end of the output.
    const auto [out_read, out_write] = output_pipe();
    const auto [err_read, err_write] = output_pipe();
    out_fd_ = out_read;
    err_fd_ = err_read;
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0) throw std::runtime_error(errno_text("/dev/null"));
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(errno_text("fork"));
    if (pid_ == 0) {
        // The child: only async-signal-safe calls from here to exec.
        ::dup2(null_fd, 0);
        ::dup2(out_write, 1);
        ::dup2(err_write, 2);
        // A failed step shows up as the child's exit code: 121 for the directory, 122 for the size
        // limit, 123 for the user, 127 for the exec.
        if (::chdir(how.cwd.c_str()) != 0) ::_exit(121);
        if (how.file_size_limit) {
            ::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit then fails with EFBIG
            struct rlimit lim {
                *how.file_size_limit, *how.file_size_limit
            };
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(122);
        }
        // The groups go first, because a process that has given up uid 0 may no longer change
        // them. Setting the real, effective and saved ids leaves no way back.
        if (how.as_user) {
            if (::setgroups(0, nullptr) != 0 ||
                ::setresgid(*how.as_user, *how.as_user, *how.as_user) != 0 ||
                ::setresuid(*how.as_user, *how.as_user, *how.as_user) != 0)
                ::_exit(123);
        }
        // The test runner may have blocked or ignored the closing signals.
        sigset_t none;
        // The signal mask and ignored signals survive execve, so both are reset here.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_write);
    ::close(err_write);
    ::close(null_fd);
}

process::~process() {
    // An empty status_ means the child has not been reaped, so pid_ is still its own; the waitpid
    // leaves no zombie.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
}

void process::send(int signal_number) {
    if (pid_ > 0 && !status_) ::kill(pid_, signal_number);
}

void process::drain() {
    read_available(out_fd_, out_);
    read_available(err_fd_, err_);
}

bool process::running() {
    // Draining on each poll keeps a child with much output from blocking on a full pipe and never
    // ending.
    drain();
    if (status_) return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        status_ = st;
        return false;
    }
    return true;
}

outcome process::wait(std::chrono::milliseconds guard) {
    outcome o;
    const auto give_up = std::chrono::steady_clock::now() + guard;
    while (running()) {
        if (std::chrono::steady_clock::now() > give_up) {
            o.hung = true;
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
            status_ = st;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // What the pipes still hold; a child of the program that kept them open (a printer
    // command, say) is not waited for.
    drain();
    // status_ is set here: running() returns false only with a status, and the timeout branch
    // stores one. Exit code 3 gives exit_code 3 and signal_number 0; death by SIGKILL gives -1 and
    // 9.
    const int st = *status_;
    o.exited = WIFEXITED(st);
    o.exit_code = o.exited ? WEXITSTATUS(st) : -1;
    o.signal_number = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    o.out = out_;
    o.err = err_;
    return o;
}

bool wait_for_file(process& proc, const fs::path& p, std::chrono::milliseconds guard) {
    const auto give_up = std::chrono::steady_clock::now() + guard;
    while (std::chrono::steady_clock::now() < give_up) {
        std::error_code ec;
        if (fs::exists(p, ec)) return true;
        // The file may have appeared between the check above and the end of the process, so it is
        // looked for once more.
        if (!proc.running()) return fs::exists(p, ec);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

} // namespace tarvik::faults

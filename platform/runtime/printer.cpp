// The printer device Lst: raw bytes to the sink chosen with --printer.
//
// Sinks:
//   "|command"  the bytes go to the standard input of `/bin/sh -c command`, started when
//               the first byte of a print job arrives; the command gets end of file (and is
//               waited for) when the device closes.
//   anything else: a path opened for appending (created when missing): a plain file such as
//               the default LPT1.PRN in the current directory, or a device such as
//               /dev/usb/lp0.
//
// When the sink opens: lazily, at the first byte written, never at printer_unit_init. An
// analyser that is started and never prints therefore leaves no empty LPT1.PRN behind in
// the directory it ran in, and a pipe command runs only once there is something to print.
//
// Buffering: the program writes one byte at a time; the bytes are gathered in a buffer and
// written out when it fills, at every form feed (the end of a page), at flush() (the end of
// a print job, which also closes the sink until the next byte) and when the device closes.
//
// Failures: a sink that cannot be opened or written (a directory that cannot be written,
// a full device, a command that has exited or exits without reading everything) is named
// in one line on standard output, and the rest of that print job is dropped; the program
// goes on. The next print job (after flush()) tries the sink afresh, so one failing job
// does not silence the printer for the rest of the run.
//
// A sink that takes no byte for sink_patience (a FIFO nobody reads, a printer that is
// off, a command that stops reading), or a command that has not ended that long after the
// end of its input, is named in one line and the program goes on; so does closing the run
// (the window, SIGTERM, SIGINT) while the device waits for a sink. Every wait sleeps in
// poll, beside the closing wake-up. A command left running is reaped later, when it ends.
//
// A command's end is found without racing it: the device keeps its own copy of the pipe's
// read end, so a write never raises SIGPIPE or EPIPE, whatever the command does. The write
// end is non-blocking; when the pipe is full the device looks whether the command is still
// there (and then waits for it to read) or has exited (a failure). At close, bytes left
// unread in the pipe after the command has ended are reported as lost.
#include "platform/runtime/printer.h"

#include "platform/machine/machine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvik {

namespace {

constexpr std::size_t buffer_bytes = 64 * 1024;
// How long a sink may take no byte (or a command may take to end) before it is given up.
constexpr auto sink_patience = std::chrono::seconds(5);
// How often a wait looks again at what poll cannot tell (a FIFO's reader, the command).
constexpr int look_again_ms = 50;

using clock_type = std::chrono::steady_clock;

// Sleeps until fd is ready for `events`, `until` passes or the run is closing, at most
// `cap_ms`; fd -1 waits on the closing wake-up alone.
void sleep_on(int fd, short events, clock_type::time_point until, int cap_ms) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now()).count();
    int timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(left, cap_ms)));
    pollfd fds[2] = {{fd, events, 0}, {platform::closing_wake_fd(), POLLIN, 0}};
    ::poll(fds, 2, timeout);
}
constexpr std::uint8_t form_feed = 0x0C;

class printer_sink {
public:
    ~printer_sink() { close(); }

    void set_sink(const std::string& sink) {
        close();
        sink_ = sink;
    }
    const std::string& sink() const { return sink_; }

    void put(std::uint8_t byte) {
        if (failed_) return;
        pending_.push_back(byte);
        if (pending_.size() >= buffer_bytes || byte == form_feed) write_pending();
    }

    void put(std::string_view bytes) {
        for (char c : bytes) put(static_cast<std::uint8_t>(c));
    }

    // End of a print job: everything reaches the sink and the sink closes, so that a pipe
    // command sees the end of its input (one command run per job, as `lp` wants it) and a
    // file may be moved away between jobs. A failure of this job is forgotten: the next job
    // tries again.
    void flush() { close(); }

    void close() {
        if (!failed_) write_pending();
        pending_.clear();
        close_handle(/*quiet=*/failed_);
        failed_ = false;
    }

private:
    bool is_pipe() const { return !sink_.empty() && sink_.front() == '|'; }
    std::string command() const { return sink_.substr(1); }

    void report(const std::string& what, int error) {
        std::string line = "Printer: " + what;
        if (error != 0) line += ": " + std::string(std::strerror(error));
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    void fail(const std::string& what, int error) {
        report(what, error);
        failed_ = true;
        pending_.clear();
        close_handle(/*quiet=*/true);
    }

    // A file or device opens without waiting: a FIFO with no reader (ENXIO) is tried
    // again until it has one, for sink_patience at most.
    bool open() {
        if (fd_ >= 0) return true;
        reap_stragglers();
        if (is_pipe()) return open_pipe();
        const auto until = clock_type::now() + sink_patience;
        for (;;) {
            fd_ =
                ::open(sink_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
            if (fd_ >= 0) return true;
            const int err = errno;
            if (err != ENXIO && err != EINTR) {
                fail("cannot open " + sink_, err);
                return false;
            }
            if (gave_up(until, "nothing reads " + sink_)) return false;
            if (err == ENXIO) sleep_on(-1, 0, until, look_again_ms);
        }
    }

    // Whether a wait for the sink ends here: the run is closing, or `until` has passed; the
    // job then fails with `what` said once.
    bool gave_up(clock_type::time_point until, const std::string& what) {
        if (platform::closing()) {
            fail(what + " (given up: the program is closing)", 0);
            return true;
        }
        if (clock_type::now() >= until) {
            fail(what + " (waited " + std::to_string(sink_patience.count()) + " s)", 0);
            return true;
        }
        return false;
    }

    bool open_pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            fail("cannot start " + command(), errno);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // Whatever the program's own SIGPIPE disposition, the command starts with the default.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
        std::string cmd = command();
        char sh[] = "/bin/sh";
        char dash_c[] = "-c";
        char* argv[] = {sh, dash_c, cmd.data(), nullptr};
        pid_t pid = -1;
        int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            fail("cannot start " + cmd, rc);
            return false;
        }
        ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
        fd_ = ends[1];
        reader_fd_ = ends[0];
        child_ = pid;
        return true;
    }

    // The sink is full: true once it takes bytes again; false when a command has ended or
    // the wait was given up (reported).
    bool wait_for_room() {
        const auto until = clock_type::now() + sink_patience;
        for (;;) {
            if (child_ > 0) {
                int status = 0;
                pid_t r = ::waitpid(child_, &status, WNOHANG);
                if (r == child_) {
                    child_ = -1;
                    child_status_ = status;
                    fail(command() + " ended before it read everything", 0);
                    return false;
                }
            }
            pollfd pfd{fd_, POLLOUT, 0};
            if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLOUT)) return true;
            if (gave_up(until, describe() + " takes no bytes")) return false;
            sleep_on(fd_, POLLOUT, until, child_ > 0 ? look_again_ms : 1000);
        }
    }

    void write_pending() {
        if (pending_.empty()) return;
        if (!open()) return;
        const std::uint8_t* p = pending_.data();
        std::size_t left = pending_.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    if (wait_for_room()) continue;
                    return;
                }
                fail("cannot write to " + describe(), errno);
                return;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        pending_.clear();
    }

    std::string describe() const { return is_pipe() ? command() : sink_; }

    // Closes the sink; for a pipe, waits for the command and, unless the job has already been
    // reported, reports a failing exit or bytes the command left unread.
    void close_handle(bool quiet = false) {
        bool was_pipe = reader_fd_ >= 0;
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (child_ > 0 && quiet) {
            // A failed job has been reported: its command is not waited for.
            stragglers_.push_back(child_);
            child_ = -1;
        }
        if (child_ > 0) {
            // The command has its end of input; it gets sink_patience to finish.
            const auto until = clock_type::now() + sink_patience;
            int status = 0;
            pid_t r = 0;
            for (;;) {
                r = ::waitpid(child_, &status, WNOHANG);
                if (r != 0 && !(r < 0 && errno == EINTR)) break;
                if (platform::closing() || clock_type::now() >= until) break;
                sleep_on(-1, 0, until, look_again_ms);
            }
            if (r == 0) {
                std::string line = command() + " has not ended";
                if (!platform::closing())
                    line += " (waited " + std::to_string(sink_patience.count()) + " s)";
                report(line + "; the program goes on", 0);
                stragglers_.push_back(child_);
                quiet = true; // reported: nothing more to say of this job
            } else if (r > 0) {
                child_status_ = status;
            }
            child_ = -1;
        }
        if (was_pipe) {
            int unread = 0;
            if (::ioctl(reader_fd_, FIONREAD, &unread) != 0) unread = 0;
            ::close(reader_fd_);
            reader_fd_ = -1;
            int status = child_status_;
            child_status_ = 0;
            if (quiet) return;
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                report(command() + " exited with status " + std::to_string(WEXITSTATUS(status)), 0);
            else if (WIFSIGNALED(status))
                report(command() + " ended by signal " + std::to_string(WTERMSIG(status)), 0);
            else if (unread > 0)
                report(command() + " ended without reading " + std::to_string(unread) + " bytes",
                       0);
        }
    }

    // Commands that had not ended when their job closed: reaped once they have.
    void reap_stragglers() {
        std::erase_if(stragglers_, [](pid_t pid) {
            int status = 0;
            return ::waitpid(pid, &status, WNOHANG) != 0;
        });
    }

    std::vector<pid_t> stragglers_;
    std::string sink_ = "LPT1.PRN";
    std::vector<std::uint8_t> pending_;
    int fd_ = -1;
    int reader_fd_ = -1; // the device's own copy of the pipe's read end
    pid_t child_ = -1;
    int child_status_ = 0;
    bool failed_ = false;
};

printer_sink& the_sink() {
    static printer_sink sink;
    return sink;
}

} // namespace

printer_device Lst;

// Printing is the program at work, not waiting: the idle pacer is told so (see machine.h),
// even when the sink has failed and the bytes are dropped.
void printer_device::write(std::uint8_t byte) {
    platform::note_work();
    the_sink().put(byte);
}
void printer_device::write(std::string_view bytes) {
    platform::note_work();
    the_sink().put(bytes);
}
void printer_device::flush() {
    the_sink().flush();
}

namespace platform {

void set_printer_sink(const std::string& sink) {
    the_sink().set_sink(sink);
}

// Nothing is opened here: the sink opens at the first byte (see the top of this file).
void printer_unit_init() {}

void printer_close() {
    the_sink().close();
}

} // namespace platform

} // namespace tarvik

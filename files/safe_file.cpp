#include "files/safe_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

// A descriptor closed on every path.
class fd_handle {
public:
    explicit fd_handle(int fd = -1) : fd_(fd) {}
    ~fd_handle() { close_now(); }
    fd_handle(const fd_handle&) = delete;
    fd_handle& operator=(const fd_handle&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd) {
        close_now();
        fd_ = fd;
    }
    // Closes and reports whether the close succeeded (a failed close may lose data).
    bool close_now() {
        if (fd_ < 0) return true;
        int r = ::close(fd_);
        fd_ = -1;
        return r == 0;
    }

private:
    int fd_;
};

std::string directory_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool write_all(int fd, const unsigned char* p, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the names in a directory durable; a directory that cannot be synced is no failure
// of the files, which are complete and in place.
void sync_directory(const std::string& dir) {
    fd_handle d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.valid()) ::fsync(d.get());
}

std::atomic<unsigned> temp_counter{0};

// A name of replace_file's own beside `path`: the process and a counter make it unique.
std::string next_temp_name(const std::string& path) {
    return path + ".~" + std::to_string(::getpid()) + "." +
           std::to_string(temp_counter.fetch_add(1));
}

// Whether /proc gives the descriptors of this process names (needed to link a file made
// without a name).
bool proc_fd_available() {
    return ::access("/proc/self/fd", X_OK) == 0;
}

bool is_special(const struct stat& st) {
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// A FIFO that nobody reads yet gets this long for a reader to open it (one may be on its
// way); then the write fails (ENXIO) rather than hold the program, and at once once the
// wait is cancelled (the program is closing).
constexpr auto reader_patience = std::chrono::seconds(5);
constexpr auto reader_look_again = std::chrono::milliseconds(20);
std::atomic<bool (*)()> wait_cancelled{nullptr};

// Opens a device or FIFO for writing in place, without waiting in the open.
int open_in_place(const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + reader_patience;
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            // Opened: the bytes are written as to any file, waiting for room if need be.
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO || std::chrono::steady_clock::now() >= until) return -1;
        if (auto cancelled = wait_cancelled.load(); cancelled && cancelled()) return -1;
        std::this_thread::sleep_for(reader_look_again);
    }
}

// Writes to a device or a FIFO in place.
bool write_in_place(const std::string& path, const void* data, std::size_t size) {
    fd_handle out(open_in_place(path));
    if (!out.valid()) return false;
    bool ok = write_all(out.get(), static_cast<const unsigned char*>(data), size);
    int err = errno;
    if (!out.close_now() && ok) return false;
    errno = err;
    return ok;
}

// The complete new contents of one target, written and flushed beside it, not yet under
// the target's name: either a file without a name (linked later) or a named temporary.
struct new_file {
    fd_handle fd;
    bool unnamed = false;
    std::string temp; // the named temporary, when not unnamed
};

// Writes `bytes` into a new file in the target's directory, with the target's mode, owner
// and group when it exists, flushed to the disk.
bool write_new_file(const std::string& target, std::string_view bytes, new_file& out) {
    int fd = proc_fd_available()
                 ? ::open(directory_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                 : -1;
    out.unnamed = fd >= 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        out.temp = next_temp_name(target);
        fd = ::open(out.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            out.temp.clear();
            return false;
        }
    }
    if (fd < 0) {
        out.temp.clear();
        return false;
    }
    out.fd.reset(fd);

    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        struct stat made {};
        // The owner and group first: a change of owner clears the set-id bits, which the
        // mode then puts back. A user who may not give the file away keeps it as theirs.
        if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid))
            (void)::fchown(fd, old.st_uid, old.st_gid);
        ::fchmod(fd, old.st_mode & 07777);
    }
    const bool ok =
        write_all(fd, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) &&
        ::fsync(fd) == 0;
    if (!ok) {
        const int err = errno;
        if (!out.temp.empty()) ::unlink(out.temp.c_str());
        out.temp.clear();
        errno = err;
    }
    return ok;
}

// Gives the complete file the name `name`, which must not exist. An unnamed file is linked
// through its /proc entry (linking the descriptor itself needs a privilege).
bool give_name(new_file& f, const std::string& name) {
    if (f.unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(f.fd.get());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return false;
    } else {
        if (::rename(f.temp.c_str(), name.c_str()) != 0) return false;
    }
    f.unnamed = false;
    f.temp = name;
    return true;
}

// Gives the complete file a fresh name of replace_file's own.
bool give_temp_name(new_file& f, const std::string& target) {
    if (!f.unnamed) return true; // it has one
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (give_name(f, next_temp_name(target))) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Removes a named temporary (a failure is already being reported).
void discard(new_file& f) {
    const int err = errno;
    f.fd.close_now();
    if (!f.temp.empty() && !f.unnamed) ::unlink(f.temp.c_str());
    f.temp.clear();
    errno = err;
}

bool plain_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

std::string link_target(const std::string& given) {
    std::string path = given;
    // A chain of links ends within the system's own limit; a loop stops at it.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat entry {};
        if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return path;
        std::string to(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 4096) + 1,
                       '\0');
        const ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
        if (n <= 0) return path;
        to.resize(static_cast<std::size_t>(n));
        if (to.front() != '/') {
            const std::string dir = directory_of(path);
            to = (path.find('/') == std::string::npos ? std::string() : dir + "/") + to;
        }
        path = to;
    }
    return path;
}

bool write_protected(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 0222) == 0) return true;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

std::string pair_temporary(const std::string& target) {
    return target + ".~pair";
}

void set_wait_cancelled(bool (*cancelled)()) {
    wait_cancelled.store(cancelled);
}

bool replace_file(const std::string& given_path, const void* data, std::size_t size) {
    if (given_path.empty() || given_path.back() == '/') {
        errno = EISDIR;
        return false;
    }
    const std::string path = link_target(given_path);
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && is_special(target)) return write_in_place(path, data, size);
    if (exists && S_ISDIR(target.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (write_protected(path)) {
        errno = EACCES;
        return false;
    }
    new_file f;
    if (!write_new_file(path, {static_cast<const char*>(data), size}, f)) return false;
    // Where the file system allows, the new contents went into a file without a name, which
    // gets one only once it is complete: a process killed in the middle of the write leaves
    // nothing behind.
    if (!give_temp_name(f, path) || !f.fd.close_now() ||
        ::rename(f.temp.c_str(), path.c_str()) != 0) {
        discard(f);
        return false;
    }
    sync_directory(directory_of(path));
    return true;
}

bool replace_pair(const std::string& first, std::string_view first_bytes, const std::string& second,
                  std::string_view second_bytes, std::string& failed) {
    failed.clear();
    // What an earlier save left is settled first, so that its temporaries are not taken
    // for this one's.
    if (finish_pair(first, second) == pair_state::failed) {
        failed = first;
        return false;
    }
    const std::string targets[2] = {link_target(first), link_target(second)};
    const std::string_view bytes[2] = {first_bytes, second_bytes};
    const std::string* given[2] = {&first, &second};
    bool special = false;
    for (int i = 0; i < 2; ++i) {
        struct stat st {};
        if (targets[i].empty() || targets[i].back() == '/') {
            failed = *given[i];
            errno = EISDIR;
            return false;
        }
        if (::stat(targets[i].c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            failed = *given[i];
            errno = EISDIR;
            return false;
        }
        special = special || is_special(st);
        if (write_protected(targets[i])) {
            failed = *given[i];
            errno = EACCES;
            return false;
        }
    }
    if (special) {
        // A device or FIFO takes its bytes as they come: there is no pair to keep whole.
        for (int i = 0; i < 2; ++i)
            if (!replace_file(*given[i], bytes[i].data(), bytes[i].size())) {
                failed = *given[i];
                return false;
            }
        return true;
    }

    new_file files[2];
    for (int i = 0; i < 2; ++i)
        if (!write_new_file(targets[i], bytes[i], files[i])) {
            failed = *given[i];
            if (i == 1) discard(files[0]);
            return false;
        }
    // Both are complete and on the disk. The first gets its pair name, then the second:
    // from that moment on the save is done, whatever happens to the renames.
    for (int i = 0; i < 2; ++i) {
        const std::string name = pair_temporary(targets[i]);
        ::unlink(name.c_str()); // finish_pair left nothing; a stray file is no save
        if (!give_name(files[i], name) || !files[i].fd.close_now()) {
            failed = *given[i];
            discard(files[i]);
            if (i == 1) discard(files[0]);
            return false;
        }
        sync_directory(directory_of(targets[i]));
    }
    for (int i = 0; i < 2; ++i)
        if (::rename(files[i].temp.c_str(), targets[i].c_str()) != 0) {
            failed = *given[i];
            // Before the first rename nothing has changed: the save is undone. After it,
            // the second's temporary stays for finish_pair to put in place.
            if (i == 0) {
                discard(files[1]);
                discard(files[0]);
            }
            return false;
        }
    sync_directory(directory_of(targets[0]));
    if (directory_of(targets[1]) != directory_of(targets[0]))
        sync_directory(directory_of(targets[1]));
    return true;
}

pair_state finish_pair(const std::string& first, const std::string& second) {
    const std::string t1 = link_target(first), t2 = link_target(second);
    const std::string p1 = pair_temporary(t1), p2 = pair_temporary(t2);
    struct stat st {};
    const bool has1 = ::lstat(p1.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const bool has2 = ::lstat(p2.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (has2) {
        // The second's temporary is named only once both files are complete: the save had
        // come to its renames. The first's temporary is still there when its rename had not
        // been done yet.
        if (has1 && ::rename(p1.c_str(), t1.c_str()) != 0) return pair_state::failed;
        if (::rename(p2.c_str(), t2.c_str()) != 0) return pair_state::failed;
        sync_directory(directory_of(t1));
        if (directory_of(t2) != directory_of(t1)) sync_directory(directory_of(t2));
        return pair_state::completed;
    }
    if (has1) {
        if (::unlink(p1.c_str()) != 0) return pair_state::failed;
        return pair_state::undone;
    }
    return pair_state::whole;
}

void remove_stale_temporaries(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // NAME.~PID.N
        const auto mark = name.rfind(".~");
        if (mark == std::string::npos || mark == 0) continue;
        const std::string_view tail = std::string_view(name).substr(mark + 2);
        const auto dot = tail.find('.');
        if (dot == std::string_view::npos || !plain_digits(tail.substr(0, dot)) ||
            !plain_digits(tail.substr(dot + 1)) || dot > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(std::string(tail.substr(0, dot))));
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue; // its writer may still run
        std::error_code ignored;
        if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
    }
}

} // namespace tarvik

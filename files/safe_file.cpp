#include "files/safe_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime/crt.h"

namespace tarvik {

namespace {

// A descriptor closed on every path.
class fd_handle {
public:
    explicit fd_handle(int fd) : fd_(fd) {}
    ~fd_handle() { close_now(); }
    fd_handle(const fd_handle&) = delete;
    fd_handle& operator=(const fd_handle&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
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

std::atomic<unsigned> temp_counter{0};

// A FIFO that nobody reads yet gets this long for a reader to open it (one may be on its
// way); then the write fails (ENXIO) rather than hold the program, and at once when the
// program is closing.
constexpr auto reader_patience = std::chrono::seconds(5);
constexpr auto reader_look_again = std::chrono::milliseconds(20);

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
        if (errno != ENXIO || closing_requested() || std::chrono::steady_clock::now() >= until)
            return -1;
        std::this_thread::sleep_for(reader_look_again);
    }
}

} // namespace

bool replace_file(const std::string& given_path, const void* data, std::size_t size) {
    if (given_path.empty() || given_path.back() == '/') {
        errno = EISDIR;
        return false;
    }
    // A symbolic link is followed, so that the file it names is replaced and the link
    // stays a link.
    std::string path = given_path;
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    // A device or a pipe named as the file is written in place: there is nothing to
    // replace, and a device node must never be swapped for a plain file.
    struct stat target {};
    if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) &&
        !S_ISDIR(target.st_mode)) {
        fd_handle out(open_in_place(path));
        if (!out.valid()) return false;
        bool ok = write_all(out.get(), static_cast<const unsigned char*>(data), size);
        int err = errno;
        if (!out.close_now() && ok) return false;
        errno = err;
        return ok;
    }
    // The temporary name sits beside the target, so the rename never crosses a file
    // system; O_EXCL makes sure it is ours alone.
    auto next_temp_name = [&path] {
        return path + ".~" + std::to_string(::getpid()) + "." +
               std::to_string(temp_counter.fetch_add(1));
    };
    // Where the file system allows, the new contents go into a file without a name, which
    // gets one only once it is complete: a process killed in the middle of the write leaves
    // nothing behind. Elsewhere a named temporary file is written.
    std::string temp;
    int fd = ::access("/proc/self/fd", X_OK) == 0
                 ? ::open(directory_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                 : -1;
    const bool unnamed = fd >= 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = next_temp_name();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    fd_handle out(fd);

    if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
        ::fchmod(out.get(), target.st_mode & 07777);

    bool ok = write_all(out.get(), static_cast<const unsigned char*>(data), size) &&
              ::fsync(out.get()) == 0;
    int err = ok ? 0 : errno;
    if (ok && unnamed) {
        // The complete file gets its temporary name through its /proc entry (linking the
        // descriptor itself needs a privilege).
        const std::string self = "/proc/self/fd/" + std::to_string(out.get());
        ok = false;
        for (int attempt = 0; attempt < 100 && !ok; ++attempt) {
            temp = next_temp_name();
            ok = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!ok && errno != EEXIST) break;
        }
        if (!ok) {
            err = errno;
            temp.clear(); // nothing was named
        }
    }
    if (!out.close_now() && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        if (!temp.empty()) ::unlink(temp.c_str());
        errno = err;
        return false;
    }
    // Make the rename itself durable; a directory that cannot be synced is no failure of
    // the file, which is complete and in place.
    fd_handle dir(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());
    return true;
}

} // namespace tarvik

// The directory lock: the desktop's working directory of the program, and the lock that
// keeps a second analyser out of a directory in use.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"

namespace tarvik::host {

std::string desktop_directory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/tarvik";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.local/share/tarvik";
}

bool enter_desktop_directory(std::string& error) {
    const std::string dir = desktop_directory();
    if (dir.empty()) {
        error = "tarvik: --desktop: neither XDG_DATA_HOME nor HOME names a directory";
        return false;
    }
    // Each missing level is made private to the user, as the data directory should be.
    for (std::size_t at = 1; at != std::string::npos;) {
        at = dir.find('/', at + 1);
        const std::string level = dir.substr(0, at);
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "tarvik: cannot create " + level + ": " + std::strerror(errno);
            return false;
        }
    }
    if (::chdir(dir.c_str()) != 0) {
        error = "tarvik: cannot work in " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

int lock_current_directory() {
    // Never closed: the descriptor holds the lock for the rest of the process.
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno != 0 ? errno : EIO;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno == EAGAIN ? EWOULDBLOCK : errno;
        ::close(fd);
        return err != 0 ? err : EIO;
    }
    return 0;
}

} // namespace tarvik::host

#include "files/text_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik {

namespace {

// 0 when st is a regular file within the bound, else the errno that says why not.
int refusal(const struct stat& st, std::optional<std::uint64_t> max_bytes) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (max_bytes && static_cast<std::uint64_t>(st.st_size) > *max_bytes) return EFBIG;
    return 0;
}

} // namespace

std::FILE* open_for_reading(const std::string& path, std::optional<std::uint64_t> max_bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    if (const int why = refusal(st, max_bytes)) {
        errno = why;
        return nullptr;
    }
    // The path may have changed since: the open does not wait, and what it opened is
    // looked at again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    int why = ::fstat(fd, &st) != 0 ? errno : refusal(st, max_bytes);
    if (why == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) why = errno;
    std::FILE* f = why == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (why == 0) why = errno;
        ::close(fd);
        errno = why;
    }
    return f;
}

} // namespace tarvik

// Real parallel ports through ppdev and through direct port access.
#include "platform/real_ports.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace tarvik::platform {
namespace {

// Opens a real PC parallel port as a real_lpt, either through the Linux ppdev driver or by direct
// port instructions. Each system call is reached through a table of function pointers, so a
// replacement set can stand in for the kernel. The open functions copy the current table into the
// port object they return, and that object uses the copy for its reads, its writes and the release
// in its destructor. A replaced port table therefore affects later opens only. A failed open
// returns null and leaves its reason in the message.
int sys_open(const char* path, int flags) {
    return ::open(path, flags);
}
int sys_ioctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}
int sys_close(int fd) {
    return ::close(fd);
}

#if defined(__x86_64__) || defined(__i386__)
int sys_ioperm(unsigned long from, unsigned long count, int on) {
    return ::ioperm(from, count, on);
}
std::uint8_t sys_inb(std::uint16_t port) {
    return ::inb(port);
}
void sys_outb(std::uint8_t value, std::uint16_t port) {
    ::outb(value, port);
}
#else
// Without x86 port instructions the permission request fails, so open_io_lpt reports the port as
// absent and builds no io_lpt.
int sys_ioperm(unsigned long, unsigned long, int) {
    errno = ENOSYS;
    return -1;
}
std::uint8_t sys_inb(std::uint16_t) {
    return 0xFF;
}
void sys_outb(std::uint8_t, std::uint16_t) {}
#endif

int sys_lock_memory() {
    return ::mlockall(MCL_CURRENT | MCL_FUTURE);
}
int sys_unlock_memory() {
    return ::munlockall();
}
// Level 0 returns the thread to SCHED_OTHER, which accepts no other priority; a higher level
// selects SCHED_FIFO. Failure comes back as the error number itself, not as -1 with errno.
int sys_set_priority(pthread_t thread, int level) {
    sched_param param{};
    param.sched_priority = level;
    return ::pthread_setschedparam(thread, level > 0 ? SCHED_FIFO : SCHED_OTHER, &param);
}

const real_time_calls system_rt{sys_lock_memory, sys_unlock_memory, sys_set_priority};
real_time_calls current_rt = system_rt;
const ppdev_calls system_pp{sys_open, sys_ioctl, sys_close};
const io_calls system_io{sys_ioperm, sys_inb, sys_outb};
ppdev_calls current_pp = system_pp;
io_calls current_io = system_io;

// What a user can try when a ppdev device cannot be opened: the device nodes belong to the
// lp group, and they exist only while the parport_pc and ppdev modules are loaded. Other
// failures get no advice: the reason already says it (a busy port, a path that is no port).
std::string ppdev_open_hint(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return "; try: sudo adduser $USER lp, then log in again";
    case ENOENT:
    case ENODEV:
    case ENXIO: return "; try: sudo modprobe -a parport_pc ppdev";
    default: return "";
    }
}

// Direct port access needs the CAP_SYS_RAWIO capability, which in practice means root.
std::string ioperm_hint(int error) {
    return error == EPERM ? "; it needs the CAP_SYS_RAWIO capability: try it as root" : "";
}

// Pads to four hex digits: 0x378 gives 0378H.
std::string port_name(std::uint16_t base) {
    char text[16];
    std::snprintf(text, sizeof text, "%04XH", static_cast<unsigned>(base));
    return text;
}

// Owns the claimed descriptor. Copying is deleted because a second owner would release and close
// it twice.
class ppdev_lpt final : public real_lpt {
public:
    ppdev_lpt(const ppdev_calls& calls, int fd) : calls_(calls), fd_(fd) {}
    ~ppdev_lpt() override {
        calls_.ioctl(fd_, PPRELEASE, nullptr);
        calls_.close(fd_);
    }
    ppdev_lpt(const ppdev_lpt&) = delete;
    ppdev_lpt& operator=(const ppdev_lpt&) = delete;

    std::uint8_t read(int offset) override {
        // If the ioctl fails, this value stays, and data and status read FFh like an absent port.
        unsigned char v = 0xFF;
        switch (offset) {
        case 0: calls_.ioctl(fd_, PPRDATA, &v); return v;
        case 1: calls_.ioctl(fd_, PPRSTATUS, &v); return v;
        case 2:
            calls_.ioctl(fd_, PPRCONTROL, &v);
            // Only the low four bits come from ppdev. Bits 4 and 5 are those of the last control
            // write, and bits 6 and 7 read as ones: after writing 2Ch, ppdev holds 0Ch and the
            // result is ECh.
            return static_cast<std::uint8_t>((v & 0x0F) | (upper_ & 0x30) | 0xC0);
        default: return 0xFF;
        }
    }
    void write(int offset, std::uint8_t value) override {
        if (offset == 0) {
            unsigned char v = value;
            calls_.ioctl(fd_, PPWDATA, &v);
        } else if (offset == 2) {
            // ppdev takes the direction through its own request, PPDATADIR, so bit 5 is kept out
            // of the control write.
            unsigned char v = value & 0x0F;
            calls_.ioctl(fd_, PPWCONTROL, &v);
            const int reverse = (value & 0x20) != 0 ? 1 : 0;
            if (reverse != direction_) {
                int arg = reverse;
                calls_.ioctl(fd_, PPDATADIR, &arg);
                direction_ = reverse;
            }
            upper_ = value;
        }
    }

private:
    ppdev_calls calls_;
    int fd_;
    // Matches neither 0 nor 1, so the first control write sends the direction in any case.
    int direction_ = -1; // not yet set through this descriptor
    std::uint8_t upper_ = 0;
};

class io_lpt final : public real_lpt {
public:
    io_lpt(const io_calls& calls, std::uint16_t base) : calls_(calls), base_(base) {}
    ~io_lpt() override { calls_.ioperm(base_, 3, 0); }
    io_lpt(const io_lpt&) = delete;
    io_lpt& operator=(const io_lpt&) = delete;
    // The offset must be 0 to 2: permission covers three ports, 378h to 37Ah for base 378h, and an
    // access outside the permitted ports faults the process.
    std::uint8_t read(int offset) override {
        return calls_.inb(static_cast<std::uint16_t>(base_ + offset));
    }
    void write(int offset, std::uint8_t value) override {
        if (offset == 0 || offset == 2)
            calls_.outb(value, static_cast<std::uint16_t>(base_ + offset));
    }

private:
    io_calls calls_;
    std::uint16_t base_;
};

} // namespace

const ppdev_calls& system_ppdev_calls() {
    return system_pp;
}
const io_calls& system_io_calls() {
    return system_io;
}
const real_time_calls& system_real_time_calls() {
    return system_rt;
}
void set_real_time_calls(const real_time_calls& calls) {
    current_rt = calls;
}
const real_time_calls& current_real_time_calls() {
    return current_rt;
}
void set_ppdev_calls(const ppdev_calls& calls) {
    current_pp = calls;
}
void set_io_calls(const io_calls& calls) {
    current_io = calls;
}

std::unique_ptr<real_lpt> open_ppdev_lpt(std::uint16_t base, const std::string& path,
                                         std::string& message) {
    const ppdev_calls calls = current_pp;
    const std::string name = "LPT " + port_name(base) + ": " + path;
    const int fd = calls.open(path.c_str(), O_RDWR);
    if (fd < 0) {
        // Saved at once, since building the strings below may change errno.
        const int error = errno;
        message = name + " cannot be opened (" + std::strerror(error) + "); the port is absent" +
                  ppdev_open_hint(error);
        return nullptr;
    }
    // Exclusive access has to be requested before the claim; ppdev refuses it on a port already
    // claimed.
    if (calls.ioctl(fd, PPEXCL, nullptr) < 0 || calls.ioctl(fd, PPCLAIM, nullptr) < 0) {
        message = name + " cannot be claimed (" + std::strerror(errno) + "); the port is absent";
        calls.close(fd);
        return nullptr;
    }
    // Success also leaves a message here, so callers must test the pointer, not the text.
    message = name + " through ppdev: the control lines (signals 0..3) read back as last "
                     "written, not from the pins";
    return std::make_unique<ppdev_lpt>(calls, fd);
}

std::unique_ptr<real_lpt> open_io_lpt(std::uint16_t base, std::string& message) {
    const io_calls calls = current_io;
    // ioperm applies to the calling thread and is inherited by threads it starts later, so the
    // thread using the port must be this one or one created afterwards.
    if (calls.ioperm(base, 3, 1) < 0) {
        const int error = errno;
        message = "LPT " + port_name(base) +
                  ": no direct port access (ioperm: " + std::strerror(error) +
                  "); the port is absent" + ioperm_hint(error);
        return nullptr;
    }
    message.clear();
    return std::make_unique<io_lpt>(calls, base);
}

} // namespace tarvik::platform

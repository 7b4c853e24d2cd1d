// Real parallel ports: through Linux ppdev (/dev/parportN) or through direct port access
// (ioperm, inb, outb). The system calls go through a small table that tests replace with
// fakes, so the mapping of register operations to ioctls and port instructions is tested
// without a port.
//
//   register op        ppdev                                  io
//   read data          PPRDATA                                inb(base)
//   write data         PPWDATA                                outb(base)
//   read status        PPRSTATUS                              inb(base + 1)
//   read control       PPRCONTROL (the driver's copy of       inb(base + 2)
//                      bits 0..3: reads back as last written)
//   write control      PPWCONTROL with bits 0..3, and          outb(base + 2)
//                      PPDATADIR when bit 5 changes (bit 5
//                      never goes through PPWCONTROL)
//   open               open O_RDWR, PPEXCL, PPCLAIM               ioperm(base, 3, 1)
//   close              PPRELEASE, close                         ioperm(base, 3, 0)
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik::platform {

struct ppdev_calls {
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    int (*close)(int fd);
};
struct io_calls {
    int (*ioperm)(unsigned long from, unsigned long count, int turn_on);
    std::uint8_t (*inb)(std::uint16_t port);
    void (*outb)(std::uint8_t value, std::uint16_t port);
};
const ppdev_calls& system_ppdev_calls();
const io_calls& system_io_calls();
// Replace the layers for the ports opened after the call (tests); reset with the system's.
void set_ppdev_calls(const ppdev_calls& calls);
void set_io_calls(const io_calls& calls);

// Memory lock and real-time priority for captures on real ports (devices.cpp); a table
// like the two above, so that tests never lock or raise their own process.
struct real_time_calls {
    int (*lock_memory)();                             // mlockall(MCL_CURRENT | MCL_FUTURE)
    int (*unlock_memory)();                           // munlockall
    int (*set_priority)(pthread_t thread, int level); // SCHED_FIFO at level; 0: SCHED_OTHER
};
const real_time_calls& system_real_time_calls();
void set_real_time_calls(const real_time_calls& calls);
const real_time_calls& current_real_time_calls();

// A real port's registers; released (PPRELEASE and close, or ioperm off) by the destructor.
class real_lpt {
public:
    virtual ~real_lpt() = default;
    virtual std::uint8_t read(int offset) = 0; // 0 data, 1 status, 2 control
    virtual void write(int offset, std::uint8_t value) = 0;
};

// Opens the port at `base` through ppdev device `path` or through direct access. On
// failure returns nullptr and puts the one line to show in `message`; on success
// `message` holds the line that tells what the port reads (empty when nothing to say).
std::unique_ptr<real_lpt> open_ppdev_lpt(std::uint16_t base, const std::string& path,
                                         std::string& message);
std::unique_ptr<real_lpt> open_io_lpt(std::uint16_t base, std::string& message);

} // namespace tarvik::platform

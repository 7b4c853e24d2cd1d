// Real parallel ports against fakes of the layers under them: the register operations of
// ports 378h..37Ah (and the other bases) as ppdev ioctls and as port instructions, the
// claim and release around them, and the one line and absent port when a device cannot
// be opened, claimed or permitted.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <vector>

#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/real_lpt.h"
#include "platform/runtime/ports.h"

namespace tarvik::platform {
namespace {

// --- A fake ppdev driver --------------------------------------------------------------------
constexpr unsigned long op_open = 1, op_close = 2; // beside the ioctl request numbers

struct pp_call {
    unsigned long op; // op_open, op_close or the ioctl request
    int arg;          // the byte or int passed in, -1 when none
    bool operator==(const pp_call&) const = default;
};

struct fake_ppdev {
    std::vector<pp_call> calls;
    std::string path;
    int flags = 0;
    int open_errno = 0;             // open fails with this
    unsigned long fail_request = 0; // this ioctl fails with fail_errno
    int fail_errno = 0;
    unsigned char data_pins = 0xA5, status_pins = 0x5F, control_copy = 0x00;
};
fake_ppdev pp;
constexpr int fake_fd = 42;

int pp_open(const char* path, int flags) {
    pp.calls.push_back({op_open, -1});
    pp.path = path;
    pp.flags = flags;
    if (pp.open_errno != 0) {
        errno = pp.open_errno;
        return -1;
    }
    return fake_fd;
}

int pp_ioctl(int fd, unsigned long request, void* arg) {
    EXPECT_EQ(fd, fake_fd);
    int value = -1;
    if (request == PPWDATA || request == PPWCONTROL) value = *static_cast<unsigned char*>(arg);
    if (request == PPDATADIR) value = *static_cast<int*>(arg);
    pp.calls.push_back({request, value});
    if (request == pp.fail_request) {
        errno = pp.fail_errno;
        return -1;
    }
    if (request == PPRDATA) *static_cast<unsigned char*>(arg) = pp.data_pins;
    if (request == PPRSTATUS) *static_cast<unsigned char*>(arg) = pp.status_pins;
    if (request == PPRCONTROL) *static_cast<unsigned char*>(arg) = pp.control_copy;
    if (request == PPWCONTROL) pp.control_copy = static_cast<unsigned char>(value);
    return 0;
}

int pp_close(int fd) {
    EXPECT_EQ(fd, fake_fd);
    pp.calls.push_back({op_close, -1});
    return 0;
}

// --- A fake of ioperm, inb and outb -----------------------------------------------------------
struct io_call {
    char op; // 'p' ioperm(from, count, on), 'i' inb(port), 'o' outb(value, port)
    unsigned long a, b;
    int c;
    bool operator==(const io_call&) const = default;
};
struct fake_io {
    std::vector<io_call> calls;
    int ioperm_errno = 0;
};
fake_io io;

int io_ioperm(unsigned long from, unsigned long count, int on) {
    io.calls.push_back({'p', from, count, on});
    if (on != 0 && io.ioperm_errno != 0) {
        errno = io.ioperm_errno;
        return -1;
    }
    return 0;
}
std::uint8_t io_inb(std::uint16_t port) {
    io.calls.push_back({'i', port, 0, 0});
    return static_cast<std::uint8_t>(port ^ 0x5A); // some pin levels, told apart by port
}
void io_outb(std::uint8_t value, std::uint16_t port) {
    io.calls.push_back({'o', value, port, 0});
}

// Memory lock and priority: what was asked, and what to answer.
struct fake_real_time {
    int lock_result = 0, priority_result = 0;
    int locks = 0, unlocks = 0;
    std::vector<int> levels; // set_priority's levels, in order
};
fake_real_time rt;
int rt_lock() {
    ++rt.locks;
    if (rt.lock_result != 0) errno = rt.lock_result;
    return rt.lock_result == 0 ? 0 : -1;
}
int rt_unlock() {
    ++rt.unlocks;
    return 0;
}
int rt_priority(pthread_t, int level) {
    rt.levels.push_back(level);
    return level == 0 ? 0 : rt.priority_result;
}

class RealPorts : public testing::Test {
protected:
    void SetUp() override {
        pp = fake_ppdev{};
        io = fake_io{};
        set_ppdev_calls({pp_open, pp_ioctl, pp_close});
        set_io_calls({io_ioperm, io_inb, io_outb});
        rt = fake_real_time{};
        set_real_time_calls({rt_lock, rt_unlock, rt_priority});
    }
    void TearDown() override {
        devices_shutdown();
        set_ppdev_calls(system_ppdev_calls());
        set_io_calls(system_io_calls());
        set_real_time_calls(system_real_time_calls());
    }
    // devices_init with one port of `kind` at `base`; what it printed on standard error.
    // The machine's lines are the host's, never on standard output, which carries the
    // program's console texts.
    std::string start(std::uint16_t base, const std::string& kind) {
        host::options o;
        o.source = "static:FFFF";
        o.lpt.push_back({base, kind});
        std::string error;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = devices_init(o, &error);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(ok) << error;
        return printed;
    }
};

int lines_in(const std::string& text) {
    int n = 0;
    for (const char ch : text) n += ch == '\n';
    return n;
}

struct register_step {
    const char* what;
    bool write;
    int offset;         // 0 data, 1 status, 2 control
    std::uint8_t value; // written, or expected back from a read
    std::vector<pp_call> ioctls;
};

// Run in order on one port: the direction follows bit 5 of the control writes.
TEST_F(RealPorts, PpdevMapsRegisterOperationsToIoctls) {
    const register_step steps[] = {
        {"write data", true, 0, 0x5A, {{PPWDATA, 0x5A}}},
        {"read data", false, 0, 0xA5, {{PPRDATA, -1}}},
        {"read status: the register as the port has it", false, 1, 0x5F, {{PPRSTATUS, -1}}},
        {"first control write sets the direction",
         true,
         2,
         0x0C,
         {{PPWCONTROL, 0x0C}, {PPDATADIR, 0}}},
        {"bit 5 set: input through PPDATADIR only",
         true,
         2,
         0x24,
         {{PPWCONTROL, 0x04}, {PPDATADIR, 1}}},
        {"same direction: control bits only", true, 2, 0x2F, {{PPWCONTROL, 0x0F}}},
        {"control reads the driver's copy, bits 4 and 5 as written",
         false,
         2,
         0xEF,
         {{PPRCONTROL, -1}}},
        {"bits 4, 6, 7 never reach PPWCONTROL",
         true,
         2,
         0xD3,
         {{PPWCONTROL, 0x03}, {PPDATADIR, 0}}},
        {"read control after it", false, 2, 0xD3, {{PPRCONTROL, -1}}},
        {"status is read-only", true, 1, 0x00, {}},
    };
    const std::string printed = start(0x378, "/dev/fake-parport");
    EXPECT_EQ(pp.path, "/dev/fake-parport");
    EXPECT_EQ(pp.flags & O_ACCMODE, O_RDWR);
    EXPECT_EQ(pp.calls, (std::vector<pp_call>{{op_open, -1}, {PPEXCL, -1}, {PPCLAIM, -1}}));
    EXPECT_EQ(lines_in(printed), 1) << printed;
    EXPECT_NE(printed.find("/dev/fake-parport"), std::string::npos) << printed;
    EXPECT_NE(printed.find("last written"), std::string::npos) << printed;

    for (const auto& s : steps) {
        pp.calls.clear();
        const auto port = static_cast<std::uint16_t>(0x378 + s.offset);
        if (s.write) {
            outportb(port, s.value);
        } else {
            EXPECT_EQ(inportb(port), s.value) << s.what;
        }
        EXPECT_EQ(pp.calls, s.ioctls) << s.what;
    }

    pp.calls.clear();
    devices_shutdown();
    EXPECT_EQ(pp.calls, (std::vector<pp_call>{{PPRELEASE, -1}, {op_close, -1}}));
    pp.calls.clear();
    devices_shutdown();
    EXPECT_TRUE(pp.calls.empty());
}

struct ppdev_failure {
    const char* what;
    int open_errno;
    unsigned long fail_request;
    int fail_errno;
    std::vector<pp_call> calls; // made while opening
};

TEST_F(RealPorts, PpdevThatCannotBeOpenedOrClaimedGivesOneLineAndAnAbsentPort) {
    const ppdev_failure cases[] = {
        {"missing", ENOENT, 0, 0, {{op_open, -1}}},
        {"not permitted", EACCES, 0, 0, {{op_open, -1}}},
        {"another owner", 0, PPEXCL, EBUSY, {{op_open, -1}, {PPEXCL, -1}, {op_close, -1}}},
        {"claim refused",
         0,
         PPCLAIM,
         ENXIO,
         {{op_open, -1}, {PPEXCL, -1}, {PPCLAIM, -1}, {op_close, -1}}},
    };
    for (const auto& c : cases) {
        pp = fake_ppdev{};
        pp.open_errno = c.open_errno;
        pp.fail_request = c.fail_request;
        pp.fail_errno = c.fail_errno;
        const std::string printed = start(0x278, "/dev/parport7");
        EXPECT_EQ(pp.calls, c.calls) << c.what;
        EXPECT_EQ(lines_in(printed), 1) << c.what << ": " << printed;
        EXPECT_NE(printed.find("/dev/parport7"), std::string::npos) << printed;
        const char* reason = std::strerror(c.open_errno != 0 ? c.open_errno : c.fail_errno);
        EXPECT_NE(printed.find(reason), std::string::npos) << c.what << ": " << printed;
        EXPECT_NE(printed.find("absent"), std::string::npos) << printed;

        pp.calls.clear();
        for (std::uint16_t port = 0x278; port <= 0x27A; ++port) {
            EXPECT_EQ(inportb(port), 0xFF) << c.what;
            outportb(port, 0x24);
        }
        devices_shutdown();
        EXPECT_TRUE(pp.calls.empty()) << c.what;
    }
}

// The system's own calls, on paths that are no parallel port.
TEST_F(RealPorts, PpdevOnTheSystemRefusesPathsThatAreNoPort) {
    set_ppdev_calls(system_ppdev_calls());
    struct path_case {
        const char* path;
        const char* reason;
    };
    const path_case cases[] = {
        {"/dev/tarvik-no-such-parport", std::strerror(ENOENT)},
        {"/dev/null", std::strerror(ENOTTY)}, // opens, but takes no ppdev ioctl
    };
    for (const auto& c : cases) {
        const std::string printed = start(0x3BC, c.path);
        EXPECT_EQ(lines_in(printed), 1) << printed;
        EXPECT_NE(printed.find(c.path), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.reason), std::string::npos) << printed;
        EXPECT_EQ(inportb(0x3BD), 0xFF);
        devices_shutdown();
    }
}

struct io_step {
    const char* what;
    bool write;
    int offset;
    std::uint8_t value;
};

// Direct access reads every register at its pins and writes whole bytes, bit 5 included.
TEST_F(RealPorts, DirectAccessMapsRegistersToPortInstructionsAtEachBase) {
    const io_step steps[] = {
        {"read data", false, 0, 0},
        {"read status", false, 1, 0},
        {"read control", false, 2, 0},
        {"write data", true, 0, 0x3C},
        {"write control with bit 5", true, 2, 0x24},
        {"status is read-only", true, 1, 0x11},
    };
    for (const std::uint16_t base :
         {std::uint16_t{0x378}, std::uint16_t{0x278}, std::uint16_t{0x3BC}}) {
        io = fake_io{};
        const std::string printed = start(base, "io");
        EXPECT_TRUE(printed.empty()) << printed;
        EXPECT_EQ(io.calls, (std::vector<io_call>{{'p', base, 3, 1}}));
        for (const auto& s : steps) {
            io.calls.clear();
            const auto port = static_cast<std::uint16_t>(base + s.offset);
            std::vector<io_call> expected;
            if (s.write) {
                outportb(port, s.value);
                if (s.offset != 1) expected.push_back({'o', s.value, port, 0});
            } else {
                EXPECT_EQ(inportb(port), static_cast<std::uint8_t>(port ^ 0x5A)) << s.what;
                expected.push_back({'i', port, 0, 0});
            }
            EXPECT_EQ(io.calls, expected) << s.what << " at " << std::hex << base;
        }
        io.calls.clear();
        devices_shutdown();
        EXPECT_EQ(io.calls, (std::vector<io_call>{{'p', base, 3, 0}}));
    }
}

TEST_F(RealPorts, DirectAccessWithoutPermissionGivesOneLineAndAnAbsentPort) {
    io.ioperm_errno = EPERM;
    const std::string printed = start(0x378, "io");
    EXPECT_EQ(lines_in(printed), 1) << printed;
    EXPECT_NE(printed.find("0378H"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ioperm"), std::string::npos) << printed;
    EXPECT_NE(printed.find(std::strerror(EPERM)), std::string::npos) << printed;
    io.calls.clear();
    for (std::uint16_t port = 0x378; port <= 0x37A; ++port) {
        EXPECT_EQ(inportb(port), 0xFF);
        outportb(port, 0x00);
    }
    EXPECT_EQ(sim_lpt_at(0x378), nullptr);
    devices_shutdown();
    EXPECT_TRUE(io.calls.empty());
}

struct real_time_case {
    const char* what;
    int lock_result, priority_result;
    bool granted;
};

// With a real port the machine locks its memory and raises the timer thread, and the
// program thread while a capture has the timer; without the privilege one line says so and
// nothing stays locked or raised. The simulated port alone asks for neither.
TEST_F(RealPorts, RealTimeWhereThePrivilegeExistsOneLineWhereNot) {
    const real_time_case cases[] = {
        {"granted", 0, 0, true},
        {"no memory lock", EPERM, 0, false},
        {"no real-time priority", 0, EPERM, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rt = fake_real_time{};
        rt.lock_result = c.lock_result;
        rt.priority_result = c.priority_result;
        const std::string printed = start(0x378, "io");
        const bool said =
            printed.find("Real ports: no memory lock or real-time priority (" +
                         std::string(std::strerror(EPERM)) + ")") != std::string::npos;
        EXPECT_EQ(said, !c.granted) << printed;
        EXPECT_EQ(lines_in(printed), c.granted ? 0 : 1) << printed;
        set_tick_pacing(true);  // a capture hooks the timer ...
        set_tick_pacing(false); // ... and lets it go
        devices_shutdown();
        EXPECT_EQ(rt.locks, 1);
        EXPECT_EQ(rt.unlocks, c.lock_result == 0 ? 1 : 0);
        if (c.granted) {
            EXPECT_EQ(rt.levels, (std::vector<int>{20, 10, 0})); // timer, capture, after it
        } else {
            EXPECT_LE(rt.levels.size(), 1u); // at most the refused attempt for the timer
        }
    }
    rt = fake_real_time{};
    start(0x378, "sim");
    EXPECT_EQ(rt.locks, 0);
    EXPECT_TRUE(rt.levels.empty());
}

} // namespace
} // namespace tarvik::platform

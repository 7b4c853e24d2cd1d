// The one line a real port prints when it cannot be opened says what a user can try: the
// lp group when the device is refused, the parport_pc and ppdev modules when it is missing,
// root when direct port access is refused; other failures get their reason and no advice.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "platform/machine/real_lpt.h"

namespace tarvik::platform {
namespace {

int failing_errno = 0;
int fail_open(const char*, int) {
    errno = failing_errno;
    return -1;
}
int no_ioctl(int, unsigned long, void*) {
    return 0;
}
int no_close(int) {
    return 0;
}
int fail_ioperm(unsigned long, unsigned long, int) {
    errno = failing_errno;
    return -1;
}
std::uint8_t no_inb(std::uint16_t) {
    return 0xFF;
}
void no_outb(std::uint8_t, std::uint16_t) {}

struct hint_case {
    const char* what;
    bool direct; // io instead of ppdev
    int error;
    const char* hint; // nullptr: no "try"
};

void PrintTo(const hint_case& c, std::ostream* os) {
    *os << c.what;
}

class port_hints : public ::testing::TestWithParam<hint_case> {
protected:
    void TearDown() override {
        set_ppdev_calls(system_ppdev_calls());
        set_io_calls(system_io_calls());
    }
};

TEST_P(port_hints, the_line_names_the_device_the_reason_and_what_to_try) {
    const hint_case& c = GetParam();
    failing_errno = c.error;
    set_ppdev_calls({fail_open, no_ioctl, no_close});
    set_io_calls({fail_ioperm, no_inb, no_outb});
    std::string line;
    const auto port =
        c.direct ? open_io_lpt(0x378, line) : open_ppdev_lpt(0x378, "/dev/parport0", line);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    if (!c.direct) {
        EXPECT_NE(line.find("/dev/parport0"), std::string::npos) << line;
    }
    EXPECT_NE(line.find(std::strerror(c.error)), std::string::npos) << line;
    EXPECT_NE(line.find("the port is absent"), std::string::npos) << line;
    if (c.hint != nullptr) {
        EXPECT_NE(line.find(c.hint), std::string::npos) << line;
    } else {
        EXPECT_EQ(line.find("try"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    packaging, port_hints,
    ::testing::Values(hint_case{"refused", false, EACCES, "sudo adduser $USER lp"},
                      hint_case{"missing", false, ENOENT, "sudo modprobe -a parport_pc ppdev"},
                      hint_case{"no_port_behind", false, ENXIO, "modprobe -a parport_pc ppdev"},
                      hint_case{"busy", false, EBUSY, nullptr},
                      hint_case{"io_refused", true, EPERM, "CAP_SYS_RAWIO"},
                      hint_case{"io_other", true, EINVAL, nullptr}),
    [](const auto& info) { return std::string(info.param.what); });

} // namespace
} // namespace tarvik::platform

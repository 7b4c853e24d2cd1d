#include "files/port_check.h"

#include "platform/ports.h"

namespace tarvik {

// The port set-up owns this test as test_prt(port) (acquisition/port_setup.h); until that
// lands this is the same control-register echo, written to port + 2 and read back.
bool configured_port_responds(std::uint16_t port) {
    const auto control = static_cast<std::uint16_t>(port + 2);
    for (std::uint8_t i = 0; i <= 15; ++i) {
        outportb(control, i);
        if ((inportb(control) & 0x0F) != i) return false;
    }
    return true;
}

} // namespace tarvik

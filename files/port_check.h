// The printer-port check the configuration reader runs on a configured prt_port.
#pragma once

#include <cstdint>

namespace tarvik {

// True when the port's control register echoes every four-bit value written to it (the
// port set-up's test_prt). Leaves 0FH in the control register of a port that passes.
bool configured_port_responds(std::uint16_t port);

} // namespace tarvik

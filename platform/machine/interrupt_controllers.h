// The two interrupt controllers (8259): the first on ports 20h, 21h, the second on A0h, A1h.
// A write to the odd port sets the controller's mask, read back from it; the even port
// takes the end-of-interrupt command (20h) and reads 00h. The accesses come from the
// handlers, on whichever thread raised them, and take no bus slot.
// Installed when made, removed when destroyed (devices_init, devices_shutdown).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/machine/port_bus.h"

namespace tarvik::platform {

class interrupt_controllers {
public:
    interrupt_controllers();
    interrupt_controllers(const interrupt_controllers&) = delete;
    interrupt_controllers& operator=(const interrupt_controllers&) = delete;

private:
    std::atomic<std::uint8_t> first_mask_{0}, second_mask_{0};
    port_claim first_, second_;
};

} // namespace tarvik::platform

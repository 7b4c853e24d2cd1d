// The keyboard controller (8042) on port 60h: a read returns the last scan code the host
// stored with keyboard_controller_put (devices.h) before it raised vector 09h; writes are
// ignored. Read by the keyboard handlers on host threads (no bus slot). Installed when
// made, removed when destroyed (devices_init, devices_shutdown).
#pragma once

#include "platform/machine/port_bus.h"

namespace tarvik::platform {

class keyboard_controller {
public:
    keyboard_controller();
    keyboard_controller(const keyboard_controller&) = delete;
    keyboard_controller& operator=(const keyboard_controller&) = delete;

private:
    port_claim port_;
};

} // namespace tarvik::platform

// The keyboard controller: the last scan code, stored from any thread.
#include "platform/machine/keyboard_controller.h"

#include <atomic>
#include <cstdint>

#include "platform/machine/devices.h"

namespace tarvik::platform {
namespace {

std::atomic<std::uint8_t> last_scan_code{0};

port_device data_register() {
    port_device d;
    d.read = [](std::uint16_t, int) -> std::uint16_t { return last_scan_code.load(); };
    d.write = [](std::uint16_t, std::uint16_t, int) {};
    return d;
}

} // namespace

keyboard_controller::keyboard_controller() : port_(keyboard_data, keyboard_data, data_register()) {}

void keyboard_controller_put(std::uint8_t scan_code) {
    last_scan_code.store(scan_code);
}

} // namespace tarvik::platform

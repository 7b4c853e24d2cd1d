// The interrupt controllers: the masks on the odd ports, end of interrupt on the even ones.
#include "platform/machine/interrupt_controllers.h"

namespace tarvik::platform {
namespace {

port_device controller(std::atomic<std::uint8_t>& mask) {
    port_device d;
    d.read = [&mask](std::uint16_t port, int) -> std::uint16_t {
        return (port & 1) != 0 ? mask.load() : 0x00;
    };
    d.write = [&mask](std::uint16_t port, std::uint16_t value, int) {
        if ((port & 1) != 0) mask.store(static_cast<std::uint8_t>(value));
    };
    return d;
}

} // namespace

interrupt_controllers::interrupt_controllers()
    : first_(pic1_command, pic1_command + 1, controller(first_mask_)),
      second_(pic2_command, pic2_command + 1, controller(second_mask_)) {}

} // namespace tarvik::platform

// Port input and output: dispatched through the bus (platform/machine/port_bus.h).
#include "platform/runtime/ports.h"

#include "platform/machine/port_bus.h"

namespace tarvik {

std::uint8_t inportb(std::uint16_t port) {
    return static_cast<std::uint8_t>(platform::bus_read(port, 8));
}
void outportb(std::uint16_t port, std::uint8_t value) {
    platform::bus_write(port, value, 8);
}
std::uint16_t inport(std::uint16_t port) {
    return platform::bus_read(port, 16);
}
void outport(std::uint16_t port, std::uint16_t value) {
    platform::bus_write(port, value, 16);
}

} // namespace tarvik

// The capture loops' port access: what the sampling engine needs of the machine beyond
// inportb and outportb (ports.h), with no dispatch per sample.
//
// with_lpt_reader and with_card_reader call their function once per capture with a reader
// of the port at `base`, chosen here: the simulated port's or card's inlined reader (a bus
// slot, a compare with the cached levels and a few bit operations, no call, no lock) when
// the bus holds the simulated device there, else the bus's dispatch (real ports, absent
// ports, tests' fakes). A capture loop is a template over the reader, so its reads inline.
// Reads through the inlined readers are not logged (port_bus.h, the access log).
//
// Also here: the register bits (lpt_registers.h), the port numbers of the interval timer,
// the interrupt controllers and the keyboard controller, the wait for an interrupt
// (cpu_idle, and cpu_wake that ends it: machine/port_bus.h), and the timer's pacing while
// the engine has vector 08h.
//
// Program thread only.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/machine/devices.h"
#include "platform/machine/lpt_registers.h"
#include "platform/machine/port_bus.h"
#include "platform/machine/sim_card.h"
#include "platform/machine/sim_lpt.h"
#include "platform/runtime/ports.h"

namespace tarvik::platform {

// The bus's readers: real ports, absent ports, fakes.
struct lpt_reader_bus {
    std::uint16_t base;
    std::uint8_t control() {
        return inportb(static_cast<std::uint16_t>(base + lpt::control_offset));
    }
    std::uint8_t status() { return inportb(static_cast<std::uint16_t>(base + lpt::status_offset)); }
    std::uint8_t data() { return inportb(base); }
};
struct card_reader_bus {
    std::uint16_t base;
    std::uint16_t word() { return inport(base); }
};

// A parallel port reader: control(), status(), data() read the three registers in order.
template <class Fn> decltype(auto) with_lpt_reader(std::uint16_t base, Fn&& fn) {
    if (sim_lpt* sim = sim_lpt_at(base)) return std::forward<Fn>(fn)(lpt_reader_sim{sim});
    return std::forward<Fn>(fn)(lpt_reader_bus{base});
}

// A capture card reader: word() reads the 16 signals.
template <class Fn> decltype(auto) with_card_reader(std::uint16_t base, Fn&& fn) {
    if (sim_card* card = sim_card_at(base)) return std::forward<Fn>(fn)(card_reader_sim{card});
    return std::forward<Fn>(fn)(card_reader_bus{base});
}

} // namespace tarvik::platform

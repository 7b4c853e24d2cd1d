// The simulated capture card's registers on the bus: word access, byte halves.
#include "platform/machine/sim_card.h"

namespace tarvik::platform {
namespace {

// Builds the device through which the bus reaches the card's registers, each access taking its
// slot before it touches the card, whose bare pointer the callbacks keep.
port_device registers(sim_card* card, std::uint16_t base) {
    port_device d;
    d.word_access = true;
    d.identity = card;
    d.read = [card, base](std::uint16_t p, int bits) -> std::uint16_t {
        const std::int64_t t = bus_slot(true);
        const int off = p - base;
        const std::uint16_t word = off == 0 || off == 1 ? card->read_sample(t) : card->id_word();
        if (bits == 16) return off == 0 || off == 2 ? word : 0xFFFF;
        // With base 280h and echo 07h the word is 5507h, so 282h reads 07h and 283h reads 55h.
        return (off & 1) != 0 ? static_cast<std::uint8_t>(word >> 8)
                              : static_cast<std::uint8_t>(word);
    };
    d.write = [card, base](std::uint16_t p, std::uint16_t value, int) {
        bus_slot(true);
        // A word write keeps only its low byte.
        if (p == base + 2) card->write_echo(static_cast<std::uint8_t>(value));
    };
    return d;
}

} // namespace

sim_card::sim_card(signal_clock& clock, std::uint16_t base)
    : clock_(&clock), ports_(base, static_cast<std::uint16_t>(base + 3), registers(this, base)) {}

} // namespace tarvik::platform

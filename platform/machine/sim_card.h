// The simulated ZR16 capture card at --zr16=BASE, on ports BASE .. BASE + 3:
//   +0 (word) the 16 signals at the access's bus time; +2 (word) 55h in the high byte, the
//   low byte last written to +2. Byte accesses read the halves of these words.
// The capture loops read it inlined through card_reader_sim (runtime/port_reader.h chooses
// it). The card installs its ports when made and removes them when destroyed. Program
// thread.
#pragma once

#include <cstdint>

#include "platform/machine/port_bus.h"

namespace tarvik::platform {

constexpr std::uint8_t zr16_id = 0x55;

class sim_card {
public:
    sim_card(signal_clock& clock, std::uint16_t base);
    sim_card(const sim_card&) = delete;
    sim_card& operator=(const sim_card&) = delete;

    std::uint16_t read_sample(std::int64_t t_ns) noexcept { return clock_->levels_at(t_ns); }
    std::uint16_t id_word() const noexcept {
        return static_cast<std::uint16_t>((zr16_id << 8) | echo_);
    }
    void write_echo(std::uint8_t value) noexcept { echo_ = value; }

private:
    signal_clock* clock_;
    std::uint8_t echo_ = 0;
    port_claim ports_; // last: made once the registers are
};

// The inlined reader; it takes its slots as a capture loop does.
struct card_reader_sim {
    sim_card* card;
    std::uint16_t word() noexcept { return card->read_sample(bus_slot(false)); }
};

} // namespace tarvik::platform

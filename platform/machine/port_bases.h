// The bases of the PC's parallel ports and of the ZR16 capture card: the one list of each.
// The board builds its ports on them (devices.cpp), the command line's device options take
// and list them (platform/host/device_args.h), and the program probes the card's in this
// order at start-up (through runtime/ports.h, acquisition/capture_unit.cpp).
#pragma once

#include <array>
#include <cstdint>

namespace tarvik::platform {

// The parallel ports, in the board's order: the first is the simulated port when the options
// choose nothing, the others are absent.
inline constexpr std::array<std::uint16_t, 3> lpt_bases = {0x378, 0x278, 0x3BC};

// The card's bases (each the first of four ports), in the order of the program's probe.
inline constexpr std::array<std::uint16_t, 8> zr16_bases = {0x280, 0x2A0, 0x2C0, 0x300,
                                                            0x320, 0x340, 0x360, 0x380};

} // namespace tarvik::platform

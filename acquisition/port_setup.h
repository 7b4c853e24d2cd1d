// Port set-up and probing: the width and port dialogs of the Config command and the
// register tests that try each choice on the hardware.
#pragma once

#include <cstdint>

namespace tarvik {

void setup_config();
void width_dialog(int x0, int y0);
void port_dialog(int x0, int y0);

// The control register at port + 2 echoes all 16 four-bit values.
bool test_prt(std::uint16_t port);
// The data register of prt_port echoes all 256 byte values.
bool test_256();
// The width needs no check (below 3) or the port at prt_port can read its data lines.
bool test_wdth(int width);

} // namespace tarvik

// The interval timer chip (8253/8254) on ports 40h..43h: channel 0 modelled in full
// (1193182 Hz; command byte, latches, read-back, modes 0..5) and the thread that raises
// vector 08h at channel 0's rate. Channel 0's state, the statistics and the tick schedule
// are read through devices.h (timer_channel0, timer_thread_stats, tick_time_ns).
//
// Made by the machine (devices_init) on its thread: the constructor sets channel 0 to the
// system rate (mode 3, divisor 65536), installs the ports and starts the thread; the
// destructor stops the thread and removes the ports. One timer exists at a time.
#pragma once

#include <thread>

#include "platform/machine/port_bus.h"

namespace tarvik::platform {

class interval_timer {
public:
    interval_timer();
    ~interval_timer();
    interval_timer(const interval_timer&) = delete;
    interval_timer& operator=(const interval_timer&) = delete;

    // The thread that raises vector 08h (real-time priority for real ports, devices.cpp).
    std::thread& thread() { return thread_; }
    // Lossless ticks while on (devices.h, set_tick_pacing). Program thread.
    static void set_pacing(bool on);
    // A real port is on the bus: its reads see the host's clock, so a paced wait wakes
    // real_port_margin_ns before each tick and spins to it (port_bus.h, cpu_idle). The
    // machine's thread, before the program runs.
    static void set_ticks_on_host_clock(bool on);

private:
    port_claim ports_;
    std::thread thread_;
};

} // namespace tarvik::platform

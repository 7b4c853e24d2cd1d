// The sampling engine: one capture per fill_buffer, the FAST calibration, the interrupt
// handlers and the interval-timer pacing. The engine reads nothing but its request
// (acquisition/capture.h) and writes nothing but the capture it is given.
//
// fill_buffer(request, capture) writes 20h then 24h to the printer port's control register
// (unless the request is for the ZR16 card), hooks vector 09h so that a key press sets
// abort_flag, runs the capture routine of the request's mode into the capture's buffer and
// puts vector 09h back. Timed routines program
// channel 0 for the sample period, hook vector 08h and wait for timer_flag at each sample;
// afterwards vector 08h is back and channel 0 runs at divisor FFFFh. While the engine has
// vector 08h the timer delivers every tick, none merged or dropped, and on the simulated
// port and card sample k of a timed capture is the signals at tick k's own time
// (platform/machine/devices.h, set_tick_pacing); at FAST every read lies on its own 1 us bus slot.
// A key before the trigger ends a capture; a key while the program is closing (the window
// closed, SIGINT, SIGTERM) ends it in every phase (close_flag), even if no tick comes.
//
// Capture-mode codes: 0 sample_4bit, 1 sample_8bit, 2 sample_bidi, 3 sample_16bit,
// 4 scope_4bit, 5 scope_8bit, 6 scope_bidi, 7 scope_16bit, 8 sample_zr16, 9 scope_zr16.
// Any other code runs nothing. Timebase codes: 1 or less FAST, 2..6 timed (divisors below);
// codes above 6 have no sample rate and capture nothing (see timer_divisor).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "acquisition/capture.h"

#include "files/formats/timebase.h"
#include "platform/runtime/dos.h"

namespace tarvik {

// Channel 0 divisor of a timed timebase code (2..6); 0 for FAST and for codes without a
// rate (7 and above), which the engine refuses.
constexpr std::uint16_t timer_divisor(std::uint16_t code) {
    const timebase_entry* t = find_timebase(code);
    return t != nullptr ? t->divisor : 0;
}
constexpr bool timebase_is_fast(std::uint16_t code) {
    return code <= 1;
}
// True for the codes a capture can run at: FAST and 2..6.
constexpr bool timebase_has_rate(std::uint16_t code) {
    return timebase_is_fast(code) || timer_divisor(code) != 0;
}

extern std::atomic<std::uint8_t> timer_flag; // FFh from the timer handler at every tick
extern std::atomic<std::uint8_t> abort_flag; // 1 from the keyboard handler on a key press
// 1 from the keyboard handler on a key while the program is closing (the window closed,
// SIGINT or SIGTERM): it ends the capture in every phase, the fill after the trigger too,
// which a key does not shorten; the capture then counts as aborted (trigger_point 0).
extern std::atomic<std::uint8_t> close_flag;
extern std::atomic<std::int32_t> ticks; // ticks counted during the FAST calibration
extern std::atomic<interrupt_handler> oldint09;
extern std::atomic<interrupt_handler> timer_vector;

// What a capture routine found: whether it ran (false for a timebase without a rate and a
// code without a routine, which capture nothing), whether it found the trigger and the
// buffer index it stored it at (0 for a scope sweep), which a key after the trigger does
// not take back; the trigger point the capture takes (0 without a trigger; a FAST 4-bit
// sweep answers its length); and the samples its fill stored.
struct capture_found {
    bool ran = false;
    bool triggered = false;
    std::uint16_t trigger_index = 0;
    std::uint16_t trigger_point = 0;
    std::int32_t stored = 0;
};

// One capture of `r` into `into`'s buffer; into.trigger_point := what the routine found,
// 0 when the capture was aborted or had no trigger condition (a routine that did not run
// leaves it otherwise). A run routine fills the whole buffer; a scope routine stores
// r.sweep_count samples from index 0.
capture_found fill_buffer(const capture_request& r, capture& into);

// What the capture under way has got to, for a watcher on another thread (a progress line,
// a time-out on the wait for the trigger). fill_buffer sets `phase` to waiting (a trigger
// condition is armed) or filling when it starts and to done when it ends; the routines set
// filling when they find the trigger (`triggered`, `trigger_index`: where the run routines
// stored it, which a key after the trigger does not take back), and the timed ones count
// the samples of the fill in `stored` out of `to_store`. The loops only store: relaxed,
// outside the per-sample work at FAST.
enum class capture_phase : std::uint8_t { idle, waiting, filling, done };
struct capture_watch {
    std::atomic<capture_phase> phase{capture_phase::idle};
    std::atomic<bool> triggered{false};
    std::atomic<std::uint16_t> trigger_index{0};
    std::atomic<std::int32_t> stored{0};
    std::atomic<std::int32_t> to_store{0};
};
extern capture_watch watch;

// Runs the capture routine of r's mode at FAST with no trigger condition into `samples`
// and measures it with channel 0: answers its length in timer input periods (1/1193182 s).
// Nothing, and no capture, unless r's timebase is FAST.
std::optional<std::int32_t> calibrate_fast(const capture_request& r, buff& samples);

// The FAST sample period in microseconds from a calibration: the capture's length divided
// by its 16 384 samples. The Run and Scope commands set clk with it.
double fast_sample_period_us(std::int32_t calibration);

// The calibration's arithmetic: the 8254 counts down by two per input clock in mode 3 and
// runs down twice per output period, so the latched count L tells the time within the
// current half period only; `out_high` (the OUT bit of the read-back status) tells which
// half. divisor is the period in input clocks (65536 for a count of 0).
std::int32_t calibration_clocks(std::int32_t tick_count, std::uint16_t latched, bool out_high,
                                std::uint32_t divisor = 65536);

// The routines behind fill_buffer, for calibrate_fast and benchmarks: each captures r into
// `samples` and answers what it found.
capture_found run_capture_routine(const capture_request& r, buff& samples);
capture_found sample_4bit(const capture_request& r, buff& samples);
capture_found sample_8bit(const capture_request& r, buff& samples);
capture_found sample_bidi(const capture_request& r, buff& samples);
capture_found sample_16bit(const capture_request& r, buff& samples);
capture_found scope_4bit(const capture_request& r, buff& samples);
capture_found scope_8bit(const capture_request& r, buff& samples);
capture_found scope_bidi(const capture_request& r, buff& samples);
capture_found scope_16bit(const capture_request& r, buff& samples);
capture_found sample_zr16(const capture_request& r, buff& samples);
capture_found scope_zr16(const capture_request& r, buff& samples);

// Channel 0 at the divisor of `timebase` with the tick handler on vector 08h; the stop puts
// the vector and the system rate back.
void start_sample_clock(std::uint16_t timebase);
void stop_sample_clock();
void hook_keyboard();
void unhook_keyboard();

// Interrupt handlers; they run on host threads and touch only the flags, the counter and
// the controllers' ports.
void timer_tick_isr();
void calibration_tick_isr();
void keyboard_abort_isr();

} // namespace tarvik

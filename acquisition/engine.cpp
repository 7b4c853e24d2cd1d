// The sampling engine: fill_buffer, the ten capture routines, the timer pacing, the FAST
// calibration and the interrupt handlers.
//
// Each capture routine is a template over the sample reader of its width, and the reader
// over the port access (platform/runtime/port_reader.h): the loops inline the simulated port's read
// and branch on nothing but the trigger and the index.
#include "acquisition/engine.h"

#include "platform/runtime/crt.h"
#include "platform/runtime/port_reader.h"
#include "platform/runtime/ports.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tarvik {

std::atomic<std::uint8_t> timer_flag{0};
std::atomic<std::uint8_t> abort_flag{0};
std::atomic<std::uint8_t> close_flag{0};
std::atomic<std::int32_t> ticks{0};
std::atomic<interrupt_handler> oldint09{nullptr};
std::atomic<interrupt_handler> timer_vector{nullptr};
capture_watch watch;

namespace {
namespace lpt = platform::lpt;

inline bool flag_set(const std::atomic<std::uint8_t>& f) {
    return f.load(std::memory_order_relaxed) != 0;
}

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Waiting for the tick: cpu_idle halts until an interrupt; while the engine has the timer it
// sleeps until the tick is due and takes it (platform/machine/port_bus.h, cpu_idle); the key
// that sets `until` wakes it at once. The wait also
// ends on `until` (a key before the trigger, closing in every phase), so that a tick that
// never comes cannot hold the capture; the caller's loop then ends on the same flag.
inline void wait_tick(const std::atomic<std::uint8_t>& until) {
    while (!flag_set(timer_flag)) {
        if (flag_set(until)) return;
        platform::cpu_idle();
    }
    timer_flag.store(0, std::memory_order_relaxed);
}

// --- Sample readers: the port reads of one width, in order, and the word they make ------
template <class Port> struct read_4bit {
    Port port;
    std::uint16_t operator()() {
        return static_cast<std::uint16_t>((port.control() & lpt::control_lines) ^
                                          lpt::control_inverted);
    }
};
template <class Port> struct read_8bit {
    Port port;
    std::uint16_t operator()() {
        const std::uint8_t c = port.control();
        const std::uint8_t s = port.status();
        return static_cast<std::uint16_t>(((c & lpt::control_lines) | (s & lpt::status_lines)) ^
                                          lpt::lines_inverted);
    }
};
template <class Port> struct read_bidi {
    Port port;
    std::uint16_t operator()() { return port.data(); }
};
template <class Port> struct read_16bit {
    Port port;
    std::uint16_t operator()() {
        const std::uint8_t c = port.control();
        const std::uint8_t s = port.status();
        const std::uint8_t d = port.data();
        return static_cast<std::uint16_t>(
            (((c & lpt::control_lines) | (s & lpt::status_lines)) ^ lpt::lines_inverted) |
            (d << 8));
    }
};
template <class Card> struct read_card {
    Card card;
    std::uint16_t operator()() { return card.word(); }
};

// The trigger of a width as one compare: (v AND mask) = word over the bits the width reads.
struct trigger {
    std::uint16_t mask;
    std::uint16_t word;
};
enum class width { four, eight, bidi, sixteen };
trigger trigger_for(width w, const capture_request& r) {
    const std::uint16_t mask = r.trigger_mask, word = r.trigger_word;
    switch (w) {
    case width::four:
        return {static_cast<std::uint16_t>(mask & 0x0F), static_cast<std::uint16_t>(word & 0x0F)};
    case width::eight:
        return {static_cast<std::uint16_t>(mask & 0xFF), static_cast<std::uint16_t>(word & 0xFF)};
    case width::bidi:
        return {static_cast<std::uint16_t>(mask >> 8), static_cast<std::uint16_t>(word >> 8)};
    case width::sixteen: break;
    }
    return {mask, word};
}

enum class pace { fast, timed, timed_clearing };

// The fill phase of both captures: one sample a tick (or back to back at FAST) from index
// i on, up to index end; answers the index after the last sample stored. A key does not
// shorten it; closing does (close_flag), so that a 16-second capture does not hold a
// program that is asked to end.
template <pace P, class Read> inline int fill(Read& read, std::uint16_t* buf, int i, int end) {
    const int first = i;
    watch.to_store.store(end > i ? end - i : 1, std::memory_order_relaxed);
    watch.phase.store(capture_phase::filling, std::memory_order_relaxed);
    do {
        if constexpr (P == pace::timed_clearing) timer_flag.store(0, std::memory_order_relaxed);
        if constexpr (P != pace::fast) wait_tick(close_flag);
        buf[i] = read();
        ++i;
        if constexpr (P != pace::fast) watch.stored.store(i - first, std::memory_order_relaxed);
    } while (i < end && !flag_set(close_flag));
    watch.stored.store(i - first, std::memory_order_relaxed);
    return i;
}

// The trigger found at index i (the run routines) or in a scope's wait (index 0).
inline void note_trigger(int i) {
    watch.trigger_index.store(static_cast<std::uint16_t>(i), std::memory_order_relaxed);
    watch.triggered.store(true, std::memory_order_relaxed);
}

// Run capture: pre-trigger ring over 0 .. 16 384, then the fill up to index 16 383. With no
// trigger condition (`armed` false) the fill starts at index 0. Answers the index the
// trigger was stored at (0 without one) and the samples of the fill.
template <pace P, class Read>
capture_found run_loop(Read read, trigger t, bool armed, std::uint16_t timebase, buff& samples) {
    std::uint16_t* const buf = samples.data();
    capture_found found;
    found.ran = true;
    abort_flag.store(0, std::memory_order_relaxed);
    std::int16_t i = 0;
    if constexpr (P != pace::fast) start_sample_clock(timebase);
    if (armed) {
        bool triggered = false;
        do {
            if constexpr (P != pace::fast) wait_tick(abort_flag);
            const std::uint16_t v = read();
            triggered = (v & t.mask) == t.word;
            buf[i] = v;
            if (triggered) break;
            ++i;
            if (i > 16384) i = 0;
        } while (!flag_set(abort_flag));
        if (triggered) {
            note_trigger(i);
            found.triggered = true;
            found.trigger_index = static_cast<std::uint16_t>(i);
            found.trigger_point = found.trigger_index;
            ++i;
            if (i > 16384) i = 0;
        }
    }
    if (!flag_set(abort_flag)) {
        const int first = i;
        i = fill<P>(read, buf, i, 16384);
        found.stored = i - first;
    }
    if constexpr (P != pace::fast) stop_sample_clock();
    return found;
}

// Scope capture: wait for the trigger without storing, then `limit` samples from index 0.
// Answers the number of samples stored (the trigger point is 0).
template <pace P, class Read>
capture_found scope_loop(Read read, trigger t, bool armed, std::uint16_t timebase, buff& samples,
                         int limit) {
    std::uint16_t* const buf = samples.data();
    abort_flag.store(0, std::memory_order_relaxed);
    int i = 0;
    capture_found found;
    found.ran = true;
    if constexpr (P != pace::fast) start_sample_clock(timebase);
    if (armed) {
        do {
            if constexpr (P != pace::fast) wait_tick(abort_flag);
            if ((read() & t.mask) == t.word) {
                note_trigger(0);
                found.triggered = true;
                break;
            }
        } while (!flag_set(abort_flag));
    }
    if (!flag_set(abort_flag)) i = fill<P>(read, buf, i, limit);
    if constexpr (P != pace::fast) stop_sample_clock();
    found.stored = i;
    return found;
}

// Timebase codes above 6 (the configuration file admits 7 and 8) have no divisor: the
// routines refuse them and capture nothing, leaving the buffer as it is; the Run and Scope
// commands refuse such a timebase with a message before they get here.
bool refused_timebase(const capture_request& r) {
    return !timebase_has_rate(r.timebase);
}

// Calls fn with the port's reader: the simulated port's inlined one, or the bus's.
template <template <class> class Reader, class Fn>
decltype(auto) with_lpt(std::uint16_t base, Fn fn) {
    return platform::with_lpt_reader(base,
                                     [&](auto port) { return fn(Reader<decltype(port)>{port}); });
}

template <template <class> class Reader, width W>
capture_found run_lpt(const capture_request& r, buff& samples, bool clearing) {
    if (refused_timebase(r)) return {};
    const trigger t = trigger_for(W, r);
    const bool armed = r.trigger_mask != 0;
    const bool fast = timebase_is_fast(r.timebase);
    return with_lpt<Reader>(r.prt_port, [&](auto read) {
        if (fast) return run_loop<pace::fast>(read, t, armed, r.timebase, samples);
        if (clearing) return run_loop<pace::timed_clearing>(read, t, armed, r.timebase, samples);
        return run_loop<pace::timed>(read, t, armed, r.timebase, samples);
    });
}

template <template <class> class Reader, width W>
capture_found scope_lpt(const capture_request& r, buff& samples, bool clearing) {
    if (refused_timebase(r)) return {};
    const trigger t = trigger_for(W, r);
    const bool armed = r.trigger_mask != 0;
    const bool fast = timebase_is_fast(r.timebase);
    const int limit = r.sweep_count;
    return with_lpt<Reader>(r.prt_port, [&](auto read) {
        if (fast) return scope_loop<pace::fast>(read, t, armed, r.timebase, samples, limit);
        if (clearing)
            return scope_loop<pace::timed_clearing>(read, t, armed, r.timebase, samples, limit);
        return scope_loop<pace::timed>(read, t, armed, r.timebase, samples, limit);
    });
}

template <class Fn> capture_found with_card(std::uint16_t base, Fn fn) {
    return platform::with_card_reader(
        base, [&](auto card) { return fn(read_card<decltype(card)>{card}); });
}

} // namespace

// --- The ten routines ---------------------------------------------------------------------
capture_found sample_4bit(const capture_request& r, buff& samples) {
    return run_lpt<read_4bit, width::four>(r, samples, true);
}
capture_found sample_8bit(const capture_request& r, buff& samples) {
    return run_lpt<read_8bit, width::eight>(r, samples, true);
}
capture_found sample_bidi(const capture_request& r, buff& samples) {
    return run_lpt<read_bidi, width::bidi>(r, samples, true);
}
capture_found sample_16bit(const capture_request& r, buff& samples) {
    return run_lpt<read_16bit, width::sixteen>(r, samples, true);
}

capture_found scope_4bit(const capture_request& r, buff& samples) {
    capture_found found = scope_lpt<read_4bit, width::four>(r, samples, true);
    // At FAST a triggered sweep leaves its length in trigger_point. A sweep aborted while
    // it waited for the trigger stored nothing and leaves it at 0.
    if (timebase_is_fast(r.timebase) && found.stored > 0)
        found.trigger_point = static_cast<std::uint16_t>(found.stored);
    return found;
}
capture_found scope_8bit(const capture_request& r, buff& samples) {
    return scope_lpt<read_8bit, width::eight>(r, samples, true);
}
capture_found scope_bidi(const capture_request& r, buff& samples) {
    return scope_lpt<read_bidi, width::bidi>(r, samples, true);
}
capture_found scope_16bit(const capture_request& r, buff& samples) {
    return scope_lpt<read_16bit, width::sixteen>(r, samples, false);
}

capture_found sample_zr16(const capture_request& r, buff& samples) {
    if (refused_timebase(r)) return {};
    const trigger t = trigger_for(width::sixteen, r);
    const bool armed = r.trigger_mask != 0;
    return with_card(r.zr16_port, [&](auto read) {
        // At FAST the card's run capture is a scope capture of 16 384 samples.
        if (timebase_is_fast(r.timebase))
            return scope_loop<pace::fast>(read, t, armed, r.timebase, samples, 16384);
        return run_loop<pace::timed>(read, t, armed, r.timebase, samples);
    });
}

capture_found scope_zr16(const capture_request& r, buff& samples) {
    if (refused_timebase(r)) return {};
    const trigger t = trigger_for(width::sixteen, r);
    const bool armed = r.trigger_mask != 0;
    const int limit = r.sweep_count;
    return with_card(r.zr16_port, [&](auto read) {
        if (timebase_is_fast(r.timebase))
            return scope_loop<pace::fast>(read, t, armed, r.timebase, samples, limit);
        return scope_loop<pace::timed>(read, t, armed, r.timebase, samples, limit);
    });
}

capture_found run_capture_routine(const capture_request& r, buff& samples) {
    switch (r.mode) {
    case 0: return sample_4bit(r, samples);
    case 1: return sample_8bit(r, samples);
    case 2: return sample_bidi(r, samples);
    case 3: return sample_16bit(r, samples);
    case 4: return scope_4bit(r, samples);
    case 5: return scope_8bit(r, samples);
    case 6: return scope_bidi(r, samples);
    case 7: return scope_16bit(r, samples);
    case 8: return sample_zr16(r, samples);
    case 9: return scope_zr16(r, samples);
    default: return {};
    }
}

capture_found fill_buffer(const capture_request& r, capture& into) {
    if (!r.zr16) {
        const auto control = static_cast<std::uint16_t>(r.prt_port + lpt::control_offset);
        outportb(control, lpt::control_direction);
        outportb(control, lpt::control_direction | lpt::control_init);
    }
    watch.triggered.store(false);
    watch.stored.store(0);
    watch.to_store.store(0);
    watch.phase.store(r.trigger_mask != 0 ? capture_phase::waiting : capture_phase::filling);
    hook_keyboard();
    capture_found found = run_capture_routine(r, *into.buffer);
    unhook_keyboard();
    if (flag_set(abort_flag) || r.trigger_mask == 0) found.trigger_point = 0;
    // A routine that refused its timebase (or a code without one) took nothing: the capture
    // keeps its trigger point unless the capture was aborted or had no trigger condition.
    if (found.ran || flag_set(abort_flag) || r.trigger_mask == 0)
        into.trigger_point = found.trigger_point;
    watch.phase.store(capture_phase::done);
    return found;
}

// --- Keyboard ---------------------------------------------------------------------------
void hook_keyboard() {
    interrupt_handler old = nullptr;
    GetIntVec(0x09, old);
    oldint09.store(old);
    SetIntVec(0x09, keyboard_abort_isr);
    close_flag.store(closing_requested() ? 1 : 0);
    abort_flag.store(0);
}

void unhook_keyboard() {
    SetIntVec(0x09, oldint09.load());
    close_flag.store(0);
}

void keyboard_abort_isr() {
    const std::uint8_t scan = inportb(platform::keyboard_data);
    if ((scan & 0x80) == 0) {
        // A key that comes while the program is closing ends the whole capture, its fill
        // after the trigger too: close_flag goes up before abort_flag, so a loop that sees
        // the abort also sees why.
        if (closing_requested()) close_flag.store(1);
        abort_flag.store(1);
    }
    if (interrupt_handler next = oldint09.load()) next();
}

// --- Sample clock ---------------------------------------------------------------------------
namespace {
// Puts `handler` on vector 08h; the one it replaces is kept in timer_vector, and
// stop_sample_clock puts it back. While the engine has the vector, the timer delivers
// every period to it, none merged or dropped, and each restarts the bus schedule at its own
// time (platform/machine/devices.h): a timed capture's sample k is tick k's, and the calibration
// starts its capture exactly at the tick it waited for.
void hook_timer(interrupt_handler handler) {
    interrupt_handler old = nullptr;
    GetIntVec(0x08, old);
    timer_vector.store(old);
    SetIntVec(0x08, handler);
    platform::set_tick_pacing(true);
}
} // namespace

void start_sample_clock(std::uint16_t timebase) {
    hook_timer(timer_tick_isr);
    outportb(platform::pit_command, 0x14);
    const std::uint16_t divisor = timer_divisor(timebase);
    outportb(platform::pit_command, 0x36);
    outportb(platform::pit_channel0, static_cast<std::uint8_t>(divisor & 0xFF));
    outportb(platform::pit_channel0, static_cast<std::uint8_t>(divisor >> 8));
    timer_flag.store(0);
}

void stop_sample_clock() {
    SetIntVec(0x08, timer_vector.load());
    platform::set_tick_pacing(false);
    outportb(platform::pit_command, 0x36);
    outportb(platform::pit_channel0, 0xFF);
    outportb(platform::pit_channel0, 0xFF);
}

namespace {
void end_of_interrupt() {
    outportb(platform::pic2_command, 0x20);
    for (int i = 0; i < 4; ++i) cpu_pause(); // a few cycles between the two controllers
    outportb(platform::pic1_command, 0x20);
}
} // namespace

void timer_tick_isr() {
    timer_flag.store(0xFF);
    end_of_interrupt();
}

// The count goes up before the flag: the calibration clears `ticks` as soon as it sees the
// flag of its first tick, and a handler that ran on another thread (beside the program
// rather than between its instructions) and counted after the flag could land after the
// clearing and add a whole timer period to a capture that lasted a millisecond.
void calibration_tick_isr() {
    ticks.fetch_add(1);
    timer_flag.store(0xFF);
    end_of_interrupt();
}

// --- FAST calibration ---------------------------------------------------------------------
std::int32_t calibration_clocks(std::int32_t tick_count, std::uint16_t latched, bool out_high,
                                std::uint32_t divisor) {
    // In mode 3 the count starts each half period at the divisor (0 stands for 65 536) and
    // goes down by two per clock; the half is told by OUT: high in the first half.
    const std::uint32_t count = latched == 0 ? 65536u : latched;
    const std::uint32_t in_half = count <= divisor ? (divisor - count) / 2 : 0;
    const std::uint32_t in_period = (out_high ? 0 : divisor / 2) + in_half;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(tick_count) * divisor + in_period);
}

double fast_sample_period_us(std::int32_t calibration) {
    return static_cast<double>(calibration) * (1e6 / platform::timer_input_hz) / 16384.0;
}

std::optional<std::int32_t> calibrate_fast(const capture_request& r, buff& samples) {
    if (!timebase_is_fast(r.timebase)) return std::nullopt;
    // The routine of the request's mode, untriggered, over a whole buffer.
    capture_request free_run = r;
    free_run.trigger_word = 0;
    free_run.trigger_mask = 0;
    free_run.sweep_count = 0x4000;
    hook_timer(calibration_tick_isr);
    timer_flag.store(0);
    while (!flag_set(timer_flag)) platform::cpu_idle();
    timer_flag.store(0);
    ticks.store(0);

    run_capture_routine(free_run, samples);

    outportb(platform::pit_command, 0x00); // latch channel 0
    const std::uint8_t lo = inportb(platform::pit_channel0);
    const std::uint8_t hi = inportb(platform::pit_channel0);
    const auto latched = static_cast<std::uint16_t>(lo | (hi << 8));
    // Which half of the period the latched count belongs to: the read-back command latches
    // the status (OUT) together with a second count; if the count went up between the two
    // latches, a half period ended in between and the first count lies in the other half.
    outportb(platform::pit_command, 0xC2);
    const std::uint8_t status = inportb(platform::pit_channel0);
    const std::uint8_t lo2 = inportb(platform::pit_channel0);
    const std::uint8_t hi2 = inportb(platform::pit_channel0);
    const std::uint32_t first = latched == 0 ? 65536u : latched;
    const std::uint16_t second_raw = static_cast<std::uint16_t>(lo2 | (hi2 << 8));
    const std::uint32_t second = second_raw == 0 ? 65536u : second_raw;
    bool out_high = (status & 0x80) != 0;
    if (second > first) out_high = !out_high;

    stop_sample_clock();
    return calibration_clocks(ticks.load(), latched, out_high);
}

} // namespace tarvik

// The interval timer's channel 0 as the program sees it through ports 40h and 43h: the
// command byte, the byte order of the count, the latch and read-back commands, what the
// count and OUT do in modes 2 and 3 at 1 193 182 Hz, and the paced ticks of vector 08h.
//
// The model counts on the steady clock, so a read is checked against the clocks that had
// passed since the count was loaded at the steady-clock times just before and just after
// the command that took it: the value must be one the part shows at some clock in between.
// The waits for an interrupt (cpu_idle) are checked by what the waiting thread did: slept in
// the kernel, woke for the key, took the tick itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/port_bus.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/ports.h"

namespace tarvik::platform {
namespace {

constexpr double input_hz = 1'193'182.0; // the timer's input clock, stated independently

struct devices_guard {
    devices_guard() {
        std::string error;
        EXPECT_TRUE(devices_init(host::options{}, &error)) << error;
    }
    ~devices_guard() { devices_shutdown(); }
};

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void spin_for_us(std::int64_t us) {
    const std::int64_t until = now_ns() + us * 1000;
    while (now_ns() < until) {
    }
}

using writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
void apply(const writes& w) {
    for (const auto& [port, value] : w) outportb(port, value);
}

// What channel 0 shows at `clock` input clocks after its count N was loaded: the count (as
// the 16 bits read, 65 536 reads 0) and OUT. Mode 3: the count goes down by two per clock
// and runs down twice per period, OUT high in the first half. An odd N stays high one clock
// longer: high N, N-1, N-3 .. 2, then low N, N-3, N-5 .. 2. Mode 2: N down to 1, OUT low
// while the count is 1.
struct shown {
    std::uint16_t count;
    bool out;
};
shown channel0_at(std::int64_t clock, std::uint32_t n, int mode) {
    const auto p = static_cast<std::uint32_t>(clock % n);
    if (mode == 2) return {static_cast<std::uint16_t>(n - p), p != n - 1};
    const std::uint32_t high = (n + 1) / 2;
    const bool odd = n % 2 != 0;
    if (p < high) {
        const std::uint32_t c = p == 0 ? n : (odd ? n + 1 - 2 * p : n - 2 * p);
        return {static_cast<std::uint16_t>(c), true};
    }
    const std::uint32_t q = p - high;
    const std::uint32_t c = q == 0 ? n : (odd ? n - 1 - 2 * q : n - 2 * q);
    return {static_cast<std::uint16_t>(c), false};
}

std::int64_t clocks_since(std::int64_t loaded_ns, std::int64_t t_ns) {
    return static_cast<std::int64_t>(static_cast<double>(t_ns - loaded_ns) * input_hz / 1e9);
}

// True when `fits` holds for what the channel shows at some clock between the times t0 and
// t1 (one clock of slack each side for rounding).
template <typename Fits> bool shown_between(std::int64_t t0, std::int64_t t1, Fits fits) {
    const channel0_state ch = timer_channel0();
    const std::int64_t first = clocks_since(ch.loaded_ns, t0) - 1;
    const std::int64_t last = clocks_since(ch.loaded_ns, t1) + 1;
    const std::int64_t span = std::min<std::int64_t>(last - first, ch.divisor);
    for (std::int64_t e = std::max<std::int64_t>(first, 0); e <= first + span; ++e)
        if (fits(channel0_at(e, ch.divisor, ch.mode))) return true;
    return false;
}

struct read_back_result {
    std::uint8_t status;
    std::uint16_t count;
    std::int64_t t0, t1; // around the command
};
read_back_result read_back() { // C2h: count and status of channel 0
    read_back_result r{};
    r.t0 = now_ns();
    outportb(0x43, 0xC2);
    r.t1 = now_ns();
    r.status = inportb(0x40);
    const std::uint8_t lo = inportb(0x40);
    r.count = static_cast<std::uint16_t>(lo | (inportb(0x40) << 8));
    return r;
}

struct command_case {
    const char* what;
    writes sequence;
    std::uint32_t divisor; // 0: the channel waits for its count
    int mode;
    std::uint8_t status_low; // status bits 5..0: the command's bits 5..0 as written
    bool null_count;
};

TEST(IntervalTimer, CommandByteSetsAccessModeAndTheCountItWaitsFor) {
    const command_case cases[] = {
        {"36h, low then high", {{0x43, 0x36}, {0x40, 0x3B}, {0x40, 0x00}}, 59, 3, 0x36, false},
        {"36h, count 0 is 65536",
         {{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}},
         65536,
         3,
         0x36,
         false},
        {"36h, FFFFh", {{0x43, 0x36}, {0x40, 0xFF}, {0x40, 0xFF}}, 65535, 3, 0x36, false},
        {"34h, mode 2", {{0x43, 0x34}, {0x40, 0x00}, {0x40, 0x10}}, 4096, 2, 0x34, false},
        {"16h, low byte only", {{0x43, 0x16}, {0x40, 0x3B}}, 59, 3, 0x16, false},
        {"26h, high byte only", {{0x43, 0x26}, {0x40, 0x01}}, 256, 3, 0x26, false},
        {"14h, low byte only, mode 2", {{0x43, 0x14}, {0x40, 0xC8}}, 200, 2, 0x14, false},
        {"3Eh, mode 7 is mode 3",
         {{0x43, 0x3E}, {0x40, 0x10}, {0x40, 0x27}},
         10000,
         3,
         0x3E,
         false},
        {"3Ch, mode 6 is mode 2",
         {{0x43, 0x3C}, {0x40, 0x10}, {0x40, 0x27}},
         10000,
         2,
         0x3C,
         false},
        {"30h, mode 0", {{0x43, 0x30}, {0x40, 0x00}, {0x40, 0x01}}, 256, 0, 0x30, false},
        {"36h, only the low byte yet", {{0x43, 0x36}, {0x40, 0x3B}}, 0, 3, 0x36, true},
        {"command alone", {{0x43, 0x36}}, 0, 3, 0x36, true},
        {"a command restarts the byte order",
         {{0x43, 0x36}, {0x40, 0x34}, {0x43, 0x36}, {0x40, 0x12}, {0x40, 0x00}},
         0x12,
         3,
         0x36,
         false},
        {"channel 2 leaves channel 0 alone",
         {{0x43, 0x36}, {0x40, 0x3B}, {0x40, 0x00}, {0x43, 0xB6}},
         59,
         3,
         0x36,
         false},
    };
    devices_guard d;
    for (const auto& c : cases) {
        apply(c.sequence);
        const auto ch = timer_channel0();
        EXPECT_EQ(ch.divisor, c.divisor) << c.what;
        EXPECT_EQ(ch.mode, c.mode) << c.what;
        outportb(0x43, 0xE2); // status only
        const std::uint8_t status = inportb(0x40);
        EXPECT_EQ(status & 0x3F, c.status_low) << c.what;
        EXPECT_EQ((status & 0x40) != 0, c.null_count) << c.what;
    }
}

struct counting_case {
    std::uint8_t command, low, high;
    std::uint32_t divisor;
    std::int64_t watch_us; // long enough to see both halves when the period is short
};

TEST(IntervalTimer, CountAndOutFollowTheInputClockInModesTwoAndThree) {
    const counting_case cases[] = {
        {0x36, 0xE8, 0x03, 1000, 2500},  {0x36, 0xE7, 0x03, 999, 2500},
        {0x36, 0x3B, 0x00, 59, 500},     {0x36, 0x00, 0x00, 65536, 3000},
        {0x36, 0xFF, 0xFF, 65535, 3000}, {0x34, 0xE8, 0x03, 1000, 2500},
    };
    devices_guard d;
    for (const auto& c : cases) {
        apply({{0x43, c.command}, {0x40, c.low}, {0x40, c.high}});
        ASSERT_EQ(timer_channel0().divisor, c.divisor);
        const bool mode3 = (c.command & 0x0E) == 0x06;
        // Both halves must be seen where the period is short: a preempted watch goes on
        // until they are, or for at most 200 ms.
        const bool both_halves = mode3 && c.divisor <= 1000;
        const std::int64_t until = now_ns() + c.watch_us * 1000;
        const std::int64_t give_up = until + 200'000'000;
        int samples = 0, out_high = 0, out_low = 0, mismatches = 0;
        for (std::int64_t t = now_ns();
             t < until || samples < 50 || (both_halves && out_low * out_high == 0 && t < give_up);
             t = now_ns()) {
            const read_back_result r = read_back();
            const bool out = (r.status & 0x80) != 0;
            ++samples;
            (out ? out_high : out_low)++;
            if (mode3 && (r.count & 1) != 0 && r.count != c.divisor) ++mismatches; // by two
            if (!shown_between(r.t0, r.t1,
                               [&](shown s) { return s.count == r.count && s.out == out; })) {
                if (++mismatches <= 3)
                    ADD_FAILURE() << "divisor " << c.divisor << ": count " << r.count << " OUT "
                                  << out << " is not what the part shows then";
            }
            EXPECT_EQ(r.status & 0x3F, c.command & 0x3F);
        }
        EXPECT_EQ(mismatches, 0) << "divisor " << c.divisor << " in " << samples << " reads";
        EXPECT_GT(out_high, 0) << c.divisor;
        // Half a period is 27 ms at the system rate; at 1000 clocks the watch spans three.
        // Mode 2 has OUT low for one clock a period, too short to be caught reliably.
        if (both_halves) {
            EXPECT_GT(out_low, 0) << c.divisor;
        }
    }
}

TEST(IntervalTimer, LatchedCountHoldsUntilBothBytesAreRead) {
    devices_guard d;
    apply({{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}});
    const std::int64_t t0 = now_ns();
    outportb(0x43, 0x00);
    const std::int64_t t1 = now_ns();
    spin_for_us(2000);    // 2 386 clocks: the count moves on by 4 772
    outportb(0x43, 0x00); // a second latch before the read is ignored
    const std::uint8_t lo = inportb(0x40);
    spin_for_us(1000);
    const auto held = static_cast<std::uint16_t>(lo | (inportb(0x40) << 8));
    EXPECT_TRUE(shown_between(t0, t1, [&](shown s) { return s.count == held; }))
        << "latched " << held;

    // Read out, the latch takes the count of its own moment again.
    const std::int64_t t2 = now_ns();
    outportb(0x43, 0x00);
    const std::int64_t t3 = now_ns();
    spin_for_us(500);
    const std::uint8_t lo2 = inportb(0x40);
    const auto again = static_cast<std::uint16_t>(lo2 | (inportb(0x40) << 8));
    EXPECT_TRUE(shown_between(t2, t3, [&](shown s) { return s.count == again; }))
        << "latched " << again;
    EXPECT_NE(again, held);
}

struct single_byte_case {
    std::uint8_t command, value;
    bool high_byte; // the byte a read returns
};

// With one-byte access a read returns that byte of the latched count and frees the latch.
TEST(IntervalTimer, OneByteAccessReadsOneByteOfTheLatchedCount) {
    const single_byte_case cases[] = {{0x16, 0xC8, false}, {0x26, 0x80, true}};
    devices_guard d;
    for (const auto& c : cases) {
        apply({{0x43, c.command}, {0x40, c.value}});
        for (int round = 0; round < 3; ++round) {
            const std::int64_t t0 = now_ns();
            outportb(0x43, 0x00);
            const std::int64_t t1 = now_ns();
            spin_for_us(300);
            const std::uint8_t byte = inportb(0x40);
            EXPECT_TRUE(shown_between(
                t0, t1,
                [&](shown s) { return (c.high_byte ? s.count >> 8 : s.count & 0xFF) == byte; }))
                << "command " << int(c.command) << " round " << round << " read " << int(byte);
        }
    }
}

TEST(IntervalTimer, ReadBackLatchesStatusAndCountOfOneMomentUntilRead) {
    devices_guard d;
    apply({{0x43, 0x36}, {0x40, 0xE8}, {0x40, 0x03}}); // 1000: OUT flips every 419 us
    const std::int64_t t0 = now_ns();
    outportb(0x43, 0xC2);
    const std::int64_t t1 = now_ns();
    spin_for_us(1300);
    outportb(0x43, 0xC2); // ignored while the first is unread
    const std::uint8_t status = inportb(0x40);
    const std::uint8_t lo = inportb(0x40);
    const auto count = static_cast<std::uint16_t>(lo | (inportb(0x40) << 8));
    const bool out = (status & 0x80) != 0;
    EXPECT_TRUE(shown_between(t0, t1, [&](shown s) { return s.count == count && s.out == out; }))
        << "count " << count << " OUT " << out;
    EXPECT_EQ(status & 0x7F, 0x36);
}

TEST(IntervalTimer, ReadBackOfCountOnlyOrStatusOnly) {
    devices_guard d;
    apply({{0x43, 0x36}, {0x40, 0xE8}, {0x40, 0x03}});

    // D2h: the count alone, no status byte before it.
    std::int64_t t0 = now_ns();
    outportb(0x43, 0xD2);
    std::int64_t t1 = now_ns();
    spin_for_us(700);
    const std::uint8_t lo = inportb(0x40);
    const auto count = static_cast<std::uint16_t>(lo | (inportb(0x40) << 8));
    EXPECT_TRUE(shown_between(t0, t1, [&](shown s) { return s.count == count; })) << count;

    // E2h: the status alone, OUT of its moment; then channel 1 and 2 read-backs (C4h, C8h)
    // latch nothing of channel 0, so C2h afterwards takes its own moment.
    t0 = now_ns();
    outportb(0x43, 0xE2);
    t1 = now_ns();
    spin_for_us(700);
    const std::uint8_t status = inportb(0x40);
    EXPECT_EQ(status & 0x7F, 0x36);
    EXPECT_TRUE(shown_between(t0, t1, [&](shown s) { return s.out == ((status & 0x80) != 0); }));
    outportb(0x43, 0xC4);
    outportb(0x43, 0xC8);
    spin_for_us(700);
    const read_back_result r = read_back();
    EXPECT_TRUE(shown_between(r.t0, r.t1, [&](shown s) {
        return s.count == r.count && s.out == ((r.status & 0x80) != 0);
    })) << r.count;
}

// Two read-backs some milliseconds apart: the clocks between them, from count and OUT,
// against the steady clock. Independent of when the count was loaded.
TEST(IntervalTimer, ChannelZeroCountsAt1193182Hz) {
    devices_guard d;
    apply({{0x43, 0x36}, {0x40, 0x00}, {0x40, 0x00}}); // 65536: 54.9 ms a period
    auto position = [](const read_back_result& r) -> std::int64_t {
        const std::int64_t c = r.count == 0 ? 65536 : r.count;
        return (65536 - c) / 2 + ((r.status & 0x80) != 0 ? 0 : 32768);
    };
    const read_back_result a = read_back();
    spin_for_us(20'000);
    const read_back_result b = read_back();
    const std::int64_t clocks = ((position(b) - position(a)) % 65536 + 65536) % 65536;
    const double earliest = static_cast<double>(b.t0 - a.t1) * input_hz / 1e9;
    const double latest = static_cast<double>(b.t1 - a.t0) * input_hz / 1e9;
    EXPECT_GE(static_cast<double>(clocks), earliest - 2);
    EXPECT_LE(static_cast<double>(clocks), latest + 2);
}

struct rate_case {
    const char* what;
    writes program;
    int ticks; // periods the program takes one by one
};

// Paced (as while a capture has the vector), the timer raises every period of the count and
// merges none, each once the program has taken the one before: N periods taken, N raised,
// whatever the host did meanwhile; the one after them waits for the program. A mode 0 count
// raises once.
TEST(IntervalTimer, PacedTicksAreRaisedOneByOneNoneMerged) {
    static std::atomic<std::uint8_t> flag{0};
    const rate_case cases[] = {
        {"59, mode 3", {{0x43, 0x36}, {0x40, 0x3B}, {0x40, 0x00}}, 2000},
        {"1193, mode 3", {{0x43, 0x36}, {0x40, 0xA9}, {0x40, 0x04}}, 30},
        {"2386, mode 2", {{0x43, 0x34}, {0x40, 0x52}, {0x40, 0x09}}, 20},
        {"256, mode 0", {{0x43, 0x30}, {0x40, 0x00}, {0x40, 0x01}}, 1},
    };
    devices_guard d;
    interrupt_handler saved = nullptr;
    GetIntVec(0x08, saved);
    SetIntVec(0x08, [] { flag.store(1); });
    for (const auto& c : cases) {
        apply({{0x43, 0x30}}); // stop the channel: no count, no interrupts
        set_tick_pacing(true);
        flag = 0;
        const timer_stats before = timer_thread_stats();
        apply(c.program);
        for (int k = 0; k < c.ticks; ++k) {
            while (flag.load() == 0) cpu_idle();
            flag = 0;
            (void)inportb(0x37A); // the program's access after the tick: it has taken it
        }
        const timer_stats after = timer_thread_stats();
        set_tick_pacing(false);
        EXPECT_EQ(after.raised - before.raised, static_cast<std::uint64_t>(c.ticks)) << c.what;
        EXPECT_EQ(after.merged, before.merged) << c.what;
    }
    SetIntVec(0x08, saved);
}

// --- Waiting for an interrupt ------------------------------------------------------------------
// While paced, the program thread takes its ticks itself in cpu_idle and blocks in the kernel
// until they are due; the timer thread raises none of them. A wait for a tick a millisecond
// or more away is a sleep (voluntary context switches), never a spin. Counted in the calling
// thread's own figures, which nothing else touches.
long voluntary_switches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw;
}

std::atomic<std::thread::id> tick_thread{};
std::atomic<int> paced_ticks_seen{0};
void noting_tick_handler() {
    tick_thread.store(std::this_thread::get_id());
    ++paced_ticks_seen;
}

struct sleep_case {
    const char* what;
    writes program; // a count of 1 ms or more a period
    int ticks;
};

TEST(Waiting, APacedWaitSleepsUntilItsTickAndTakesItOnTheProgramThread) {
    const sleep_case cases[] = {
        {"1 ms, mode 3", {{0x43, 0x36}, {0x40, 0xA9}, {0x40, 0x04}}, 5},
        {"5 ms, mode 2", {{0x43, 0x34}, {0x40, 0x4E}, {0x40, 0x17}}, 3},
        {"2 ms, mode 0 (once)", {{0x43, 0x30}, {0x40, 0x52}, {0x40, 0x09}}, 1},
    };
    devices_guard d;
    interrupt_handler saved = nullptr;
    GetIntVec(0x08, saved);
    SetIntVec(0x08, &noting_tick_handler);
    for (const auto& c : cases) {
        apply({{0x43, 0x30}}); // no count: nothing due
        set_tick_pacing(true);
        paced_ticks_seen = 0;
        tick_thread = std::thread::id{};
        const timer_stats before = timer_thread_stats();
        apply(c.program);
        const channel0_state count = timer_channel0();
        for (int k = 1; k <= c.ticks; ++k) {
            const std::int64_t due = tick_time_ns(count.loaded_ns, count.divisor, k);
            const bool ahead = wall_ns() < due; // a host that held us past it: taken at once
            const long switches = voluntary_switches();
            while (paced_ticks_seen.load() < k) cpu_idle();
            if (ahead) {
                EXPECT_GT(voluntary_switches(), switches) << c.what << ": tick " << k;
            }
            EXPECT_GE(wall_ns(), due) << c.what << ": tick " << k << " taken before its time";
        }
        set_tick_pacing(false);
        EXPECT_EQ(tick_thread.load(), std::this_thread::get_id()) << c.what;
        EXPECT_EQ(timer_thread_stats().raised - before.raised, static_cast<std::uint64_t>(c.ticks))
            << c.what;
    }
    SetIntVec(0x08, saved);
}

// A wait with no tick to come ends only through an interrupt or the wake-up: a key (vector
// 09h raised on a host thread, as the keyboard path does) or cpu_wake from any thread, as
// closing may use it. Each is given once the waiting thread sleeps in the kernel; a guard
// that gives up after half a minute wakes it too, and says so.
struct wake_case {
    const char* what;
    void (*wake)();
    int keys; // keyboard interrupts the handler sees
};

std::atomic<int> keys_seen{0};
void noting_key_handler() {
    ++keys_seen;
}

// Whether thread `tid` of this process sleeps (state S in /proc).
bool thread_sleeps(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

TEST(Waiting, AKeyOrTheWakeUpEndsASleepingWaitAtOnce) {
    const wake_case cases[] = {
        {"a key", [] { raise_interrupt(0x09); }, 1},
        {"cpu_wake", [] { cpu_wake(); }, 0},
    };
    devices_guard d;
    interrupt_handler saved_timer = nullptr, saved_keyboard = nullptr;
    GetIntVec(0x08, saved_timer);
    GetIntVec(0x09, saved_keyboard);
    SetIntVec(0x08, &noting_tick_handler);
    SetIntVec(0x09, &noting_key_handler);
    const pid_t program = static_cast<pid_t>(syscall(SYS_gettid));
    for (const bool paced : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(paced ? "paced" : "unpaced");
            apply({{0x43, 0x30}}); // no count: no tick will come
            set_tick_pacing(paced);
            cpu_wake(); // any earlier interrupt: the next wait returns at once ...
            cpu_idle(); // ... and the one after it waits for a new one
            keys_seen = 0;
            paced_ticks_seen = 0;
            std::atomic<bool> guard_fired{false};
            std::thread waker([&] {
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!thread_sleeps(program) && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (thread_sleeps(program)) {
                    c.wake();
                    return;
                }
                guard_fired = true;
                cpu_wake();
            });
            cpu_idle();
            waker.join();
            set_tick_pacing(false);
            EXPECT_FALSE(guard_fired.load()) << c.what;
            EXPECT_EQ(paced_ticks_seen.load(), 0) << c.what;
            EXPECT_EQ(keys_seen.load(), c.keys) << c.what;
        }
    }
    SetIntVec(0x08, saved_timer);
    SetIntVec(0x09, saved_keyboard);
}

} // namespace
} // namespace tarvik::platform

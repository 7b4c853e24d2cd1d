// The sampling engine against scripted ports: where the trigger lands in the buffer, what a
// key does before and after the trigger, the widths' trigger tests, scope sweeps, the
// register accesses around a capture and the vectors and timer it leaves behind.
//
// A scripted port answers the printer port's three registers from a function of the
// sample number: sample k is the word that the signals 0..15 carry at pin level, encoded
// with the port's inversions; the sample number steps at the first register each width
// reads (control, or data for the bidirectional width).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "files/formats/dataset.h"
#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/machine.h"
#include "platform/machine/port_bus.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/ports.h"
#include "tests/test_machine.h"

namespace tarvik {
namespace {

struct scripted_port {
    std::function<std::uint16_t(int k)> word = [](int) { return 0; };
    std::function<void(int k)> on_sample; // runs at each sample's first read
    int first_offset = 2;                 // 2: control first; 0: data only (bidirectional)
    int k = -1;                           // the sample being read
    std::uint16_t now = 0;

    void attach(std::uint16_t base = 0x378) {
        platform::port_device d;
        d.read = [this, base](std::uint16_t port, int) -> std::uint16_t {
            const int off = port - base;
            if (off == first_offset) {
                ++k;
                now = word(k);
                if (on_sample) on_sample(k);
            }
            switch (off) {
            case 0: return static_cast<std::uint8_t>(now >> 8);
            case 1: return static_cast<std::uint8_t>(((now & 0xF0) ^ 0x80) | 0x0F);
            default: return static_cast<std::uint8_t>(((now & 0x0F) ^ 0x0B) | 0xE0);
            }
        };
        d.write = [](std::uint16_t, std::uint16_t, int) {};
        platform::attach_port_device(base, static_cast<std::uint16_t>(base + 2), d);
    }
};

struct engine_fixture : ::testing::Test {
    std::unique_ptr<host::test_machine> machine;
    void start(const std::string& source = "static:0000", bool card = false) {
        host::options o;
        o.source = source;
        if (card) o.zr16 = 0x300;
        machine = std::make_unique<host::test_machine>(o);
        capture_unit_init();
        settings.prt_port = 0x378;
        settings.zr16 = false;
        settings.zr16_port = card ? 0x300 : 0;
        settings.timebase = 1;
    }
    void SetUp() override { start(); }
    void TearDown() override {
        while (KeyPressed()) (void)ReadKey();
        capture_unit_done();
        machine.reset();
    }
    // Arms without a calibration run, as at a timed timebase, and captures at `tb`.
    void capture(std::uint16_t word, std::uint16_t mask, std::uint16_t mode,
                 std::uint16_t count = 16384, std::uint16_t tb = 1) {
        settings.timebase = 2;
        std::int32_t unused = 0;
        capture_request r = sample_init(word, mask, mode, unused);
        settings.timebase = tb;
        r.timebase = tb;
        r.sweep_count = count;
        zap_buffer();
        fill_buffer(r, captured);
    }
};

// The word of sample k: its number in bits 0..14, bit 15 set at the trigger sample only.
std::function<std::uint16_t(int)> numbered(int trigger_at) {
    return [trigger_at](int k) {
        return static_cast<std::uint16_t>((k & 0x7FFF) | (k == trigger_at ? 0x8000 : 0));
    };
}

struct ring_case {
    const char* name;
    std::uint16_t mask; // 8000h: trigger on bit 15; 0: no trigger condition
    int trigger_sample; // the sample number that carries bit 15
    std::uint16_t trigger_point;
    int first_at_zero; // sample number held at index 0
    int last_slot;     // sample number held at index 16 384, -1 for 0 (never written)
};

TEST_F(engine_fixture, RunCaptureLeavesTheRingInTimeOrderAroundTheTrigger) {
    const ring_case cases[] = {
        {"trigger on the first sample", 0x8000, 0, 0, 0, -1},
        {"trigger at 16 383", 0x8000, 16383, 16383, 0, 16384},
        {"trigger in the last slot", 0x8000, 16384, 16384, 16385, 16384},
        {"ring wrapped, trigger at 100", 0x8000, 16385 + 100, 100, 16385, 16384},
        {"no trigger condition", 0x0000, -1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_port port;
        port.word = numbered(c.trigger_sample);
        port.attach();
        capture(c.mask, c.mask, 3);
        EXPECT_EQ(captured.trigger_point, c.trigger_point);
        EXPECT_EQ(abort_flag.load(), 0);
        // Indices 0 .. 16 383 hold consecutive samples from first_at_zero on.
        for (int j = 0; j < 16384; ++j) {
            const int k = c.first_at_zero + j;
            const std::uint16_t expected = numbered(c.trigger_sample)(k);
            if (get_sample(j) != expected) {
                ADD_FAILURE() << "index " << j << ": " << get_sample(j) << ", expected "
                              << expected;
                break;
            }
        }
        const std::uint16_t last = c.last_slot < 0 ? 0 : numbered(c.trigger_sample)(c.last_slot);
        EXPECT_EQ(get_sample(16384), last);
    }
}

TEST_F(engine_fixture, AKeyWhileWaitingForTheTriggerEndsTheCaptureAndStaysInTheKeyBuffer) {
    scripted_port port;
    port.word = [](int k) { return static_cast<std::uint16_t>(k & 0x7FFF); }; // never 8000h
    port.on_sample = [](int k) {
        if (k == 100) host::press_key("a"); // vector 09h, raised between two reads
    };
    port.attach();
    capture(0x8000, 0x8000, 3);
    EXPECT_EQ(abort_flag.load(), 1);
    EXPECT_EQ(captured.trigger_point, 0);
    EXPECT_EQ(port.k, 100); // no sample read after the key
    EXPECT_EQ(get_sample(100), 100);
    EXPECT_EQ(get_sample(101), 0);
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'a');
    interrupt_handler now09 = nullptr;
    GetIntVec(0x09, now09);
    EXPECT_NE(now09, &keyboard_abort_isr);
}

TEST_F(engine_fixture, AKeyAfterTheTriggerIsNotedButDoesNotShortenTheCapture) {
    scripted_port port;
    port.word = numbered(10);
    port.on_sample = [](int k) {
        if (k == 5000) host::press_key("b");
    };
    port.attach();
    capture(0x8000, 0x8000, 3);
    EXPECT_EQ(abort_flag.load(), 1);
    EXPECT_EQ(captured.trigger_point, 0); // the trigger was at 10, but a key went down
    EXPECT_EQ(get_sample(16383), 16383);
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'b');
}

// Closing (the window, SIGINT, SIGTERM) reaches a capture as keys through vector 09h, like
// any key; unlike a key it ends the capture in every phase, the fill after the trigger too.
struct closing_case {
    const char* name;
    int trigger_sample; // -1: a trigger that never comes
    std::uint16_t timebase;
};

TEST_F(engine_fixture, AKeyWhileClosingEndsTheCaptureInEveryPhase) {
    const closing_case cases[] = {
        {"FAST, waiting for the trigger", -1, 1},
        {"FAST, filling after the trigger", 10, 1},
        {"timed, waiting for the trigger", -1, 2},
        {"timed, filling after the trigger", 10, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_port port;
        port.word = numbered(c.trigger_sample);
        port.on_sample = [](int k) {
            if (k == 500) {
                host::request_close();
                host::press_key("b");
            }
        };
        port.attach();
        capture(0x8000, 0x8000, 3, 16384, c.timebase);
        platform::set_closing(false);
        EXPECT_EQ(abort_flag.load(), 1);
        EXPECT_EQ(captured.trigger_point, 0); // as a key abort leaves it
        EXPECT_LE(port.k, 501);               // at most the sample under way
        EXPECT_EQ(get_sample(600), 0);
        interrupt_handler now08 = nullptr, now09 = nullptr;
        GetIntVec(0x08, now08);
        GetIntVec(0x09, now09);
        EXPECT_NE(now09, &keyboard_abort_isr);
        EXPECT_NE(now08, &timer_tick_isr);
        if (c.timebase != 1) {
            EXPECT_EQ(platform::timer_channel0().divisor, 0xFFFFu);
        }
        while (KeyPressed()) (void)ReadKey();
    }
}

// A timer that stops while the capture waits for its ticks (the port's third read, the
// first sample's last, leaves channel 0 waiting for a count that never comes) gives the
// capture no more ticks. A key before the trigger, and closing in every phase, still end it.
struct stalled_case {
    const char* name;
    std::uint16_t mask; // 8000h: waits for a trigger that never comes; 0: fills at once
    bool closing;
};

TEST_F(engine_fixture, ATickThatNeverComesDoesNotHoldTheCapture) {
    const stalled_case cases[] = {
        {"a key while waiting for the trigger", 0x8000, false},
        {"closing while waiting for the trigger", 0x8000, true},
        {"closing while filling", 0x0000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::port_device d;
        std::atomic<int> reads{0};
        d.read = [&reads](std::uint16_t, int) -> std::uint16_t {
            if (++reads == 3) outportb(0x43, 0x30); // channel 0: no count, no ticks
            return 0x00;
        };
        d.write = [](std::uint16_t, std::uint16_t, int) {};
        platform::attach_port_device(0x378, 0x37A, d);
        std::thread presser([&] {
            // Once the capture has read its first samples (and then stalls), the key.
            while (reads.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (c.closing) host::request_close();
            host::press_key("c");
        });
        capture(c.mask, c.mask, 3, 16384, 6);
        presser.join();
        platform::set_closing(false);
        EXPECT_EQ(abort_flag.load(), 1);
        EXPECT_EQ(captured.trigger_point, 0);
        EXPECT_LT(reads.load(), 3 * 16384);
        interrupt_handler now08 = nullptr;
        GetIntVec(0x08, now08);
        EXPECT_NE(now08, &timer_tick_isr);
        while (KeyPressed()) (void)ReadKey();
    }
}

struct width_case {
    const char* name;
    std::uint16_t mode;
    int first_offset;
    std::uint16_t word, mask;
    std::function<std::uint16_t(int)> signals;
    std::uint16_t trigger_point;
    std::uint16_t at_trigger; // the stored sample at the trigger
};

TEST_F(engine_fixture, EachWidthStoresItsBitsAndTriggersOnThem) {
    const auto data_at_300 = [](int k) -> std::uint16_t { return k == 300 ? 0x5A00 : 0x0000; };
    const width_case cases[] = {
        // The bidirectional width: data lines in the low byte, triggered by word and mask
        // bits 8..15.
        {"bidi on the data lines", 2, 0, 0x5A00, 0xFF00, data_at_300, 300, 0x005A},
        // A trigger on signals 0..7 only leaves the high byte of the mask 0: the first
        // sample matches.
        {"bidi with a mask on signals 0..7", 2, 0, 0x0001, 0x00FF, data_at_300, 0, 0x0000},
        // 4 bit: a mask with no bit among signals 0..3 matches the first sample.
        {"4 bit, mask on signal 8 only", 0, 2, 0x0100, 0x0100,
         [](int) -> std::uint16_t { return 0x0000; }, 0, 0x0000},
        {"4 bit on signal 2", 0, 2, 0x0004, 0x0004,
         [](int k) -> std::uint16_t { return k == 40 ? 0xFFF4 : 0xFFF0; }, 40, 0x0004},
        {"8 bit on BUSY", 1, 2, 0x0080, 0x0080,
         [](int k) -> std::uint16_t { return k == 70 ? 0xFF85 : 0xFF05; }, 70, 0x0085},
        {"16 bit on D7 and STROBE", 3, 2, 0x8001, 0x8001,
         [](int k) -> std::uint16_t { return k == 90 ? 0x8001 : 0x8000; }, 90, 0x8001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_port port;
        port.first_offset = c.first_offset;
        port.word = c.signals;
        port.attach();
        capture(c.word, c.mask, c.mode);
        EXPECT_EQ(captured.trigger_point, c.trigger_point);
        EXPECT_EQ(get_sample(c.trigger_point), c.at_trigger);
        EXPECT_EQ(abort_flag.load(), 0);
    }
}

TEST_F(engine_fixture, ScopeSweepsStoreTheirCountFromIndexZeroAfterTheTrigger) {
    for (const std::uint16_t mode : {4, 5, 6, 7}) {
        SCOPED_TRACE(mode);
        scripted_port port;
        port.first_offset = mode == 6 ? 0 : 2;
        // The trigger at sample 50 on a signal every width sees (signal 0, or D0 = 8).
        port.word = [](int k) -> std::uint16_t {
            return static_cast<std::uint16_t>(k == 50 ? 0x0101 : 0x0000) | 0x0600;
        };
        port.attach();
        capture(0x0101, 0x0101, mode, 516);
        EXPECT_EQ(port.k, 50 + 516);
        // 4-bit FAST: the sweep length; every other scope sweep leaves 0.
        EXPECT_EQ(captured.trigger_point, mode == 4 ? 516 : 0);
        const std::uint16_t stored = mode == 6 ? 0x06 : mode == 7 ? 0x0600 : 0x0000;
        EXPECT_EQ(get_sample(0), stored);
        EXPECT_EQ(get_sample(515), stored);
        EXPECT_EQ(get_sample(516), 0);
    }
}

TEST_F(engine_fixture, TimedFourBitScopeLeavesTriggerPointZero) {
    scripted_port port;
    port.word = [](int k) -> std::uint16_t { return k == 5 ? 1 : 0; };
    port.attach();
    capture(0x0001, 0x0001, 4, 40, 2);
    EXPECT_EQ(captured.trigger_point, 0);
    EXPECT_EQ(port.k, 5 + 40);
}

// The accesses to the printer port's control register and to the timer, in order.
std::vector<platform::port_access> writes_to(const std::vector<platform::port_access>& log,
                                             std::initializer_list<std::uint16_t> ports) {
    std::vector<platform::port_access> out;
    for (const auto& a : log)
        for (auto p : ports)
            if (a.port == p && a.write) out.push_back(a);
    return out;
}

TEST_F(engine_fixture, EveryCaptureLeavesVectorsAndTimerAsItFoundThem) {
    TearDown();
    start("static:0000", true);
    interrupt_handler vec08 = nullptr, vec09 = nullptr;
    GetIntVec(0x08, vec08);
    GetIntVec(0x09, vec09);
    for (const std::uint16_t tb : {1, 2}) {
        for (std::uint16_t mode = 0; mode <= 9; ++mode) {
            SCOPED_TRACE("timebase " + std::to_string(tb) + " mode " + std::to_string(mode));
            settings.zr16 = mode >= 8;
            settings.timebase = tb;
            std::int32_t cal = 0;
            capture_request r =
                sample_init(0, 0, mode, cal); // FAST: the calibration, which also restores 08h
            r.sweep_count = 20;
            zap_buffer();
            platform::port_log_start();
            fill_buffer(r, captured);
            const auto log = platform::port_log_stop();
            interrupt_handler now08 = nullptr, now09 = nullptr;
            GetIntVec(0x08, now08);
            GetIntVec(0x09, now09);
            EXPECT_EQ(now08, vec08);
            EXPECT_EQ(now09, vec09);
            EXPECT_EQ(platform::timer_channel0().divisor, 0xFFFFu);
            const auto control = writes_to(log, {0x37A});
            if (settings.zr16) {
                EXPECT_TRUE(control.empty());
            } else {
                ASSERT_EQ(control.size(), 2u);
                EXPECT_EQ(control[0].value, 0x20);
                EXPECT_EQ(control[1].value, 0x24);
                EXPECT_EQ(log.front(), (platform::port_access{0x37A, 0x20, 8, true}));
            }
            const auto timer = writes_to(log, {0x40, 0x43});
            if (tb == 2) {
                const std::vector<platform::port_access> expected = {
                    {0x43, 0x14, 8, true}, {0x43, 0x36, 8, true}, {0x40, 59, 8, true},
                    {0x40, 0x00, 8, true}, {0x43, 0x36, 8, true}, {0x40, 0xFF, 8, true},
                    {0x40, 0xFF, 8, true}};
                EXPECT_EQ(timer, expected);
                // The tick handler's end of interrupt: the second controller, then the first.
                const auto eoi = writes_to(log, {0x20, 0xA0});
                ASSERT_GE(eoi.size(), 2u);
                for (std::size_t i = 0; i + 1 < eoi.size(); i += 2) {
                    EXPECT_EQ(eoi[i].port, 0xA0);
                    EXPECT_EQ(eoi[i + 1].port, 0x20);
                }
            } else {
                EXPECT_TRUE(timer.empty());
            }
        }
    }
    settings.zr16 = false;
}

TEST_F(engine_fixture, CalibrationLatchesChannelZeroAndPutsTheSystemRateBack) {
    settings.timebase = 1;
    std::int32_t cal = -1;
    platform::port_log_start();
    const capture_request armed = sample_init(0x1234, 0xFFFF, 3, cal);
    const auto log = platform::port_log_stop();
    EXPECT_GT(cal, 0);
    EXPECT_EQ(armed.trigger_word, 0x1234);
    EXPECT_EQ(armed.trigger_mask, 0xFFFF);
    EXPECT_EQ(armed.sweep_count, 16384);
    std::vector<platform::port_access> timer;
    for (const auto& a : log)
        if (a.port == 0x40 || a.port == 0x43) timer.push_back(a);
    ASSERT_GE(timer.size(), 6u);
    // The latch and the two reads, low byte first, come first; the system rate last.
    EXPECT_EQ(timer[0], (platform::port_access{0x43, 0x00, 8, true}));
    EXPECT_FALSE(timer[1].write);
    EXPECT_FALSE(timer[2].write);
    const std::vector<platform::port_access> tail(timer.end() - 3, timer.end());
    const std::vector<platform::port_access> system_rate = {
        {0x43, 0x36, 8, true}, {0x40, 0xFF, 8, true}, {0x40, 0xFF, 8, true}};
    EXPECT_EQ(tail, system_rate);
    // A timed timebase leaves the calibration alone.
    settings.timebase = 3;
    std::int32_t kept = 777;
    sample_init(0, 0, 3, kept);
    EXPECT_EQ(kept, 777);
}

// The engine reads its request and nothing else: with the settings pointing elsewhere (a
// timebase without a rate, no port) two requests in a row, each into a capture of its own,
// give their own trigger points and samples, and the second leaves the first as it was.
TEST_F(engine_fixture, TwoRequestsInARowFillTheirOwnCapturesFromTheRequestAlone) {
    scripted_port port;
    // Bit 15 at samples 100 and 20 000, bit 14 at 40 000: one trigger for each request.
    port.word = [](int k) -> std::uint16_t {
        return static_cast<std::uint16_t>((k & 0x3FFF) | (k == 100 || k == 20000 ? 0x8000 : 0) |
                                          (k == 40000 ? 0x4000 : 0));
    };
    port.attach();
    settings.timebase = 7;
    settings.prt_port = 0;
    settings.trigger_mask = 0;
    auto first_buffer = std::make_unique<buff>();
    auto second_buffer = std::make_unique<buff>();
    tarvik::capture first, second;
    first.buffer = first_buffer.get();
    second.buffer = second_buffer.get();
    capture_request r;
    r.mode = 3;
    r.timebase = 1;
    r.prt_port = 0x378;
    r.trigger_word = 0x8000;
    r.trigger_mask = 0x8000;
    const capture_found a = fill_buffer(r, first);
    const buff first_words = *first.buffer;
    r.trigger_word = 0x4000;
    r.trigger_mask = 0x4000;
    const capture_found b = fill_buffer(r, second);

    EXPECT_TRUE(a.ran);
    EXPECT_EQ(a.trigger_point, 100);
    EXPECT_EQ(first.trigger_point, 100);
    EXPECT_EQ(a.stored, 16384 - 101); // the fill after the trigger, indices 101 .. 16 383
    EXPECT_EQ(first.buffer->at(100), 0x8000 | 100);
    // The first capture read samples 0 .. 16 383; the second waits from 16 384 on, and
    // its ring wraps once before 40 000.
    const int second_at = (40000 - 16384) % 16385;
    EXPECT_TRUE(b.ran);
    EXPECT_EQ(b.trigger_point, second_at);
    EXPECT_EQ(second.trigger_point, second_at);
    EXPECT_EQ(second.buffer->at(static_cast<std::size_t>(second_at)), 0x4000 | (40000 & 0x3FFF));
    EXPECT_TRUE(*first.buffer == first_words) << "the second capture wrote into the first";
    EXPECT_EQ(first.trigger_point, 100);
    // A request at a timebase without a rate captures nothing and keeps the capture's
    // trigger point (it has a trigger condition and no key came).
    r.timebase = 7;
    const capture_found refused = fill_buffer(r, first);
    EXPECT_FALSE(refused.ran);
    EXPECT_EQ(first.trigger_point, 100);
    EXPECT_TRUE(*first.buffer == first_words);
}

// Every capture mode of the formats' table records the signals its entry names, each in
// the bit the entry gives it, and nothing else; a code outside the table has no entry, no
// signals and captures nothing.
TEST_F(engine_fixture, EveryCaptureModeRecordsTheSignalsOfItsTableEntry) {
    for (const formats::capture_mode& m : formats::capture_modes) {
        SCOPED_TRACE(m.text);
        const auto slots = formats::capture_signals(m.code);
        ASSERT_EQ(slots.size(), static_cast<std::size_t>(m.signal_count));
        const bool card = m.code >= 8;
        const bool scope = (m.code >= 4 && m.code <= 7) || m.code == 9;
        // A scope sweep is short: one signal at a time. A run fills the whole buffer, and
        // the card reads its source: every signal high at once.
        std::vector<std::uint16_t> words;
        if (scope && !card)
            for (int k = 0; k < 16; ++k) words.push_back(static_cast<std::uint16_t>(1u << k));
        else
            words.push_back(0xFFFF);
        if (card) {
            TearDown();
            start("static:FFFF", true);
        }
        for (const std::uint16_t word : words) {
            SCOPED_TRACE(word);
            scripted_port port;
            port.first_offset = m.first_signal == 8 ? 0 : 2;
            port.word = [word](int) { return word; };
            if (!card) port.attach();
            capture_request r;
            r.mode = static_cast<std::uint16_t>(m.code);
            r.timebase = 1;
            r.sweep_count = 4;
            r.prt_port = 0x378;
            r.zr16 = card;
            r.zr16_port = 0x300;
            zap_buffer();
            const capture_found found = fill_buffer(r, captured);
            EXPECT_TRUE(found.ran);
            std::uint16_t expected = 0;
            for (const auto& s : slots)
                if ((word >> s.signal) & 1)
                    expected = static_cast<std::uint16_t>(expected | (1u << s.bit));
            EXPECT_EQ(get_sample(0), expected);
            EXPECT_EQ(get_sample(3), expected);
        }
        if (card) {
            TearDown();
            start();
        }
    }
    for (const int code : {10, 0xFFFF}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(formats::find_capture_mode(code), nullptr);
        EXPECT_TRUE(formats::capture_signals(code).empty());
        capture_request r;
        r.mode = static_cast<std::uint16_t>(code);
        r.timebase = 1;
        r.prt_port = 0x378;
        set_sample(0, 0x1234);
        EXPECT_FALSE(fill_buffer(r, captured).ran);
        EXPECT_EQ(get_sample(0), 0x1234);
    }
}

// The calibration arithmetic on the counts of mode 3: the count runs down by two from the
// divisor in each half period, OUT high in the first.
TEST(Calibration, CountsWholePeriodsAndTheHalfOfTheLatchedCount) {
    struct c {
        std::int32_t ticks;
        std::uint16_t latched;
        bool out_high;
        std::int32_t clocks;
    };
    const c cases[] = {
        {0, 65534, true, 1},      {0, 64000, true, 768}, {0, 2, true, 32767},
        {0, 64000, false, 33536}, {0, 2, false, 65535},  {3, 60000, true, 3 * 65536 + 2768},
        {1, 0, true, 65536},      {0, 0, false, 32768},
    };
    for (const auto& x : cases)
        EXPECT_EQ(calibration_clocks(x.ticks, x.latched, x.out_high), x.clocks)
            << x.ticks << " " << x.latched << " " << x.out_high;
    EXPECT_NEAR(fast_sample_period_us(16384 * 100), 100 * 1e6 / 1193182.0, 1e-9);
}

} // namespace
} // namespace tarvik

// The platform's parts that run on more than one thread, driven hard from both sides so that
// a ThreadSanitizer build (tools/run-tsan.sh) sees every shared access: the timer thread
// raising vector 08h while the program reprograms channel 0 and swaps the vector, the key
// buffer filled from a host thread while the program reads it, the presenter's copy of the
// framebuffer while the program draws, the mouse driver fed by the host while the program
// polls, and a whole headless run with its script driver and a closing signal.
//
// The checks hold in any build: keys arrive whole and in order, a copied screen never shows
// half of one drawing operation, every button press is seen by a poll.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/interrupts.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/ports.h"
#include "platform/runtime/screen.h"
#include "tests/test_machine.h"

namespace {

using namespace tarvik;
using clock_type = std::chrono::steady_clock;

void key_buffer_drain() {
    while (KeyPressed()) (void)ReadKey();
}

// A guard against a hang, not a measurement: the loops below end on counts; this only
// turns a deadlock into a failure instead of a stuck test.
constexpr auto hang_guard = std::chrono::seconds(60);

std::atomic<std::uint32_t> ticks_a{0}, ticks_b{0};
std::atomic<std::uint8_t> tick_flag{0};

void timer_handler_a() {
    ticks_a.fetch_add(1, std::memory_order_relaxed);
    tick_flag.store(0xFF);
    outportb(0x20, 0x20); // end of interrupt, as the program's handlers do
}

void timer_handler_b() {
    ticks_b.fetch_add(1, std::memory_order_relaxed);
    tick_flag.store(0xFF);
    outportb(0x20, 0x20);
}

void program_channel0(std::uint16_t divisor) {
    outportb(0x43, 0x36); // channel 0, low then high byte, mode 3
    outportb(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
    outportb(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

TEST(timer_thread, vector_08h_raised_while_the_program_reprograms_and_swaps_handlers) {
    host::test_machine machine;
    interrupt_handler saved = nullptr;
    GetIntVec(0x08, saved);
    ticks_a = 0;
    ticks_b = 0;
    SetIntVec(0x08, &timer_handler_a);
    // 119: the 100 us sample rate. The program thread waits on the flag as a timed capture
    // does, swapping the handler and the rate every few hundred ticks.
    constexpr std::uint16_t divisors[] = {119, 238, 59, 596};
    const auto give_up = clock_type::now() + hang_guard;
    int round = 0;
    std::uint32_t waited = 0;
    while (waited < 4000 && clock_type::now() < give_up) {
        if (waited % 250 == 0) {
            program_channel0(divisors[round % 4]);
            SetIntVec(0x08, round % 2 ? &timer_handler_b : &timer_handler_a);
            ++round;
            // A latch and read-back of the count, as the FAST calibration does.
            outportb(0x43, 0x00);
            (void)inportb(0x40);
            (void)inportb(0x40);
        }
        while (tick_flag.exchange(0) == 0 && clock_type::now() < give_up) {
        }
        ++waited;
    }
    SetIntVec(0x08, saved);
    program_channel0(0); // back to the system rate (divisor 65536)
    EXPECT_EQ(waited, 4000u) << "the timer stopped raising vector 08h";
    EXPECT_GT(ticks_a.load(), 0u);
    EXPECT_GT(ticks_b.load(), 0u);
    const auto stats = platform::timer_thread_stats();
    EXPECT_GE(stats.raised, 4000u);
    EXPECT_EQ(platform::timer_channel0().divisor, 65536u);
}

TEST(timer_thread, machines_built_and_torn_down_while_the_timer_runs_fast) {
    // Start and stop join the timer thread; a handler installed at the moment of the stop
    // must not be called after the machine is gone.
    for (int i = 0; i < 20; ++i) {
        host::test_machine machine;
        ticks_a = 0;
        SetIntVec(0x08, &timer_handler_a);
        program_channel0(59);
        const auto give_up = clock_type::now() + hang_guard;
        while (ticks_a.load() < 20 && clock_type::now() < give_up) std::this_thread::yield();
        EXPECT_GE(ticks_a.load(), 20u) << "round " << i;
    }
    EXPECT_FALSE(platform::devices_running());
}

// A timed capture as the Run command makes it: the engine hooks 08h and 09h, the timer
// thread raises 08h at the sample rate, and a key press from a host thread ends a capture
// that waits for a trigger. Afterwards both vectors and the timer are back.
struct capture_case {
    const char* name;
    std::uint16_t timebase_code;
    std::uint16_t word, mask; // static source 0000H: a full mask on 1234H never triggers
    bool abort_by_key;
};
void PrintTo(const capture_case& c, std::ostream* os) {
    *os << c.name;
}
class timed_capture : public ::testing::TestWithParam<capture_case> {};

TEST_P(timed_capture, vectors_and_timer_restored) {
    const capture_case& c = GetParam();
    host::options o;
    o.source = "static:0000";
    host::test_machine machine(o);
    capture_unit_init();
    ASSERT_NE(captured.buffer, nullptr);
    settings.prt_port = 0x378;
    settings.zr16 = false;
    settings.timebase = c.timebase_code;
    interrupt_handler vec08 = nullptr, vec09 = nullptr;
    GetIntVec(0x08, vec08);
    GetIntVec(0x09, vec09);
    std::int32_t calibration = 0;
    const capture_request r = sample_init(c.word, c.mask, 3, calibration);
    std::thread typist;
    if (c.abort_by_key) {
        typist = std::thread([] {
            // Keys until the capture has taken one (the first may come before the hook).
            const auto give_up = clock_type::now() + hang_guard;
            while (abort_flag.load() == 0 && clock_type::now() < give_up) {
                host::offer_key("Esc");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    fill_buffer(r, captured);
    if (typist.joinable()) typist.join();
    interrupt_handler now08 = nullptr, now09 = nullptr;
    GetIntVec(0x08, now08);
    GetIntVec(0x09, now09);
    EXPECT_EQ(now08, vec08);
    EXPECT_EQ(now09, vec09);
    EXPECT_EQ(platform::timer_channel0().divisor, 0xFFFFu);
    EXPECT_EQ(abort_flag.load() != 0, c.abort_by_key);
    key_buffer_drain();
    capture_unit_done();
}

INSTANTIATE_TEST_SUITE_P(
    engine, timed_capture,
    ::testing::Values(
        capture_case{"untriggered_at_50us", 2, 0, 0, false},
        capture_case{"waiting_for_a_trigger_at_100us_ended_by_a_key", 3, 0x1234, 0xFFFF, true},
        capture_case{"waiting_for_a_trigger_at_1ms_ended_by_a_key", 6, 0x1234, 0xFFFF, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The key names a host thread types, and what ReadKey gives for each: the character, or
// 0 followed by the scan code for an extended key.
struct typed_key {
    const char* name;
    std::vector<int> codes;
};
const typed_key key_table[] = {
    {"a", {'a'}},      {"Z", {'Z'}},        {"7", {'7'}},       {";", {';'}},
    {"Space", {' '}},  {"Enter", {13}},     {"Esc", {27}},      {"F1", {0, 0x3B}},
    {"Up", {0, 0x48}}, {"PgDn", {0, 0x51}}, {"Del", {0, 0x53}}, {"Alt-A", {0, 0x1E}},
    {"Ctrl-C", {3}},   {"Backspace", {8}},  {"Tab", {9}},       {"F10", {0, 0x44}},
};

TEST(key_buffer, keys_from_a_host_thread_arrive_whole_and_in_order) {
    host::test_machine machine;
    constexpr int rounds = 60; // about 1000 keys: many times the buffer's 64 words
    std::vector<int> expected;
    for (int r = 0; r < rounds; ++r)
        for (const auto& k : key_table)
            expected.insert(expected.end(), k.codes.begin(), k.codes.end());

    std::atomic<bool> typing_done{false};
    std::thread typist([&] {
        for (int r = 0; r < rounds; ++r)
            for (const auto& k : key_table) EXPECT_TRUE(host::press_key(k.name)) << k.name;
        typing_done = true;
    });
    // A second host thread asks what the idle detector asks meanwhile.
    std::thread watcher([&] {
        while (!typing_done.load()) {
            (void)host::wait_idle(0.001);
            (void)host::mouse_pointer();
            std::this_thread::yield();
        }
    });

    std::vector<int> got;
    got.reserve(expected.size());
    const auto give_up = clock_type::now() + hang_guard;
    while (got.size() < expected.size() && clock_type::now() < give_up) {
        if (got.size() % 3 == 0) {
            // Half the time through the polling path, half blocking in ReadKey.
            if (!KeyPressed()) continue;
        }
        const int c = static_cast<unsigned char>(ReadKey());
        got.push_back(c);
        if (c == 0) got.push_back(static_cast<unsigned char>(ReadKey()));
    }
    typist.join();
    watcher.join();
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "code " << i;
    EXPECT_FALSE(KeyPressed());
}

TEST(key_buffer, keys_offered_to_a_full_buffer_are_lost_never_torn) {
    host::test_machine machine;
    // Nobody reads while the host offers more keys than the buffer holds: the surplus is
    // lost, and what is kept is whole extended keys.
    std::thread host_side([] {
        for (int i = 0; i < 200; ++i) host::offer_key(i % 2 ? "F5" : "x");
    });
    host_side.join();
    int words = 0;
    while (KeyPressed()) {
        const int c = static_cast<unsigned char>(ReadKey());
        if (c == 0) {
            EXPECT_EQ(static_cast<unsigned char>(ReadKey()), 0x3F);
        } else {
            EXPECT_EQ(c, 'x');
        }
        ++words;
    }
    EXPECT_GT(words, 0);
    EXPECT_LE(words, 64);
}

TEST(presenter_copy, a_copied_screen_never_shows_half_of_one_fill) {
    host::test_machine machine;
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    ASSERT_EQ(GraphResult(), grOk);

    std::atomic<bool> drawing{true};
    std::atomic<int> copies{0}, torn{0};
    std::thread presenter([&] {
        std::vector<std::uint8_t> pixels(platform::screen_pixels);
        std::uint64_t seen = 0;
        while (drawing.load()) {
            const std::uint64_t gen = platform::screen_generation();
            if (gen == seen) {
                std::this_thread::yield();
                continue;
            }
            seen = gen;
            platform::copy_screen(pixels.data());
            ++copies;
            // The program fills the whole screen in one colour at a time (below): a copy
            // holds one colour in the filled rows, never two.
            const std::uint8_t first = pixels[0];
            for (int i = 0; i < 640 * 400; ++i)
                if (pixels[i] != first) {
                    ++torn;
                    break;
                }
        }
    });

    std::vector<std::uint8_t> block(ImageSize(0, 0, 99, 49));
    for (int i = 0; i < 400; ++i) {
        SetViewPort(0, 0, 639, 479, true);
        SetFillStyle(SolidFill, 1 + i % 15);
        Bar(0, 0, 639, 399);
        // Other drawing below the filled rows: lines, XOR, text, image save and restore.
        SetColor(i % 16);
        SetWriteMode(i % 2 ? XORPut : CopyPut);
        Line(0, 400 + i % 80, 639, 479 - i % 80);
        Rectangle(10, 405, 600, 470);
        SetWriteMode(CopyPut);
        OutTextXY(20, 420, "Sampling. Please wait...");
        GetImage(0, 400, 99, 449, block.data());
        PutImage(200, 410, block.data(), i % 3 ? NormalPut : XORPut);
        (void)GetPixel(i % 640, 450);
    }
    drawing = false;
    presenter.join();
    EXPECT_GT(copies.load(), 0);
    EXPECT_EQ(torn.load(), 0);

    // Once drawing stops, a copy is exactly what the program reads back.
    std::vector<std::uint8_t> pixels(platform::screen_pixels);
    platform::copy_screen(pixels.data());
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 3)
            ASSERT_EQ(pixels[y * 640 + x], GetPixel(x, y)) << x << "," << y;
    CloseGraph();
}

// A host thread that makes each change once the program has polled the one before (as the
// script host does) has every press seen, while a presenter reads the pointer.
TEST(mouse_driver, every_press_from_the_host_is_seen_by_a_poll) {
    host::test_machine machine;
    Registers r;
    r.ax = 0;
    Intr(0x33, r);
    ASSERT_EQ(r.ax, 0xFFFF);
    constexpr int presses = 300;
    std::atomic<bool> done{false};
    std::thread host_side([&] {
        for (int i = 0; i < presses; ++i) {
            host::mouse_move(i % 640, (i * 7) % 480);
            host::mouse_move((i * 3) % 640, i % 480);
            if (!host::wait_mouse_taken(20)) break;
            host::mouse_set_button(host::mouse_button::left, true);
            if (!host::wait_mouse_taken(20)) break;
            host::mouse_set_button(host::mouse_button::left, false);
            if (!host::wait_mouse_taken(20)) break;
        }
        done = true;
    });
    std::thread presenter_side([&] {
        while (!done.load()) {
            (void)host::mouse_pointer();
            std::this_thread::yield();
        }
    });
    int downs = 0;
    bool was_down = false;
    const auto give_up = clock_type::now() + hang_guard;
    while (clock_type::now() < give_up) {
        r = Registers{};
        r.ax = 3;
        Intr(0x33, r);
        const bool down = r.bx & 1;
        if (down && !was_down) ++downs;
        was_down = down;
        EXPECT_LE(r.cx, 639);
        EXPECT_LE(r.dx, 479);
        // Once the host is done, the last release ends the run.
        if (done.load() && downs == presses && !down) break;
    }
    // Nothing more is held: further polls see no press.
    for (int i = 0; i < 20; ++i) {
        r = Registers{};
        r.ax = 3;
        Intr(0x33, r);
        EXPECT_EQ(r.bx & 1, 0);
    }
    host_side.join();
    presenter_side.join();
    EXPECT_EQ(downs, presses);
}

} // namespace

// Whole headless runs: the program thread, the host's script driver and the main thread's
// housekeeping, closed by the script's Esc, by the end of the script, and by SIGTERM.
namespace {

std::atomic<int> program_keys{0};

// A small program in the manner of the command loop: polls the keyboard and the mouse,
// draws each key, ends on Esc.
void loop_program() {
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    Registers r;
    r.ax = 0;
    Intr(0x33, r);
    for (;;) {
        r = Registers{};
        r.ax = 3;
        Intr(0x33, r);
        if (!KeyPressed()) continue;
        const char c = ReadKey();
        if (c == 0) {
            (void)ReadKey();
            continue;
        }
        ++program_keys;
        if (c == 27) break;
        SetColor(program_keys % 16);
        OutTextXY(8 * (program_keys % 70), 100, std::string(1, c));
    }
    CloseGraph();
}

struct script_file {
    std::filesystem::path path;
    explicit script_file(const std::string& text) {
        path =
            std::filesystem::temp_directory_path() / ("tarvik-tsan-" + std::to_string(::getpid()) +
                                                      "-" + std::to_string(counter++) + ".txt");
        std::ofstream(path) << text;
    }
    ~script_file() {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        std::filesystem::remove(path.string() + ".png", ec);
    }
    static inline int counter = 0;
};

struct run_case {
    const char* name;
    std::string script;
    bool send_sigterm;
    int min_keys; // keys the program saw, Esc included
};

void PrintTo(const run_case& c, std::ostream* os) {
    *os << c.name;
}

class headless_run : public ::testing::TestWithParam<run_case> {};

TEST_P(headless_run, ends_with_status_0) {
    const run_case& c = GetParam();
    script_file script(c.script);
    host::options o;
    o.headless = true;
    o.script = script.path.string();
    o.printer = "/dev/null";
    program_keys = 0;
    std::thread killer;
    if (c.send_sigterm) {
        killer = std::thread([] {
            const auto give_up = clock_type::now() + hang_guard;
            while (program_keys.load() < 3 && clock_type::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::raise(SIGTERM);
        });
    }
    const int status = host::run_machine(o, loop_program);
    if (killer.joinable()) killer.join();
    EXPECT_EQ(status, 0);
    EXPECT_GE(program_keys.load(), c.min_keys);
    EXPECT_TRUE(host::program_finished());
}

INSTANTIATE_TEST_SUITE_P(
    closings, headless_run,
    ::testing::Values(
        run_case{"esc_in_the_script", "key a b c\nmove 100 100\nclick 10 10\nidle\nkey Esc\n",
                 false, 4},
        run_case{"script_used_up",
                 "type hello\nclick 300 200\nshot " +
                     (std::filesystem::temp_directory_path() / "tarvik-tsan.png").string() + "\n",
                 false, 6},
        // The script keeps the program busy; the signal closes it as the window's close does.
        run_case{"sigterm", "key a b c d\nwait 100000\n", true, 5}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

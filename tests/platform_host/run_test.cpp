// The whole machine headless: scripts drive a small program on the program thread, and the
// run ends with the program's exit status, or 3 for a script that cannot be run.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/host/host.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/graph.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvik;

// A fresh, empty current directory for one run.
class run_dir : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        char name[] = "/tmp/tarvik-run-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    // Writes the script outside the current directory, so the directory shows what the
    // run wrote.
    host::options script_options(const std::string& text) {
        const fs::path script = dir_.string() + ".script";
        std::ofstream(script) << text;
        scripts_.push_back(script);
        host::options o;
        o.headless = true;
        o.script = script.string();
        return o;
    }
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        return names;
    }
    ~run_dir() override {
        for (const auto& s : scripts_) fs::remove(s);
    }

    fs::path old_, dir_;
    std::vector<fs::path> scripts_;
};

// Reads keys until Esc at the outermost level; a 'd' opens a "dialog" that itself ends
// on Esc, as the analyser's dialogs do. Every code read is recorded.
struct key_program {
    std::vector<int> codes;
    void loop(int depth) {
        for (;;) {
            if (!KeyPressed()) continue;
            const int c = static_cast<unsigned char>(ReadKey());
            codes.push_back(c);
            if (c == 27) return;
            if (c == 'd' && depth == 0) loop(1);
        }
    }
    void operator()() { loop(0); }
};

TEST_F(run_dir, idle_shot_and_esc_give_a_palette_png_and_status_0) {
    const auto o = script_options("idle\nshot a.png\nkey Esc\n");
    key_program p;
    const int status = host::run_machine(o, [&] {
        int driver = VGA, mode = VGAHi;
        InitGraph(driver, mode, "");
        SetFillStyle(SolidFill, 4);
        Bar(0, 0, 9, 9);
        p();
        CloseGraph();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(p.codes, std::vector<int>{27});
    std::ifstream png(dir_ / "a.png", std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
}

TEST_F(run_dir, a_used_up_script_ends_the_program_as_esc_does_through_a_dialog) {
    const auto o = script_options("type ad\nidle\n");
    key_program p;
    const int status = host::run_machine(o, [&] { p(); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(p.codes, (std::vector<int>{'a', 'd', 27, 27}));
}

TEST_F(run_dir, the_program_exit_code_is_the_run_status_whatever_is_left) {
    const auto o = script_options("key x\nidle\nkey y\nidle\n");
    const int status = host::run_machine(o, [] {
        while (!KeyPressed()) {
        }
        if (ReadKey() == 'x') Halt(5);
    });
    EXPECT_EQ(status, 5);
}

TEST_F(run_dir, an_idle_that_times_out_stops_the_run_with_status_3) {
    const auto o = script_options("key a\nidle 0.2\nkey b\n");
    key_program p;
    const int status = host::run_machine(o, [&] {
        // Busy for longer than the script waits: it polls nothing meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        p();
    });
    EXPECT_EQ(status, 3);
    ASSERT_FALSE(p.codes.empty());
    EXPECT_EQ(p.codes.front(), 'a');
    EXPECT_EQ(p.codes.back(), 27) << "the program is closed, not left running";
}

TEST_F(run_dir, a_missing_or_bad_script_gives_3_before_the_program_runs_and_writes_nothing) {
    bool ran = false;
    host::options o;
    o.headless = true;
    o.script = (dir_ / "missing.txt").string();
    EXPECT_EQ(host::run_machine(o, [&] { ran = true; }), 3);
    for (const char* text : {"jump\n", "key Esc\nmove 1\n", "idle 0\n"}) {
        EXPECT_EQ(host::run_machine(script_options(text), [&] { ran = true; }), 3) << text;
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(written().empty());
}

TEST_F(run_dir, a_source_the_devices_refuse_gives_2_before_the_program_runs) {
    host::options o;
    o.headless = true;
    o.source = "no-such-source";
    bool ran = false;
    EXPECT_EQ(host::run_machine(o, [&] { ran = true; }), 2);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(written().empty());
}

TEST_F(run_dir, a_click_shorter_than_the_polling_interval_is_seen) {
    const auto o = script_options("click 10 20\nidle\n");
    std::atomic<bool> pressed_at_point{false};
    const int status = host::run_machine(o, [&] {
        Registers r;
        r.ax = 0;
        Intr(0x33, r);
        for (;;) {
            r = {};
            r.ax = 3;
            Intr(0x33, r);
            if ((r.bx & 1) && r.cx == 10 && r.dx == 20) pressed_at_point = true;
            if (KeyPressed() && ReadKey() == 27) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(pressed_at_point);
}

// The idle pacer: a program that polls and finds nothing sleeps until something its polls
// would see arrives, not on a period: over the script's pause it polls only the few times
// before it falls asleep, and what arrives then wakes it at once. The program here polls as
// the command loop does (the mouse, then the keyboard) until it sees what it waits for.
struct pacer_case {
    const char* what;
    const char* script; // the input, after a pause of 300 ms in which nothing arrives
    int want;           // 1: the key 'x', 2: the mouse at (100, 50), 3: its own timer's tick
};

std::atomic<bool> program_tick{false};
void program_tick_handler() {
    program_tick = true;
}

TEST_F(run_dir, the_idle_pacer_sleeps_until_something_its_polls_see_arrives) {
    const pacer_case cases[] = {
        {"a key", "idle\nwait 300\nkey x\n", 1},
        {"the mouse", "idle\nwait 300\nmove 100 50\n", 2},
        {"a tick of a timer handler the program put on vector 08h", "wait 300\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = script_options(c.script);
        std::atomic<int> seen{0}, polls{0};
        program_tick = false;
        const int status = host::run_machine(o, [&] {
            Registers r;
            r.ax = 0;
            Intr(0x33, r);
            interrupt_handler machine_timer = nullptr;
            GetIntVec(0x08, machine_timer);
            // Ticking as the system does (18.2 a second), into a handler of its own.
            if (c.want == 3) SetIntVec(0x08, &program_tick_handler);
            while (seen == 0) {
                ++polls;
                r = {};
                r.ax = 3;
                Intr(0x33, r);
                if (c.want == 2 && r.cx == 100 && r.dx == 50) seen = 2;
                ++polls;
                if (KeyPressed()) {
                    const char k = ReadKey();
                    if (c.want == 1 && k == 'x') seen = 1;
                    if (k == 27) break; // the script used up: the run closes
                }
                if (c.want == 3 && program_tick) seen = 3;
            }
            SetIntVec(0x08, machine_timer);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(seen.load(), c.want);
        // A pacer that naps and looks again polls some thirty times over 300 ms; one that
        // sleeps until something arrives polls only while it falls asleep and as it wakes.
        EXPECT_LE(polls.load(), 24);
    }
}

// SIGTERM ends the program as Esc does and SIGINT as Ctrl-C does (the program is fed that
// key when it has no handler of its own), also while it is inside a loop that polls nothing
// and only watches a flag its keyboard hook sets (a capture waiting for a trigger).
std::atomic<bool> abort_flag{false};
interrupt_handler previous_keyboard = nullptr;
void abort_hook() {
    abort_flag = true;
    previous_keyboard();
}

struct closing_signal {
    int signal_number;
    int key; // the code the program reads
};

class signal_case : public run_dir, public ::testing::WithParamInterface<closing_signal> {};

TEST_P(signal_case, ends_a_capture_then_the_command_loop_with_status_0) {
    host::options o;
    o.headless = true;
    std::atomic<bool> capturing{false};
    std::vector<int> codes;
    std::thread sender([&] {
        while (!capturing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(getpid(), GetParam().signal_number);
    });
    abort_flag = false;
    const int status = host::run_machine(o, [&] {
        GetIntVec(0x09, previous_keyboard);
        SetIntVec(0x09, &abort_hook);
        capturing = true;
        while (!abort_flag) std::this_thread::yield();
        SetIntVec(0x09, previous_keyboard);
        // The key that ended the capture runs as a command.
        while (codes.empty() || codes.back() != GetParam().key)
            if (KeyPressed()) codes.push_back(static_cast<unsigned char>(ReadKey()));
    });
    sender.join();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(abort_flag);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), GetParam().key);
}

// A message's pause (Delay) does not hold a program that is closing: it ends at once, and
// the program goes on to the poll where closing ends it.
TEST_F(run_dir, closing_cuts_a_pause_short) {
    host::options o;
    o.headless = true;
    std::atomic<bool> pausing{false};
    std::thread closer([&] {
        while (!pausing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        host::request_close();
    });
    std::vector<int> codes;
    const int status = host::run_machine(o, [&] {
        pausing = true;
        Delay(600000); // ten minutes of the platform clock
        while (codes.empty() || codes.back() != 27)
            if (KeyPressed()) codes.push_back(static_cast<unsigned char>(ReadKey()));
    });
    closer.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(codes, std::vector<int>{27});
}

INSTANTIATE_TEST_SUITE_P(signals, signal_case,
                         ::testing::Values(closing_signal{SIGTERM, 27}, closing_signal{SIGINT, 3}),
                         [](const auto& info) {
                             return std::string(info.param.signal_number == SIGINT ? "sigint"
                                                                                   : "sigterm");
                         });

} // namespace

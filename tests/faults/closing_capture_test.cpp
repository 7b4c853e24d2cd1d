// A closing signal while a timed capture waits for a trigger that never comes, or fills
// its 16 seconds after the trigger, with the whole program running in this process, so that
// the machine's vectors, interval timer and buffer can be read at the moment the program
// ends: the capture has ended (cut short) and put back what it replaced; SIGTERM then ends
// the program as Esc in the command loop does (settings saved), SIGINT as Ctrl-C (nothing
// saved); the exit code is 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/runtime/dos.h"
#include "shell/main.h"
#include "tests/faults/fault_process.h"

namespace {

using namespace tarvik;
using namespace std::chrono_literals;

struct machine_at_halt {
    bool seen = false;
    interrupt_handler vector08 = nullptr, vector09 = nullptr;
    platform::channel0_state timer;
    bool buffer_kept = false; // SIGINT ends the program without releasing it
    std::uint16_t first_sample = 0, late_sample = 0;
};

// Puts the test's working directory back when the run is over.
struct working_directory {
    std::filesystem::path old = std::filesystem::current_path();
    explicit working_directory(const std::filesystem::path& to) {
        std::filesystem::current_path(to);
    }
    ~working_directory() { std::filesystem::current_path(old); }
};

struct closing_case {
    int signal_number;
    bool after_trigger; // no trigger condition at 1 ms: the fill takes 16 seconds
};

class closing_in_capture : public ::testing::TestWithParam<closing_case> {};

TEST_P(closing_in_capture, capture_cut_short_restores_vectors_and_timer_exit_0) {
    const closing_case& c = GetParam();
    // Timed timebases: the capture sets the timer.
    const std::uint16_t timebase_code = c.after_trigger ? 6 : 3;
    faults::temp_dir dir("closing");
    // A trigger word the static source never shows, under a full mask: the Run waits.
    std::string cfg;
    const std::string timebase = "timebase = " + std::to_string(timebase_code);
    const char* mask = c.after_trigger ? "trigger_mask = 0000H" : "trigger_mask = FFFFH";
    for (const char* l : {"Tarvik v1.11 - 05/22/2000  (test settings)", "design_name = RUN",
                          timebase.c_str(), "trigger_word = 1234H", mask, "width_mode = 4",
                          "zoom = 1", "", "; Trace names....", "", "Kept name"})
        cfg += std::string(l) + "\r\n";
    faults::write_file(dir.path() / "TARVIK.CFG", cfg);
    faults::write_file(dir.path() / "script.txt", "idle\nkey F2\nidle\nkey R\nwait 600000\n");

    host::options o;
    o.headless = true;
    o.script = (dir.path() / "script.txt").string();
    o.source = "static:00FF";
    o.printer = (dir.path() / "LPT1.PRN").string();
    o.time_scale = 0.01;

    std::atomic<interrupt_handler> boot08{nullptr}, boot09{nullptr};
    std::atomic<bool> started{false}, capturing{false}, done{false};
    machine_at_halt at_halt;
    // Sends the signal once the capture has hooked both vectors (the timer runs at the
    // sample rate and the keyboard aborts it).
    std::thread sender([&] {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!done && std::chrono::steady_clock::now() < give_up) {
            interrupt_handler now08 = nullptr, now09 = nullptr;
            GetIntVec(0x08, now08);
            GetIntVec(0x09, now09);
            if (started && now08 != boot08.load() && now09 != boot09.load()) {
                capturing = true;
                std::this_thread::sleep_for(100ms); // well inside the wait for the trigger
                ::kill(::getpid(), c.signal_number);
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    int status = -1;
    {
        working_directory cd(dir.path());
        status = host::run_machine(o, [&] {
            interrupt_handler v = nullptr;
            GetIntVec(0x08, v);
            boot08 = v;
            GetIntVec(0x09, v);
            boot09 = v;
            started = true;
            auto record = [&] {
                at_halt.seen = true;
                GetIntVec(0x08, at_halt.vector08);
                GetIntVec(0x09, at_halt.vector09);
                at_halt.timer = platform::timer_channel0();
                at_halt.buffer_kept = captured.buffer != nullptr;
                if (at_halt.buffer_kept) {
                    at_halt.first_sample = get_sample(0);
                    at_halt.late_sample = get_sample(16000);
                }
            };
            try {
                program_main();
            } catch (const program_halt&) {
                record();
                throw;
            }
            record();
        });
    }
    done = true;
    sender.join();

    ASSERT_TRUE(capturing) << "the capture never hooked its vectors";
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(at_halt.seen);
    EXPECT_EQ(at_halt.vector08, boot08.load()) << "the timer vector was left hooked";
    EXPECT_EQ(at_halt.vector09, boot09.load()) << "the keyboard vector was left hooked";
    // The sample rate is undone: channel 0 runs at divisor FFFFh, about 18.2 ticks a second.
    EXPECT_NE(at_halt.timer.divisor, timer_divisor(timebase_code));
    EXPECT_EQ(at_halt.timer.divisor, 0xFFFFu);
    EXPECT_EQ(at_halt.timer.mode, 3);

    if (c.after_trigger) {
        // Sampling began (the static word at index 0) and ended long before index 16 000:
        // in the buffer SIGINT leaves, or in the dataset SIGTERM saves.
        if (c.signal_number == SIGTERM) {
            const std::string dat = faults::read_file(dir.path() / "RUN.DAT");
            ASSERT_EQ(dat.size(), 16385u * 2);
            at_halt.first_sample = static_cast<std::uint16_t>(
                static_cast<std::uint8_t>(dat[0]) | static_cast<std::uint8_t>(dat[1]) << 8);
            at_halt.late_sample = static_cast<std::uint16_t>(
                static_cast<std::uint8_t>(dat[32000]) | static_cast<std::uint8_t>(dat[32001]) << 8);
        } else {
            ASSERT_TRUE(at_halt.buffer_kept);
        }
        EXPECT_EQ(at_halt.first_sample, 0x00FF);
        EXPECT_EQ(at_halt.late_sample, 0);
    }

    const std::string saved = faults::read_file(dir.path() / "TARVIK.CFG");
    if (c.signal_number == SIGINT) {
        EXPECT_EQ(saved, cfg) << "SIGINT ends the program as Ctrl-C: nothing saved";
        return;
    }
    EXPECT_NE(saved.find("zoom = 2"), std::string::npos) << saved;
    EXPECT_NE(saved.find(timebase), std::string::npos) << saved;
    EXPECT_NE(saved.find("trigger_word = 1234H"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Kept name"), std::string::npos) << saved;
}

INSTANTIATE_TEST_SUITE_P(
    faults, closing_in_capture,
    ::testing::Values(closing_case{SIGINT, false}, closing_case{SIGTERM, false},
                      closing_case{SIGINT, true}, closing_case{SIGTERM, true}),
    [](const auto& info) {
        return std::string(info.param.signal_number == SIGINT ? "sigint" : "sigterm") +
               (info.param.after_trigger ? "_after_the_trigger" : "_before_the_trigger");
    });

} // namespace

// A closing signal while a timed capture waits for a trigger that never comes, with the
// whole program running in this process, so that the machine's vectors and interval timer
// can be read at the moment the program ends: the capture has ended and put back what it
// replaced, the command loop has ended as on Esc (settings saved), the exit code is 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "acquisition/engine.h"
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
};

// Puts the test's working directory back when the run is over.
struct working_directory {
    std::filesystem::path old = std::filesystem::current_path();
    explicit working_directory(const std::filesystem::path& to) {
        std::filesystem::current_path(to);
    }
    ~working_directory() { std::filesystem::current_path(old); }
};

class closing_in_capture : public ::testing::TestWithParam<int> {};

TEST_P(closing_in_capture, capture_restores_vectors_and_timer_then_settings_saved_exit_0) {
    constexpr std::uint16_t timebase_code = 3; // a timed timebase: the capture sets the timer
    faults::temp_dir dir("closing");
    // A trigger word the static source never shows, under a full mask: the Run waits.
    std::string cfg;
    for (const char* l : {"Tarvik v1.11 - 05/22/2000  (test settings)", "design_name = UNKNOWN",
                          "timebase = 3", "trigger_word = 1234H", "trigger_mask = FFFFH",
                          "zoom = 1", "", "; Trace names....", "", "Kept name"})
        cfg += std::string(l) + "\r\n";
    faults::write_file(dir.path() / "TARVIK.CFG", cfg);
    faults::write_file(dir.path() / "script.txt", "idle\nkey F2\nidle\nkey R\nwait 600000\n");

    host::options o;
    o.headless = true;
    o.script = (dir.path() / "script.txt").string();
    o.source = "static:0000";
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
                ::kill(::getpid(), GetParam());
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

    const std::string saved = faults::read_file(dir.path() / "TARVIK.CFG");
    EXPECT_NE(saved.find("zoom = 2"), std::string::npos) << saved;
    EXPECT_NE(saved.find("timebase = 3"), std::string::npos) << saved;
    EXPECT_NE(saved.find("trigger_word = 1234H"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Kept name"), std::string::npos) << saved;
}

INSTANTIATE_TEST_SUITE_P(faults, closing_in_capture, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "sigint" : "sigterm");
                         });

} // namespace

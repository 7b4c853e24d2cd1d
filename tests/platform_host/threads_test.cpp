// The machine's shared parts under concurrent use: keys from several host threads, mouse
// events against polls, the presenter's copies against drawing, vectors changed while host
// threads raise interrupts. Built and run under ThreadSanitizer as well (label tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/machine/interrupts.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"
#include "tests/test_machine.h"

namespace {

using namespace tarvik;

TEST(threads, keys_from_several_host_threads_all_arrive_each_in_its_order) {
    host::test_machine machine;
    constexpr int per_thread = 150; // more than the buffer holds: the senders wait for room
    const std::string letters = "abcd";
    std::vector<std::thread> senders;
    // Each sender types its letter in lower and upper case by turns: its keys arrive in that
    // order, however they mix with the other senders' keys.
    for (char letter : letters)
        senders.emplace_back([letter] {
            for (int i = 0; i < per_thread; ++i)
                host::press_key(std::string(1, i % 2 ? char(letter - 'a' + 'A') : letter));
        });
    std::vector<char> sequence;
    const std::size_t total = letters.size() * per_thread;
    while (sequence.size() < total) sequence.push_back(ReadKey());
    for (auto& t : senders) t.join();
    EXPECT_FALSE(KeyPressed());
    for (char letter : letters) {
        std::string mine;
        for (char c : sequence)
            if (c == letter || c == letter - 'a' + 'A') mine += c;
        std::string expected;
        for (int i = 0; i < per_thread; ++i) expected += i % 2 ? char(letter - 'a' + 'A') : letter;
        EXPECT_EQ(mine, expected) << letter;
    }
}

// The driver reports the present; a sender that waits for each change to be polled (as the
// script host does) has every press seen.
TEST(threads, mouse_changes_sent_once_the_last_was_polled_are_each_seen) {
    host::test_machine machine;
    Registers r;
    r.ax = 0;
    Intr(0x33, r);
    constexpr int clicks = 200;
    std::thread host_thread([] {
        for (int i = 0; i < clicks; ++i) {
            ASSERT_TRUE(host::wait_mouse_taken(20));
            host::mouse_set_button(host::mouse_button::left, true);
            ASSERT_TRUE(host::wait_mouse_taken(20));
            host::mouse_set_button(host::mouse_button::left, false);
        }
    });
    int presses = 0;
    bool was_down = false;
    while (presses < clicks) {
        r = {};
        r.ax = 3;
        Intr(0x33, r);
        const bool down = r.bx & 1;
        if (down && !was_down) ++presses;
        was_down = down;
    }
    host_thread.join();
    EXPECT_EQ(presses, clicks);
}

TEST(threads, the_presenter_copies_whole_frames_while_the_program_draws) {
    host::test_machine machine;
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    ASSERT_EQ(GraphResult(), grOk);
    std::atomic<bool> drawing{true};
    std::atomic<int> torn{0}, copies{0};
    std::thread presenter([&] {
        std::vector<std::uint8_t> frame(platform::screen_pixels);
        std::uint64_t last = 0;
        while (drawing) {
            const std::uint64_t g = platform::screen_generation();
            if (g == last) continue;
            last = g;
            platform::copy_screen(frame.data());
            ++copies;
            for (std::uint8_t p : frame)
                if (p != frame[0]) {
                    ++torn;
                    break;
                }
        }
    });
    // Draw until the presenter has copied a good number of frames, however the threads run.
    for (int i = 0; i < 300 || copies < 50; ++i) {
        SetFillStyle(SolidFill, i % 16);
        Bar(0, 0, 639, 479);
    }
    drawing = false;
    presenter.join();
    CloseGraph();
    EXPECT_EQ(torn.load(), 0);
}

std::atomic<int> first_calls{0}, second_calls{0};
void first_handler() {
    ++first_calls;
}
void second_handler() {
    ++second_calls;
}

TEST(threads, a_vector_changed_while_a_host_thread_raises_it_calls_one_of_the_two) {
    host::test_machine machine;
    first_calls = second_calls = 0;
    SetIntVec(0x1C, &first_handler);
    std::atomic<bool> raising{true};
    std::atomic<int> raised{0};
    std::thread timer([&] {
        while (raising) {
            platform::raise_interrupt(0x1C);
            ++raised;
        }
    });
    for (int i = 0; i < 2000; ++i) SetIntVec(0x1C, (i & 1) ? &first_handler : &second_handler);
    raising = false;
    timer.join();
    EXPECT_EQ(first_calls + second_calls, raised.load());
    SetIntVec(0x1C, &iret_stub);
}

} // namespace

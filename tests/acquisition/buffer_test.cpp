// The sample buffer's routines and the start-up probe for the ZR16 card.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "platform/host/device_args.h"
#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/port_bus.h"
#include "platform/runtime/ports.h"
#include "tests/test_machine.h"

namespace tarvik {
namespace {

// Each test calls capture_unit_init or the probe itself, after it has put its settings in place.
// The destructor's body runs before the member is destroyed, so capture_unit_done still has a live
// machine to work with.
struct machine_with_buffer {
    explicit machine_with_buffer(const host::options& o = host::options{}) : machine(o) {}
    ~machine_with_buffer() { capture_unit_done(); }
    host::test_machine machine;
};

TEST(Buffer, ZapClearsTheUsedWordsOnlyAndIndicesWrapAt65536) {
    machine_with_buffer m;
    capture_unit_init();
    ASSERT_NE(captured.buffer, nullptr);
    // The spare words are filled as well, so a clear that runs past the used words would show.
    for (int i = 0; i < buff_words; ++i) set_sample(static_cast<std::uint16_t>(i), 0xA5A5);
    zap_buffer();
    EXPECT_EQ(get_sample(0), 0);
    // Index 16384 is the last used word and 16385 the first spare one, so these two checks pin the
    // exact end of the clear.
    EXPECT_EQ(get_sample(16384), 0);
    EXPECT_EQ(get_sample(16385), 0xA5A5);
    EXPECT_EQ(get_sample(16416), 0xA5A5);
    set_sample(7, 0x1234);
    // 65543 modulo 65536 is 7, so this reads the word just written.
    EXPECT_EQ(get_sample(65536 + 7), 0x1234);
}

// Reads and writes of the card probe, from the port log.
std::vector<platform::port_access> probe_log() {
    platform::port_log_start();
    detect_zr16();
    return platform::port_log_stop();
}

TEST(CardProbe, WithNoCardReadsEachCandidateOnceAndWritesNothing) {
    machine_with_buffer m;
    // Set to true beforehand, so the false expected below must come from the probe.
    settings.zr16 = true;
    settings.zr16_port = 0;
    const auto log = probe_log();
    EXPECT_FALSE(settings.zr16);
    EXPECT_EQ(settings.zr16_port, 0);
    // This has to stop the test on a mismatch, because the loop below uses the log's index to read
    // zr16_port_list. Each entry must be a 16-bit read at base + 2 that finds FFFFh.
    ASSERT_EQ(log.size(), zr16_port_list.size());
    for (std::size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i], (platform::port_access{static_cast<std::uint16_t>(zr16_port_list[i] + 2),
                                                 0xFFFF, 16, false}));
}

TEST(CardProbe, FindsTheCardAt300hAfterTheFirstThreeBasesAndSamplesThroughIt) {
    host::options o;
    o.zr16 = 0x300;
    machine_with_buffer m(o);
    // A port other than the card's, so the check below shows that finding the card moves prt_port
    // to 300h.
    settings.prt_port = 0x378;
    platform::port_log_start();
    capture_unit_init();
    const auto log = platform::port_log_stop();
    EXPECT_TRUE(settings.zr16);
    EXPECT_EQ(settings.zr16_port, 0x300);
    EXPECT_EQ(settings.prt_port, 0x300);
    // 514 accesses: one read at each of the three empty bases, one identification read at 302h,
    // then 255 pairs of a write and a read.
    ASSERT_EQ(log.size(), 3u + 1 + 2 * 255);
    EXPECT_EQ(log[0].port, 0x282);
    EXPECT_EQ(log[1].port, 0x2A2);
    EXPECT_EQ(log[2].port, 0x2C2);
    EXPECT_EQ(log[3], (platform::port_access{0x302, 0x5500, 16, false}));
    // Pair i sits at entries 2 + 2i and 3 + 2i: i = 1 gives 4 and 5, i = 255 gives 512 and 513,
    // the last. The value written must come back in the low byte under 55h, so 255 reads as 55FFh.
    for (int i = 1; i <= 255; ++i) {
        const auto& w = log[static_cast<std::size_t>(2 + 2 * i)];
        const auto& r = log[static_cast<std::size_t>(3 + 2 * i)];
        EXPECT_EQ(w, (platform::port_access{0x302, static_cast<std::uint16_t>(i), 16, true}));
        EXPECT_EQ(
            r, (platform::port_access{0x302, static_cast<std::uint16_t>(0x5500 | i), 16, false}));
    }
}

// The command line, the board and the program's probe share one list of the card's bases:
// a card put at any base --zr16 takes is found there by the program at start-up.
TEST(CardProbe, FindsTheCardAtEveryBaseTheCommandLineTakes) {
    for (const std::uint16_t base : platform::zr16_bases) {
        char text[8];
        std::snprintf(text, sizeof text, "%Xh", static_cast<unsigned>(base));
        SCOPED_TRACE(text);
        host::options o;
        std::string error;
        ASSERT_EQ(host::read_device_option("zr16", text, o, error), host::device_arg::taken)
            << error;
        machine_with_buffer m(o);
        // Cleared on each pass, so a true below comes from this pass's start-up.
        settings.zr16 = false;
        capture_unit_init();
        EXPECT_TRUE(settings.zr16);
        EXPECT_EQ(settings.zr16_port, base);
    }
}

TEST(CardProbe, RefusesADeviceThatAnswers55hButDoesNotEcho) {
    struct fake_case {
        const char* name;
        std::uint16_t (*answer)(std::uint16_t last_written);
        int writes; // before the probe gives the base up
    };
    // The probe writes 1, 2, 3 and so on and stops at the first wrong echo. The first device fails
    // at once, as 5500h is not 5501h. The last one answers 0055h before anything is written, so
    // its high byte is not 55h and no write follows.
    const fake_case cases[] = {
        {"never echoes", [](std::uint16_t) -> std::uint16_t { return 0x5500; }, 1},
        {"echoes up to 7Fh only",
         [](std::uint16_t w) -> std::uint16_t {
             // Values 1 to 127 come back intact. 80h loses its only set bit and reads as 5500h
             // instead of 5580h, so the 128th write is the last.
             return static_cast<std::uint16_t>(0x5500 | (w & 0x7F));
         },
         128},
        {"echoes, identification in the low byte",
         [](std::uint16_t w) -> std::uint16_t { return static_cast<std::uint16_t>(w << 8 | 0x55); },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine_with_buffer m;
        std::uint16_t last = 0;
        int writes = 0;
        platform::port_device fake;
        fake.word_access = true;
        fake.read = [&](std::uint16_t, int) { return c.answer(last); };
        fake.write = [&](std::uint16_t, std::uint16_t v, int) {
            last = v;
            ++writes;
        };
        // Declared after the fake, its counters and the machine, so it is destroyed before them;
        // the handlers hold references to those locals.
        const platform::port_claim claim(0x280, 0x283, fake); // gone with this case
        EXPECT_FALSE(probe_zr16_at(0x280));
        // Counted before detect_zr16 runs, because that call tries base 280h again and could add
        // writes.
        EXPECT_EQ(writes, c.writes);
        detect_zr16();
        EXPECT_FALSE(settings.zr16);
    }
}

} // namespace
} // namespace tarvik

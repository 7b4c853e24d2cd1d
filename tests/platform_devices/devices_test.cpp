// The port bus and the PC devices on it: parallel port register semantics, the card, the
// keyboard controller, the access log, fake devices and option errors.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/host.h"
#include "platform/machine/devices.h"
#include "platform/machine/port_bus.h"
#include "platform/runtime/ports.h"

namespace tarvik::platform {
namespace {

host::options with_source(const std::string& source) {
    host::options o;
    o.source = source;
    return o;
}

struct devices_guard {
    explicit devices_guard(const host::options& o) {
        std::string error;
        ok = devices_init(o, &error);
        EXPECT_TRUE(ok) << error;
    }
    ~devices_guard() { devices_shutdown(); }
    bool ok = false;
};

TEST(PortBus, AddressesWithoutADeviceReadAllOnes) {
    devices_guard d(host::options{});
    EXPECT_EQ(inportb(0x278), 0xFF);
    EXPECT_EQ(inportb(0x27A), 0xFF);
    EXPECT_EQ(inportb(0x3BD), 0xFF);
    EXPECT_EQ(inport(0x300), 0xFFFF);
    outportb(0x27A, 0x00); // ignored
    EXPECT_EQ(inportb(0x27A), 0xFF);
}

struct register_case {
    const char* source;
    std::uint8_t control_written;
    std::uint8_t control_read;
    std::uint8_t status_read;
};

// Control: STROBE, AUTO FEED, SELECT IN inverted, open collector (a line reads low when the
// port drives it low or the signal pulls it low); status: BUSY inverted, bits 0..3 high.
TEST(SimulatedPort, RegistersReadThePinsThroughThePortsInversions) {
    const register_case cases[] = {
        {"static:FFFF", 0x24, 0xE4, 0x7F}, // all lines high
        {"static:0000", 0x24, 0xEB, 0x8F}, // all pulled low by the signals
        {"static:FFFF", 0x2F, 0xEF, 0x7F}, // port drives STROBE, AUTO FEED, SELECT IN low
        {"static:FFFF", 0x20, 0xE0, 0x7F}, // port drives INIT low
        {"static:0005", 0x24, 0xEE, 0x8F}, // AUTO FEED and SELECT IN pulled low
        {"static:00A0", 0x24, 0xEB, 0x2F}, // PAPER END and BUSY high
        {"static:0010", 0x04, 0xC4, 0x9F}, // bit 5 clear: the lines are the port's alone
        {"held:0010", 0x04, 0xCB, 0x9F},   // held lines pull whatever bit 5; it reads clear
        {"static:0040", 0x24, 0xEB, 0xCF}, // ACK high, not inverted
        {"static:FFFF", 0x34, 0xF4, 0x7F}, // interrupt enable reads back as written
    };
    for (const auto& c : cases) {
        devices_guard d(with_source(c.source));
        outportb(0x37A, c.control_written);
        EXPECT_EQ(inportb(0x37A), c.control_read)
            << c.source << " control " << int(c.control_written);
        EXPECT_EQ(inportb(0x379), c.status_read) << c.source;
    }
}

struct direction_case {
    const char* kind;
    std::uint8_t control;
    std::uint8_t data_read; // after writing 3Ch to the data register, source word 5A00h
};

TEST(SimulatedPort, DirectionBitSwitchesTheDataLinesToInputOnlyOnABidirectionalPort) {
    const direction_case cases[] = {
        {"sim", 0x04, 0x3C},     {"sim", 0x24, 0x5A}, {"sim-spp", 0x04, 0x3C},
        {"sim-spp", 0x24, 0x3C}, {"sim", 0x20, 0x5A},
    };
    for (const auto& c : cases) {
        host::options o = with_source("static:5A00");
        o.lpt.push_back({0x378, c.kind});
        devices_guard d(o);
        outportb(0x378, 0x3C);
        outportb(0x37A, c.control);
        EXPECT_EQ(inportb(0x378), c.data_read) << c.kind << " control " << int(c.control);
    }
}

TEST(SimulatedPort, OtherAddressesCanBeSimulatedAndTheDefaultOneRemoved) {
    host::options o = with_source("static:FFFF");
    o.lpt.push_back({0x278, "sim"});
    o.lpt.push_back({0x378, "none"});
    devices_guard d(o);
    EXPECT_EQ(inportb(0x37A), 0xFF);
    outportb(0x27A, 0x24);
    EXPECT_EQ(inportb(0x27A), 0xE4);
    EXPECT_NE(sim_lpt_at(0x278), nullptr);
    EXPECT_EQ(sim_lpt_at(0x378), nullptr);
}

// What the port tests of the set-up command need from the demo circuit: the control
// register echoes every four-bit value, the data register echoes as an output and does
// not as an input.
TEST(SimulatedPort, DemoPassesTheControlEchoAndLooksBidirectional) {
    devices_guard d(host::options{});
    for (int round = 0; round < 3000; ++round) {
        for (std::uint8_t i = 0; i < 16; ++i) {
            outportb(0x37A, i);
            ASSERT_EQ(inportb(0x37A) & 0x0F, i) << "round " << round;
        }
    }
    outportb(0x37A, 0x00);
    for (int i = 0; i < 256; ++i) {
        outportb(0x378, static_cast<std::uint8_t>(i));
        ASSERT_EQ(inportb(0x378), i);
    }
    outportb(0x37A, 0x24);
    for (int round = 0; round < 3000; ++round) {
        outportb(0x378, 0x00);
        ASSERT_NE(inportb(0x378), 0x00);
    }
}

// Every source leaves the control lines to the port while it drives them; a held:HEX
// circuit pulls them whatever the port does, so the control echo fails (the port that
// does not respond).
TEST(SimulatedPort, ControlEchoPassesForEverySourceButAHeldOne) {
    struct echo_case {
        const char* source;
        bool echoes;
    };
    const echo_case cases[] = {{"counter:0.5", true},
                               {"uart:9600:Hi", true},
                               {"static:0000", true},
                               {"held:0000", false},
                               {"held:000F", true}};
    for (const auto& c : cases) {
        devices_guard d(with_source(c.source));
        bool echoes = true;
        for (int round = 0; round < 200; ++round)
            for (std::uint8_t i = 0; i < 16; ++i) {
                outportb(0x37A, i);
                echoes = echoes && (inportb(0x37A) & 0x0F) == i;
            }
        EXPECT_EQ(echoes, c.echoes) << c.source;
    }
}

TEST(SimulatedPort, DemoControlLinesAreLiveBeforeACapture) {
    devices_guard d(host::options{});
    outportb(0x37A, 0x20);
    outportb(0x37A, 0x24);
    std::uint8_t seen_low = 0;
    for (int i = 0; i < 2'000'000 && seen_low != 0x03; ++i)
        seen_low |= static_cast<std::uint8_t>(~(inportb(0x37A) ^ 0x0B) & 0x0F);
    EXPECT_EQ(seen_low & 0x03, 0x03); // STROBE and AUTO FEED toggle fast
}

TEST(Card, AnswersTheIdentificationEchoesAndReadsTheSignals) {
    host::options o = with_source("static:1234");
    o.zr16 = 0x300;
    devices_guard d(o);
    EXPECT_EQ(inport(0x302) >> 8, 0x55);
    outport(0x302, 0x00A7);
    EXPECT_EQ(inport(0x302), 0x55A7);
    outportb(0x302, 0x11);
    EXPECT_EQ(inportb(0x302), 0x11);
    EXPECT_EQ(inportb(0x303), 0x55);
    EXPECT_EQ(inport(0x300), 0x1234);
    EXPECT_EQ(inportb(0x300), 0x34); // the sample word a byte at a time, low first
    EXPECT_EQ(inportb(0x301), 0x12);
    EXPECT_NE(sim_card_at(0x300), nullptr);
    EXPECT_EQ(inport(0x2A2), 0xFFFF);
}

TEST(KeyboardController, Port60hReturnsTheLastScanCode) {
    devices_guard d(host::options{});
    keyboard_controller_put(0x1E);
    EXPECT_EQ(inportb(0x60), 0x1E);
    keyboard_controller_put(0x9E);
    EXPECT_EQ(inportb(0x60), 0x9E);
}

TEST(PortLog, RecordsAccessesInOrderWhileRunning) {
    devices_guard d(with_source("static:FFFF"));
    outportb(0x37A, 0x01);
    port_log_start();
    outportb(0x37A, 0x20);
    const std::uint8_t status = inportb(0x379);
    outport(0x302, 0x1234);
    const auto log = port_log_stop();
    outportb(0x37A, 0x24);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], (port_access{0x37A, 0x20, 8, true}));
    EXPECT_EQ(log[1], (port_access{0x379, status, 8, false}));
    EXPECT_EQ(log[2], (port_access{0x302, 0x1234, 16, true}));
    EXPECT_TRUE(port_log().empty());
}

TEST(PortBus, FakeDevicesAnswerTheirPortsAndTakeOverASimulatedPort) {
    devices_guard d(host::options{});
    int writes = 0;
    port_device fake;
    fake.word_access = true;
    fake.read = [](std::uint16_t port, int bits) -> std::uint16_t {
        return bits == 16 ? 0x5500 : static_cast<std::uint16_t>(port & 0xFF);
    };
    fake.write = [&writes](std::uint16_t, std::uint16_t, int) { ++writes; };
    attach_port_device(0x300, 0x303, fake);
    EXPECT_EQ(inport(0x302), 0x5500);
    EXPECT_EQ(inportb(0x301), 0x01);
    outport(0x302, 7);
    EXPECT_EQ(writes, 1);
    detach_port_device(0x300, 0x303);
    EXPECT_EQ(inport(0x302), 0xFFFF);

    ASSERT_NE(sim_lpt_at(0x378), nullptr);
    attach_port_device(0x378, 0x37A, fake);
    EXPECT_EQ(sim_lpt_at(0x378), nullptr);
}

TEST(PortBus, ByteDevicesTakeWordAccessesAsTwoBytesLowFirst) {
    devices_guard d(host::options{});
    std::vector<std::pair<std::uint16_t, std::uint16_t>> seen;
    port_device fake;
    fake.read = [](std::uint16_t port, int) -> std::uint16_t {
        return port == 0x310 ? 0x34 : 0x12;
    };
    fake.write = [&seen](std::uint16_t port, std::uint16_t v, int bits) {
        EXPECT_EQ(bits, 8);
        seen.emplace_back(port, v);
    };
    attach_port_device(0x310, 0x311, fake);
    EXPECT_EQ(inport(0x310), 0x1234);
    outport(0x310, 0xABCD);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<std::uint16_t, std::uint16_t>{0x310, 0xCD}));
    EXPECT_EQ(seen[1], (std::pair<std::uint16_t, std::uint16_t>{0x311, 0xAB}));
}

struct bad_options_case {
    const char* source;
    std::uint16_t lpt_base;
    const char* lpt_kind;
};

TEST(DevicesInit, RefusesBadOptionsWithOneLine) {
    const bad_options_case cases[] = {
        {"noise", 0, nullptr},  {"counter:", 0, nullptr},    {"static:12345", 0, nullptr},
        {"demo", 0x300, "sim"}, {"demo", 0x378, "parport0"}, {"uart:9600", 0, nullptr},
    };
    for (const auto& c : cases) {
        host::options o = with_source(c.source);
        if (c.lpt_kind != nullptr) o.lpt.push_back({c.lpt_base, c.lpt_kind});
        std::string error;
        EXPECT_FALSE(devices_init(o, &error)) << c.source;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_FALSE(devices_running());
    }
}

} // namespace
} // namespace tarvik::platform

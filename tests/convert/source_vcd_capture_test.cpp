// A recording replayed through the real trigger and capture path: a 16-bit count recorded
// as a dump, played with --source=vcd:FILE on the simulated port, captured at 50 us with a
// trigger on one value of the count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "platform/host/host.h"
#include "tests/test_machine.h"
#include "tools/convert/convert.h"

namespace fs = std::filesystem;
using namespace tarvik;

TEST(VcdSourceCapture, ReplayedCountTriggersAndComesBackInOrder) {
    // The count steps every millisecond: 20 samples of 49.45 us per value.
    converter::dataset rec;
    rec.scope_mode = 3;
    rec.timebase = 6;
    for (int n = 0; n < converter::dataset_words; ++n)
        rec.words[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(n);
    std::string problem;
    const auto text = converter::write_vcd(rec, "COUNT", problem);
    ASSERT_TRUE(text.has_value()) << problem;
    const fs::path file =
        fs::temp_directory_path() / ("tarvik_vcd_capture_" + std::to_string(::getpid()) + ".vcd");
    std::ofstream(file) << *text;

    host::options opts;
    opts.headless = true;
    opts.no_mouse = true;
    opts.source = "vcd:" + file.string();
    host::test_machine machine(opts);
    capture_unit_init();
    settings.prt_port = 0x378;
    settings.timebase = 2;
    constexpr std::uint16_t wanted = 500; // half a second into the recording
    const capture_request r = sample_init(wanted, 0xFFFF, 3, captured.calibrate);
    zap_buffer();
    fill_buffer(r, captured);

    // The trigger sample holds the wanted value; from there on the count only goes up
    // (the timer may fall behind on a busy machine, so values can be skipped, never
    // repeated out of order), over at least one value per 25 samples. A sample taken as
    // the count steps may mix the old and the new value, since the control, status and
    // data registers are read one after the other, as on a real port: only values held
    // for two samples or more are compared.
    const int t = captured.trigger_point;
    EXPECT_EQ(get_sample(t), wanted);
    std::uint16_t prev = wanted;
    int changes = 0;
    for (int n = t + 1; n + 1 < 16384; ++n) {
        const std::uint16_t v = get_sample(n);
        if (v != get_sample(n + 1)) continue;
        ASSERT_GE(v, prev) << "sample " << n;
        changes += v != prev;
        prev = v;
    }
    EXPECT_GT(changes, (16384 - t) / 25);
    capture_unit_done();
    fs::remove(file);
}

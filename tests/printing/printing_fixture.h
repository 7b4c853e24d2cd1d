// Set-up shared by the printing tests: a headless machine, the screen open, a printer sink
// of the test's own, and the analyzer state a printout reads.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "platform/host/host.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "tests/state_reset.h"
#include "tests/test_machine.h"
#include "toolkit/ui_state.h"
#include "waveform/layout.h"

namespace tarvik::test {

// A headless machine without a mouse driver.
inline std::unique_ptr<host::test_machine> headless_machine() {
    host::options opts;
    opts.headless = true;
    opts.no_mouse = true;
    return std::make_unique<host::test_machine>(opts);
}

// Opens the 640 x 480 screen; a failure stops the calling test.
inline void open_screen() {
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    ASSERT_EQ(GraphResult(), grOk);
}

// A sink file named after the running test (parametrised names made file-safe), emptied
// and installed as the printer.
inline std::filesystem::path test_printer_sink(const std::string& prefix) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
        if (c == '/') c = '-';
    const auto sink = std::filesystem::temp_directory_path() /
                      (prefix + "-" + std::to_string(::getpid()) + "-" + name + ".prn");
    std::filesystem::remove(sink);
    platform::set_printer_sink(sink.string());
    return sink;
}

// Everything printed so far: the printer's buffer written out, then the sink's bytes.
inline std::string printed_bytes(const std::filesystem::path& sink) {
    Lst.flush();
    std::ifstream f(sink, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The state a printout works from: defaults, the normal palette, the 640 x 480 geometry, a
// 50 us timebase, the given trigger, and a buffer (with its spare words) of zeros.
inline void printout_state(std::uint16_t trigger) {
    static buff samples{};
    captured.buffer = &samples;
    reset_analyser_state();
    look.colors = normal_palette;
    captured.trigger_point = trigger;
    for (int i = 0; i <= buffer_size + 32; ++i) set_sample(static_cast<std::uint16_t>(i), 0);
}

} // namespace tarvik::test

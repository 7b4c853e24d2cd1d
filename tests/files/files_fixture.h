// A headless machine with the screen open, in a fresh temporary directory that is the
// current directory for the test, and the analyzer state at its defaults.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "files/defaults.h"
#include "platform/host/host.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"
#include "tests/state_reset.h"
#include "tests/test_machine.h"
#include "waveform/view.h"

namespace tarvik::testing {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::vector<std::uint8_t> screen_pixels() {
    std::vector<std::uint8_t> px(platform::screen_pixels);
    platform::copy_screen(px.data());
    return px;
}

// Names of the entries of a directory, sorted.
inline std::vector<std::string> dir_entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class files_test : public ::testing::Test {
protected:
    void SetUp() override {
        host::set_time_scale(0.0005);
        machine_ = std::make_unique<host::test_machine>(machine_options());
        int driver = VGA, mode = VGAHi;
        InitGraph(driver, mode, "");
        char templ[] = "/tmp/tarvik-files-test-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        old_dir_ = fs::current_path();
        fs::current_path(dir_);
        if (captured.buffer == nullptr) {
            captured.buffer = new buff{};
            own_buffer_ = true;
        }
        test::reset_analyser_state();
        settings.prt_port = 0x378;
    }
    void TearDown() override {
        fs::current_path(old_dir_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        if (own_buffer_) {
            delete captured.buffer;
            captured.buffer = nullptr;
        }
        CloseGraph();
        machine_.reset();
        host::set_time_scale(1.0);
    }

    // The machine the test runs on: by default the simulated printer port at 378H.
    virtual host::options machine_options() const { return {}; }

    fs::path dir_;

private:
    fs::path old_dir_;
    bool own_buffer_ = false;
    std::unique_ptr<host::test_machine> machine_;
};

} // namespace tarvik::testing

// The set-up the file readers' fuzz targets share: a headless machine with the platform
// clock sped up, the graphics screen their message windows draw on, and a fresh temporary
// directory made the current one, where each input is offered as a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/graph.h"
#include "platform/host.h"

namespace tarvik::fuzz {

inline host::test_machine* machine = nullptr;

// Starts the machine and the screen and returns the new current directory,
// /tmp/tarvik-fuzz-<name>-XXXXXX.
inline std::filesystem::path start_in_temp_dir(const std::string& name) {
    host::set_time_scale(0.0001);
    machine = new host::test_machine();
    // libFuzzer ends the process with exit(): stop the machine's threads first.
    std::atexit([] {
        delete machine;
        machine = nullptr;
    });
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    std::string templ = "/tmp/tarvik-fuzz-" + name + "-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    const std::filesystem::path dir = templ;
    std::filesystem::current_path(dir);
    return dir;
}

// Writes the bytes as the whole file; any failure ends the run.
inline void write_file(const std::filesystem::path& p, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

} // namespace tarvik::fuzz

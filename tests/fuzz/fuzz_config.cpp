// The configuration reader on arbitrary file contents. The first byte chooses how the
// rest is offered: as the main file "TARVIK.CFG", as a design's CFG file, as the main file
// while a ZR16 card is active, or as a directory standing where the file should be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "files/config.h"
#include "files/defaults.h"
#include "platform/dos.h"
#include "tests/fuzz/fuzz_files.h"
#include "waveform/view.h"

namespace fs = std::filesystem;

namespace {

fs::path work_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The main file's rules apply to the name "TARVIK.CFG" in the current directory.
    work_dir = tarvik::fuzz::start_in_temp_dir("config");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int mode = size > 0 ? data[0] % 4 : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(work_dir, ec)) fs::remove_all(e.path(), ec);

    tarvik::set_defaults();
    tarvik::settings.zr16 = mode == 2;
    tarvik::settings.zr16_port = 0x300;
    tarvik::settings.prt_port = 0x378;
    tarvik::view.x_inc = 1;

    const std::string name = mode == 1 ? "DESIGN.CFG" : tarvik::cfg_name;
    if (mode == 3)
        fs::create_directory(work_dir / name);
    else
        tarvik::fuzz::write_file(work_dir / name, data, size);
    try {
        tarvik::get_cfg(name);
    } catch (const tarvik::program_halt&) {
        // The fatal path: neither readable nor creatable.
        if (mode != 3) std::abort();
        return 0;
    }
    // What the reader promises whatever the file held.
    if (tarvik::view.zoom < 1 || tarvik::view.zoom > 7 || tarvik::view.x_inc < 1) std::abort();
    if (tarvik::view.x_offset < 0 || tarvik::view.x_offset > tarvik::buffer_size) std::abort();
    if (tarvik::view.signals_per_screen < 1 || tarvik::view.signals_per_screen > 16) std::abort();
    if (tarvik::in_line.size() > tarvik::max_line_length) std::abort();
    // Whatever was read, the writer produces its 35 lines, and they read again.
    const std::string text = tarvik::cfg_text();
    std::size_t lines = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') ++lines;
    if (lines != 35 || text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
        std::abort();
    return 0;
}

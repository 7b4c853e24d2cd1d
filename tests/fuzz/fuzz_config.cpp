// The configuration text reader on arbitrary bytes. The first byte chooses how they are
// read: as the main file or a design's file, with or without a ZR16 card active. Whatever
// the bytes, the settings stay in the ranges the program relies on, the writer gives its
// 35 lines, and what it writes reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/formats/config_text.h"

namespace {

using namespace tarvik::formats;

// The values a start-up reads a file over: the program's defaults, the card as chosen.
config_values start_values(bool card) {
    config_values v;
    v.banner = "Tarvik";
    v.zr16 = card;
    v.zr16_port = 0x300;
    v.prt_port = card ? 0x300 : 0x378;
    return v;
}

std::size_t line_ends(const std::string& text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') ++n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int mode = size > 0 ? data[0] % 4 : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    const bool main_file = (mode & 1) != 0, card = (mode & 2) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    config_values v = start_values(card);
    const config_report report = read_config(text, v, {main_file});
    // What the reader promises whatever the file held.
    if (v.zoom < 1 || v.zoom > 7) std::abort();
    if (v.signals_per_screen < 1 || v.signals_per_screen > 16) std::abort();
    if (v.store_time < 1 || v.store_time > 8 || v.timebase < 1 || v.timebase > 8) std::abort();
    if (v.x_cursor < 1 || v.y_cursor < 1) std::abort();
    if (card && (!report.ports_read.empty() || v.prt_port != 0x300)) std::abort();
    if (!main_file && !v.design_name.empty()) std::abort();
    if (report.zoom_signals_per_screen &&
        (*report.zoom_signals_per_screen < 1 || *report.zoom_signals_per_screen > 16))
        std::abort();
    for (const auto& name : v.names)
        if (name.size() > max_line_length) std::abort();

    // Whatever was read, the writer produces its 35 lines; written again from what it
    // reads back, a text stays the same once the values have been through it.
    const std::string first = write_config(v);
    if (line_ends(first) != static_cast<std::size_t>(config_lines) ||
        first.compare(first.size() - 2, 2, "\r\n") != 0)
        std::abort();
    config_values again = start_values(card);
    read_config(first, again, {true});
    const std::string second = write_config(again);
    config_values third_values = start_values(card);
    read_config(second, third_values, {true});
    if (write_config(third_values) != second) std::abort();
    return 0;
}

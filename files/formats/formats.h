// Every file format of Tarvik in one table, each a module over the plain dataset: a test
// or a tool that walks the table covers a format added to it. The modules know no device,
// no screen and no program state; their callers (files/, the vcd: source, tarvik-convert)
// add the files, windows and messages.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/formats/dataset.h"

namespace tarvik::formats {

// What of a dataset a format keeps, so that a round trip knows what must come back.
enum class keeps {
    words,         // all 16 bits of every word
    capture_words, // the bits of the signals the capture mode recorded (an export format)
    settings,      // the trace names, scope_mode, timebase, clk (two decimals), trigger_point
};

// What a file says of where it comes from, for the formats that write it down: a dump's
// comments name the dataset and its $version the program that wrote it.
struct file_origin {
    std::string_view title = "dataset";
    std::string_view program = "Tarvik";
};

struct format_module {
    const char* id;          // short name: "dat", "cfg", "vcd", "csv"
    const char* extension;   // file type, as the files are named: "DAT", "vcd"
    const char* description; // one line for people
    keeps kept;
    // The file's bytes for the dataset, from `origin`; nothing, with the reason in
    // `problem`, when the dataset cannot be written in this format.
    std::optional<std::string> (*write_from)(const dataset& d, const file_origin& origin,
                                             std::string& problem);
    // The same from the default origin.
    std::optional<std::string> (*write)(const dataset& d, std::string& problem);
    // Reads the file's bytes over `d` (what the format does not hold keeps its value);
    // false, with the reason in `problem`, for bytes that are no such file. Null for a
    // format the program only writes.
    bool (*read)(std::string_view bytes, dataset& d, std::string& problem);
};

// Every format: dat, cfg, vcd, csv. A format is one entry of the table behind this list.
extern const std::span<const format_module> format_modules;

// The module of an id; null for none.
const format_module* find_format(std::string_view id);

// A format for other tools (tarvik-convert's to-ID): one that keeps the capture's signals,
// as against the dataset's own files.
constexpr bool is_export_format(const format_module& m) {
    return m.kept == keeps::capture_words;
}

} // namespace tarvik::formats

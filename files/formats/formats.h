// Every file format of Tarvik in one table, each a module over the plain dataset: a test
// or a tool that walks the table covers a format added to it. The modules know no device,
// no screen and no program state; their callers (files/, the vcd: source, tarvik-convert)
// add the files, windows and messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files/formats/dataset.h"

namespace tarvik::formats {

// What of a dataset a format keeps, so that a round trip knows what must come back.
enum class keeps {
    words,         // all 16 bits of every word
    capture_words, // the bits of the signals the capture mode recorded
    settings,      // the trace names, scope_mode, timebase, clk (two decimals), trigger_point
};

struct format_module {
    const char* id;          // short name: "dat", "cfg", "vcd", "csv"
    const char* extension;   // file type, as the files are named: "DAT", "vcd"
    const char* description; // one line for people
    keeps kept;
    // The file's bytes for the dataset; nothing, with the reason in `problem`, when the
    // dataset cannot be written in this format.
    std::optional<std::string> (*write)(const dataset& d, std::string& problem);
    // Reads the file's bytes over `d` (what the format does not hold keeps its value);
    // false, with the reason in `problem`, for bytes that are no such file. Null for a
    // format the program only writes.
    bool (*read)(std::string_view bytes, dataset& d, std::string& problem);
};

// dat, cfg, vcd, csv.
extern const format_module format_modules[4];

// The module of an id; null for none.
const format_module* find_format(std::string_view id);

} // namespace tarvik::formats

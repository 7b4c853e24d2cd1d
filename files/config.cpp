// The configuration file on the program's side: the state in and out of the file's values,
// the window while it is written, the messages and the fatal path.
#include "files/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "acquisition/settings.h"
#include "files/formats/version.h"
#include "files/safe_file.h"
#include "files/text_file.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/graph.h"
#include "toolkit/input.h"
#include "toolkit/windows.h"
#include "waveform/view.h"

namespace tarvik {

namespace {

// The state the file holds, as the file's values.
formats::config_values state_values() {
    formats::config_values v;
    v.banner = version;
    v.design_name = settings.design_name;
    v.store_time = captured.store_time;
    v.scope_mode = captured.scope_mode;
    v.timebase = settings.timebase;
    v.trigger_word = settings.trigger_word;
    v.trigger_mask = settings.trigger_mask;
    v.x_cursor = view.x_cursor;
    v.y_cursor = view.y_cursor;
    v.trigger_point = captured.trigger_point;
    v.x_offset = view.x_offset;
    v.signals_per_screen = view.signals_per_screen;
    v.zoom = view.zoom;
    v.width_mode = settings.width_mode;
    v.zr16 = settings.zr16;
    v.zr16_port = settings.zr16_port;
    v.prt_port = settings.prt_port;
    v.clk = captured.clk;
    v.names = captured.names;
    return v;
}

// Puts back what a file read over state_values() may have changed.
void set_state(const formats::config_values& v, const formats::config_report& report) {
    settings.design_name = v.design_name;
    captured.store_time = v.store_time;
    captured.scope_mode = v.scope_mode;
    settings.timebase = v.timebase;
    settings.trigger_word = v.trigger_word;
    settings.trigger_mask = v.trigger_mask;
    view.x_cursor = v.x_cursor;
    view.y_cursor = v.y_cursor;
    captured.trigger_point = v.trigger_point;
    view.x_offset = v.x_offset;
    view.signals_per_screen = v.signals_per_screen;
    view.zoom = v.zoom;
    settings.width_mode = v.width_mode;
    settings.prt_port = v.prt_port;
    captured.clk = v.clk;
    if (report.names_read) captured.names = v.names;
    // The zoom line sets the pixel step of its zoom and the pan step of the trace count in
    // force when it was read (a count read after it does not change that step).
    if (report.zoom_signals_per_screen) zoom_line(view.zoom, *report.zoom_signals_per_screen);
}

// A configuration file is read up to this many bytes, far above the largest valid one (its
// lines and sixteen names of at most 255 characters make under 13 KB); a larger file is one
// that cannot be read.
constexpr std::uint64_t cfg_max_bytes = 1u << 20;

// The whole file, at most cfg_max_bytes of it. A read error (or a file grown past the bound
// while it is read) ends the text at its last whole line: the lines read before it count,
// the line it broke does not.
std::string read_text(std::FILE* f) {
    std::string text;
    char chunk[4096];
    std::size_t n;
    while (text.size() < cfg_max_bytes && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    if (std::ferror(f) || text.size() > cfg_max_bytes) {
        text.resize(std::min<std::size_t>(text.size(), cfg_max_bytes));
        const auto end = text.find_last_of("\r\n");
        text.erase(end == std::string::npos ? 0 : end + 1);
    }
    return text;
}

} // namespace

// --- Writer --------------------------------------------------------------------------------

std::string cfg_text() {
    return formats::write_config(state_values());
}

bool put_cfg(const std::string& file_name, bool report_failure) {
    gwindowrec w = open_message_window(240, "Saving Configuration...");

    std::string text = cfg_text();
    struct stat old_file {};
    const bool had_file = ::stat(file_name.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode);
    bool ok = replace_file(file_name, text.data(), text.size());
    int err = errno;

    close_message_window(w);

    // A failed write keeps the previous file; say so rather than let it pass for a save.
    if (!ok && report_failure)
        WriteLn(
            "Error writing config file " + file_name + " (" +
            (err == EACCES && write_protected(file_name) ? "write-protected" : std::strerror(err)) +
            ")." + (had_file ? " Previous file kept." : ""));
    return ok;
}

// --- Reader --------------------------------------------------------------------------------

port_list get_cfg(const std::string& file_name, bool* names_read) {
    // A file just written from the state holds no port the user chose: on a first start
    // its port is still 0 (the start-up sets 378h right after), and testing it would
    // report a fault where there is none.
    bool created_from_state = false;
    std::FILE* f = open_for_reading(file_name, cfg_max_bytes);
    if (!f) {
        // A file that is there but cannot be read holds the user's settings: it is left as
        // it is, and the program stops.
        struct stat entry {};
        if (::stat(file_name.c_str(), &entry) == 0 || errno != ENOENT) {
            WriteLn("FATAL ERROR accessing config file. Aborting!");
            Halt(1);
        }
        // Should the file not be created either, the fatal line below is the only report.
        put_cfg(file_name, false);
        f = open_for_reading(file_name, cfg_max_bytes);
        if (!f) {
            WriteLn("FATAL ERROR accessing config file. Aborting!");
            Halt(1);
        }
        created_from_state = true;
    }
    const std::string text = read_text(f);
    std::fclose(f);

    formats::config_values values = state_values();
    const auto report = formats::read_config(text, values, {file_name == cfg_name});
    set_state(values, report);
    keep_view_read();
    if (names_read != nullptr) *names_read = report.names_read;

    // Reading probes no port: the ports of the file's prt_port lines go back to the caller,
    // which tests them after the file is read, in the order of their lines. 0000H is no
    // port anybody chose: it is what a file created at a first start holds until the first
    // save (the start-up sets 378h right after reading), and testing it would report a
    // fault where there is none, also when the Dos shell of that first session comes back
    // and reads the file again.
    port_list ports;
    if (!created_from_state)
        for (const std::uint16_t port : report.ports_read)
            if (port != 0) ports.push_back(port);
    return ports;
}

port_list load_design_cfg(const std::string& design, bool* names_read) {
    std::string file_name = design;
    set_file_type(file_name, "CFG");
    return get_cfg(file_name, names_read);
}

bool design_name_reads_back(const std::string& name) {
    return formats::design_name_reads_back(name, state_values());
}

void save_cfg() {
    if (settings.design_name.empty()) return;
    std::string file_name = settings.design_name;
    set_file_type(file_name, "CFG");
    put_cfg(file_name);
}

} // namespace tarvik

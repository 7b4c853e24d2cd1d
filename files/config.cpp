// The configuration file: writer, reader and the line-value parsers.
#include "files/config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

#include "acquisition/settings.h"
#include "files/safe_file.h"
#include "files/text_file.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/graph.h"
#include "toolkit/input.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\f' || c == '\b';
}

bool contains(std::string_view line, std::string_view key) {
    return line.find(key) != std::string_view::npos;
}

std::string hex_word(std::uint16_t w) {
    char text[8];
    std::snprintf(text, sizeof text, "%04XH", static_cast<unsigned>(w));
    return text;
}

} // namespace

// --- Writer --------------------------------------------------------------------------------

std::string cfg_text() {
    std::string text;
    auto line = [&text](std::string_view s) {
        text += s;
        text += "\r\n";
    };
    auto number = [](long long v) { return std::to_string(v); };
    line(version);
    line("design_name = " +
         (settings.design_name.empty() ? std::string("UNKNOWN") : settings.design_name));
    line("store_time = " + number(captured.store_time));
    line("scope_mode = " + number(captured.scope_mode));
    line("timebase = " + number(settings.timebase));
    line("trigger_word = " + hex_word(settings.trigger_word));
    line("trigger_mask = " + hex_word(settings.trigger_mask));
    line("x_cursor = " + number(view.x_cursor));
    line("y_cursor = " + number(view.y_cursor));
    line("trigger_point = " + number(captured.trigger_point));
    line("x_offset = " + number(view.x_offset));
    line("signals_per_screen = " + number(view.signals_per_screen));
    line("zoom = " + number(view.zoom));
    line("width_mode = " + number(settings.width_mode));
    if (settings.zr16)
        line("zr16_port = " + hex_word(settings.zr16_port));
    else
        line("prt_port = " + hex_word(settings.prt_port));
    {
        // Fixed point, two decimals, at least five characters wide (" 0.84"). The value
        // comes from the calibration or from the file's digits, so it is finite; the size
        // is asked first so that no value can overrun the text.
        int n = std::snprintf(nullptr, 0, "%5.2f", captured.clk);
        std::string value(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
        if (n > 0) std::snprintf(value.data(), value.size() + 1, "%5.2f", captured.clk);
        line("fast_sample_time = " + value);
    }
    line("");
    line("; Trace names....");
    line("");
    for (int k = 1; k <= 16; ++k) line(layout.signal_name[k].get_name());
    return text;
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
        WriteLn("Error writing config file " + file_name + " (" + std::strerror(err) + ")." +
                (had_file ? " Previous file kept." : ""));
    return ok;
}

// --- Reader --------------------------------------------------------------------------------

namespace {

bool reading_back_created_file = false;

// Applies every key found in in_line, in table order; a printer port read is added to
// `ports` for the caller to test.
void apply_keys(bool main_file, port_list& ports) {
    const std::string_view line = in_line;
    if (contains(line, "DESIGN_NAME") && main_file) {
        std::string v = get_string();
        settings.design_name = v == "UNKNOWN" ? std::string() : v;
    }
    if (contains(line, "STORE_TIME")) {
        auto v = get_int();
        if (v >= 1 && v <= 8) captured.store_time = v;
    }
    if (contains(line, "SCOPE_MODE")) captured.scope_mode = get_int();
    if (contains(line, "TIMEBASE")) {
        auto v = get_int();
        if (v >= 1 && v <= 8) settings.timebase = static_cast<std::uint16_t>(v);
    }
    if (contains(line, "TRIGGER_WORD")) settings.trigger_word = get_hex();
    if (contains(line, "TRIGGER_MASK")) settings.trigger_mask = get_hex();
    if (contains(line, "X_CURSOR")) {
        auto v = get_int();
        if (v > 0) view.x_cursor = v;
    }
    if (contains(line, "Y_CURSOR")) {
        auto v = get_int();
        if (v > 0) view.y_cursor = v;
    }
    if (contains(line, "TRIGGER_POINT"))
        captured.trigger_point = static_cast<std::uint16_t>(get_int());
    if (contains(line, "X_OFFSET")) view.x_offset = get_int();
    if (contains(line, "ZOOM")) {
        // A zoom code outside 1..7 (a line without digits gives 0) is treated as any other
        // value out of range: the line is ignored, and zoom, x_inc and the pan step keep
        // what they had, so the pixel step never becomes 0 or less.
        auto v = get_int();
        if (v >= 1 && v <= 7) {
            zoom_line(v);
        }
    }
    if (contains(line, "WIDTH_MODE")) settings.width_mode = static_cast<std::uint16_t>(get_int());
    if (contains(line, "SIGNALS_PER_SCREEN")) {
        // The traces are drawn from the sixteen trace names, so a count outside 1..16 would
        // reach past them; such a line is ignored.
        auto v = get_int();
        if (v >= 1 && v <= 16) view.signals_per_screen = v;
    }
    if (contains(line, "PRT_PORT") && !settings.zr16) {
        settings.prt_port = get_hex();
        // 0000H is no port anybody chose: it is what a file created at a first start
        // holds until the first save (the start-up sets 378h right after reading), and
        // testing it would report a fault where there is none, also when the Dos shell
        // of that first session comes back and reads the file again.
        if (!reading_back_created_file && settings.prt_port != 0)
            ports.push_back(settings.prt_port);
    }
    if (contains(line, "ZR16_PORT") && !settings.zr16) {
        // The file was written while a ZR16 card was active, and none is now: the port
        // becomes the first printer port, 0378H, so that prt_port holds a parallel-port
        // base; the card's address in the line means nothing without the card.
        settings.prt_port = 0x378;
    }
    if (contains(line, "FAST_SAMPLE_TIME")) captured.clk = get_real();
}

} // namespace

port_list get_cfg(const std::string& file_name) {
    port_list ports;
    text_file file;
    // A file just written from the state holds no port the user chose: on a first start
    // its port is still 0 (the start-up sets 378h right after), and testing it would
    // report a fault where there is none.
    reading_back_created_file = false;
    if (!file.open(file_name)) {
        // Should the file not be created either, the fatal line below is the only report.
        put_cfg(file_name, false);
        if (!file.open(file_name)) {
            WriteLn("FATAL ERROR accessing config file. Aborting!");
            Halt(0);
        }
        reading_back_created_file = true;
    }
    const bool main_file = file_name == cfg_name;
    while (!file.at_end()) {
        if (!file.read_line(in_line)) break;
        upstring(in_line);
        if (contains(in_line, "; TRACE NAMES")) {
            std::string skipped;
            if (!file.read_line(skipped)) break;
            bool failed = false;
            for (int k = 1; k <= 16 && !failed; ++k) {
                std::string trace;
                // Past the end of the file a name reads as empty.
                if (!file.read_line(trace))
                    failed = true;
                else
                    layout.signal_name[k].set_name(trace);
            }
            if (failed || !file.read_line(in_line)) break;
        }
        if (!in_line.empty() && (in_line[0] == ';' || is_blank(in_line[0]))) continue;
        apply_keys(main_file, ports);
    }
    file.close();

    keep_view_read();
    return ports;
}

port_list load_design_cfg(const std::string& design) {
    std::string file_name = design;
    set_file_type(file_name, "CFG");
    return get_cfg(file_name);
}

void save_cfg() {
    if (settings.design_name.empty()) return;
    std::string file_name = settings.design_name;
    set_file_type(file_name, "CFG");
    put_cfg(file_name);
}

} // namespace tarvik

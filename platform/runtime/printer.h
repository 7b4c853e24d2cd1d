// The printer device Lst: every byte written reaches the printer sink unchanged (raw).
// The sink is chosen with --printer=SINK: a file (appended to; default LPT1.PRN in the
// current directory), a device path, or "|command", a pipe to a command. A sink that cannot
// be opened or written is named in one line on standard error; the program goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

struct printer_device {
    void write(std::uint8_t byte);
    void write(std::string_view bytes);
    // End of a print job: every byte written so far reaches the sink, which then closes until
    // the next byte (a pipe command sees the end of its input).
    void flush();
};
extern printer_device Lst;

namespace platform {
// The host records the sink from --printer before the program starts.
void set_printer_sink(const std::string& sink);
// Opens the printer device on the recorded sink; the program's unit start-up calls it once.
void printer_unit_init();
// Flushes and closes the sink (at program end).
void printer_close();
} // namespace platform

} // namespace tarvik

// Console: KeyPressed/ReadKey (the BIOS keyboard, machine/key_buffer.cpp), Delay, the
// speaker and the text screen on standard output.
#include "platform/runtime/crt.h"

#include <cstdio>
#include <thread>

#include "platform/machine/machine.h"
#include "platform/machine/platform_clock.h"

namespace tarvik {

void set_close_handler(void (*handler)()) {
    platform::install_close_handler(handler);
}

void set_break_handler(void (*handler)()) {
    platform::install_break_handler(handler);
}

bool closing_requested() {
    return platform::closing();
}

bool KeyPressed() {
    return platform::bios_key_pressed();
}

char ReadKey() {
    return platform::bios_read_key();
}

void Delay(unsigned ms) {
    const double real_ms = ms * platform::time_scale();
    if (real_ms <= 0) return;
    platform::sleep_unless_closing(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double, std::milli>(real_ms)));
}

void Sound(unsigned hz) {
    platform::play_sound(hz);
}

void NoSound() {
    platform::play_sound(0);
}

// The text screen is standard output, written line by line; window, position and colour
// change nothing there.
void Window(int, int, int, int) {}
void GotoXY(int, int) {}
void TextColor(int) {}
void TextBackground(int) {}
void LowVideo() {}
void ClrEol() {}

void Write(std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void WriteLn(std::string_view text) {
    // An empty view may carry no buffer at all, which fwrite must not be given.
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace tarvik

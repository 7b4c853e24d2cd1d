// Test-only stand-in for the host's vector table and interrupt raising, until the host's
// platform files are on main.
#include <array>
#include <atomic>
#include <cstdio>

#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/interrupts.h"

namespace tarvik {
namespace {
std::array<std::atomic<interrupt_handler>, 256>& table() {
    static std::array<std::atomic<interrupt_handler>, 256> t{};
    return t;
}
} // namespace
void GetIntVec(std::uint8_t vector, interrupt_handler& handler) {
    handler = table()[vector].load();
}
void SetIntVec(std::uint8_t vector, interrupt_handler handler) {
    table()[vector].store(handler);
}
void WriteLn(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}
void Halt(int code) {
    throw program_halt{code};
}
} // namespace tarvik

namespace tarvik::platform {
void raise_interrupt(std::uint8_t vector) {
    if (auto h = tarvik::table()[vector].load()) h();
}
} // namespace tarvik::platform

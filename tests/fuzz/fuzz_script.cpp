// libFuzzer target: the headless script parser on arbitrary bytes. A parse either gives
// commands whose values stay in the ranges the runner relies on, or an error naming a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/host/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto s = tarvik::platform::parse_script(text, error);
    if (!s) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    for (const auto& c : s->commands) {
        if (c.line < 1) std::abort();
        if (c.op == tarvik::platform::script_op::idle && !(c.seconds > 0)) std::abort();
        if (c.op == tarvik::platform::script_op::shot && c.file.empty()) std::abort();
        if ((c.op == tarvik::platform::script_op::key) && c.keys.empty()) std::abort();
    }
    return 0;
}

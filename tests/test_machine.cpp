// The tests' machine: the calling thread's machine with the idle pacer napping.
#include "tests/test_machine.h"

#include <chrono>

#include "platform/machine/machine.h"

namespace tarvik::host {
namespace {

// The idle pacer naps this long at most.
constexpr auto test_idle_nap = std::chrono::milliseconds(10);

} // namespace

test_machine::test_machine(const options& opts) : local_machine(opts) {
    platform::set_idle_nap_limit(test_idle_nap);
}

} // namespace tarvik::host

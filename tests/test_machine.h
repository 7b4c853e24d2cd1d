// The tests' machine: the machine on the test's own thread (host::local_machine), whose
// program thread is the test, which brings the input between the program's polls. The
// idle pacer therefore naps a few milliseconds at a time as the program polls empty again
// and again, instead of waiting for input that only the sleeping thread could bring.
#pragma once

#include "platform/host/host.h"

namespace tarvik::host {

class test_machine : public local_machine {
public:
    explicit test_machine(const options& opts = options{});
};

} // namespace tarvik::host

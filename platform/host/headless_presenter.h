// The headless presenter: a screen that nobody looks at (scripts take `shot`s of it), and
// the main thread's housekeeping while the program runs. run_machine uses it for
// --headless, and with no screen at all when no other presenter is registered or the
// window cannot open (no display).
#pragma once

#include "platform/host/host.h"

namespace tarvik::host {

presenter headless_presenter();

} // namespace tarvik::host

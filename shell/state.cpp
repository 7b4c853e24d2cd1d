// What is truly program-wide.
#include "shell/state.h"

namespace tarvik {

bool quit = false;

} // namespace tarvik

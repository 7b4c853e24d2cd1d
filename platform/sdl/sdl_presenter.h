// The SDL2 window as the host's presenter (platform/sdl/sdl_presenter.cpp, target
// tarvik_sdl). This header does not include SDL: main() registers the presenter with
// host::set_presenter(tarvik::platform::sdl_presenter()).
#pragma once

#include "platform/host/host.h"

namespace tarvik::platform {

host::presenter sdl_presenter();

} // namespace tarvik::platform

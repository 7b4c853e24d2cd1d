// The command loop's two halves: the keyboard and the mouse dispatchers.
#pragma once

namespace tarvik {

void check_keyboard();
void check_mouse();

} // namespace tarvik

// The toolkit's state and the two palettes.
#include "toolkit/ui_state.h"

namespace tarvik {

screen_look look;
user_input user;

//                                                   fore back text box zero one hi trig en dis
const indexed_array<int, 1, num_colors> normal_palette{{0, 7, 0, 15, 2, 5, 14, 4, 0, 8}};
const indexed_array<int, 1, num_colors> capture_palette{{0, 15, 0, 15, 0, 0, 0, 0, 0, 0}};

} // namespace tarvik

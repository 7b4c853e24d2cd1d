// The settings a new dataset starts with.
#include "files/defaults.h"

#include <cstdio>

#include "acquisition/settings.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik {

void set_defaults() {
    settings.width_mode = 4;
    default_view();
    settings.timebase = 2;
    captured.store_time = 3;
    settings.trigger_word = 0;
    settings.trigger_mask = 0;
    captured.trigger_point = 0;
    settings.design_name.clear();
    for (int k = 1; k <= 16; ++k) {
        layout.signal_name[k] = name{};
        char label[16];
        std::snprintf(label, sizeof label, "Trace %2d", k - 1);
        layout.signal_name[k].set_name(label);
    }
}

} // namespace tarvik

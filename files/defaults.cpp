// The settings a new dataset starts with.
#include "files/defaults.h"

#include "acquisition/settings.h"
#include "files/formats/dataset.h"
#include "waveform/view.h"

namespace tarvik {

// Overwrites the shared settings, view and captured state in place; the ports, clk and scope_mode
// are not assigned here.
void set_defaults() {
    settings.width_mode = 4;
    default_view();
    settings.timebase = 2;
    captured.store_time = 3;
    settings.trigger_word = 0;
    settings.trigger_mask = 0;
    captured.trigger_point = 0;
    // While the name is empty, save_cfg, save_data and save_dataset return without writing a file.
    settings.design_name.clear();
    for (int k = 0; k < 16; ++k)
        captured.names[static_cast<std::size_t>(k)] = formats::default_trace_name(k);
}

} // namespace tarvik

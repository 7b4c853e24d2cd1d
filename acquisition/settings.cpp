// The acquisition's state.
#include "acquisition/settings.h"

namespace tarvik {

acquisition_settings settings;
capture_record captured;

bool design_to_save() {
    return !settings.design_name.empty() && !captured.design_not_loaded;
}

} // namespace tarvik

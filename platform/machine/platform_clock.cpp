// The platform clock's scale: one atomic.
#include "platform/machine/platform_clock.h"

#include <atomic>
#include <cmath>

namespace tarvik::platform {
namespace {

std::atomic<double> clock_scale{1.0};

} // namespace

void set_time_scale(double scale) {
    if (scale > 0 && std::isfinite(scale)) clock_scale.store(scale);
}

double time_scale() {
    return clock_scale.load();
}

} // namespace tarvik::platform

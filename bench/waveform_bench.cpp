// Waveform display figures: draw_data_us, one draw_data at 1X with all sixteen traces
// changing at every sample (the most Line calls a screen can take), median of many, and
// draw_data_lines, the Line calls of that screen (16 x (2 x 514 + 2) = 16480 when every
// sample of the window is an edge).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "bench/bench.h"
#include "platform/host/host.h"
#include "platform/runtime/graph.h"
#include "tests/test_machine.h"
#include "toolkit/ui_state.h"
#include "waveform/layout.h"
#include "waveform/traces.h"
#include "waveform/view.h"

TARVIK_BENCH_AREA(waveform) {
    using namespace tarvik;
    host::test_machine machine;
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    const bool own_buffer = captured.buffer == nullptr;
    if (own_buffer) captured.buffer = new buff{};
    for (int i = 0; i <= buffer_size; ++i)
        set_sample(static_cast<std::uint16_t>(i), i % 2 ? 0xFFFF : 0x0000);

    look.colors = normal_palette;
    captured.scope_mode = 3; // 16 traces
    view.signals_per_screen = 16;
    layout.y_inc = 10;
    layout.line_height = 20;
    layout.data_start_y = 60;
    layout.data_end_y = 370;
    view.zoom = 1;
    view.x_inc = 1;
    calc_samples();
    view.x_offset = 0;

    constexpr int rounds = 301;
    std::vector<double> us;
    us.reserve(rounds);
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        draw_data();
        const auto t1 = std::chrono::steady_clock::now();
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::nth_element(us.begin(), us.begin() + rounds / 2, us.end());
    bench::print_figure("draw_data_us", us[rounds / 2]);
    const std::uint64_t before = trace_line_calls();
    draw_data();
    bench::print_figure("draw_data_lines", static_cast<double>(trace_line_calls() - before));

    CloseGraph();
    if (own_buffer) {
        delete captured.buffer;
        captured.buffer = nullptr;
    }
}

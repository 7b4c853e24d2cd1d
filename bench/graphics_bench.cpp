// Graphics figures: the cost of the drawing operations the trace display leans on.
//   graphics_trace_redraw_us: 16 traces of 640 pixels redrawn as a worst case of one level
//     change every 4 pixels (a horizontal and a vertical Line per change, the rectangle
//     cleared first with Bar), in microseconds;
//   graphics_hline_ns, graphics_vline_ns: one 600-pixel horizontal / 20-pixel vertical Line;
//   graphics_text_us: one 80-character OutTextXY;
//   graphics_image_save_restore_us: GetImage and PutImage of a 300 x 100 window.
#include "bench/bench.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

template <class F> double time_per_call_ns(int calls, F&& f) {
    const auto t0 = clock_type::now();
    for (int i = 0; i < calls; ++i) f(i);
    const auto t1 = clock_type::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
}

void redraw_traces() {
    using namespace tarvik;
    SetViewPort(20, 40, 619, 439, true);
    SetFillStyle(SolidFill, 0);
    Bar(0, 0, 599, 399);
    SetColor(10);
    for (int trace = 0; trace < 16; ++trace) {
        const int high = trace * 25 + 4, low = trace * 25 + 20;
        for (int x = 0; x < 600; x += 4) {
            const int level = ((x / 4) & 1) ? high : low;
            Line(x, level, x + 3, level);
            Line(x + 3, high, x + 3, low);
        }
    }
}

} // namespace

TARVIK_BENCH_AREA(graphics) {
    using namespace tarvik;
    platform::set_screen_available(true);
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");

    redraw_traces(); // warm up
    bench::print_figure("graphics_trace_redraw_us",
                        time_per_call_ns(200, [](int) { redraw_traces(); }) / 1000.0);

    SetViewPort(0, 0, 639, 479, true);
    bench::print_figure("graphics_hline_ns", time_per_call_ns(200000, [](int i) {
                            SetColor(i & 15);
                            Line(20, i % 480, 619, i % 480);
                        }));
    bench::print_figure("graphics_vline_ns", time_per_call_ns(200000, [](int i) {
                            SetColor(i & 15);
                            Line(i % 640, 100, i % 640, 119);
                        }));
    const std::string text(80, 'S');
    bench::print_figure("graphics_text_us", time_per_call_ns(5000, [&](int i) {
                                                OutTextXY(0, i % 470, text);
                                            }) / 1000.0);
    std::vector<std::uint8_t> image(ImageSize(0, 0, 299, 99));
    bench::print_figure("graphics_image_save_restore_us",
                        time_per_call_ns(2000, [&](int i) {
                            GetImage(i % 300, 50, i % 300 + 299, 149, image.data());
                            PutImage(10, 300, image.data(), NormalPut);
                        }) / 1000.0);
    CloseGraph();
}

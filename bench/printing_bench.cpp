// Printing figures, both to a file sink, the bytes in the file when the clock stops:
// print_full_buffer_ms, the waveform printout of the whole buffer (16 385 sample lines,
// every signal changing often, without page breaks); hard_copy_ms, the screen hard copy.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "bench/bench.h"
#include "files/defaults.h"
#include "platform/host/host.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "printing/hardcopy.h"
#include "printing/printout.h"
#include "tests/test_machine.h"
#include "toolkit/ui_state.h"
#include "waveform/layout.h"

namespace {

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

} // namespace

TARVIK_BENCH_AREA(printing) {
    using namespace tarvik;
    namespace fs = std::filesystem;
    host::options opts;
    opts.headless = true;
    opts.no_mouse = true;
    host::test_machine machine(opts);
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    fs::path sink = fs::temp_directory_path() / ("tarvik-bench-" + std::to_string(::getpid()));
    fs::remove(sink);
    platform::set_printer_sink(sink.string());

    const bool own_buffer = captured.buffer == nullptr;
    if (own_buffer) captured.buffer = new buff{};
    // Signal k toggles every k + 1 samples: changes in every lane, often.
    for (int i = 0; i <= buffer_size + 32; ++i) {
        std::uint16_t v = 0;
        for (int k = 0; k < 16; ++k)
            if ((i / (k + 1)) % 2) v = static_cast<std::uint16_t>(v | (1u << k));
        set_sample(static_cast<std::uint16_t>(i), v);
    }
    set_defaults();
    look.colors = normal_palette;
    layout.y_inc = 10;
    settings.timebase = 2;
    captured.trigger_point = 8192;
    job.start_time = -8192;
    job.end_time = 8192;
    job.break_flag = false;
    auto t0 = std::chrono::steady_clock::now();
    print_data();
    Lst.flush();
    const double print_ms = elapsed_ms(t0);
    bench::print_figure("print_full_buffer_ms", print_ms);
    fs::remove(sink);

    SetViewPort(0, 0, 639, 479, true);
    SetFillStyle(SolidFill, 7);
    Bar(0, 0, 639, 479);
    SetColor(0);
    for (int y = 0; y < 480; y += 7) Line(0, y, 639, 479 - y);
    t0 = std::chrono::steady_clock::now();
    print_screen(); // ends with the flush: the bytes are in the file
    bench::print_figure("hard_copy_ms", elapsed_ms(t0));

    fs::remove(sink);
    CloseGraph();
    platform::set_printer_sink("LPT1.PRN");
    if (own_buffer) {
        delete captured.buffer;
        captured.buffer = nullptr;
    }
}

// Printing figures: the screen hard copy to a file sink.
#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/bench.h"
#include "platform/graph.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "printing/hardcopy.h"

namespace {

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

} // namespace

TARVIK_BENCH_AREA(printing) {
    using namespace tarvik;
    namespace fs = std::filesystem;
    platform::set_screen_available(true);
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    fs::path sink = fs::temp_directory_path() / ("tarvik-bench-" + std::to_string(::getpid()));
    fs::remove(sink);
    platform::set_printer_sink(sink.string());

    SetFillStyle(SolidFill, 7);
    Bar(0, 0, 639, 479);
    SetColor(0);
    for (int y = 0; y < 480; y += 7) Line(0, y, 639, 479 - y);
    auto t0 = std::chrono::steady_clock::now();
    print_screen(); // ends with the flush: the bytes are in the file
    bench::print_figure("hard_copy_ms", elapsed_ms(t0));

    fs::remove(sink);
    CloseGraph();
    platform::set_printer_sink("LPT1.PRN");
}

// Whole-program figures: the time from start to the first complete screen of a headless
// run, and scope sweeps with their redraw per second.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "acquisition/buffer.h"
#include "acquisition/engine.h"
#include "acquisition/settings.h"
#include "bench/bench.h"
#include "files/defaults.h"
#include "platform/host/host.h"
#include "platform/runtime/graph.h"
#include "shell/main.h"
#include "tests/test_machine.h"
#include "toolkit/ui_state.h"
#include "waveform/layout.h"
#include "waveform/traces.h"
#include "waveform/view.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

#ifdef TARVIK_EXE
// Start of tarvik --headless to the moment its first screenshot exists: the script's
// first `idle` waits until start-up is done and the program polls for keys.
double first_paint_ms() {
    const fs::path dir = fs::temp_directory_path() / ("tarvik-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream script(dir / "script");
        script << "idle\nshot first.png\nwait 3000\nkey Esc\n";
    }
    const auto start = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const std::string script_arg = "--script=" + (dir / "script").string();
        execl(TARVIK_EXE, TARVIK_EXE, "--headless", script_arg.c_str(), "--time-scale=0.001",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    double ms = -1;
    while (clock_type::now() - start < std::chrono::seconds(20)) {
        if (fs::exists(dir / "first.png")) {
            ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    fs::remove_all(dir);
    return ms;
}
#endif

// Scope sweeps at FAST without trigger, 16 bit, each followed by its redraw, as the Scope
// command runs them, on the given signal source: the demo source's clocks change a few
// times a sweep; a counter stepping every 0.1 us changes its low bits at nearly every
// sample, the most a redraw has to draw.
double scope_sweeps_per_s(const char* source) {
    using namespace tarvik;
    host::options opts;
    opts.headless = true;
    opts.source = source;
    host::test_machine machine(opts);
    capture_unit_init();
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    for (int i = 1; i <= num_colors; ++i) look.colors[i] = normal_palette[i];
    set_defaults();
    view.x_inc = 1;
    layout.y_inc = 10;
    layout.line_height = 20;
    calc_screen_parms();
    settings.prt_port = 0x378; // the simulated port, as the configuration brings it
    settings.timebase = 1;
    settings.width_mode = 4;
    captured.scope_mode = 7;
    capture_request r = sample_init(0, 0, 7, captured.calibrate);
    zap_buffer();
    int sweeps = 0;
    const auto start = clock_type::now();
    auto elapsed = [&] { return std::chrono::duration<double>(clock_type::now() - start).count(); };
    while (elapsed() < 2.0) {
        r.sweep_count = static_cast<std::uint16_t>(view.samples_per_screen + 2);
        fill_buffer(r, captured);
        draw_data();
        ++sweeps;
    }
    const double rate = sweeps / elapsed();
    CloseGraph();
    capture_unit_done();
    return rate;
}

} // namespace

TARVIK_BENCH_AREA(shell) {
#ifdef TARVIK_EXE
    tarvik::bench::print_figure("first_paint_ms", first_paint_ms());
#endif
    tarvik::bench::print_figure("scope_sweeps_per_s", scope_sweeps_per_s("demo"));
    tarvik::bench::print_figure("scope_sweeps_per_s_busy", scope_sweeps_per_s("counter:0.1"));
}

// Value change dump figures: what a recording costs to read and to play.
//   vcd_parse_mb_per_s: the reader on a 16-wire dump of about 20 MB (one wire changing
//     per time step, as a busy recording looks);
//   vcd_source_levels_ns: one call of the vcd: source's levels at a random time within a
//     pass of that dump (a port read at a change the capture loop did not expect);
//   vcd_source_sequential_ns: the same call at times 1 us apart, as a capture asks;
//   vcd_export_ms / vcd_export_kb: tarvik-convert's to-vcd of a whole 16-bit dataset in
//     which some line changes at nearly every sample (the most a dump of one holds), and
//     the size of that dump;
//   vcd_import_ms: reading that dump back and sampling it onto a dataset (from-vcd,
//     without the files).
// A recording on disk (tarvik-bench vcd: one of 120 MB; with --long, one of 400 MB too):
// 16 one-bit wires as a busy board carries them (a clock, a counter, a UART pair, SPI,
// I2C, a PWM, slow counter bits), and the same as one 16-bit vector. For each:
//   vcd_file_mb: its size;
//   vcd_read_s: reading it through (from the page cache, as cat FILE > /dev/null does);
//   vcd_import_s, vcd_import_peak_rss_mb, vcd_import_mb_per_s: tarvik-convert from-vcd of
//     it, run as a child process, its peak resident memory from getrusage;
//   vcd_import_vs_read: that time over the read's;
//   vcd_import_vs_vcd2fst, vcd_import_vs_sigrok: that time over vcd2fst's and sigrok-cli's
//     on the same file in the same run (when they are installed);
//   vcd_source_start_ms, vcd_source_check_gb_per_s, vcd_source_held_mb: making the vcd:
//     source of it (the pass that checks it), that pass's speed, and the memory the source
//     holds after levels asked all over it; with the program
//     built, vcd_source_first_screen_ms: tarvik --source=vcd:FILE to its first screen.
// The figure names carry the shape and the size: vcd_import_s[wires,120MB].
#include "bench/bench.h"
#include "files/formats/vcd_reader.h"
#include "platform/machine/sources/source_vcd.h"
#include "tools/convert/convert.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

std::string busy_dump(int steps) {
    std::string text = "$timescale 1 ns $end\n$scope module m $end\n";
    for (int k = 0; k < 16; ++k)
        text += "$var wire 1 " + std::string(1, static_cast<char>('A' + k)) + " w" +
                std::to_string(k) + " $end\n";
    text += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (int k = 0; k < 16; ++k) text += "0" + std::string(1, static_cast<char>('A' + k)) + "\n";
    text += "$end\n";
    std::uint16_t word = 0;
    std::uint32_t seed = 1;
    for (int t = 1; t <= steps; ++t) {
        seed = seed * 1664525u + 1013904223u;
        const int k = static_cast<int>(seed >> 28);
        word = static_cast<std::uint16_t>(word ^ (1u << k));
        text += "#" + std::to_string(t * 10) + "\n" + ((word >> k) & 1u ? "1" : "0") +
                static_cast<char>('A' + k) + "\n";
    }
    text += "#" + std::to_string(steps * 10 + 10) + "\n";
    return text;
}

namespace fs = std::filesystem;

// Writes a recording of at least `mb` megabytes: 16 wires, or one 16-bit vector.
bool write_recording(const fs::path& path, double mb, bool vector) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::string head = "$date bench $end\n$version tarvik-bench $end\n$timescale 1 ns $end\n"
                       "$scope module board $end\n";
    static const char* names[16] = {
        "clk",      "cnt0",     "cnt1",   "cnt2",    "cnt3",    "uart_tx", "uart_rx", "spi_sclk",
        "spi_mosi", "spi_miso", "spi_cs", "i2c_scl", "i2c_sda", "pwm",     "slow0",   "slow1"};
    if (vector) {
        head += "$var wire 16 ! bus [15:0] $end\n";
    } else {
        for (int k = 0; k < 16; ++k)
            head += std::string("$var wire 1 ") + static_cast<char>('!' + k) + " " + names[k] +
                    " $end\n";
    }
    head += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    head += vector ? "b0 !\n" : "0!\n0\"\n0#\n0$\n0%\n0&\n0'\n0(\n0)\n0*\n0+\n0,\n0-\n0.\n0/\n00\n";
    head += "$end\n";
    std::string out = head;
    const std::uint64_t target = static_cast<std::uint64_t>(mb * 1e6);
    std::uint64_t written = 0;
    std::uint16_t word = 0;
    std::uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 16;
    };
    std::uint32_t uart_bits = 0;
    char line[64];
    for (std::uint64_t step = 1; written + out.size() < target; ++step) {
        std::uint16_t next = word;
        auto set = [&](int k, bool v) {
            next = static_cast<std::uint16_t>(v ? next | (1u << k) : next & ~(1u << k));
        };
        set(0, step & 1);                                               // a 50 MHz clock
        for (int b = 0; b < 4; ++b) set(1 + b, ((step >> 1) >> b) & 1); // its counter
        if (step % 87 == 0) { // a UART pair, a bit every 87 steps
            if (uart_bits == 0) uart_bits = 0x200 | ((rnd() & 0xFF) << 1);
            set(5, uart_bits & 1);
            set(6, (uart_bits & 2) != 0);
            uart_bits >>= 1;
        }
        const bool burst = step % 1000 < 200; // SPI bursts
        set(10, !burst);
        set(7, burst && (step & 1));
        if (burst && (step & 1) == 0) {
            set(8, rnd() & 1);
            set(9, rnd() & 1);
        }
        if (step % 25 == 0) set(11, !((next >> 11) & 1)); // I2C at a slower clock
        if (step % 25 == 12 && !((next >> 11) & 1)) set(12, rnd() & 1);
        set(13, step % 1000 < (step / 1000) % 1000); // a PWM sweeping its duty
        set(14, (step / 5000) & 1);
        set(15, (step / 10000) & 1);
        if (next == word) continue;
        const int n =
            std::snprintf(line, sizeof line, "#%llu\n", static_cast<unsigned long long>(step * 10));
        out.append(line, static_cast<std::size_t>(n));
        if (vector) {
            out += 'b';
            for (int k = 15; k >= 0; --k) out += ((next >> k) & 1) ? '1' : '0';
            out += " !\n";
        } else {
            const std::uint16_t changed = static_cast<std::uint16_t>(next ^ word);
            for (int k = 0; k < 16; ++k) {
                if (!((changed >> k) & 1)) continue;
                out += ((next >> k) & 1) ? '1' : '0';
                out += static_cast<char>('!' + k);
                out += '\n';
            }
        }
        word = next;
        if (out.size() > (1u << 20)) {
            if (std::fwrite(out.data(), 1, out.size(), f) != out.size()) break;
            written += out.size();
            out.clear();
        }
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

struct child_run {
    bool ok = false;
    double seconds = 0;
    double peak_rss_mb = 0;
};

// Runs ARGV in `dir` with its output thrown away: the time and the child's peak memory.
child_run run_child(const fs::path& dir, const std::vector<std::string>& argv) {
    const auto t0 = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        if (std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    child_run r;
    if (pid < 0) return r;
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid) return r;
    r.seconds = seconds_since(t0);
    r.peak_rss_mb = static_cast<double>(use.ru_maxrss) / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

bool installed(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

double read_seconds(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return -1;
    std::vector<char> buffer(1u << 20);
    const auto t0 = clock_type::now();
    while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
    }
    const double s = seconds_since(t0);
    std::fclose(f);
    return s;
}

double resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
    }
    return -1;
}

#ifdef TARVIK_EXE
// tarvik --headless --source=vcd:FILE to the moment its first screenshot exists.
double first_screen_ms(const fs::path& dir, const fs::path& dump) {
    {
        std::ofstream script(dir / "script");
        script << "idle\nshot first.png\nkey Esc\n";
    }
    const auto start = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const std::string script_arg = "--script=" + (dir / "script").string();
        const std::string source_arg = "--source=vcd:" + dump.string();
        execl(TARVIK_EXE, TARVIK_EXE, "--headless", script_arg.c_str(), source_arg.c_str(),
              "--time-scale=0.001", static_cast<char*>(nullptr));
        _exit(127);
    }
    double ms = -1;
    while (clock_type::now() - start < std::chrono::seconds(60)) {
        if (fs::exists(dir / "first.png")) {
            ms = std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    fs::remove(dir / "first.png");
    return ms;
}
#endif

void recording_figures(const fs::path& dir, double mb, bool vector) {
    using tarvik::bench::print_figure;
    const fs::path dump = dir / (vector ? "vector.vcd" : "wires.vcd");
    if (!write_recording(dump, mb, vector)) {
        std::fprintf(stderr, "tarvik-bench: cannot write %s\n", dump.c_str());
        return;
    }
    const double size_mb = static_cast<double>(fs::file_size(dump)) / 1e6;
    const std::string tag = std::string("[") + (vector ? "vector," : "wires,") +
                            std::to_string(static_cast<int>(mb)) + "MB]";
    auto figure = [&](const char* name, double value) {
        print_figure(std::string(name) + tag, value);
    };
    figure("vcd_file_mb", size_mb);
    read_seconds(dump); // into the page cache
    const double read_s = read_seconds(dump);
    figure("vcd_read_s", read_s);
#ifdef TARVIK_CONVERT_EXE
    const child_run imp = run_child(dir, {TARVIK_CONVERT_EXE, "from-vcd", dump.string(), "BENCH"});
    if (imp.ok) {
        figure("vcd_import_s", imp.seconds);
        figure("vcd_import_peak_rss_mb", imp.peak_rss_mb);
        figure("vcd_import_mb_per_s", size_mb / imp.seconds);
        if (read_s > 0) figure("vcd_import_vs_read", imp.seconds / read_s);
        if (installed("vcd2fst")) {
            const child_run fst = run_child(dir, {"vcd2fst", dump.string(), "bench.fst"});
            if (fst.ok) {
                figure("vcd2fst_s", fst.seconds);
                figure("vcd2fst_peak_rss_mb", fst.peak_rss_mb);
                figure("vcd_import_vs_vcd2fst", imp.seconds / fst.seconds);
            }
            fs::remove(dir / "bench.fst");
        }
        if (installed("sigrok-cli")) {
            const child_run sr =
                run_child(dir, {"sigrok-cli", "-I", "vcd", "-i", dump.string(), "-o", "bench.sr"});
            if (sr.ok) {
                figure("sigrok_s", sr.seconds);
                figure("sigrok_peak_rss_mb", sr.peak_rss_mb);
                figure("vcd_import_vs_sigrok", imp.seconds / sr.seconds);
            }
            fs::remove(dir / "bench.sr");
        }
    }
#endif
    // The vcd: source of the recording in this process: its start and what it holds.
    const double before_mb = resident_mb();
    const auto t0 = clock_type::now();
    {
        tarvik::platform::signal_source src;
        std::string error;
        if (tarvik::platform::make_vcd_source(dump.string(), src, error)) {
            const double start_s = seconds_since(t0);
            figure("vcd_source_start_ms", start_s * 1000);
            figure("vcd_source_check_gb_per_s", size_mb / 1000 / start_s);
            std::uint32_t seed = 3, sink = 0;
            for (int i = 0; i < 2000; ++i) {
                seed = seed * 1664525u + 1013904223u;
                std::int64_t next = 0;
                sink += src.levels(static_cast<std::int64_t>(seed % 1'000'000'000u) * 10, next);
            }
            figure("vcd_source_held_mb", resident_mb() - before_mb + (sink == 1 ? 0 : 0));
        }
    }
#ifdef TARVIK_EXE
    figure("vcd_source_first_screen_ms", first_screen_ms(dir, dump));
#endif
    fs::remove(dump);
}

} // namespace

TARVIK_BENCH_AREA(vcd) {
    {
        const fs::path dir =
            fs::temp_directory_path() / ("tarvik-bench-vcd-" + std::to_string(getpid()));
        fs::create_directories(dir);
        std::vector<double> sizes = {120};
        if (tarvik::bench::long_run) sizes.push_back(400);
        for (const double mb : sizes)
            for (const bool vector : {false, true}) recording_figures(dir, mb, vector);
        fs::remove_all(dir);
    }
    using namespace tarvik::platform;
    using namespace tarvik::formats;
    const std::string text = busy_dump(1'000'000);
    vcd_error err;
    const auto t0 = clock_type::now();
    const auto dump = parse_vcd(text, err);
    const auto t1 = clock_type::now();
    if (!dump) return;
    const double s = std::chrono::duration<double>(t1 - t0).count();
    tarvik::bench::print_figure("vcd_parse_mb_per_s", static_cast<double>(text.size()) / 1e6 / s);

    signal_source src;
    std::string error;
    if (!make_vcd_source_from(*dump, src, error)) return;
    constexpr int calls = 1'000'000;
    std::uint32_t seed = 7;
    std::uint32_t sink = 0;
    const auto t2 = clock_type::now();
    for (int i = 0; i < calls; ++i) {
        seed = seed * 1664525u + 1013904223u;
        std::int64_t next = 0;
        sink += src.levels(static_cast<std::int64_t>(seed % 10'000'000u), next);
    }
    const auto t3 = clock_type::now();
    tarvik::bench::print_figure("vcd_source_levels_ns",
                                std::chrono::duration<double, std::nano>(t3 - t2).count() / calls +
                                    (sink == 0xFFFFFFFFu ? 1 : 0));
    const auto t4 = clock_type::now();
    for (int i = 0; i < calls; ++i) {
        std::int64_t next = 0;
        sink += src.levels(static_cast<std::int64_t>(i) * 1000, next);
    }
    const auto t5 = clock_type::now();
    tarvik::bench::print_figure("vcd_source_sequential_ns",
                                std::chrono::duration<double, std::nano>(t5 - t4).count() / calls +
                                    (sink == 0xFFFFFFFFu ? 1 : 0));

    // A dataset as busy as a capture gets: a few lines toggling at random at every sample.
    tarvik::converter::dataset d;
    d.scope_mode = 3;
    d.timebase = 2;
    d.trigger_point = 8192;
    std::uint16_t w = 0;
    for (auto& word : d.words) {
        seed = seed * 1664525u + 1013904223u;
        w = static_cast<std::uint16_t>(w ^ (seed >> 16) ^ (seed >> 24));
        word = w;
    }
    for (int k = 0; k < 16; ++k) d.names[static_cast<std::size_t>(k)] = "s" + std::to_string(k);
    std::string problem;
    const auto t6 = clock_type::now();
    const auto text_out = tarvik::converter::write_vcd(d, "BENCH", problem);
    const auto t7 = clock_type::now();
    if (!text_out) return;
    tarvik::bench::print_figure("vcd_export_ms",
                                std::chrono::duration<double, std::milli>(t7 - t6).count());
    tarvik::bench::print_figure("vcd_export_kb", static_cast<double>(text_out->size()) / 1024);
    const auto t8 = clock_type::now();
    const auto back = parse_vcd(*text_out, err);
    std::vector<std::string> notes;
    tarvik::converter::import_options opt;
    const auto imported = back ? tarvik::converter::import_vcd(*back, opt, problem, notes)
                               : std::optional<tarvik::converter::dataset>{};
    const auto t9 = clock_type::now();
    if (!imported || imported->words != d.words) return;
    tarvik::bench::print_figure("vcd_import_ms",
                                std::chrono::duration<double, std::milli>(t9 - t8).count());
}

// tarvik: the analyser's executable. Splits the command line, registers the window and runs
// the machine with the analyser's main program on the program thread. It lives beside the
// program, so the platform below knows nothing of the program it runs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "platform/host/host.h"
#include "shell/main.h"
#include "waveform/layout.h"
#ifdef TARVIK_WITH_SDL
#include "platform/sdl/sdl_presenter.h"
#endif

namespace {

int run(int argc, char** argv) {
    std::string error;
    bool help = false, version = false;
    const auto opts = tarvik::host::parse_command_line(argc, argv, error, help, version);
    if (!opts) {
        std::cerr << error << "\n";
        return 2;
    }
    if (help) {
        std::cout << tarvik::host::help_text();
        return 0;
    }
    if (version) {
        std::cout << tarvik::version << "\n";
        return 0;
    }
    if (const int err = tarvik::host::lock_current_directory(); err == EWOULDBLOCK) {
        std::cerr << "tarvik: this directory is in use by another tarvik (its TARVIK.CFG and "
                     "datasets); start it in another directory\n";
        return 1;
    } else if (err != 0) {
        std::cerr << "tarvik: cannot take this directory for its TARVIK.CFG and datasets: "
                  << std::strerror(err) << "\n";
        return 1;
    }
#ifdef TARVIK_WITH_SDL
    tarvik::host::set_presenter(tarvik::platform::sdl_presenter());
#endif
    return tarvik::host::run_machine(*opts, [] { tarvik::program_main(); });
}

} // namespace

// Whatever escapes (memory, a library's error) is said in one line, with status 1.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::cerr << "tarvik: stopped: " << e.what() << "\n";
    } catch (...) {
        std::fflush(stdout);
        std::cerr << "tarvik: stopped by an unknown error\n";
    }
    return 1;
}

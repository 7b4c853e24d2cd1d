// tarvik: the analyser's executable. Splits the command line, registers the window and runs
// the machine with the analyser's main program on the program thread. It lives beside the
// program, so the platform below knows nothing of the program it runs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "shell/main.h"
#include "waveform/layout.h"
#ifdef TARVIK_WITH_SDL
#include "platform/sdl/sdl_presenter.h"
#endif

namespace {

int run(int argc, char** argv) {
    std::string error;
    // The options file's host options come first, so that the command line overrides them.
    std::vector<std::string> from_file;
    if (!tarvik::host::read_options_file(tarvik::host::options_file_path(), from_file, error)) {
        std::cerr << error << "\n";
        return 2;
    }
    std::vector<const char*> args = {argc > 0 ? argv[0] : "tarvik"};
    for (const auto& a : from_file) args.push_back(a.c_str());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    bool help = false, version = false;
    const auto opts = tarvik::host::parse_command_line(static_cast<int>(args.size()), args.data(),
                                                       error, help, version);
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
#ifdef TARVIK_WITH_SDL
    tarvik::host::set_presenter(tarvik::platform::sdl_presenter());
#endif
    // From the desktop menu the program works in a directory of its own, not in the home
    // directory the menu starts it in.
    if (opts->desktop && !tarvik::host::enter_desktop_directory(error)) {
        std::cerr << error << "\n";
        if (!opts->headless) tarvik::host::show_message("Tarvik", error);
        return 1;
    }
    if (const int err = tarvik::host::lock_current_directory(); err != 0) {
        const std::string refusal =
            err == EWOULDBLOCK
                ? "tarvik: this directory is in use by another tarvik (its TARVIK.CFG and "
                  "datasets); start it in another directory"
                : std::string("tarvik: cannot take this directory for its TARVIK.CFG and "
                              "datasets: ") +
                      std::strerror(err);
        std::cerr << refusal << "\n";
        // Started from the desktop, nobody sees standard error: the refusal is a message box.
        if (opts->desktop && !opts->headless)
            tarvik::host::show_message(err == EWOULDBLOCK ? "Tarvik: directory in use" : "Tarvik",
                                       refusal);
        return 1;
    }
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

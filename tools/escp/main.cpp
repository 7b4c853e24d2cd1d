// tarvik-escp [-o PREFIX] FILE: renders an ESC/P printer byte stream (a printout of the
// analyser, such as LPT1.PRN) into PNG pages PREFIX-1.png, PREFIX-2.png, ...
#include "tools/escp/escp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include <sys/stat.h>

namespace {

int usage() {
    std::cerr << "usage: tarvik-escp [-o PREFIX] FILE\n";
    return 2;
}

// Fills `input` by reference as soon as the file argument is met, so that main can still name the
// file if something throws later.
int render_file(int argc, char** argv, std::string& input) {
    std::string prefix = "OUT";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-o") {
            if (++i >= argc) return usage();
            prefix = argv[i];
        } else if (arg == "-h" || arg == "--help") {
            std::cout
                << "usage: tarvik-escp [-o PREFIX] FILE\n"
                   "Renders an Epson ESC/P printer byte stream into PNG pages PREFIX-1.png,\n"
                   "PREFIX-2.png, ... (default PREFIX: OUT), one per sheet (a form feed or 11\n"
                   "inches of paper end one), at 240 x 216 pixels per inch on 8.5 x 11 inch\n"
                   "paper.\n";
            return 0;
        } else if (!input.empty() || (arg.size() > 1 && arg[0] == '-')) {
            return usage();
        } else {
            // A lone "-" arrives here as an ordinary file name, since the option test wants more
            // than one character.
            input = arg;
        }
    }
    if (input.empty()) return usage();

    // The stream is read a chunk at a time (twice when it can be: checked whole first).
    std::FILE* in = std::fopen(input.c_str(), "rb");
    struct stat st {};
    if (in == nullptr || ::fstat(::fileno(in), &st) != 0) {
        // The message comes before fclose, which could change errno.
        std::cerr << "tarvik-escp: " << input << ": " << std::strerror(errno) << "\n";
        if (in != nullptr) std::fclose(in);
        return 1;
    }
    // A directory can be opened for reading on some systems and fails only at the first read, so
    // it is turned away here.
    if (S_ISDIR(st.st_mode)) {
        std::fclose(in);
        std::cerr << "tarvik-escp: " << input << ": " << std::strerror(EISDIR) << "\n";
        return 1;
    }
    // Seeking to the start doubles as the probe: it fails on a pipe, which then gets a single pass
    // without the check beforehand.
    const bool seekable = std::fseek(in, 0, SEEK_SET) == 0;
    bool read_failed = false;
    const auto open = [&] {
        // The checking pass leaves the file at its end, so each pass has to rewind.
        if (seekable) std::fseek(in, 0, SEEK_SET);
        return tarvik::escp::byte_reader([&](std::uint8_t* buf, std::size_t max) {
            const std::size_t n = std::fread(buf, 1, max, in);
            // The renderer takes a count of 0 as the end of the stream, so a read error has to be
            // remembered separately.
            if (n == 0 && std::ferror(in)) read_failed = true;
            return n;
        });
    };

    std::string failed_file;
    const auto result = tarvik::escp::render(
        open,
        [&](const tarvik::escp::page& p) {
            const std::string name = prefix + "-" + std::to_string(p.number) + ".png";
            if (tarvik::escp::write_png(p, name)) return true;
            // errno is turned into text at once, before later calls can overwrite it; returning
            // false stops the rendering.
            failed_file = name + ": " + std::strerror(errno);
            return false;
        },
        seekable);
    std::fclose(in);
    // This is tested first because after a read error the result describes only the part that was
    // read. Pages already written stay on disk.
    if (read_failed) {
        std::cerr << "tarvik-escp: " << input << ": read error\n";
        return 1;
    }
    for (const auto& w : result.warnings)
        std::cerr << "tarvik-escp: " << input << ": " << tarvik::escp::to_string(w) << "\n";
    // A refused page also leaves an error in result.errors; returning here reports the file and
    // its cause instead of that vaguer line.
    if (!failed_file.empty()) {
        std::cerr << "tarvik-escp: " << failed_file << "\n";
        return 1;
    }
    for (const auto& e : result.errors)
        std::cerr << "tarvik-escp: " << input << ": " << tarvik::escp::to_string(e) << "\n";
    return result.ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::string input;
    try {
        return render_file(argc, argv, input);
    } catch (const std::exception& e) {
        // Whatever escapes (memory, a library's error) is said in one line, naming the input.
        std::cerr << "tarvik-escp: " << (input.empty() ? std::string("(no input)") : input) << ": "
                  << e.what() << "\n";
        return 1;
    }
}

// tarvik-escp [-o PREFIX] FILE: renders an ESC/P printer byte stream (a printout of the
// analyser, such as LPT1.PRN) into PNG pages PREFIX-1.png, PREFIX-2.png, ...
#include "tools/escp/escp.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: tarvik-escp [-o PREFIX] FILE\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string prefix = "OUT";
    std::string input;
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
            input = arg;
        }
    }
    if (input.empty()) return usage();

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "tarvik-escp: " << input << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::cerr << "tarvik-escp: " << input << ": read error\n";
        return 1;
    }

    std::string failed_file;
    const auto result = tarvik::escp::render(bytes, [&](const tarvik::escp::page& p) {
        const std::string name = prefix + "-" + std::to_string(p.number) + ".png";
        if (tarvik::escp::write_png(p, name)) return true;
        failed_file = name + ": " + std::strerror(errno);
        return false;
    });
    for (const auto& w : result.warnings)
        std::cerr << "tarvik-escp: " << input << ": " << tarvik::escp::to_string(w) << "\n";
    if (!failed_file.empty()) {
        std::cerr << "tarvik-escp: " << failed_file << "\n";
        return 1;
    }
    for (const auto& e : result.errors)
        std::cerr << "tarvik-escp: " << input << ": " << tarvik::escp::to_string(e) << "\n";
    return result.ok ? 0 : 1;
}

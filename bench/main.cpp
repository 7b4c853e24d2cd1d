/*
 * Runs the registered benchmark areas from the command line. Each area's static registrar adds its
 * name and function to a shared list before main starts; main then reads the arguments and calls
 * the wanted areas in registration order, not argument order.
 */
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.h"

namespace tarvik::bench {
namespace {
std::vector<std::pair<std::string, area_fn>>& areas() {
    // Built on first call, so a registrar in another source file can add to it whatever the order
    // of static initialization.
    static std::vector<std::pair<std::string, area_fn>> list;
    return list;
}
} // namespace

registrar::registrar(const char* area, area_fn fn) {
    areas().emplace_back(area, fn);
}

bool long_run = false;

void print_figure(std::string_view name, double value) {
    std::printf("%.*s: %.6g\n", static_cast<int>(name.size()), name.data(), value);
    // Empties the buffer before an area forks; a child reopening stdout would otherwise write the
    // pending text again.
    std::fflush(stdout);
}
} // namespace tarvik::bench

int main(int argc, char** argv) {
    auto& list = tarvik::bench::areas();
    std::vector<std::string> asked;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: tarvik-bench [--long] [AREA...]\n"
                        "Prints speed and memory figures, one \"name: value\" line each, for "
                        "the areas named (all by default).\n--long also measures on larger "
                        "inputs where an area can (minutes).\nAreas:");
            for (const auto& entry : list) std::printf(" %s", entry.first.c_str());
            std::printf("\n");
            return 0;
        }
        if (a == "--long")
            tarvik::bench::long_run = true;
        else
            asked.push_back(a);
    }
    int ran = 0;
    for (auto& [area, fn] : list) {
        bool wanted = asked.empty();
        // Exact match; an area named twice still runs once.
        for (const auto& a : asked) wanted = wanted || area == a;
        if (wanted) {
            fn();
            ++ran;
        }
    }
    if (!asked.empty() && ran == 0) {
        std::fprintf(stderr, "tarvik-bench: no such area\n");
        return 2;
    }
    return 0;
}

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.h"

namespace tarvik::bench {
namespace {
std::vector<std::pair<std::string, area_fn>>& areas() {
    static std::vector<std::pair<std::string, area_fn>> list;
    return list;
}
} // namespace

registrar::registrar(const char* area, area_fn fn) {
    areas().emplace_back(area, fn);
}

void print_figure(std::string_view name, double value) {
    std::printf("%.*s: %.6g\n", static_cast<int>(name.size()), name.data(), value);
    std::fflush(stdout);
}
} // namespace tarvik::bench

int main(int argc, char** argv) {
    auto& list = tarvik::bench::areas();
    int ran = 0;
    for (auto& [area, fn] : list) {
        bool wanted = argc < 2;
        for (int i = 1; i < argc; ++i) wanted = wanted || area == argv[i];
        if (wanted) {
            fn();
            ++ran;
        }
    }
    if (argc >= 2 && ran == 0) {
        std::fprintf(stderr, "tarvik-bench: no such area\n");
        return 2;
    }
    return 0;
}

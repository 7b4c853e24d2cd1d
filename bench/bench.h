// tarvik-bench: each area registers one function that measures its figures and prints them
// with print_figure, one "name: value" line each. `tarvik-bench [AREA...]` runs the named
// areas (all by default).
#pragma once

#include <string_view>

namespace tarvik::bench {

using area_fn = void (*)();
struct registrar {
    registrar(const char* area, area_fn fn);
};
void print_figure(std::string_view name, double value);
// --long was given: areas that can also measure on larger inputs do (minutes, not seconds).
extern bool long_run;

} // namespace tarvik::bench

#define TARVIK_BENCH_AREA(area)                                                                    \
    static void area##_bench_area();                                                               \
    static ::tarvik::bench::registrar area##_bench_registrar(#area, area##_bench_area);            \
    static void area##_bench_area()

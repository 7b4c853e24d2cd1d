// An array indexed Lo..Hi, for the program's arrays that count from 1 (menu[1..4],
// signal_name[1..16], colors[1..10]). An index outside the range is a program error and
// stops at once with a message, in every build.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace tarvik {

template <class T, int Lo, int Hi> struct indexed_array {
    static_assert(Hi >= Lo);
    T items[Hi - Lo + 1]{};

    static constexpr int low = Lo;
    static constexpr int high = Hi;

    constexpr T& operator[](int i) { return items[checked(i)]; }
    constexpr const T& operator[](int i) const { return items[checked(i)]; }
    constexpr T* begin() { return items; }
    constexpr T* end() { return items + (Hi - Lo + 1); }
    constexpr const T* begin() const { return items; }
    constexpr const T* end() const { return items + (Hi - Lo + 1); }

private:
    static constexpr std::size_t checked(int i) {
        if (i < Lo || i > Hi) {
            std::fprintf(stderr, "index %d outside %d..%d\n", i, Lo, Hi);
            std::abort();
        }
        return static_cast<std::size_t>(i - Lo);
    }
};

} // namespace tarvik

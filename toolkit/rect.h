// A rectangle of screen pixels: the geometry of a pop-up window and the hit area of a widget.
//
// Both corners are part of the rectangle, as everywhere on the screen: (x1, y1) is the
// top-left corner, (x2, y2) the bottom-right one, and a rectangle from x 100 to 300 covers
// 201 columns. The coordinates are Integers (16-bit), as the records that hold them keep
// them; a value given as an int is narrowed to 16 bits.
#pragma once

#include <cstdint>

namespace tarvik {

struct rect {
    std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;

    // The rectangle with these corners.
    static constexpr rect corners(int x1, int y1, int x2, int y2) {
        return {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
    }
    // The rectangle with its top-left corner at (x, y) and its other corner `width` pixels to
    // the right and `height` below: (x, y) .. (x + width, y + height), the way the dialogs
    // measure their windows (so it covers width + 1 columns and height + 1 rows).
    static constexpr rect at(int x, int y, int width, int height) {
        return corners(x, y, x + width, y + height);
    }

    // True when (x, y) lies inside or on the border.
    constexpr bool contains(int x, int y) const { return x1 <= x && x <= x2 && y1 <= y && y <= y2; }

    constexpr bool operator==(const rect&) const = default;
};

} // namespace tarvik

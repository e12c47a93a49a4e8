// Images made in code for the graphics tests.
#pragma once

#include <functional>

#include "platform/graphics/image.h"

namespace pf::gfx::testing {

// An image whose stored pixel (x, y) is paint(x, y), given straight (not premultiplied).
inline Image paintedImage(int width, int height, const std::function<Pixel(int, int)>& paint, double scale = 1,
                          Orientation orientation = Orientation::Up) {
    Bitmap b = Bitmap::make(width, height, scale).value();
    b.orientation = orientation;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Pixel p = paint(x, y);
            std::uint8_t* d = b.row(y) + x * 4;
            d[0] = static_cast<std::uint8_t>((p.r * p.a + 127) / 255);
            d[1] = static_cast<std::uint8_t>((p.g * p.a + 127) / 255);
            d[2] = static_cast<std::uint8_t>((p.b * p.a + 127) / 255);
            d[3] = p.a;
        }
    return Image(std::move(b));
}

// Every pixel different: red codes x, green codes y.
inline Image coordinateImage(int width, int height, Orientation orientation = Orientation::Up) {
    return paintedImage(
        width, height,
        [](int x, int y) { return Pixel{static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 10), 7, 255}; },
        1, orientation);
}

inline constexpr Pixel kRed{255, 0, 0, 255};
inline constexpr Pixel kBlue{0, 0, 255, 255};
inline constexpr Pixel kClear{0, 0, 0, 0};

}  // namespace pf::gfx::testing

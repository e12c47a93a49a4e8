// Operations on every pixel of an image: a colour matrix, tone curves (a table per channel) and a radial
// darkening. They work on the stored pixels as they are (any orientation, any scale), un-premultiplying a pixel
// that is not opaque before the operation and premultiplying it again after; alpha is kept. Each returns a new
// image of the same size, scale and orientation, or an error for no image or a bitmap that is not valid.
#pragma once

#include <array>
#include <cstdint>

#include "platform/foundation/result.h"
#include "platform/graphics/image.h"

namespace pf::gfx {

// out = M · (r, g, b, 1) with components 0..1: rows for red, green and blue, four columns each (the last one an
// offset), clamped to 0..1.
using ColorMatrix = std::array<float, 12>;
inline constexpr ColorMatrix kIdentityMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A table per channel: out.r = red[in.r], and so on.
struct ToneCurves {
    std::array<std::uint8_t, 256> red{}, green{}, blue{};
    // The same curve f (0..1 to 0..1) for the three channels, sampled at the 256 levels and rounded.
    template <class F>
    static ToneCurves uniform(F f);
};

Result<Image> applyColorMatrix(const Image& image, const ColorMatrix& matrix);
Result<Image> applyToneCurves(const Image& image, const ToneCurves& curves);

// Darkens the pixels around the centre (stored-pixel coordinates, from the top left): a pixel at distance d keeps
// its colour times 1 - intensity · s(d), where s rises smoothly (smoothstep) from 0 at `radius` · (1 - falloff)
// to 1 at `radius` and stays 1 beyond.
struct Vignette {
    double centerX = 0, centerY = 0;
    double radius = 1;
    double intensity = 1;  // 0..1
    double falloff = 0.5;  // 0..1
};
Result<Image> applyVignette(const Image& image, const Vignette& vignette);

template <class F>
ToneCurves ToneCurves::uniform(F f) {
    ToneCurves c;
    for (int i = 0; i < 256; ++i) {
        double v = f(i / 255.0);
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        const auto level = static_cast<std::uint8_t>(v * 255 + 0.5);
        c.red[static_cast<std::size_t>(i)] = c.green[static_cast<std::size_t>(i)] = c.blue[static_cast<std::size_t>(i)] = level;
    }
    return c;
}

}  // namespace pf::gfx

#include "platform/graphics/pixel_ops.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace pf::gfx {
namespace {

Result<Bitmap> copyOf(const Image& image) {
    if (image.isNull()) return makeError("no image");
    if (!image.bitmap().isValid()) return makeError("the bitmap is not valid");
    return image.bitmap();
}

inline std::uint8_t unpremultiply(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
}
inline std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) { return static_cast<std::uint8_t>((c * a + 127) / 255); }

// Runs `op(r, g, b)` (straight components, changed in place) on one pixel that is not fully transparent.
template <class Op>
inline void onePixel(std::uint8_t* p, Op& op) {
    const std::uint8_t a = p[3];
    if (a == 255) {
        op(p[0], p[1], p[2]);
    } else if (a != 0) {
        std::uint8_t r = unpremultiply(p[0], a), g = unpremultiply(p[1], a), bl = unpremultiply(p[2], a);
        op(r, g, bl);
        p[0] = premultiply(r, a);
        p[1] = premultiply(g, a);
        p[2] = premultiply(bl, a);
    }
}

// Runs `op` on every pixel that is not fully transparent.
template <class Op>
void forEachPixel(Bitmap& b, Op op) {
    std::uint8_t* p = b.pixels.data();
    std::uint8_t* const end = p + b.pixels.size();
    for (; p != end; p += 4) onePixel(p, op);
}

inline std::uint32_t loadWord(const std::uint8_t* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Looks up each pixel's levels: an opaque pixel a word at a time in tables shifted to each level's byte (every pixel
// of a camera's photo is opaque), any other through `curve` with its alpha taken out and put back. Kept a scalar
// loop: vectorised, the compiler emulates the look-ups as gathers a byte at a time, which measured slower.
template <class Curve>
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void lookUpLevels(std::uint8_t* p, std::size_t count, const std::array<std::uint32_t, 256>& red,
                  const std::array<std::uint32_t, 256>& green, const std::array<std::uint32_t, 256>& blue, Curve& curve) {
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        const std::uint32_t w = loadWord(p);
        if (w >= 0xFF000000u) {
            const std::uint32_t out = (w & 0xFF000000u) | red[w & 0xFF] | green[(w >> 8) & 0xFF] | blue[(w >> 16) & 0xFF];
            std::memcpy(p, &out, 4);
        } else {
            onePixel(p, curve);
        }
    }
}

constexpr int kShift = 12;
inline std::uint8_t clampLevel(std::int32_t v) {
    v = (v + (1 << (kShift - 1))) >> kShift;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

Result<Image> applyColorMatrix(const Image& image, const ColorMatrix& m) {
    auto b = copyOf(image);
    if (!b) return b.error();
    // Each product of a matrix entry and a level looked up, in fixed point: nine look-ups and adds a pixel.
    std::array<std::array<std::int32_t, 256>, 9> table{};
    std::array<std::int32_t, 3> offset{};
    for (std::size_t o = 0; o < 3; ++o) {
        for (std::size_t i = 0; i < 3; ++i)
            for (int v = 0; v < 256; ++v)
                table[o * 3 + i][static_cast<std::size_t>(v)] =
                    static_cast<std::int32_t>(std::lround(m[o * 4 + i] * static_cast<float>(v) * (1 << kShift)));
        offset[o] = static_cast<std::int32_t>(std::lround(m[o * 4 + 3] * 255.0f * (1 << kShift)));
    }
    forEachPixel(*b, [&](std::uint8_t& r, std::uint8_t& g, std::uint8_t& bl) {
        const std::uint8_t r0 = r, g0 = g, b0 = bl;
        r = clampLevel(table[0][r0] + table[1][g0] + table[2][b0] + offset[0]);
        g = clampLevel(table[3][r0] + table[4][g0] + table[5][b0] + offset[1]);
        bl = clampLevel(table[6][r0] + table[7][g0] + table[8][b0] + offset[2]);
    });
    return Image(std::move(*b));
}

Result<Image> applyToneCurves(const Image& image, const ToneCurves& c) {
    auto b = copyOf(image);
    if (!b) return b.error();
    static_assert(std::endian::native == std::endian::little, "the words below hold R, G, B, A from the low byte up");
    auto curve = [&](std::uint8_t& r, std::uint8_t& g, std::uint8_t& bl) {
        r = c.red[r];
        g = c.green[g];
        bl = c.blue[bl];
    };
    // An opaque pixel is one word: each level looked up in a table already shifted to its byte, the three ORed
    // with the alpha byte and stored at once.
    std::array<std::uint32_t, 256> red, green, blue;
    for (std::size_t i = 0; i < 256; ++i) {
        red[i] = c.red[i];
        green[i] = std::uint32_t{c.green[i]} << 8;
        blue[i] = std::uint32_t{c.blue[i]} << 16;
    }
    lookUpLevels(b->pixels.data(), b->pixels.size() / 4, red, green, blue, curve);
    return Image(std::move(*b));
}

Result<Image> applyVignette(const Image& image, const Vignette& v) {
    auto b = copyOf(image);
    if (!b) return b.error();
    const double intensity = std::clamp(v.intensity, 0.0, 1.0);
    const double radius = std::max(v.radius, 1e-6);
    const double inner = radius * (1 - std::clamp(v.falloff, 0.0, 1.0));
    const double inner2 = inner * inner, outer2 = radius * radius;
    // Beyond the radius every pixel takes the same factor; inside the inner circle none changes.
    const auto outerFactor = static_cast<std::uint32_t>(std::lround((1 - intensity) * 65536));
    for (int y = 0; y < b->height; ++y) {
        const double dy = y + 0.5 - v.centerY;
        std::uint8_t* row = b->row(y);
        for (int x = 0; x < b->width; ++x) {
            const double dx = x + 0.5 - v.centerX;
            const double d2 = dx * dx + dy * dy;
            if (d2 <= inner2) continue;
            std::uint32_t f = outerFactor;
            if (d2 < outer2) {
                const double t = (std::sqrt(d2) - inner) / (radius - inner);
                f = static_cast<std::uint32_t>(std::lround((1 - intensity * t * t * (3 - 2 * t)) * 65536));
            }
            // Premultiplied colour times a factor is the straight colour times it, premultiplied: alpha stays.
            std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
            p[0] = static_cast<std::uint8_t>((p[0] * f + 32768) >> 16);
            p[1] = static_cast<std::uint8_t>((p[1] * f + 32768) >> 16);
            p[2] = static_cast<std::uint8_t>((p[2] * f + 32768) >> 16);
        }
    }
    return Image(std::move(*b));
}

}  // namespace pf::gfx

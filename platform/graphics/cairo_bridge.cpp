#include "platform/graphics/cairo_bridge.h"

#include <bit>
#include <cstring>

namespace pf::gfx::detail {

SurfacePtr newSurface(int width, int height) {
    if (!dimensionsAllowed(width, height)) return nullptr;
    SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return s;
}

namespace {

// Cairo keeps each pixel as one native 32-bit word A<<24 | R<<16 | G<<8 | B,
// premultiplied like ours, so only the component order differs.
void toCairoWords(const Bitmap& bitmap, unsigned char* data, std::size_t stride) {
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* src = bitmap.row(y);
        auto* dst = reinterpret_cast<std::uint32_t*>(data + stride * static_cast<std::size_t>(y));
        for (int x = 0; x < bitmap.width; ++x, src += 4) {
            dst[x] = (std::uint32_t(src[3]) << 24) | (std::uint32_t(src[0]) << 16) |
                     (std::uint32_t(src[1]) << 8) | std::uint32_t(src[2]);
        }
    }
}

}  // namespace

SurfacePtr surfaceFromBitmap(const Bitmap& bitmap) {
    if (!bitmap.isValid()) return nullptr;
    SurfacePtr s = newSurface(bitmap.width, bitmap.height);
    if (!s) return nullptr;
    cairo_surface_flush(s.get());
    toCairoWords(bitmap, cairo_image_surface_get_data(s.get()),
                 static_cast<std::size_t>(cairo_image_surface_get_stride(s.get())));
    cairo_surface_mark_dirty(s.get());
    return s;
}

SurfacePtr cachedSurface(const Image& image) {
    const auto& cache = image.surfaceCache();
    if (!cache) return nullptr;
    const Bitmap& bitmap = image.bitmap();
    std::call_once(cache->made, [&] {
        if (!bitmap.isValid()) return;
        cache->words.resize(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height));
        toCairoWords(bitmap, reinterpret_cast<unsigned char*>(cache->words.data()), bitmap.stride());
    });
    if (cache->words.empty()) return nullptr;
    // ARGB32 rows of width x 4 bytes are always aligned as Cairo wants them.
    SurfacePtr s(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(cache->words.data()),
                                                     CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height,
                                                     static_cast<int>(bitmap.stride())));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return s;
}

static_assert(std::endian::native == std::endian::little, "the pixel copies assume a little-endian machine");

Bitmap bitmapFromSurface(cairo_surface_t* surface, double scale) {
    cairo_surface_flush(surface);
    Bitmap b;
    b.width = cairo_image_surface_get_width(surface);
    b.height = cairo_image_surface_get_height(surface);
    b.scale = scale;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const auto srcStride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    // The rows copied as they are (nothing filled first), then each word's red and blue swapped in place: Cairo's
    // native A<<24 | R<<16 | G<<8 | B is, in memory on this little-endian machine, B, G, R, A.
    if (srcStride == b.stride()) {
        b.pixels.assign(data, data + b.stride() * static_cast<std::size_t>(b.height));
    } else {
        b.pixels.reserve(b.stride() * static_cast<std::size_t>(b.height));
        for (int y = 0; y < b.height; ++y) {
            const unsigned char* row = data + srcStride * static_cast<std::size_t>(y);
            b.pixels.insert(b.pixels.end(), row, row + b.stride());
        }
    }
    std::uint8_t* p = b.pixels.data();
    const std::size_t n = b.pixels.size() / 4;
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        w = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
        std::memcpy(p, &w, 4);
    }
    return b;
}

AffineTransform orientationTransform(Orientation o, int width, int height) {
    const double w = width, h = height;
    switch (o) {
        case Orientation::Up: return {1, 0, 0, 1, 0, 0};
        case Orientation::Down: return {-1, 0, 0, -1, w, h};
        case Orientation::UpMirrored: return {-1, 0, 0, 1, w, 0};
        case Orientation::DownMirrored: return {1, 0, 0, -1, 0, h};
        case Orientation::Right: return {0, 1, -1, 0, h, 0};
        case Orientation::Left: return {0, -1, 1, 0, 0, w};
        case Orientation::LeftMirrored: return {0, 1, 1, 0, 0, 0};
        case Orientation::RightMirrored: return {0, -1, -1, 0, h, w};
    }
    return {};
}

cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

AffineTransform fromCairo(const cairo_matrix_t& m) { return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}; }

void paintBitmap(cairo_t* cr, cairo_surface_t* source, int width, int height, double alpha) {
    cairo_save(cr);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    // Padding keeps the outermost pixels from blending with transparency when
    // scaled; the rectangle then cuts the drawing to the bitmap itself.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace pf::gfx::detail

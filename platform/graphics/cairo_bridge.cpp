#include "platform/graphics/cairo_bridge.h"

#include <algorithm>
#include <bit>
#include <cmath>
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
    unsigned char* data = nullptr;
    if (cache->drawn) {
        data = cache->drawnData;
    } else {
        const Bitmap& bitmap = image.bitmap();
        std::call_once(cache->made, [&] {
            if (!bitmap.isValid()) return;
            cache->words.resize(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height));
            toCairoWords(bitmap, reinterpret_cast<unsigned char*>(cache->words.data()), bitmap.stride());
        });
        if (cache->words.empty()) return nullptr;
        data = reinterpret_cast<unsigned char*>(cache->words.data());
    }
    // ARGB32 rows of width x 4 bytes are always aligned as Cairo wants them, and a drawn surface's rows are that.
    const int width = image.pixelWidth();
    SurfacePtr s(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, image.pixelHeight(),
                                                     width * 4));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return s;
}

Image imageFromSurface(SurfacePtr surface, double scale) {
    if (!surface) return {};
    cairo_surface_flush(surface.get());
    auto cache = std::make_shared<SurfaceCache>();
    cache->width = cairo_image_surface_get_width(surface.get());
    cache->height = cairo_image_surface_get_height(surface.get());
    cache->scale = scale;
    if (cairo_image_surface_get_stride(surface.get()) != cache->width * 4) {
        // Not the rows an image's drawing form has: a copy in them.
        SurfacePtr copy = newSurface(cache->width, cache->height);
        if (!copy) return {};
        ContextPtr cr(cairo_create(copy.get()));
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr.get(), surface.get(), 0, 0);
        cairo_paint(cr.get());
        cr.reset();
        cairo_surface_flush(copy.get());
        surface = std::move(copy);
    }
    cache->drawnData = cairo_image_surface_get_data(surface.get());
    cache->drawn = std::move(surface);
    return Image(std::move(cache));
}

Image imageSharingSurface(const SurfaceCache& drawn, double scale) {
    auto cache = std::make_shared<SurfaceCache>();
    cache->drawn.reset(cairo_surface_reference(drawn.drawn.get()));
    cache->drawnData = drawn.drawnData;
    cache->width = drawn.width;
    cache->height = drawn.height;
    cache->scale = scale;
    return Image(std::move(cache));
}

const std::shared_ptr<const Bitmap>& drawnBitmap(SurfaceCache& cache) {
    std::call_once(cache.read, [&] {
        cache.bitmap = std::make_shared<const Bitmap>(bitmapFromSurface(cache.drawn.get(), cache.scale));
    });
    return cache.bitmap;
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

int clearMargin(const Image& image) {
    const auto& cache = image.surfaceCache();
    if (!cache || !image.isValid()) return 0;
    std::call_once(cache->measured, [&] {
        const int w = image.pixelWidth(), h = image.pixelHeight();
        const bool drawn = cache->drawn != nullptr;
        const Bitmap* bitmap = drawn ? nullptr : &image.bitmap();
        auto clear = [&](int x, int y) {
            if (drawn)
                return reinterpret_cast<const std::uint32_t*>(cache->drawnData)[static_cast<std::size_t>(y) * w + x] >> 24 == 0;
            return bitmap->row(y)[static_cast<std::size_t>(x) * 4 + 3] == 0;
        };
        int ring = 0;
        for (; ring < kMaxClearMargin && 2 * ring < w && 2 * ring < h; ++ring) {
            bool all = true;
            for (int x = ring; all && x < w - ring; ++x) all = clear(x, ring) && clear(x, h - 1 - ring);
            for (int y = ring; all && y < h - ring; ++y) all = clear(ring, y) && clear(w - 1 - ring, y);
            if (!all) break;
        }
        cache->clearMargin = ring;
    });
    return cache->clearMargin;
}

// True when the source is put down over what is there and either lands unscaled on whole pixels (padding adds
// nothing then, and the rectangle is the source's own extent) or has edges transparent so far in that no pixel
// the rectangle's edge crosses, nor any outside it, takes anything from inside it through the smoothing filter
// (padding then only repeats transparency, and the clip cuts only transparency).
bool paddingChangesNothing(cairo_t* cr, int clearMargin) {
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == std::floor(m.x0) && m.y0 == std::floor(m.y0))
        return true;
    if (clearMargin == 0) return false;
    // The least a source pixel is stretched by in any direction: the smaller singular value of the matrix.
    const double sum = m.xx * m.xx + m.xy * m.xy + m.yx * m.yx + m.yy * m.yy;
    const double det = std::abs(m.xx * m.yy - m.xy * m.yx);
    const double least = std::sqrt(std::max(0.0, (sum - std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2));
    if (!(least > 0)) return false;
    // A pixel the edge crosses has its centre within half a diagonal of it; the filter reads at most a source
    // pixel around a point when enlarging and a pixel's footprint around it when shrinking. Twice that is ample.
    const double reach = 2 * (std::ceil(1 / least) + 1);
    return reach <= clearMargin;
}

void paintBitmap(cairo_t* cr, cairo_surface_t* source, int width, int height, double alpha, int clearMargin) {
    cairo_save(cr);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    if (paddingChangesNothing(cr, clearMargin)) {
        cairo_paint_with_alpha(cr, alpha);
        cairo_restore(cr);
        return;
    }
    // Padding keeps the outermost pixels from blending with transparency when
    // scaled; the rectangle then cuts the drawing to the bitmap itself.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace pf::gfx::detail

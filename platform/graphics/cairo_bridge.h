// Internal to the graphics library: moving pixels between Bitmap and Cairo
// surfaces, and the orientation matrices.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/graphics/image.h"

namespace pf::gfx::detail {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// An error when there is no image or its bitmap is malformed; `what` names the operation.
std::optional<Error> checkImage(const Image& image, const char* what);

// A transparent image surface; null when Cairo cannot make one.
SurfacePtr newSurface(int width, int height);
// A surface holding a copy of the bitmap's stored pixels; null on failure.
SurfacePtr surfaceFromBitmap(const Bitmap& bitmap);

// An image's pixels in Cairo's format, converted once, the first time the image is drawn, and kept with the image
// (an image's pixels never change). Any thread may ask; the words are only read from then on.
struct SurfaceCache {
    std::once_flag made;
    std::vector<std::uint32_t> words;  // empty when the bitmap is malformed
};
// A surface over the image's converted pixels, for reading only: each draw has a surface of its own (Cairo's
// surfaces are not safe to share between threads), the pixels under it are the image's and converted once. Valid
// while the image (or a copy of it) lives; null for no image or a malformed one.
SurfacePtr cachedSurface(const Image& image);
// The surface's pixels as a bitmap of the given scale, orientation Up.
Bitmap bitmapFromSurface(cairo_surface_t* surface, double scale);

// Maps stored pixel coordinates to shown pixel coordinates for the orientation.
AffineTransform orientationTransform(Orientation o, int width, int height);

cairo_matrix_t toCairo(const AffineTransform& t);
AffineTransform fromCairo(const cairo_matrix_t& m);

// Paints the stored pixels of `bitmap` (width x height pixel units of the current
// user space) with a smoothing filter, edges not faded.
void paintBitmap(cairo_t* cr, cairo_surface_t* source, int width, int height, double alpha);

}  // namespace pf::gfx::detail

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

// An image's pixels in Cairo's format. For an image made from a bitmap they are converted once, the first time the
// image is drawn, and kept with the image (an image's pixels never change). For an image made from a finished
// drawing they are the drawing's surface, and the bitmap is made from them once, the first time it is read. Any
// thread may ask; the words are only read from then on.
struct SurfaceCache {
    std::once_flag made;
    std::vector<std::uint32_t> words;  // empty when the bitmap is malformed
    // A drawn image's surface (null for one made from a bitmap), its size and scale, and its bitmap once read.
    SurfacePtr drawn;
    unsigned char* drawnData = nullptr;
    int width = 0, height = 0;
    double scale = 1;
    std::once_flag read;
    std::shared_ptr<const Bitmap> bitmap;
    // How many rings of pixels at the edge are fully transparent (up to kMaxClearMargin), found on the first ask.
    std::once_flag measured;
    int clearMargin = 0;
};
inline constexpr int kMaxClearMargin = 16;
// The number of fully transparent rings of pixels at the image's edges, up to kMaxClearMargin; 0 for no image.
int clearMargin(const Image& image);
// A surface over the image's converted pixels, for reading only: each draw has a surface of its own (Cairo's
// surfaces are not safe to share between threads), the pixels under it are the image's and converted once. Valid
// while the image (or a copy of it) lives; null for no image or a malformed one.
SurfacePtr cachedSurface(const Image& image);
// The surface's pixels as a bitmap of the given scale, orientation Up.
Bitmap bitmapFromSurface(cairo_surface_t* surface, double scale);
// An image of orientation Up over a finished ARGB32 surface, which nothing draws on any more: the surface is its
// drawing form as it is, its bitmap is made on the first read. No image for a null surface.
Image imageFromSurface(SurfacePtr surface, double scale);
// An image over the same surface as `drawn` (an image made by imageFromSurface) with another scale; nothing copied.
Image imageSharingSurface(const SurfaceCache& drawn, double scale);
// The bitmap of an image made by imageFromSurface, made on the first call.
const std::shared_ptr<const Bitmap>& drawnBitmap(SurfaceCache& cache);

// Maps stored pixel coordinates to shown pixel coordinates for the orientation.
AffineTransform orientationTransform(Orientation o, int width, int height);

cairo_matrix_t toCairo(const AffineTransform& t);
AffineTransform fromCairo(const cairo_matrix_t& m);

// Whether painting a source (in the current user space, one unit a source pixel, edges `clearMargin` rings of
// transparency deep) without padding or a clip to its rectangle gives the same pixels as with them.
bool paddingChangesNothing(cairo_t* cr, int clearMargin);

// Paints the stored pixels of `source` (width x height pixel units of the current user space) with a smoothing
// filter, edges not faded. `clearMargin` is how many rings of pixels at its edges are fully transparent.
void paintBitmap(cairo_t* cr, cairo_surface_t* source, int width, int height, double alpha, int clearMargin = 0);

}  // namespace pf::gfx::detail

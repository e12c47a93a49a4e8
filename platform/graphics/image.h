// Bitmaps and images: pixels in memory, their scale and the orientation they are
// shown in, and the operations on whole images (solid colour, crop, resize,
// orientation, compositing).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/graphics/geometry.h"

namespace pf::gfx {

// How the stored pixels are to be shown. The numeric values are the platform's
// orientation codes, so the application may convert with static_cast.
enum class Orientation : int {
    Up = 0,             // as stored
    Down = 1,           // turned half a turn
    Left = 2,           // stored pixels turned a quarter turn anticlockwise to show
    Right = 3,          // stored pixels turned a quarter turn clockwise to show
    UpMirrored = 4,     // mirrored left to right
    DownMirrored = 5,   // mirrored top to bottom
    LeftMirrored = 6,   // mirrored across the main diagonal (top-left to bottom-right)
    RightMirrored = 7,  // mirrored across the other diagonal
};

// True for the orientations that show the stored width as height.
bool swapsSides(Orientation o);

// Largest side and pixel count a bitmap may have; decoders and image operations
// refuse anything larger, which bounds the memory outside data can make us use.
inline constexpr int kMaxSide = 16384;
inline constexpr std::int64_t kMaxPixels = 50'000'000;
bool dimensionsAllowed(std::int64_t width, std::int64_t height);

namespace detail {
struct SurfaceCache;  // the drawing layer's copy of an image's pixels (cairo_bridge.h)
}

// One pixel, straight (not premultiplied) 8-bit components.
struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Pixel&) const = default;
};

// Pixels in memory: rows top to bottom, 4 bytes a pixel in the order R, G, B, A,
// colour premultiplied by alpha, rows of width * 4 bytes with no padding.
struct Bitmap {
    int width = 0;
    int height = 0;
    double scale = 1;  // pixels per point: 1, 2 or 3
    Orientation orientation = Orientation::Up;
    std::vector<std::uint8_t> pixels;

    // A transparent bitmap; an error for sizes outside the limits or a scale not above 0.
    static Result<Bitmap> make(int width, int height, double scale = 1);

    // Sides and scale in range and exactly stride() * height bytes of pixels. The
    // image operations refuse (or draw nothing for) a bitmap that is not.
    bool isValid() const;

    std::size_t stride() const { return static_cast<std::size_t>(width) * 4; }
    std::uint8_t* row(int y) { return pixels.data() + stride() * y; }
    const std::uint8_t* row(int y) const { return pixels.data() + stride() * y; }

    // The stored pixel at (x, y) un-premultiplied; nothing outside the bitmap.
    std::optional<Pixel> pixelAt(int x, int y) const;
};

// An immutable, shared bitmap; copying an Image copies a pointer. A default
// Image is "no image". The pixels never change once they are an Image's, so the
// canvas converts them to its drawing format once, the first time the image is
// drawn, and every copy of the Image draws from that conversion. An image made
// from a canvas keeps the canvas's own pixels as its drawing form and makes its
// Bitmap only when the pixels are first read (from any copy, on any thread).
class Image {
public:
    Image() = default;
    explicit Image(std::shared_ptr<const Bitmap> bitmap);
    explicit Image(Bitmap bitmap);
    // For the drawing layer: an image over a finished drawing (cairo_bridge.h); null for no image.
    explicit Image(std::shared_ptr<detail::SurfaceCache> drawn);

    bool isNull() const { return !cache_; }
    explicit operator bool() const { return cache_ != nullptr; }
    // The pixels; a drawn image's are made here on the first read.
    const std::shared_ptr<const Bitmap>& bitmapPtr() const { return bitmap_ || !cache_ ? bitmap_ : drawnBitmap(); }
    const Bitmap& bitmap() const { return *bitmapPtr(); }

    // These read no pixels.
    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const;
    Orientation orientation() const;
    // True for an image whose bitmap is valid (Bitmap::isValid); false for no image.
    bool isValid() const;
    // The size shown, in points: pixels / scale, sides swapped for quarter-turn orientations.
    Size size() const;

    // The same pixels with another scale or orientation (pixels are copied, but for another scale of an image held
    // in its drawing form: a decoded picture, a finished drawing, which share theirs; and an image given the
    // orientation it has is itself).
    Image withScale(double scale) const;
    Image withOrientation(Orientation orientation) const;

    // For the drawing layer: where it keeps its conversion of the pixels; null for no image.
    const std::shared_ptr<detail::SurfaceCache>& surfaceCache() const { return cache_; }

private:
    const std::shared_ptr<const Bitmap>& drawnBitmap() const;

    std::shared_ptr<const Bitmap> bitmap_;  // null for a drawn image (its pixels are made in the cache)
    std::shared_ptr<detail::SurfaceCache> cache_;
};

// An image of `size` points filled with one colour.
Result<Image> solidImage(Size size, const Rgba& color, double scale = 1);

// The stored pixels inside `pixelRect` (whole pixels covering it, cut to the bitmap);
// keeps scale and orientation. An error when nothing of the bitmap is inside.
Result<Image> crop(const Image& image, const Rect& pixelRect);

// The stored pixels scaled to width x height pixels with a smoothing filter; keeps the
// orientation and takes the given scale.
Result<Image> resize(const Image& image, int pixelWidth, int pixelHeight, double scale = 1);

// The image redrawn as it is shown: orientation Up, same scale, sides swapped for
// the quarter-turn orientations. An Up image is returned as it is.
Result<Image> normalized(const Image& image);

// A copy of `base` (as shown) with `top` drawn (as shown) into `destination`, whose
// points are mapped through `transform` onto the base (in points of the base).
Result<Image> composite(const Image& base, const Image& top, const Rect& destination,
                        const AffineTransform& transform = {});

// True when some pixel is not fully opaque.
bool hasAlpha(const Image& image);

}  // namespace pf::gfx

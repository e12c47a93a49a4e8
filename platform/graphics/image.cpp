/*
 * Holds pictures as premultiplied 4-byte pixels and derives new pictures from them: solid fills,
 * crops, resizes, upright copies and composites. An Image is backed either by a shared, constant
 * Bitmap or, when it was drawn, by a surface cache alone, and the accessors ask the bitmap first
 * and the cache second. Operations that need bytes go through bitmap(), while resize works on
 * surfaces. Crop, resize and normalized check their input first and return errors as results.
 * Orientation is only a tag on the stored pixels until normalized moves them.
 */
#include "platform/graphics/image.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/cairo_bridge.h"
#include "platform/graphics/canvas.h"

namespace pf::gfx {

namespace {

// Clamps before rounding to nearest, so 0.5 becomes 127.5 and then 128, and 1.7 becomes 255.
std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// Pixel count for a size in points at a scale; whole pixels, tolerant of rounding noise.
long long pixelsFor(double points, double scale) {
    const double v = points * scale;
    // The -1 fails dimensionsAllowed, so solidImage reports an error; a NaN or infinity must not
    // reach the integer cast.
    if (!std::isfinite(v) || v < 0) return -1;
    // 0.07 * 100 comes out slightly above 7 and would round up to 8 without the small subtraction;
    // a true 7.5 still gives 8.
    return static_cast<long long>(std::ceil(v - 1e-6));
}

}  // namespace

namespace detail {
// Gives nullopt when the image is usable; `what` is the verb that ends the message, as in "no
// image to crop".
std::optional<Error> checkImage(const Image& image, const char* what) {
    if (!image) return makeError(std::string("no image to ") + what);
    if (!image.isValid()) return makeError(std::string("malformed bitmap, cannot ") + what);
    return std::nullopt;
}
}  // namespace detail

bool swapsSides(Orientation o) {
    switch (o) {
        case Orientation::Left:
        case Orientation::Right:
        case Orientation::LeftMirrored:
        case Orientation::RightMirrored: return true;
        default: return false;
    }
}

// The sides are tested before the product, so the multiplication only runs on values already
// bounded by kMaxSide.
bool dimensionsAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

Result<Bitmap> Bitmap::make(int width, int height, double scale) {
    if (!dimensionsAllowed(width, height))
        return makeError("bitmap size out of range: " + std::to_string(width) + "x" + std::to_string(height));
    if (!(scale > 0) || !std::isfinite(scale)) return makeError("bitmap scale must be above 0");
    Bitmap b;
    b.width = width;
    b.height = height;
    b.scale = scale;
    // All zero bytes are transparent black, and this length is the one isValid demands.
    b.pixels.assign(b.stride() * height, 0);
    return b;
}

// The buffer length must match exactly, because the pixel loops step through rows without bounds
// checks of their own.
bool Bitmap::isValid() const {
    return dimensionsAllowed(width, height) && scale > 0 && std::isfinite(scale) &&
           pixels.size() == stride() * static_cast<std::size_t>(height);
}

// Gives straight colour, undoing the premultiplication; a position outside the bitmap or a buffer
// that is too short gives nullopt.
std::optional<Pixel> Bitmap::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height || pixels.size() < stride() * static_cast<std::size_t>(height))
        return std::nullopt;
    const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * 4;
    const unsigned a = p[3];
    if (a == 0) return Pixel{0, 0, 0, 0};
    // Adding a / 2 rounds to nearest: a stored 64 at alpha 128 gives 16384 / 128 = 128. The min
    // holds colour bytes larger than their alpha at 255.
    auto straight = [a](unsigned v) { return static_cast<std::uint8_t>(std::min(255u, (v * 255 + a / 2) / a)); };
    return Pixel{straight(p[0]), straight(p[1]), straight(p[2]), static_cast<std::uint8_t>(a)};
}

// The cache test reads the member, since the parameter has been moved from by then; a null bitmap
// leaves both members null, which is an empty image.
Image::Image(std::shared_ptr<const Bitmap> bitmap)
    : bitmap_(std::move(bitmap)), cache_(bitmap_ ? std::make_shared<detail::SurfaceCache>() : nullptr) {}

Image::Image(Bitmap bitmap) : Image(std::make_shared<const Bitmap>(std::move(bitmap))) {}

// Leaves bitmap_ null, which is how the accessors and withScale recognise a drawn image.
Image::Image(std::shared_ptr<detail::SurfaceCache> drawn) : cache_(std::move(drawn)) {}

// Dereferences cache_ untested, so it must not be called on an empty image.
const std::shared_ptr<const Bitmap>& Image::drawnBitmap() const { return detail::drawnBitmap(*cache_); }

int Image::pixelWidth() const { return bitmap_ ? bitmap_->width : cache_ ? cache_->width : 0; }
int Image::pixelHeight() const { return bitmap_ ? bitmap_->height : cache_ ? cache_->height : 0; }
double Image::scale() const { return bitmap_ ? bitmap_->scale : cache_ ? cache_->scale : 1; }
Orientation Image::orientation() const { return bitmap_ ? bitmap_->orientation : Orientation::Up; }
bool Image::isValid() const { return bitmap_ ? bitmap_->isValid() : cache_ != nullptr; }

Size Image::size() const {
    if (!cache_) return {};
    const Size s{pixelWidth() / scale(), pixelHeight() / scale()};
    // Size is in points as shown: 300x200 pixels at scale 2 is 150x100, or 100x150 when the
    // orientation is Left.
    return swapsSides(orientation()) ? Size{s.height, s.width} : s;
}

Image Image::withScale(double scale) const {
    if (!cache_ || !(scale > 0)) return *this;
    // A drawn (or decoded) image's pixels are shared, not copied: the surface is only read from now on.
    if (!bitmap_) return detail::imageSharingSurface(*cache_, scale);
    // The bitmap is shared and constant, so the change is made on a copy.
    Bitmap b = bitmap();
    b.scale = scale;
    return Image(std::move(b));
}

Image Image::withOrientation(Orientation orientation) const {
    // Already so: the same pixels, shared (a drawn image's would be read into a bitmap and drawn from a copy again).
    if (!cache_ || orientation == this->orientation()) return *this;
    Bitmap b = bitmap();
    // Replaces the old orientation rather than adding to it, and moves no pixels.
    b.orientation = orientation;
    return Image(std::move(b));
}

Result<Image> solidImage(Size size, const Rgba& color, double scale) {
    const long long w = pixelsFor(size.width, scale), h = pixelsFor(size.height, scale);
    // Checked while still long long, so the casts to int below cannot cut a large value short.
    if (!dimensionsAllowed(w, h)) return makeError("image size out of range");
    auto b = Bitmap::make(static_cast<int>(w), static_cast<int>(h), scale);
    if (!b) return b.error();
    const double a = std::clamp(color.a, 0.0, 1.0);
    // Colour is multiplied by alpha before rounding: full red at alpha 0.5 is stored as 128, 0, 0,
    // 128.
    const std::uint8_t px[4] = {toByte(color.r * a), toByte(color.g * a), toByte(color.b * a), toByte(a)};
    for (std::size_t i = 0; i < b->pixels.size(); i += 4) std::copy(px, px + 4, b->pixels.begin() + i);
    return Image(std::move(*b));
}

// The rectangle is in stored pixels, before orientation is applied, and the result keeps the
// source's orientation.
Result<Image> crop(const Image& image, const Rect& pixelRect) {
    if (auto e = detail::checkImage(image, "crop")) return *e;
    const Bitmap& src = image.bitmap();
    // Grows outward to whole pixels, then clips to the image: x from 1.5 to 3.5 becomes 1 to 4,
    // three columns.
    const Rect r = intersection(integral(pixelRect), Rect(0, 0, src.width, src.height));
    if (r.isEmpty()) return makeError("crop rectangle lies outside the image");
    auto b = Bitmap::make(static_cast<int>(r.width()), static_cast<int>(r.height()), src.scale);
    if (!b) return b.error();
    b->orientation = src.orientation;
    const int x0 = static_cast<int>(r.x()), y0 = static_cast<int>(r.y());
    for (int y = 0; y < b->height; ++y)
        std::copy_n(src.row(y0 + y) + static_cast<std::size_t>(x0) * 4, b->stride(), b->row(y));
    return Image(std::move(*b));
}

// The requested width and height are those of the stored pixels, so an image turned by a quarter
// is shown with them exchanged.
Result<Image> resize(const Image& image, int pixelWidth, int pixelHeight, double scale) {
    if (auto e = detail::checkImage(image, "resize")) return *e;
    if (!dimensionsAllowed(pixelWidth, pixelHeight)) return makeError("resized size out of range");
    if (!(scale > 0) || !std::isfinite(scale)) return makeError("image scale must be above 0");
    const int srcWidth = image.pixelWidth(), srcHeight = image.pixelHeight();
    detail::SurfacePtr source = detail::cachedSurface(image);
    detail::SurfacePtr target = detail::newSurface(pixelWidth, pixelHeight);
    if (!source || !target) return makeError("out of memory resizing an image");
    {
        // The inner block destroys the context before the target surface is read or handed on.
        detail::ContextPtr cr(cairo_create(target.get()));
        cairo_scale(cr.get(), double(pixelWidth) / srcWidth, double(pixelHeight) / srcHeight);
        // SOURCE replaces the target's pixels, alpha included, instead of blending over them.
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
        detail::paintBitmap(cr.get(), source.get(), srcWidth, srcHeight, 1);
    }
    if (image.orientation() == Orientation::Up) return detail::imageFromSurface(std::move(target), scale);
    // A surface-backed image always reports Up, so any other orientation has to be carried by a
    // bitmap.
    Bitmap b = detail::bitmapFromSurface(target.get(), scale);
    b.orientation = image.orientation();
    return Image(std::move(b));
}

Result<Image> normalized(const Image& image) {
    if (auto e = detail::checkImage(image, "normalise")) return *e;
    if (image.orientation() == Orientation::Up) return image;
    const Bitmap& src = image.bitmap();
    const bool swap = swapsSides(src.orientation);
    auto b = Bitmap::make(swap ? src.height : src.width, swap ? src.width : src.height, src.scale);
    if (!b) return b.error();
    // Every stored pixel moves to where it is shown; the transform maps pixel
    // corners, so a pixel's centre (x + .5, y + .5) lands on the shown centre.
    const AffineTransform t = detail::orientationTransform(src.orientation, src.width, src.height);
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* from = src.row(y);
        for (int x = 0; x < src.width; ++x, from += 4) {
            // Corners would miss under a mirror: with x' = 4 - x, column 0 would land on 4, past
            // the row's end, while its centre 0.5 lands on 3.5 and floors to column 3.
            const Point p = t.apply({x + 0.5, y + 0.5});
            const int dx = static_cast<int>(std::floor(p.x)), dy = static_cast<int>(std::floor(p.y));
            std::copy_n(from, 4, b->row(dy) + static_cast<std::size_t>(dx) * 4);
        }
    }
    return Image(std::move(*b));
}

Result<Image> composite(const Image& base, const Image& top, const Rect& destination,
                        const AffineTransform& transform) {
    auto canvas = Canvas::create(base);
    if (!canvas) return canvas.error();
    // Must come before drawImage, so that the transform applies to the destination rectangle.
    canvas->concat(transform);
    canvas->drawImage(top, destination);
    return canvas->makeImage();
}

// Stops at the first pixel that is not opaque; an empty or malformed image counts as having no
// alpha.
bool hasAlpha(const Image& image) {
    if (!image.isValid()) return false;
    const auto& px = image.bitmap().pixels;
    for (std::size_t i = 3; i < px.size(); i += 4)
        if (px[i] != 255) return true;
    return false;
}

}  // namespace pf::gfx

// Image files: PNG and JPEG decoding and encoding, and telling them apart.
// Outside data is never trusted: corrupt, truncated or oversized files give an
// error result.
#pragma once

#include <utility>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/graphics/image.h"

namespace pf::gfx {

enum class ImageFormat { Unknown, Png, Jpeg };

// The format the bytes start like.
ImageFormat sniffFormat(const Bytes& data);

// Decoded images are orientation Up with the given scale.
Result<Image> decodePng(const Bytes& data, double scale = 1);
Result<Image> decodeJpeg(const Bytes& data, double scale = 1);
// The width and height in pixels a PNG says it has, from its header alone (nothing is decoded); an error for data
// that is not a PNG or for a picture too large to decode.
Result<std::pair<int, int>> pngPixelSize(const Bytes& data);
// Either of the above, by sniffing; an error for any other format.
Result<Image> decodeImage(const Bytes& data, double scale = 1);

// Encoders write the image as it is shown (orientation applied).
// Small: filtered rows and zlib's default level (the smaller file). Fast: unfiltered rows at a low level, several
// times quicker and larger, for pictures made to be served at once (flat grounds compress well either way).
enum class PngCompression { Small, Fast };
Result<Bytes> encodePng(const Image& image, PngCompression compression = PngCompression::Small);
// quality 0..1 (clamped). JPEG has no alpha: colours are written as drawn over black.
Result<Bytes> encodeJpeg(const Image& image, double quality);

}  // namespace pf::gfx

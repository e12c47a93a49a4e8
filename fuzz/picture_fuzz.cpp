// Pictures come from the operator's picture server, which may be plain http, so anyone on the path can send any
// bytes as a picture: decoding must give a valid bitmap within the limits or an error, never fail. Both decoders
// are run on every input (the image loader sniffs the format, the tab bar's icons are read as PNG).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/codec.h"

namespace {

void check(const pf::Result<pf::gfx::Image>& image) {
    if (!image) return;
    const pf::gfx::Bitmap& b = image->bitmap();
    if (!b.isValid() || b.width <= 0 || b.height <= 0 || !pf::gfx::dimensionsAllowed(b.width, b.height)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pf::Bytes bytes(data, data + size);
    check(pf::gfx::decodeImage(bytes));
    check(pf::gfx::decodePng(bytes, 2));
    check(pf::gfx::decodeJpeg(bytes, 2));
    return 0;
}

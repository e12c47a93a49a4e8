#include "platform/graphics/codec.h"

#include "platform/graphics/cairo_bridge.h"

#include <png.h>
// libjpeg's header needs stdio's FILE and size_t declared first.
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace pf::gfx {

namespace {



Error codecError(std::string message) { return parseError(std::move(message)); }

std::string sizeText(std::int64_t w, std::int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Straight colour to premultiplied, in place, over `size` bytes of 4-byte pixels whose fourth byte is alpha.
void premultiply(std::uint8_t* px, std::size_t size) {
    for (std::size_t i = 0; i < size; i += 4) {
        const unsigned a = px[i + 3];
        if (a == 255) continue;
        for (int k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>((px[i + k] * a + 127) / 255);
    }
}

// A surface of the drawing layer for a decoder to write its rows into: Cairo's native words, which are B, G, R, A in
// memory on this little-endian machine, rows of width * 4 bytes. A decoded picture is then held once, in the form it
// is drawn from (its bitmap is made only if someone reads it).
struct DecodeTarget {
    detail::SurfacePtr surface;
    std::uint8_t* pixels = nullptr;
    std::size_t stride = 0, size = 0;
};
std::optional<DecodeTarget> decodeTarget(int width, int height) {
    DecodeTarget target;
    target.surface = detail::newSurface(width, height);
    if (!target.surface) return std::nullopt;
    cairo_surface_flush(target.surface.get());
    target.pixels = cairo_image_surface_get_data(target.surface.get());
    target.stride = static_cast<std::size_t>(cairo_image_surface_get_stride(target.surface.get()));
    target.size = target.stride * static_cast<std::size_t>(height);
    return target;
}
Image finished(DecodeTarget target, double scale) {
    cairo_surface_mark_dirty(target.surface.get());
    return detail::imageFromSurface(std::move(target.surface), scale);
}

// The pixels of an image as it is shown (orientation applied), premultiplied.
Result<Bitmap> shownPixels(const Image& image) {
    if (auto e = detail::checkImage(image, "encode")) return *e;
    auto shown = normalized(image);
    if (!shown) return shown.error();
    return shown->bitmap();
}

}  // namespace

ImageFormat sniffFormat(const Bytes& data) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (data.size() >= 8 && std::equal(png, png + 8, data.begin())) return ImageFormat::Png;
    if (data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return ImageFormat::Jpeg;
    return ImageFormat::Unknown;
}

Result<Image> decodeImage(const Bytes& data, double scale) {
    switch (sniffFormat(data)) {
        case ImageFormat::Png: return decodePng(data, scale);
        case ImageFormat::Jpeg: return decodeJpeg(data, scale);
        default: return codecError(data.empty() ? "no image data" : "unknown image format");
    }
}

// ---- PNG: libpng's simplified interface reports errors as results and keeps
// its setjmp handling inside the library. ----

// Reads a PNG's header into `img` (freed again on an error): the data must be a PNG of a size the decoders allow.
static Result<void> beginPngRead(const Bytes& data, png_image& img) {
    if (sniffFormat(data) != ImageFormat::Png) return codecError("not PNG data");
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, data.data(), data.size()))
        return codecError(std::string("corrupt PNG: ") + img.message);
    if (!dimensionsAllowed(img.width, img.height)) {
        png_image_free(&img);
        return codecError("PNG too large: " + sizeText(img.width, img.height));
    }
    return {};
}

Result<std::pair<int, int>> pngPixelSize(const Bytes& data) {
    png_image img;
    PF_TRY(beginPngRead(data, img));
    png_image_free(&img);
    return std::pair{static_cast<int>(img.width), static_cast<int>(img.height)};
}

Result<Image> decodePng(const Bytes& data, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return codecError("image scale must be above 0");
    png_image img;
    PF_TRY(beginPngRead(data, img));
    img.format = PNG_FORMAT_BGRA;
    auto target = decodeTarget(static_cast<int>(img.width), static_cast<int>(img.height));
    if (!target) {
        png_image_free(&img);
        return codecError("out of memory decoding a PNG");
    }
    if (!png_image_finish_read(&img, nullptr, target->pixels, static_cast<png_int_32>(target->stride), nullptr)) {
        std::string message = img.message;
        png_image_free(&img);
        return codecError("corrupt PNG: " + message);
    }
    // A warning here means damaged data was read past (a bad checksum or
    // missing rows); such an image is not what was stored.
    if (img.warning_or_error != 0) {
        std::string message = img.message;
        png_image_free(&img);
        return codecError("corrupt PNG: " + message);
    }
    png_image_free(&img);
    premultiply(target->pixels, target->size);
    return finished(std::move(*target), scale);
}

Result<Bytes> encodePng(const Image& image, PngCompression compression) {
    if (auto e = detail::checkImage(image, "encode")) return *e;
    auto shown = normalized(image);
    if (!shown) return shown.error();
    // PNG stores straight colour (turned with the rounding of Bitmap::pixelAt). An opaque picture is written from
    // the image's own pixels; only one with a pixel that is not opaque is copied to be turned (each large buffer
    // touched afresh costs its pages' faults, the better part of encoding a flat picture).
    const Bitmap& drawn = shown->bitmap();
    std::optional<Bitmap> turned;
    for (std::size_t i = 3; i < drawn.pixels.size() && !turned; i += 4)
        if (drawn.pixels[i] != 255) turned = drawn;
    if (turned) {
        for (std::size_t i = 0; i + 3 < turned->pixels.size(); i += 4) {
            std::uint8_t* p = &turned->pixels[i];
            const unsigned a = p[3];
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c)
                p[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (p[c] * 255u + a / 2) / a));
        }
    }
    const Bitmap& b = turned ? *turned : drawn;
    png_image img;
    const auto describe = [&] {
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = static_cast<png_uint_32>(b.width);
        img.height = static_cast<png_uint_32>(b.height);
        img.format = PNG_FORMAT_RGBA;
        if (compression == PngCompression::Fast) img.flags = PNG_IMAGE_FLAG_FAST;
    };
    describe();
    // Compressed once into a buffer of a likely size; only a picture that compresses worse than that is compressed
    // again into the size the first pass found it needs (asking for the size first would compress every picture
    // twice). The room is left unfilled, so that only the pages written are touched.
    const png_alloc_size_t raw = b.stride() * static_cast<std::size_t>(b.height);
    png_alloc_size_t room = raw / 2 + 4096;
    for (int pass = 0; pass < 2; ++pass) {
        const auto out = std::make_unique_for_overwrite<std::uint8_t[]>(room);
        png_alloc_size_t size = room;
        if (png_image_write_to_memory(&img, out.get(), &size, 0, b.pixels.data(), static_cast<png_int_32>(b.stride()),
                                      nullptr))
            return Bytes(out.get(), out.get() + size);
        if (size <= room) break;  // failed for another reason than room
        png_image_free(&img);
        describe();
        room = size;
    }
    return codecError(std::string("PNG encoding failed: ") + img.message);
}

// ---- JPEG: libjpeg reports fatal errors through error_exit, which must not
// return. It jumps back to the setjmp in the C-style functions below, whose
// locals are plain data, so no C++ object is skipped over. ----

namespace {

constexpr int kMaxProgressiveScans = 1000;

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool corruptData;
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are silent, but those that mean image data was missing or garbled
// make the decode fail.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_HUFF_BAD_CODE:
            if (!err->corruptData) (*cinfo->err->format_message)(cinfo, err->message);
            err->corruptData = true;
            break;
        default: break;
    }
}

void jpegOutputMessage(j_common_ptr) {}

// A progressive file can hold a huge number of scans, each costing a pass over
// the whole image; stop such files early.
void jpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxProgressiveScans) {
        cinfo->err->msg_code = JERR_BAD_PROGRESSION;
        (*cinfo->err->error_exit)(cinfo);
    }
}

void setUpErrors(JpegError& err) {
    jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegEmitMessage;
    err.mgr.output_message = jpegOutputMessage;
    err.message[0] = 0;
    err.corruptData = false;
}

// What the decode step hands back; filled in by the C-style function.
struct JpegDecode {
    int width = 0, height = 0;
    bool tooLarge = false;
    bool cmyk = false;
    bool invertedCmyk = false;
    unsigned char* pixels = nullptr;  // malloc'd, width * height * 4
};

// Returns false with err.message on failure; never throws, never leaks.
bool decodeJpegRaw(const unsigned char* data, unsigned long size, JpegDecode* out, JpegError* err) {
    jpeg_decompress_struct cinfo;
    jpeg_progress_mgr progress;
    setUpErrors(*err);
    cinfo.err = &err->mgr;
    if (setjmp(err->jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(out->pixels);
        out->pixels = nullptr;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    progress.progress_monitor = jpegProgress;
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    if (!dimensionsAllowed(cinfo.image_width, cinfo.image_height)) {
        out->width = static_cast<int>(std::min<JDIMENSION>(cinfo.image_width, 1u << 30));
        out->height = static_cast<int>(std::min<JDIMENSION>(cinfo.image_height, 1u << 30));
        out->tooLarge = true;
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        cinfo.out_color_space = JCS_CMYK;
        out->cmyk = true;
        out->invertedCmyk = cinfo.saw_Adobe_marker;
    } else {
        cinfo.out_color_space = JCS_EXT_RGBA;
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 4) {
        cinfo.err->msg_code = JERR_BAD_IN_COLORSPACE;
        (*cinfo.err->error_exit)(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    const std::size_t stride = static_cast<std::size_t>(out->width) * 4;
    out->pixels = static_cast<unsigned char*>(std::malloc(stride * out->height));
    if (!out->pixels) {
        cinfo.err->msg_code = JERR_OUT_OF_MEMORY;
        (*cinfo.err->error_exit)(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->pixels + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (err->corruptData) {
        std::free(out->pixels);
        out->pixels = nullptr;
        return false;
    }
    return true;
}

struct JpegEncode {
    int width = 0, height = 0, quality = 90;
    const unsigned char* rgb = nullptr;  // width * height * 3
    unsigned char* output = nullptr;     // malloc'd by libjpeg
    unsigned long outputSize = 0;
};

bool encodeJpegRaw(JpegEncode* job, JpegError* err) {
    jpeg_compress_struct cinfo;
    setUpErrors(*err);
    cinfo.err = &err->mgr;
    if (setjmp(err->jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(job->output);
        job->output = nullptr;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &job->output, &job->outputSize);
    cinfo.image_width = static_cast<JDIMENSION>(job->width);
    cinfo.image_height = static_cast<JDIMENSION>(job->height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, job->quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = static_cast<std::size_t>(job->width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(job->rgb) + stride * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

Result<Image> decodeJpeg(const Bytes& data, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return codecError("image scale must be above 0");
    if (sniffFormat(data) != ImageFormat::Jpeg) return codecError("not JPEG data");
    JpegDecode decoded;
    JpegError err;
    if (!decodeJpegRaw(data.data(), static_cast<unsigned long>(data.size()), &decoded, &err)) {
        if (decoded.tooLarge) return codecError("JPEG too large: " + sizeText(decoded.width, decoded.height));
        return codecError(std::string("corrupt JPEG: ") + err.message);
    }
    auto target = decodeTarget(decoded.width, decoded.height);
    if (!target) {
        std::free(decoded.pixels);
        return codecError("out of memory decoding a JPEG");
    }
    // The decoder's R, G, B, A (or C, M, Y, K) rows become the surface's words, and its buffer goes at once.
    const unsigned char* from = decoded.pixels;
    for (int y = 0; y < decoded.height; ++y) {
        auto* to = reinterpret_cast<std::uint32_t*>(target->pixels + target->stride * static_cast<std::size_t>(y));
        for (int x = 0; x < decoded.width; ++x, from += 4) {
            unsigned r = from[0], g = from[1], b = from[2];
            if (decoded.cmyk) {
                // Adobe writes CMYK inverted (255 = no ink); plain CMYK is converted the same
                // way after inverting it.
                unsigned c = from[0], m = from[1], ye = from[2], k = from[3];
                if (!decoded.invertedCmyk) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
                r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (ye * k + 127) / 255;
            }
            to[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    std::free(decoded.pixels);
    return finished(std::move(*target), scale);
}

Result<Bytes> encodeJpeg(const Image& image, double quality) {
    auto shown = shownPixels(image);
    if (!shown) return shown.error();
    const Bitmap& b = *shown;
    // Premultiplied colour is the colour drawn over black.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(b.width) * b.height * 3);
    for (std::size_t i = 0, j = 0; i < b.pixels.size(); i += 4, j += 3) std::copy_n(&b.pixels[i], 3, &rgb[j]);
    JpegEncode job;
    job.width = b.width;
    job.height = b.height;
    job.quality = std::clamp(static_cast<int>(std::lround((std::isfinite(quality) ? quality : 1.0) * 100)), 1, 100);
    job.rgb = rgb.data();
    JpegError err;
    if (!encodeJpegRaw(&job, &err)) return codecError(std::string("JPEG encoding failed: ") + err.message);
    Bytes out(job.output, job.output + job.outputSize);
    std::free(job.output);
    return out;
}

}  // namespace pf::gfx

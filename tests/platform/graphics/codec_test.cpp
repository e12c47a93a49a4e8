#include "platform/graphics/codec.h"

#include <gtest/gtest.h>

#include <png.h>
// libjpeg's header needs stdio first.
#include <cstdio>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/graphics/canvas.h"
#include "support/heap_bytes.h"
#include "tests/platform/graphics/fixtures.h"

namespace pf::gfx {
namespace {

using testing::coordinateImage;
using testing::kBlue;
using testing::kRed;
using testing::paintedImage;

// Left half red, right half blue, with a translucent green square in the middle.
Image sampleImage(int w = 64, int h = 48) {
    return paintedImage(w, h, [w, h](int x, int y) {
        if (std::abs(x - w / 2) < 4 && std::abs(y - h / 2) < 4) return Pixel{0, 200, 0, 90};
        return x < w / 2 ? kRed : kBlue;
    });
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

void putBigEndian(Bytes& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// A valid PNG whose header claims another size (checksum fixed up).
Bytes pngClaiming(std::uint32_t w, std::uint32_t h) {
    Bytes png = encodePng(sampleImage(8, 8)).value();
    // Signature (8), IHDR length (4), "IHDR" (4), then width and height.
    putBigEndian(png, 16, w, 4);
    putBigEndian(png, 20, h, 4);
    putBigEndian(png, 29, crc32(&png[12], 17), 4);
    return png;
}

// A valid JPEG whose frame header claims another size.
Bytes jpegClaiming(std::uint16_t w, std::uint16_t h) {
    Bytes jpg = encodeJpeg(sampleImage(8, 8), 0.8).value();
    for (std::size_t i = 2; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xff && jpg[i + 1] == 0xc0) {  // baseline frame: length(2) precision(1) height(2) width(2)
            putBigEndian(jpg, i + 5, h, 2);
            putBigEndian(jpg, i + 7, w, 2);
            return jpg;
        }
    ADD_FAILURE() << "no frame header";
    return jpg;
}

// An 8 x 8 JPEG written straight with libjpeg, every sample `value`.
Bytes rawJpeg(J_COLOR_SPACE space, int components, std::uint8_t value, bool progressive, bool adobe = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = 8;
    cinfo.image_height = 8;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.write_Adobe_marker = adobe;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(8 * components, value);
    while (cinfo.next_scanline < 8) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

Bytes greyPng(std::uint8_t value) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = 8;
    img.height = 8;
    img.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> px(64, value);
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), 8, nullptr);
    Bytes out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), 8, nullptr);
    out.resize(size);
    return out;
}

TEST(Codec, OtherLayoutsDecodeToOpaqueRgba) {
    struct Case {
        const char* name;
        Bytes data;
        Pixel expected;
    } cases[] = {
        {"grey jpeg", rawJpeg(JCS_GRAYSCALE, 1, 100, false), {100, 100, 100, 255}},
        {"progressive jpeg", rawJpeg(JCS_RGB, 3, 180, true), {180, 180, 180, 255}},
        // Adobe CMYK is stored inverted (255 is no ink): each channel is c * k / 255.
        {"adobe cmyk jpeg", rawJpeg(JCS_CMYK, 4, 200, false, true), {157, 157, 157, 255}},
        {"grey png", greyPng(60), {60, 60, 60, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto img = decodeImage(c.data);
        ASSERT_TRUE(img.ok()) << img.error().message;
        EXPECT_EQ(img->pixelWidth(), 8);
        const Pixel p = *img->bitmap().pixelAt(4, 4);
        EXPECT_NEAR(p.r, c.expected.r, 2);
        EXPECT_NEAR(p.g, c.expected.g, 2);
        EXPECT_NEAR(p.b, c.expected.b, 2);
        EXPECT_EQ(p.a, 255);
    }
}

TEST(Codec, PngRoundTripKeepsEveryPixel) {
    const Image src = sampleImage();
    for (const PngCompression compression : {PngCompression::Small, PngCompression::Fast}) {
        SCOPED_TRACE(compression == PngCompression::Fast ? "fast" : "small");
        auto bytes = encodePng(src, compression);
        ASSERT_TRUE(bytes.ok());
        EXPECT_EQ(sniffFormat(*bytes), ImageFormat::Png);
        auto back = decodeImage(*bytes, 2);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(back->pixelWidth(), 64);
        EXPECT_EQ(back->pixelHeight(), 48);
        EXPECT_EQ(back->scale(), 2);
        EXPECT_EQ(back->bitmap().pixels, src.bitmap().pixels);
        EXPECT_EQ(back->bitmap().pixelAt(32, 24), src.bitmap().pixelAt(32, 24));
        EXPECT_EQ(back->bitmap().pixelAt(0, 0), kRed);
    }
}

// A picture of noise compresses to more than the encoder first makes room for: it is written whole all the same.
// A decoded picture, once drawn, is held once, in the form it is drawn from: it was held twice, as the decoder's
// bitmap and again as the drawing layer's copy made at its first draw, and a copy at another scale twice more (a
// 3 MB banner took 6 MB and more).
TEST(Codec, ADecodedPictureIsHeldOnceOnceDrawn) {
    const int width = 800, height = 600;
    const auto onePicture = static_cast<long long>(width) * height * 4;
    const Image source = sampleImage(width, height);
    const struct {
        const char* format;
        Bytes file;
    } files[] = {{"PNG", encodePng(source, PngCompression::Fast).value()}, {"JPEG", encodeJpeg(source, 0.9).value()}};
    for (const auto& [format, file] : files) {
        auto canvas = Canvas::create(Size{40, 30}).value();
        const auto before = static_cast<long long>(testing_support::heapBytesInUse());
        {
            auto decoded = decodeImage(file);
            ASSERT_TRUE(decoded.ok()) << format;
            canvas.drawImage(*decoded, Rect(0, 0, 40, 30));
            // At another scale (as the image loader hands a picture to a caller that asked for one), and made
            // upright as it already is (as the screens take a loaded picture), it shares them: the upright copy
            // was a bitmap of its own and a drawing layer more at its first draw.
            const Image twice = decoded->withScale(2).withOrientation(Orientation::Up);
            canvas.drawImage(twice, Rect(0, 0, 40, 30));
            EXPECT_EQ(twice.scale(), 2);
            const long long held = static_cast<long long>(testing_support::heapBytesInUse()) - before;
            EXPECT_GE(held, onePicture) << format;
            EXPECT_LT(held, onePicture * 5 / 4) << format;
        }
        EXPECT_LT(static_cast<long long>(testing_support::heapBytesInUse()) - before, onePicture / 4) << format;
    }
}

TEST(Codec, PngOfAPictureThatDoesNotCompressKeepsEveryPixel) {
    Bitmap noise = Bitmap::make(97, 61).value();
    std::uint32_t state = 2463534242u;
    for (std::size_t i = 0; i < noise.pixels.size(); ++i) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        noise.pixels[i] = static_cast<std::uint8_t>(state);
    }
    for (std::size_t i = 3; i < noise.pixels.size(); i += 4) noise.pixels[i] = 255;  // opaque: stored as written
    const Image src(noise);
    for (const PngCompression compression : {PngCompression::Small, PngCompression::Fast}) {
        auto bytes = encodePng(src, compression);
        ASSERT_TRUE(bytes.ok()) << bytes.error().message;
        EXPECT_GT(bytes->size(), noise.pixels.size() / 2) << "the case the first room does not hold";
        auto back = decodePng(*bytes);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(back->bitmap().pixels, src.bitmap().pixels);
    }
}

TEST(Codec, JpegRoundTripIsCloseAndQualityMatters) {
    const Image src = sampleImage();
    auto best = encodeJpeg(src, 1.0);
    ASSERT_TRUE(best.ok());
    EXPECT_EQ(sniffFormat(*best), ImageFormat::Jpeg);
    auto back = decodeImage(*best);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->pixelWidth(), 64);
    EXPECT_EQ(back->pixelHeight(), 48);
    EXPECT_FALSE(hasAlpha(*back));
    const Pixel red = *back->bitmap().pixelAt(8, 8), blue = *back->bitmap().pixelAt(56, 40);
    EXPECT_NEAR(red.r, 255, 6);
    EXPECT_NEAR(red.g, 0, 6);
    EXPECT_NEAR(red.b, 0, 6);
    EXPECT_NEAR(blue.r, 0, 6);
    EXPECT_NEAR(blue.b, 255, 6);
    // The translucent square is written as drawn over black.
    const Pixel green = *back->bitmap().pixelAt(32, 24);
    EXPECT_NEAR(green.g, 200 * 90 / 255, 12);

    const Image noisy = paintedImage(64, 64, [](int x, int y) {
        const auto v = static_cast<std::uint8_t>((x * 7919 + y * 104729) % 251);
        return Pixel{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2), 255};
    });
    const Bytes low = encodeJpeg(noisy, 0.1).value(), high = encodeJpeg(noisy, 1.0).value();
    EXPECT_LT(low.size() * 2, high.size());
    EXPECT_TRUE(encodeJpeg(noisy, -3).ok());  // clamped, not refused
}

TEST(Codec, EncodersWriteTheImageAsShown) {
    // Stored 4 x 3, shown turned clockwise as 3 x 4: the bottom-left stored pixel shows top-left.
    const Image src = coordinateImage(4, 3, Orientation::Right);
    for (auto format : {ImageFormat::Png, ImageFormat::Jpeg}) {
        auto bytes = format == ImageFormat::Png ? encodePng(src) : encodeJpeg(src, 1);
        ASSERT_TRUE(bytes.ok());
        auto back = decodeImage(*bytes);
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(back->pixelWidth(), 3);
        EXPECT_EQ(back->pixelHeight(), 4);
        if (format == ImageFormat::Png) {
            EXPECT_EQ(back->bitmap().pixelAt(0, 0), src.bitmap().pixelAt(0, 2));
        }
    }
    EXPECT_FALSE(encodePng(Image()).ok());
    EXPECT_FALSE(encodeJpeg(Image(), 1).ok());
    Bitmap malformed = Bitmap::make(4, 4).value();
    malformed.pixels.resize(8);
    EXPECT_FALSE(encodePng(Image(malformed)).ok());
    EXPECT_FALSE(encodeJpeg(Image(malformed), 1).ok());
}

TEST(Codec, BadInputGivesErrors) {
    const Bytes png = encodePng(sampleImage()).value();
    const Bytes jpg = encodeJpeg(sampleImage(), 0.9).value();
    auto damaged = [](Bytes b, std::size_t from, std::size_t count) {
        for (std::size_t i = from; i < from + count && i < b.size(); ++i) b[i] ^= 0x5a;
        return b;
    };
    struct Case {
        const char* name;
        Bytes data;
        const char* reason = "";
    } cases[] = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
        {"png signature only", Bytes(png.begin(), png.begin() + 8)},
        {"png truncated in the header", Bytes(png.begin(), png.begin() + 20)},
        {"png truncated in the data", Bytes(png.begin(), png.begin() + png.size() / 2), "corrupt PNG"},
        {"png cut in the last checksum", Bytes(png.begin(), png.end() - 14)},
        {"png with damaged data", damaged(png, png.size() / 2, 20), "corrupt PNG"},
        {"png claiming 100000 x 100000", pngClaiming(100000, 100000), "too large"},
        {"png claiming 10000 x 10000", pngClaiming(10000, 10000), "too large"},
        {"png claiming 0 x 10", pngClaiming(0, 10), "corrupt PNG"},
        {"jpeg start only", Bytes{0xff, 0xd8, 0xff}},
        {"jpeg truncated in the header", Bytes(jpg.begin(), jpg.begin() + 40)},
        {"jpeg truncated in the data", Bytes(jpg.begin(), jpg.begin() + jpg.size() * 3 / 4), "corrupt JPEG"},
        {"jpeg with a damaged header", damaged(jpg, 4, 30), "corrupt JPEG"},
        {"jpeg claiming 65000 x 65000", jpegClaiming(65000, 65000), "too large"},
        {"jpeg claiming 10000 x 10000", jpegClaiming(10000, 10000), "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = decodeImage(c.data);
        EXPECT_FALSE(r.ok());
        if (!r.ok()) {
            EXPECT_FALSE(r.error().message.empty());
            EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << r.error().message;
        }
    }
    // The decoders check the format themselves.
    EXPECT_FALSE(decodePng(jpg).ok());
    EXPECT_FALSE(decodeJpeg(png).ok());
    EXPECT_FALSE(decodePng(png, 0).ok());
}

}  // namespace
}  // namespace pf::gfx

/*
 * Runs the colour matrix, tone curve and vignette operations on small painted images and compares
 * the resulting pixels with values worked out by hand. Each operation leaves its input alone and
 * returns a result: the tests unwrap it with value() where an image is expected, and read it as a
 * boolean where an empty image must be refused. Colour channels of translucent pixels are compared
 * within 2 levels, while alpha must match exactly.
 */
#include "platform/graphics/pixel_ops.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace pf::gfx {
namespace {

using testing::coordinateImage;
using testing::paintedImage;

TEST(PixelOps, TheIdentityMatrixKeepsEveryPixelAndAlpha) {
    const Image half = paintedImage(4, 3, [](int x, int y) {
        return Pixel{static_cast<std::uint8_t>(x * 60), static_cast<std::uint8_t>(y * 90), 200, 128};
    });
    const Image out = applyColorMatrix(half, kIdentityMatrix).value();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const Pixel a = *half.bitmap().pixelAt(x, y), b = *out.bitmap().pixelAt(x, y);
            EXPECT_NEAR(a.r, b.r, 2);
            EXPECT_NEAR(a.g, b.g, 2);
            EXPECT_NEAR(a.b, b.b, 2);
            EXPECT_EQ(a.a, b.a);
        }
}

TEST(PixelOps, AMatrixMixesChannelsWithItsOffsetAndClamps) {
    const Image in = paintedImage(1, 1, [](int, int) { return Pixel{100, 50, 20, 255}; });
    // red <- green, green <- 0.5 + red, blue <- 2 * blue + 1 (clamped).
    const ColorMatrix m{0, 1, 0, 0, 1, 0, 0, 0.5f, 0, 0, 2, 1};
    const Pixel p = *applyColorMatrix(in, m).value().bitmap().pixelAt(0, 0);
    // The fourth number of each row is an offset in units of full scale. Green is 100 + 0.5 * 255
    // = 227.5, rounded to 228; blue is 2 * 20 + 255 = 295, held at 255.
    EXPECT_EQ(p, (Pixel{50, 228, 255, 255}));
}

TEST(PixelOps, ToneCurvesMapEachLevelAndLeaveTransparentPixels) {
    const Image in = paintedImage(2, 1, [](int x, int) { return x == 0 ? Pixel{0, 128, 255, 255} : testing::kClear; });
    const Image out = applyToneCurves(in, ToneCurves::uniform([](double v) { return 1 - v; })).value();
    EXPECT_EQ(*out.bitmap().pixelAt(0, 0), (Pixel{255, 127, 0, 255}));
    // Inversion changes every 8-bit level, so an unchanged pixel proves the curve was not applied
    // to it.
    EXPECT_EQ(*out.bitmap().pixelAt(1, 0), testing::kClear);
}

// Opaque pixels are looked up sixteen at a time; a run holding a translucent or a clear pixel, and the pixels
// after the last full run, go one by one. Every pixel gets its own channel's curve either way.
TEST(PixelOps, ToneCurvesTreatEachPixelAlikeInOpaqueRunsMixedRunsAndTheTail) {
    const auto alphaAt = [](int x, int y) -> std::uint8_t {
        const int i = y * 37 + x;
        // A row of 37 is two runs of sixteen and five left over. Index 20 falls in the second run
        // of row 0, 40 is (3,1) in the first run of row 1, and 70 is (33,1) in that row's tail.
        return i == 20 ? 128 : i == 40 ? 0 : i == 70 ? 200 : 255;
    };
    const Image in = paintedImage(37, 2, [&](int x, int y) {
        return Pixel{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(200 - x * 5), static_cast<std::uint8_t>(y * 100 + x),
                     alphaAt(x, y)};
    });
    ToneCurves curves;
    for (std::size_t i = 0; i < 256; ++i) {
        // The three curves differ, so a channel looked up in another's table shows up as a wrong
        // level.
        curves.red[i] = static_cast<std::uint8_t>(255 - i);
        curves.green[i] = static_cast<std::uint8_t>(i / 2);
        // From i = 216 on the sum passes 255; without the limit the cast would wrap to 0.
        curves.blue[i] = static_cast<std::uint8_t>(std::min<std::size_t>(255, i + 40));
    }
    const Image out = applyToneCurves(in, curves).value();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 37; ++x) {
            SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
            const Pixel a = *in.bitmap().pixelAt(x, y), b = *out.bitmap().pixelAt(x, y);
            EXPECT_EQ(b.a, a.a);
            if (a.a == 0) continue;
            const int tolerance = a.a == 255 ? 0 : 2;
            EXPECT_NEAR(b.r, curves.red[a.r], tolerance);
            EXPECT_NEAR(b.g, curves.green[a.g], tolerance);
            EXPECT_NEAR(b.b, curves.blue[a.b], tolerance);
        }
}

TEST(PixelOps, AVignetteKeepsTheCentreAndDarkensBeyondItsRadius) {
    const Image in = paintedImage(40, 40, [](int, int) { return Pixel{200, 100, 50, 255}; });
    const Image out = applyVignette(in, {.centerX = 10, .centerY = 10, .radius = 10, .intensity = 0.5, .falloff = 0.5}).value();
    EXPECT_EQ(*out.bitmap().pixelAt(10, 10), (Pixel{200, 100, 50, 255}));
    // Far outside the radius the full intensity applies, so each channel is multiplied by 1 - 0.5.
    EXPECT_EQ(*out.bitmap().pixelAt(39, 39), (Pixel{100, 50, 25, 255}));
    const Pixel between = *out.bitmap().pixelAt(17, 10);  // 7.5 from the centre: between the circles
    // Only the bounds are checked, which leaves the exact shape of the falloff free.
    EXPECT_LT(between.r, 200);
    EXPECT_GT(between.r, 100);
}

TEST(PixelOps, NoImageIsAnErrorAndOrientationAndScaleStay) {
    EXPECT_FALSE(applyColorMatrix(Image(), kIdentityMatrix));
    EXPECT_FALSE(applyToneCurves(Image(), {}));
    EXPECT_FALSE(applyVignette(Image(), {}));
    const Image turned = coordinateImage(3, 2, Orientation::Right).withScale(2);
    const Image out = applyColorMatrix(turned, kIdentityMatrix).value();
    EXPECT_EQ(out.orientation(), Orientation::Right);
    EXPECT_EQ(out.scale(), 2);
    // Still 3: the pixels are neither turned to match the orientation nor divided by the scale.
    EXPECT_EQ(out.pixelWidth(), 3);
}

}  // namespace
}  // namespace pf::gfx

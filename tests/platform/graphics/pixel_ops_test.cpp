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
    EXPECT_EQ(p, (Pixel{50, 228, 255, 255}));
}

TEST(PixelOps, ToneCurvesMapEachLevelAndLeaveTransparentPixels) {
    const Image in = paintedImage(2, 1, [](int x, int) { return x == 0 ? Pixel{0, 128, 255, 255} : testing::kClear; });
    const Image out = applyToneCurves(in, ToneCurves::uniform([](double v) { return 1 - v; })).value();
    EXPECT_EQ(*out.bitmap().pixelAt(0, 0), (Pixel{255, 127, 0, 255}));
    EXPECT_EQ(*out.bitmap().pixelAt(1, 0), testing::kClear);
}

TEST(PixelOps, AVignetteKeepsTheCentreAndDarkensBeyondItsRadius) {
    const Image in = paintedImage(40, 40, [](int, int) { return Pixel{200, 100, 50, 255}; });
    const Image out = applyVignette(in, {.centerX = 10, .centerY = 10, .radius = 10, .intensity = 0.5, .falloff = 0.5}).value();
    EXPECT_EQ(*out.bitmap().pixelAt(10, 10), (Pixel{200, 100, 50, 255}));
    EXPECT_EQ(*out.bitmap().pixelAt(39, 39), (Pixel{100, 50, 25, 255}));
    const Pixel between = *out.bitmap().pixelAt(17, 10);  // 7.5 from the centre: between the circles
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
    EXPECT_EQ(out.pixelWidth(), 3);
}

}  // namespace
}  // namespace pf::gfx

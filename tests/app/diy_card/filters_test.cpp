#include "app/diy_card/ImageFilters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/diy_card/CardGeometry.h"
#include "platform/graphics/canvas.h"

namespace Townpass::diy_card {
namespace {

using pf::gfx::Pixel;

// A 4 x 2 picture: the top row four levels of grey-free colours, the bottom row greys.
pf::gfx::Image fixture() {
    pf::gfx::Bitmap b = pf::gfx::Bitmap::make(4, 2).value();
    const Pixel pixels[8] = {{200, 40, 10, 255}, {10, 180, 60, 255}, {30, 60, 220, 255}, {255, 255, 255, 255},
                             {0, 0, 0, 255},     {64, 64, 64, 255},  {128, 128, 128, 255}, {250, 250, 250, 255}};
    for (int i = 0; i < 8; ++i) {
        std::uint8_t* p = b.row(i / 4) + (i % 4) * 4;
        p[0] = pixels[i].r, p[1] = pixels[i].g, p[2] = pixels[i].b, p[3] = pixels[i].a;
    }
    return pf::gfx::Image(std::move(b));
}

Pixel at(const pf::gfx::Image& image, int x, int y) { return *image.bitmap().pixelAt(x, y); }

TEST(Filters, OriginalIsThePictureItself) {
    const auto picture = fixture();
    EXPECT_EQ(applyFilter("Original", picture)->bitmapPtr(), picture.bitmapPtr());
}

TEST(Filters, TheToneCurvesAreTheSRGBTransferCurves) {
    const auto picture = fixture();
    const auto toSRGB = applyFilter("CILinearToSRGBToneCurve", picture).value();
    const auto toLinear = applyFilter("CISRGBToneCurveToLinear", picture).value();
    auto srgb = [](double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; };
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    for (int level : {0, 64, 128, 250}) {
        const int x = level == 0 ? 0 : level == 64 ? 1 : level == 128 ? 2 : 3;
        EXPECT_EQ(at(toSRGB, x, 1).r, static_cast<int>(srgb(level / 255.0) * 255 + 0.5)) << level;
        EXPECT_EQ(at(toLinear, x, 1).g, static_cast<int>(linear(level / 255.0) * 255 + 0.5)) << level;
    }
    EXPECT_EQ(at(toSRGB, 1, 1).r, 137);  // 64 -> 0.537
    EXPECT_EQ(at(toLinear, 2, 1).r, 55);  // 128 -> 0.216
}

TEST(Filters, MonoNoirAndTonalAreGreyAndTheOthersKeepColour) {
    const auto picture = fixture();
    for (auto name : {"CIPhotoEffectMono", "CIPhotoEffectNoir", "CIPhotoEffectTonal"}) {
        const auto out = applyFilter(name, picture).value();
        for (int x = 0; x < 4; ++x) {
            const Pixel p = at(out, x, 0);
            EXPECT_EQ(p.r, p.g) << name << " " << x;
            EXPECT_EQ(p.g, p.b) << name << " " << x;
            EXPECT_EQ(p.a, 255);
        }
    }
    // Mono is the picture's luminance: 0.299 R + 0.587 G + 0.114 B.
    EXPECT_NEAR(at(applyFilter("CIPhotoEffectMono", picture).value(), 0, 0).r, 0.299 * 200 + 0.587 * 40 + 0.114 * 10, 1);
    for (auto name : {"CIPhotoEffectChrome", "CIPhotoEffectFade", "CIPhotoEffectInstant", "CIPhotoEffectProcess",
                      "CIPhotoEffectTransfer"}) {
        const Pixel p = at(applyFilter(name, picture).value(), 0, 0);
        EXPECT_GT(p.r, p.g + 60) << name;  // still red
    }
    // Chrome adds contrast: the dark grey darker, the light one lighter.
    const auto chrome = applyFilter("CIPhotoEffectChrome", picture).value();
    EXPECT_LT(at(chrome, 1, 1).r, 64);
    EXPECT_GT(at(chrome, 3, 1).r, 250 - 1);
}

TEST(Filters, TheVignetteDarkensAwayFromItsCentreNearTheBottomLeft) {
    auto canvas = pf::gfx::Canvas::create({600, 400}).value();
    canvas.fillRect({0, 0, 600, 400}, {1, 1, 1, 1});
    const auto out = applyFilter("CIVignetteEffect", canvas.makeImage()).value();
    EXPECT_EQ(at(out, 150, 250).r, 255);  // the centre: 150 from the left, 150 from the bottom
    EXPECT_EQ(at(out, 599, 0).r, 0);      // far beyond the radius, at full intensity
    const Pixel edge = at(out, 150, 250 - 110);
    EXPECT_GT(edge.r, 0);
    EXPECT_LT(edge.r, 255);
}

TEST(Filters, AnUnknownNameOrNoPictureIsAnError) {
    EXPECT_FALSE(applyFilter("CISepiaTone", fixture()));
    EXPECT_FALSE(applyFilter("Original", {}));
}

TEST(PhotoCuts, TheCameraBandIsTheMiddleOfThePictureInTheCardsProportions) {
    // 100 x 200 pixels: red on top, green in the middle 100 rows, blue at the bottom.
    auto canvas = pf::gfx::Canvas::create({100, 200}).value();
    canvas.fillRect({0, 0, 100, 50}, {1, 0, 0, 1});
    canvas.fillRect({0, 50, 100, 100}, {0, 1, 0, 1});
    canvas.fillRect({0, 150, 100, 50}, {0, 0, 1, 1});
    canvas.fillRect({0, 50, 10, 100}, {1, 1, 0, 1});  // a yellow strip on the left of the middle
    const auto picture = canvas.makeImage();
    // A view of 200 x 100 points: band height 100 x (100 / 200) = 50 pixels, rows 75..125.
    const auto back = cameraBand(picture, 200, 100, false).value();
    EXPECT_EQ(back.pixelWidth(), 400);
    EXPECT_EQ(back.pixelHeight(), 200);
    EXPECT_EQ(at(back, 200, 100), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(back, 5, 100), (Pixel{255, 255, 0, 255}));
    // The front camera's band is mirrored left to right.
    const auto front = cameraBand(picture, 200, 100, true).value();
    EXPECT_EQ(at(front, 394, 100), (Pixel{255, 255, 0, 255}));
    EXPECT_EQ(at(front, 5, 100), (Pixel{0, 255, 0, 255}));
}

TEST(PhotoCuts, ACardPhotoIs1024By650) {
    const auto photo = cardPhoto(fixture()).value();
    EXPECT_EQ(photo.pixelWidth(), kPhotoPixelWidth);
    EXPECT_EQ(photo.pixelHeight(), kPhotoPixelHeight);
}

}  // namespace
}  // namespace Townpass::diy_card

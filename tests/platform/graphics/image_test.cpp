/*
 * Checks size, scale, orientation and pixel results of the image operations, and that unusable
 * sizes and bitmaps come back as failed results. Sources are painted in code, so an expected pixel
 * can be computed or looked up in the source instead of compared with a stored picture.
 * Orientation is checked by two routes, normalising and drawing on a canvas, against one
 * independent mapping from shown to stored pixels. Most comparisons are exact, which works because
 * the chosen sizes, seams and turns fall on whole pixels; only blending gets a tolerance.
 */
#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/canvas.h"
#include "tests/platform/graphics/fixtures.h"

namespace pf::gfx {
namespace {

using testing::coordinateImage;
using testing::kBlue;
using testing::kClear;
using testing::kRed;
using testing::paintedImage;

TEST(Image, SolidImageHasItsSizeScaleAndColour) {
    auto img = solidImage({10, 4}, {1, 0.5, 0, 0.5}, 2);
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img->pixelWidth(), 20);
    EXPECT_EQ(img->pixelHeight(), 8);
    EXPECT_EQ(img->size(), (Size{10, 4}));
    // Stored premultiplied, read back straight.
    const std::uint8_t* p = img->bitmap().row(7) + 19 * 4;
    // Alpha 0.5 is stored as 128, and green 0.5 is scaled by it to 64. Reading back divides again:
    // 64 * 255 / 128 = 127.5, which rounds to 128.
    EXPECT_EQ((Pixel{p[0], p[1], p[2], p[3]}), (Pixel{128, 64, 0, 128}));
    EXPECT_EQ(img->bitmap().pixelAt(19, 7), (Pixel{255, 128, 0, 128}));
    EXPECT_FALSE(img->bitmap().pixelAt(20, 0).has_value());
    EXPECT_FALSE(img->bitmap().pixelAt(0, -1).has_value());
    EXPECT_TRUE(hasAlpha(*img));
    EXPECT_FALSE(hasAlpha(solidImage({3, 3}, {0, 0, 0, 1}).value()));
}

TEST(Image, AbsurdSizesAreRefused) {
    EXPECT_FALSE(solidImage({0, 10}, {}).ok());
    EXPECT_FALSE(solidImage({-5, 10}, {}).ok());
    EXPECT_FALSE(solidImage({kMaxSide + 1.0, 1}, {}).ok());
    EXPECT_FALSE(solidImage({10000, 10000}, {}).ok());  // within each side, too many pixels
    // NaN compares false with everything, so a plain "not positive" or "too large" test would let
    // it through.
    EXPECT_FALSE(solidImage({NAN, 10}, {}).ok());
    EXPECT_FALSE(Bitmap::make(10, 10, 0).ok());
    // 1e12 does not fit in an int, so the size has to be judged before it is converted to pixels.
    EXPECT_FALSE(Canvas::create({1e12, 1}).ok());
}

TEST(Image, MalformedBitmapsAreRefusedNotRead) {
    // Claims 100 x 100, which needs 40000 bytes, but holds 16.
    Bitmap shortPixels;
    shortPixels.width = 100;
    shortPixels.height = 100;
    shortPixels.pixels.assign(16, 255);
    // The scale is zeroed after creation because make itself refuses 0.
    Bitmap zeroScale = Bitmap::make(2, 2).value();
    zeroScale.scale = 0;
    for (const Bitmap& b : {shortPixels, zeroScale}) {
        const Image img(b);
        EXPECT_FALSE(crop(img, {0, 0, 2, 2}).ok());
        EXPECT_FALSE(resize(img, 2, 2).ok());
        EXPECT_FALSE(normalized(img.withOrientation(Orientation::Left)).ok());
        EXPECT_FALSE(Canvas::create(img).ok());
        // A new canvas each round keeps it transparent until the draw. The short bitmap's bytes
        // are all 255, so drawing it would leave opaque pixels.
        auto canvas = Canvas::create({2, 2});
        canvas->drawImage(img, {0, 0, 2, 2});
        EXPECT_FALSE(hasAlpha(img));
        EXPECT_TRUE(hasAlpha(canvas->makeImage()));  // nothing drawn
    }
    // Inside the claimed size, but its offset (50 * 100 + 50) * 4 = 20200 lies past the 16 bytes
    // held, so checking coordinates against width and height is not enough.
    EXPECT_FALSE(shortPixels.pixelAt(50, 50).has_value());
}

TEST(Image, SizeInPointsFollowsScaleAndOrientation) {
    const Image img = solidImage({30, 20}, {}, 2).value();
    EXPECT_EQ(img.size(), (Size{30, 20}));
    EXPECT_EQ(img.withOrientation(Orientation::Right).size(), (Size{20, 30}));
    EXPECT_EQ(img.withOrientation(Orientation::DownMirrored).size(), (Size{30, 20}));
    // The 60 x 40 pixels stay as they are; only the divisor changes, giving 60 / 3 by 40 / 3
    // points.
    EXPECT_EQ(img.withScale(3).size(), (Size{20, 40.0 / 3}));
    EXPECT_EQ(Image().size(), (Size{0, 0}));
}

TEST(Image, CropCutsToWholePixelsInsideTheBitmap) {
    const Image src = coordinateImage(20, 10);
    struct Case {
        Rect rect;
        int x, y, w, h;
    } cases[] = {
        {{2, 3, 5, 4}, 2, 3, 5, 4},
        {{15, 5, 100, 100}, 15, 5, 5, 5},  // reaches past the edge
        {{-3, -3, 5, 5}, 0, 0, 2, 2},
        {{1.5, 2.2, 2, 2}, 1, 2, 3, 3},    // fractional edges widen to whole pixels
    };
    // The third case spans -3 to 2 and is clipped to 0 to 2. In the last, 1.5 to 3.5 widens to 1
    // to 4 and 2.2 to 4.2 to 2 to 5, hence 3 x 3. Comparing two opposite corners pins both offset
    // and extent, as no two source pixels are equal.
    for (const Case& c : cases) {
        auto out = crop(src, c.rect);
        ASSERT_TRUE(out.ok());
        EXPECT_EQ(out->pixelWidth(), c.w);
        EXPECT_EQ(out->pixelHeight(), c.h);
        EXPECT_EQ(out->bitmap().pixelAt(0, 0), src.bitmap().pixelAt(c.x, c.y));
        EXPECT_EQ(out->bitmap().pixelAt(c.w - 1, c.h - 1), src.bitmap().pixelAt(c.x + c.w - 1, c.y + c.h - 1));
    }
    // Column 20 is the first past the edge, so nothing overlaps and the result is an error, not an
    // empty image.
    EXPECT_FALSE(crop(src, {20, 0, 5, 5}).ok());
    EXPECT_FALSE(crop(src, {3, 3, 0, 5}).ok());
    EXPECT_FALSE(crop(Image(), {0, 0, 1, 1}).ok());
}

TEST(Image, ResizeGivesTheSizeAndKeepsColoursToTheEdges) {
    // Left half red, right half blue.
    const Image src = paintedImage(100, 50, [](int x, int) { return x < 50 ? kRed : kBlue; });
    auto small = resize(src, 10, 5, 2);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->pixelWidth(), 10);
    EXPECT_EQ(small->pixelHeight(), 5);
    EXPECT_EQ(small->size(), (Size{5, 2.5}));
    EXPECT_EQ(small->bitmap().pixelAt(0, 0), kRed);  // edges do not fade into transparency
    EXPECT_EQ(small->bitmap().pixelAt(9, 4), kBlue);
    EXPECT_FALSE(hasAlpha(*small));

    // Enlarges by 10.24 across and 13 down, so the proportions are not kept.
    auto big = resize(src, 1024, 650);
    ASSERT_TRUE(big.ok());
    EXPECT_EQ(big->bitmap().pixelAt(0, 649), kRed);
    EXPECT_EQ(big->bitmap().pixelAt(1023, 0), kBlue);
    EXPECT_FALSE(resize(src, 0, 10).ok());
}

// Where the stored pixel shown at (x, y) comes from, for stored size w x h.
struct Origin {
    int x, y;
};
// For the four quarter-turn cases x runs below h and y below w. With 4 x 3 stored and Right, shown
// (0, 0) comes from (0, 2) and shown (2, 3) from (3, 0).
Origin shownFrom(Orientation o, int x, int y, int w, int h) {
    switch (o) {
        case Orientation::Up: return {x, y};
        case Orientation::Down: return {w - 1 - x, h - 1 - y};
        case Orientation::UpMirrored: return {w - 1 - x, y};
        case Orientation::DownMirrored: return {x, h - 1 - y};
        case Orientation::Right: return {y, h - 1 - x};  // shown turned clockwise
        case Orientation::Left: return {w - 1 - y, x};   // shown turned anticlockwise
        case Orientation::LeftMirrored: return {y, x};
        case Orientation::RightMirrored: return {w - 1 - y, h - 1 - x};
    }
    return {};
}

TEST(Image, NormalisingAppliesEveryOrientation) {
    // Unequal sides make a forgotten width and height swap show up in the size check.
    const int w = 4, h = 3;
    for (int code = 0; code <= 7; ++code) {
        const auto o = static_cast<Orientation>(code);
        SCOPED_TRACE(code);
        const Image src = coordinateImage(w, h, o);
        auto up = normalized(src);
        ASSERT_TRUE(up.ok());
        EXPECT_EQ(up->orientation(), Orientation::Up);
        EXPECT_EQ(up->size(), src.size());
        // The canvas draws images as shown too: both ways must agree.
        auto canvas = Canvas::create(src.size());
        ASSERT_TRUE(canvas.ok());
        // The rectangle matches the canvas at scale 1, so pixels map one to one and can be
        // compared exactly.
        canvas->drawImage(src, Rect({0, 0}, src.size()));
        const Image drawn = canvas->makeImage();
        for (int y = 0; y < up->pixelHeight(); ++y)
            for (int x = 0; x < up->pixelWidth(); ++x) {
                const Origin from = shownFrom(o, x, y, w, h);
                EXPECT_EQ(up->bitmap().pixelAt(x, y), src.bitmap().pixelAt(from.x, from.y)) << x << "," << y;
                EXPECT_EQ(drawn.bitmap().pixelAt(x, y), src.bitmap().pixelAt(from.x, from.y)) << x << "," << y;
            }
    }
}

TEST(Image, CompositeWithAQuarterTurnSwapsWidthAndHeight) {
    // 1000 x 600, left half red, right half blue, turned a quarter turn clockwise
    // onto a 600 x 1000 base: the left half lands on top.
    const Image src = paintedImage(1000, 600, [](int x, int) { return x < 500 ? kRed : kBlue; });
    const Image base = solidImage({600, 1000}, {0, 0, 0, 0}).value();
    // The rotation acts first, then the shift: (x, y) goes to (600 - y, x). Without the shift the
    // picture would land left of the base, at x from -600 to 0.
    auto out = composite(base, src, {0, 0, 1000, 600}, AffineTransform::translation(600, 0).rotated(M_PI / 2));
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->pixelWidth(), 600);
    EXPECT_EQ(out->pixelHeight(), 1000);
    const Bitmap& b = out->bitmap();
    for (auto [x, y] : {std::pair{0, 0}, {599, 0}, {300, 250}, {0, 499}}) EXPECT_EQ(b.pixelAt(x, y), kRed) << x << "," << y;
    for (auto [x, y] : {std::pair{0, 999}, {599, 999}, {300, 750}, {599, 500}}) EXPECT_EQ(b.pixelAt(x, y), kBlue) << x << "," << y;
    // The base is fully clear, so an opaque result shows the turned picture covered all of it.
    EXPECT_FALSE(hasAlpha(*out));
}

TEST(Image, CompositeKeepsTheBaseOutsideTheDrawnImage) {
    const Image base = solidImage({20, 20}, {0, 0, 1, 1}).value();
    const Image top = solidImage({4, 4}, {1, 0, 0, 0.5}).value();
    auto out = composite(base, top, {5, 5, 4, 4});
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->bitmap().pixelAt(0, 0), kBlue);
    // The drawn square covers pixels 5 to 8, so (9, 9) is the first one outside it on the
    // diagonal.
    EXPECT_EQ(out->bitmap().pixelAt(9, 9), kBlue);
    const Pixel mixed = *out->bitmap().pixelAt(6, 6);  // half red over blue
    EXPECT_NEAR(mixed.r, 128, 1);
    EXPECT_NEAR(mixed.b, 127, 1);
    EXPECT_EQ(mixed.a, 255);
    EXPECT_FALSE(composite(Image(), top, {0, 0, 1, 1}).ok());
}

}  // namespace
}  // namespace pf::gfx

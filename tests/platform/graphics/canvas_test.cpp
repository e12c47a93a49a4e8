#include "platform/graphics/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "platform/graphics/cairo_bridge.h"
#include "tests/platform/graphics/fixtures.h"
#include "support/thread_time.h"

namespace pf::gfx {
namespace {

using testing::kBlue;
using testing::kClear;
using testing::kRed;

constexpr Rgba kRedColor{1, 0, 0, 1};

// Every pixel of the image is `inside` within the pixel rectangle and `outside` elsewhere.
void expectOnly(const Image& img, const Rect& pixels, const Pixel& inside, const Pixel& outside = kClear) {
    int wrong = 0;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x) {
            const Pixel want = pixels.contains({x + 0.5, y + 0.5}) ? inside : outside;
            if (img.bitmap().pixelAt(x, y) != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(Canvas, FilledRectangleChangesExactlyItsPixels) {
    struct Case {
        double scale;
        Rect points;
        Rect pixels;
    } cases[] = {
        {1, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {2, {1, 1.5, 2, 2}, {2, 3, 4, 4}},
        {3, {0, 0, 10, 1}, {0, 0, 30, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        auto canvas = Canvas::create({10, 10}, c.scale);
        ASSERT_TRUE(canvas.ok());
        EXPECT_EQ(canvas->size(), (Size{10, 10}));
        canvas->fillRect(c.points, kRedColor);
        const Image img = canvas->makeImage();
        EXPECT_EQ(img.pixelWidth(), 10 * c.scale);
        EXPECT_EQ(img.scale(), c.scale);
        expectOnly(img, c.pixels, kRed);
    }
}

TEST(Canvas, TransformClipAndSaveRestore) {
    auto canvas = Canvas::create({20, 20});
    ASSERT_TRUE(canvas.ok());
    canvas->save();
    canvas->translate(10, 0);
    canvas->scaleBy(2, 1);
    EXPECT_EQ(canvas->transform(), (AffineTransform{2, 0, 0, 1, 10, 0}));
    canvas->clipRect({0, 0, 3, 4});
    canvas->fillRect({0, 0, 100, 100}, kRedColor);  // only the clip, (10,0)-(16,4), is painted
    canvas->restore();
    EXPECT_TRUE(canvas->transform().isIdentity());
    canvas->fillRect({0, 10, 20, 10}, {0, 0, 1, 1});  // clip gone after restore
    const Image img = canvas->makeImage();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const Pixel want = y >= 10 ? kBlue : (x >= 10 && x < 16 && y < 4) ? kRed : kClear;
            ASSERT_EQ(img.bitmap().pixelAt(x, y), want) << x << "," << y;
        }
}

TEST(Canvas, FlatteningTransformsHideDrawingOnlyUntilRestore) {
    auto canvas = Canvas::create({10, 10});
    ASSERT_TRUE(canvas.ok());
    canvas->restore();  // unbalanced: ignored
    for (const AffineTransform& t : {AffineTransform::scaling(0, 1), AffineTransform::translation(NAN, 0)}) {
        canvas->save();
        canvas->concat(t);
        canvas->fillRect({0, 0, 10, 10}, kRedColor);
        canvas->save();
        canvas->restore();  // still flattened inside the nested level
        canvas->fillRect({0, 0, 10, 10}, kRedColor);
        canvas->restore();
    }
    canvas->fillRect({0, 0, 2, 2}, {0, 0, 1, 1});
    expectOnly(canvas->makeImage(), {0, 0, 2, 2}, kBlue);
}

TEST(Canvas, ShapesAndStrokesPaintWhereExpected) {
    auto canvas = Canvas::create({40, 40});
    ASSERT_TRUE(canvas.ok());
    canvas->fillCircle({10, 10}, 8, kRedColor);
    canvas->strokeRoundedRect({22, 2, 16, 16}, 4, kRedColor, 2);
    canvas->strokeLine({0, 30}, {40, 30}, {0, 0, 1, 1}, {2});
    canvas->fill(Path().moveTo({2, 34}).lineTo({12, 34}).lineTo({2, 40}).close(), kRedColor);
    canvas->strokeArc({30, 30}, 5, 0, M_PI, true, kRedColor, {2, LineCap::Round});
    const Bitmap b = canvas->makeImage().bitmap();
    EXPECT_EQ(b.pixelAt(10, 10), kRed);     // circle centre
    EXPECT_EQ(b.pixelAt(1, 1), kClear);     // circle's bounding corner stays empty
    EXPECT_EQ(b.pixelAt(30, 2), kRed);      // rounded rect top edge
    EXPECT_EQ(b.pixelAt(30, 10), kClear);   // stroked, so hollow
    EXPECT_EQ(b.pixelAt(21, 1), kClear);    // rounded corner cut off
    EXPECT_EQ(b.pixelAt(5, 29), kBlue);     // line 2 wide centred on y = 30
    EXPECT_EQ(b.pixelAt(5, 27), kClear);
    EXPECT_EQ(b.pixelAt(3, 36), kRed);      // triangle
    EXPECT_EQ(b.pixelAt(11, 39), kClear);
    EXPECT_EQ(b.pixelAt(29, 34), kRed);     // lower half of the arc (angles grow towards +y)
    EXPECT_EQ(b.pixelAt(30, 25), kClear);
}

TEST(Canvas, LinearGradientRunsBetweenItsPoints) {
    auto canvas = Canvas::create({101, 4});
    ASSERT_TRUE(canvas.ok());
    canvas->fillLinearGradient(Path::rect({0, 0, 101, 4}), {10, 0}, {90, 0},
                               {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}});
    const Bitmap b = canvas->makeImage().bitmap();
    EXPECT_EQ(b.pixelAt(0, 0), kRed);    // padded before the start
    EXPECT_EQ(b.pixelAt(100, 3), kBlue); // and after the end
    const Pixel mid = *b.pixelAt(50, 2);
    EXPECT_NEAR(mid.r, 128, 3);
    EXPECT_NEAR(mid.b, 128, 3);
    EXPECT_LT(b.pixelAt(30, 0)->b, b.pixelAt(70, 0)->b);
}

TEST(Canvas, UnpaddedGradientPaintsNothingBeyondItsPoints) {
    auto canvas = Canvas::create({101, 4});
    ASSERT_TRUE(canvas.ok());
    canvas->fillLinearGradient(Path::rect({0, 0, 101, 4}), {10, 0}, {90, 0}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}},
                               false);
    const Bitmap b = canvas->makeImage().bitmap();
    EXPECT_EQ(b.pixelAt(5, 0), kClear);
    EXPECT_EQ(b.pixelAt(95, 3), kClear);
    EXPECT_EQ(b.pixelAt(11, 2)->a, 255);
    EXPECT_GT(b.pixelAt(11, 2)->r, 240);
    EXPECT_GT(b.pixelAt(89, 2)->b, 240);
}

TEST(Canvas, DashedStrokeSkipsItsGapsAndLeavesLaterStrokesSolid) {
    auto canvas = Canvas::create({20, 6});
    ASSERT_TRUE(canvas.ok());
    canvas->strokeLine({0, 1}, {20, 1}, kRedColor, {.width = 2, .dash = {2, 2}});
    canvas->strokeLine({0, 4}, {20, 4}, kRedColor, {2});
    const Bitmap b = canvas->makeImage().bitmap();
    for (int x : {0, 1, 4, 5, 8, 9}) EXPECT_EQ(b.pixelAt(x, 1), kRed) << x;
    for (int x : {2, 3, 6, 7, 10, 11}) EXPECT_EQ(b.pixelAt(x, 1), kClear) << x;
    for (int x = 0; x < 20; ++x) EXPECT_EQ(b.pixelAt(x, 4), kRed) << x;
}

TEST(Canvas, DrawsImagesUnderTheTransformAndStartsFromABase) {
    const Image base = solidImage({8, 8}, {0, 0, 1, 1}, 2).value();  // 16 x 16 pixels
    auto canvas = Canvas::create(base);
    ASSERT_TRUE(canvas.ok());
    EXPECT_EQ(canvas->scale(), 2);
    canvas->translate(4, 4);
    canvas->drawImage(solidImage({1, 1}, kRedColor).value(), {0, 0, 2, 2});
    const Image img = canvas->makeImage();
    expectOnly(img, {8, 8, 4, 4}, kRed, kBlue);
    // A half-transparent draw mixes with what is there.
    auto again = Canvas::create(img);
    again->drawPixels(solidImage({1, 1}, kRedColor).value(), {0, 0, 1, 1}, 0.5);
    const Pixel mixed = *again->makeImage().bitmap().pixelAt(0, 0);
    EXPECT_NEAR(mixed.r, 128, 1);
    EXPECT_NEAR(mixed.b, 127, 1);
}

TEST(Canvas, QuadraticCurveBendsTowardsItsControlPointFromTheCurrentPoint) {
    // The current point is where the last segment ended: a closed sub-path returns to its start.
    EXPECT_EQ(Path().currentPoint(), (Point{0, 0}));
    EXPECT_EQ(Path().moveTo({3, 4}).lineTo({9, 4}).close().currentPoint(), (Point{3, 4}));
    const Point arcEnd = Path().arc({10, 10}, 5, 0, M_PI / 2).currentPoint();
    EXPECT_NEAR(arcEnd.x, 10, 1e-9);
    EXPECT_NEAR(arcEnd.y, 15, 1e-9);

    // A bowl: down the left side, a quadratic curve through (20, 35) (halfway to its control
    // point at y 50), up the right side.
    auto canvas = Canvas::create({40, 50});
    ASSERT_TRUE(canvas.ok());
    canvas->fill(Path().moveTo({0, 0}).lineTo({0, 20}).quadCurveTo({20, 50}, {40, 20}).lineTo({40, 0}).close(),
                 kRedColor);
    const Bitmap b = canvas->makeImage().bitmap();
    EXPECT_EQ(b.pixelAt(20, 33), kRed);    // just above the curve's lowest point
    EXPECT_EQ(b.pixelAt(20, 37), kClear);  // just below it: the control point itself is not reached
    EXPECT_EQ(b.pixelAt(1, 25), kClear);   // the curve leaves the side at once
}

TEST(Canvas, PatternsRepeatLayersFadeAsAWholeAndClearingMakesTransparent) {
    // A 2 x 1 tile, red then blue, repeated from the origin of the current space.
    const Image tile = testing::paintedImage(2, 1, [](int x, int) { return x == 0 ? kRed : kBlue; });
    auto canvas = Canvas::create({10, 10});
    ASSERT_TRUE(canvas.ok());
    canvas->save();
    canvas->translate(1, 0);
    canvas->fillPattern(Path::rect({0, 0, 6, 2}), tile);
    canvas->restore();
    const Bitmap b = canvas->makeImage().bitmap();
    EXPECT_EQ(b.pixelAt(0, 0), kClear);
    EXPECT_EQ(b.pixelAt(1, 0), kRed);
    EXPECT_EQ(b.pixelAt(2, 1), kBlue);
    EXPECT_EQ(b.pixelAt(5, 0), kRed);
    EXPECT_EQ(b.pixelAt(7, 0), kClear);

    // Two overlapping red squares in a half-transparent layer: the overlap is no darker.
    auto layered = Canvas::create({10, 10});
    layered->beginLayer(0.5);
    layered->fillRect({0, 0, 6, 6}, kRedColor);
    layered->fillRect({3, 3, 6, 6}, kRedColor);
    layered->endLayer();
    layered->endLayer();  // unbalanced: ignored
    layered->fillRect({0, 8, 10, 2}, kRedColor);
    layered->clearRect({0, 9, 10, 1});
    const Bitmap l = layered->makeImage().bitmap();
    EXPECT_NEAR(l.pixelAt(1, 1)->a, 128, 1);
    EXPECT_EQ(l.pixelAt(4, 4), l.pixelAt(1, 1));
    EXPECT_EQ(l.pixelAt(5, 8), kRed);    // drawn after the layer, at full strength
    EXPECT_EQ(l.pixelAt(5, 9), kClear);  // cleared again
}

// ---- Text ----

TEST(Text, ChineseUsesRealCjkMetrics) {
    const double size = 17;
    const Size chinese = measureText("城市通卡服务中心", size, false);
    const Size latin = measureText("abcdefgh", size, false);
    // CJK ideographs are one em wide each in the CJK font.
    EXPECT_NEAR(chinese.width, 8 * size, 8 * size * 0.05);
    EXPECT_GT(chinese.width, latin.width);
    // A real line height: more than the font size, less than twice it.
    EXPECT_GT(chinese.height, size);
    EXPECT_LT(chinese.height, 2 * size);
    EXPECT_GT(measureText("abcdefgh", size, true).width, latin.width);
    EXPECT_NEAR(measureText("城市", 34, false).width, 2 * measureText("城市", 17, false).width, 0.5);
    EXPECT_EQ(measureText("", size, false), (Size{0, 0}));
}

TEST(Text, WrapsAtTheWidthAndStopsAtTheLineLimit) {
    const double size = 17;
    const std::string text = "城市通卡服务中心城市通卡服务中心城市通卡服务中心";  // 24 ideographs
    const double line = measureText("城", size, false).height;
    const Size wrapped = measureText(text, size, false, 100);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_NEAR(wrapped.height, 5 * line, 1);  // five to a line at 17 pt
    EXPECT_NEAR(measureText(text, size, false, 100, 2).height, 2 * line, 1);
    EXPECT_NEAR(measureText(text, size, false, 100, 9).height, 5 * line, 1);
    EXPECT_NEAR(measureText("第一行\n第二行", size, false, 0, 0).height, 2 * line, 1);
    EXPECT_NEAR(measureText("第一行\n第二行", size, false, 0, 1).height, line, 1);
    // Latin words wrap whole; an over-long word still breaks to fit.
    EXPECT_LE(measureText("supercalifragilistic", size, false, 40).width, 40);
}

// Mended fault: text laid out to show a few lines cost as much as the whole text, and one long word costs the
// square of its length (minutes for 100,000 letters). Only what the lines can show is laid out now: the measure and
// the drawing of three lines of a 100,000-letter word (and of words of a few letters) take a moment and come out as
// those of a few hundred letters do, ellipsis included.
TEST(Text, ALineLimitedLayoutCostsWhatItsLinesShow) {
    const double size = 13;
    for (const std::string unit : {"x", "城", "ab "}) {
        SCOPED_TRACE(unit);
        std::string whole, part;
        while (whole.size() < 100000) whole += unit;
        while (part.size() < 300) part += unit;
        const double before = testing_support::threadSeconds();
        const Size measured = measureText(whole, size, false, 238, 3);
        auto drawn = [&](const std::string& text) {
            auto canvas = Canvas::create({238, 60}, 2);
            canvas->drawText(text, {0, 0, 238, 60}, size, false, {0, 0, 0, 1}, TextAlign::Left, 3);
            return canvas->makeImage();
        };
        const Image wholeImage = drawn(whole);
        EXPECT_LT(testing_support::threadSeconds() - before, 1.0);
        EXPECT_EQ(measured, measureText(part, size, false, 238, 3));
        const Image partImage = drawn(part);
        int differing = 0;
        for (int y = 0; y < wholeImage.pixelHeight(); ++y)
            for (int x = 0; x < wholeImage.pixelWidth(); ++x)
                differing += wholeImage.bitmap().pixelAt(x, y) != partImage.bitmap().pixelAt(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// What a text drawing tells of itself is what it put on the canvas: the characters its lines show, "…" where it was
// cut (an ellipsis drawn, lines left out below the last one shown, a single line cut at its side), and its lines.
TEST(Text, ADrawingTellsWhatItShowedAndHowItWasCut) {
    const std::string longLine = "连接手表失败，请确保手表在手机附近且手机蓝牙处于打开状态后重试。";
    const struct {
        const char* what;
        std::string text;
        double width;
        int lines;
        LineBreak mode;
        bool ellipsis, dropped, clipped;
        int shownLines;
    } cases[] = {
        {"fits", "城市通卡", 200, 1, LineBreak::TruncateTail, false, false, false, 1},
        {"two paragraphs that fit", "城市\n通卡", 200, 2, LineBreak::TruncateTail, false, false, false, 2},
        {"an ellipsis at the end", longLine, 120, 1, LineBreak::TruncateTail, true, false, false, 1},
        {"lines left out", longLine, 120, 2, LineBreak::WordWrap, false, true, false, 2},
        {"one line cut at its side", longLine, 120, 1, LineBreak::Clip, false, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto canvas = Canvas::create({240, 80});
        const DrawnText drawn =
            canvas->drawText(c.text, {0, 0, c.width, 80}, 15, false, {0, 0, 0, 1}, TextAlign::Left, c.lines, c.mode);
        EXPECT_EQ(drawn.ellipsis, c.ellipsis);
        EXPECT_EQ(drawn.linesDropped, c.dropped);
        EXPECT_EQ(drawn.clipped, c.clipped);
        EXPECT_EQ(drawn.lines, c.shownLines);
        EXPECT_LE(drawn.rect.width(), c.width + 0.5);
        if (!drawn.cut()) {
            EXPECT_EQ(drawn.shown, c.text);
            continue;
        }
        // What shows is the text's beginning, then the ellipsis.
        ASSERT_TRUE(drawn.shown.ends_with("\u2026")) << drawn.shown;
        const std::string kept = drawn.shown.substr(0, drawn.shown.size() - std::string("\u2026").size());
        EXPECT_GT(kept.size(), 0u);
        EXPECT_EQ(c.text.substr(0, kept.size()), kept) << drawn.shown;
    }
}

// What lies behind the next drawing, read through an open layer as it will come out once put down.
TEST(Canvas, ColoursUnderARectangleComeOutThroughTheOpenLayers) {
    auto canvas = Canvas::create({10, 10});
    canvas->fillRect({0, 0, 10, 10}, {1, 1, 1, 1});
    canvas->beginLayer(0.5);
    canvas->fillRect({0, 0, 5, 10}, {0, 0, 0, 1});
    const auto pixels = canvas->pixelsIn({0, 0, 10, 10}, 4);
    ASSERT_EQ(pixels.size(), 4u);
    const auto colours = canvas->colorsAt(pixels);
    EXPECT_DOUBLE_EQ(canvas->layerAlpha(), 0.5);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(colours[i].r, pixels[i].x < 5 ? 0.5 : 1, 0.01);
        EXPECT_NEAR(colours[i].a, 1, 0.01);
    }
    canvas->endLayer();
    EXPECT_DOUBLE_EQ(canvas->layerAlpha(), 1);
}

TEST(Text, DrawnTextInksOnlyItsRectangleAndFollowsAlignment) {
    auto inkSpan = [](TextAlign align) {
        auto canvas = Canvas::create({200, 40}, 2);
        canvas->drawText("城市通卡", {20, 10, 160, 24}, 17, false, {0, 0, 0, 1}, align);
        const Image img = canvas->makeImage();
        int minX = 1 << 20, maxX = -1, outside = 0;
        for (int y = 0; y < img.pixelHeight(); ++y)
            for (int x = 0; x < img.pixelWidth(); ++x) {
                if (img.bitmap().pixelAt(x, y)->a == 0) continue;
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                if (x < 40 || x >= 360 || y < 20 || y >= 68) ++outside;
            }
        EXPECT_EQ(outside, 0);
        return std::pair{minX / 2.0, maxX / 2.0};
    };
    const auto left = inkSpan(TextAlign::Left), center = inkSpan(TextAlign::Center), right = inkSpan(TextAlign::Right);
    ASSERT_GE(left.second, 0) << "no ink";
    const double textWidth = measureText("城市通卡", 17, false).width;
    EXPECT_NEAR(left.first, 20, 3);
    EXPECT_NEAR(right.second, 180, 3);
    EXPECT_NEAR(center.first, 100 - textWidth / 2, 3);
}

// An image's pixels are put into the drawing format once, the first time it is drawn, and every copy of the image
// draws from that conversion; a copy with another orientation has its own.
TEST(Canvas, AnImageIsConvertedForDrawingOnceAndEveryCopyDrawsFromIt) {
    const Image source = testing::coordinateImage(6, 4);
    const Image copy = source;
    auto drawn = [](const Image& image) {
        auto canvas = Canvas::create({6, 4}).value();
        canvas.drawImage(image, {0, 0, 6, 4});
        return canvas.makeImage();
    };
    ASSERT_TRUE(source.surfaceCache());
    EXPECT_TRUE(source.surfaceCache()->words.empty());
    const Image first = drawn(source);
    ASSERT_EQ(source.surfaceCache()->words.size(), 24u);
    const std::uint32_t* converted = source.surfaceCache()->words.data();
    const Image second = drawn(copy);
    EXPECT_EQ(copy.surfaceCache(), source.surfaceCache());
    EXPECT_EQ(source.surfaceCache()->words.data(), converted);
    EXPECT_EQ(first.bitmap().pixels, source.bitmap().pixels);
    EXPECT_EQ(second.bitmap().pixels, source.bitmap().pixels);

    const Image turned = source.withOrientation(Orientation::Down);
    EXPECT_NE(turned.surfaceCache(), source.surfaceCache());
    EXPECT_EQ(drawn(turned).bitmap().pixelAt(0, 0), source.bitmap().pixelAt(5, 3));
    auto pattern = Canvas::create({6, 4}).value();
    pattern.fillPattern(Path::rect({0, 0, 6, 4}), source);
    EXPECT_EQ(pattern.makeImage().bitmap().pixels, source.bitmap().pixels);
    EXPECT_EQ(resize(source, 6, 4).value().bitmap().pixels, source.bitmap().pixels);

    // A malformed bitmap is neither converted nor drawn.
    Bitmap broken;
    broken.width = broken.height = 2;
    const Image bad{broken};
    const Image nothing = drawn(bad);
    EXPECT_TRUE(bad.surfaceCache()->words.empty());
    EXPECT_EQ(nothing.bitmap().pixelAt(0, 0), kClear);
}

// What the canvas drew, read back as the conversion of a finished surface always read it.
Bitmap convertedOnce(const std::function<void(cairo_t*)>& draw, int width, int height, double scale) {
    detail::SurfacePtr surface = detail::newSurface(width, height);
    {
        detail::ContextPtr cr(cairo_create(surface.get()));
        draw(cr.get());
    }
    return detail::bitmapFromSurface(surface.get(), scale);
}

TEST(Canvas, ADrawnImageMakesItsPixelsOnTheFirstReadOnceForEveryThreadAndCopy) {
    // Half-transparent, uneven colours, so a swapped or unpremultiplied channel shows.
    const Rgba color{0.2, 0.6, 0.9, 0.7};
    auto draw = [&](Canvas& canvas) {
        canvas.fillRect({0, 0, 6, 4}, color);
        canvas.fillRect({1, 1, 2, 1}, kRedColor);
    };
    const Bitmap expected = convertedOnce(
        [&](cairo_t* cr) {
            cairo_scale(cr, 2, 2);
            cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
            cairo_rectangle(cr, 0, 0, 6, 4);
            cairo_fill(cr);
            cairo_set_source_rgba(cr, 1, 0, 0, 1);
            cairo_rectangle(cr, 1, 1, 2, 1);
            cairo_fill(cr);
        },
        12, 8, 2);

    auto canvas = Canvas::create({6, 4}, 2).value();
    draw(canvas);
    const Image made = canvas.makeImage();
    // The canvas draws on; what it made keeps what was drawn then.
    canvas.fillRect({0, 0, 6, 4}, {0, 0, 0, 1});
    auto other = Canvas::create({6, 4}, 2).value();
    draw(other);
    const Image taken = std::move(other).takeImage();

    for (const Image* image : {&made, &taken}) {
        ASSERT_TRUE(image->surfaceCache());
        // Size and scale are known, and the image is drawn, without its bitmap.
        EXPECT_EQ(image->pixelWidth(), 12);
        EXPECT_EQ(image->pixelHeight(), 8);
        EXPECT_EQ(image->scale(), 2);
        EXPECT_EQ(image->size(), (Size{6, 4}));
        EXPECT_TRUE(image->isValid());
        auto shown = Canvas::create({6, 4}, 2).value();
        shown.drawImage(*image, {0, 0, 6, 4});
        EXPECT_FALSE(image->surfaceCache()->bitmap);

        // Many threads read copies at once: one bitmap, the same for all.
        const Image copy = *image;
        std::vector<const Bitmap*> seen(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i, copy] { seen[i] = &copy.bitmap(); });
        for (auto& t : threads) t.join();
        for (const Bitmap* b : seen) EXPECT_EQ(b, &image->bitmap());
        EXPECT_EQ(image->bitmap().pixels, expected.pixels);
        EXPECT_EQ(image->bitmap().width, 12);
        EXPECT_EQ(image->bitmap().scale, 2);
        EXPECT_EQ(image->bitmapPtr(), copy.bitmapPtr());
        // What it shows is what it holds.
        EXPECT_EQ(std::move(shown).takeImage().bitmap().pixels, expected.pixels);
    }
    EXPECT_EQ(made.bitmap().pixelAt(2, 2), kRed);
    EXPECT_EQ(canvas.makeImage().bitmap().pixelAt(2, 2), (Pixel{0, 0, 0, 255}));
}

// A picture whose edges are transparent (a disc inside its square) paints the same with or without the padding
// and the clip to its rectangle, wherever the rule lets it go without them; so does an opaque one put down
// unscaled on whole pixels.
TEST(Canvas, PaintingWithoutPaddingGivesTheSamePixelsWhereverItIsAllowed) {
    const Image disc = [] {
        auto c = Canvas::create({40, 40}).value();
        c.fillCircle({20, 20}, 14, {0.9, 0.3, 0.1, 1});  // 6 transparent rings around it
        return c.makeImage();
    }();
    const Image opaque = testing::coordinateImage(20, 12);
    ASSERT_EQ(detail::clearMargin(disc), 6);
    ASSERT_EQ(detail::clearMargin(opaque), 0);
    struct Case {
        const char* name;
        const Image* image;
        double angle, sx, sy, tx, ty, alpha;
        bool unpadded;
    } cases[] = {
        {"enlarged and turned", &disc, 0.3, 1.8, 1.8, 10.3, 5.7, 1, true},
        {"shrunk a little and turned back", &disc, -0.6, 0.8, 0.8, 30.5, 20.25, 1, true},
        {"stretched unevenly, half shown", &disc, 1.2, 2.5, 1.1, 50, 10, 0.6, true},
        {"enlarged, square to the pixels", &disc, 0, 3, 3, 0.4, 0.6, 1, true},
        {"shrunk more: too far for the rings", &disc, 0.2, 0.4, 0.4, 7, 9, 1, false},
        {"opaque, unscaled on whole pixels", &opaque, 0, 1, 1, 13, 4, 0.8, true},
        {"opaque, unscaled off whole pixels", &opaque, 0, 1, 1, 13.5, 4, 1, false},
        {"opaque, enlarged", &opaque, 0, 1.5, 1.5, 13, 4, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detail::SurfacePtr source = detail::cachedSurface(*c.image);
        const int w = c.image->pixelWidth(), h = c.image->pixelHeight();
        // Padded and cut to its rectangle, as every picture was painted before.
        auto paint = [&](bool padded, bool* unpadded) {
            detail::SurfacePtr target = detail::newSurface(120, 90);
            detail::ContextPtr cr(cairo_create(target.get()));
            // Something under the picture for it to mix with.
            cairo_set_source_rgba(cr.get(), 0.1, 0.5, 0.3, 0.6);
            cairo_paint(cr.get());
            cairo_translate(cr.get(), c.tx, c.ty);
            cairo_rotate(cr.get(), c.angle);
            cairo_scale(cr.get(), c.sx, c.sy);
            if (padded) {
                cairo_set_source_surface(cr.get(), source.get(), 0, 0);
                cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
                cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
                cairo_rectangle(cr.get(), 0, 0, w, h);
                cairo_clip(cr.get());
                cairo_paint_with_alpha(cr.get(), c.alpha);
            } else {
                *unpadded = detail::paddingChangesNothing(cr.get(), detail::clearMargin(*c.image));
                detail::paintBitmap(cr.get(), source.get(), w, h, c.alpha, detail::clearMargin(*c.image));
            }
            cr.reset();
            return detail::bitmapFromSurface(target.get(), 1).pixels;
        };
        bool unpadded = false;
        const auto fast = paint(false, &unpadded);
        EXPECT_EQ(unpadded, c.unpadded);
        EXPECT_TRUE(fast == paint(true, nullptr));
    }
}

}  // namespace
}  // namespace pf::gfx

#include "platform/ui/render.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/controls.h"
#include "tests/platform/ui/ui_fixture.h"

namespace pf::ui::test {
namespace {

using gfx::Pixel;

constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kClear{0, 0, 0, 0};

Pixel at(const gfx::Image& image, int x, int y) { return image.bitmap().pixelAt(x, y).value_or(Pixel{1, 2, 3, 4}); }

// Pixels of the rectangle that are not `background`.
int inked(const gfx::Image& image, Rect r, Pixel background) {
    int n = 0;
    for (int y = static_cast<int>(r.y()); y < static_cast<int>(r.maxY()); ++y)
        for (int x = static_cast<int>(r.x()); x < static_cast<int>(r.maxX()); ++x)
            if (at(image, x, y) != background) ++n;
    return n;
}

ViewPtr box(Rect frame, Color color) {
    auto v = std::make_shared<View>(frame);
    v->setBackgroundColor(color);
    return v;
}

gfx::Image solid(int w, int h, Pixel p) {
    return gfx::solidImage({double(w), double(h)}, {p.r / 255.0, p.g / 255.0, p.b / 255.0, p.a / 255.0}).value();
}

TEST_F(UiTest, RenderedTreeShowsBackgroundsSubviewsAndTextWhereTheyAre) {
    auto root = box({0, 0, 120, 60}, Color::white());
    root->addSubview(box({10, 10, 20, 20}, Color::rgb(1, 0, 0)));
    auto hidden = box({40, 10, 10, 10}, Color::rgb(0, 0, 1));
    hidden->setHidden(true);
    root->addSubview(hidden);
    auto label = std::make_shared<Label>(Rect{60, 5, 50, 40});
    label->setText("北京");
    label->setFont(Font::system(20));
    label->setTextColor(Color::black());
    root->addSubview(label);
    // The whole tree is drawn where the root is, whatever its own frame says.
    root->setFrame({500, 500, 120, 60});

    auto image = renderView(*root, 2);
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(image->pixelWidth(), 240);
    EXPECT_EQ(image->pixelHeight(), 120);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(at(*image, 2, 2), kWhite);
    EXPECT_EQ(at(*image, 30, 30), kRed);   // (15, 15) in points
    EXPECT_EQ(at(*image, 61, 21), kWhite);  // the hidden view draws nothing
    // The label's text inks its box, centred vertically, and nothing outside it.
    EXPECT_GT(inked(*image, {120, 10, 100, 80}, kWhite), 100);
    EXPECT_EQ(inked(*image, {120, 0, 100, 10}, kWhite), 0);
    EXPECT_EQ(inked(*image, {120, 80, 100, 10}, kWhite), 0);

    auto empty = std::make_shared<View>();
    EXPECT_FALSE(renderView(*empty).ok());
}

TEST_F(UiTest, RenderedViewsFollowTransformsAlphaClippingCornersAndBorders) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    // A 40 x 10 bar turned a quarter turn about its centre (50, 15) stands upright.
    auto bar = box({30, 10, 40, 10}, Color::rgb(1, 0, 0));
    bar->setTransform(Transform::rotate(M_PI / 2));
    root->addSubview(bar);
    // Half-transparent: a parent and its child fade together.
    auto faded = box({0, 60, 20, 20}, Color::rgb(0, 0, 1));
    faded->addSubview(box({0, 0, 10, 10}, Color::rgb(0, 0, 1)));
    faded->setAlpha(0.5);
    root->addSubview(faded);
    // Clipped with rounded corners: the child's corner is cut away with the parent's.
    auto rounded = box({60, 60, 30, 30}, Color::rgb(1, 0, 0));
    rounded->layer().cornerRadius = 10;
    rounded->layer().masksToBounds = true;
    rounded->addSubview(box({-10, -10, 50, 50}, Color::rgb(0, 0, 1)));
    root->addSubview(rounded);
    // A border is drawn over the subviews, inside the outline.
    auto framed = box({30, 60, 20, 20}, Color::white());
    framed->layer().borderWidth = 2;
    framed->layer().borderColor = Color::rgb(1, 0, 0);
    framed->addSubview(box({0, 0, 20, 20}, Color::rgb(0, 0, 1)));
    root->addSubview(framed);

    auto image = renderView(*root);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(at(*image, 50, 1), kRed);  // the turned bar runs from y -5 to y 35
    EXPECT_EQ(at(*image, 50, 33), kRed);
    EXPECT_EQ(at(*image, 50, 36), kClear);
    EXPECT_EQ(at(*image, 35, 15), kClear);  // where the bar was before it turned
    EXPECT_EQ(at(*image, 5, 65), at(*image, 15, 75));  // no darker where the child overlaps
    EXPECT_NEAR(at(*image, 5, 65).a, 128, 1);
    EXPECT_EQ(at(*image, 60, 60), kClear);  // the corner is cut
    EXPECT_EQ(at(*image, 75, 75), kBlue);
    EXPECT_EQ(at(*image, 89, 75), kBlue);  // the child is cut to the parent's bounds...
    EXPECT_EQ(at(*image, 91, 75), kClear);
    EXPECT_EQ(at(*image, 30, 70), kRed);   // ...and the border is above the child
    EXPECT_EQ(at(*image, 40, 70), kBlue);
}

TEST_F(UiTest, RenderedImagesPatternsButtonsAndFieldsShowTheirPixels) {
    auto root = box({0, 0, 100, 100}, Color::white());
    // An image view fitting a 20 x 10 red picture into 40 x 40: 40 x 20 in the middle.
    auto picture = std::make_shared<ImageView>(imageWithPixels(solid(20, 10, kRed), "red"));
    picture->setFrame({0, 0, 40, 40});
    picture->setContentMode(1);
    root->addSubview(picture);
    // A pattern background: a 2 x 1 tile, red then blue, from the view's corner.
    gfx::Bitmap tile = gfx::Bitmap::make(2, 1).value();
    tile.row(0)[0] = 255, tile.row(0)[3] = 255, tile.row(0)[6] = 255, tile.row(0)[7] = 255;
    auto patterned = std::make_shared<View>(Rect{51, 0, 10, 4});
    patterned->setBackgroundPatternImage(imageWithPixels(gfx::Image(std::move(tile))));
    root->addSubview(patterned);
    // A button's title in its title colour; a text field's placeholder in grey.
    auto button = std::make_shared<Button>(Rect{0, 50, 100, 20});
    button->setTitle("确定");
    button->setTitleColor(Color::rgb(0, 0, 1));
    root->addSubview(button);
    auto field = std::make_shared<TextField>(Rect{0, 75, 100, 20});
    field->setPlaceholder("手机号");
    root->addSubview(field);

    auto image = renderView(*root);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(at(*image, 20, 5), kWhite);
    EXPECT_EQ(at(*image, 2, 12), kRed);
    EXPECT_EQ(at(*image, 38, 28), kRed);
    EXPECT_EQ(at(*image, 20, 35), kWhite);
    EXPECT_EQ(at(*image, 51, 0), kRed);
    EXPECT_EQ(at(*image, 52, 3), kBlue);
    EXPECT_EQ(at(*image, 59, 1), kRed);
    EXPECT_EQ(at(*image, 60, 1), kBlue);
    EXPECT_EQ(at(*image, 61, 1), kWhite);
    int blue = 0, grey = 0;
    for (int y = 50; y < 70; ++y)
        for (int x = 0; x < 100; ++x) blue += at(*image, x, y).b > 200 && at(*image, x, y).r < 100;
    for (int y = 75; y < 95; ++y)
        for (int x = 0; x < 100; ++x) {
            const Pixel p = at(*image, x, y);
            grey += p != kWhite && p.r == p.g && p.g == p.b;
        }
    EXPECT_GT(blue, 20);
    EXPECT_GT(grey, 20);

    // A named image is what the package provides under that name.
    EXPECT_EQ(imagePixels(imageNamed("logo")), nullptr);
    provideNamedImage("logo", solid(3, 2, kRed));
    const Image logo = imageNamed("logo");
    ASSERT_NE(imagePixels(logo), nullptr);
    EXPECT_EQ(logo->name, "logo");
    EXPECT_EQ(logo->size, (Size{3, 2}));
}

TEST_F(UiTest, ShadowsFallUnderTheViewAlongTheirPathAndNotWhenClipped) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto casting = box({10, 10, 20, 20}, Color::white());
    casting->layer().shadow = Shadow{Color::black(), 1, {10, 10}, 5};
    root->addSubview(casting);
    // A clear view casts along its path only.
    auto shaped = std::make_shared<View>(Rect{50, 10, 20, 20});
    shaped->layer().shadow = Shadow{Color::black(), 0.5, {0, 0}, 5};
    shaped->layer().shadowPath = gfx::Path::rect({0, 25, 20, 5});
    root->addSubview(shaped);
    auto clipped = box({10, 60, 20, 20}, Color::white());
    clipped->layer().shadow = Shadow{Color::black(), 1, {10, 10}, 5};
    clipped->setClipsToBounds(true);
    root->addSubview(clipped);

    auto image = renderView(*root);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(at(*image, 20, 20), kWhite);                     // the view over its shadow
    EXPECT_EQ(at(*image, 35, 35), (Pixel{0, 0, 0, 255}));      // the shadow beside it
    EXPECT_EQ(at(*image, 60, 20), kClear);
    EXPECT_NEAR(at(*image, 60, 37).a, 128, 1);
    EXPECT_EQ(at(*image, 35, 85), kClear);
}

}  // namespace
}  // namespace pf::ui::test

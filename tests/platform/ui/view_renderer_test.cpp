// The view renderer: a view tree drawn into a picture, read back pixel by pixel.
#include "ui_fixture.h"

#include <cmath>

#include "platform/graphics/image.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_renderer.h"

namespace pf::ui::test {
namespace {

using gfx::Pixel;

const Pixel kWhite{255, 255, 255, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
const Pixel kGreen{0, 255, 0, 255};

// Compares channel by channel, alpha included, and the limit itself still passes: against 255, a
// value of 247 is near at the default tolerance and 246 is not.
bool near(const Pixel& a, const Pixel& b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

// The shown pixel at (x, y) in points of a picture drawn at `scale`.
Pixel at(const gfx::Image& image, double x, double y) {
    // Points become pixels by multiplying and cutting off the fraction: at scale 2 the point
    // (10.5, 10.5) reads pixel (21, 21), at scale 1 it reads (10, 10).
    const double s = image.scale();
    // Where pixelAt has no pixel to give, a default Pixel takes its place, so a bad coordinate
    // shows up in the caller's comparison, not here.
    return image.bitmap().pixelAt(static_cast<int>(x * s), static_cast<int>(y * s)).value_or(Pixel{});
}

// How many pixels inside the rectangle (points) differ from white.
int inkIn(const gfx::Image& image, const Rect& r) {
    const double s = image.scale();
    int ink = 0;
    // The right and bottom edges are left out: Rect{150, 0, 50, 200} at scale 1 reads columns 150
    // to 199 and rows 0 to 199. Positions without a pixel are skipped, and the wide tolerance of
    // 40 ignores faint marks: a grey of 215 is still white, 214 is ink.
    for (int y = static_cast<int>(r.y() * s); y < static_cast<int>(r.maxY() * s); ++y)
        for (int x = static_cast<int>(r.x() * s); x < static_cast<int>(r.maxX() * s); ++x)
            if (auto p = image.bitmap().pixelAt(x, y); p && !near(*p, kWhite, 40)) ++ink;
    return ink;
}

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. A failed
// drawing is recorded with its message and a default Image goes back, so each caller asserts
// isNull() before it reads pixels.
gfx::Image render(const View& view, double scale = 1) {
    auto picture = renderView(view, scale);
    EXPECT_TRUE(picture) << (picture ? "" : picture.error().message);
    return picture ? *picture : gfx::Image();
}

using ViewRendererTest = UiTest;

TEST_F(ViewRendererTest, BackgroundsFillTheirRoundedCornersAndBordersLieOnTop) {
    // The box covers x 10 to 70 and y 10 to 50. Its corner arc has its centre at (20, 20), so
    // (10.5, 10.5) lies about 13.4 points away, beyond the radius of 10, and must stay white.
    View root(Rect{0, 0, 100, 80});
    auto box = std::make_shared<View>(Rect{10, 10, 60, 40});
    box->setBackgroundColor(Color::red());
    box->layer().cornerRadius = 10;
    box->layer().borderWidth = 2;
    box->layer().borderColor = Color::blue();
    root.addSubview(box);
    // The frame is in the box's coordinates: in the root it covers 15 to 25 both ways, which is
    // why (16, 16) is expected green.
    auto covered = std::make_shared<View>(Rect{5, 5, 10, 10});  // a child: drawn over the box
    covered->setBackgroundColor(Color::rgb(0, 1, 0));
    box->addSubview(covered);

    // Scale 2 lets the half-point probes fall inside the thin border: y 10.5 reads row 21, and the
    // top border takes rows 20 to 23. The border lies within the frame, so 69.5 is blue and 70.5
    // is already outside.
    const gfx::Image image = render(root, 2);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelWidth(), 200);
    EXPECT_EQ(image.pixelHeight(), 160);
    const struct {
        double x, y;
        Pixel expected;
        const char* what;
    } cases[] = {
        {5, 5, kWhite, "nothing drawn: white"},
        {40, 30, kRed, "the box's background"},
        {10.5, 10.5, kWhite, "outside the rounded corner"},
        {40, 10.5, kBlue, "the border along the top edge"},
        {69.5, 30, kBlue, "the border along the right edge"},
        {16, 16, kGreen, "a subview over its parent's background"},
        {70.5, 30, kWhite, "beyond the border"},
    };
    for (const auto& c : cases) EXPECT_TRUE(near(at(image, c.x, c.y), c.expected)) << c.what;
}

TEST_F(ViewRendererTest, TextsOfLabelsButtonsAndFieldsAreDrawnAndHiddenViewsAreNot) {
    // The frames do not overlap, so ink counted in one cannot come from another view. The hidden
    // and the transparent label carry text too: without it their zero counts would prove nothing.
    View root(Rect{0, 0, 200, 200});
    auto label = std::make_shared<Label>(Rect{10, 10, 80, 24});
    label->setText("掌上云帆");
    auto button = std::make_shared<Button>(Rect{10, 40, 80, 30});
    button->setTitle("登录");
    auto field = std::make_shared<TextField>(Rect{10, 80, 120, 30});
    field->setPlaceholder("手机号");
    auto hidden = std::make_shared<Label>(Rect{10, 120, 80, 24});
    hidden->setText("看不见");
    hidden->setHidden(true);
    auto transparent = std::make_shared<Label>(Rect{10, 150, 80, 24});
    transparent->setText("看不见");
    transparent->setAlpha(0);
    // The conversions to ViewPtr are needed because a braced list in a range-for must have one
    // element type, and these pointers have several.
    for (ViewPtr v : {ViewPtr(label), ViewPtr(button), ViewPtr(field), ViewPtr(hidden), ViewPtr(transparent)})
        root.addSubview(v);

    const gfx::Image image = render(root);
    ASSERT_FALSE(image.isNull());
    // A lower bound is enough and keeps the test independent of the exact glyph shapes.
    EXPECT_GT(inkIn(image, label->frame()), 20) << "the label's text";
    EXPECT_GT(inkIn(image, button->frame()), 20) << "the button's title";
    EXPECT_GT(inkIn(image, field->frame()), 20) << "the field's placeholder";
    EXPECT_EQ(inkIn(image, hidden->frame()), 0) << "a hidden label";
    EXPECT_EQ(inkIn(image, transparent->frame()), 0) << "a label of no opacity";
    // The widest view, the field, ends at x 130, so this strip starts 20 points clear of it.
    EXPECT_EQ(inkIn(image, Rect{150, 0, 50, 200}), 0) << "nothing right of the views";
}

TEST_F(ViewRendererTest, ClippingViewsCutTheirSubviewsAndImagesKeepTheirAspect) {
    // The child spans 25 to 75 in the root but its parent ends at 50. The probe at (60, 40) lies
    // inside the child and outside the parent, so it would turn red if the clipping were lost.
    View root(Rect{0, 0, 100, 100});
    auto clipping = std::make_shared<View>(Rect{0, 0, 50, 50});
    clipping->setClipsToBounds(true);
    auto overflowing = std::make_shared<View>(Rect{25, 25, 50, 50});
    overflowing->setBackgroundColor(Color::red());
    clipping->addSubview(overflowing);
    root.addSubview(clipping);

    auto green = gfx::solidImage({10, 10}, {0, 1, 0, 1});
    ASSERT_TRUE(green);
    auto data = std::make_shared<ImageData>();
    data->size = {10, 10};
    data->pixels = *green;
    // A 10 × 10 image in a 100 × 40 frame can grow by 4 at most, the smaller of 100/10 and 40/10.
    // Centred, it covers x 30 to 70, so x 50 is green and x 5 stays white.
    auto picture = std::make_shared<ImageView>(Rect{0, 60, 100, 40});
    picture->setImage(data);
    picture->setContentMode(1);  // fits inside: a 40 × 40 square in the middle
    root.addSubview(picture);

    const gfx::Image image = render(root);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(at(image, 40, 40), kRed)) << "the part inside the clipping view";
    EXPECT_TRUE(near(at(image, 60, 40), kWhite)) << "the part outside it";
    EXPECT_TRUE(near(at(image, 50, 80), kGreen)) << "the image in the middle";
    EXPECT_TRUE(near(at(image, 5, 80), kWhite)) << "left of the fitted image";
}

TEST_F(ViewRendererTest, AnAlertComesOutOnTopOfTheScreenWithTheScreenDimmedBehindIt) {
    auto screen = std::make_shared<ViewController>();
    screen->view()->setBackgroundColor(Color::red());
    // The window has to be key before the alert is shown, as overlays go on the key window.
    show(screen);
    auto alert = std::make_shared<AlertView>("提示", "网络不给力");
    alert->addButton("确定");
    ASSERT_TRUE(alert->show());
    // Settles the frames before the window is drawn and before the box's frame is read below.
    window->layoutIfNeeded();

    const gfx::Image image = render(*window);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size().width, window->bounds().width());
    const Pixel dimmed = at(image, 3, 3);
    // Undimmed red would read 255 and a fully black cover 0; the range rules out both without
    // fixing the exact strength of the dimming.
    EXPECT_GT(dimmed.r, 120);
    EXPECT_LT(dimmed.r, 200) << "the screen behind the alert is dimmed";
    // The alert's first subview is its box, and the white probe is taken just inside the box's top
    // edge.
    const Rect box = alert->subviews().front()->frameInWindow();
    EXPECT_TRUE(near(at(image, box.x() + 10, box.y() + 3), kWhite)) << "the alert's box over the screen";
    EXPECT_GT(inkIn(image, box), 50) << "its title, message and button";
}

// Mended fault: the root screen's view went under every view the window already held, so a strip the application
// puts on the window to colour the bar area before it sets its root screen covered the navigation bar.
TEST_F(ViewRendererTest, TheRootScreenComesOutOverWhatTheWindowHeldBeforeIt) {
    auto strip = std::make_shared<View>(Rect{0, 0, 320, 64});
    strip->setBackgroundColor(Color::red());
    // Must come before show(): the test is about a view the window already holds when the root
    // screen is set.
    window->addSubview(strip);
    auto screen = std::make_shared<ViewController>();
    screen->view()->setBackgroundColor(Color::blue());
    show(screen);
    auto alert = std::make_shared<AlertView>("提示");
    ASSERT_TRUE(alert->show());
    // Asserted, not expected, because the next line indexes the list.
    ASSERT_EQ(window->subviews().size(), 3u);
    EXPECT_EQ(window->subviews()[1], screen->view()) << "above the strip, below the alert";

    window->layoutIfNeeded();
    const gfx::Image image = render(*window);
    ASSERT_FALSE(image.isNull());
    // The point lies within the strip and the screen alike. The alert dims the colours, so near()
    // against pure blue would not fit; comparing the channels still tells which view is on top.
    const Pixel top = at(image, 3, 30);
    EXPECT_GT(top.b, top.r) << "the screen (dimmed by the alert) over the strip";
}

TEST_F(ViewRendererTest, AViewOfNoSizeHasNoPicture) {
    // One side of zero is enough, whatever the other. renderView is called directly because
    // render() would record the expected failure as a test failure.
    View empty(Rect{0, 0, 0, 40});
    EXPECT_FALSE(renderView(empty));
}

}  // namespace
}  // namespace pf::ui::test

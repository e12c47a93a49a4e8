#include "platform/ui/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/graphics/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/overlays.h"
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

// ---- Pictures as a person sees them: the drawn tree over white, read in points.

const Pixel kGreen{0, 255, 0, 255};

bool near(const Pixel& a, const Pixel& b, int tolerance = 8) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

// The shown pixel at (x, y) in points of a picture drawn at `scale`.
Pixel shownAt(const gfx::Image& image, double x, double y) {
    const double s = image.scale();
    return image.bitmap().pixelAt(static_cast<int>(x * s), static_cast<int>(y * s)).value_or(Pixel{});
}

// How many pixels inside the rectangle (points) differ from white.
int inkIn(const gfx::Image& image, const Rect& r) {
    const double s = image.scale();
    int ink = 0;
    for (int y = static_cast<int>(r.y() * s); y < static_cast<int>(r.maxY() * s); ++y)
        for (int x = static_cast<int>(r.x() * s); x < static_cast<int>(r.maxX() * s); ++x)
            if (auto p = image.bitmap().pixelAt(x, y); p && !near(*p, kWhite, 40)) ++ink;
    return ink;
}

// The view drawn by renderView, laid over a white picture of its size.
gfx::Image renderOverWhite(View& view, double scale = 1) {
    auto picture = renderView(view, scale);
    EXPECT_TRUE(picture) << (picture ? "" : picture.error().message);
    if (!picture) return gfx::Image();
    const gfx::Size size = picture->size();
    auto canvas = gfx::Canvas::create(size, scale);
    EXPECT_TRUE(canvas);
    if (!canvas) return gfx::Image();
    canvas->fillRect({0, 0, size.width, size.height}, {1, 1, 1, 1});
    canvas->drawImage(*picture, {0, 0, size.width, size.height});
    return canvas->makeImage();
}

using RenderOverWhiteTest = UiTest;

TEST_F(RenderOverWhiteTest, BackgroundsFillTheirRoundedCornersAndBordersLieOnTop) {
    View root(Rect{0, 0, 100, 80});
    auto box = std::make_shared<View>(Rect{10, 10, 60, 40});
    box->setBackgroundColor(Color::red());
    box->layer().cornerRadius = 10;
    box->layer().borderWidth = 2;
    box->layer().borderColor = Color::blue();
    root.addSubview(box);
    auto covered = std::make_shared<View>(Rect{5, 5, 10, 10});  // a child: drawn over the box
    covered->setBackgroundColor(Color::rgb(0, 1, 0));
    box->addSubview(covered);

    const gfx::Image image = renderOverWhite(root, 2);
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
    for (const auto& c : cases) EXPECT_TRUE(near(shownAt(image, c.x, c.y), c.expected)) << c.what;
}

TEST_F(RenderOverWhiteTest, TextsOfLabelsButtonsAndFieldsAreDrawnAndHiddenViewsAreNot) {
    View root(Rect{0, 0, 200, 200});
    auto label = std::make_shared<Label>(Rect{10, 10, 80, 24});
    label->setText("掌上云帆");
    auto button = std::make_shared<Button>(Rect{10, 40, 80, 30}, Button::Type::System);
    button->setTitle("登录");
    auto field = std::make_shared<TextField>(Rect{10, 80, 120, 30});
    field->setPlaceholder("手机号");
    auto hidden = std::make_shared<Label>(Rect{10, 120, 80, 24});
    hidden->setText("看不见");
    hidden->setHidden(true);
    auto transparent = std::make_shared<Label>(Rect{10, 150, 80, 24});
    transparent->setText("看不见");
    transparent->setAlpha(0);
    for (ViewPtr v : {ViewPtr(label), ViewPtr(button), ViewPtr(field), ViewPtr(hidden), ViewPtr(transparent)})
        root.addSubview(v);

    const gfx::Image image = renderOverWhite(root);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(inkIn(image, label->frame()), 20) << "the label's text";
    EXPECT_GT(inkIn(image, button->frame()), 20) << "the button's title";
    EXPECT_GT(inkIn(image, field->frame()), 20) << "the field's placeholder";
    EXPECT_EQ(inkIn(image, hidden->frame()), 0) << "a hidden label";
    EXPECT_EQ(inkIn(image, transparent->frame()), 0) << "a label of no opacity";
    EXPECT_EQ(inkIn(image, Rect{150, 0, 50, 200}), 0) << "nothing right of the views";
}

TEST_F(RenderOverWhiteTest, ClippingViewsCutTheirSubviewsAndImagesKeepTheirAspect) {
    View root(Rect{0, 0, 100, 100});
    auto clipping = std::make_shared<View>(Rect{0, 0, 50, 50});
    clipping->setClipsToBounds(true);
    auto overflowing = std::make_shared<View>(Rect{25, 25, 50, 50});
    overflowing->setBackgroundColor(Color::red());
    clipping->addSubview(overflowing);
    root.addSubview(clipping);

    auto picture = std::make_shared<ImageView>(Rect{0, 60, 100, 40});
    picture->setImage(imageWithPixels(solid(10, 10, kGreen)));
    picture->setContentMode(1);  // fits inside: a 40 × 40 square in the middle
    root.addSubview(picture);

    const gfx::Image image = renderOverWhite(root);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(shownAt(image, 40, 40), kRed)) << "the part inside the clipping view";
    EXPECT_TRUE(near(shownAt(image, 60, 40), kWhite)) << "the part outside it";
    EXPECT_TRUE(near(shownAt(image, 50, 80), kGreen)) << "the image in the middle";
    EXPECT_TRUE(near(shownAt(image, 5, 80), kWhite)) << "left of the fitted image";
}

TEST_F(RenderOverWhiteTest, AnAlertComesOutOnTopOfTheScreenWithTheScreenDimmedBehindIt) {
    auto screen = std::make_shared<ViewController>();
    screen->view()->setBackgroundColor(Color::red());
    show(screen);
    auto alert = std::make_shared<AlertView>("提示", "网络不给力");
    alert->addButton("确定");
    ASSERT_TRUE(alert->show());
    window->layoutIfNeeded();

    const gfx::Image image = renderOverWhite(*window);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size().width, window->bounds().width());
    const Pixel dimmed = shownAt(image, 3, 3);
    EXPECT_GT(dimmed.r, 120);
    EXPECT_LT(dimmed.r, 200) << "the screen behind the alert is dimmed";
    const Rect box = alert->subviews().front()->frameInWindow();
    EXPECT_TRUE(near(shownAt(image, box.x() + 10, box.y() + 3), kWhite)) << "the alert's box over the screen";
    EXPECT_GT(inkIn(image, box), 50) << "its title, message and button";

    // Mended fault: an alert's button titles were drawn white on the alert's white box. They show in the tint.
    const Rect button = alert->buttons().front()->frameInWindow();
    int tinted = 0;
    for (double y = button.y(); y < button.maxY(); y += 0.5)
        for (double x = button.x(); x < button.maxX(); x += 0.5) {
            const Pixel p = shownAt(image, x, y);
            tinted += p.b > 200 && p.r < 150;
        }
    EXPECT_GT(tinted, 10) << "the button's title in the system's blue";
}

// Mended fault: the root screen's view went under every view the window already held, so a strip the application
// puts on the window to colour the bar area before it sets its root screen covered the navigation bar.
TEST_F(RenderOverWhiteTest, TheRootScreenComesOutOverWhatTheWindowHeldBeforeIt) {
    auto strip = std::make_shared<View>(Rect{0, 0, 320, 64});
    strip->setBackgroundColor(Color::red());
    window->addSubview(strip);
    auto screen = std::make_shared<ViewController>();
    screen->view()->setBackgroundColor(Color::blue());
    show(screen);
    auto alert = std::make_shared<AlertView>("提示");
    ASSERT_TRUE(alert->show());
    ASSERT_EQ(window->subviews().size(), 3u);
    EXPECT_EQ(window->subviews()[1], screen->view()) << "above the strip, below the alert";

    window->layoutIfNeeded();
    const gfx::Image image = renderOverWhite(*window);
    ASSERT_FALSE(image.isNull());
    const Pixel top = shownAt(image, 3, 30);
    EXPECT_GT(top.b, top.r) << "the screen (dimmed by the alert) over the strip";
}

TEST_F(RenderOverWhiteTest, AViewOfNoSizeHasNoPicture) {
    View empty(Rect{0, 0, 0, 40});
    EXPECT_FALSE(renderView(empty));
}

// Counts the pixels of the rectangle (points) that pass `test`.
template <class Test>
int count(const gfx::Image& image, const Rect& r, Test test) {
    int n = 0;
    for (double y = r.y(); y < r.maxY(); y += 1)
        for (double x = r.x(); x < r.maxX(); x += 1) n += test(shownAt(image, x, y));
    return n;
}

bool reddish(const Pixel& p) { return p.r > 200 && p.g < 120 && p.b < 120; }
bool greenish(const Pixel& p) { return p.g > 180 && p.r < 150 && p.b < 150; }
bool bluish(const Pixel& p) { return p.b > 200 && p.r < 150; }
bool dark(const Pixel& p) { return p.r < 100 && p.g < 100 && p.b < 100; }

TEST_F(RenderOverWhiteTest, ControlsDrawWhatTheyShowAndNothingWhereTheyShowNothing) {
    View root(Rect{0, 0, 320, 200});
    root.setBackgroundColor(Color::white());
    auto on = std::make_shared<Switch>(Rect{10, 10, 0, 0});
    on->setOn(true);
    auto off = std::make_shared<Switch>(Rect{80, 10, 0, 0});
    auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"全部", "充值"}, Rect{10, 50, 200, 30});
    segments->setSelectedSegmentIndex(0);
    auto dots = std::make_shared<PageControl>(Rect{10, 90, 100, 20});
    dots->setNumberOfPages(3);
    dots->setCurrentPage(1);
    dots->setCurrentPageIndicatorTintColor(Color::red());
    dots->setPageIndicatorTintColor(Color::blue());
    auto spinning = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::Gray);
    spinning->setFrame({10, 120, 30, 30});
    spinning->startAnimating();
    auto stopped = std::make_shared<ActivityIndicatorView>(ActivityIndicatorView::Style::Gray);
    stopped->setFrame({50, 120, 30, 30});
    stopped->setHidden(false);
    // An image at its own size in the middle (content mode 4) against one stretched (3).
    auto centred = std::make_shared<ImageView>(Rect{100, 120, 40, 40});
    centred->setImage(imageWithPixels(solid(10, 10, kRed)));
    centred->setContentMode(4);
    auto stretched = std::make_shared<ImageView>(Rect{150, 120, 40, 40});
    stretched->setImage(imageWithPixels(solid(10, 10, kRed)));
    stretched->setContentMode(3);
    // A password field shows dots, never its text.
    auto secret = std::make_shared<TextField>(Rect{200, 120, 110, 30});
    secret->setSecureTextEntry(true);
    secret->setText("1234");
    for (ViewPtr v : {ViewPtr(on), ViewPtr(off), ViewPtr(segments), ViewPtr(dots), ViewPtr(spinning),
                      ViewPtr(stopped), ViewPtr(centred), ViewPtr(stretched), ViewPtr(secret)})
        root.addSubview(v);

    const gfx::Image image = renderOverWhite(root);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(count(image, on->frame(), greenish), 300) << "a switch that is on is green";
    EXPECT_EQ(count(image, off->frame(), greenish), 0) << "one that is off is not";
    EXPECT_GT(count(image, off->frame(), [](const Pixel& p) { return p != kWhite; }), 20)
        << "but has its outline and knob";
    EXPECT_GT(count(image, {10, 50, 100, 30}, bluish), 1500) << "the selected segment is filled in the tint";
    EXPECT_LT(count(image, {112, 52, 96, 26}, bluish), 400) << "the other is not, only its title";
    EXPECT_GT(count(image, {110, 50, 100, 30}, bluish), 20);
    EXPECT_GT(count(image, {55, 95, 10, 10}, reddish), 10) << "the current page's dot in its colour";
    EXPECT_GT(count(image, {39, 95, 10, 10}, bluish), 10) << "the others in theirs";
    EXPECT_GT(count(image, spinning->frame(), [](const Pixel& p) { return p.r < 200; }), 20) << "a spinning spinner";
    EXPECT_EQ(inkIn(image, stopped->frame()), 0) << "a stopped one draws nothing";
    EXPECT_EQ(count(image, {115, 135, 10, 10}, reddish), 100) << "content mode 4: the image at its size, centred";
    EXPECT_EQ(count(image, {100, 120, 14, 40}, reddish), 0);
    EXPECT_EQ(count(image, {150, 120, 40, 40}, reddish), 1600) << "content mode 3: stretched";
    EXPECT_GT(inkIn(image, secret->frame()), 20) << "the password's dots";
    // A disabled button's title shows faded.
    auto enabled = std::make_shared<Button>(Rect{0, 0, 100, 30});
    enabled->setTitle("确定");
    enabled->setTitleColor(Color::black());
    root.addSubview(enabled);
    auto darkIn = [&](View& v) { return count(renderOverWhite(root), v.frame(), dark); };
    const int bright = darkIn(*enabled);
    enabled->setEnabled(false);
    EXPECT_GT(bright, 20);
    EXPECT_EQ(darkIn(*enabled), 0) << "a disabled button's title is faded";
}

TEST_F(RenderOverWhiteTest, BarsDrawTheirPictureOrColourAndTheTabItemsTheirTitlesAndBadges) {
    auto nav = NavigationController::withRoot(std::make_shared<ViewController>());
    nav->setTabBarItem({"首页", nullptr, nullptr, "3"});
    auto second = std::make_shared<ViewController>();
    second->setTabBarItem({"我的", nullptr, nullptr});
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, second});
    tabs->tabBar()->selectedTintColor = Color::rgb(0, 0.6, 0);
    nav->navigationBar()->style().backgroundImages[0] = imageWithPixels(solid(4, 4, kRed));
    show(tabs);
    window->layoutIfNeeded();

    const gfx::Image image = renderOverWhite(*window);
    ASSERT_FALSE(image.isNull());
    const Rect bar = nav->navigationBar()->frameInWindow();
    EXPECT_TRUE(near(shownAt(image, bar.x() + 2, bar.maxY() - 2), kRed)) << "the navigation bar's picture";

    const auto& items = tabs->tabBar()->itemButtons();
    ASSERT_EQ(items.size(), 2u);
    const Rect selected = items[0]->frameInWindow();
    const Rect other = items[1]->frameInWindow();
    EXPECT_GT(count(image, {selected.x(), selected.maxY() - 16, selected.width(), 14}, greenish), 5)
        << "the selected item's title in the selected tint";
    EXPECT_EQ(count(image, {other.x(), other.maxY() - 16, other.width(), 14}, greenish), 0)
        << "the other's in grey";
    EXPECT_GT(count(image, selected, reddish), 50) << "the selected item's red badge";
    EXPECT_EQ(count(image, other, reddish), 0) << "no badge where the item has none";

    // Without a picture the bar takes its tint colour.
    nav->navigationBar()->style().backgroundImages.clear();
    nav->navigationBar()->style().barTintColor = Color::blue();
    EXPECT_TRUE(near(shownAt(renderOverWhite(*window), bar.x() + 2, bar.maxY() - 2), kBlue));
}

TEST_F(RenderOverWhiteTest, ToastsAndTheLoadingIndicatorShowTheirPlatesOverTheScreen) {
    auto screen = std::make_shared<ViewController>();
    show(screen);
    auto toast = Toast::show("已保存", 1000);
    ASSERT_TRUE(toast);
    window->layoutIfNeeded();
    gfx::Image image = renderOverWhite(*window);
    ASSERT_FALSE(image.isNull());
    const Rect text = toast->subviews().front()->frameInWindow();
    EXPECT_TRUE(dark(shownAt(image, text.x() - 6, text.midY()))) << "the toast's dark plate around its text";
    EXPECT_GT(count(image, text, [](const Pixel& p) { return p.r > 200; }), 10) << "its white text on it";
    toast->dismiss();

    auto hud = ProgressHUD::shared();
    hud->show("加载中");
    window->layoutIfNeeded();
    image = renderOverWhite(*window);
    const Rect b = window->bounds();
    EXPECT_GT(count(image, {b.midX() - 20, b.midY() - 36, 40, 32}, [](const Pixel& p) { return p.r < 200; }), 20)
        << "the spinner on the indicator's plate";
    hud->dismiss();
}

// Mended fault: a one-line label sized to fit by the view layer's measure, which takes a CJK character for less
// than its drawn width, was cut to its first character and an ellipsis. The whole line is drawn from where its
// alignment puts it.
TEST_F(RenderOverWhiteTest, AOneLineLabelShowsItsWholeTextWhereItsAlignmentPutsIt) {
    View root(Rect{0, 0, 200, 40});
    auto title = std::make_shared<Label>();
    title->setText("掌上云帆");
    title->setFont(Font::boldSystem(17));
    title->setTextColor(Color::black());
    title->sizeToFit();
    title->setCenter({100, 20});
    root.addSubview(title);

    const gfx::Image image = renderOverWhite(root);
    ASSERT_FALSE(image.isNull());
    int left = 200, right = 0;
    for (int x = 0; x < 200; ++x)
        if (count(image, {double(x), 0, 1, 40}, dark) > 0) left = std::min(left, x), right = std::max(right, x);
    EXPECT_GT(right - left, 4 * 17 * 0.8) << "four characters of 17 points";
    EXPECT_NEAR(left, title->frame().x(), 3) << "from the label's left, as it is aligned";

    title->setTextAlignment(TextAlignment::Center);
    const gfx::Image centred = renderOverWhite(root);
    left = 200, right = 0;
    for (int x = 0; x < 200; ++x)
        if (count(centred, {double(x), 0, 1, 40}, dark) > 0) left = std::min(left, x), right = std::max(right, x);
    EXPECT_GT(right - left, 4 * 17 * 0.8);
    EXPECT_NEAR((left + right) / 2.0, 100, 3) << "centred on the label, past both its sides";
}

}  // namespace
}  // namespace pf::ui::test

#include "platform/ui/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/extended_layout.h"
#include "platform/ui/overlays.h"
#include "platform/ui/table_view.h"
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
    label->setText("白湾");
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

// A label's colour ranges, counted in UTF-16 units, colour their characters only; a new text drops them.
TEST_F(UiTest, ALabelsColourRangesColourTheirCharactersOnly) {
    auto root = box({0, 0, 200, 40}, Color::white());
    auto label = std::make_shared<Label>(Rect{0, 0, 200, 40});
    label->setText("电话 𠀀12345");
    label->setFont(Font::system(24));
    label->setTextColor(Color::black());
    label->setTextAlignment(TextAlignment::Left);
    // "𠀀" takes two units: the range from 3 to the end starts at it.
    label->setColorRanges({{0, 2, Color::rgb(0, 0, 1)}, {3, 7, Color::rgb(1, 0, 0)}});
    root->addSubview(label);
    auto image = renderView(*root, 1);
    ASSERT_TRUE(image.ok()) << image.error().message;
    int blue = 0, red = 0, black = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            const Pixel p = at(*image, x, y);
            if (p.b > 200 && p.r < 60 && p.g < 60) ++blue;
            if (p.r > 200 && p.g < 60 && p.b < 60) ++red;
            if (p.r < 40 && p.g < 40 && p.b < 40) ++black;
        }
    EXPECT_GT(blue, 40) << "the caption";
    EXPECT_GT(red, 40) << "the value";
    EXPECT_EQ(black, 0) << "nothing is left in the text colour but the space";
    label->setText("电话");
    EXPECT_TRUE(label->colorRanges().empty());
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

    // A picture whose size is given with it is decoded when first drawn, not when named: a screen that names a
    // large picture it does not show yet costs nothing.
    int decoded = 0;
    provideNamedImage("stars", Size{2, 1}, 2, [&] {
        ++decoded;
        return solid(4, 2, kBlue).withScale(2);
    });
    const Image stars = imageNamed("stars.png");
    EXPECT_EQ(stars->size, (Size{2, 1}));
    EXPECT_EQ(stars->scale, 2);
    EXPECT_EQ(decoded, 0);
    auto view = std::make_shared<ImageView>(stars);
    view->setFrame({0, 0, 2, 1});
    ASSERT_TRUE(renderView(*view, 2));
    ASSERT_TRUE(renderView(*view, 2));
    EXPECT_EQ(decoded, 1) << "decoded once, when first drawn, and kept";
    ASSERT_NE(imagePixels(imageNamed("stars")), nullptr);
    EXPECT_EQ(imagePixels(imageNamed("stars"))->pixelWidth(), 4);
    EXPECT_EQ(decoded, 1);
}

// A template image shows the tint of the view that shows it (or of its nearest ancestor) over the picture's alpha: an
// image view, a button's image and a button's background; without a tint, or not as a template, it shows as it is.
TEST_F(UiTest, ATemplateImageShowsTheTintOverItsAlpha) {
    // A 4 x 2 picture: blue on the left half, clear on the right.
    gfx::Bitmap bits = gfx::Bitmap::make(4, 2).value();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) bits.row(y)[x * 4 + 2] = 255, bits.row(y)[x * 4 + 3] = 255;
    const Image picture = imageWithPixels(gfx::Image(std::move(bits)), "half");
    auto root = box({0, 0, 40, 40}, Color::white());
    root->setTintColor(Color::red());
    const auto view = [&](Image image, Rect frame) {
        auto v = std::make_shared<ImageView>(image);
        v->setFrame(frame);
        root->addSubview(v);
        return v;
    };
    view(templateImage(picture), {0, 0, 4, 2});       // the root's tint
    view(picture, {0, 4, 4, 2});                      // not a template
    view(templateImage(picture), {0, 8, 4, 2})->setTintColor(Color::rgb(0, 1, 0));  // its own tint
    auto button = std::make_shared<Button>(Rect{0, 12, 4, 2});
    button->setBackgroundImage(templateImage(picture), ControlState::Normal);
    root->addSubview(button);
    auto image = renderView(*root);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(at(*image, 0, 0), kRed);
    EXPECT_EQ(at(*image, 3, 1), kWhite);
    EXPECT_EQ(at(*image, 1, 5), kBlue);
    EXPECT_EQ(at(*image, 1, 9), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(*image, 3, 9), kWhite);
    EXPECT_EQ(at(*image, 1, 13), kRed);
    // No tint on the way up: as it is.
    auto plain = std::make_shared<ImageView>(templateImage(picture));
    plain->setFrame({0, 0, 4, 2});
    auto alone = renderView(*plain);
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(at(*alone, 0, 0), kBlue);
    EXPECT_EQ(templateImage(nullptr), nullptr);
    EXPECT_FALSE(picture->isTemplate);
}

// A view that draws itself: a red disc filling its bounds.
class Disc : public View {
public:
    using View::View;
    void draw(gfx::Canvas& canvas) const override {
        const Rect b = bounds();
        canvas.fill(gfx::Path::ellipse({b.x(), b.y(), b.width(), b.height()}), {1, 0, 0, 1});
        canvas.concat(gfx::AffineTransform::translation(1000, 1000));  // left behind: the renderer restores
    }
};

TEST_F(UiTest, AViewDrawsItselfOverItsBackgroundAndUnderItsSubviewsWherePlaced) {
    auto root = std::make_shared<View>(Rect{0, 0, 100, 100});
    auto disc = std::make_shared<Disc>(Rect{20, 20, 40, 40});
    disc->setBackgroundColor(Color::rgb(0, 0, 1));
    disc->addSubview(box({15, 15, 10, 10}, Color::rgb(0, 0, 1)));
    root->addSubview(disc);
    root->addSubview(box({70, 70, 10, 10}, Color::rgb(1, 0, 0)));

    auto image = renderView(*root);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(at(*image, 30, 40), kRed);   // the disc, placed by the frame
    EXPECT_EQ(at(*image, 21, 21), kBlue);  // the background outside the disc
    EXPECT_EQ(at(*image, 40, 40), kBlue);  // the subview above the disc
    EXPECT_EQ(at(*image, 10, 10), kClear);
    EXPECT_EQ(at(*image, 75, 75), kRed);   // the drawing's own transform did not move the next view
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

// A shape mask cuts the view to its shape (some corners rounded, others square) and a stroked shape is drawn over
// the view's subviews, inside its outline; a shape of the view's outline follows the view when it is resized.
// Before, such shapes were kept as data and nothing drew them: a bordered button showed as bare text.
TEST_F(RenderOverWhiteTest, ShapeMasksCutTheViewAndStrokedShapesLieOverItsSubviews) {
    View root(Rect{0, 0, 100, 80});
    auto button = std::make_shared<View>(Rect{10, 10, 60, 40});
    button->setBackgroundColor(Color::red());
    auto inside = std::make_shared<View>(Rect{0, 0, 60, 40});  // a subview filling it: the border lies over it
    inside->setBackgroundColor(Color::rgb(0, 1, 0));
    button->addSubview(inside);
    auto mask = std::make_shared<ShapeLayer>();
    mask->frame = {0, 0, 60, 40};
    mask->corners = gfx::Path::kTopLeft | gfx::Path::kTopRight;
    mask->radius = 10;
    mask->fillColor = Color::black();
    button->layer().mask = mask;
    auto border = std::make_shared<ShapeLayer>(*mask);
    border->fillColor = Color::clear();
    border->strokeColor = Color::blue();
    border->lineWidth = 2;
    button->layer().addSublayer(border);
    root.addSubview(button);

    const struct {
        double x, y;
        Pixel expected;
        const char* what;
    } cases[] = {
        {10.5, 10.5, kWhite, "cut off at the rounded top left corner"},
        {10.5, 49.5, kBlue, "the square bottom left corner keeps its border"},
        {40, 10.5, kBlue, "the border along the top, over the subview"},
        {69.5, 30, kBlue, "the border along the right edge"},
        {40, 30, kGreen, "the subview inside the border"},
        {70.5, 30, kWhite, "beyond the border"},
    };
    const gfx::Image image = renderOverWhite(root, 2);
    for (const auto& c : cases) EXPECT_TRUE(near(shownAt(image, c.x, c.y), c.expected)) << c.what;

    // Made for the view's outline, the shapes follow it when it grows; a shape of a fixed frame does not.
    mask->fitsBounds = border->fitsBounds = true;
    button->setFrame({10, 10, 80, 60});
    inside->setFrame({0, 0, 80, 60});
    const gfx::Image grown = renderOverWhite(root, 2);
    EXPECT_TRUE(near(shownAt(grown, 89.5, 50), kBlue)) << "the border along the grown right edge";
    EXPECT_TRUE(near(shownAt(grown, 50, 69.5), kBlue)) << "the border along the grown bottom";
    button->layer().removeSublayer(border);
    EXPECT_TRUE(near(shownAt(renderOverWhite(root, 2), 89.5, 50), kGreen)) << "a removed border is not drawn";
}

// A pull-to-refresh header shows above the rows while it refreshes, its title drawn (before, it stayed above the
// table's top, never seen); when the refresh ends the rows go back to the top and the header out of sight.
TEST_F(RenderOverWhiteTest, ARefreshingHeaderShowsItsTitleAboveTheRows) {
    auto table = std::make_shared<TableView>(Rect{0, 0, 200, 120});
    auto header = std::make_shared<RefreshHeader>();
    header->setTitle("正在连接手表...", RefreshState::Refreshing);
    table->setRefreshHeader(header);
    table->layoutIfNeeded();
    const Rect strip{0, 0, 200, header->frame().height()};
    const auto inkedAtTop = [&] {
        const gfx::Image image = renderOverWhite(*table, 2);
        return image.isNull() ? -1 : inked(image, {0, 0, 400, 2 * strip.height()}, kWhite);
    };
    EXPECT_EQ(inkedAtTop(), 0) << "idle: nothing above the rows";
    header->beginRefreshing();
    EXPECT_EQ(table->contentOffset().y, -header->frame().height());
    EXPECT_GT(inkedAtTop(), 50) << "the title and the spinner";
    header->endRefreshing();
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(inkedAtTop(), 0);
}

// A table's cells: the disclosure chevron inside the right margin, and the separator under each row from the left
// margin to the right edge; none when the table draws no separators, no chevron without the accessory.
TEST_F(RenderOverWhiteTest, TableCellsShowTheirDisclosureChevronAndTheirSeparator) {
    for (const bool separated : {true, false}) {
        SCOPED_TRACE(separated ? "separated" : "no separators");
        auto table = std::make_shared<TableView>(Rect{0, 0, 200, 88});
        if (!separated) table->setSeparatorStyle(SeparatorStyle::None);
        auto entry = std::make_shared<TableViewCell>();
        entry->setFrame({0, 0, 200, 44});
        entry->setAccessoryType(CellAccessory::DisclosureIndicator);
        auto plain = std::make_shared<TableViewCell>();
        plain->setFrame({0, 44, 200, 44});
        table->addSubview(entry);
        table->addSubview(plain);

        const gfx::Image image = renderOverWhite(*table, 2);
        ASSERT_FALSE(image.isNull());
        // In pixels (scale 2): the chevron between x 177.5 and 185 points, 6.5 points above and below the middle.
        EXPECT_GT(inked(image, {350, 30, 25, 28}, kWhite), 20) << "the chevron";
        EXPECT_EQ(inked(image, {350, 118, 25, 28}, kWhite), 0) << "no accessory, no chevron";
        EXPECT_EQ(inked(image, {0, 2, 340, 80}, kWhite), 0) << "nothing else in the row";
        const int line = inked(image, {30, 87, 370, 1}, kWhite);
        if (separated)
            EXPECT_EQ(line, 370) << "the separator from the margin to the edge";
        else
            EXPECT_EQ(line, 0);
        EXPECT_EQ(inked(image, {0, 86, 29, 2}, kWhite), 0) << "the margin stays clear";
    }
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

// Mended fault: an action sheet drew its options straight on the dimmed screen, so the page's text showed through
// them (取消 over the page's 立即购买) and the eleven targets of a share sheet ran off the top of a 568-point screen.
// A sheet draws on its own panel at the bottom, takes the touches meant for the page under it, and keeps within the
// screen however many options it has (lower rows, then a scroll).
TEST_F(RenderOverWhiteTest, AnActionSheetDrawsOnItsOwnPanelOverTheDimmedScreenAndKeepsWithinIt) {
    auto screen = std::make_shared<ViewController>();
    screen->view()->setBackgroundColor(Color::red());
    show(screen);
    const Rect w = window->bounds();
    auto buy = std::make_shared<Button>(Rect{0, w.height() - 44, w.width(), 44});
    buy->setTitle("立即购买");
    buy->setTitleColor(Color::black());
    screen->view()->addSubview(buy);
    auto sheet = std::make_shared<ActionSheet>("充值金额", "取消", std::nullopt, std::vector<std::string>{"50", "100"});
    ASSERT_TRUE(sheet->showInView(screen->view()));
    window->layoutIfNeeded();

    const gfx::Image image = renderOverWhite(*window);
    const Rect panel = sheet->panel()->frameInWindow();
    EXPECT_NEAR(panel.maxY(), w.height(), 0.01);
    EXPECT_NEAR(panel.height(), 44 + 2 * 44.5 + 6 + 44, 0.01);
    const Pixel dimmed = shownAt(image, 3, 3);
    EXPECT_TRUE(dimmed.r > 120 && dimmed.r < 200 && dimmed.g < 40) << "the screen above the panel is dimmed";
    const Rect cancel = sheet->buttons().back()->frameInWindow();
    EXPECT_NEAR(cancel.maxY(), w.height(), 0.01);
    EXPECT_TRUE(near(shownAt(image, cancel.x() + 10, cancel.midY()), kWhite)) << "cancel on the panel, not the page";
    for (const auto& option : sheet->buttons())
        EXPECT_TRUE(near(shownAt(image, option->frameInWindow().x() + 10, option->frameInWindow().midY()), kWhite));
    Driver driver(window);
    EXPECT_FALSE(driver.tap("立即购买")) << "the page's button is under the sheet";
    ASSERT_TRUE(driver.tap("取消"));
    EXPECT_FALSE(sheet->isVisible());

    // The share sheet's eleven targets fit a 568-point screen in lower rows; forty options scroll to the last.
    for (const std::size_t count : {std::size_t{11}, std::size_t{40}}) {
        std::vector<std::string> options;
        for (std::size_t i = 0; i < count; ++i) options.push_back("选项" + std::to_string(i + 1));
        std::vector<long> picked;
        auto many = std::make_shared<ActionSheet>("分享到", "取消", std::nullopt, options,
                                                  [&](ActionSheet&, long i) { picked.push_back(i); });
        ASSERT_TRUE(many->showInView(screen->view()));
        window->layoutIfNeeded();
        EXPECT_GE(many->panel()->frameInWindow().y(), ActionSheet::kTopRoom) << count;
        const std::string last = options.back();
        if (count == 11) {
            for (const auto& option : many->buttons()) EXPECT_TRUE(driver.checkReachable(option).ok()) << count;
        } else {
            EXPECT_FALSE(driver.tap(last)) << "below the panel's fold";
            ASSERT_TRUE(driver.scrollTo(last));
        }
        ASSERT_TRUE(driver.tap(last)) << count;
        EXPECT_EQ(picked, (std::vector<long>{static_cast<long>(count) - 1}));
    }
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

// Mended fault: a message of 100,000 letters in short lines ("行\n" again and again) was drawn past the alert's box
// and over its 确定 button, where one paragraph of the same length kept inside. An alert's and a toast's texts are
// laid out within their boxes whatever their line breaks: the lines drawn are bounded, not only the letters.
TEST_F(RenderOverWhiteTest, AMessageOfManyShortLinesStaysInsideTheAlertAndTheToast) {
    auto screen = std::make_shared<ViewController>();
    show(screen);
    std::string lines;
    for (int i = 0; i < 50000; ++i) lines += "行\n";
    for (const std::string& message : {lines, std::string(30000, 'x') + "\n" + lines}) {
        auto alert = std::make_shared<AlertView>("提示", message);
        alert->addButton("确定");
        ASSERT_TRUE(alert->show());
        window->layoutIfNeeded();
        const gfx::Image image = renderOverWhite(*window);
        ASSERT_FALSE(image.isNull());
        const Rect box = alert->subviews().front()->frameInWindow();
        const Rect button = alert->buttons().front()->frameInWindow();
        EXPECT_GE(box.y(), 0);
        EXPECT_LE(box.maxY(), window->bounds().height());
        EXPECT_LE(button.maxY(), box.maxY());
        // The button shows its blue title only: no letter of the message is drawn on it.
        EXPECT_EQ(count(image, button, dark), 0) << "the message over the button";
        EXPECT_GT(count(image, button, bluish), 10) << "the button's title";
        alert->dismissWithClickedButtonIndex(0, false);

        auto toast = Toast::show(message, 1000);
        window->layoutIfNeeded();
        const Rect label = toast->subviews().front()->frameInWindow();
        EXPECT_GE(label.y(), 0);
        EXPECT_LE(label.maxY(), window->bounds().height()) << "the toast's text within the screen";
        toast->dismiss();
    }
}

// A segmented control on a coloured bar: its white background and a selected end segment's fill keep inside its
// rounded border, so no square corner pokes out past the border at either end.
TEST_F(RenderOverWhiteTest, SegmentedControlsKeepTheirFillAndBackgroundInsideTheRoundedBorder) {
    for (const long selected : {0L, 1L}) {
        SCOPED_TRACE(selected);
        View root(Rect{0, 0, 220, 50});
        root.setBackgroundColor(Color::red());
        auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"甲", "乙"}, Rect{10, 10, 200, 30});
        segments->setBackgroundColor(Color::white());
        segments->setTintColor(Color::blue());
        segments->setSelectedSegmentIndex(selected);
        root.addSubview(segments);
        const gfx::Image image = renderOverWhite(root, 2);
        ASSERT_FALSE(image.isNull());
        const std::pair<double, double> corners[] = {{10.2, 10.2}, {209.8, 10.2}, {10.2, 39.8}, {209.8, 39.8}};
        for (const auto& [x, y] : corners)
            EXPECT_TRUE(near(shownAt(image, x, y), kRed)) << "the bar's colour at the corner " << x << "," << y;
        EXPECT_TRUE(bluish(shownAt(image, 209.8, 25))) << "the right end's border";
        EXPECT_TRUE(bluish(shownAt(image, 10.2, 25))) << "the left end's border";
        EXPECT_TRUE(bluish(shownAt(image, 60, 10.2)) && bluish(shownAt(image, 160, 10.2))) << "the top border";
    }
}

// A white-tinted control on a coloured bar: the chosen segment is white with its title in the bar's colour, the
// other one the bar's colour with a white title (a white title on the white fill showed nothing chosen).
TEST_F(RenderOverWhiteTest, AWhiteTintedSegmentedControlShowsItsChosenSegmentInTheBarsColour) {
    auto root = std::make_shared<View>(Rect{0, 0, 220, 50});  // held by a pointer: its control finds it as superview
    root->setBackgroundColor(Color::red());
    auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"甲", "乙"}, Rect{10, 10, 200, 30});
    segments->setTintColor(Color::white());
    segments->setSelectedSegmentIndex(0);
    root->addSubview(segments);
    const gfx::Image image = renderOverWhite(*root, 2);
    ASSERT_FALSE(image.isNull());
    int redInChosen = 0, whiteInOther = 0;
    for (double x = 40; x < 80; x += 0.5)
        for (double y = 18; y < 32; y += 0.5) {
            redInChosen += reddish(shownAt(image, x, y));
            const Pixel p = shownAt(image, x + 100, y);
            whiteInOther += p.r > 230 && p.g > 230 && p.b > 230;
        }
    EXPECT_TRUE(near(shownAt(image, 20, 14), kWhite)) << "the chosen segment's fill";
    EXPECT_TRUE(near(shownAt(image, 190, 14), kRed)) << "the other segment shows the bar";
    EXPECT_GT(redInChosen, 10) << "the chosen title in the bar's colour";
    EXPECT_GT(whiteInOther, 10) << "the other title in white";
}

// Titles in colours of their own: one on the chosen segment, another beside it, whatever the tint.
TEST_F(RenderOverWhiteTest, ASegmentedControlDrawsItsTitlesInTheColoursGiven) {
    View root(Rect{0, 0, 220, 50});
    root.setBackgroundColor(Color::white());
    auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"运动", "睡眠"}, Rect{10, 10, 200, 30});
    segments->setTintColor(Color::blue());
    segments->setTitleColor(Color::red(), ControlState::Selected);
    segments->setTitleColor(Color::rgb(0, 0.8, 0), ControlState::Normal);
    segments->setSelectedSegmentIndex(0);
    root.addSubview(segments);
    const gfx::Image image = renderOverWhite(root, 2);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(count(image, {30, 15, 80, 20}, reddish), 5) << "the chosen title";
    EXPECT_GT(count(image, {120, 15, 80, 20}, greenish), 5) << "the other title";
    EXPECT_EQ(count(image, {120, 15, 80, 20}, bluish), 0) << "not in the tint";
}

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

// A screen may reach up under a see-through bar: the bar then shows the screen, while a scrolling root view keeps its
// content below the bar by a top inset as high as what covers it, and scrolls it on under the bar.
TEST_F(RenderOverWhiteTest, AScreenExtendingUnderASeeThroughBarShowsThroughItWithItsContentBelowIt) {
    struct Screen : ViewController {
        bool extends = false;
        void loadView() override {
            auto list = std::make_shared<ScrollView>(Rect{0, 0, 320, 568});
            list->setBackgroundColor(Color::red());
            list->setContentSize({320, 2000});
            list->addSubview(box({0, 0, 320, 40}, Color::blue()));
            setView(list);
        }
        void viewDidLoad() override { setExtendsUnderTopBar(*this, extends); }
    };
    auto nav = NavigationController::withRoot(std::make_shared<ViewController>());
    show(nav);
    nav->navigationBar()->style().backgroundImages[0] = makeImage("");  // no picture: see-through
    nav->navigationBar()->style().translucent = true;
    for (const bool extends : {false, true}) {
        SCOPED_TRACE(extends ? "extends under the bar" : "below the bar");
        auto screen = std::make_shared<Screen>();
        screen->extends = extends;
        nav->pushViewController(screen, false);
        window->layoutIfNeeded();
        auto list = std::dynamic_pointer_cast<ScrollView>(screen->view());
        EXPECT_EQ(list->frame().y(), extends ? 0 : 64);
        EXPECT_EQ(list->contentInset().top, extends ? 64 : 0);
        EXPECT_EQ(list->contentOffset().y, extends ? -64 : 0);
        const gfx::Image image = renderOverWhite(*window);
        EXPECT_EQ(near(shownAt(image, 10, 40), kRed), extends) << "what the bar shows through";
        EXPECT_TRUE(near(shownAt(image, 10, 70), kBlue)) << "the content's top shows below the bar";
        nav->popViewController(false);
    }

    // A bar that goes takes its inset with it but the status bar's, and one that comes back brings it again.
    auto screen = std::make_shared<Screen>();
    screen->extends = true;
    nav->pushViewController(screen, false);
    window->layoutIfNeeded();
    auto list = std::dynamic_pointer_cast<ScrollView>(screen->view());
    nav->setNavigationBarHidden(true);
    EXPECT_EQ(list->contentInset().top, 20);
    EXPECT_EQ(list->contentOffset().y, -20);
    nav->setNavigationBarHidden(false);
    EXPECT_EQ(list->contentInset().top, 64);
    EXPECT_EQ(list->contentOffset().y, -64);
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


// ---- One control at a time, on a small fixture.

// The columns (points) of the rectangle that hold a pixel passing `test`: the first and the last, or {-1, -1}.
template <class Test>
std::pair<int, int> inkColumns(const gfx::Image& image, const Rect& r, Test test) {
    int first = -1, last = -1;
    for (double x = r.x(); x < r.maxX(); x += 1)
        if (count(image, {x, r.y(), 1, r.height()}, test) > 0) {
            if (first < 0) first = static_cast<int>(x);
            last = static_cast<int>(x);
        }
    return {first, last};
}

// The rows (points) of the rectangle that hold a pixel passing `test`: the first and the last, or {-1, -1}.
template <class Test>
std::pair<int, int> inkRows(const gfx::Image& image, const Rect& r, Test test) {
    int first = -1, last = -1;
    for (double y = r.y(); y < r.maxY(); y += 1)
        if (count(image, {r.x(), y, r.width(), 1}, test) > 0) {
            if (first < 0) first = static_cast<int>(y);
            last = static_cast<int>(y);
        }
    return {first, last};
}

bool notWhite(const Pixel& p) { return !near(p, kWhite, 40); }
bool whitish(const Pixel& p) { return p.r > 225 && p.g > 225 && p.b > 225; }
const Color kOrange = Color::rgb(0xfe / 255.0, 0x87 / 255.0, 0x03 / 255.0);
bool orange(const Pixel& p) { return p.r > 200 && p.g > 90 && p.g < 180 && p.b < 80; }

// A root in the orange tint, held shared so that its subviews find it as their superview and inherit the tint.
std::shared_ptr<View> orangeRoot(Rect frame) {
    auto root = std::make_shared<View>(frame);
    root->setTintColor(kOrange);
    return root;
}

// Mended fault: a custom button's title without a colour of its own was drawn white, so every plain button of the
// screens (the card's, the address list's, sign-out, save) vanished on their white screens, and the titles of
// buttons on a coloured plate inside an alert took the alert's tint and vanished on the plate. A title without a
// colour of its own shows in the tint where the button stands on what is behind it, and white on its own plate.
TEST_F(RenderOverWhiteTest, ButtonsShowTheirTitlesImagesAndBackgroundsInEveryState) {
    auto holder = orangeRoot({0, 0, 320, 200});
    View& root = *holder;
    auto plain = std::make_shared<Button>(Rect{0, 0, 160, 40});
    plain->setTitle(std::string("退出登录"));
    auto plated = std::make_shared<Button>(Rect{160, 0, 160, 40});
    plated->setTitle(std::string("确定"));
    plated->setBackgroundColor(kOrange);
    // Per state: a background colour when highlighted, an image when selected, the normal ones otherwise.
    auto stated = std::make_shared<Button>(Rect{0, 50, 100, 40});
    stated->setBackgroundColor(Color::blue(), ControlState::Highlighted);
    stated->setImage(imageWithPixels(solid(10, 10, kBlue)));
    stated->setImage(imageWithPixels(solid(10, 10, kRed)), ControlState::Selected);
    auto pictured = std::make_shared<Button>(Rect{110, 50, 100, 40});
    pictured->setBackgroundImage(imageWithPixels(solid(4, 4, kGreen)));
    pictured->setTitle(std::string("去支付"));
    for (ViewPtr v : {ViewPtr(plain), ViewPtr(plated), ViewPtr(stated), ViewPtr(pictured)}) root.addSubview(v);

    gfx::Image image = renderOverWhite(root);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(count(image, plain->frame(), orange), 20) << "a plain button's title in the tint";
    EXPECT_TRUE(orange(shownAt(image, 165, 3))) << "the plate";
    EXPECT_GT(count(image, plated->frame(), whitish), 20) << "white title on its plate";
    EXPECT_TRUE(near(shownAt(image, 5, 52), kWhite)) << "no background while normal";
    EXPECT_GT(count(image, stated->frame(), bluish), 80) << "the normal image";
    EXPECT_EQ(count(image, stated->frame(), reddish), 0);
    EXPECT_TRUE(greenish(shownAt(image, 112, 52))) << "the background picture";
    EXPECT_GT(count(image, pictured->frame(), whitish), 20) << "white title on the picture";

    stated->setHighlighted(true);
    image = renderOverWhite(root);
    EXPECT_TRUE(bluish(shownAt(image, 5, 52))) << "the highlighted background";
    stated->setHighlighted(false);
    stated->setSelected(true);
    image = renderOverWhite(root);
    EXPECT_EQ(count(image, {40, 60, 20, 20}, reddish), 100) << "the selected image, in the middle";

    // The same buttons in an alert's content, as the password alert has them: white on their plates.
    auto alert = std::make_shared<AlertView>();
    auto content = std::make_shared<View>(Rect{0, 0, 270, 60});
    auto cancel = std::make_shared<Button>(Rect{15, 10, 115, 36});
    cancel->setTitle(std::string("取消"));
    cancel->setBackgroundColor(kOrange);
    content->addSubview(cancel);
    alert->setContentView(content);
    auto screen = std::make_shared<ViewController>();
    window->setTintColor(kOrange);
    show(screen);
    ASSERT_TRUE(alert->show());
    window->layoutIfNeeded();
    image = renderOverWhite(*window);
    EXPECT_GT(count(image, cancel->frameInWindow(), whitish), 20) << "the alert's orange button shows its title";
}

// A button lays out its picture and title through its own operations, and the renderer draws them there: a kind of
// button that puts its picture above its title is drawn so (mended: the renderer put every button's picture beside
// its title, whatever the button said). Its title shows as its title label says: a title of two lines on a button
// whose label takes any number of lines is drawn on two lines (mended: drawn as one line cut to "…").
TEST_F(RenderOverWhiteTest, AButtonDrawsItsPictureAndTitleWhereItLaysThemOutAsItsTitleLabelSays) {
    struct PictureAbove : Button {
        using Button::Button;
        Rect imageRectForContentRect(Rect content) const override {
            const Rect plain = Button::imageRectForContentRect(content);
            return {content.midX() - plain.width() / 2, content.y(), plain.width(), plain.height()};
        }
        Rect titleRectForContentRect(Rect content) const override {
            const Rect plain = Button::titleRectForContentRect(content);
            return {content.x(), content.maxY() - plain.height(), content.width(), plain.height()};
        }
    };
    View root(Rect{0, 0, 200, 100});
    auto above = std::make_shared<PictureAbove>(Rect{0, 0, 100, 100});
    above->setImage(imageWithPixels(solid(20, 20, kRed)));
    above->setTitle(std::string("服务网点"));
    above->setTitleColor(Color::black());
    above->titleLabel()->setTextAlignment(TextAlignment::Center);
    auto day = std::make_shared<Button>(Rect{120, 20, 40, 60});
    day->setTitle(std::string("18\n六"));
    day->setTitleColor(Color::black());
    day->setFont(Font::system(13));
    day->titleLabel()->setNumberOfLines(0);
    root.addSubview(above);
    root.addSubview(day);
    const gfx::Image image = renderOverWhite(root);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(count(image, {40, 0, 20, 20}, reddish), 400) << "the picture at the top, in the middle";
    const auto [titleTop, titleBottom] = inkRows(image, {0, 21, 100, 79}, dark);
    EXPECT_GE(titleTop, 80) << "the title at the bottom, under the picture";
    const auto [titleLeft, titleRight] = inkColumns(image, {0, 21, 100, 79}, dark);
    EXPECT_NEAR((titleLeft + titleRight) / 2.0, 50, 2) << "centred across the button's width";
    const auto [dayTop, dayBottom] = inkRows(image, day->frame(), dark);
    const double line = gfx::measureText("18", 13, false, 0, 1).height;
    EXPECT_NEAR((dayBottom - dayTop + 1) / line, 1.6, 0.3) << "two lines";
    const auto [dayLeft, dayRight] = inkColumns(image, day->frame(), dark);
    EXPECT_LE(dayRight - dayLeft + 1, std::ceil(gfx::measureText("18", 13, false, 0, 1).width) + 1)
        << "as wide as its wider line: no ellipsis";
}

// A disabled button draws the title colour it has for the disabled state as it is, as the handset does (mended: every
// disabled title was faded to 0.4, so a screen's dark disabled title on a light plate could not be read); one with
// none of its own shows its normal one faded (ControlsDrawWhatTheyShowAndNothingWhereTheyShowNothing).
TEST_F(RenderOverWhiteTest, ADisabledButtonShowsItsOwnDisabledTitleColour) {
    auto holder = orangeRoot({0, 0, 200, 40});
    auto button = std::make_shared<Button>(Rect{0, 0, 200, 40});
    button->setTitle(std::string("已退号"));
    button->setTitleColor(Color::white());
    button->setBackgroundColor(Color::rgb(0xd8 / 255.0, 0xd8 / 255.0, 0xd8 / 255.0));
    button->setEnabled(false);
    holder->addSubview(button);
    button->setTitleColor(Color::rgb(0.4, 0.4, 0.4), ControlState::Disabled);
    auto grey = [](const Pixel& p) { return near(p, Pixel{102, 102, 102, 255}, 12); };
    EXPECT_GT(count(renderOverWhite(*holder), button->frame(), grey), 20) << "the disabled colour as it is";
    button->setEnabled(true);
    EXPECT_EQ(count(renderOverWhite(*holder), button->frame(), grey), 0) << "enabled: the normal white title";
}

// A disabled control without a colour of its own for that state is dimmed, yet still reads: its title keeps a
// contrast of at least ScreenText::kLeastContrast with what is drawn behind it, below the enabled title's. (A fixed
// fade to 0.4 left an orange title on white, a white title on a light grey plate and a chosen segment's title at
// 1.2 to 1.4: a person could not read them.)
TEST_F(RenderOverWhiteTest, ADisabledControlIsDimmedButStillReads) {
    const Color orange = Color::rgb(0xfe / 255.0, 0x87 / 255.0, 0x03 / 255.0);
    auto root = std::make_shared<ViewController>();
    show(root);
    root->view()->setBackgroundColor(Color::white());
    const auto button = [&](const std::string& title, Color color, Color plate, double y) {
        auto b = std::make_shared<Button>(Rect{20, y, 120, 40});
        b->setTitle(title);
        b->setTitleColor(color);
        b->setBackgroundColor(plate);
        root->view()->addSubview(b);
        return std::static_pointer_cast<Control>(b);
    };
    auto segments = std::make_shared<SegmentedControl>(std::vector<std::string>{"消费记录", "充值订单"}, Rect{20, 200, 280, 30});
    segments->setTintColor(orange);
    segments->setSelectedSegmentIndex(0);
    root->view()->addSubview(segments);
    const std::vector<std::shared_ptr<Control>> controls{button("我要充值", orange, Color::white(), 80),
                                                         button("上传照片", Color::white(), Color::lightGray(), 140),
                                                         segments};
    const auto contrasts = [&] {
        std::map<std::string, double> out;
        auto picture = renderScreen({.texts = true});
        EXPECT_TRUE(picture);
        if (picture)
            for (const ScreenText& t : picture->texts) out[t.text] = t.contrast;
        return out;
    };
    const auto enabled = contrasts();
    for (const auto& c : controls) c->setEnabled(false);
    const auto disabled = contrasts();
    for (const char* title : {"我要充值", "上传照片", "消费记录", "充值订单"}) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(enabled.count(title) && disabled.count(title));
        EXPECT_GE(disabled.at(title), ScreenText::kLeastContrast) << "dimmed, it still reads";
        EXPECT_LT(disabled.at(title), enabled.at(title) - 0.25) << "dimmed, it shows that it takes no touch";
    }
}

// A picture of the package is drawn wherever a view names it: an image made of its name only (`makeImage`, before
// or after the picture was provided) draws the provided pixels, as `imageNamed` does; a name with ".png" finds the
// picture provided without it. Mended: a name-only image once drew nothing, so the screens' own pictures were blank.
TEST_F(RenderOverWhiteTest, APictureOfThePackageIsDrawnWhereverAViewNamesIt) {
    const auto earlyMail = makeImage("mail");
    provideNamedImage("mail", solid(20, 20, kRed));
    provideNamedImage("card1", solid(20, 20, kBlue));
    const auto imageView = [](Image image) {
        auto view = std::make_shared<ImageView>(Rect{0, 0, 40, 40});
        view->setImage(std::move(image));
        return view;
    };
    struct Case {
        const char* what;
        std::function<ViewPtr()> make;
        bool (*ink)(const Pixel&);
        int least;  // pixels of that colour in the view's frame
    };
    const std::vector<Case> cases{
        {"an image view of a name made before the picture came",
         [&] { return imageView(earlyMail); }, reddish, 1600},
        {"a button's image of a name",
         [] {
             auto button = std::make_shared<Button>(Rect{0, 0, 40, 40});
             button->setImage(makeImage("mail"));
             return button;
         },
         reddish, 400},
        {"a name with the file's extension", [&] { return imageView(makeImage("card1.png")); },
         bluish, 1600},
        {"the package's image by name", [&] { return imageView(imageNamed("card1.png")); },
         bluish, 1600},
        {"a name nobody provided", [&] { return imageView(makeImage("post")); },
         reddish, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        View root(Rect{0, 0, 40, 40});
        ViewPtr shown = c.make();
        root.addSubview(shown);
        const gfx::Image image = renderOverWhite(root);
        ASSERT_FALSE(image.isNull());
        if (c.least == 0)
            EXPECT_EQ(inkIn(image, root.bounds()), 0) << "nothing drawn";
        else
            EXPECT_GE(count(image, root.bounds(), c.ink), c.least);
    }
}

TEST_F(RenderOverWhiteTest, ACheckBoxShowsItsBoxTickedWhileSelected) {
    auto holder = orangeRoot({0, 0, 300, 40});
    View& root = *holder;
    auto box = std::make_shared<CheckBox>(Rect{0, 0, 300, 40});
    box->setTitle(std::string("我已阅读并同意《用户协议》"));
    root.addSubview(box);
    const Size fits = box->sizeThatFits({});
    const double left = 150 - fits.width / 2;  // the box and title centred together
    const Rect square{left, 20 - CheckBox::kBoxSide / 2, CheckBox::kBoxSide, CheckBox::kBoxSide};

    gfx::Image image = renderOverWhite(root);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(count(image, square, orange), 20) << "the box's outline";
    EXPECT_TRUE(near(shownAt(image, square.midX(), square.midY()), kWhite)) << "empty while not selected";
    EXPECT_GT(count(image, {square.maxX() + 2, 0, 300 - square.maxX() - 2, 40}, orange), 50) << "the title after it";
    box->setSelected(true);
    image = renderOverWhite(root);
    EXPECT_TRUE(orange(shownAt(image, square.x() + 3, square.y() + 3))) << "filled while selected";
    EXPECT_GT(count(image, square.inset(3, 3), whitish), 3) << "with its white tick";
}

// The region picker as the address form shows it: a plain 完成 button over a wheel of three components.
class Regions : public PickerViewDataSource, public PickerViewDelegate {
public:
    long numberOfComponents(PickerView&) override { return 3; }
    long numberOfRows(PickerView&, long component) override { return component == 0 ? 3 : 2; }
    std::string titleForRow(PickerView&, long row, long component) override {
        static const char* const names[3][3] = {{"东澜省", "南澄省", "云岫省"}, {"白湾市", "青屿市", ""}, {"湖心区", "望海区", ""}};
        return names[component][row];
    }
};

TEST_F(RenderOverWhiteTest, APickerShowsEachComponentsRowsAroundItsSelectionAndItsToolbarItsButtons) {
    auto holder = orangeRoot({0, 0, 320, 260});
    View& root = *holder;
    auto done = std::make_shared<Button>(Rect{0, 0, 320, 40});
    done->setTitle(std::string("完成"));
    auto regions = std::make_shared<Regions>();
    auto picker = std::make_shared<PickerView>(Rect{0, 40, 320, 216});
    picker->setDataSource(regions);
    picker->setDelegate(regions);
    picker->selectRow(1, 0);
    root.addSubview(done);
    root.addSubview(picker);

    gfx::Image image = renderOverWhite(root);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(count(image, done->frame(), orange), 20) << "完成 in the tint";
    const double mid = picker->frame().midY();
    const double third = 320.0 / 3;
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(count(image, {third * c, mid - 14, third, 28}, dark), 30) << "component " << c << "'s selection";
        EXPECT_EQ(count(image, {third * c, mid + 60, third, 40}, dark), 0) << "nothing far below";
    }
    EXPECT_GT(count(image, {0, mid - 50, third, 30}, notWhite), 20) << "the row before the province, fainter";
    EXPECT_EQ(count(image, {0, mid - 50, third, 30}, dark), 0);
    EXPECT_GT(count(image, {0, mid + 18, third, 28}, notWhite), 20) << "the row after it";
    EXPECT_EQ(count(image, {third, mid - 50, third, 30}, notWhite), 0) << "no row before the first city";

    // A toolbar: its bar and its items' titles in the tint, or in an item's own.
    auto barHolder = orangeRoot({0, 0, 320, 44});
    View& bar = *barHolder;
    auto toolbar = std::make_shared<Toolbar>(Rect{0, 0, 320, 44});
    auto cancel = BarButtonItem::withSystemItem(SystemItem::Cancel);
    cancel->tintColor = Color::blue();
    toolbar->setItems({cancel, BarButtonItem::withSystemItem(SystemItem::FlexibleSpace),
                       BarButtonItem::withTitle("完成")});
    bar.addSubview(toolbar);
    image = renderOverWhite(bar);
    EXPECT_FALSE(near(shownAt(image, 160, 22), kWhite, 2)) << "the bar's colour";
    EXPECT_GT(count(image, toolbar->itemButtons()[0]->frame(), bluish), 10) << "an item in its own tint";
    EXPECT_GT(count(image, toolbar->itemButtons()[1]->frame(), orange), 10) << "an item in the tint";
}

// Mended fault: a one-line label was drawn whole past its right side (a card's description cut mid-character at
// the screen's edge) and labels of more lines were not cut to their box. Texts wrap and truncate as their number
// of lines and line break mode say, inside their box.
TEST_F(RenderOverWhiteTest, LabelsWrapAndTruncateAsTheirLineSettingsSay) {
    const std::string text = "青屿乐途通是由运营方发行的城市多功能智能卡，卡内电子钱包仅用于支付，不计利息，不可提现。";
    const struct {
        int lines;
        LineBreakMode mode;
        double height;
        int inkLines;  // lines of text drawn
        const char* what;
    } cases[] = {
        {1, LineBreakMode::TruncatingTail, 30, 1, "one line, cut with an ellipsis"},
        {1, LineBreakMode::Clipping, 30, 1, "one line, clipped at the side"},
        {1, LineBreakMode::TruncatingHead, 30, 1, "one line, cut at its head"},
        {0, LineBreakMode::WordWrapping, 200, 4, "as many lines as it takes"},
        {2, LineBreakMode::TruncatingTail, 200, 2, "two lines, the second cut"},
        {2, LineBreakMode::CharWrapping, 200, 2, "two lines, the rest cut off"},
        {0, LineBreakMode::TruncatingTail, 50, 2, "no more lines than the box has room for"},
    };
    for (const auto& c : cases) {
        View root(Rect{0, 0, 320, 220});
        auto label = std::make_shared<Label>(Rect{10, 10, 200, c.height});
        label->setFont(Font::system(15));
        label->setText(text);
        label->setNumberOfLines(c.lines);
        label->setLineBreakMode(c.mode);
        root.addSubview(label);
        const gfx::Image image = renderOverWhite(root);
        ASSERT_FALSE(image.isNull());
        const auto [left, right] = inkColumns(image, {0, 0, 320, 220}, dark);
        EXPECT_GE(left, 10) << c.what;
        EXPECT_LE(right, 210) << c.what << ": nothing past the label's right side";
        const auto [top, bottom] = inkRows(image, {0, 0, 320, 220}, dark);
        // The ink of n lines: n - 1 line heights and the height of a line's glyphs (about 0.6 of a line).
        const double line = gfx::measureText(text, 15, false, 0, 1).height;
        EXPECT_NEAR((bottom - top + 1) / line, c.inkLines - 0.4, 0.3) << c.what;
        EXPECT_NEAR((top + bottom) / 2.0, 10 + c.height / 2, 2) << c.what << ": centred in its box";
    }
}

// The bars of a pushed screen: the back indicator on the back button, the title in the middle of the bar (mended
// fault: about 13 points right of it), and tab items with their icons and titles clear of the bottom edge.
TEST_F(RenderOverWhiteTest, BarsShowTheBackIndicatorACentredTitleAndTabIcons) {
    auto first = std::make_shared<ViewController>();
    first->setTitle("首页");
    auto nav = NavigationController::withRoot(first);
    nav->setTabBarItem({"首页", imageWithPixels(solid(25, 25, kRed)), nullptr});
    auto other = std::make_shared<ViewController>();
    other->setTabBarItem({"我的", nullptr, nullptr});
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({nav, other});
    nav->navigationBar()->style().barTintColor = Color::white();
    nav->navigationBar()->style().tintColor = Color::blue();
    nav->navigationBar()->style().titleColor = Color::black();
    show(tabs);
    window->layoutIfNeeded();
    gfx::Image image = renderOverWhite(*window);
    ASSERT_FALSE(image.isNull());
    const Rect item = tabs->tabBar()->itemButtons()[0]->frameInWindow();
    EXPECT_GT(count(image, {item.midX() - 12, item.y() + 5, 25, 25}, reddish), 400) << "the tab's icon";
    const auto [titleTop, titleBottom] = inkRows(image, {item.x(), item.y() + 31, item.width(), item.height() - 31},
                                                 [](const Pixel& p) { return !near(p, kWhite, 40) && !reddish(p); });
    ASSERT_GE(titleTop, 0) << "the tab's title";
    EXPECT_LE(titleBottom, item.maxY() - 3) << "clear of the bar's bottom edge";

    auto pushed = std::make_shared<ViewController>();
    pushed->setTitle("个人中心");
    nav->pushViewController(pushed, false);
    window->layoutIfNeeded();
    image = renderOverWhite(*window);
    const Rect bar = nav->navigationBar()->frameInWindow();
    const auto back = nav->navigationBar()->backButton();
    ASSERT_TRUE(back);
    const Rect backRect = back->frameInWindow();
    EXPECT_GT(count(image, {backRect.x(), bar.y(), 22, bar.height()}, bluish), 20) << "the back indicator";
    const auto [left, right] = inkColumns(image, {backRect.maxX() + 4, bar.y(), bar.maxX() - backRect.maxX() - 4,
                                                 bar.height()}, dark);
    ASSERT_GE(left, 0) << "the title";
    EXPECT_NEAR((left + right + 1) / 2.0, bar.midX(), 1.5) << "the title in the middle of the bar";
}

// The loading indicator with its text on its plate, the activity indicator, and the status bar over the screen.
TEST_F(RenderOverWhiteTest, TheIndicatorsShowTheirTextAndTheStatusBarItsTime) {
    auto screen = std::make_shared<ViewController>();
    show(screen);
    auto hud = ProgressHUD::shared();
    hud->show("正在处理订单，请稍候...", false);
    window->layoutIfNeeded();
    gfx::Image image = renderOverWhite(*window);
    ASSERT_FALSE(image.isNull());
    const Rect text = hud->subviews().front()->frameInWindow();
    EXPECT_GT(count(image, text, dark), 40) << "the status text";
    EXPECT_FALSE(near(shownAt(image, text.x() - 6, text.maxY() + 4), kWhite, 2)) << "on the plate, all of it";
    hud->dismiss();

    auto canvas = gfx::Canvas::create({320, 40}, 2);
    ASSERT_TRUE(canvas);
    canvas->fillRect({0, 0, 320, 40}, {1, 1, 1, 1});
    drawStatusBar(*canvas, 320);
    image = canvas->makeImage();
    EXPECT_GT(count(image, {130, 0, 60, 20}, dark), 20) << "the time in the middle";
    EXPECT_GT(count(image, {280, 0, 40, 20}, dark), 20) << "the battery";
    EXPECT_EQ(count(image, {0, 20, 320, 20}, notWhite), 0) << "20 points high";
    Application::shared().setStatusBarStyle(StatusBarStyle::LightContent);
    canvas->fillRect({0, 0, 320, 40}, {0, 0, 0, 1});
    drawStatusBar(*canvas, 320);
    EXPECT_GT(count(canvas->makeImage(), {130, 0, 60, 20}, whitish), 20) << "white for light content";
    Application::shared().setStatusBarHidden(true);
    canvas->fillRect({0, 0, 320, 40}, {1, 1, 1, 1});
    drawStatusBar(*canvas, 320);
    EXPECT_EQ(count(canvas->makeImage(), {0, 0, 320, 20}, notWhite), 0) << "nothing while hidden";
}

}  // namespace
}  // namespace pf::ui::test

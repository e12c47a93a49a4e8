// The small widgets: the empty-table placeholder, the vertical button, the title loading dots, and the view
// animations on the virtual clock.
#include <cmath>

#include <gtest/gtest.h>

#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/GXRoundedCorner.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/Classes/Tools/LineView.h"
#include "app/Classes/Tools/QJPromptView.h"
#include "app/Classes/Tools/QuarnTextField.h"
#include "app/Classes/Tools/TNButton.h"
#include "app/Classes/Tools/Theme.h"
#include "platform/foundation/environment.h"
#include "platform/ui/render.h"
#include "support/feature_fixture.h"

using namespace Townpass;

namespace {

using testing_support::FeatureScreenFixture;

// The tests share the fixture's window_ and its virtual clock loop_: time passes where a test
// advances the loop or a waiting animation runs it, so checks on durations don't depend on the
// speed of the machine.
class Widgets : public FeatureScreenFixture {
protected:
    // Holds on to the screen and its stack for the length of a test. dots is the indicator as it
    // was right after the start, so a test can tell whether a later lookup gives the same object
    // or a rebuilt one.
    struct Stack {
        std::shared_ptr<pf::ui::ViewController> first;
        std::shared_ptr<pf::ui::NavigationController> nav;
        std::shared_ptr<DotActivityIndicator> dots;
    };
    // A navigation stack on screen whose root screen has started the title dots.
    Stack startDotsOnAStack() {
        auto first = std::make_shared<pf::ui::ViewController>();
        auto nav = pf::ui::NavigationController::withRoot(first);
        show(nav);
        // The screen must already be in a navigation stack here, because a start for a screen
        // without one does nothing. The start takes the screen, while the lookup below takes the
        // stack.
        GXTitleLoading::startAnimationTitle(*first);
        return {first, nav, GXTitleLoading::gxIndicatorView(*nav)};
    }
};

TEST_F(Widgets, ReloaderDefaultsLayoutAndButton) {
    int reloads = 0;
    auto reloader = std::make_shared<HWNetReloader>(pf::ui::Rect{0, 0, 320, 400}, [&] { ++reloads; });
    EXPECT_EQ(reloader->lb()->text(), "没有数据或网络不太顺畅喔~");
    EXPECT_EQ(reloader->bt()->currentTitle(), "重新加载");
    EXPECT_EQ(reloader->bt()->currentTitleColor(), Townpass::themeColor());
    EXPECT_EQ(reloader->nowifiImgView()->image()->name, "noRecordIcon");
    EXPECT_EQ(reloader->subviews().size(), 3u);
    // Layout is run by hand, as no window does it here. In a width of 320 the picture is centred
    // at (320 - 78) / 2 = 121, the label keeps 10 points at each side, and the button is centred
    // at (320 - 200) / 2 = 60. Downwards, the label starts 24 points under the picture (78 + 24 =
    // 102) and the button 10 under the label (102 + 14 + 10 = 126).
    reloader->layoutSubviews();
    EXPECT_EQ(reloader->nowifiImgView()->frame(), (pf::ui::Rect{121, 0, 78, 78}));
    EXPECT_EQ(reloader->lb()->frame(), (pf::ui::Rect{10, 102, 300, 14}));
    EXPECT_EQ(reloader->bt()->frame(), (pf::ui::Rect{60, 126, 200, 18}));
    reloader->bt()->simulateTap();
    EXPECT_EQ(reloads, 1);
    // The null callback replaces the one given to the constructor; were the old one kept, the next
    // tap would raise the count to 2.
    reloader->setImage("noRecordIcon", "空", "", nullptr);
    reloader->bt()->simulateTap();  // no callback: nothing happens
    EXPECT_EQ(reloads, 1);
}

TEST_F(Widgets, VerticleButtonPutsItsImageAboveItsTitle) {
    // The same picture and title on a plain button give the platform's rects that the grid button moves.
    TNButton plain({0, 0, 80, 80});
    VerticleButton button({0, 0, 80, 80});
    // The cast gives both entries the type TNButton*; a braced list of two different pointer types
    // would not compile in a range-for.
    for (TNButton* b : {&plain, static_cast<TNButton*>(&button)}) {
        b->setImage(pf::ui::imageWithPixels(pf::gfx::solidImage({30, 30}, {1, 0, 0, 1}).value()));
        b->setTitle(std::string("充值"));
    }
    const pf::ui::Rect content{0, 0, 80, 80};
    const auto plainImage = plain.imageRectForContentRect(content);
    const auto plainTitle = plain.titleRectForContentRect(content);
    // Reached through the platform button's operations, as the renderer asks them.
    const pf::ui::Button& asButton = button;
    // The image is centred across the button, (80 - 30) / 2 = 25, and sits 10 points higher than
    // on the plain button. The title takes the full width of 80 and drops 30 points, with its
    // height unchanged.
    EXPECT_EQ(asButton.imageRectForContentRect(content), (pf::ui::Rect{25, plainImage.y() - 10, 30, 30}));
    EXPECT_EQ(asButton.titleRectForContentRect(content), (pf::ui::Rect{0, plainTitle.y() + 30, 80, plainTitle.height()}));
}

TEST_F(Widgets, TitleDotsPerNavigationStackExceptForScreensThatSkipThem) {
    // The manager holds the dot colour that new indicators take, so it is set before the dots are
    // started below.
    auto& manager = pf::env().get<GXTitleLoadingManager>();
    EXPECT_EQ(manager.dotColorForLoadingDot(), pf::ui::Color::black());
    manager.setDotColor(pf::ui::Color::red());
    // An empty colour is ignored and does not bring back the default: red stays, and the indicator
    // started later shows it.
    manager.setDotColor(std::nullopt);
    EXPECT_EQ(manager.dotColorForLoadingDot(), pf::ui::Color::red());

    // A screen opts out of the dots by also deriving from ScreenBehaviour and overriding this one
    // answer.
    struct Skipped : pf::ui::ViewController, Townpass::ScreenBehaviour {
        bool skipsTitleLoading() const override { return true; }
    };
    auto [first, nav, dots] = startDotsOnAStack();
    ASSERT_TRUE(dots);
    const auto bar = nav->navigationBar()->bounds();
    // The strip is 8 points high and starts 13 above the bar's bottom edge, which leaves 5 points
    // under it. In a bar 44 points high it would run from 31 to 39.
    EXPECT_EQ(dots->frame(), (pf::ui::Rect{bar.x(), bar.height() - 13, bar.width(), 8}));
    EXPECT_EQ(dots->dotSize(), (pf::ui::Size{7, 7}));
    EXPECT_EQ(dots->dotColor(), pf::ui::Color::red());
    // The title moves up 8 points to make room while the dots run; stopping them puts it back to
    // 0, as checked after the push.
    EXPECT_EQ(nav->navigationBar()->style().titleVerticalPositionAdjustment[0], -8);

    // A skipped screen neither starts nor stops the dots; those started for another screen run on.
    auto skipped = std::make_shared<Skipped>();
    // Pushed without animation, so that the first screen has left by the time the next lines look
    // at the dots.
    nav->pushViewController(skipped, false);
    EXPECT_FALSE(dots->isAnimating()) << "leaving the first screen stopped them";
    EXPECT_FALSE(dots->isHidden()) << "the indicator stays on its bar when stopped";
    EXPECT_EQ(nav->navigationBar()->style().titleVerticalPositionAdjustment[0], 0);
    GXTitleLoading::startAnimationTitle(*skipped);
    EXPECT_FALSE(dots->isAnimating());
    // The indicator fetched before the push is the one that runs again, so stopping keeps the
    // object for the next start as long as the device is not turned.
    GXTitleLoading::startAnimationTitle(*first);
    GXTitleLoading::stopAnimationTitle(*skipped);
    EXPECT_TRUE(dots->isAnimating());
    GXTitleLoading::stopAnimationTitle(*first);
    EXPECT_FALSE(dots->isAnimating());

    // Turning the device rebuilds a running indicator.
    GXTitleLoading::startAnimationTitle(*first);
    // The handler is called directly, with the bar's size unchanged: a running indicator is
    // replaced even then. The stack has to be asked again afterwards, as dots still points to the
    // old object.
    dots->deviceOrientationDidChange();
    auto rebuilt = GXTitleLoading::gxIndicatorView(*nav);
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, dots);
    EXPECT_TRUE(rebuilt->isAnimating());

    auto loose = std::make_shared<pf::ui::ViewController>();
    GXTitleLoading::startAnimationTitle(*loose);  // no navigation stack: nothing
    EXPECT_FALSE(GXTitleLoading::isAnimating(*loose));
}

TEST_F(Widgets, TurningTheDeviceRebuildsRunningTitleDotsForTheTurnedBar) {
    auto& application = pf::ui::Application::shared();
    // Screen and window get their sizes before the stack is shown, so the bar is 320 wide upright
    // and takes the 568 as its width once turned.
    application.setScreenSize({320, 568});
    window_->setFrame({0, 0, 320, 568});
    auto [first, nav, dots] = startDotsOnAStack();
    ASSERT_TRUE(dots);
    EXPECT_EQ(dots->frame().width(), 320);

    // Here the turn goes through the application, so the bar is laid out anew as well as the
    // handler being reached. The new indicator must have the turned bar's width, and the old one
    // must have left the bar, or two rows of dots would show.
    application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    auto turned = GXTitleLoading::gxIndicatorView(*nav);
    ASSERT_TRUE(turned);
    EXPECT_NE(turned, dots);
    EXPECT_TRUE(turned->isAnimating());
    const auto bar = nav->navigationBar()->bounds();
    EXPECT_EQ(bar.width(), 568);
    EXPECT_EQ(turned->frame(), (pf::ui::Rect{0, bar.height() - 13, 568, 8}));
    EXPECT_EQ(turned->superview(), nav->navigationBar());
    EXPECT_EQ(dots->superview(), nullptr);
    application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeRight);  // the bar keeps its size
    EXPECT_EQ(GXTitleLoading::gxIndicatorView(*nav)->frame().width(), 568);

    // Stopped dots leave the bar on a turn; the next start makes them anew for the bar as it is then.
    GXTitleLoading::stopAnimationTitle(*first);
    // Unlike the running dots above, stopped ones are dropped without a replacement, so the lookup
    // gives null until the next start.
    application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
    EXPECT_EQ(GXTitleLoading::gxIndicatorView(*nav), nullptr);
    GXTitleLoading::startAnimationTitle(*first);
    ASSERT_TRUE(GXTitleLoading::gxIndicatorView(*nav));
    EXPECT_EQ(GXTitleLoading::gxIndicatorView(*nav)->frame().width(), 320);
}

TEST_F(Widgets, WaitingAnimationsReturnAfterTheirCompletionWhileTimersRun) {
    auto view = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 100, 100});
    // Times are compared with this reading and not with zero, since the fixture may have advanced
    // the clock already.
    const double start = loop_->now();
    Animations::zoomIn(view, 0.3f, false);
    EXPECT_EQ(loop_->now(), start) << "without waiting the call returns at once";

    auto other = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 10, 10});
    double otherDone = 0;
    (void)loop_->postAfter(0.1, [&] {
        // This runs inside the outer wait of zoomIn below, so one waiting animation is nested in
        // another. It starts at 0.1 and lasts 0.05, and must therefore return at about 0.15.
        Animations::fadeOut(other, 0.05f, true);  // a waiting animation started from a timer
        otherDone = loop_->now();
    });
    // The waiting call keeps the loop turning until its animation completes, which is what lets
    // the timer posted above fire in the meantime.
    Animations::zoomIn(view, 0.3f, true);
    EXPECT_GE(loop_->now() - start, 0.3 - 1e-6);
    EXPECT_LT(loop_->now() - start, 0.32);
    EXPECT_TRUE(view->transform().isIdentity());
    // The upper bound matters most: the inner wait ends with its own animation and is not held
    // until the outer one finishes at 0.3. The 1e-6 allows for rounding in the sums of times.
    EXPECT_GE(otherDone - start, 0.15 - 1e-6);
    EXPECT_LT(otherDone - start, 0.17);
    EXPECT_EQ(other->alpha(), 0);
}

TEST_F(Widgets, MovesRotationsAndDecorations) {
    auto view = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 100, 100});
    // The angle is a target and not a step: two turns to 90 degrees leave the view at 90, where
    // adding them up would give 180.
    Animations::rotate(view, 0.1f, false, 90);
    Animations::rotate(view, 0.1f, false, 90);
    EXPECT_NEAR(view->transform().rotation(), M_PI / 2, 1e-9);

    bool finished = false;
    // With a distance of 0 the centre stays where it was, yet the completion still runs, with
    // true, once the 0.2 seconds have passed.
    Animations::moveLeft(view, 0.2f, 0.0f, [&](bool f) { finished = f; });
    loop_->advance(0.2);
    EXPECT_TRUE(finished);
    EXPECT_EQ(view->center(), (pf::ui::Point{50, 50}));
    // The centre has its final value, 50 + 20 = 70, as soon as the call returns; the clock is not
    // advanced before the check.
    Animations::moveDown(view, 0.2f, false, 20);
    EXPECT_EQ(view->center(), (pf::ui::Point{50, 70}));

    // A radius of 0 is taken as given and still turns masking on; the call without a radius uses
    // 5.
    Animations::roundedCorners(view, 0);
    EXPECT_EQ(view->layer().cornerRadius, 0);
    EXPECT_TRUE(view->layer().masksToBounds);
    Animations::roundedCorners(view);
    EXPECT_EQ(view->layer().cornerRadius, 5);
    Animations::frameAndShadow(view);
    EXPECT_EQ(view->layer().borderColor, Townpass::themeColor());
    EXPECT_EQ(view->layer().shadow.offset, (pf::ui::Size{1, 3}));
    EXPECT_TRUE(view->clipsToBounds());
    // The calls in this part act on the same view, so each has to override what the one before it
    // left: type 1 switches off the masking that frameAndShadow had turned on.
    Animations::shadowOnView(view, 1);
    EXPECT_EQ(view->layer().shadow.color, pf::ui::Color::clear());
    EXPECT_FALSE(view->layer().masksToBounds);
    Animations::shadowOnView(view, 4);
    EXPECT_EQ(view->layer().shadow.offset, (pf::ui::Size{0, 3}));
    EXPECT_EQ(view->layer().borderWidth, 5);
    EXPECT_TRUE(view->layer().shouldRasterize);
    Animations::zoomIn(nullptr, 0.1f, true);  // a null view does nothing
}

TEST_F(Widgets, ShadowTypesCastTheirShapesUnderTheView) {
    // Each view, 40 x 20 and white, sits at (20, 20) of its own 100 x 100 picture; the shadow is black at
    // opacity 0.7 (alpha 179 where nothing lies over it).
    auto shadowAlpha = [](unsigned long type, pf::ui::Point p) {
        auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 100, 100});
        auto view = std::make_shared<pf::ui::View>(pf::ui::Rect{20, 20, 40, 20});
        view->setBackgroundColor(pf::ui::Color::white());
        root->addSubview(view);
        Animations::shadowOnView(view, type);
        // The parent is drawn, not the view itself, because the shadow falls outside the view's
        // own bounds.
        auto image = pf::ui::renderView(*root);
        // If the drawing fails the result is -1, which no case expects, so the case fails with its
        // description instead of reading a picture that isn't there.
        return image.ok() ? image->bitmap().pixelAt(static_cast<int>(p.x), static_cast<int>(p.y))->a : -1;
    };
    // The view covers (20, 20) to (60, 40), so points beyond that show shadow or nothing. For type
    // 0 the shape moved by (10, 10) covers (30, 30) to (70, 50), which takes in (65, 45). Full
    // shadow is 0.7 x 255 = 178.5, rounded to 179.
    struct Case {
        unsigned long type;
        pf::ui::Point point;
        int alpha;
        const char* where;
    } cases[] = {
        {0, {65, 45}, 179, "no path: the view's own shape moved by (10, 10)"},
        {1, {65, 45}, 0, "type 1: a clear shadow"},
        {2, {45, 50}, 179, "type 2: the trapezoid widening below the view"},
        {2, {65, 45}, 0, "type 2: not beside the view"},
        {2, {30, 45}, 0, "type 2: left of the trapezoid's slanting edge"},
        {3, {45, 62}, 179, "type 3: the oval 5 points under the view's bottom edge"},
        {3, {65, 45}, 0, "type 3: nothing else"},
        {4, {21, 49}, 179, "type 4: the curved bottom edge, low at the sides"},
        {4, {40, 50}, 0, "type 4: and high in the middle"},
        {4, {40, 44}, 179, "type 4: moved down 3 points only"},
    };
    for (const Case& c : cases) EXPECT_EQ(shadowAlpha(c.type, c.point), c.alpha) << c.where;

    // One view changed from type 3 to type 1 must lose its path; otherwise the oval would remain
    // as the shape of later shadows.
    auto view = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 40, 20});
    Animations::shadowOnView(view, 3);
    ASSERT_TRUE(view->layer().shadowPath);
    Animations::shadowOnView(view, 1);
    EXPECT_FALSE(view->layer().shadowPath);
}

TEST_F(Widgets, PatternBackgroundStretchesTheNamedImageOverTheViewAndGenieInsetsItsRect) {
    // A 2 x 1 picture, red then blue, stretched over a 10 x 4 view: red on the left, blue on the right.
    pf::gfx::Bitmap picture = pf::gfx::Bitmap::make(2, 1).value();
    // Each pixel takes four bytes in the order red, green, blue, alpha: bytes 0 and 3 make the
    // first one opaque red, bytes 6 and 7 the second opaque blue.
    picture.row(0)[0] = 255, picture.row(0)[3] = 255, picture.row(0)[6] = 255, picture.row(0)[7] = 255;
    pf::ui::provideNamedImage("stripes", pf::gfx::Image(std::move(picture)));
    auto view = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 10, 4});
    // The white is there to be removed: setting the pattern clears the background colour, and the
    // later check of a missing name would find white if it did not.
    view->setBackgroundColor(pf::ui::Color::white());
    Animations::background(view, "stripes");
    EXPECT_FALSE(view->backgroundColor());
    ASSERT_TRUE(view->backgroundPatternImage());
    // The pattern image is made in the view's own size, so the picture fills the view once and is
    // not repeated as 2 x 1 tiles.
    EXPECT_EQ(view->backgroundPatternImage()->size, (pf::ui::Size{10, 4}));
    auto shown = pf::ui::renderView(*view);
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->bitmap().pixelAt(1, 1), (pf::gfx::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(shown->bitmap().pixelAt(8, 2), (pf::gfx::Pixel{0, 0, 255, 255}));
    // A name the package does not have gives a clear pattern; a view of no size is left as it is.
    Animations::background(view, "missing");
    EXPECT_EQ(pf::ui::renderView(*view)->bitmap().pixelAt(1, 1), (pf::gfx::Pixel{0, 0, 0, 0}));
    auto empty = std::make_shared<pf::ui::View>();
    Animations::background(empty, "stripes");
    EXPECT_FALSE(empty->backgroundPatternImage());

    // The rect is inset by 5 points on every side: (10, 10, 100, 50) becomes (15, 15, 90, 40).
    // Edge 2 is recorded as "bottom", and edge 1, used further down, as "left".
    Animations::genieInToRect({10, 10, 100, 50}, 2, 0.3f, view);
    const auto* in = view->layer().animationForKey("genieIn");
    ASSERT_TRUE(in);
    EXPECT_EQ(in->rect, (pf::ui::Rect{15, 15, 90, 40}));
    EXPECT_EQ(in->subtype, "bottom");
    EXPECT_NEAR(in->duration, 0.3, 1e-6);
    Animations::genieOutFromRect({0, 0, 20, 20}, 1, 0.5f, view);
    EXPECT_EQ(view->layer().animationForKey("genieOut")->rect, (pf::ui::Rect{5, 5, 10, 10}));
    EXPECT_EQ(view->layer().animationForKey("genieOut")->subtype, "left");
}

TEST_F(Widgets, TransitionsAreRecordedUnderTheirKeysAndFlipFromRightStartsLater) {
    auto view = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 100, 100});
    // Each transition goes under a key of its own, so all four are on the layer together. The
    // lookups below have to use the keys exactly as they are spelled in the widgets' code.
    Animations::cubeTransitionForView(view, 0.3);
    Animations::rippleTransitionForView(view, 0.3);
    Animations::fadeTransitionForView(view, 0.3);
    Animations::moveInTransitionForView(view, 0.3, "fromLeft");
    const auto* cube = view->layer().animationForKey("transtionKeyCube");
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->type, "cube");
    EXPECT_EQ(cube->subtype, "fromTop");
    EXPECT_EQ(cube->timing, "easeIn");
    EXPECT_EQ(view->layer().animationForKey("transtionKeyoglRipple")->timing, "easeInEaseOut");
    EXPECT_EQ(view->layer().animationForKey("transtionKeyFade")->timing, "easeOut");
    EXPECT_EQ(view->layer().animationForKey("transtionKeymoveIn")->subtype, "fromLeft");

    // The history counts the animations added to the layer, which shows when a flip starts without
    // looking at its picture.
    const auto before = view->layer().history().size();
    Animations::flipFromLeftForView(view, 0.5, false);
    EXPECT_EQ(view->layer().history().size(), before + 1) << "flip from left starts at once";
    Animations::flipFromRightForView(view, 0.5, false);
    // The flip from the right is added only after a delay, here 0.5 seconds: nothing has come at
    // 0.49, and the last 0.01 brings it.
    loop_->advance(0.49);
    EXPECT_EQ(view->layer().history().size(), before + 1);
    loop_->advance(0.01);
    EXPECT_EQ(view->layer().history().size(), before + 2);
}

TEST_F(Widgets, StepBarDrawsTheCurrentQuarterInTheThemeColour) {
    LineView line(pf::ui::Rect{0, 0, 100, 10});
    // The bar has steps 1 to 4; the values just outside that range give no segments at all.
    for (long tag : {0L, 5L}) {
        line.setTag(tag);
        EXPECT_TRUE(line.segments().empty()) << tag;
    }
    line.setTag(3);
    // Drawn by the platform's renderer, which reaches the bar's drawRect through the view's drawing.
    auto drawn = pf::ui::renderView(line);
    ASSERT_TRUE(drawn.ok());
    const auto& image = drawn.value();
    // Row 8 lies in the painted strip, rows 5 to 9 of the 10. The quarters are 25 wide, so x = 10,
    // 35, 60 and 85 fall in one quarter each, and tag 3 colours the one from 50 to 75.
    auto pixel = [&](int x) { return image.bitmap().pixelAt(x, 8).value(); };
    EXPECT_EQ(pixel(60).r, 0xfe);  // the third quarter: theme colour
    EXPECT_EQ(pixel(60).g, 0x87);
    EXPECT_EQ(pixel(10).r, 0xDE);  // greys at 0, W/4 and 3W/4
    EXPECT_EQ(pixel(35).r, 0xE8);
    EXPECT_EQ(pixel(85).r, 0xED);
    EXPECT_EQ(image.bitmap().pixelAt(50, 2).value().a, 0) << "only the bottom 5 points are drawn";
}

TEST_F(Widgets, CodeFieldRefusesPasteAndSelectionButTakesTyping) {
    auto field = std::make_shared<QuarnTextField>();
    for (const char* action : {"paste", "select", "selectAll"}) EXPECT_FALSE(field->canPerformAction(action)) << action;
    EXPECT_TRUE(field->canPerformAction("copy"));
    // Text is entered the way a user would, over an empty range at the start, to show that
    // refusing the paste action does not block input of several characters.
    EXPECT_TRUE(field->userReplace({0, 0}, "A1B2"));
    EXPECT_EQ(field->text(), "A1B2");
}

TEST_F(Widgets, RoundedCornersByTypeAndStrokedBorders) {
    using C = GXShapeLayer;
    // Types 0 to 3 name one corner, 4 to 7 the two corners along one side, and 8 all of them. 99
    // stands for an unknown type, which falls back to all corners.
    const std::vector<std::pair<unsigned long, unsigned>> types = {
        {0, C::TopLeft}, {1, C::TopRight}, {2, C::BottomLeft}, {3, C::BottomRight},
        {4, C::TopLeft | C::TopRight}, {5, C::BottomLeft | C::BottomRight}, {6, C::TopLeft | C::BottomLeft},
        {7, C::TopRight | C::BottomRight}, {8, C::AllCorners}, {99, C::AllCorners}};
    for (const auto& [type, corners] : types) EXPECT_EQ(GXRoundedCorner::cornersForType(type), corners) << type;

    auto view = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 100, 40});
    GXRoundedCorner::roundedCorner(*view, 4, 6, pf::ui::Color::red(), 2);
    view->setFrame({0, 0, 200, 80});  // the shapes are made of the bounds of the call (and drawn on the bounds)
    auto first = GXRoundedCorner::gxBorderLayer(*view);
    ASSERT_TRUE(first);
    EXPECT_EQ(GXRoundedCorner::mask(*view)->frame, (pf::ui::Rect{0, 0, 100, 40}));
    EXPECT_EQ(first->lineWidth, 2);
    EXPECT_EQ(first->fillColor, pf::ui::Color::clear());

    GXRoundedCorner::roundedCorner(*view, 8, 6, pf::ui::Color::blue(), 1);
    auto second = GXRoundedCorner::gxBorderLayer(*view);
    EXPECT_NE(second, first);
    EXPECT_FALSE(GXRoundedCorner::attached(*view, first)) << "a new border replaces the old one";
    EXPECT_TRUE(GXRoundedCorner::attached(*view, second));

    // This adds a plain layer border besides the shape layer, and removeBorder has to take both
    // away: the shape is detached and the border width returns to 0. As the reference outlives the
    // removal, attached is the way to tell whether a stroked border still shows.
    GXRoundedCorner::addBorderWithColor(*view, pf::ui::Color::red(), 3);
    GXRoundedCorner::removeBorder(*view);
    EXPECT_FALSE(GXRoundedCorner::attached(*view, second));
    EXPECT_EQ(GXRoundedCorner::gxBorderLayer(*view), second) << "the view keeps the reference";
    EXPECT_EQ(view->layer().borderWidth, 0);
    GXRoundedCorner::removeBorder(*view);  // again: harmless
}

TEST_F(Widgets, PromptFadesInStaysTwoSecondsAndGoes) {
    auto& app = pf::ui::Application::shared();
    // The caller gets only a weak reference, so the prompt lives as long as the application's
    // window list holds it.
    std::weak_ptr<QJPromptView> weak = QJPromptView::showWithImageName(std::nullopt, "已复制");
    auto prompt = weak.lock();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->windowLevel(), QJPromptView::kStatusBarLevel + 1);
    EXPECT_EQ(prompt->messageLabel()->text(), "已复制");
    EXPECT_NEAR(prompt->frame().midX(), app.screenSize().width / 2, 1e-9);
    EXPECT_EQ(app.windows().back(), prompt);
    // The test's own strong reference has to go before the clock moves, or the prompt could never
    // be seen as released at the end.
    prompt.reset();
    loop_->advance(2.3);
    EXPECT_TRUE(weak.lock()) << "still up after 2 s on screen";
    // Together the two advances make 2.6 seconds, enough for fading in, the stay and fading out.
    loop_->advance(0.3);
    EXPECT_FALSE(weak.lock()) << "faded out and released";
}

}  // namespace

// Delayed work that belongs to a view: it runs while the view lives and goes with it. A popup's dimmed area, and a
// popup card's layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ui/driver.h"
#include "platform/ui/popup.h"
#include "ui_fixture.h"

namespace pf::ui::test {
namespace {

class ViewDelayedWork : public UiTest {};

TEST_F(ViewDelayedWork, RunsOnTimeWhileTheViewLivesAndNeverAfterItHasGone) {
    std::vector<int> ran;
    auto kept = std::make_shared<View>();
    auto dropped = std::make_shared<View>();
    kept->runAfter(std::chrono::duration<double>(1), [&ran] { ran.push_back(1); });
    kept->runAfter(std::chrono::duration<double>(2), [&ran] { ran.push_back(2); });
    dropped->runAfter(std::chrono::duration<double>(1), [&ran] { ran.push_back(3); });
    std::weak_ptr<View> watch = dropped;
    dropped.reset();
    EXPECT_TRUE(watch.expired());  // the task does not keep its view
    loop->advance(0.99);
    EXPECT_TRUE(ran.empty());
    loop->advance(0.01);
    EXPECT_EQ(ran, std::vector<int>{1});
    kept.reset();  // the task at 2 s goes with it
    loop->advance(5);
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_TRUE(loop->pending().empty());
}

}  // namespace
}  // namespace pf::ui::test

namespace pf::ui::test {
namespace {

class PopupMask : public UiTest {};

TEST_F(PopupMask, ATouchOnTheDimmedAreaDismissesUnlessTheScreenKeepsIt) {
    show(std::make_shared<ViewController>());
    for (const bool dismisses : {true, false}) {
        SCOPED_TRACE(dismisses);
        auto popup = Popup::show(std::make_shared<View>(Rect{0, 0, 100, 80}));
        popup->dismissesOnMaskTap = dismisses;
        popup->maskTapped();
        EXPECT_EQ(popup->isShowing(), !dismisses);
        popup->dismiss();
        EXPECT_TRUE(Popup::visiblePopups().empty());
    }
}

// A popup card stacks its views on a card of its own: in the full-width style across the window's whole width in its
// vertical middle, each view as wide as the card within its insets and as high as it measures there; laid out again
// when the window turns, and within the window also when the stack is higher than it, where it scrolls. The default
// theme keeps a card of its own width in the middle (300 points, within the margins) that bounces in; the fade-in
// presentation fades.
TEST_F(PopupMask, ACardStacksItsViewsWithinTheWindowUprightAndTurned) {
    show(std::make_shared<ViewController>());
    auto line = [](const std::string& text) {
        auto l = std::make_shared<Label>();
        l->setNumberOfLines(0);
        l->setFont(Font::system(18));
        l->setText(text);
        return l;
    };
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "以中医诊疗为特色的综合性医院。";
    const std::vector<std::shared_ptr<Label>> views = {line("白湾市第一人民医院"), line("电话 0898-66000001"), line(longText)};
    PopupTheme theme = PopupTheme::defaultTheme();
    theme.style = PopupStyle::FullWidth;
    theme.presentation = PopupPresentation::FadeIn;
    auto popup = Popup::showCard({views.begin(), views.end()}, theme, window);
    EXPECT_TRUE(popup->content()->layer().animationForKey(Popup::kFadeIn));
    auto card = std::dynamic_pointer_cast<PopupCard>(popup->content());
    ASSERT_TRUE(card);
    for (const auto orientation : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
        Application::shared().setDeviceOrientation(orientation);
        window->layoutIfNeeded();
        const Size room = window->bounds().size;
        ASSERT_EQ(room, Application::shared().screenSize());
        SCOPED_TRACE(room.width);
        const Rect shown = card->frameInWindow();
        EXPECT_EQ(shown.x(), 0);
        EXPECT_EQ(shown.width(), room.width);
        EXPECT_EQ(shown.y(), PopupCard::kMargin) << "a stack higher than the window keeps its card within it";
        EXPECT_EQ(shown.maxY(), room.height - PopupCard::kMargin);
        double below = 0;
        for (const auto& v : views) {
            const Rect f = v->frame();
            EXPECT_EQ(f.x(), PopupCard::kInset);
            EXPECT_EQ(f.maxX(), room.width - PopupCard::kInset);
            EXPECT_GE(f.height(), v->sizeThatFits({f.width(), 0}).height) << v->text();
            EXPECT_GE(f.y(), below) << v->text();
            below = f.maxY();
        }
        EXPECT_EQ(card->scroller()->contentSize().height, below + PopupCard::kInset);
        EXPECT_TRUE(Driver(window).scroll("", Driver::Scroll::Down)) << "the rest of the stack is scrolled to";
        card->scroller()->setContentOffset({0, 0});
    }
    Application::shared().setDeviceOrientation(DeviceOrientation::Portrait);
    popup->dismiss();
    EXPECT_TRUE(popup->content()->layer().animationForKey(Popup::kFadeOut));

    auto plain = Popup::showCard({line("白湾市中医院")}, PopupTheme::defaultTheme(), window);
    EXPECT_TRUE(plain->content()->layer().animationForKey(Popup::kBounceIn));
    const Rect shown = plain->content()->frameInWindow();
    EXPECT_EQ(shown.width(), std::min(PopupCard::kCentredWidth, window->bounds().width() - 2 * PopupCard::kMargin));
    EXPECT_EQ(shown.center(), window->bounds().center());
    plain->maskTapped();
    EXPECT_TRUE(Popup::visiblePopups().empty());
}

}  // namespace
}  // namespace pf::ui::test

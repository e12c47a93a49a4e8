// Delayed work that belongs to a view: it runs while the view lives and goes with it. A popup's dimmed area.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

}  // namespace
}  // namespace pf::ui::test

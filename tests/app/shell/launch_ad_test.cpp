/*
 * Drives the launch advertisement on the fixture's virtual clock, with a fetcher that hands back a
 * generated picture after a delay the test chooses. The call that shows the advertisement runs the
 * loop until it returns, so whatever a test wants to check or tap meanwhile is posted to the loop
 * beforehand. Results are read from the root view's subviews, from the virtual time the call took
 * and from the detail notifications collected on the way.
 */
#include <gtest/gtest.h>

#include "app/shell/LaunchAd.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/codec.h"
#include "platform/net/image_loader.h"
#include "platform/ui/driver.h"
#include "shell_fixture.h"


using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;

const char* kPicture = "http://127.0.0.1/ad.jpg";

class LaunchAd : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        pf::env().set(std::make_shared<FYLaunchAdMonitor>());
        loader = std::make_shared<pf::net::ImageLoader>("");
        // The picture arrives `pictureDelay` seconds (virtual) after it is asked for.
        loader->setFetcher([this](const std::string&, std::function<void(pf::Result<pf::Bytes>)> done) {
            // The delay is read when the picture is asked for, so a test sets it before showing
            // the advertisement.
            auto bitmap = pf::gfx::Bitmap::make(2, 2);
            auto png = pf::gfx::encodePng(pf::gfx::Image(bitmap.value())).value();
            (void)loop_->postAfter(pictureDelay, [done, png] { done(png); });
        });
        pf::env().set(loader);
        pf::NotificationCenter::defaultCenter().addObserver(this, kShowLaunchAdDetailNotification,
                                                            [this](const pf::Notification& n) { announced.push_back(n.userInfo); });
        host = delegate().window->rootViewController()->view();
    }
    void TearDown() override {
        // The observer's callback captures this fixture, so it must be gone before the fixture is.
        pf::NotificationCenter::defaultCenter().removeObserver(this);
        pf::env().set(std::make_shared<FYLaunchAdMonitor>());
        ShellFixture::TearDown();
    }

    // The overlay is recognised by its look, a white subview of the host as large as the screen;
    // null means none is up.
    std::shared_ptr<pf::ui::View> overlay() const {
        for (const auto& v : host->subviews())
            if (v->backgroundColor() == pf::ui::Color::white() && v->frame().size == pf::ui::Application::shared().screenSize())
                return v;
        return nullptr;
    }

    // Shows the advertisement; `during` runs `at` seconds into the wait. Returns how long the call took.
    double show(double seconds, double at = -1, std::function<void()> during = {}) {
        if (during) (void)loop_->postAfter(at, during);
        const double start = loop_->now();
        FYLaunchAdMonitor::showAdAtPath(kPicture, host, seconds, item);
        return loop_->now() - start;
    }

    std::shared_ptr<pf::net::ImageLoader> loader;
    // Longer than the 5 seconds the tests show the advertisement for, so by default the picture
    // arrives after the overlay's time is up.
    double pictureDelay = 8;
    pf::ui::ViewPtr host;
    pf::Dict item{{"action", "CARD"}, {"actionId", "7"}, {"showSpace", "6"}};
    std::vector<pf::Dict> announced;
};

TEST_F(LaunchAd, LaunchWaitsForThePictureWhileTheOverlayGoesOnTime) {
    bool shownAt4 = false, goneAt6 = false;
    (void)loop_->postAfter(4, [&] { shownAt4 = overlay() != nullptr; });
    const double took = show(5, 6, [&] { goneAt6 = overlay() == nullptr; });
    EXPECT_TRUE(shownAt4);
    EXPECT_TRUE(goneAt6);
    EXPECT_GE(took, 8);
    EXPECT_TRUE(FYLaunchAdMonitor::defaultMonitor().imgLoaded);
    EXPECT_TRUE(announced.empty());
}

TEST_F(LaunchAd, SkipButtonShowsNothingFurther) {
    pictureDelay = 1;
    show(5, 0.5, [&] {
        auto skip = pf::ui::Driver(delegate().window).find(kSkipAdTitle);
        ASSERT_TRUE(skip.ok());
        // On the 320 by 568 screen this puts the button at (250, 498), leaving 10 points to its
        // right and 40 below it.
        EXPECT_EQ(skip.value()->frame(), (pf::ui::Rect{320 - 70, 568 - 70, 60, 30}));
        ASSERT_TRUE(pf::ui::Driver(delegate().window).tapView(skip.value()).ok());
    });
    loop_->advance(6);
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_TRUE(announced.empty());
}

// The item is stored once the picture has loaded: a tap before that announces an empty item, which opens nothing.
TEST_F(LaunchAd, TapAnnouncesTheItemOnlyOnceThePictureHasArrived) {
    for (double tapAt : {0.5, 2.0}) {  // before and after the picture (1 s)
        // A new monitor holds no item from the previous pass, and the emptied cache makes the
        // picture take its full second again.
        pf::env().set(std::make_shared<FYLaunchAdMonitor>());
        loader->clearMemory();
        announced.clear();
        pictureDelay = 1;
        show(5, tapAt, [&] { FYLaunchAdMonitor::showAdDetail(overlay()); });
        // The call may return once the picture is in at 1 s, so the tap due at 2 s needs the loop
        // to go on.
        loop_->advance(2);
        ASSERT_EQ(announced.size(), 1u) << tapAt;
        EXPECT_EQ(announced[0], tapAt < 1 ? pf::Dict{} : item) << tapAt;
        EXPECT_EQ(overlay(), nullptr) << tapAt;
    }
}

TEST_F(LaunchAd, TextThatMakesNoAddressShowsNothing) {
    for (const char* path : {"", "http://127.0.0.1/has space.jpg", "http://127.0.0.1/\xE5\xB9\xBF.jpg"}) {
        const double start = loop_->now();
        FYLaunchAdMonitor::showAdAtPath(path, host, 5, item);
        // An unchanged virtual clock shows that the call returned without waiting.
        EXPECT_EQ(loop_->now(), start) << path;
        EXPECT_EQ(overlay(), nullptr) << path;
    }
}

}  // namespace

// The pairing screens against the simulated band and the band cloud on virtual time: the instructions (a band's two
// steps, the Bluetooth check), the device list of a scan, the bind of the device tapped with its 30-second limit and
// its outcomes, leaving the list during a bind, and the countdown page.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "app/Classes/Common/SharedState.h"
#include "app/band/screens/PairingScreens.h"
#include "band_screens_fixture.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/text.h"
#include "platform/ui/driver.h"

namespace Townpass::band {
namespace {

using Options = sandbox::SimulatedBand::Options;

class Pairing : public BandScreensFixture {
protected:
    void SetUp() override {
        BandScreensFixture::SetUp();
        if (HasFatalFailure()) return;
        sharedState().isInSmartBandModle = true;
        sharedState().isBluetoothOK = true;
        ASSERT_GT(signInWithNickname(), 0);
    }

    // The kind to pair, as the unbound main page's banner chooses it (after the page is shown, which chooses the
    // watch).
    void setBand(bool isBand) {
        isBand_ = isBand;
        TownpassPlartform::saveSetting(kIsBandKey, std::string(isBand ? "1" : "0"));
    }
    bool isBand_ = false;

    // The module's root under the device list, which has listed the rig's band.
    std::shared_ptr<SearchingWatchViewController> listed(Options options = {}) {
        auto& rig = band(options);
        moduleRoot_ = RootViewController::make();
        nav_->pushViewController(moduleRoot_, false);
        settle();
        setBand(isBand_);
        auto list = open<SearchingWatchViewController>();
        run(2.0);
        address_ = pf::text::toLowerAscii(rig.band->macIP());
        return list;
    }
    bool hasToast(const std::string& text) {
        const auto texts = toastTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // Whole seconds of virtual time, one at a time.
    void ticks(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            loop_->advance(1.0);
            settle();
        }
    }
    // The shown part of the rig's band's address.
    std::string shortAddress() const { return address_.substr(address_.size() - 5); }
    // The rows of the tables on screen.
    static std::size_t shownRows() {
        const std::string text = screenText();
        std::size_t rows = 0;
        for (auto at = text.find("row "); at != std::string::npos; at = text.find("row ", at + 1))
            if (at == 0 || text[at - 1] == ' ') ++rows;
        return rows;
    }
    // The names of the pictures shown on screen (the window's visible image views, back to front).
    static std::vector<std::string> shownPictures() {
        std::vector<std::string> names;
        std::function<void(const pf::ui::ViewPtr&)> walk = [&](const pf::ui::ViewPtr& v) {
            if (v->isHidden()) return;
            if (auto image = std::dynamic_pointer_cast<pf::ui::ImageView>(v); image && image->image())
                names.push_back(image->image()->name);
            for (const auto& s : v->subviews()) walk(s);
        };
        walk(pf::ui::Driver().window());
        return names;
    }
    static bool showsPicture(const std::string& name) {
        const auto names = shownPictures();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    // The scan reports the screen is told of from the call on.
    std::shared_ptr<int> countScanReports() {
        auto count = std::make_shared<int>(0);
        scanReports_ = pf::NotificationCenter::defaultCenter().subscribe(
            kRefreshDeviceListNotification, [count](const pf::Notification&) { ++*count; });
        return count;
    }
    pf::Subscription scanReports_;

    std::shared_ptr<RootViewController> moduleRoot_;
    std::string address_;
};

TEST_F(Pairing, TheListShowsTheLastTwoBytesOfEachBandTheScanFinds) {
    setBand(true);
    auto list = listed();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->navigationItem().title(), kDeviceListTitle);
    EXPECT_TRUE(shows(kBandFindTipText));
    EXPECT_EQ(shownRows(), 1u);
    EXPECT_TRUE(shows("label: " + shortAddress() + "\n")) << screenText();
    EXPECT_TRUE(showsPicture("watchSmall_Band"));
    EXPECT_FALSE(swipe(shortAddress(), pf::ui::SwipeDown)) << "the scan fills the list: nothing to pull";
}

// The outcomes of a bind, from the tap on the listed device.
struct BindCase {
    const char* name;
    bool isBand;
    std::uint8_t bandResult, watchResult;
    double runFor;         // after the tap
    bool bound;            // the success text and the module's root; otherwise the failure text and a new scan
    bool failedAtTheLimit; // the failure came only with the 30-second limit
};

class PairingOutcome : public Pairing, public testing::WithParamInterface<BindCase> {};

TEST_P(PairingOutcome, EndsInTheTextAndPlaceOfItsOutcome) {
    const BindCase& c = GetParam();
    setBand(c.isBand);
    auto& rig = band();
    rig.band->bindResult = c.bandResult;
    rig.band->watchBindResult = c.watchResult;
    auto list = listed();
    ASSERT_TRUE(list);
    ASSERT_TRUE(tap(shortAddress()));
    const auto reports = countScanReports();
    EXPECT_EQ(hub().currentMacAddress, address_);
    EXPECT_EQ(shownRows(), 1u) << "the table still shows the list";
    EXPECT_TRUE(shows(shortAddress()));
    EXPECT_TRUE(list->bindTimerRunning());
    // A watch shows its pairing picture while it binds; a touch on the dimmed area leaves it.
    if (!c.isBand) {
        for (int i = 0; i < 60 && pf::ui::Popup::visiblePopups().empty(); ++i) run(kStep);
        auto popups = pf::ui::Popup::visiblePopups();
        ASSERT_EQ(popups.size(), 1u);
        auto picture = std::dynamic_pointer_cast<pf::ui::ImageView>(popups[0]->content());
        ASSERT_TRUE(picture && picture->image());
        EXPECT_EQ(picture->image()->name, "watchBindIntro2.jpg");
        popups[0]->maskTapped();
        EXPECT_EQ(pf::ui::Popup::visiblePopups().size(), 1u);
    }
    const double tapped = pf::env().clock().now();
    bool failureShown = false;
    double failedAt = 0;
    while (pf::env().clock().now() - tapped < c.runFor) {
        run(0.1);
        if (!failureShown && hasToast(kBindFailedTryAgainText)) {
            failureShown = true;
            failedAt = pf::env().clock().now();
        }
    }
    EXPECT_TRUE(pf::ui::Popup::visiblePopups().empty());
    EXPECT_FALSE(list->bindTimerRunning());
    if (c.bound) {
        EXPECT_FALSE(failureShown);
        EXPECT_TRUE(hub().isBinded);
        EXPECT_EQ(nav_->topViewController(), moduleRoot_) << "back at the module's root";
        EXPECT_EQ(bandServer().boundDevice(hub().curUser->userID), address_);
        return;
    }
    ASSERT_TRUE(failureShown);
    EXPECT_FALSE(hub().isBinded);
    EXPECT_TRUE(hub().isTimeout) << "the bind's polling stops";
    EXPECT_EQ(nav_->topViewController(), list);
    if (c.failedAtTheLimit) {
        EXPECT_NEAR(failedAt - tapped, SearchingWatchViewController::kBindTimeLimit, 0.15);
    } else {
        EXPECT_LT(failedAt - tapped, 5.0);
        // No second failure when the limit would have come.
        for (double t = pf::env().clock().now(); t - tapped < 31.5; t = pf::env().clock().now()) {
            run(0.1);
            EXPECT_FALSE(hasToast(kBindFailedTryAgainText) && pf::env().clock().now() - failedAt > 1.5);
        }
    }
    // The scan runs again: the list fills from its next report.
    run(2.0);
    EXPECT_GT(*reports, 0) << "a scan report after the tap";
    EXPECT_EQ(shownRows(), 1u);
    EXPECT_TRUE(shows(shortAddress()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PairingOutcome,
    testing::Values(BindCase{"BandBound", true, 1, 1, 3.0, true, false},
                    BindCase{"WatchBound", false, 1, 1, 3.0, true, false},
                    BindCase{"WatchRefused", false, 1, 0xFF, 3.0, false, false},
                    // A band that never answers bound (it asks to be charged) fails with the limit.
                    BindCase{"BandNeverBound", true, 0, 1, 31.0, false, true}),
    [](const testing::TestParamInfo<BindCase>& info) { return std::string(info.param.name); });

TEST_F(Pairing, LeavingTheListDuringABindStopsItsTimeLimit) {
    setBand(true);
    band().band->bindResult = 0;  // never bound
    auto list = listed();
    ASSERT_TRUE(list);
    ASSERT_TRUE(tap(shortAddress()));
    run(1.0);
    nav_->popViewController(false);
    settle();
    EXPECT_FALSE(list->bindTimerRunning());
    run(31.0);
    EXPECT_FALSE(hasToast(kBindFailedTryAgainText));
}

TEST_F(Pairing, ABandsTipsComeInTwoStepsAndGoOnOnlyWithBluetoothOn) {
    setBand(true);
    band();
    auto tips = open<BindTipsViewController>();
    ASSERT_TRUE(tips);
    EXPECT_TRUE(showsPicture("bandtip1"));
    ASSERT_TRUE(tap(kBindNextStepText));
    EXPECT_FALSE(shows(kBindNextStepText));
    EXPECT_TRUE(shows(kGoBindText));
    EXPECT_TRUE(showsPicture("bandtip2"));
    EXPECT_EQ(nav_->topViewController(), tips);

    sharedState().isBluetoothOK = false;
    ASSERT_TRUE(tap(kGoBindText));
    settle();
    EXPECT_EQ(alertText(), kBluetoothOffBindText);
    EXPECT_EQ(nav_->topViewController(), tips);
    dismissAlerts();

    sharedState().isBluetoothOK = true;
    ASSERT_TRUE(tap(kGoBindText));
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<SearchingWatchViewController>(nav_->topViewController()));
}

TEST_F(Pairing, AWatchsTipsGoOnAtTheFirstTap) {
    setBand(false);
    band();
    auto tips = open<BindTipsViewController>();
    ASSERT_TRUE(tips);
    ASSERT_TRUE(tap(kGoBindText));
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<SearchingWatchViewController>(nav_->topViewController()));
}

// Fault mended: turned, the tips' button moved up with the low screen's foot and lay over the watch's picture (opened
// turned, the picture was made as high as the turned width asked). The page is now laid out for its room whenever it
// changes: the button below the picture, scrolled to on the low screen, and each orientation as if opened in it.
TEST_F(Pairing, TheTipsButtonStaysBelowThePictureWhicheverWayTheHandsetIsHeld) {
    using pf::ui::DeviceOrientation;
    setBand(false);
    band();
    // The picture's and the button's frames on the page that scrolls them.
    const auto frames = [](BindTipsViewController& tips) {
        std::vector<pf::ui::Rect> out;
        std::function<void(const pf::ui::View&)> walk = [&](const pf::ui::View& in) {
            for (const auto& v : in.subviews()) {
                if (std::dynamic_pointer_cast<pf::ui::ImageView>(v) || std::dynamic_pointer_cast<pf::ui::Button>(v))
                    out.push_back(v->frame());
                else
                    walk(*v);
            }
        };
        walk(*tips.view());
        return out;
    };
    std::map<DeviceOrientation, std::vector<pf::ui::Rect>> asOpened;
    for (const auto openedIn : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
        turn(openedIn);
        auto tips = open<BindTipsViewController>();
        ASSERT_TRUE(tips);
        asOpened[openedIn] = frames(*tips);
        nav_->popViewController(false);
        settle();
    }
    for (const auto openedIn : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
        turn(openedIn);
        auto tips = open<BindTipsViewController>();
        ASSERT_TRUE(tips);
        for (const auto orientation : {DeviceOrientation::LandscapeLeft, DeviceOrientation::Portrait}) {
            const pf::ui::Size screen = turn(orientation);
            const auto now = frames(*tips);
            ASSERT_EQ(now.size(), 2u);  // the picture, the button
            EXPECT_GE(now[1].y(), now[0].maxY()) << "the button below the picture at " << screen.width;
            EXPECT_EQ(now, asOpened[orientation]) << "as opened at " << screen.width;
        }
        turn(DeviceOrientation::LandscapeLeft);
        ASSERT_TRUE(pf::ui::Driver().scrollTo(kGoBindText));
        ASSERT_TRUE(tap(kGoBindText));
        settle();
        EXPECT_TRUE(std::dynamic_pointer_cast<SearchingWatchViewController>(nav_->topViewController()));
        nav_->popToRootViewController(false);
        settle();
    }
    turn(DeviceOrientation::Portrait);
}

TEST_F(Pairing, TheCountdownPageFailsAfterSixtyTicksUnlessDismissedFirst) {
    for (const bool dismissedFirst : {false, true}) {
        SCOPED_TRACE(dismissedFirst);
        hub().isTimeout = false;
        auto page = std::make_shared<BindViewController>();
        ASSERT_TRUE(stackRoot_->presentViewController(pf::ui::NavigationController::withRoot(page), false));
        settle();
        EXPECT_TRUE(shows("label: 60\n")) << screenText();
        ticks(59);
        EXPECT_TRUE(shows("label: 1\n")) << "the seconds left";
        EXPECT_FALSE(hasToast(kBindFailedText));
        if (dismissedFirst) {
            pf::NotificationCenter::defaultCenter().post(kDismissBindViewNotification);
            settle();
        }
        ticks(1);
        EXPECT_EQ(hasToast(kBindFailedText), !dismissedFirst);
        EXPECT_EQ(hub().isTimeout, !dismissedFirst);
        run(2.0);
        EXPECT_FALSE(stackRoot_->presentedViewController()) << "the page has closed";
    }
}

}  // namespace
}  // namespace Townpass::band

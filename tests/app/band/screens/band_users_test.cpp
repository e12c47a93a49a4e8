// Two account users on one handset with a band: signing out takes along what the user's band module showed (its
// screens on every tab, the band records, the last sync time, the hub's band user), the next user's module opens on
// none of it, and the first user signing in again finds the band's records and its last sync time as they were.
#include <gtest/gtest.h>

#include "app/Classes/Common/BandService.h"
#include "app/account_cards/AccountScreens.h"
#include "app/account_cards/PersonalCentre.h"
#include "band_screens_fixture.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

namespace Townpass::band {
namespace {

class BandUsers : public BandScreensFixture {
protected:
    void SetUp() override {
        BandScreensFixture::SetUp();
        if (HasFatalFailure()) return;
        account_cards::registerAccountCards(routes());
        operatorServer().on("user.logout", [](const sandbox::Received&) { return sandbox::Reply::ok(); });
        // The band module on the first tab's stack, the personal centre on the second tab, as on the handset.
        centre_ = pf::ui::NavigationController::withRoot(routes().make<account_cards::UserInfoViewController>());
        tabs_ = std::make_shared<pf::ui::TabBarController>();
        tabs_->setViewControllers({nav_, centre_});
        show(tabs_);

        signInAccount("1001");
        ASSERT_GT(signInWithNickname("张三"), 0);
        hub().curUser->lastSyncDevice = "A1:B2:C3:D4:E5:F6";
        uploadProfile();
        store().setUp();
        // 2016-05-03 (local): 1000 steps walked and 400 run; synchronised at 08:15.
        store().insertSportDataFromArray({cloudRecord("2016-05-03 01:00:00", 600, 1, 1000, 700),
                                          cloudRecord("2016-05-03 02:00:00", 300, 2, 400, 500)},
                                         true, false);
        TownpassPlartform::saveSetting(kLastSyncTimeKey, "2016.05.03 08:15");
    }

    // What a sign-in stores, then the band's part of it (account_cards' storeSignIn).
    static void signInAccount(const std::string& id) {
        TownpassPlartform::saveSetting(kUserIDKey, id);
        pf::UserDefaults::standard().setBool(kISUserBound.name + id, true);
        pf::env().get<BandService>().userSignedIn(id);
    }
    // 个人中心's 退出登录 and its 确定, then back to the first tab.
    void signOutByTouch() {
        tabs_->setSelectedIndex(1);
        settle();
        auto tapped = tap("退出登录");
        ASSERT_TRUE(tapped) << tapped.error().message << "\n" << screenText();
        tapAlert("确定");
        settle();
        tabs_->setSelectedIndex(0);
        settle();
    }
    // The band module opened on the first tab, then (by touch) its 菜单 → 状态, the month's figures counted.
    void openModule() {
        nav_->pushViewController(RootViewController::make(), false);
        settle();
    }
    void openStatus() {
        for (const char* row : {"菜单", "状态"}) {
            auto tapped = tap(row);
            ASSERT_TRUE(tapped) << row << ": " << tapped.error().message << "\n" << screenText();
            settle();
        }
        run(2);
    }
    bool moduleOnAStack() const {
        for (const auto& tab : tabs_->viewControllers())
            for (const auto& screen : std::dynamic_pointer_cast<pf::ui::NavigationController>(tab)->viewControllers())
                if (std::dynamic_pointer_cast<RootViewController>(screen)) return true;
        return false;
    }

    std::shared_ptr<pf::ui::TabBarController> tabs_;
    std::shared_ptr<pf::ui::NavigationController> centre_;
};

// Mended faults: the first user's module stayed on its tab after the sign-out, and the second user found it there
// (the 状态 page, the menu's 解绑); the band database was deleted at sign-out, so that the same user signing in again
// found 0步 for every day the band had given.
TEST_F(BandUsers, TheNextUserMeetsNothingOfTheBandAndTheSameUserFindsItAgain) {
    openModule();
    openStatus();
    ASSERT_TRUE(shows("1400步")) << screenText();

    signOutByTouch();
    EXPECT_FALSE(moduleOnAStack()) << "the user's band screens leave every tab";
    EXPECT_FALSE(shows("1400步"));
    EXPECT_FALSE(hub().curUser);
    EXPECT_FALSE(SmartBandUser::lastUser()) << "nor is the band user restored at the next start";
    EXPECT_FALSE(pf::fs::exists(store().databasePath())) << "no band database where the next user's module opens it";
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kLastSyncTimeKey));

    // Another user: its own band user, unbound.
    signInAccount("1002");
    ASSERT_GT(signInWithNickname("李四"), 0);
    EXPECT_EQ(hub().curUser->lastSyncDevice, "");
    openModule();
    // Its module: the unbound page, without the first user's synchronisation or menu (解绑, 状态).
    EXPECT_TRUE(shows("绑定手表")) << screenText();
    EXPECT_FALSE(viewShowing<pf::ui::Label>("同步于 2016.05.03 08:15"));
    EXPECT_FALSE(shows("菜单"));
    signOutByTouch();

    // The first user again: the band's month and the main page's last synchronisation, as before the sign-out.
    signInAccount("1001");
    ASSERT_GT(signInToCloud(), 0);
    EXPECT_EQ(hub().curUser->lastSyncDevice, "A1:B2:C3:D4:E5:F6");
    openModule();
    EXPECT_TRUE(viewShowing<pf::ui::Label>("同步于 2016.05.03 08:15")) << screenText();
    openStatus();
    EXPECT_TRUE(shows("1400步")) << screenText();
}

// A user signed in over another without a sign-out (an expired session signed in again as someone else) does not
// take over the other's band data either; the other finds it again at the next sign-in.
TEST_F(BandUsers, ASignInOverAnotherUserSetsTheOthersBandDataAside) {
    signInAccount("1002");
    EXPECT_FALSE(hub().curUser);
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kLastSyncTimeKey));
    EXPECT_EQ(store().sumWalkStepsInDate("2016-05-03"), 0);
    signInAccount("1001");
    EXPECT_EQ(store().sumWalkStepsInDate("2016-05-03"), 1000);
    EXPECT_EQ(TownpassPlartform::setting(kLastSyncTimeKey), "2016.05.03 08:15");
}

}  // namespace
}  // namespace Townpass::band

// The personal centre's entries to screens of other features: the about page and the feedback form live in the
// shell, which this library does not link; the centre reaches them by their routes, handing the about page the
// input type of app_common. Here stand-ins are registered under those routes (the shell's own test opens the real
// ones).
#include <gtest/gtest.h>

#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Routes.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/PersonalCentre.h"
#include "tests/app/account_cards/account_fixture.h"

using namespace Townpass;

namespace {

using namespace Townpass::account_cards;
using account_testing::AccountFixture;

class AboutStandIn : public pf::ui::ViewController {
public:
    using Input = Townpass::AboutPageInput;
    explicit AboutStandIn(Input given) : canUpdate(given.canUpdate) {}
    bool canUpdate;
};
class FeedbackStandIn : public pf::ui::ViewController {};

class PersonalCentre : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        routes().screen<AboutStandIn>({"VEXLO_Differences", "AboutQYViewController"});
        routes().screen<FeedbackStandIn>({"HomePage", "ReportViewController"});
        Townpass::setUpdateApp([this] { ++updates; });
    }

    // Taps the entry row of the centre and returns to the centre afterwards; what was on top meanwhile.
    pf::ui::ViewControllerPtr tapEntry(const std::shared_ptr<UserInfoViewController>& centre, const std::string& row) {
        auto tapped = tap(row);
        EXPECT_TRUE(tapped) << row << ": " << (tapped ? "" : tapped.error().message);
        settle();
        loop_->advance(0.1);
        auto shown = nav_->topViewController();
        if (shown != centre) nav_->popToViewController(centre, false);
        settle();
        return shown;
    }

    int updates = 0;
};

TEST_F(PersonalCentre, AboutAndVersionWorkSignedOutFeedbackNeedsTheSignIn) {
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);

    // About: pushed without a sign-in, told that no update was found.
    auto about = std::dynamic_pointer_cast<AboutStandIn>(tapEntry(centre, "关于我们"));
    ASSERT_TRUE(about) << screenText();
    EXPECT_FALSE(about->canUpdate);

    // Feedback: the sign-in offer instead.
    EXPECT_EQ(tapEntry(centre, "意见反馈"), centre);
    EXPECT_EQ(alertText(), kLoginNeededText);
    dismissAlerts();

    // The version row does nothing while no update was found.
    EXPECT_EQ(tapEntry(centre, "版本更新"), centre);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(alertText(), "");
}

TEST_F(PersonalCentre, AFoundUpdateReachesTheAboutPageAndTheVersionRowRunsIt) {
    signIn();
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);
    centre->needUpdateApp = true;  // what the version check sets when the store has another version

    auto about = std::dynamic_pointer_cast<AboutStandIn>(tapEntry(centre, "关于我们"));
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->canUpdate);

    EXPECT_EQ(tapEntry(centre, "版本更新"), centre);
    EXPECT_EQ(updates, 1);

    EXPECT_TRUE(std::dynamic_pointer_cast<FeedbackStandIn>(tapEntry(centre, "意见反馈"))) << "signed in: the form opens";
}

}  // namespace

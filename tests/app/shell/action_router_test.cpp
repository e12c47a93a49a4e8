#include <gtest/gtest.h>

#include <functional>

#include "app/account_cards/AccountScreens.h"
#include "app/band/screens/BandScreens.h"
#include "app/branches/BranchScreens.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/hospital/HospitalScreens.h"
#include "app/leisure/LeisureScreens.h"
#include "app/payment/PaymentScreens.h"

#include "app/promotions/PromotionScreens.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/MessageViewController.h"
#include "shell_fixture.h"

using namespace Townpass::promotions;
using namespace Townpass::leisure;
using namespace Townpass::hospital;
using namespace Townpass::diy_card;
using namespace Townpass::branches;
using namespace Townpass;
using namespace Townpass::shell;
using namespace Townpass::account_cards;

namespace {

using Townpass::band::RootViewController;
using Townpass::payment::OrderListViewController;

using testing_support::ShellFixture;
using pf::ui::ViewControllerPtr;

class Router : public ShellFixture {
protected:
    void cacheCards(pf::Array cards) { TownpassPlartform::saveSetting(Townpass::perUserKey(kCardListKey), cards); }
};

template <class T>
std::function<bool(const ViewControllerPtr&)> is(std::function<bool(T&)> check = {}) {
    return [check](const ViewControllerPtr& vc) {
        auto* screen = dynamic_cast<T*>(vc.get());
        return screen && (!check || check(*screen));
    };
}

TEST_F(Router, StoryboardTypesNameTheirStoryboards) {
    const char* names[] = {"HomePage", "Townpass",    "Shop",    "SmartWatch", "Award",  "CustomCard",
                           "LeisureCard", "Merchant", "Hospital", "ServiceCenter", "GreenTravel", "Message",
                           "OrderList", "SignIn",     "VEXLO_Differences", "Activity"};
    for (long type = 0; type < 16; ++type) EXPECT_EQ(shell::storyBoardWithType(type), names[type]) << type;
    EXPECT_FALSE(shell::storyBoardWithType(-1));
    EXPECT_FALSE(shell::storyBoardWithType(16));
}

// Each code with the screen it opens and what that screen is given; codes are matched in any case, the
// identifier is passed on unchanged.
TEST_F(Router, CodesOpenTheirScreensWithTheirProperties) {
    signIn("1001");
    cacheCards({pf::Dict{{"cardNo", "3104000011112222"}, {"alias", "通勤卡"}},
                pf::Dict{{"cardNo", "3104000033334444"}, {"alias", "备用"}}});
    struct Case {
        const char* code;
        const char* id;
        std::function<bool(const ViewControllerPtr&)> expect;
    };
    const Case cases[] = {
        {"SERVICEOFFICE", "88", is<BranchDetailViewController>([](auto& s) { return s.branchID == "88"; })},
        {"SERVICEOFFICE", "", is<BranchesViewController>([](auto& s) { return s.serviceType.empty(); })},
        {"ADVANCESEROFF", "", is<BranchesViewController>([](auto& s) { return s.serviceType == "现金充值"; })},
        {"TOPUPSEROFF", "7", is<BranchDetailViewController>([](auto& s) { return s.branchID == "7"; })},
        {"TRANSSEROFF", "7", is<BranchesViewController>([](auto& s) { return s.serviceType == "售卡"; })},
        {"SMARTWATCH", "", is<RootViewController>()},
        {"SHOPDEPART", "", is<MerchantTableViewController>([](auto& s) { return !s.isCoupon; })},
        {"coupon", "", is<MerchantTableViewController>([](auto& s) { return s.isCoupon; })},
        {"card", "ab12", is<CardDetailViewController>([](auto& s) { return s.cardID == "ab12"; })},
        {"CARD", "", is<ShopViewController>()},
        {"CARDPRODUCT", "", is<ProductionViewController>([](auto& s) { return s.isFromSlider && !s.isDraft; })},
        {"USERCARDPRODUCT", "", is<ProductionViewController>([](auto& s) { return s.isDraft && !s.isFromSlider; })},
        {"BUS", "", is<GreenTravelViewController>()},
        {"AWARDS", "", is<GreenTravelViewController>()},
        {"MESSAGE", "42", is<MessageViewController>([](auto& s) { return s.jumpID == "42"; })},
        {"MESSAGE", "", is<MessageViewController>([](auto& s) { return s.jumpID.empty(); })},
        {"LOGIN", "", is<LoginViewController>()},
        {"REGISTER", "", is<BindStep1ViewController>()},
        {"USERORDERCARDBUY", "", is<OrderListViewController>()},
        {"DIYCARD", "", is<CustomCardViewController>()},
        {"PERSONALCENTER", "", is<UserInfoViewController>()},
        {"USERCARDNO", "", is<TownpassViewController>()},
        {"HOSPITAL", "", is<HospitalUserViewController>()},
        {"ACTIVITYNEWS", "", is<ActivityListViewController>()},
        {"YEARCARD", "", is<LeisureTravelViewController>()},
        {"QUERYBALANCE", "",
         is<InquiryBalanceViewController>([](auto& s) { return s.cardNo == "3104000011112222" && s.name == "通勤卡"; })},
        {"TRADERECORD", "", is<TradeRecordViewController>([](auto& s) { return s.cardNumber == "3104000011112222"; })},
    };
    for (const auto& c : cases) {
        auto vc = shell::viewControllerWithAction(c.code, c.id, "0");
        EXPECT_TRUE(c.expect(vc)) << c.code << " " << c.id << " gave " << (vc ? vc->className() : "none");
        EXPECT_EQ(vc ? vc->storyboardIdentifier() : "", vc ? vc->className() : "") << c.code;
    }
    // Codes of the table that open nothing, and show nothing.
    for (const char* code : {"GOODS", "NEWS", "WEATHER"}) EXPECT_EQ(shell::viewControllerWithAction(code, "", "0"), nullptr);
    EXPECT_EQ(shell::viewControllerWithAction("CARDPRODUCT", "5", "0"), nullptr);
    loop_->advance(1.0);
    EXPECT_EQ(alertCount(), 0u);
}

TEST_F(Router, TheTwentyNineCodesAreKnownAndNothingElse) {
    const char* codes[] = {"HOMEPAGE", "SERVICEOFFICE", "ADVANCESEROFF", "TOPUPSEROFF", "TRANSSEROFF", "SMARTWATCH",
                           "SHOPDEPART", "COUPON", "GOODS", "CARD", "CARDPRODUCT", "BUS", "AWARDS", "GREENTRAVEL",
                           "MESSAGE", "LOGIN", "REGISTER", "USERORDERCARDBUY", "DIYCARD", "PERSONALCENTER",
                           "USERCARDNO", "USERCARDPRODUCT", "HOSPITAL", "ACTIVITYNEWS", "YEARCARD", "QUERYBALANCE",
                           "TRADERECORD", "NEWS", "WEATHER"};
    for (const char* code : codes) EXPECT_TRUE(shell::isKnownActionCode(code)) << code;
    for (const char* other : {"", "CARDS", "H5_PAY", "card", "HOME PAGE"}) EXPECT_FALSE(shell::isKnownActionCode(other));
}

TEST_F(Router, UnknownCodeOffersTheUpgradeWhichOpensTheStoredAddress) {
    TownpassPlartform::saveSetting(kAppUpdateURLKey, "https://example.com/app");
    pf::ui::Application::shared().setOpenableSchemes({"https"});
    for (const char* code : {"LOTTERY", ""}) {
        EXPECT_EQ(shell::viewControllerWithAction(code, "1", "0"), nullptr);
        loop_->advance(1.0);
        auto alert = lastAlert();
        ASSERT_TRUE(alert) << code;
        EXPECT_EQ(alert->message(), kUpgradeOfferText);
        ASSERT_TRUE(tap(alert, "确定"));
    }
    EXPECT_EQ(pf::ui::Application::shared().openedURLs(),
              (std::vector<std::string>{"https://example.com/app", "https://example.com/app"}));
}

TEST_F(Router, AuthorisationIsCheckedBeforeTheCode) {
    for (const char* code : {"HOSPITAL", "LOTTERY"}) {
        EXPECT_TRUE(is<LoginViewController>()(shell::viewControllerWithAction(code, "", "1"))) << code;
    }
    loop_->advance(1.0);
    EXPECT_EQ(alertCount(), 0u);
    signIn("1001");
    EXPECT_TRUE(is<HospitalUserViewController>()(shell::viewControllerWithAction("HOSPITAL", "", "1")));
    EXPECT_TRUE(is<HospitalUserViewController>()(shell::viewControllerWithAction("HOSPITAL", "", "0")));
}

TEST_F(Router, CardScreensNeedACachedCard) {
    signIn("1001");
    // No cached list at all: nothing, silently.
    EXPECT_EQ(shell::viewControllerWithAction("QUERYBALANCE", "", "0"), nullptr);
    loop_->advance(1.0);
    EXPECT_EQ(alertCount(), 0u);
    // An empty list: the no-card alert.
    cacheCards({});
    EXPECT_EQ(shell::viewControllerWithAction("TRADERECORD", "", "0"), nullptr);
    loop_->advance(1.0);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), kNoCardText);
}

TEST_F(Router, GreenTravelSwitchesToTheRankingAfterATenthOfASecond) {
    auto draw = std::dynamic_pointer_cast<GreenTravelViewController>(
        shell::viewControllerWithAction("GREENTRAVEL", "", "0"));
    ASSERT_TRUE(draw);
    loop_->advance(0.09);
    EXPECT_FALSE(draw->segmentView);
    loop_->advance(0.02);
    ASSERT_TRUE(draw->segmentView);
    EXPECT_EQ(draw->segmentView->selectedSegmentIndex(), 1);
    EXPECT_EQ(draw->shownSegment, 1);
}

TEST_F(Router, HandleActionPushesOnTheCurrentStack) {
    shell::handleAction("", "1", "0");
    loop_->advance(1.0);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(alertCount(), 0u);

    shell::handleAction("card", "12", "0");
    loop_->advance(1.0);
    auto detail = top<CardDetailViewController>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->cardID, "12");
    // The next link goes on the same stack, above the screen the user now sees.
    shell::handleAction("MESSAGE", "", "0");
    loop_->advance(1.0);
    EXPECT_TRUE(top<MessageViewController>());
    EXPECT_EQ(nav->viewControllers().size(), 3u);
}

// The band module's root is a side menu: the current screen is the top of its content stack.
TEST_F(Router, CurrentScreenDescendsIntoTheBandModule) {
    shell::handleAction("SMARTWATCH", "", "0");
    loop_->advance(1.0);
    ASSERT_TRUE(top<RootViewController>());
    EXPECT_EQ(delegate().currentScreen()->className(), "SmartBandMainViewController");
}

}  // namespace

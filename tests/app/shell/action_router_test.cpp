/*
 * Drives the shell's action router, which turns an action code, an identifier and an authorisation
 * flag into a screen, and compares its answers with the routes and codes the features registered.
 * Most tests call viewControllerWithAction and judge the returned controller alone; those on
 * handleAction look at the navigation stack instead. The answer also depends on stored settings,
 * the user ID and the cached card list, so each test sets these before it asks. Some effects come
 * later than the call, so the tests advance the loop before they count alerts or look for child
 * screens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Routes.h"
#include "app/account_cards/AccountScreens.h"
#include "app/band/screens/BandScreens.h"
#include "app/branches/BranchScreens.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/hospital/HospitalScreens.h"
#include "app/leisure/LeisureScreens.h"
#include "app/payment/PaymentScreens.h"

#include "app/promotions/PromotionScreens.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/HomePage.h"
#include "app/shell/MessageViewController.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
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
    // The key is built for the user at the time of the call, so signIn comes before this; with no
    // list stored, the card codes behave differently from a stored empty list.
    void cacheCards(pf::Array cards) { TownpassPlartform::saveSetting(Townpass::perUserKey(kCardListKey), cards); }
    // Only the user ID is emptied. A card list saved earlier is not removed here, so a signed-out
    // test shows that the stored list alone is not enough to open a card screen.
    static void signOut() { TownpassPlartform::saveSetting(kUserIDKey, std::string()); }
};

using Check = std::function<bool(const ViewControllerPtr&)>;

// Builds a check that passes when the controller is a T, or derived from it, and the optional
// predicate accepts it. Without a predicate the type alone decides. The predicates read the
// screen's input, which shows what the router handed over.
template <class T>
Check is(std::function<bool(T&)> check = {}) {
    // The predicate is captured by value, because the check is kept in a table and runs long after
    // this call has returned.
    return [check](const ViewControllerPtr& vc) {
        // A cast of a null pointer gives null, so a code that opened no screen fails the check
        // instead of crashing it.
        auto* screen = dynamic_cast<T*>(vc.get());
        return screen && (!check || check(*screen));
    };
}
// The expectation for a code that opens no screen. An empty Check could not stand for this, since
// calling an empty std::function throws.
const Check nothing = [](const ViewControllerPtr& vc) { return vc == nullptr; };

// All in upper case and in no sorted order. A newly registered code has to be added here and to
// the case table below, since both are compared for equality with the registered codes; if it
// opens a screen it needs an entrance by touch as well.
const std::vector<std::string> kCodes = {
    "HOMEPAGE",     "SERVICEOFFICE", "ADVANCESEROFF",    "TOPUPSEROFF", "TRANSSEROFF",    "SMARTWATCH",
    "SHOPDEPART",   "COUPON",        "GOODS",            "CARD",        "CARDPRODUCT",    "BUS",
    "AWARDS",       "GREENTRAVEL",   "MESSAGE",          "LOGIN",       "REGISTER",       "USERORDERCARDBUY",
    "DIYCARD",      "PERSONALCENTER", "USERCARDNO",      "USERCARDPRODUCT", "HOSPITAL",   "ACTIVITYNEWS",
    "YEARCARD",     "QUERYBALANCE",  "TRADERECORD",      "NEWS",        "WEATHER"};

TEST_F(Router, StoryboardTypesNameTheirStoryboards) {
    // The position is the storyboard type, 0 for HomePage up to 15 for Activity, so the order
    // matters; the checks after the loop take the first value beyond each end.
    const char* names[] = {"HomePage", "Townpass",    "Shop",    "SmartWatch", "Award",  "CustomCard",
                           "LeisureCard", "Merchant", "Hospital", "ServiceCenter", "GreenTravel", "Message",
                           "OrderList", "SignIn",     "VEXLO_Differences", "Activity"};
    for (long type = 0; type < 16; ++type) EXPECT_EQ(shell::storyBoardWithType(type), names[type]) << type;
    EXPECT_FALSE(shell::storyBoardWithType(-1));
    EXPECT_FALSE(shell::storyBoardWithType(16));
}

// Every code the features registered, with the screen it opens and what that screen is handed: codes are matched
// in any case, the identifier is passed on unchanged. Signed in with two cached cards, signed out, and with the
// authorisation flag, which without a signed-in user gives the sign-in screen whatever the code.
TEST_F(Router, EveryRegisteredCodeOpensItsScreen) {
    struct Case {
        const char* code;
        const char* id;
        Check signedIn;
        std::optional<Check> signedOut;  // none: as signed in
    };
    // A code appears twice where its identifier changes the result: SERVICEOFFICE with "88" opens
    // that branch, with "" the branch list. TRANSSEROFF opens the list even with "7". The
    // lower-case "coupon" and "card" are there to prove that case is ignored.
    const Case cases[] = {
        {"HOMEPAGE", "", is<HomePageViewController>()},
        {"SERVICEOFFICE", "88", is<BranchDetailViewController>([](auto& s) { return s.input().branchID == "88"; })},
        {"SERVICEOFFICE", "", is<BranchesViewController>([](auto& s) { return s.input().serviceType.empty(); })},
        {"ADVANCESEROFF", "", is<BranchesViewController>([](auto& s) { return s.input().serviceType == "现金充值"; })},
        {"ADVANCESEROFF", "3", is<BranchDetailViewController>([](auto& s) { return s.input().branchID == "3"; })},
        {"TOPUPSEROFF", "7", is<BranchDetailViewController>([](auto& s) { return s.input().branchID == "7"; })},
        {"TOPUPSEROFF", "", is<BranchesViewController>([](auto& s) { return s.input().serviceType == "现金充值"; })},
        {"TRANSSEROFF", "7", is<BranchesViewController>([](auto& s) { return s.input().serviceType == "售卡"; })},
        {"SMARTWATCH", "", is<RootViewController>()},
        {"SHOPDEPART", "", is<MerchantTableViewController>([](auto& s) { return !s.input().isCoupon; })},
        {"coupon", "", is<MerchantTableViewController>([](auto& s) { return s.input().isCoupon; })},
        {"GOODS", "", nothing},
        {"card", "ab12", is<CardDetailViewController>([](auto& s) { return s.input().cardID == "ab12"; })},
        {"CARD", "", is<ShopViewController>()},
        {"CARDPRODUCT", "", is<ProductionViewController>([](auto& s) { return s.input().isFromSlider && !s.input().isDraft; })},
        {"CARDPRODUCT", "5", nothing},
        {"USERCARDPRODUCT", "", is<ProductionViewController>([](auto& s) { return s.input().isDraft && !s.input().isFromSlider; })},
        {"BUS", "", is<GreenTravelViewController>()},
        {"AWARDS", "", is<GreenTravelViewController>()},
        {"GREENTRAVEL", "", is<GreenTravelViewController>()},
        {"MESSAGE", "42", is<MessageViewController>([](auto& s) { return s.jumpID() == "42"; })},
        {"MESSAGE", "", is<MessageViewController>([](auto& s) { return s.jumpID().empty(); })},
        {"LOGIN", "", is<LoginViewController>()},
        {"REGISTER", "", is<BindStep1ViewController>()},
        {"USERORDERCARDBUY", "", is<OrderListViewController>()},
        {"DIYCARD", "", is<CustomCardViewController>()},
        {"PERSONALCENTER", "", is<UserInfoViewController>()},
        {"USERCARDNO", "", is<TownpassViewController>()},
        {"HOSPITAL", "", is<HospitalUserViewController>()},
        {"ACTIVITYNEWS", "", is<ActivityListViewController>()},
        {"YEARCARD", "", is<LeisureTravelViewController>()},
        // The first cached card; signed out there is no list of the user, and nothing opens, silently.
        {"QUERYBALANCE", "",
         is<InquiryBalanceViewController>([](auto& s) {
             // Number and alias both come from the first of the two cached cards; a router that
             // took the last one would give 备用 here.
             return s.input().cardNo == "3104000011112222" && s.input().name == "通勤卡" && !s.input().isFromMyCardsView;
         }),
         nothing},
        {"TRADERECORD", "",
         is<TradeRecordViewController>([](auto& s) {
             return s.input().cardNumber == "3104000011112222" && !s.input().isFromMyCardView;
         }),
         nothing},
        {"NEWS", "", nothing},
        {"WEATHER", "", nothing},
    };
    // The table covers exactly what the features registered.
    std::set<std::string> covered;
    // The set drops codes listed twice and sorts the rest, as the registered list is compared in
    // sorted order; upper case makes "card" and "CARD" one entry.
    for (const auto& c : cases) covered.insert(pf::text::toUpperAscii(c.code));
    const auto registered = routes().actionCodes();
    EXPECT_EQ(std::vector<std::string>(covered.begin(), covered.end()), registered);

    // The expectation is a separate argument because one case is judged by different checks as the
    // user and the flag change. Nothing is pushed, so no case affects the stack of the next.
    auto open = [&](const Case& c, const char* flag, const Check& expect, const char* state) {
        auto vc = shell::viewControllerWithAction(c.code, c.id, flag);
        EXPECT_TRUE(expect(vc)) << state << " " << c.code << " " << c.id << " flag " << flag << " gave "
                                << (vc ? vc->className() : "none");
        // A screen made from its route answers where it came from.
        if (vc) {
            // A null controller can be the right answer, as for GOODS, so the route is read only
            // when there is a screen.
            EXPECT_EQ(vc->storyboardIdentifier(), vc->className()) << c.code;
        }
    };
    signIn("1001");
    cacheCards({pf::Dict{{"cardNo", "3104000011112222"}, {"alias", "通勤卡"}},
                pf::Dict{{"cardNo", "3104000033334444"}, {"alias", "备用"}}});
    for (const auto& c : cases)
        for (const char* flag : {"0", "1"}) open(c, flag, c.signedIn, "signed in");
    signOut();
    for (const auto& c : cases) {
        open(c, "0", c.signedOut.value_or(c.signedIn), "signed out");
        // Even GOODS, which opens nothing with flag "0", gives the sign-in screen here.
        open(c, "1", is<LoginViewController>(), "signed out");
    }
    // Gives alerts raised with a delay time to appear, so that the count of zero covers the codes
    // that open nothing too.
    loop_->advance(1.0);
    EXPECT_EQ(alertCount(), 0u);
}

// Every registered screen opens from its route with nothing handed to it (each input's defaults), answers its
// route, and shows on a stack.
TEST_F(Router, EveryRegisteredRouteOpens) {
    ASSERT_TRUE(operatorServer().loadFixtures(testing_support::sourcePath("sandbox/fixtures/operator")).ok());
    const auto& screens = routes().screens();
    // A lower bound, so the loop cannot pass by running over an empty or shortened list while new
    // screens may still be added.
    EXPECT_GE(screens.size(), 40u);
    for (const auto& route : screens) {
        auto vc = routes().make(route);
        // An assertion that stops the test, since the lines after it dereference the controller.
        ASSERT_TRUE(vc) << route.storyboard << "/" << route.identifier;
        EXPECT_EQ(vc->storyboardName(), route.storyboard);
        EXPECT_EQ(vc->storyboardIdentifier(), route.identifier);
        EXPECT_EQ(vc->className(), route.identifier);
        nav->pushViewController(vc, false);
        loop_->advance(1.0);
        EXPECT_EQ(nav->topViewController(), vc) << route.identifier;
        // Back to the root before the next route, so each screen is shown on the same short stack.
        nav->popToRootViewController(false);
        loop_->advance(1.0);
        // A screen opened without input may raise an alert; it is closed with index -1, which is
        // no button's, so that it does not stay over the next screen.
        for (auto& alert : pf::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(-1, false);
    }
}

// Every code that opens a screen can be reached by touch: from an item of the home definition the sandbox serves (its
// grid, banners and tab bar), or, for the codes below, from a control of a screen those reach. (The card mall, the
// activity news, the works and the merchants opened only through a typed link.)
TEST_F(Router, EveryCodeThatOpensAScreenHasAnEntranceByTouch) {
    auto text = pf::fs::readText(testing_support::sourcePath("sandbox/fixtures/operator/home.define.info.json"));
    ASSERT_TRUE(text.ok());
    const auto home = nlohmann::json::parse(*text, nullptr, false);
    std::set<std::string> onHome;
    // Only items of defineType "2" count as entrances by code; their action is put in upper case
    // to match the registered spelling.
    for (const char* list : {"gridLst", "bannerLst", "bottomMenuLst"})
        for (const auto& item : home["msg"][list])
            if (item.value("defineType", "") == "2") onHome.insert(pf::text::toUpperAscii(item.value("action", "")));
    // Only the keys are looked up. The texts tell the reader where the control is and are not
    // verified, so they must be kept true by hand when a screen changes.
    const std::map<std::string, const char*> elsewhere = {
        {"MESSAGE", "the home page's message button"},
        {"LOGIN", "the personal centre's sign-in row, and every item that asks for a signed-in user"},
        {"REGISTER", "the sign-in screen's sign-up button"},
        {"USERORDERCARDBUY", "the personal centre's 我的订单"},
        {"USERCARDPRODUCT", "the designer's 我的作品"},
        {"ADVANCESEROFF", "the branch list's service filter"},
        {"TOPUPSEROFF", "the branch list's service filter"},
        {"TRANSSEROFF", "the branch list's service filter"},
        {"BUS", "the other segment of the green-travel page"},
        {"AWARDS", "the other segment of the green-travel page"},
    };
    // With a user and a card, QUERYBALANCE and TRADERECORD open their screens; without them the
    // loop would skip both as codes that open nothing.
    signIn("1001");
    cacheCards({pf::Dict{{"cardNo", "3104000011112222"}, {"alias", "通勤卡"}}});
    for (const auto& code : routes().actionCodes()) {
        if (!shell::viewControllerWithAction(code, "", "0")) continue;  // a code that opens nothing
        EXPECT_TRUE(onHome.count(code) || elsewhere.count(code)) << code << " has no entrance by touch";
    }
}

TEST_F(Router, TheTwentyNineCodesAreKnownAndNothingElse) {
    for (const auto& code : kCodes) EXPECT_TRUE(shell::isKnownActionCode(code)) << code;
    // "card" is refused here although the router opens a screen for it: this check is exact about
    // case, the router is not.
    for (const char* other : {"", "CARDS", "H5_PAY", "card", "HOME PAGE"}) EXPECT_FALSE(shell::isKnownActionCode(other));
    // The registered codes come back sorted, so a sorted copy is compared; equality also catches a
    // code too many or listed twice.
    auto sorted = kCodes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(routes().actionCodes(), sorted);
}

TEST_F(Router, UnknownCodeOffersTheUpgradeWhichOpensTheStoredAddress) {
    TownpassPlartform::saveSetting(kAppUpdateURLKey, "https://example.com/app");
    pf::ui::Application::shared().setOpenableSchemes({"https"});
    // The empty code is treated as unknown here, whereas handleAction with an empty code does
    // nothing and shows no alert.
    for (const char* code : {"LOTTERY", ""}) {
        EXPECT_EQ(shell::viewControllerWithAction(code, "1", "0"), nullptr);
        loop_->advance(1.0);
        auto alert = lastAlert();
        ASSERT_TRUE(alert) << code;
        EXPECT_EQ(alert->message(), kUpgradeOfferText);
        ASSERT_TRUE(tap(alert, "确定"));
    }
    // The address appears twice because the record adds up over both rounds of the loop.
    EXPECT_EQ(pf::ui::Application::shared().openedURLs(),
              (std::vector<std::string>{"https://example.com/app", "https://example.com/app"}));
}

TEST_F(Router, AuthorisationIsCheckedBeforeTheCode) {
    // One known and one unknown code: with flag "1" and no user, LOTTERY gives the sign-in screen
    // and not the upgrade offer, which the alert count confirms.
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
    // An empty list: the no-card alert, for either code.
    cacheCards({});
    // Each alert is confirmed before the next code is tried, so the last alert belongs to the
    // current round.
    for (const char* code : {"TRADERECORD", "QUERYBALANCE"}) {
        EXPECT_EQ(shell::viewControllerWithAction(code, "", "0"), nullptr);
        loop_->advance(1.0);
        ASSERT_TRUE(lastAlert()) << code;
        EXPECT_EQ(lastAlert()->message(), kNoCardText);
        ASSERT_TRUE(tap(lastAlert(), "确定"));
        loop_->advance(1.0);
    }
}

TEST_F(Router, GreenTravelSwitchesToTheRankingAfterATenthOfASecond) {
    auto draw = std::dynamic_pointer_cast<GreenTravelViewController>(
        shell::viewControllerWithAction("GREENTRAVEL", "", "0"));
    ASSERT_TRUE(draw);
    // The two steps bracket the delay: at 0.09 seconds the ranking is not there yet, at 0.11 it
    // is.
    loop_->advance(0.09);
    EXPECT_TRUE(draw->childViewControllers().empty());
    loop_->advance(0.02);
    ASSERT_EQ(draw->childViewControllers().size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<RankingViewController>(draw->childViewControllers().front()))
        << "segment 1: the ranking over the draw";
    // The prize draw's other codes stay on the draw.
    auto bus = std::dynamic_pointer_cast<GreenTravelViewController>(shell::viewControllerWithAction("BUS", "", "0"));
    ASSERT_TRUE(bus);
    // Well past the tenth of a second, so a late switch would have shown by now.
    loop_->advance(1);
    EXPECT_TRUE(bus->childViewControllers().empty());
}

TEST_F(Router, HandleActionPushesOnTheCurrentStack) {
    // An empty code leaves the stack with its root alone.
    shell::handleAction("", "1", "0");
    loop_->advance(1.0);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(alertCount(), 0u);

    shell::handleAction("card", "12", "0");
    loop_->advance(1.0);
    auto detail = top<CardDetailViewController>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->input().cardID, "12");
    // The next link goes on the same stack, above the screen the user now sees.
    shell::handleAction("MESSAGE", "", "0");
    loop_->advance(1.0);
    EXPECT_TRUE(top<MessageViewController>());
    // The root, the card's detail and the messages: the second link was added on top and replaced
    // nothing.
    EXPECT_EQ(nav->viewControllers().size(), 3u);
}

// The band module's root is a side menu: the current screen is the top of its content stack.
TEST_F(Router, CurrentScreenDescendsIntoTheBandModule) {
    shell::handleAction("SMARTWATCH", "", "0");
    loop_->advance(1.0);
    // The stack's own top is still the module's root; only currentScreen looks further inside it.
    ASSERT_TRUE(top<RootViewController>());
    EXPECT_EQ(delegate().currentScreen()->className(), "SmartBandMainPageViewController");
}

}  // namespace

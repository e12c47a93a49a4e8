// What each feature screen answers the shared screen behaviour: its empty-table content and the actions behind
// it, the screens that show their own empty state, and the tab gate's sign-in and band module.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/SharedState.h"
#include "app/account_cards/AccountScreens.h"
#include "app/band/screens/BandScreens.h"
#include "app/branches/BranchScreens.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/hospital/HospitalScreens.h"
#include "app/leisure/LeisureScreens.h"
#include "app/payment/PaymentScreens.h"

#include "app/promotions/PromotionScreens.h"
#include "app/shell/HomePage.h"
#include "app/shell/SecondOperator.h"
#include "app/shell/TabBar.h"
#include "platform/foundation/environment.h"
#include "platform/ui/driver.h"
#include "shell_fixture.h"

using namespace Townpass::promotions;
using namespace Townpass::hospital;
using namespace Townpass::branches;
using namespace Townpass;
using namespace Townpass::shell;
using namespace Townpass::account_cards;

namespace {

using Townpass::band::RechargeViewController;
using Townpass::band::RootViewController;
using Townpass::band::SearchingWatchViewController;
using Townpass::band::SmartBandMainPageViewController;
using Townpass::payment::OrderListViewController;

using testing_support::ShellFixture;
using pf::ui::ViewControllerPtr;

// Screens are built through the app's routes, and their answers are read through the
// ScreenBehaviour interface rather than from the concrete class.
class ScreenBehaviours : public ShellFixture {
protected:
    // Builds the screen by its storyboard names, then casts it to T. A screen of another class
    // comes back as null, and the failed expectation for a missing route does not stop the test,
    // so a caller has to check the pointer where that matters.
    template <class T>
    std::shared_ptr<T> make(const std::string& storyboard, const std::string& identifier) {
        auto made = Townpass::routes().make({storyboard, identifier});
        EXPECT_TRUE(made) << identifier;
        return std::dynamic_pointer_cast<T>(made);
    }
    // The order list opened, as its openers do, for one kind of order.
    static std::shared_ptr<OrderListViewController> orderList(long type) {
        // The order type travels in the route's input, so it is set before the caller first sees
        // the list. Being static, the helper can be called from factories that capture no fixture.
        return std::dynamic_pointer_cast<OrderListViewController>(Townpass::routes().make(
            {"OrderList", "OrderListViewController"}, Townpass::OrderListInput{.orderType = type}));
    }
    // Folds two cases into one nullopt: a screen that has no behaviour at all, and one whose
    // behaviour offers no content of its own. The table below expects the same result for both.
    static std::optional<Townpass::EmptyTableContent> contentOf(pf::ui::ViewController& screen) {
        auto* behaviour = Townpass::screenBehaviour(screen);
        return behaviour ? behaviour->emptyTableContent() : std::nullopt;
    }
};

TEST_F(ScreenBehaviours, FeatureScreensAnswerTheirEmptyTableContent) {
    struct Case {
        std::string what;
        // A factory rather than a finished screen, so each row's screen is built only after that
        // row's top-up setting has been stored.
        std::function<ViewControllerPtr()> screen;
        bool preCharge;
        std::optional<std::string> text, button;  // no text: the default placeholder
    };
    // The type is captured by value because the returned factory runs long after this lambda's
    // parameter has gone.
    auto orders = [](long type) {
        return [type]() -> ViewControllerPtr { return orderList(type); };
    };
    // The branch search's empty list is shown by the branch tests (BranchList.AnEmptySearchSaysSoWithoutAnOffer).
    auto branches = [](bool fav) {
        // The input is a service type, left empty here, and the favourites flag; only the flag
        // separates the two branch rows.
        return [fav]() -> ViewControllerPtr { return Townpass::routes().make<BranchesViewController>({"", fav}); };
    };
    // Both merchant rows use the same class. Only the one where a keyword was searched has its own
    // text; the untouched list falls back to the default placeholder.
    auto merchants = [this](bool search) {
        return [this, search]() -> ViewControllerPtr {
            auto list = make<MerchantTableViewController>("Merchant", "MerchantTableViewController");
            if (search) {  // a keyword searched, as a person does
                sharedState().currentUserLocation = Coordinate{24.5234, 119.6034};
                // The list has to be on screen before the driver can find its search field and
                // type into it.
                nav->setViewControllers({root, list});
                settle();
                EXPECT_TRUE(type("请输入商户关键字", "面线"));
                EXPECT_TRUE(pf::ui::Driver().pressReturn());
                // Lets the work started by the return key run before the list is asked for its
                // content.
                loop_->runUntilIdle();
            }
            return list;
        };
    };
    const std::string noOrders = "亲，还没有订单哦";
    // The two top-up rows differ only in the stored setting: with "1" the text comes with a
    // button, with "0" the same text stands alone. The last row covers a screen for which no
    // behaviour is found.
    const std::vector<Case> cases = {
        {"trade records", [this] { return make<TradeRecordViewController>("Townpass", "TradeRecordViewController"); },
         false, "亲,仅支持查询一个月内最后10笔交易记录哦！", std::nullopt},
        {"top-up orders, offer on", orders(0), true, noOrders, "立即充值 >"},
        {"top-up orders, offer off", orders(0), false, noOrders, std::nullopt},
        {"card orders", orders(1), false, noOrders, "去商城看看 >"},
        {"leisure card orders", orders(2), false, noOrders, "去休闲年卡看看 >"},
        {"other orders", orders(3), false, noOrders, "去卡片DIY看看 >"},
        {"favourite branches", branches(true), false, "亲，还没有收藏附近的网点哦", "查看附近网点 >"},
        {"branches", branches(false), false, std::nullopt, std::nullopt},
        {"merchant search", merchants(true), false, "没有数据或网络不太顺畅喔~", std::nullopt},
        {"merchants", merchants(false), false, std::nullopt, std::nullopt},
        {"activities", [this] { return make<ActivityListViewController>("Activity", "ActivityListViewController"); },
         false, "亲，暂时没有活动信息哦", std::nullopt},
        {"a screen without the behaviour",
         [this] { return make<GreenTravelViewController>("GreenTravel", "GreenTravelViewController"); }, false,
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written for every row, not just the top-up ones, so the "1" of one row cannot carry over
        // into the next. It comes before the screen is built, so the value is in place whenever
        // the screen reads it.
        TownpassPlartform::saveSetting(kPreChargeEnableKey, c.preCharge ? "1" : "0");
        auto screen = c.screen();
        ASSERT_TRUE(screen);
        auto content = contentOf(*screen);
        // An assertion, since the lines below dereference both optionals: once the two agree,
        // having content guarantees that c.text is set as well.
        ASSERT_EQ(content.has_value(), c.text.has_value());
        if (!content) continue;
        EXPECT_EQ(content->text, *c.text);
        EXPECT_EQ(content->buttonTitle, c.button);
        // A button and its action come together: a title without an action would be a dead button,
        // and an action without a title could not be reached.
        EXPECT_EQ(static_cast<bool>(content->action), c.button.has_value());
    }
}

TEST_F(ScreenBehaviours, EmptyListButtonsOpenWhatTheyOffer) {
    const struct {
        long orderType;
        const char* opens;
    } offers[] = {{1, "ShopViewController"}, {2, "LeisureTravelViewController"}, {3, "CustomCardViewController"}};
    for (const auto& offer : offers) {
        SCOPED_TRACE(offer.opens);
        auto list = orderList(offer.orderType);
        // Replaces the whole stack, so the screen opened by the previous offer is gone and cannot
        // be mistaken for the one this offer opens.
        nav->setViewControllers({root, list});
        contentOf(*list)->action();
        // Moves the loop on by a second so that the opened screen has arrived before the top of
        // the stack is read.
        loop_->advance(1.0);
        EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), offer.opens);
    }

    // The top-up offer opens the stored action page.
    TownpassPlartform::saveSetting(kPreChargeEnableKey, "1");
    TownpassPlartform::saveSetting(kPreChargeLinkKey, "https://127.0.0.1/charge");
    std::vector<std::string> opened;
    // Records the addresses instead of opening them. The opener holds a reference to the local
    // vector, which is why it is replaced by an empty one before the test goes on.
    Townpass::setActionPageOpener([&](const std::string& url) { opened.push_back(url); });
    // Made without an order type, and the list still gives the top-up offer. It is not put on the
    // stack either, as this action goes through the opener and not through navigation.
    auto topUps = make<OrderListViewController>("OrderList", "OrderListViewController");
    contentOf(*topUps)->action();
    // Checked without running the loop, so the opener must be called directly by the action, once
    // and with the stored link unchanged.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://127.0.0.1/charge"}));
    Townpass::setActionPageOpener({});

    // Favourites offer every nearby branch.
    auto favourites = Townpass::routes().make<BranchesViewController>({"售卡", true});
    nav->setViewControllers({root, favourites});
    contentOf(*favourites)->action();
    loop_->advance(1.0);
    auto all = top<BranchesViewController>();
    ASSERT_TRUE(all);
    // Both lists are of the same class, so the cast in top would also succeed if nothing had
    // opened; comparing the pointers proves that a new list is on top.
    EXPECT_NE(all, favourites);
    EXPECT_TRUE(all->input().serviceType.empty());
    EXPECT_FALSE(all->input().isFav);

    // An offer outliving its list does nothing.
    auto gone = orderList(1);
    // Copies the action out of the temporary content, so it can still be called after the list has
    // been released.
    auto action = contentOf(*gone)->action;
    // Clears the branch lists left by the previous step, so that the count of one at the end means
    // that only the root remains and nothing was pushed.
    nav->setViewControllers({root});
    // This list never went on the stack, so its last reference held by the test ends here. The
    // action must not rely on the list still being alive.
    gone.reset();
    action();
    loop_->advance(1.0);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(ScreenBehaviours, ScreensWithTheirOwnEmptyStateSkipTheCheck) {
    // The flag is the expected answer to skipsEmptyTableCheck. The two false rows show that it is
    // chosen screen by screen: the order list has its empty-table content shown by the shared
    // check.
    const std::vector<std::pair<ViewControllerPtr, bool>> screens = {
        {std::make_shared<SearchingWatchViewController>(), true},
        {std::make_shared<RechargeViewController>(), true},
        {make<HospitalHistoryViewController>("Hospital", "HospitalHistoryViewController"), true},
        {make<UglyHomePageViewController>("HomePage", "UglyHomePageViewController"), true},
        {make<HomePageViewController>("HomePage", "HomePageViewController"), true},
        {make<OrderListViewController>("OrderList", "OrderListViewController"), false},
        // Its add and detail forms stand where the rows would: no rows is no missing data.
        {make<HospitalUserViewController>("Hospital", "HospitalUserViewController"), true},
        {std::make_shared<SmartBandMainPageViewController>(), false},
    };
    for (const auto& [screen, skips] : screens) {
        auto* behaviour = Townpass::screenBehaviour(*screen);
        // A screen without a behaviour counts as not skipping, the same as one that answers false.
        EXPECT_EQ(behaviour && behaviour->skipsEmptyTableCheck(), skips) << screen->className();
        // The band's device list and main page show their own progress: the title's loading dots leave them alone.
        const bool skipsDots = screen->className() == "SearchingWatchViewController" ||
                               screen->className() == "SmartBandMainPageViewController";
        // The two answers are independent: the recharge screen skips only the empty-table check,
        // the band's main page only the title dots, and the device list both.
        EXPECT_EQ(behaviour && behaviour->skipsTitleLoading(), skipsDots) << screen->className();
    }
}

// The gate asks the tab's top screen: any screen that needs a signed-in user gets the sign-in offer, whatever
// its class; the band module's root also never selects its own tab.
TEST_F(ScreenBehaviours, TheTabGateAsksTheTabsScreen) {
    // A class local to this test, which the gate cannot know by name, so its sign-in offer can
    // come only from the overridden answer.
    struct MembersOnly : pf::ui::ViewController, Townpass::ScreenBehaviour {
        bool needsSignedInUserAtTab() const override { return true; }
    };
    const std::vector<std::pair<ViewControllerPtr, bool>> screens = {
        {std::make_shared<MembersOnly>(), true},
        {make<TownpassViewController>("Townpass", "TownpassViewController"), true},
        {make<RootViewController>("SmartWatch", "RootViewController"), true},
        {make<UserInfoViewController>("HomePage", "UserInfoViewController"), false},
        {std::make_shared<pf::ui::ViewController>(), false},
    };
    auto tabs = std::make_shared<TownpassTabBarController>();
    for (const auto& [screen, needsSignIn] : screens) {
        SCOPED_TRACE(screen->className());
        // The gate is handed the tab's navigation controller, as with a real tab, and has to look
        // inside it for the screen.
        auto tab = pf::ui::NavigationController::withRoot(screen);
        EXPECT_EQ(TabBarGate::needSignInForTabBarSelectedViewController(tab), needsSignIn);
        // Asking whether a tab may be selected is also what raises the offer. The plain query
        // above raises none, which is why exactly one alert is expected after both calls.
        EXPECT_EQ(pf::env().get<TabBarGate>().shouldSelectViewController(*tabs, tab), !needsSignIn);
        loop_->advance(1.0);
        EXPECT_EQ(alertCount(), needsSignIn ? 1u : 0u);
        if (needsSignIn) {
            EXPECT_EQ(lastAlert()->message(), kLoginNeededText);
            // Dismisses the offer so that the next row starts from no alerts; otherwise the rows
            // expecting zero would count this one.
            tap(lastAlert(), "取消");
        }
    }
    auto bandRoot = make<RootViewController>("SmartWatch", "RootViewController");
    auto myCards = make<TownpassViewController>("Townpass", "TownpassViewController");
    // Asked directly, because signed out both screens are refused by the gate for the same reason.
    // Needing sign-in and opening the band module are separate answers: the card screen gives only
    // the first.
    EXPECT_TRUE(bandRoot->opensBandModuleFromTab());
    EXPECT_FALSE(myCards->opensBandModuleFromTab());
}

}  // namespace

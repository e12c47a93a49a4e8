// The mall's screens against the sandbox's mall: the home's requests and pages, a card's detail and its quantity,
// the order form's totals and checks, the orders sent, and the confirmation that takes an order as paid only when
// the server says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/diy_card/DesignDownload.h"
#include "app/payment/OrderPayment.h"
#include "mall_fixture.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
#include "platform/net/network_services.h"
#include "platform/ui/driver.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"
#include "platform/ui/web_view.h"
#include "support/drawn_text.h"
#include "support/thread_time.h"

namespace Townpass::diy_card {
namespace {

class MallScreensTest : public MallFixture {
protected:
    // settle() and what the last touch set off later: an animated push, an alert on the main queue.
    void settleScreens() {
        settle();
        loop_->advance(0.6);
        settle();
    }
    std::shared_ptr<ShopViewController> openMall() {
        auto shop = open<ShopViewController>();
        settle();
        return shop;
    }
    // Card c1 (price 20, its own postage 8, stock 5, faces 海湾 and 古城).
    std::shared_ptr<CardDetailViewController> openCard(const std::string& id = "c1") {
        auto detail = open<CardDetailViewController>({.cardID = id});
        settle();
        return detail;
    }
    std::shared_ptr<OrderViewController> topForm() { return std::dynamic_pointer_cast<OrderViewController>(nav_->topViewController()); }
    std::shared_ptr<OrderConfirmViewController> topConfirmation() {
        return std::dynamic_pointer_cast<OrderConfirmViewController>(nav_->topViewController());
    }
    // The order form of card c1, quantity 2, top-up 50, reached through its detail.
    std::shared_ptr<OrderViewController> orderForm() {
        signIn();
        auto detail = openCard();
        detail->plusQty();
        EXPECT_TRUE(tap("选择充值金额").ok());
        tapSheet("50");
        EXPECT_TRUE(tap("立即购买").ok());
        settleScreens();
        return topForm();
    }
    // The confirmation of the order of orderForm(), to the default address.
    std::shared_ptr<OrderConfirmViewController> mallOrderConfirmation() {
        addDefaultAddress();
        orderForm();
        EXPECT_TRUE(tap("提交订单").ok());
        settleScreens();
        dismissAlerts();
        return topConfirmation();
    }
    // The preview's files of a design: its working draft, the design file and the two pictures (the large one
    // 128 wide, the small one 64), the mall's base information stored and the user signed in with an address.
    void prepareDesignOrder(const pf::Bytes& design = pf::Bytes{'d', 'e', 's', 'i', 'g', 'n'}) {
        signIn();
        addDefaultAddress();
        (void)pf::fs::writeFileAtomic(documentPath(kPreviewDraft), design);
        (void)pf::fs::writeFileAtomic(documentPath(kDraftFile), design);
        (void)pf::fs::writeFileAtomic(documentPath(kPreviewPicture), pf::gfx::encodePng(photo(128, 80, {1, 0, 0, 1})).value());
        (void)pf::fs::writeFileAtomic(documentPath(kPreviewSmallPicture), pf::gfx::encodePng(photo(64, 40, {0, 0, 1, 1})).value());
        requestCardShopBaseInfo();
        settle();
    }
    std::shared_ptr<OrderViewController> openDesignForm(std::optional<pf::Dict> reference = std::nullopt) {
        auto form = open<OrderViewController>({.isFromMall = false, .refDict = std::move(reference), .mallPostType = "1"});
        settle();
        return form;
    }
    // The width of the picture the last design order uploaded; 0 when none was.
    int uploadedPictureWidth() {
        auto received = operatorServer().lastReceived("card.diy.submit");
        if (!received || received->parts.empty()) return 0;
        auto jpeg = pf::gfx::decodeJpeg(pf::Bytes(received->parts[0].begin(), received->parts[0].end()));
        return jpeg ? jpeg->pixelWidth() : -1;
    }
    void tapSheet(const std::string& title) {
        auto done = tap(title);
        ASSERT_TRUE(done.ok()) << done.error().message;
    }
    // The order list, another feature's, stood in for; whether it is on top (the paid order went on to it).
    struct OrdersStandIn : pf::ui::ViewController {
        using Input = OrderListInput;
        OrdersStandIn() = default;
        explicit OrdersStandIn(Input) {}
    };
    void standInForOrders() { routes().screen<OrdersStandIn>({"OrderList", "OrderListViewController"}); }
    bool paidGoneOn() const { return std::dynamic_pointer_cast<OrdersStandIn>(nav_->topViewController()) != nullptr; }
    // 付款 on the confirmation with Alipay: the payment application waits.
    void payWithAlipay() {
        auto paying = tap("付     款");
        ASSERT_TRUE(paying.ok()) << paying.error().message;
        tapSheet("支付宝");
        loop_->advance(0.3);
        settle();
        ASSERT_TRUE(pf::pay::AlipayClient::waiting());
    }
    // Back from the payment application without its answer, until the question (at most 6 s).
    void returnUntilAsked() {
        pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillEnterForegroundNotification);
        settle();
        for (int i = 0; i < 6 && alertText().empty(); ++i) {
            loop_->advance(1.0);
            settle();
        }
    }
};

TEST_F(MallScreensTest, TheHomeAsksForPageZeroOfAllCardsAndStoresTheBaseInformation) {
    openMall();
    EXPECT_EQ(lastSent("card.mall.home"), (sandbox::Json{{"uuid", UUIDFromVendor()}, {"clazz", "CardObj"}, {"userId", ""},
                                                          {"sorting", ""}, {"pageIndex", "0"}, {"cardType", ""}}));
    EXPECT_EQ(lastSent("card.mall.base")["id"], "") << "no user signed in";
    EXPECT_TRUE(shows("城市风光卡"));
    EXPECT_TRUE(shows("￥20"));
    ASSERT_TRUE(storedMallBaseInfo());
    EXPECT_EQ(storedMallBaseInfo()->cardDiyPrice, std::optional<std::string>("30"));
    ASSERT_TRUE(storedTopupInfo());
    EXPECT_EQ(storedTopupInfo()->topupPrice, "50,100,,200");
}

// Mended fault: with the server failing, the mall showed an empty page; a grid that failed to load offers 重新加载,
// which loads it, and with it the filter bar that failed too: its tabs drawn and its sort button taking touches (it
// was a blank band that refused every touch until the mall was left).
TEST_F(MallScreensTest, AHomeThatFailedToLoadOffersToLoadAgainWithItsFilterBar) {
    operatorServer().setDown(true);
    openMall();
    dismissAlerts();
    loop_->advance(kEmptyCheckDelay + 0.1);
    settle();
    ASSERT_TRUE(shows(kReloaderDefaultText)) << screenText();
    ASSERT_FALSE(storedMallBaseInfo());
    operatorServer().setDown(false);
    ASSERT_TRUE(tap(kReloaderDefaultButton).ok());
    settle();
    settleScreens();
    EXPECT_TRUE(shows("城市风光卡"));
    EXPECT_FALSE(shows(kReloaderDefaultText));
    EXPECT_TRUE(storedMallBaseInfo());
    EXPECT_TRUE(shows("纪念卡")) << "the type tabs are drawn";
    ASSERT_TRUE(tap("optionButton").ok());
    settleScreens();
    EXPECT_TRUE(shows("价格从低到高"));
}

TEST_F(MallScreensTest, PagesAppendAndAnEmptyPageSaysThereIsNoMore) {
    auto shop = openMall();
    ASSERT_EQ(shop->items().size(), 4u);
    ASSERT_TRUE(swipe("城市风光卡", pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(lastSent("card.mall.home")["pageIndex"], "1");
    EXPECT_EQ(shop->items().size(), 6u);
    ASSERT_TRUE(swipe("城市风光卡", pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(lastSent("card.mall.home")["pageIndex"], "2");
    EXPECT_EQ(shop->items().size(), 6u);
    EXPECT_FALSE(swipe("城市风光卡", pf::ui::SwipeUp)) << "the pull-up says there is no more";
    EXPECT_EQ(lastSent("card.mall.home")["pageIndex"], "2");
    // Another type starts again.
    ASSERT_TRUE(tap("纪念卡").ok());
    settleScreens();
    ASSERT_TRUE(tap("全部").ok());
    settleScreens();
    ASSERT_TRUE(swipe("城市风光卡", pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(lastSent("card.mall.home")["pageIndex"], "1");
}

// Mended: the sandbox's mall served pages of four cards, fewer than the large screen's grid shows (three rows of two),
// so its last row stayed empty until a pull-up. A page of the mall's server holds more than a screen: on the
// 414x736 screen the six cards show as the mall opens, and the grid has no page to load after them.
TEST_F(MallScreensTest, TheFirstPageFillsTheLargeScreensGrid) {
    mall_->setPageSize(sandbox::MallService::kPageSize);
    auto& application = pf::ui::Application::shared();
    application.setScreenSize({414, 736});
    window_->setFrame({{0, 0}, {414, 736}});
    auto shop = openMall();
    EXPECT_EQ(shop->items().size(), 6u);
    for (const char* card : {"城市风光卡", "学生卡", "纪念卡·新年", "老年卡", "纪念卡·运动会", "亲子卡"})
        EXPECT_TRUE(shown(card)) << card;
    EXPECT_EQ(lastSent("card.mall.home")["pageIndex"], "0");
}

// The grid ends on the two buttons, which share the screen's bottom, upright and turned, so its last row can be
// scrolled above them. The grid kept the height it was made at, the screen's, and ran under the buttons and below the
// screen's bottom; turned, the buttons kept 160 points each at the ends with the grid showing between them.
TEST_F(MallScreensTest, TheGridEndsOnTheButtonsThatShareTheBottomUprightAndTurned) {
    using pf::ui::Rect;
    openMall();
    for (const auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        const pf::ui::Size screen = turn(orientation);
        SCOPED_TRACE(screen.width);
        auto grid = shown("collectionView"), mine = shown("我要定制"), orders = shown("我的订单");
        ASSERT_TRUE(grid && mine && orders);
        EXPECT_EQ(mine->frameInWindow(), (Rect{0, screen.height - 44, screen.width / 2, 44}));
        EXPECT_EQ(orders->frameInWindow(), (Rect{screen.width / 2, screen.height - 44, screen.width / 2, 44}));
        EXPECT_EQ(grid->frameInWindow().maxY(), screen.height - 44);
        EXPECT_EQ(grid->frameInWindow().width(), screen.width);
    }
}

// A load-more that failed leaves its page the next one to load (the original moved on and skipped it).
TEST_F(MallScreensTest, AFailedLoadMoreDoesNotSkipAPage) {
    auto shop = openMall();
    operatorServer().failNext(1);
    ASSERT_TRUE(swipe("城市风光卡", pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(shop->items().size(), 4u);
    dismissAlerts();
    ASSERT_TRUE(swipe("城市风光卡", pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(lastSent("card.mall.home")["pageIndex"], "1");
    EXPECT_EQ(shop->items().size(), 6u);
}

TEST_F(MallScreensTest, TheTabsAndTheSortChooseWhatIsAsked) {
    auto shop = openMall();
    ASSERT_TRUE(tap("纪念卡").ok());
    settleScreens();
    EXPECT_EQ(lastSent("card.mall.home")["cardType"], "2");
    EXPECT_EQ(shop->items().size(), 2u);
    ASSERT_TRUE(tap("全部").ok());
    settleScreens();
    EXPECT_EQ(lastSent("card.mall.home")["cardType"], "");
}

// Mended: the sort panel opened under the grid, out of reach, so the mall always went in its default order. It
// opens over the grid now, a tap on an option sorts, and the sort stays with the next type tab.
TEST_F(MallScreensTest, TheSortOpensOverTheGridAndSortsTheCards) {
    auto shop = openMall();
    const auto prices = [&shop] {
        std::vector<double> out;
        for (const MallCard& c : shop->items()) out.push_back(std::stod(c.currentCost));
        return out;
    };
    const auto unsorted = prices();
    ASSERT_FALSE(std::is_sorted(unsorted.begin(), unsorted.end())) << "the default order is not by price";
    ASSERT_TRUE(tap("optionButton").ok());  // the filter bar's top-right button
    settleScreens();
    ASSERT_TRUE(shows("价格从低到高"));
    ASSERT_TRUE(tap("价格从低到高").ok());
    settleScreens();
    EXPECT_EQ(lastSent("card.mall.home")["sorting"], "price");
    EXPECT_EQ(lastSent("card.mall.home")["pageIndex"], "0");
    const auto sorted = prices();
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_EQ(sorted.size(), 4u);
    ASSERT_TRUE(tap("纪念卡").ok());
    settleScreens();
    EXPECT_EQ(lastSent("card.mall.home")["sorting"], "price");
}

// The base information's failures are told: a refusal in the server's words, a failed request by the network
// toast; what was stored stays.
TEST_F(MallScreensTest, ABaseInformationFailureIsToldAndKeepsWhatWasStored) {
    openMall();
    nav_->popToRootViewController(false);
    settle();
    operatorServer().on("card.mall.base", [](const sandbox::Received&) { return sandbox::Reply::failure("EC1", "商城维护中"); });
    openMall();
    EXPECT_EQ(alertText(), "商城维护中");
    ASSERT_TRUE(storedMallBaseInfo());
    EXPECT_EQ(storedMallBaseInfo()->cardDiyPrice, std::optional<std::string>("30"));
}

TEST_F(MallScreensTest, ATileOpensItsCardsDetail) {
    openMall();
    ASSERT_TRUE(tap("纪念卡·新年").ok());
    settleScreens();
    auto detail = std::dynamic_pointer_cast<CardDetailViewController>(nav_->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->input().cardID, "c3");
    EXPECT_TRUE(detail->input().isNew && detail->input().isLimit);
    EXPECT_EQ(lastSent("card.detail")["id"], "c3");
    // A new limited card: the limited mark's picture (it was the text "限量").
    auto mark = shown<pf::ui::ImageView>("cardMarkImgView");
    ASSERT_TRUE(mark && mark->image());
    EXPECT_EQ(mark->image()->name, "limitCard");
    // The description is its page in a web view, as high as the page measures (it was a plain label).
    auto web = shown<pf::ui::WebView>("webView");
    ASSERT_TRUE(web);
    EXPECT_NE(web->html().find("卡片售出后七日内可退换"), std::string::npos);
    ASSERT_TRUE(web->scrollView());
    EXPECT_GT(web->bounds().height(), 15);
    EXPECT_EQ(std::lround(web->bounds().height()), std::lround(web->scrollView()->contentSize().height));
}

// The description is as high as its page measures at the width it has, whichever way the detail was opened and
// turned: opened turned and turned upright it kept the turned height and cut its last lines (and the other way left
// an empty stretch below them).
TEST_F(MallScreensTest, TheDescriptionIsAsHighAsItsPageAtEachWidth) {
    const auto measuredAsItShows = [](const char* when) {
        auto web = shown<pf::ui::WebView>("webView");
        ASSERT_TRUE(web && web->scrollView()) << when;
        EXPECT_EQ(std::lround(web->bounds().height()), std::lround(web->scrollView()->contentSize().height)) << when;
    };
    for (const auto first : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft}) {
        turn(first);
        openCard();
        settleScreens();
        measuredAsItShows("opened");
        turn(first == pf::ui::DeviceOrientation::Portrait ? pf::ui::DeviceOrientation::LandscapeLeft
                                                          : pf::ui::DeviceOrientation::Portrait);
        settleScreens();
        measuredAsItShows("turned");
        turn(first);
        settleScreens();
        measuredAsItShows("and back");
        nav_->popViewController(false);
        settleScreens();
    }
    turn(pf::ui::DeviceOrientation::Portrait);
}

// Back from a card's detail, the home asks for page 0 again under its running pull-down; the cards shown stay until
// it arrives (before, the grid emptied at once and no indicator said why).
TEST_F(MallScreensTest, ComingBackToTheHomeAsksForPageZeroAgainWithTheCardsStillShown) {
    auto shop = openMall();
    ASSERT_TRUE(tap("纪念卡·新年").ok());
    settleScreens();
    ASSERT_EQ(shop->items().size(), 4u);
    const auto asked = sentCount("card.mall.home");
    nav_->popViewController(false);
    EXPECT_EQ(shop->items().size(), 4u);
    EXPECT_TRUE(shop->tableView()->refreshHeader()->isRefreshing());
    settle();
    EXPECT_EQ(sentCount("card.mall.home"), asked + 1);
    EXPECT_EQ(lastSent("card.mall.home")["pageIndex"], "0");
    EXPECT_EQ(shop->items().size(), 4u);
    EXPECT_FALSE(shop->tableView()->refreshHeader()->isRefreshing());
}

TEST_F(MallScreensTest, TheDetailsQuantityStopsAtTheStockAndNeverGoesBelowOne) {
    auto detail = openCard("c3");  // stock 3
    detail->minusQty();
    EXPECT_EQ(textOf("qtyTf"), "1");
    detail->plusQty();
    detail->plusQty();
    EXPECT_EQ(textOf("qtyTf"), "3");
    detail->plusQty();
    settleScreens();
    EXPECT_EQ(textOf("qtyTf"), "3");
    EXPECT_EQ(alertText(), kStockReachedText);
    dismissAlerts();
    auto soldOut = openCard("c5");  // stock 0
    soldOut->plusQty();
    settleScreens();
    EXPECT_EQ(textOf("qtyTf"), "1");
    EXPECT_EQ(alertText(), kStockReachedText);
}

TEST_F(MallScreensTest, ScrollingToAnotherFaceClearsTheChoiceUntilItIsChosen) {
    signIn();
    addDefaultAddress();
    auto detail = openCard();
    auto mark = [] {
        auto shownMark = shown<pf::ui::ImageView>("selectImgView");
        return shownMark && shownMark->image() ? shownMark->image()->name : std::string("<none>");
    };
    EXPECT_EQ(mark(), "detail_Selection2") << "the face shown is chosen";
    auto swiped = pf::ui::Driver().swipeFront(pf::ui::SwipeLeft);  // the faces' carousel turns
    ASSERT_TRUE(swiped.ok()) << swiped.error().message;
    EXPECT_EQ(mark(), "card_unselected");
    EXPECT_EQ(textOf("selectionButton"), "选择此卡面");
    EXPECT_TRUE(shows("古城"));
    ASSERT_TRUE(tap("立即购买").ok());
    settleScreens();
    EXPECT_EQ(alertText(), "请先选择您要购买的卡片");
    dismissAlerts();
    detail->selectPressed();
    ASSERT_TRUE(tap("立即购买").ok());
    settleScreens();
    auto form = topForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(textOf("cardNameLabel"), "城市风光卡(古城)");
    EXPECT_EQ(textOf("topUpLabel"), "您已选择充值: 0 元");
    ASSERT_TRUE(tap("提交订单").ok());
    settleScreens();
    EXPECT_EQ(lastSent("card.mall.order.submit")["cardPicId"], "f2");
    EXPECT_EQ(lastSent("card.mall.order.submit")["topupPrice"], "0");
}

// What the person chose on the detail lives in the screen, not in the views a new layout makes: the quantity 2, the
// face 古城 and the top-up 50, kept turned and back, are what the order sends (the turn had put back quantity 1 and
// the first face, and the order sent "quantity" "1" and "cardPicId" "f1").
TEST_F(MallScreensTest, AChoiceMadeOnTheDetailIsKeptTurnedAndBackAndIsWhatTheOrderSends) {
    signIn();
    addDefaultAddress();
    openCard();
    ASSERT_TRUE(tap("plusButton").ok());
    ASSERT_TRUE(pf::ui::Driver().swipeFront(pf::ui::SwipeLeft).ok());  // to 古城
    ASSERT_TRUE(tap("selectionButton").ok());
    ASSERT_TRUE(tap("选择充值金额").ok());
    tapSheet("50");
    auto chosen = [](const char* when) {
        EXPECT_EQ(textOf("qtyTf"), "2") << when;
        EXPECT_EQ(textOf("nameLabel"), "古城") << when;
        EXPECT_EQ(textOf("selectionButton"), "已选择") << when;
        EXPECT_EQ(textOf("topupLabel"), "￥50") << when;
    };
    chosen("chosen upright");
    turn(pf::ui::DeviceOrientation::LandscapeLeft);
    chosen("turned");
    turn(pf::ui::DeviceOrientation::Portrait);
    chosen("upright again");
    ASSERT_TRUE(tap("立即购买").ok());
    settleScreens();
    ASSERT_TRUE(topForm());
    EXPECT_EQ(textOf("cardNameLabel"), "城市风光卡(古城)");
    ASSERT_TRUE(tap("提交订单").ok());
    settleScreens();
    const sandbox::Json sent = lastSent("card.mall.order.submit");
    EXPECT_EQ(sent["quantity"], "2");
    EXPECT_EQ(sent["cardPicId"], "f2");
    EXPECT_EQ(sent["topupPrice"], "50");
}

TEST_F(MallScreensTest, BuyingWithoutASignedInUserAsksToSignIn) {
    openCard();
    ASSERT_TRUE(tap("立即购买").ok());
    settleScreens();
    EXPECT_EQ(alertText(), "您需要登录来继续操作");
    EXPECT_FALSE(topForm());
}

TEST_F(MallScreensTest, TheFormsTotalsCountThePostageOnce) {
    addDefaultAddress();
    auto form = orderForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(textOf("cardQtyTF"), "2");
    EXPECT_EQ(textOf("topUpLabel"), "您已选择充值: 50 元");
    EXPECT_EQ(form->model().postage, "8") << "the card's own postage (post type 2)";
    EXPECT_TRUE(shows("卡￥20x2"));
    EXPECT_TRUE(shows("充值￥50.00x2"));
    EXPECT_TRUE(shows("快递￥8.00"));
    EXPECT_TRUE(shows("￥148.00"));
    EXPECT_TRUE(shows("林小红")) << "the default address";
}

TEST_F(MallScreensTest, AMallOrderWithoutAnAddressIsRefusedAndNothingIsSent) {
    auto form = orderForm();
    ASSERT_TRUE(form);
    pf::env().get<AccountService>().setOrderAddress(std::nullopt);
    form->submitPressed();
    settleScreens();
    EXPECT_EQ(alertText(), kSetAddressText);
    EXPECT_EQ(sentCount("card.mall.order.submit"), 0u);
}

TEST_F(MallScreensTest, AMallOrderSendsEveryValueAndOpensItsConfirmation) {
    addDefaultAddress();
    auto form = orderForm();
    ASSERT_TRUE(form);
    ASSERT_TRUE(tap("提交订单").ok());
    settleScreens();
    const sandbox::Json sent = lastSent("card.mall.order.submit");
    EXPECT_EQ(sent, (sandbox::Json{{"uuid", UUIDFromVendor()}, {"clazz", "CardMallSbmt"}, {"userId", user_},
                                   {"cardId", "c1"}, {"cardPicId", "f1"}, {"msg", ""}, {"postage", "8"},
                                   {"quantity", "2"}, {"receiveAddr", "东澜省白湾市湖心南路1号"}, {"receiveName", "林小红"},
                                   {"receivePhone", "13800000001"}, {"topupPrice", "50"}, {"totalPrice", "148.00"}}));
    EXPECT_EQ(alertText(), "订单提交成功，如需查看订单，\n请到订单列表");
    auto confirmation = topConfirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_TRUE(shows("等待付款"));
    EXPECT_TRUE(shows("城市风光卡(海湾)"));
    EXPECT_FALSE(shows("提交订单")) << "the form's button does not float over the confirmation";
    EXPECT_EQ(mall_->stockOf("c1"), 3);
}

// The confirmation's texts show whole, on a small screen and turned: the card's name beside its picture and the
// delivery address wrap to the lines they need (they were cut, "城市风光卡(…" and the address), and each block is as
// high as its rows.
TEST_F(MallScreensTest, TheConfirmationShowsTheCardsNameAndTheAddressWhole) {
    ASSERT_TRUE(mallOrderConfirmation());
    for (const auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        const auto screenWidth = [width = turn(orientation).width] { return width; };
        for (const char* outlet : {"userNameLabel", "phoneNumLabel", "addressLabel1", "cardNameLabel", "cardTypeLabel",
                                   "moneyLabel", "qtyLabel", "topupLabel", "transFeeLabel", "totalLabel",
                                   "transNumLabel", "refStatusLabel", "statusLabel"}) {
            EXPECT_TRUE(testing_support::drawnWhole(outlet)) << outlet << ": " << textOf(outlet);
            auto label = shown(outlet);
            ASSERT_TRUE(label) << outlet;
            EXPECT_LE(label->frame().maxY(), label->superview()->bounds().height()) << outlet << " inside its block";
        }
        EXPECT_EQ(textOf("cardNameLabel"), "城市风光卡(海湾)");
        EXPECT_EQ(textOf("addressLabel1"), "东澜省白湾市湖心南路1号") << "the address as the order sent it";
        EXPECT_DOUBLE_EQ(shown("totalLabel")->superview()->frameInWindow().width(), screenWidth())
            << "the blocks across the turned width";
    }
}

// Mended: the form, shown again under its confirmation's order, made its "提交订单" anew and enabled, so the same
// order could be sent a second time. It stays disabled, and a press sends nothing.
TEST_F(MallScreensTest, AFormShownAgainAfterItsOrderWentSendsNoSecondOrder) {
    ASSERT_TRUE(mallOrderConfirmation());
    EXPECT_EQ(sentCount("card.mall.order.submit"), 1u);
    nav_->popViewController(false);
    settleScreens();
    auto form = topForm();
    ASSERT_TRUE(form);
    auto submit = std::dynamic_pointer_cast<pf::ui::Button>(pf::ui::Driver().find("提交订单").value());
    ASSERT_TRUE(submit);
    EXPECT_FALSE(submit->isEnabled());
    EXPECT_FALSE(tap("提交订单").ok());
    form->submitPressed();
    settleScreens();
    EXPECT_EQ(sentCount("card.mall.order.submit"), 1u);
    EXPECT_EQ(topForm(), form) << "no second confirmation";
}

// The design's order: free publication sends the price "0", whatever price was typed before (the original sent
// that price with the design published free).
TEST_F(MallScreensTest, ADesignPublishedFreeSendsThePriceZero) {
    prepareDesignOrder();
    auto form = openDesignForm();
    form->publicSwitchPressed();
    // The disclaimer's link opens its page.
    std::vector<std::string> pages;
    Townpass::setWebPageOpener([&pages](const std::string& url) { pages.push_back(url); });
    // The form scrolled to its end: its last rows come out from under the floating "提交订单".
    for (int i = 0; i < 10 && pf::ui::Driver().scroll("", pf::ui::Driver::Scroll::Down); ++i) {
    }
    settle();
    auto tapped = tap("免责声明");
    ASSERT_TRUE(tapped.ok()) << tapped.error().message;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].ends_with("/s/sp.html")) << pages[0];
    Townpass::setWebPageOpener({});
    form->publicPressed();
    ASSERT_TRUE(type("售价", "20").ok());
    tapAlert("确定");
    EXPECT_TRUE(shows("我要收费(20元)"));
    form->freePublicPressed();
    ASSERT_TRUE(type("作品名称（不超过8个字）", "我的城市卡片设计作品").ok());
    EXPECT_EQ(textOf("productName"), "我的城市卡片设计") << "at most 8 characters";
    EXPECT_EQ(shown<pf::ui::TextField>("productName")->maximumLength(), 8u) << "cut by the field as it is typed";
    form->submitPressed();
    settleScreens();
    const sandbox::Json sent = lastSent("card.diy.submit");
    ASSERT_FALSE(sent.is_null());
    EXPECT_EQ(sent["productPrice"], "0");
    EXPECT_EQ(sent["publicFlag"], "1");
    EXPECT_EQ(sent["cardPrice"], "30");
    EXPECT_EQ(sent["postage"], "10.00") << "the address's postage";
    EXPECT_EQ(sent["totalPrice"], "40.00");
    // A design goes to province, city and street, without the district the form shows (it was sent with it).
    EXPECT_EQ(sent["receiveAddr"], "东澜省白湾市湖心南路1号");
    ASSERT_TRUE(topConfirmation());
    EXPECT_TRUE(shows("审核中"));
    EXPECT_FALSE(pf::fs::exists(documentPath(kDraftFile)));
}

// The price prompt asks its whole question, upright and turned: its title takes the lines it needs and the field and
// the buttons stand below it (it was cut to one line of the alert's width, "请输入作品的售价，合法的价…").
TEST_F(MallScreensTest, ThePricePromptShowsItsWholeQuestionAboveItsField) {
    const std::string question = "请输入作品的售价，合法的价格是1-999之间的整数。";
    prepareDesignOrder();
    auto form = openDesignForm();
    ASSERT_TRUE(tap("公开我的作品"));
    settle();
    for (int i = 0; i < 10 && pf::ui::Driver().scroll("", pf::ui::Driver::Scroll::Down); ++i) {
    }
    settle();
    auto asked = tap("publicButton");
    ASSERT_TRUE(asked) << asked.error().message;
    settle();
    for (const auto turn : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft,
                            pf::ui::DeviceOrientation::Portrait}) {
        pf::ui::Application::shared().setDeviceOrientation(turn);
        settle();
        SCOPED_TRACE(pf::ui::Application::shared().screenSize().width);
        EXPECT_TRUE(testing_support::shownWhole(question)) << screenText();
        auto title = shown<pf::ui::Label>(question);
        auto field = shown<pf::ui::TextField>("售价");
        ASSERT_TRUE(title && field);
        EXPECT_LE(title->frameInWindow().maxY(), field->frameInWindow().y());
        EXPECT_TRUE(shown<pf::ui::Button>("确定"));
    }
    ASSERT_TRUE(type("售价", "999").ok());
    tapAlert("确定");
    EXPECT_TRUE(shows("我要收费(999元)"));
}

// The large picture of a design is 2048 x 1300: decoding it and encoding it as JPEG took the main loop 0.11 to 0.22 s
// in the default build. That is done on the design files' queue while the loading view holds the screen: 提交订单
// costs the main loop less than the encoding alone, and the order goes with the whole picture.
TEST_F(MallScreensTest, ADesignsPictureIsEncodedForItsOrderAwayFromTheMainLoop) {
    prepareDesignOrder();
    auto bitmap = pf::gfx::Bitmap::make(2048, 1300).value();
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i)
        bitmap.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 7 % 251);
    const pf::gfx::Image wide(std::move(bitmap));
    (void)pf::fs::writeFileAtomic(documentPath(kPreviewPicture), pf::gfx::encodePng(wide).value());
    auto form = openDesignForm();
    double began = testing_support::threadSeconds();
    ASSERT_TRUE(pf::gfx::encodeJpeg(wide, 1.0));
    const double encoding = testing_support::threadSeconds() - began;
    began = testing_support::threadSeconds();
    form->submitPressed();
    const double submitting = testing_support::threadSeconds() - began;
    EXPECT_LT(submitting, encoding);
    settleScreens();
    dismissAlerts();
    EXPECT_EQ(uploadedPictureWidth(), 2048);
    EXPECT_TRUE(topConfirmation());
}

TEST_F(MallScreensTest, ADesignWithoutItsPreviewFilesIsRefusedWithAMessage) {
    signIn();
    addDefaultAddress();
    requestCardShopBaseInfo();
    settle();
    auto form = open<OrderViewController>({.isFromMall = false, .mallPostType = "1"});
    settle();
    form->submitPressed();
    settleScreens();
    EXPECT_EQ(alertText(), kNoDesignFilesText);
    EXPECT_EQ(sentCount("card.diy.submit"), 0u);
}

// The confirmation learns of a payment when the handset comes back from the payment application, not from the
// payment notifications (it observed them and asked the server at once). Asked after 4 seconds of "waiting", the
// user's "支付成功" goes on to the card orders, where the server's status shows (it asked the server once more, and
// while the server said waiting the same question came straight back).
TEST_F(MallScreensTest, ThePaymentIsFollowedOnComingBackAndTheUsersAnswerLeadsToTheOrders) {
    standInForOrders();
    auto confirmation = mallOrderConfirmation();
    ASSERT_TRUE(confirmation);
    payWithAlipay();
    EXPECT_EQ(TownpassPlartform::setting(payment::kPayStartTimeKey), "-1");
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    loop_->runUntilIdle();
    tapAlert("确定");  // the payment's own "支付成功！"
    settle();
    // The answer is settled with the server (it was not: the page stayed 等待付款 after 支付成功！).
    EXPECT_EQ(sentCount("order.card.buy.seach"), 1u);
    EXPECT_EQ(lastSent("order.card.buy.seach")["str"], confirmation->order().orderNo);
    for (int i = 0; i < 6 && alertText().empty(); ++i) {
        loop_->advance(1.0);
        settle();
    }
    EXPECT_EQ(alertText(), "请选择需要的操作");
    EXPECT_EQ(topConfirmation(), confirmation) << "not paid while the server says waiting";
    const std::size_t asked = sentCount("order.card.buy.seach");
    tapAlert("支付成功");
    settleScreens();
    EXPECT_EQ(sentCount("order.card.buy.seach"), asked) << "the answer is not asked of the server again";
    EXPECT_TRUE(alertText().empty()) << "no question again";
    EXPECT_TRUE(paidGoneOn()) << "the card orders follow";
}

// Mended fault: a paid card kept 等待付款 until a restart when its status check failed, when the network was gone at
// the answer, or when the handset came back a second time (only the first return asked). A payment's outcome is
// settled with the server after every answer (a failure by one check, which asks nothing of the user), every return
// and the network's, and a check that got no reply is tried again a moment later while the network is there.
TEST_F(MallScreensTest, APaymentsOutcomeIsSettledAfterEveryAnswerReturnAndReconnection) {
    standInForOrders();
    auto confirmation = mallOrderConfirmation();
    ASSERT_TRUE(confirmation);
    const std::string orderNo = confirmation->order().orderNo;

    // Failed: one check, no question; still payable.
    payWithAlipay();
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Failure));
    loop_->runUntilIdle();
    dismissAlerts();
    settle();
    EXPECT_EQ(sentCount("order.card.buy.seach"), 1u);
    loop_->advance(6);
    settle();
    EXPECT_TRUE(alertText().empty()) << "a failure asks nothing";
    EXPECT_EQ(confirmation->order().orderStatus, "1");

    // Left open in the payment application and asked about on a return: "支付失败，重新支付".
    payWithAlipay();
    returnUntilAsked();
    ASSERT_EQ(alertText(), "请选择需要的操作");
    tapAlert("支付失败，重新支付");
    // Paid there after all, the network gone when the answer comes: nothing settles until the network is back.
    ASSERT_TRUE(orders_->notifyPaid(orderNo));
    pf::net::Reachability::shared().setStatus(pf::net::Reachability::NotReachable);
    operatorServer().setDown(true);
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    loop_->runUntilIdle();
    tapAlert("确定");
    settle();
    dismissAlerts();
    loop_->advance(6);
    settle();
    EXPECT_FALSE(paidGoneOn());
    operatorServer().setDown(false);
    pf::net::Reachability::shared().setStatus(pf::net::Reachability::ViaWiFi);
    pf::NotificationCenter::defaultCenter().post(kNetworkReachableNotification);
    settleScreens();
    EXPECT_TRUE(paidGoneOn()) << "settled once the network is back";
}

// Paid in the payment application while the page asks 请选择需要的操作 (the person came back before paying): the
// answer is settled with the server at once and the paid order goes on, the question gone with it. (Mended fault: the
// success alert was not shown over the question, one alert at a time, and the screens heard of the payment only when
// it was dismissed: no check went out, and the page said 等待付款 under the question.) Once the question is gone the
// person is told 支付成功！ (mended: never told).
TEST_F(MallScreensTest, APaymentAnsweredWhileThePageAsksIsSettled) {
    standInForOrders();
    auto confirmation = mallOrderConfirmation();
    ASSERT_TRUE(confirmation);
    payWithAlipay();
    returnUntilAsked();
    ASSERT_EQ(alertText(), "请选择需要的操作");
    const auto checks = sentCount("order.card.buy.seach");
    ASSERT_TRUE(orders_->notifyPaid(confirmation->order().orderNo));
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    settleScreens();
    EXPECT_GT(sentCount("order.card.buy.seach"), checks) << "the outcome is asked for";
    EXPECT_TRUE(paidGoneOn());
    EXPECT_FALSE(shows("请选择需要的操作"));
    EXPECT_EQ(alertText(), payment::kPaySuccessText);
    EXPECT_EQ(alertCount(), 1u);
}

// The check after a payment's answer that got no reply is tried again a moment later, and the paid order goes on; a
// second return of the handset asks again too.
TEST_F(MallScreensTest, AStatusCheckThatFailedIsTriedAgainAndEveryReturnAsks) {
    standInForOrders();
    auto confirmation = mallOrderConfirmation();
    ASSERT_TRUE(confirmation);
    payWithAlipay();
    returnUntilAsked();
    tapAlert("支付失败，重新支付");
    // Paid there, back a second time with the server failing the check: tried again a moment later.
    ASSERT_TRUE(orders_->notifyPaid(confirmation->order().orderNo));
    operatorServer().failNext(1);
    pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillEnterForegroundNotification);
    settle();
    dismissAlerts();
    EXPECT_FALSE(paidGoneOn()) << "the second return's check got no reply";
    loop_->advance(5.1);
    settleScreens();
    EXPECT_TRUE(paidGoneOn()) << "the check was tried again";
}

// Once the server says a card order is paid, the confirmation goes on to the list of that kind of order: a mall
// card's to the card orders, a design's to the design orders. Mended fault: a paid design went on to the card
// orders, which leave designs out, and the person who had just paid read "亲，还没有订单哦".
TEST_F(MallScreensTest, APaidOrderGoesOnToTheOrdersOfItsKind) {
    struct Orders : pf::ui::ViewController {  // the order list, another feature's, stood in for
        using Input = OrderListInput;
        Orders() = default;
        explicit Orders(Input given) : type(given.orderType) {}
        std::int64_t type = -1;
    };
    routes().screen<Orders>({"OrderList", "OrderListViewController"});
    auto paidGoesTo = [&](std::shared_ptr<OrderConfirmViewController> confirmation) -> std::int64_t {
        if (!confirmation) return -1;
        EXPECT_TRUE(orders_->notifyPaid(confirmation->order().orderNo));
        confirmation->checkOrderStatus();
        settleScreens();
        auto list = std::dynamic_pointer_cast<Orders>(nav_->topViewController());
        return list ? list->type : -1;
    };
    EXPECT_EQ(paidGoesTo(mallOrderConfirmation()), 1) << "a mall card: the card orders";
    leave();
    prepareDesignOrder();
    openDesignForm()->submitPressed();
    settleScreens();
    dismissAlerts();
    EXPECT_EQ(paidGoesTo(topConfirmation()), 3) << "a design: the design orders";
}

// A finished design order is designed again from its own design: the working draft is kept as a named pair first,
// the design the order uploaded (served back by the mall) becomes the working draft, and the designer opens on it.
TEST_F(MallScreensTest, DesigningAFinishedOrderAgainKeepsTheWorkingDraftAndOpensTheOrdersDesign) {
    signIn();
    addDefaultAddress();
    const pf::Bytes ordered = writeDraft(textDraft("再来"));
    (void)pf::fs::writeFileAtomic(documentPath(kPreviewDraft), ordered);
    (void)pf::fs::writeFileAtomic(documentPath(kDraftFile), ordered);
    const pf::Bytes png = pf::gfx::encodePng(photo(64, 40, {0.2, 0.4, 0.6, 1})).value();
    (void)pf::fs::writeFileAtomic(documentPath(kPreviewSmallPicture), png);
    (void)pf::fs::writeFileAtomic(documentPath(kPreviewPicture), png);
    requestCardShopBaseInfo();
    settle();
    open<OrderViewController>({.isFromMall = false, .mallPostType = "1"})->submitPressed();
    settleScreens();
    dismissAlerts();
    ASSERT_TRUE(topConfirmation());
    EXPECT_TRUE(shows("付     款")) << "a payable order is paid, not designed again";
    CardOrderRecord finished = topConfirmation()->order();
    ASSERT_FALSE(finished.cardVectorUrl.empty());
    finished.orderStatus = "3";
    leave();

    // The design the user is working on now.
    const pf::Bytes mine = writeDraft(textDraft("旧的"));
    ASSERT_TRUE(pf::fs::writeFileAtomic(documentPath(kDraftFile), mine));
    ASSERT_TRUE(pf::fs::writeFileAtomic(documentPath(kDraftPicture), png));
    auto screen = open<OrderConfirmViewController>({finished});
    EXPECT_EQ(screen->navigationItem().title(), "订单详情");
    ASSERT_TRUE(tap("再次定制"));
    EXPECT_EQ(alertText(), kKeepDraftQuestion);
    tapAlert("取消");
    EXPECT_EQ(nav_->topViewController(), screen);
    ASSERT_TRUE(tap("再次定制"));
    const std::string name = dateName(loop_->now());
    auto designer = confirmAndOpenDesigner();
    ASSERT_TRUE(designer);
    ASSERT_EQ(designer->stickers().size(), 1u);
    EXPECT_EQ(designer->stickers()[0]->text(), "再来");
    EXPECT_EQ(fileBytes(pf::fs::join(draftFolder(), name + ".card")), mine);
    EXPECT_EQ(fileBytes(pf::fs::join(draftFolder(), name + ".png")), png);
    EXPECT_FALSE(pf::fs::exists(pf::fs::join(documentPath(kDesignDownloadFolder), kDraftFile)));
}

// Mended: the design of an order arrives in a folder of its own, so a failed download or a file that is no draft
// never touches the working draft; and a working draft that cannot be kept is not replaced by the download.
TEST_F(MallScreensTest, AFailedDesignAgainPushesNothingAndLeavesTheWorkingDraft) {
    operatorServer().serveFile("/mall/diy/noise.card", "noise");
    const pf::Bytes mine = writeDraft(textDraft("我的"));
    const pf::Bytes png = pf::gfx::encodePng(photo(8, 8, {1, 0, 0, 1})).value();
    struct Case {
        const char* what;
        std::string url;
        bool folderBlocked;
        std::string message;
    } cases[] = {
        {"missing design", "mall/diy/missing.card", false, ""},
        {"not a draft", "mall/diy/noise.card", false, kDamagedDesignText},
        {"draft not kept", "mall/diy/noise.card", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(pf::fs::writeFileAtomic(documentPath(kDraftFile), mine));
        ASSERT_TRUE(pf::fs::writeFileAtomic(documentPath(kDraftPicture), png));
        (void)pf::fs::removeItem(draftFolder());
        if (c.folderBlocked) {
            ASSERT_TRUE(pf::fs::writeFileAtomic(draftFolder(), std::string_view("a file")));
        }
        CardOrderRecord record;
        record.id = "M9";
        record.orderNo = "CM2026100009";
        record.orderStatus = "3";
        record.makeFlag = "2";
        record.cardVectorUrl = c.url;
        auto screen = open<OrderConfirmViewController>({record});
        ASSERT_TRUE(tap("再次定制"));
        EXPECT_FALSE(confirmAndOpenDesigner());
        EXPECT_EQ(nav_->topViewController(), screen) << "nothing pushed";
        EXPECT_EQ(fileBytes(documentPath(kDraftFile)), mine);
        if (!c.message.empty()) {
            EXPECT_EQ(alertText(), c.message);
        }
        if (c.folderBlocked) {
            EXPECT_FALSE(alertText().empty()) << "the file system's message";
        }
        EXPECT_FALSE(pf::fs::exists(pf::fs::join(documentPath(kDesignDownloadFolder), kDraftFile)));
        dismissAlerts();
        leave();
        (void)pf::fs::removeItem(draftFolder());
    }
}

// A mall order that is not payable offers nothing.
TEST_F(MallScreensTest, AClosedMallOrderShowsNoButton) {
    CardOrderRecord record;
    record.orderNo = "CM2026100010";
    record.orderStatus = "5";
    record.makeFlag = "1";
    auto screen = open<OrderConfirmViewController>({record});
    auto pay = pf::ui::Driver().find("payButton");
    ASSERT_FALSE(pay);
    EXPECT_NE(pay.error().message.find("hidden"), std::string::npos) << pay.error().message;
    EXPECT_EQ(screen->navigationItem().title(), "付款");
}

// The confirmation of a design shows that design (the picture just uploaded), the address with its district and
// the postage under the delivery service's name; its picture opens full screen, turned upright.
TEST_F(MallScreensTest, TheConfirmationShowsTheDesignJustOrdered) {
    prepareDesignOrder();
    TownpassPlartform::saveSetting(kExpressNameKey, std::string("城市速递"));
    auto form = openDesignForm();
    // Mended: on a 320 x 568 screen the design's total lay half under the floating "提交订单".
    auto total = pf::ui::Driver().find("￥40.00");
    ASSERT_TRUE(total.ok());
    auto submit = pf::ui::Driver().find("提交订单");
    ASSERT_TRUE(submit.ok());
    EXPECT_LE(total.value()->frameInWindow().maxY(), submit.value()->frameInWindow().y());
    form->submitPressed();
    settleScreens();
    dismissAlerts();
    auto confirmation = topConfirmation();
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->order().cardPic, "mall/diy/" + confirmation->order().orderNo + ".jpg");
    EXPECT_TRUE(shows("东澜省白湾市湖心南路1号")) << "the address as the order sent it";
    EXPECT_TRUE(shows("城市速递￥10.00"));
    settleDownloads();
    ASSERT_TRUE(tap("卡片图片").ok());
    loop_->advance(0.6);
    settle();
    auto browser = PhotoBrowser::visibleBrowser();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->image());
    EXPECT_GT(browser->image()->size.height, browser->image()->size.width) << "the wide picture turned a quarter";
    browser->dismiss();
}

// A design's picture is 2048 x 1300: rounding and turning it took the main loop 0.13 s in the default build. It is
// done on the design files' queue, and the tap costs the main loop less than the turning alone; the picture then
// opens as before.
TEST_F(MallScreensTest, TheConfirmationsPictureIsTurnedAwayFromTheMainLoop) {
    CardOrderRecord record;
    record.orderNo = "CM2026100011";
    record.orderStatus = "5";
    record.makeFlag = "1";
    open<OrderConfirmViewController>({record});
    auto bitmap = pf::gfx::Bitmap::make(2048, 1300).value();
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    const pf::gfx::Image wide(std::move(bitmap));
    auto picture = std::dynamic_pointer_cast<pf::ui::ImageView>(pf::ui::Driver().find("卡片图片").value());
    ASSERT_TRUE(picture);
    picture->setImage(pf::ui::imageWithPixels(wide));
    double began = testing_support::threadSeconds();
    ASSERT_TRUE(cardImageWithImage(wide, 3));
    const double turning = testing_support::threadSeconds() - began;
    began = testing_support::threadSeconds();
    ASSERT_TRUE(tap("卡片图片").ok());
    const double tapping = testing_support::threadSeconds() - began;
    EXPECT_LT(tapping, turning);
    loop_->advance(0.6);
    settle();
    auto browser = PhotoBrowser::visibleBrowser();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->image());
    EXPECT_EQ(browser->image()->size.height * browser->image()->scale, 2048) << "the wide picture turned a quarter";
    browser->dismiss();
}

// On Wi-Fi the large picture goes up at once; off Wi-Fi the user is asked first and the small one goes.
TEST_F(MallScreensTest, TheUploadSendsTheLargePictureOnWifiAndTheSmallOneAfterAsking) {
    const std::string question = "系统检测到您没有连接到WIFI网络，该操作可能会消耗一定的流量，确定继续吗？";
    const struct {
        const char* what;
        bool wifi;
        const char* answer;
        int width;
    } cases[] = {{"on Wi-Fi", true, nullptr, 128}, {"off Wi-Fi, 继续", false, "继续", 64}, {"off Wi-Fi, 取消", false, "取消", 0}};
    prepareDesignOrder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (void)pf::fs::writeFileAtomic(documentPath(kDraftFile), std::string_view("design"));
        operatorServer().clearReceived();
        sharedState().isWifi = c.wifi;
        openDesignForm()->submitPressed();
        settle();
        if (c.answer) {
            EXPECT_EQ(alertText(), question);
            tapAlert(c.answer);
            settleScreens();
        }
        EXPECT_EQ(uploadedPictureWidth(), c.width);
        EXPECT_EQ(static_cast<bool>(topConfirmation()), c.width > 0);
        dismissAlerts();
        leave();
    }
}

// A design made from a template sends the template's id, keeps it under the order's number, and the template
// becomes the user's once the server says the order is paid: the next order from it costs the plain DIY price.
TEST_F(MallScreensTest, AnOrderFromATemplateMakesTheTemplateTheUsersOncePaid) {
    prepareDesignOrder();
    const pf::Dict reference{{"id", "d2"}, {"productCost", "5.00"}};
    auto form = openDesignForm(reference);
    EXPECT_EQ(form->model().cardPrice, "35.00") << "the template's cost added";
    EXPECT_FALSE(shows("公开我的作品")) << "a template's design is not published";
    form->submitPressed();
    settleScreens();
    EXPECT_EQ(lastSent("card.diy.submit")["referenceId"], "d2");
    EXPECT_EQ(lastSent("card.diy.submit")["totalPrice"], "45.00");
    dismissAlerts();
    auto confirmation = topConfirmation();
    ASSERT_TRUE(confirmation);
    const std::string orderNo = confirmation->order().orderNo;
    EXPECT_EQ(TownpassPlartform::setting(SettingKey<std::string>{orderNo}), "d2");
    EXPECT_FALSE(userBoughtProductIDSet().contains("d2")) << "not before it is paid";
    // Safe form: the user's own "支付成功" while the server says waiting leads to the orders but does not make the
    // template the user's.
    TownpassPlartform::saveSetting(payment::kPayStartTimeKey, std::string("-1"));
    confirmation->appWillEnterForground();
    for (int i = 0; i < 6 && alertText().empty(); ++i) {
        loop_->advance(1.0);
        settle();
    }
    tapAlert("支付成功");
    settleScreens();
    EXPECT_FALSE(userBoughtProductIDSet().contains("d2")) << "the user's word is not the server's";

    ASSERT_TRUE(orders_->notifyPaid(orderNo));
    confirmation->checkOrderStatus();
    settleScreens();
    EXPECT_TRUE(userBoughtProductIDSet().contains("d2"));
    leave();
    EXPECT_EQ(openDesignForm(reference)->model().cardPrice, "30");
}

// Back from the payment application: a started payment (stamp -1) is checked with the server each second and
// the user asked after 4 seconds; a return with no payment started only renews the stamp. Showing the screen
// again does not double the checks.
TEST_F(MallScreensTest, ComingBackToTheForegroundChecksOnlyAStartedPayment) {
    auto confirmation = mallOrderConfirmation();
    ASSERT_TRUE(confirmation);
    auto foreground = [&] {
        pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillEnterForegroundNotification);
        settle();
    };
    TownpassPlartform::saveSetting(payment::kPayStartTimeKey, std::string("100"));
    foreground();
    EXPECT_EQ(sentCount("order.card.buy.seach"), 0u);
    EXPECT_GE(pf::text::doubleValue(TownpassPlartform::setting(payment::kPayStartTimeKey)), 0) << "the stamp renewed";

    // Shown again (the confirmation covered and uncovered): still one check per return.
    open<OrderConfirmViewController>({confirmation->order()});
    nav_->popViewController(false);
    settle();
    TownpassPlartform::saveSetting(payment::kPayStartTimeKey, std::string("-1"));
    foreground();
    EXPECT_EQ(sentCount("order.card.buy.seach"), 1u);
    for (int i = 0; i < 6 && alertText().empty(); ++i) {
        loop_->advance(1.0);
        settle();
    }
    EXPECT_EQ(alertText(), "请选择需要的操作");
    EXPECT_GE(sentCount("order.card.buy.seach"), 4u) << "checked each second meanwhile";
    tapAlert("支付失败，重新支付");
    EXPECT_TRUE(shows("付     款")) << "still payable";

    // Mended fault: paid meanwhile, the order's payment was refused by the server (订单已支付) while the screen went
    // on saying 等待付款. After the refusal the screen shows the order as the server has it.
    EXPECT_TRUE(shows("等待付款"));
    ASSERT_TRUE(orders_->notifyPaid(confirmation->order().orderNo));
    ASSERT_TRUE(tap("付     款").ok());
    tapSheet("支付宝");
    loop_->advance(0.3);
    settle();
    EXPECT_EQ(alertText(), "订单已支付");
    EXPECT_FALSE(pf::pay::AlipayClient::waiting());
    dismissAlerts();
    settle();
    EXPECT_EQ(confirmation->order().orderStatus, "2");
    EXPECT_TRUE(shows("已付款"));
    EXPECT_FALSE(shows("等待付款"));
    EXPECT_FALSE(shows("付     款")) << "nothing left to pay";
}

}  // namespace
}  // namespace Townpass::diy_card

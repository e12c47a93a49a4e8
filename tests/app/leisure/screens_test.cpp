// The leisure screens driven as the user sees them, against the sandbox's leisure state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Stores.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/account_cards/Account.h"
#include "app/Classes/Tools/Column.h"
#include "app/account_cards/CardScreens.h"
#include "app/leisure/BookingScreens.h"
#include "leisure_fixture.h"
#include "platform/graphics/codec.h"
#include "platform/services/share.h"
#include "platform/ui/driver.h"
#include "platform/ui/overlays.h"
#include "sandbox/web_pages.h"
#include "support/log_capture.h"

namespace Townpass::leisure {
namespace {

class LeisureScreens : public LeisureFixture {
protected:
    // The set list on top works for the bound card, whose set runs to 2027-12-31: a set whose sale ends by then
    // cannot be bought for it.
    void stopsWhatTheCardHolds() {
        EXPECT_TRUE(shows("停止办理"));
        ASSERT_TRUE(tap("惠民休闲年卡"));
        settle();
        EXPECT_EQ(alertText(), kSaleStoppedText);
        dismissAlerts();
    }
    // The set list on top works for the bound card: a set bought from it runs the old-card check for that card.
    void buysForTheCard() {
        ASSERT_TRUE(tap("惠民休闲年卡"));
        settle();
        ASSERT_TRUE(top<LeisureCardSetDetailViewController>());
        ASSERT_TRUE(tap("我要办理"));
        settle();
        EXPECT_EQ(lastSent("old.card.check")["cardNo"], kCard);
    }
    // The code check answering from a table of its own: 1111 2222 3333 4444 is worth 100, 1234 5678 9012 3456 98,
    // 5555 6666 7777 8888 is used (worth nothing), any other code does not exist.
    void serveCodes() {
        operatorServer().on("yc.sale.code.check", [](const sandbox::Received& r) {
            const std::string code = r.envelope["parameters"][0].value("salesCode", "");
            auto reply = [](const char* respCode, const char* desc, const char* discount) {
                return sandbox::Reply::ok({{"clazz", "LeisureCkCodeRes"}, {"respCode", respCode}, {"respDesc", desc},
                                           {"discount", discount}, {"expireDate", "20271231"}});
            };
            if (code == "1111222233334444") return reply("OK", "", "100");
            if (code == "1234567890123456") return reply("OK", "", "98");
            if (code == "5555666677778888") return reply("OK", "", "0");
            return reply("FAIL", "兑换码不存在", "0");
        });
    }
    // What typing a code does on either code field: what the field then shows, the code the server got (none: no
    // check was sent), the failures the lock-out counts and the alert.
    struct TypedCode {
        const char* what;
        std::string typed, shown, sent;
        int failures;
        std::string alert;
    };
    void expectTyped(const std::string& field, const TypedCode& c) {
        TownpassPublicDBHandler::deleteRecordsForCodeType("kCodeTypeRedeem");
        const std::size_t checks = sentCount("yc.sale.code.check");
        ASSERT_TRUE(type(field, c.typed)) << c.what;
        settle();
        EXPECT_EQ(alertText(), c.alert) << c.what;
        EXPECT_EQ(sentCount("yc.sale.code.check"), checks + (c.sent.empty() ? 0 : 1)) << c.what;
        if (!c.sent.empty()) {
            EXPECT_EQ(lastSent("yc.sale.code.check")["salesCode"], c.sent) << c.what;
        }
        EXPECT_EQ(TownpassPublicDBHandler::recordsCountForCodeType("kCodeTypeRedeem", 0), c.failures) << c.what;
        dismissAlerts();
        EXPECT_EQ(textOf(field), c.shown) << c.what;
    }
    // The sales list of the one application the server got, which it accepted.
    sandbox::Json submittedSales() {
        const auto sent = leisure_.submissions();
        EXPECT_EQ(sent.size(), 1u);
        if (sent.empty()) return sandbox::Json::array();
        EXPECT_TRUE(sent.back().accepted) << sent.back().refusal;
        return sent.back().applications.at(0)["salesArray"];
    }
    // Step 2 of the form for a set of 98 on a new card with a face of `faceCost` (none: an old card), its discounts
    // in and the best coupon taken half a second later (unless `waitForCoupon` is false).
    std::shared_ptr<CardSetOrderViewController> openStep2(std::optional<std::string> faceCost,
                                                          bool waitForCoupon = true) {
        CardSetOrderViewController::Input input{.dataDict = set("201", "98"), .redeemCodeDict = {}};
        if (faceCost) input.cardInfoDict = face(*faceCost);
        input.isOldCard = !faceCost;
        input.oldCardNum = faceCost ? "" : kCard;
        input.step1InfoDict =
            Step1Record{"13800000001", "林小红", "690102199001011234", picture(600, 450), picture(600, 450)};
        auto form = open<CardSetOrderViewController>(std::move(input));
        if (waitForCoupon) {
            settle();
            loop_->advance(0.5);
            settle();
        }
        return form;
    }
};

TEST_F(LeisureScreens, TheSetListShowsEachSetsSaleStatusForTheCardItWasOpenedFor) {
    signInWithCard();
    pf::Dict card;
    card.set("cardNo", pf::Value(std::string(kCard)));
    card.set("endDate", pf::Value(std::string("2027-12-31")));
    auto list = open<LeisureTravelViewController>({.isFromCardList = true, .oldCardInfoDict = card});
    ASSERT_EQ(list->list().count(), 3);
    EXPECT_TRUE(shows("停止办理"));  // 惠民休闲年卡 ends 2027-12-31, as the card's set does
    EXPECT_TRUE(shows("正在办理"));  // the code-only set has no end
    EXPECT_TRUE(shows("￥98.00"));
    EXPECT_FALSE(shows(kMyCardsEntryTitle)) << "opened for a card, no way to the card list";
    ASSERT_TRUE(list->tableView()->userSelectRow({0, 0}));
    settle();
    EXPECT_EQ(alertText(), kSaleStoppedText);
    EXPECT_EQ(nav_->topViewController(), list);
}

TEST_F(LeisureScreens, AListOfOneSetOpensItAtOnceAndTheBadgeCountsTheCart) {
    signInWithCard();
    operatorServer().on("yearcard.group.list", [](const sandbox::Received&) {
        return sandbox::Reply::ok({{"sceneryGroupDtlList", sandbox::Json::array({{{"gourpId", "201"},
                                                                                   {"typeName", "惠民休闲年卡"},
                                                                                   {"feeSet", "0.5"},
                                                                                   {"sellFlag", "1"}}})}});
    });
    CartItem item;
    item.name = "林小红";
    cart().addLesisureCardSetToCartWithDataDict(item);
    cart().addLesisureCardSetToCartWithDataDict(item);
    cart().addLesisureCardSetToCartWithDataDict(item);
    auto list = open<LeisureTravelViewController>();
    settle();
    ASSERT_TRUE(top<LeisureCardSetDetailViewController>());
    EXPECT_TRUE(shows("惠民休闲年卡"));
    EXPECT_TRUE(shows("￥0.50"));
    nav_->popViewController(false);
    settle();
    EXPECT_EQ(nav_->topViewController(), list);  // coming back does not open it again
    auto badge = std::dynamic_pointer_cast<pf::ui::BadgeView>(viewOf("badgeView"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->value(), "3");
}

// Mended: the cart's badge sits on the cart's button (the bar's right end), not on the orders'; 44 points square at
// W-40, -15, its plate over the cart picture's top right corner, where it covers no text (as a label over the text
// 购物车 it covered the 车).
TEST_F(LeisureScreens, TheCartBadgeSitsOnTheCart) {
    signInWithCard();
    cart().addLesisureCardSetToCartWithDataDict(CartItem{.name = "林小红"});
    auto list = open<LeisureTravelViewController>();
    settle();
    auto badge = std::dynamic_pointer_cast<pf::ui::BadgeView>(viewOf("badgeView"));
    ASSERT_TRUE(badge);
    const double w = nav_->navigationBar()->bounds().width();
    EXPECT_EQ(badge->frame(), (pf::ui::Rect{w - 40, -15, 44, 44}));
    EXPECT_EQ(badge->strokeWidth, 0);
    EXPECT_FALSE(badge->isUserInteractionEnabled());
    const auto& items = list->navigationItem().rightBarButtonItems();
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(items.front()->customView) << "the right end";
    EXPECT_EQ(items.front()->customView->accessibilityLabel(), "购物车");
    const pf::ui::Rect cart = items.front()->customView->frameInWindow();
    const pf::ui::Rect plate = badge->convertToWindow(badge->plateRect());
    EXPECT_TRUE(plate.intersects(cart)) << "on the cart";
    EXPECT_GT(plate.midX(), cart.midX()) << "at its right";
    EXPECT_LT(plate.midY(), cart.midY()) << "at its top";
    // The orders are a picture beside it, which opens the leisure orders.
    auto orders = std::dynamic_pointer_cast<pf::ui::Button>(viewOf("订单"));
    ASSERT_TRUE(orders);
    ASSERT_TRUE(orders->currentImage());
    EXPECT_EQ(orders->currentImage()->name, "cardOrder_black");
    EXPECT_EQ(orders->currentTitle(), "") << "a picture, not a text";
    ASSERT_TRUE(tap("订单"));
    settle();
    EXPECT_EQ(nav_->topViewController()->storyboardIdentifier(), "OrderListViewController");
}

// Scrolled past 145 points, the set's detail shows a floating 我要办理 under the bar, which goes at 145 and when
// tapped starts the purchase; a set shown only to look at never has one.
TEST_F(LeisureScreens, TheFloatingPurchaseButtonFollowsTheScroll) {
    signInWithCard();
    LeisureSet longSet = set("201", "98", "1");
    for (int i = 0; i < 60; ++i) longSet.description += "<p>第" + std::to_string(i) + "条：景点介绍</p>";
    open<LeisureCardSetDetailViewController>({.dataDict = longSet});
    auto scroll = std::dynamic_pointer_cast<pf::ui::ScrollView>(nav_->topViewController()->view());
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(viewOf("floatingNextButton"));
    scroll->setContentOffset({0, 146});
    auto floating = viewOf("floatingNextButton");
    ASSERT_TRUE(floating) << "past 145 points";
    EXPECT_EQ(floating->frame(), (pf::ui::Rect{0, 64, 320, 44}));
    scroll->setContentOffset({0, 145});
    EXPECT_FALSE(viewOf("floatingNextButton")) << "at 145 points it goes";
    scroll->setContentOffset({0, 300});
    ASSERT_TRUE(tap("floatingNextButton"));
    settle();
    EXPECT_TRUE(top<CardSetOperationsVC>());
    EXPECT_FALSE(viewOf("floatingNextButton")) << "gone with the tap, and with the screen";

    open<LeisureCardSetDetailViewController>({.isCheckDetailOnly = true, .groupID = "201", .dataDict = longSet});
    auto lookOnly = std::dynamic_pointer_cast<pf::ui::ScrollView>(nav_->topViewController()->view());
    ASSERT_TRUE(lookOnly);
    lookOnly->setContentOffset({0, 300});
    EXPECT_FALSE(viewOf("floatingNextButton")) << "detail-only mode";
}

// Mended: signed out, the set list's 购物车 and 订单 opened the sign-in screen at once. They ask first
// ("您需要登录来继续操作"); 取消 leaves the list as it was, 登录 opens the sign-in screen.
TEST_F(LeisureScreens, SignedOutTheCartAndTheOrdersAskForASignInFirst) {
    signInWithCard();
    auto list = open<LeisureTravelViewController>();
    settle();
    account_cards::clearSignedInUser();  // signed out since, the list still on screen
    for (const char* button : {"购物车", "订单"}) {
        for (const char* answer : {"取消", "登录"}) {
            nav_->popToViewController(list, false);
            settle();
            ASSERT_TRUE(tap(button)) << button;
            settle();
            EXPECT_EQ(alertText(), kLoginNeededText) << button;
            EXPECT_EQ(nav_->topViewController(), list) << button;
            tapAlert(answer);
            settle();
            EXPECT_EQ(nav_->topViewController()->storyboardIdentifier(),
                      std::string(answer) == "登录" ? "LoginViewController" : "LeisureTravelViewController")
                << button << " " << answer;
        }
    }
}

// The set's full description is a web page: its load shows the loading indicator, and once it has loaded the page
// is measured and the description takes its whole height, the set's page scrolling to its end (mended: it was the
// page's plain text on a label).
TEST_F(LeisureScreens, TheSetsDescriptionIsAWebPageAsTallAsItMeasures) {
    signInWithCard();
    LeisureSet longSet = set("201", "98", "1");
    for (int i = 0; i < 30; ++i) longSet.description += "<p>第" + std::to_string(i) + "条：景点介绍</p>";
    open<LeisureCardSetDetailViewController>({.dataDict = longSet});
    auto web = std::dynamic_pointer_cast<pf::ui::WebView>(anyView("detailWebView"));
    ASSERT_TRUE(web);
    waitFor([&] { return web->frame().height() > 15 && !pf::ui::ProgressHUD::shared()->isVisible(); });
    settle();
    EXPECT_EQ(web->requestURL(), "about:blank");
    EXPECT_NE(web->html().find("第29条：景点介绍"), std::string::npos);
    EXPECT_DOUBLE_EQ(web->frame().height(), web->scrollView()->contentSize().height) << "the page whole";
    auto page = std::dynamic_pointer_cast<pf::ui::ScrollView>(nav_->topViewController()->view());
    ASSERT_TRUE(page);
    EXPECT_GE(page->contentSize().height, web->frame().maxY()) << "the set's page scrolls to the description's end";
    ASSERT_TRUE(pf::ui::Driver().scrollTo("第29条：景点介绍"));
    EXPECT_TRUE(shows("第29条：景点介绍"));
    EXPECT_EQ(web->history().size(), 1u) << "measured once, loaded once";
}

// The redeem screen shows the set's picture above its name, half as high as it is wide; turned, it keeps that shape,
// centred (it was drawn stretched across the wider screen).
TEST_F(LeisureScreens, TheRedeemScreenShowsTheSetsPicture) {
    signInWithCard();
    open<RedeemCodeViewController>({.dataDict = set("203", "100", "2")});
    auto picture = std::dynamic_pointer_cast<pf::ui::ImageView>(viewOf("cardSetImgView"));
    auto name = viewOf("cardsettTitleLabel");
    ASSERT_TRUE(picture && name);
    const auto check = [&](pf::ui::Size screen) {
        const pf::ui::Rect shown = picture->frameInWindow();
        EXPECT_DOUBLE_EQ(shown.height(), shown.width() / 2);
        EXPECT_DOUBLE_EQ(shown.midX(), screen.width / 2);
        EXPECT_GE(name->frameInWindow().minY(), shown.maxY());
    };
    check(pf::ui::Application::shared().screenSize());
    check(turn(pf::ui::DeviceOrientation::LandscapeLeft));
}

// Turned (568x320), each page written for the upright height scrolls down to its last controls, which work there;
// upright every one shows without scrolling. Before, they lay below the turned screen with nothing to scroll: out of
// reach.
TEST_F(LeisureScreens, TurnedEachPageScrollsDownToItsLastControlsAndTheyWork) {
    signInWithCard();
    TouristSpot spot;
    spot.spotId = "s1";
    struct Page {
        std::string name;
        std::function<void()> open;
        std::vector<std::string> lastControls;  // outlets, tapped in order
        std::function<bool()> done;             // what the taps did
    };
    const std::vector<Page> pages = {
        {"the purchase choice", [&] { open<CardSetOperationsVC>({set("201", "98"), {}}); }, {"view2"},
         [this] { return top<account_cards::CardListViewController>() != nullptr; }},
        {"the redeem code", [&] { open<RedeemCodeViewController>({.dataDict = set("203", "100", "2")}); },
         {"nextButton"}, [] { return alertText() == "请检查兑换码是否正确"; }},
        {"the head photo's requirements", [&] { open<AvatarIntroViewController>(); }, {"agreeButton", "uploadButton"},
         [this] { return !top<AvatarIntroViewController>(); }},
        {"the booking form", [&] { open<AppointmentInfoViewController>({spot, kCard, ""}); },
         {"submitButton"}, [] { return alertText() == "该卡暂无可预约的休闲年卡套餐"; }},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        const pf::ui::Size upright = turn(pf::ui::DeviceOrientation::Portrait);
        page.open();
        const std::string& last = page.lastControls.back();
        ASSERT_TRUE(viewOf(last));
        const pf::ui::Rect uprightPlace = viewOf(last)->frameInWindow();
        EXPECT_LE(uprightPlace.maxY(), upright.height) << "upright";
        const pf::ui::Size turned = turn(pf::ui::DeviceOrientation::LandscapeLeft);
        EXPECT_GT(viewOf(last)->frameInWindow().maxY(), turned.height) << "until scrolled to";
        EXPECT_NEAR(viewOf(last)->frameInWindow().maxX(), turned.width - Column::kSideMargin, 0.5)
            << "across the turned screen";
        // Scrolled down and turned back upright, the page shows from its top as before.
        ASSERT_TRUE(pf::ui::Driver().scrollTo(last));
        turn(pf::ui::DeviceOrientation::Portrait);
        EXPECT_EQ(viewOf(last)->frameInWindow(), uprightPlace) << "upright again";
        turn(pf::ui::DeviceOrientation::LandscapeLeft);
        for (const auto& control : page.lastControls) {
            auto scrolled = pf::ui::Driver().scrollTo(control);
            EXPECT_TRUE(scrolled) << control << ": " << (scrolled ? "" : scrolled.error().message);
            EXPECT_LE(viewOf(control)->frameInWindow().maxY(), turned.height) << control << " whole, once scrolled to";
            auto tapped = tap(control);
            EXPECT_TRUE(tapped) << control << ": " << (tapped ? "" : tapped.error().message);
            settle();
        }
        EXPECT_TRUE(page.done());
        dismissAlerts();
        nav_->popToRootViewController(false);
        settle();
    }
    turn(pf::ui::DeviceOrientation::Portrait);
}

// Both steps of the order form show the set's picture with its name and price beside it (it was missing); on a
// screen 320 points wide the cart button is 120 points wide and the pay button takes the rest of the row.
TEST_F(LeisureScreens, TheOrderFormShowsTheSetsPictureAndSharesItsFootBetweenCartAndPay) {
    signInWithCard();
    const LeisureSet withPicture = set("201", "98");
    auto checkHeader = [] {
        auto picture = std::dynamic_pointer_cast<pf::ui::ImageView>(viewOf("cardSetImgView"));
        ASSERT_TRUE(picture);
        auto name = viewOf("cardsettTitleLabel");
        auto price = viewOf("cardSetPriceLabel");
        ASSERT_TRUE(name && price);
        EXPECT_GE(name->frame().minX(), picture->frame().maxX());
        EXPECT_GE(price->frame().minY(), name->frame().maxY());
        EXPECT_EQ(textOf("cardSetPriceLabel"), "98元");
        EXPECT_GE(viewOf("cardSetDetailtextView")->frame().minY(), picture->frame().maxY());
    };
    open<CardSetOrderViewController>({.dataDict = withPicture});
    checkHeader();
    CardSetOrderViewController::Input step2{.dataDict = withPicture, .cardInfoDict = face("20")};
    step2.step1InfoDict = Step1Record{"13800000001", "林小红", "690102199001011234", picture(600, 450), picture(600, 450)};
    open<CardSetOrderViewController>(std::move(step2));
    checkHeader();
    auto cart = viewOf("shopCartButton");
    auto pay = viewOf("payButton");
    ASSERT_TRUE(cart && pay);
    EXPECT_DOUBLE_EQ(cart->frame().width(), 120);
    EXPECT_GT(pay->frame().minX(), cart->frame().maxX());
    EXPECT_DOUBLE_EQ(pay->frame().maxX(), 320 - 15);

    // On 640 x 960 pixels the pay button is 110 points wide beside the cart's 120.
    pf::ui::Application::shared().setScreenSize({320, 480});
    CardSetOrderViewController::Input small{.dataDict = withPicture, .cardInfoDict = face("20")};
    small.step1InfoDict = Step1Record{"13800000001", "林小红", "690102199001011234", picture(600, 450), picture(600, 450)};
    open<CardSetOrderViewController>(std::move(small));
    EXPECT_DOUBLE_EQ(viewOf("shopCartButton")->frame().width(), 120);
    EXPECT_DOUBLE_EQ(viewOf("payButton")->frame().width(), 110);
}

TEST_F(LeisureScreens, TheSetsSellFlagDecidesThePurchase) {
    signInWithCard();
    open<LeisureCardSetDetailViewController>({.dataDict = set("201", "98", "1")});
    ASSERT_TRUE(tap("我要办理"));
    settle();
    EXPECT_TRUE(top<CardSetOperationsVC>());
    open<LeisureCardSetDetailViewController>({.dataDict = set("203", "100", "2")});
    ASSERT_TRUE(tap("我要办理"));
    settle();
    EXPECT_TRUE(top<RedeemCodeViewController>());
    auto none = open<LeisureCardSetDetailViewController>({.dataDict = set("204", "100", "0")});
    ASSERT_TRUE(tap("我要办理"));
    settle();
    EXPECT_EQ(nav_->topViewController(), none);
    // Opened from the card list, a card set runs the old-card check for that card, whose holder the form shows.
    leisure_.setHolder(kCard, "林小红", "690102199001011234");
    pf::Dict card;
    card.set("cardNo", pf::Value(std::string(kCard)));
    open<LeisureCardSetDetailViewController>(
        {.dataDict = set("201", "98", "1"), .isFromCardList = true, .oldCardInfoDict = card});
    ASSERT_TRUE(tap("我要办理"));
    settle();
    EXPECT_EQ(lastSent("old.card.check")["cardNo"], kCard);
    ASSERT_TRUE(top<CardSetOrderViewController>());
    EXPECT_EQ(textOf("nameTF"), "林小红");
}

TEST_F(LeisureScreens, TheCardListsPicksAndRows) {
    signInWithCard();
    // Pick mode: the card is checked with the server, then the order form opens for it.
    auto picker = open<account_cards::CardListViewController>(
        {.dataDict = set("201", "98"), .shouldHideBanner = true, .redeemCodeDict = {}});
    ASSERT_GE(picker->tableView()->numberOfRows(1), 1);
    ASSERT_TRUE(picker->tableView()->userSelectRow({1, 0}));
    settle();
    EXPECT_EQ(lastSent("old.card.check")["cardNo"], kCard);
    ASSERT_TRUE(top<CardSetOrderViewController>());
    // Plain mode: a card without an open set opens the set list for that card.
    auto plain = open<account_cards::CardListViewController>();
    ASSERT_TRUE(plain->tableView()->userSelectRow({1, 0}));
    settle();
    ASSERT_TRUE(top<LeisureTravelViewController>());
    buysForTheCard();
}

// The card list in its plain mode, reached from the set list's entrance (no screen led there before): the banner row
// with its tip, each card's swipe actions, and for a card whose set is open its renew button (the set list for that
// card) and its row (the set's detail, only to look at).
TEST_F(LeisureScreens, ThePlainCardListRenewsAndShowsAnOpenSetInDetailOnlyMode) {
    signInWithCard();
    accounts_.setTourismSet(kCard, "201", "惠民休闲年卡");
    open<LeisureTravelViewController>();
    settle();
    ASSERT_TRUE(tap(kMyCardsEntryTitle));
    settle();
    auto plain = std::dynamic_pointer_cast<account_cards::CardListViewController>(nav_->topViewController());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->title(), "卡片列表");
    EXPECT_TRUE(shows("向左滑动卡片可删除卡或修改昵称"));
    EXPECT_GT(plain->heightForRow(*plain->tableView(), {2, 0}).value_or(0), 0.0);
    EXPECT_TRUE(shows("惠民休闲年卡"));

    ASSERT_TRUE(tap("openAgainButton"));
    settle();
    ASSERT_TRUE(top<LeisureTravelViewController>()) << "renewing opens the sets for the card";
    stopsWhatTheCardHolds();
    nav_->popToViewController(plain, false);
    settle();

    // The open set's row: its detail, loaded by its id, to look at only.
    ASSERT_TRUE(plain->tableView()->userSelectRow({1, 0}));
    settle();
    auto detail = std::dynamic_pointer_cast<LeisureCardSetDetailViewController>(nav_->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_EQ(lastSent("yearcard.group.detail")["id"], "201");
    EXPECT_TRUE(shows("惠民休闲年卡"));
    EXPECT_TRUE(shows("￥98.00"));
    EXPECT_FALSE(tap("我要办理")) << "nothing to buy in detail-only mode";
    EXPECT_EQ(nav_->topViewController(), detail);
    EXPECT_EQ(sentCount("old.card.check"), 0u);
    // Shown again, it asks for the set again.
    const std::size_t asked = sentCount("yearcard.group.detail");
    nav_->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    nav_->popViewController(false);
    settle();
    EXPECT_EQ(sentCount("yearcard.group.detail"), asked + 1);
    nav_->popToViewController(plain, false);
    settle();
    // A swipe shows the card's own actions.
    EXPECT_FALSE(tap("修改昵称")) << "hidden until the row is swiped";
    ASSERT_TRUE(pf::ui::Driver().swipe(kCard, pf::ui::SwipeLeft));
    ASSERT_TRUE(tap("修改昵称"));
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<account_cards::AddCardViewController>(nav_->topViewController()));

    // Pick mode hides the banner row, the renew button and the swipe actions.
    auto picker = open<account_cards::CardListViewController>(
        {.dataDict = set("202", "198"), .shouldHideBanner = true, .redeemCodeDict = {}});
    settle();
    EXPECT_EQ(picker->heightForRow(*picker->tableView(), {2, 0}), 0.0);
    EXPECT_FALSE(shows("向左滑动卡片可删除卡或修改昵称"));
    EXPECT_FALSE(tap("openAgainButton"));
}

TEST_F(LeisureScreens, StepOneChecksTheApplicantInOrder) {
    signInWithCard();
    auto form = open<CardSetOrderViewController>({.dataDict = set("201", "98")});
    // Each failed check shows its message and (mended: the keyboard stayed in the field typed last) puts the
    // keyboard in the failing field; a photo's leaves it where it was.
    auto next = [this](const char* message, const char* focus) {
        ASSERT_TRUE(tap("下一步"));
        settle();
        EXPECT_EQ(alertText(), message);
        if (*focus) {
            EXPECT_TRUE(hasFocus(focus)) << message;
        }
        dismissAlerts();
    };
    ASSERT_TRUE(type("icTF", ""));
    ASSERT_TRUE(type("phoneTF", ""));
    next("请输入手机号码", "phoneTF");
    ASSERT_TRUE(type("phoneTF", "13800000001"));
    next("请输入姓名", "nameTF");
    ASSERT_TRUE(type("nameTF", "林小红"));
    next("请输入身份证号", "icTF");
    ASSERT_TRUE(type("icTF", "12345"));
    ASSERT_TRUE(type("phoneTF", "13800000001"));
    ASSERT_TRUE(tap("下一步"));
    settle();
    EXPECT_TRUE(hasFocus("icTF")) << "the identity number the check refused: " << alertText();
    dismissAlerts();
    ASSERT_TRUE(type("icTF", "690102199001011234"));
    next("请选择头像", "");
    takePhoto(1);
    next("请选择身份证图片", "");
    takePhoto(2);
    ASSERT_TRUE(tap("下一步"));
    settle();
    auto step2 = top<CardSetOrderViewController>();
    ASSERT_TRUE(step2 && step2 != form && step2->isStep2());
    EXPECT_EQ(textOf("nameTF"), "林小红");
}

TEST_F(LeisureScreens, TheHeadPhotoWaitsForItsRequirementsAndEveryPhotoIsCroppedToAJpegOfAtMost640) {
    signInWithCard();
    auto form = open<CardSetOrderViewController>({.dataDict = set("201", "98")});
    ASSERT_TRUE(tap("上传头像照片"));
    settle();
    auto intro = top<AvatarIntroViewController>();
    ASSERT_TRUE(intro);
    EXPECT_FALSE(tap("上传照片")) << "not agreed: nothing";
    EXPECT_EQ(nav_->topViewController(), intro);
    ASSERT_TRUE(tap("我已阅读并同意以上要求"));
    ASSERT_TRUE(tap("上传照片"));
    settle();
    EXPECT_EQ(nav_->topViewController(), form);
    EXPECT_FALSE(shows("从相册选择")) << "the picker follows a moment later";
    loop_->advance(0.6);
    settle();
    EXPECT_TRUE(shows("从相册选择"));
    pickAndCrop(3000, 2000);
    const pf::ui::Size head = pixelsOf("avatarImgView");
    EXPECT_GT(head.width, 0) << "the head photo shows";
    EXPECT_LE(head.width, 640);
    EXPECT_LE(head.height, 640);
    EXPECT_EQ(pixelsOf("icImgView").width, 0) << "in the head photo's place only";
    // Cancelling a crop leaves the photo as it was.
    ASSERT_TRUE(tap("上传身份证照片"));
    pickAndCrop(400, 300, false);
    EXPECT_EQ(pixelsOf("icImgView").width, 0);
    EXPECT_FALSE(viewOf("cropDoneButton")) << "the editor has gone";
}

// Fault mended: the photo's crop editor, turned while open, kept its upright height: its crop area dropped to the
// foot of the low window, clipped above the toolbar that had moved up to the foot. Opened in one orientation and
// turned to the other, the editor is now laid out as if opened there: the page over the window down to the toolbar,
// the crop area of the photo's shape in the page's middle, the picture covering it as it did.
TEST_F(LeisureScreens, ThePhotoCropEditorIsLaidOutForTheWindowWheneverTheDeviceTurns) {
    using pf::ui::DeviceOrientation;
    signInWithCard();
    open<CardSetOrderViewController>({.dataDict = set("201", "98")});
    const std::vector<std::string> parts = {"cropPage", "cropFrame", "cropPicture", "cropToolBar", "cropDoneButton"};
    const auto frames = [&] {
        std::vector<pf::ui::Rect> out;
        for (const auto& part : parts) {
            auto view = viewOf(part);
            out.push_back(view ? view->frameInWindow() : pf::ui::Rect{});
        }
        return out;
    };
    const auto openEditor = [&] {
        ASSERT_TRUE(pf::ui::Driver().scrollTo("上传身份证照片"));
        ASSERT_TRUE(tap("上传身份证照片"));
        tapAlert("取消");
        pick(picture(400, 300));
        settle();
        ASSERT_TRUE(viewOf("cropDoneButton"));
    };
    std::map<DeviceOrientation, std::vector<pf::ui::Rect>> asOpened;
    for (const auto orientation : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
        turn(orientation);
        openEditor();
        asOpened[orientation] = frames();
        ASSERT_TRUE(tap("cropCancelButton"));
        settle();
    }
    for (const auto openedIn : {DeviceOrientation::Portrait, DeviceOrientation::LandscapeLeft}) {
        turn(openedIn);
        openEditor();
        const auto other = openedIn == DeviceOrientation::Portrait ? DeviceOrientation::LandscapeLeft : DeviceOrientation::Portrait;
        for (const auto orientation : {other, openedIn}) {
            const pf::ui::Size screen = turn(orientation);
            EXPECT_EQ(viewOf("cropToolBar")->frameInWindow(), (pf::ui::Rect{0, screen.height - 44, screen.width, 44}));
            const auto now = frames();
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const pf::ui::Rect got = now[i], want = asOpened[orientation][i];
                EXPECT_TRUE(std::abs(got.x() - want.x()) < 0.5 && std::abs(got.y() - want.y()) < 0.5 &&
                            std::abs(got.width() - want.width()) < 0.5 && std::abs(got.height() - want.height()) < 0.5)
                    << parts[i] << " at " << screen.width << ": " << got.x() << "," << got.y() << " " << got.width()
                    << "x" << got.height() << ", opened there " << want.x() << "," << want.y() << " " << want.width()
                    << "x" << want.height();
            }
        }
        ASSERT_TRUE(tap("cropDoneButton"));
        settle();
        EXPECT_GT(pixelsOf("icImgView").width, 0) << "cropped after the turns";
    }
    turn(DeviceOrientation::Portrait);
}

// On a screen of 640 x 960 pixels (320 x 480 points) the accepted requirements page only closes; the applicant taps
// the head photo again, and the picker opens then.
TEST_F(LeisureScreens, OnA640By960ScreenTheAcceptedRequirementsPageOnlyCloses) {
    pf::ui::Application::shared().setScreenSize({320, 480});
    signInWithCard();
    auto form = open<CardSetOrderViewController>({.dataDict = set("201", "98")});
    ASSERT_TRUE(tap("上传头像照片"));
    settle();
    ASSERT_TRUE(top<AvatarIntroViewController>());
    ASSERT_TRUE(tap("我已阅读并同意以上要求"));
    ASSERT_TRUE(tap("上传照片"));
    settle();
    loop_->advance(1.0);
    settle();
    EXPECT_EQ(nav_->topViewController(), form);
    EXPECT_FALSE(shows("从相册选择")) << "no picker of its own";
    ASSERT_TRUE(tap("上传头像照片"));
    loop_->advance(0.6);
    settle();
    EXPECT_TRUE(shows("从相册选择"));
    EXPECT_FALSE(std::dynamic_pointer_cast<AvatarIntroViewController>(nav_->topViewController()));
}

// A refused identity check stops for one of the operator's own cards; for another 16-digit card it asks whether to
// go on, and 确定 goes on to step 2 (the server checks the holder again when the order is sent).
TEST_F(LeisureScreens, ARefusedIdentityCheckStopsOrAsksByTheCard) {
    signInWithCard();
    leisure_.setHolder(kCard, "王明", "690102199001015678");
    for (const std::string& card : {std::string(kCard), std::string("6222000012345678")}) {
        CardSetOrderViewController::Input input{.dataDict = set("201", "98"), .isOldCard = true, .oldCardNum = card};
        auto form = open<CardSetOrderViewController>(std::move(input));
        ASSERT_TRUE(type("phoneTF", "13800000001"));
        ASSERT_TRUE(type("nameTF", "林小红"));
        ASSERT_TRUE(type("icTF", "690102199001011234"));
        takePhoto(1);
        takePhoto(2);
        ASSERT_TRUE(tap("下一步"));
        settle();
        EXPECT_EQ(alertCount(), 1u) << card;
        EXPECT_EQ(nav_->topViewController(), form) << card;
        if (card == kCard) {
            EXPECT_EQ(alertText(), kIdentityRefusedText);
            dismissAlerts();
            continue;
        }
        EXPECT_EQ(alertText(), kIdentityContinueText);
        tapAlert("确定");
        settle();
        auto step2 = top<CardSetOrderViewController>();
        ASSERT_TRUE(step2 && step2->isStep2());
    }
}

TEST_F(LeisureScreens, StepTwoTakesTheBestCouponAndTotalsIt) {
    signInWithCard();
    openStep2("20", false);
    settle();
    loop_->advance(0.2);  // the coupon button shows once the discount's view has grown
    EXPECT_EQ(textOf("btnToSelectPromotion"), "选择优惠券") << "coupon mode, the coupon still to come";
    loop_->advance(0.3);
    EXPECT_EQ(textOf("btnToSelectPromotion"), "新用户优惠券   10") << "c1, the best usable coupon, half a second on";
    EXPECT_EQ(textOf("orderSummaryLabel"), "卡套餐￥98+卡￥20-优惠￥10");
    EXPECT_EQ(textOf("totalLabel"), "￥108.00");
    EXPECT_EQ(lastSent("yc.sc.list")["name"], "林小红");
    ASSERT_TRUE(type("scoreTF", "500"));
    ASSERT_TRUE(tap("使用积分"));
    EXPECT_EQ(textOf("orderSummaryLabel"), "卡套餐￥98+卡￥20-优惠￥10-积分￥5.00");
    EXPECT_EQ(textOf("totalLabel"), "￥103.00");
    // The field takes no number that begins with 0.
    (void)type("scoreTF", "0500");
    EXPECT_NE(textOf("scoreTF").rfind('0', 0), 0u) << textOf("scoreTF");
}

// The discount's view holds the two options alone until one is chosen; then it grows over 0.2 s and shows the
// coupon button or the code field once it has, what lies under it moving down with it. A mode chosen again within
// those 0.2 s is the one that shows. A discount list the server refused leaves the options alone.
TEST_F(LeisureScreens, TheDiscountsViewGrowsToShowItsButtonOrField) {
    signInWithCard();
    operatorServer().on("yc.sc.list", [](const sandbox::Received&) { return sandbox::Reply::failure("EC1", "暂不可用"); });
    openStep2("20");
    dismissAlerts();
    auto background = anyView("promotionBackgroundView");
    auto summary = anyView("orderSummaryLabel");
    ASSERT_TRUE(background && summary);
    EXPECT_EQ(background->frame().height(), 45.0);
    EXPECT_FALSE(viewOf("btnToSelectPromotion"));
    EXPECT_FALSE(viewOf("promotionTF"));
    const double summaryTop = summary->frameInWindow().minY();
    ASSERT_TRUE(tap("兑换码"));
    EXPECT_EQ(background->frame().height(), 90.0);
    EXPECT_DOUBLE_EQ(summary->frameInWindow().minY(), summaryTop + 45) << "moved down with it";
    EXPECT_FALSE(viewOf("promotionTF")) << "not before the view has grown";
    loop_->advance(0.2);
    settle();
    EXPECT_TRUE(viewOf("promotionTF"));
    ASSERT_TRUE(tap("优惠券"));
    EXPECT_FALSE(viewOf("promotionTF"));
    loop_->advance(0.1);
    ASSERT_TRUE(tap("兑换码"));
    loop_->advance(0.2);
    settle();
    EXPECT_TRUE(viewOf("promotionTF"));
    EXPECT_FALSE(viewOf("btnToSelectPromotion")) << "the coupon's growth ended after the code was chosen";
    chooseMode("优惠券");
    EXPECT_TRUE(viewOf("btnToSelectPromotion"));
    EXPECT_TRUE(shows("更换 >"));
    EXPECT_FALSE(viewOf("promotionTF"));
    EXPECT_DOUBLE_EQ(summary->frameInWindow().minY(), summaryTop + 45);
}

// Mended: ticking the score box applies the same limits as the field.
TEST_F(LeisureScreens, TickingTheScoreBoxAppliesTheLimits) {
    signInWithCard();
    openStep2("20");
    ASSERT_TRUE(type("scoreTF", "600"));  // the order takes at most 500
    ASSERT_TRUE(tap("使用积分"));
    settle();
    EXPECT_EQ(alertText(), "抱歉，输入的积分数不能超过最多可用积分");
    EXPECT_FALSE(isTicked("ifUseScoreButton"));
    EXPECT_EQ(textOf("totalLabel"), "￥108.00");
}

// Mended: switching the discount mode clears the coupon's name and price.
TEST_F(LeisureScreens, SwitchingTheModeForgetsTheCoupon) {
    signInWithCard();
    openStep2("20");
    ASSERT_EQ(textOf("btnToSelectPromotion"), "新用户优惠券   10");
    chooseMode("兑换码");
    chooseMode("优惠券");
    EXPECT_EQ(textOf("btnToSelectPromotion"), "选择优惠券");
    EXPECT_EQ(textOf("totalLabel"), "￥118.00");
}

// Mended: a code the total refuses is cleared (it would ride along with the order as a discount of nothing), and
// the lock-out's log keeps the failure.
TEST_F(LeisureScreens, ACodeTheTotalRefusesIsClearedAndCountsAsAFailure) {
    signInWithCard();
    openStep2("20");
    chooseMode("兑换码");
    ASSERT_TRUE(type("promotionTF", "1234 5678 9012 3456"));  // worth 98 on 98 + a face of 20
    settle();
    EXPECT_EQ(alertText(), "此兑换码不适用此套餐，请重新输入！");
    EXPECT_EQ(textOf("promotionTF"), "");
    EXPECT_EQ(textOf("totalLabel"), "￥118.00");
    EXPECT_EQ(textOf("orderSummaryLabel"), "卡套餐￥98+卡￥20") << "nothing of the code is left";
    settle();
    EXPECT_EQ(TownpassPublicDBHandler::recordsCountForCodeType("kCodeTypeRedeem", 0), 1);
}

TEST_F(LeisureScreens, ARedeemCodeThatPaysTheWholeOrderIsTakenAndClearsTheLockOut) {
    signInWithCard();
    TownpassPublicDBHandler::addCodeInputRecordWithCode("0000 0000 0000 0000", "kCodeTypeRedeem", "0");
    openStep2(std::nullopt);  // an old card: no face fee
    chooseMode("兑换码");
    ASSERT_TRUE(type("promotionTF", "1234 5678 9012 3456"));
    settle();
    EXPECT_EQ(lastSent("yc.sale.code.check")["salesCode"], "1234567890123456");
    EXPECT_EQ(textOf("promotionTF"), "1234 5678 9012 3456");
    EXPECT_EQ(textOf("totalLabel"), "￥0.00");
    EXPECT_EQ(TownpassPublicDBHandler::recordsCountForCodeType("kCodeTypeRedeem", 0), 0);
}

// Whatever is typed, a code field holds at most four groups of four digits, the blanks put in: only a whole code
// goes to the server, and only a code the server refuses or that does not fit counts against the lock-out (mended:
// letters and digits without blanks were sent and counted, or never checked).
TEST_F(LeisureScreens, TheRedeemScreenChecksWholeCodesAsTheyAreTyped) {
    signInWithCard();
    serveCodes();
    const struct {
        TypedCode code;
        bool goesOn;
    } cases[] = {
        {{"with blanks", "1111 2222 3333 4444", "1111 2222 3333 4444", "1111222233334444", 0, ""}, true},
        {{"without blanks", "1111222233334444", "1111 2222 3333 4444", "1111222233334444", 0, ""}, true},
        {{"too long", "11112222333344445555", "1111 2222 3333 4444", "1111222233334444", 0, ""}, true},
        {{"letters", "abcd efgh ijkl mnop", "", "", 0, ""}, false},
        {{"too short", "1111 2222 333", "1111 2222 333", "", 0, ""}, false},
        {{"used", "5555666677778888", "5555 6666 7777 8888", "5555666677778888", 1,
          "兑换码已失效或使用次数不足，请重新输入兑换码"},
         false},
        {{"unknown", "9999 0000 1111 2222", "9999 0000 1111 2222", "9999000011112222", 1, "兑换码不存在"}, false},
        {{"worth another price", "1234 5678 9012 3456", "1234 5678 9012 3456", "1234567890123456", 1,
          "此兑换码不适用此套餐，请重新输入！"},
         false},
    };
    for (const auto& c : cases) {
        open<RedeemCodeViewController>({.dataDict = set("203", "100", "2")});
        expectTyped("txtRedeemCode", c.code);
        ASSERT_TRUE(tap("下一步"));
        settle();
        if (c.goesOn)
            EXPECT_TRUE(top<CardSetOperationsVC>()) << c.code.what;
        else
            EXPECT_EQ(alertText(), "请检查兑换码是否正确") << c.code.what;
        dismissAlerts();
        nav_->popToRootViewController(false);
        settle();
    }
}

// The order form's code field as typed, on one form: a whole code is checked and, when it pays the whole order,
// taken; anything else never reaches the server, or is refused and cleared.
TEST_F(LeisureScreens, TheOrderFormChecksWholeCodesAsTheyAreTyped) {
    signInWithCard();
    serveCodes();
    openStep2(std::nullopt);  // an old card: the set of 98 alone
    chooseMode("兑换码");
    const struct {
        TypedCode code;
        const char* total;
    } cases[] = {
        {{"letters", "abcd efgh ijkl mnop", "", "", 0, ""}, "￥98.00"},
        {{"too short", "1234 5678 9012 345", "1234 5678 9012 345", "", 0, ""}, "￥98.00"},
        {{"used", "5555 6666 7777 8888", "", "5555666677778888", 1, "兑换码已失效或使用次数不足，请重新输入兑换码"},
         "￥98.00"},
        {{"unknown", "9999000011112222", "", "9999000011112222", 1, "兑换码不存在"}, "￥98.00"},
        {{"worth more than the order", "1111 2222 3333 4444", "", "1111222233334444", 1,
          "此兑换码不适用此套餐，请重新输入！"},
         "￥98.00"},
        {{"with blanks", "1234 5678 9012 3456", "1234 5678 9012 3456", "1234567890123456", 0, ""}, "￥0.00"},
        {{"without blanks", "1234567890123456", "1234 5678 9012 3456", "1234567890123456", 0, ""}, "￥0.00"},
        {{"too long", "12345678901234567890", "1234 5678 9012 3456", "1234567890123456", 0, ""}, "￥0.00"},
    };
    for (const auto& c : cases) {
        expectTyped("promotionTF", c.code);
        EXPECT_EQ(textOf("totalLabel"), c.total) << c.code.what;
    }
}

// Mended: a code typed on the new-card form without its blanks was never checked, and the order went without it for
// the whole price. Now the field puts the blanks in and the code is checked, carried into the order and charged for;
// a code whose check the network lost is checked again when paying rather than left behind.
TEST_F(LeisureScreens, ACodeTypedOnTheNewCardFormIsCheckedCarriedAndChargedFor) {
    signInWithCard();
    CardSetOrderViewController::Input input{.dataDict = set("201", "98")};  // a new card, no face chosen
    input.step1InfoDict = Step1Record{"13800000001", "林小红", "690102199001011234", picture(600, 450), picture(600, 450)};
    auto form = open<CardSetOrderViewController>(std::move(input));
    settle();
    loop_->advance(0.5);
    chooseMode("兑换码");
    operatorServer().failNext(1);  // the check as typed is lost
    ASSERT_TRUE(type("promotionTF", "1234567890123456"));
    settle();
    dismissAlerts();
    EXPECT_EQ(textOf("promotionTF"), "1234 5678 9012 3456");
    EXPECT_EQ(textOf("totalLabel"), "￥98.00");
    ASSERT_TRUE(tap("去支付"));
    settle();
    EXPECT_EQ(lastSent("yc.sale.code.check")["salesCode"], "1234567890123456");
    ASSERT_TRUE(top<PromotionOrderConfirmViewController>()) << alertText();
    const auto sales = submittedSales();
    ASSERT_EQ(sales.size(), 1u);
    EXPECT_EQ(sales[0]["salesType"], "1");
    EXPECT_EQ(sales[0]["salesKey"], "1234567890123456");
    EXPECT_TRUE(shows("0.00元"));
    EXPECT_TRUE(shows("兑换码 1234567890123456"));
}

// Mended: points typed after ticking the box were left out (the order said 积分抵扣 ￥-0.00 under a form that
// showed them); while the box is ticked the points follow the field, within the limits.
TEST_F(LeisureScreens, PointsTypedAfterTickingTheBoxAreUsedAndCharged) {
    signInWithCard();
    openStep2("20");  // 98 + 20 - the coupon of 10
    ASSERT_TRUE(tap("使用积分"));
    ASSERT_TRUE(type("scoreTF", "600"));  // the order takes at most 500: none used
    EXPECT_EQ(textOf("totalLabel"), "￥108.00");
    ASSERT_TRUE(type("scoreTF", "300"));
    EXPECT_EQ(textOf("orderSummaryLabel"), "卡套餐￥98+卡￥20-优惠￥10-积分￥3.00");
    EXPECT_EQ(textOf("totalLabel"), "￥105.00");
    ASSERT_TRUE(tap("去支付"));
    settle();
    ASSERT_TRUE(top<PromotionOrderConfirmViewController>()) << alertText();
    const auto sales = submittedSales();
    ASSERT_EQ(sales.size(), 2u);
    EXPECT_EQ(sales[1]["salesType"], "5");
    EXPECT_EQ(sales[1]["salesKey"], "300");
    EXPECT_TRUE(shows("105.00元"));
    EXPECT_TRUE(shows("￥-3.00"));
}

// Safe form: the redeem screen clears the lock-out only once a code is accepted whole (its worth is the set's).
TEST_F(LeisureScreens, TheRedeemScreenKeepsTheLockOutForACodeOfAnotherPrice) {
    signInWithCard();
    open<RedeemCodeViewController>({.dataDict = set("203", "100", "2")});
    ASSERT_TRUE(type("txtRedeemCode", "1234 5678 9012 3456"));  // worth 98, the set costs 100
    settle();
    EXPECT_EQ(alertText(), "此兑换码不适用此套餐，请重新输入！");
    EXPECT_EQ(TownpassPublicDBHandler::recordsCountForCodeType("kCodeTypeRedeem", 0), 1);
    dismissAlerts();
    ASSERT_TRUE(tap("下一步"));
    settle();
    EXPECT_EQ(alertText(), "请检查兑换码是否正确");
    dismissAlerts();
    ASSERT_TRUE(type("txtRedeemCode", "1111 2222 3333 4444"));  // worth 100
    settle();
    EXPECT_EQ(TownpassPublicDBHandler::recordsCountForCodeType("kCodeTypeRedeem", 0), 0);
    ASSERT_TRUE(tap("下一步"));
    settle();
    EXPECT_TRUE(top<CardSetOperationsVC>());
}

// Mended: a score field hidden while it is edited (the switch to redeem codes) keeps quiet when the focus moves on,
// so the code's own answer is the one the user sees and the code's failure the only one counted.
TEST_F(LeisureScreens, AHiddenScoreFieldDoesNotMaskTheCodesAnswer) {
    signInWithCard();
    openStep2(std::nullopt);
    settle();
    ASSERT_TRUE(type("scoreTF", "600"));  // the order takes at most 500
    ASSERT_TRUE(tap("使用积分"));
    EXPECT_EQ(alertText(), "抱歉，输入的积分数不能超过最多可用积分");
    dismissAlerts();
    ASSERT_TRUE(hasFocus("scoreTF"));
    chooseMode("兑换码");
    ASSERT_TRUE(type("promotionTF", "9999 0000 1111 2222"));  // worth nothing
    settle();
    EXPECT_EQ(alertCount(), 1u);
    EXPECT_EQ(alertText(), "兑换码已失效或使用次数不足，请重新输入兑换码");
    EXPECT_EQ(TownpassPublicDBHandler::recordsCountForCodeType("kCodeTypeRedeem", 0), 1);
}

// A field that begins editing while it is hidden gives the keyboard up a moment later.
TEST_F(LeisureScreens, AHiddenFieldThatBeginsEditingResignsTheKeyboard) {
    signInWithCard();
    openStep2(std::nullopt);
    settle();
    chooseMode("兑换码");
    auto score = std::dynamic_pointer_cast<pf::ui::TextField>(anyView("scoreTF"));
    ASSERT_TRUE(score && score->isHidden());
    score->becomeFirstResponder();
    loop_->advance(0.011);
    settle();
    EXPECT_FALSE(hasFocus("scoreTF"));
    EXPECT_EQ(alertCount(), 0u);
}

// Mended: a set sold for a redeem code alone is bought on a new card with its code; the code's purchase choice
// offers no face first, whose fee the code could not pay (the form would refuse the code and lock the buyer out).
TEST_F(LeisureScreens, ARedeemOnlySetIsBoughtWithItsCode) {
    signInWithCard();
    open<RedeemCodeViewController>({.dataDict = set("203", "100", "2")});
    ASSERT_TRUE(type("txtRedeemCode", "1111 2222 3333 4444"));
    settle();
    ASSERT_TRUE(tap("下一步"));
    settle();
    ASSERT_TRUE(top<CardSetOperationsVC>());
    EXPECT_FALSE(shows("先选择新卡卡面"));
    ASSERT_TRUE(tap("办理新卡"));
    settle();
    ASSERT_TRUE(top<CardSetOrderViewController>());
    completeStepOne();
    auto step2 = top<CardSetOrderViewController>();
    ASSERT_TRUE(step2 && step2->isStep2());
    EXPECT_EQ(textOf("promotionTF"), "1111 2222 3333 4444") << "the code as typed, with its blanks";
    EXPECT_EQ(textOf("totalLabel"), "￥0.00");
    ASSERT_TRUE(tap("去支付"));
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<PromotionOrderConfirmViewController>(nav_->topViewController()))
        << alertText();
    const auto sent = leisure_.submissions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].applications.at(0)["salesArray"][0]["salesKey"], "1111222233334444");
}

// The form's foot buttons ask for a sign-in first ("您需要登录来继续操作", then the sign-in screen); in redeem mode the code field is checked only when it holds
// text, and a code the network kept from the buy-time check stays for the next try.
TEST_F(LeisureScreens, TheFootButtonsCheckTheSignInAndTheCodeAsWritten) {
    signInWithCard();
    auto form = openStep2(std::nullopt);
    settle();
    chooseMode("兑换码");
    // An empty code field does not stop the order: it goes without a discount.
    ASSERT_TRUE(tap("去支付"));
    settle();
    ASSERT_TRUE(top<PromotionOrderConfirmViewController>()) << alertText();
    nav_->popToViewController(form, false);
    settle();
    ASSERT_TRUE(type("promotionTF", "1234 5678"));
    ASSERT_TRUE(tap("去支付"));
    settle();
    EXPECT_EQ(alertText(), "请输入正确的兑换码");
    dismissAlerts();
    ASSERT_TRUE(type("promotionTF", "1234 5678 9012 3456"));
    settle();
    ASSERT_EQ(textOf("totalLabel"), "￥0.00");
    operatorServer().failNext(1);
    ASSERT_TRUE(tap("去支付"));
    settle();
    EXPECT_EQ(textOf("totalLabel"), "￥0.00") << "the code is kept after a network failure";
    EXPECT_EQ(textOf("promotionTF"), "1234 5678 9012 3456");
    EXPECT_EQ(nav_->topViewController(), form);
    dismissAlerts();

    const std::string user = currentUserID();
    account_cards::clearSignedInUser();
    TownpassPlartform::saveSetting(kUserIDKey, user);  // the cart read is this user's
    auto newCard = openStep2("20");
    settle();
    dismissAlerts();
    for (const auto& [screen, button] : {std::pair{pf::ui::ViewControllerPtr(newCard), "加入购物车"},
                                         std::pair{pf::ui::ViewControllerPtr(form), "去支付"}}) {
        nav_->popToViewController(screen, false);
        settle();
        const auto tapped = tap(button);
        ASSERT_TRUE(tapped) << button << ": " << tapped.error().message;
        settle();
        // Mended: the sign-in screen opened at once; the user is asked first, and 登录 opens it.
        EXPECT_EQ(alertText(), kLoginNeededText) << button;
        EXPECT_EQ(nav_->topViewController(), screen) << button;
        tapAlert("登录");
        settle();
        EXPECT_EQ(nav_->topViewController()->storyboardIdentifier(), "LoginViewController") << button;
    }
    EXPECT_EQ(leisure_.submissions().size(), 1u);
    EXPECT_TRUE(cart().itemsFromCart().empty());
}

TEST_F(LeisureScreens, AddingToTheCartStoresTheApplicationWithItsPhotos) {
    signInWithCard();
    openStep2("20");
    ASSERT_TRUE(tap("加入购物车"));
    const auto rows = cart().itemsFromCart();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(text(rows[0], "name"), "林小红");
    EXPECT_EQ(text(rows[0], "promotionprice"), "10");
    const auto photo = cart().photo(text(rows[0], "avatar"));
    ASSERT_TRUE(photo);
    EXPECT_TRUE(pf::gfx::decodeJpeg(*photo));
    EXPECT_EQ(TownpassPlartform::setting(kLeisureCardPhoneNumberKey), "13800000001");
    // The saving shows for a second, without touches, and then the choice of going on.
    auto hud = pf::ui::ProgressHUD::shared();
    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(hud->status(), "正在保存到购物车...");
    EXPECT_FALSE(hud->allowsUserInteraction());
    EXPECT_EQ(alertCount(), 0u);
    loop_->advance(0.99);
    EXPECT_EQ(alertCount(), 0u);
    loop_->advance(0.02);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_EQ(alertText(), "保存到购物车成功！");
}

// "去支付" after saving opens the cart, which lists the saved application: its set, price and applicant.
// Mended: an application saved in the cart is ordered from there as the form priced it (face, coupon and score
// points kept with it), or deleted; the cart shows that amount, not the set's price.
TEST_F(LeisureScreens, PayingAfterSavingOpensTheCartWhereTheApplicationIsOrderedAsPriced) {
    signInWithCard();
    openStep2("20");
    settle();
    ASSERT_TRUE(type("scoreTF", "300"));
    ASSERT_TRUE(tap("使用积分"));
    ASSERT_EQ(textOf("totalLabel"), "￥105.00");
    ASSERT_TRUE(tap("加入购物车"));
    loop_->advance(1.0);
    tapAlert("继续购买");
    ASSERT_TRUE(tap("加入购物车"));
    loop_->advance(1.0);
    tapAlert("去支付");
    settle();
    auto cartScreen = std::dynamic_pointer_cast<PromotionCartViewController>(nav_->topViewController());
    ASSERT_TRUE(cartScreen);
    EXPECT_EQ(cartScreen->navigationItem().title(), "购物车");
    ASSERT_EQ(cartScreen->list().count(), 2);
    EXPECT_TRUE(shows("惠民休闲年卡"));
    EXPECT_TRUE(shows("￥105.00"));
    EXPECT_FALSE(shows("￥98.00"));
    EXPECT_TRUE(shows("申请人：林小红"));
    ASSERT_TRUE(tap("删除 #1"));  // each row has its own 删除: the first row's
    settle();
    ASSERT_EQ(cartScreen->list().count(), 1);
    ASSERT_EQ(cart().itemsFromCart().size(), 1u);
    ASSERT_TRUE(tap("去支付"));
    settle();
    auto confirm = std::dynamic_pointer_cast<PromotionOrderConfirmViewController>(nav_->topViewController());
    ASSERT_TRUE(confirm) << alertText();
    EXPECT_TRUE(shows("105.00元"));
    EXPECT_TRUE(cart().itemsFromCart().empty());
    const auto sent = leisure_.submissions();
    ASSERT_EQ(sent.size(), 1u);
    const auto& application = sent[0].applications.at(0);
    EXPECT_EQ(application["cardPicId"], "11");
    ASSERT_EQ(application["salesArray"].size(), 2u);
    EXPECT_EQ(application["salesArray"][0]["salesKey"], "c1");
    EXPECT_EQ(application["salesArray"][1]["salesType"], "5");
    EXPECT_EQ(application["salesArray"][1]["salesKey"], "300");
}

// "继续购买" goes back to the set list under the form; with none on the stack the form stays.
TEST_F(LeisureScreens, GoingOnBuyingAfterSavingReturnsToTheSetList) {
    signInWithCard();
    for (const bool withList : {true, false}) {
        SCOPED_TRACE(withList ? "with the set list" : "without the set list");
        nav_->popToRootViewController(false);
        settle();
        std::shared_ptr<LeisureTravelViewController> list;
        if (withList) list = open<LeisureTravelViewController>();
        auto form = openStep2("20");
        ASSERT_TRUE(tap("加入购物车"));
        loop_->advance(1.0);
        tapAlert("继续购买");
        settle();
        EXPECT_EQ(alertCount(), 0u);
        if (withList)
            EXPECT_EQ(nav_->topViewController(), list);
        else
            EXPECT_EQ(nav_->topViewController(), form);
    }
}

// The set list's cart button opens the cart; an empty cart tells so.
TEST_F(LeisureScreens, TheSetListsCartButtonOpensTheCart) {
    signInWithCard();
    open<LeisureTravelViewController>();
    ASSERT_TRUE(tap("购物车"));
    settle();
    auto cartScreen = std::dynamic_pointer_cast<PromotionCartViewController>(nav_->topViewController());
    ASSERT_TRUE(cartScreen);
    EXPECT_EQ(cartScreen->list().count(), 0);
    loop_->advance(kEmptyCheckDelay);
    EXPECT_TRUE(shows("购物车里还没有套餐"));
}

// The upload is three parts: the sealed envelope, the head photo's JPEG, the identity card photo's JPEG; the log
// names the method and the size only, and masks the reply's applicant and receiver as the request's (mended: the
// reply's names were logged in clear).
TEST_F(LeisureScreens, PayingSendsAWellFramedApplication) {
    signInWithCard();
    openStep2("20");
    testing_support::LogCapture log;
    ASSERT_TRUE(tap("去支付"));
    settle();
    const auto sent = leisure_.submissions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].accepted) << sent[0].refusal;
    EXPECT_EQ(sent[0].parts, 2u);
    EXPECT_EQ(sent[0].headWidth, 600);
    EXPECT_EQ(sent[0].idWidth, 600);
    const auto& application = sent[0].applications.at(0);
    EXPECT_EQ(application["cardNo"], "");
    EXPECT_EQ(application["cardPicId"], "11");
    EXPECT_EQ(application["salesArray"][0]["salesKey"], "c1");
    const auto submit = operatorServer().lastReceived("yc.order.submit");
    ASSERT_TRUE(submit);
    EXPECT_EQ(submit->path, "/ac/pb");
    EXPECT_TRUE(log.contains("Upload yc.order.submit body size:"));
    EXPECT_FALSE(log.contains("leisureYcObjStr"));
    EXPECT_FALSE(log.contains("690102199001011234"));
    EXPECT_TRUE(log.contains("yc.order.submit")) << "the reply is logged";
    EXPECT_FALSE(log.contains("林小红")) << "the applicant's name";
}

// Mended: the faces page had no pull, and a refresh appended the groups a second time. The pull now asks again and
// the reply replaces what was shown; the choice stays.
TEST_F(LeisureScreens, ThePullOnTheCardFacesShowsThemOnceAndKeepsTheChoice) {
    signInWithCard();
    auto faces = open<SelectNewCardViewController>({set("201", "98"), {}});
    auto count = [](const std::string& text) {
        std::size_t n = 0;
        const std::string shown = screenText();
        for (auto at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("标准卡"), 1u);
    EXPECT_EQ(count("海滨日落"), 1u);
    ASSERT_TRUE(tap("确定"));
    EXPECT_EQ(alertText(), "亲，您还没有选择卡片哦！");
    dismissAlerts();
    ASSERT_TRUE(tap("海滨日落"));
    EXPECT_TRUE(shows("✓"));
    const std::size_t asked = sentCount("yc.card.face.select");
    faces->tableView()->refreshHeader()->simulatePull();
    settle();
    EXPECT_EQ(sentCount("yc.card.face.select"), asked + 1);
    EXPECT_FALSE(faces->tableView()->refreshHeader()->isRefreshing());
    EXPECT_EQ(count("标准卡"), 1u);
    EXPECT_EQ(count("海滨日落"), 1u);
    EXPECT_TRUE(shows("✓"));
    ASSERT_TRUE(tap("确定"));
    settle();
    ASSERT_TRUE(top<CardSetOrderViewController>());
    completeStepOne();
    // The chosen face goes with the form: its card type and fee in step 2, its id in the order.
    EXPECT_EQ(textOf("cardNameLabel"), "标准卡");
    ASSERT_TRUE(tap("去支付"));
    settle();
    ASSERT_EQ(leisure_.submissions().size(), 1u);
    EXPECT_EQ(leisure_.submissions()[0].applications.at(0)["cardPicId"], "12");
}

// The faces page keeps its confirm button across the foot of the room and its grid above it, upright as before and
// turned; turned, a face is chosen and confirmed there. Before, the grid and the button kept their upright places,
// the button below the turned screen: out of reach.
TEST_F(LeisureScreens, TheFacesPageKeepsItsConfirmButtonAtTheFootUprightAndTurned) {
    signInWithCard();
    open<SelectNewCardViewController>({set("201", "98"), {}});
    const auto checkFoot = [](pf::ui::Size screen) {
        auto confirm = viewOf("selectCardAndSubmit");
        auto grid = viewOf("collectionView");
        ASSERT_TRUE(confirm && grid);
        EXPECT_EQ(confirm->frameInWindow(), (pf::ui::Rect{0, screen.height - 50, screen.width, 50}));
        EXPECT_DOUBLE_EQ(grid->frameInWindow().maxY(), confirm->frameInWindow().minY());
        EXPECT_DOUBLE_EQ(grid->frameInWindow().width(), screen.width);
    };
    checkFoot(pf::ui::Application::shared().screenSize());
    checkFoot(turn(pf::ui::DeviceOrientation::LandscapeLeft));
    ASSERT_TRUE(pf::ui::Driver().scrollTo("海滨日落"));
    ASSERT_TRUE(tap("海滨日落"));
    ASSERT_TRUE(tap("确定"));
    settle();
    EXPECT_TRUE(top<CardSetOrderViewController>());
    nav_->popViewController(false);
    settle();
    checkFoot(turn(pf::ui::DeviceOrientation::Portrait));
}

// Opened from an order form, the faces page hands the chosen face back and goes.
TEST_F(LeisureScreens, TheFacesPageOpenedForAFormHandsTheFaceBack) {
    signInWithCard();
    std::optional<CardFace> handed;
    auto faces = push<SelectNewCardViewController>(
        stackRoot_.get(), {set("201", "98"), {}, true},
        [&handed](pf::ui::ViewController&, const CardFace& face) { handed = face; });
    ASSERT_TRUE(faces);
    loop_->advance(0.5);
    settle();
    ASSERT_TRUE(tap("生肖纪念"));
    ASSERT_TRUE(tap("确定"));
    loop_->advance(0.5);
    settle();
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->id, "21");
    EXPECT_EQ(handed->cardTypeName, "纪念卡");
    EXPECT_EQ(nav_->topViewController(), stackRoot_);
}

// Mended: a cart item outlived a restart but not a sign-out (the sign-out took the user's cart with it). The cart
// is the user's across a sign-out, shown again at the same user's next sign-in and never to another user.
TEST_F(LeisureScreens, TheCartOutlivesASignOutForTheSameUserOnly) {
    signInWithCard();
    CartItem item;
    item.set = set("201", "98");
    item.name = "林小红";
    item.avatar = pf::Bytes{1, 2};
    cart().addLesisureCardSetToCartWithDataDict(item);
    // Signed out on the personal centre as a person does it.
    open<account_cards::UserInfoViewController>();
    ASSERT_TRUE(tap("退出登录"));
    tapAlert("确定");
    settle();
    ASSERT_FALSE(isLoginAlready());
    auto badgeOf = [this]() -> std::string {
        nav_->popToRootViewController(false);
        settle();
        open<LeisureTravelViewController>();
        settle();
        auto badge = std::dynamic_pointer_cast<pf::ui::BadgeView>(viewOf("badgeView"));
        return badge ? badge->value() : std::string();
    };
    signIn("13800000002", "secret2");
    EXPECT_EQ(badgeOf(), "") << "another user's cart is empty";
    signIn();
    EXPECT_EQ(badgeOf(), "1");
    ASSERT_TRUE(tap("购物车"));
    settle();
    EXPECT_TRUE(shows("申请人：林小红"));
}

// The success page: the set bought, and beside 继续办理 and 分享给朋友 the score and the two questions. Each question
// opens the operator's page that answers it (a page the sandbox serves under that title); the score, which has no
// page, is plain text, not a button. Before, all three were orange buttons that answered nothing.
TEST_F(LeisureScreens, TheSuccessPagesQuestionsOpenTheirAnswersAndTheScoreIsPlainText) {
    std::vector<std::string> pages;
    Townpass::setActionPageOpener([&](const std::string& url) { pages.push_back(url); });
    open<ShareViewController>({"惠民休闲年卡"});
    EXPECT_TRUE(shows("恭喜您成功办理惠民休闲年卡"));
    EXPECT_TRUE(shows("查看我的积分 >"));
    EXPECT_FALSE(std::dynamic_pointer_cast<pf::ui::Control>(viewOf("myScoreLabel"))) << "the score is no control";
    const std::pair<const char*, const char*> questions[] = {{"如何查看我办理的套餐？", "/s/leisure/my-sets.html"},
                                                             {"如何获得积分？", "/s/leisure/score.html"}};
    for (const auto& [title, path] : questions) {
        const std::string wanted = path;  // a lambda takes no structured binding (clang)
        pages.clear();
        ASSERT_TRUE(tap(title));
        settle();
        ASSERT_EQ(pages.size(), 1u) << title;
        EXPECT_TRUE(pages.front().ends_with(path)) << pages.front();
        const auto served = std::find_if(sandbox::webPages().begin(), sandbox::webPages().end(),
                                         [&wanted](const sandbox::WebPage& p) { return p.path == wanted; });
        ASSERT_NE(served, sandbox::webPages().end()) << path;
        EXPECT_EQ(served->title, title);
    }
}

TEST_F(LeisureScreens, TheShareSheetCarriesTheSloganAndEveryTarget) {
    EXPECT_EQ(shareText(2), "赞赞赞，休闲年卡嘉年华，不止是打折！ 快来抢白湾乐途通-休闲年卡优惠券，晚了就没了！");
    shareLeisureCard(nullptr, 2);
    const auto offered = pf::services::ShareService::offered();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->targets.size(), 11u);
    EXPECT_EQ(offered->imageName, "xxnk_share.jpg");
}

// The transaction records open the visit record page by their segue, handing it nothing: two rows of its fixed date.
TEST_F(LeisureScreens, TheTransactionRecordsOpenTheVisitRecordPage) {
    signInWithCard();
    auto records = open<account_cards::TradeRecordViewController>({.cardNumber = kCard, .isFromMyCardView = true});
    ASSERT_TRUE(records);
    ASSERT_TRUE(records->performSegueWithIdentifier(account_cards::kLeisureVisitRecordSegue));
    settle();
    auto page = std::dynamic_pointer_cast<LeisureCardRecordDetailViewController>(nav_->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->navigationItem().title(), "游览记录");
    std::size_t dates = 0;
    for (std::size_t at = screenText().find("2015-09-15"); at != std::string::npos;
         at = screenText().find("2015-09-15", at + 1))
        ++dates;
    EXPECT_EQ(dates, 2u);
}

}  // namespace
}  // namespace Townpass::leisure

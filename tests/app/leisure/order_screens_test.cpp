// The order's coupons, confirmation and payment, and its detail with the update of rejected photos, driven as the user
// sees them against the sandbox's leisure state and orders.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/AccountService.h"
#include "app/account_cards/AddressScreens.h"
#include "leisure_fixture.h"
#include "platform/graphics/codec.h"
#include "platform/ui/driver.h"
#include "platform/ui/popup.h"

namespace Townpass::leisure {
namespace {

class LeisureOrders : public LeisureFixture {
protected:
    // An order of one new card (set 98, face 20) as the server accepted it.
    LeisureOrder submitOrder() {
        SetApplication application{"201", "13800000001", "林小红", "690102199001011234", "", "11", {}};
        const pf::Bytes jpeg = pf::gfx::encodeJpeg(picture(60, 80), 0.8).value();
        std::optional<LeisureOrder> accepted;
        (void)call<OrderSubmit>(OrderSubmit::Request{{application}, jpeg, jpeg, "", ""}, {},
                                [&accepted](const CallResult<OrderSubmit>& order) {
                                    if (order) accepted = order.value();
                                });
        settle();
        EXPECT_TRUE(accepted);
        return accepted.value_or(LeisureOrder{});
    }
    // The amount under the order's state on the detail.
    static std::string headline() {
        auto label = std::dynamic_pointer_cast<pf::ui::Label>(anyView("totalLabel"));
        return label ? label->text() : std::string("(none)");
    }
    // The table of the screen on top, scrolled to the row that shows `text`.
    static void scrollTo(const std::string& text) { ASSERT_TRUE(pf::ui::Driver().scrollTo(text)); }
};

TEST_F(LeisureOrders, TheConfirmationChargesTheOrderAndThePickedPostageAndPaysThroughAlipay) {
    signInWithCard();
    const LeisureOrder order = submitOrder();
    chooseAddress(order.orderId, address("12.5"));
    auto confirm = open<PromotionOrderConfirmViewController>({order, false, ""});
    ASSERT_TRUE(confirm);
    // 98 + 20 and the picked address's 12.50, in decimals.
    EXPECT_EQ(order.transMoneyAll, "118.00");
    EXPECT_TRUE(shows("130.50元"));
    EXPECT_TRUE(shows("快递12.50元"));
    EXPECT_TRUE(shows("东澜省白湾市湖心区"));
    ASSERT_TRUE(type("msgTextField", "周末送达"));
    ASSERT_TRUE(tap("支 付"));
    chooseAlipay();
    const JSON& paid = lastSent("yc.order.pay");
    EXPECT_EQ(paid["orderId"], order.orderId);
    EXPECT_EQ(paid["logistAddr"], "东澜省白湾市湖心区湖心南路1号");
    EXPECT_EQ(paid["logistUser"], "林小红");
    EXPECT_EQ(paid["postage"], "12.5");
    EXPECT_EQ(paid["remark"], "周末送达");
    ASSERT_TRUE(pf::pay::AlipayClient::waiting());
    EXPECT_EQ(pf::pay::AlipayClient::waiting()->tradeNo, order.orderNo);
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    settle();
    EXPECT_EQ(alertText(), "支付成功！");
    tapAlert("确定");
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ShareViewController>(nav_->topViewController()));
}

// An application's row opens on 查看详情 to show the applicant, the identity number and the two photos, and closes on
// 收起; the rows below move with it, and the remark typed so far stays as the rows are made again.
TEST_F(LeisureOrders, AnApplicationOpensAndClosesAndTheRemarkStays) {
    signInWithCard();
    const LeisureOrder order = submitOrder();
    open<PromotionOrderConfirmViewController>({order, false, ""});
    ASSERT_TRUE(type("msgTextField", "周末送达"));
    const double payTop = viewOf("支 付")->frameInWindow().minY();
    EXPECT_FALSE(shows("690102199001011234"));
    ASSERT_TRUE(tap("查看详情 >"));
    EXPECT_TRUE(shows("林小红 13800000001"));
    EXPECT_TRUE(shows("690102199001011234"));
    EXPECT_TRUE(viewOf("avatarImgView") && viewOf("icImgView"));
    EXPECT_FALSE(shows("查看详情 >"));
    EXPECT_GT(viewOf("支 付")->frameInWindow().minY(), payTop) << "the rows below make room";
    EXPECT_EQ(textOf("msgTextField"), "周末送达");
    ASSERT_TRUE(tap("收起"));
    EXPECT_FALSE(shows("690102199001011234"));
    EXPECT_DOUBLE_EQ(viewOf("支 付")->frameInWindow().minY(), payTop);
    EXPECT_EQ(textOf("msgTextField"), "周末送达");
}

// An order without an application is refused before anything is sent.
TEST_F(LeisureOrders, AnOrderWithoutASetIsRefusedBeforeItIsSent) {
    signInWithCard();
    auto screen = open<PromotionCartViewController>();
    const pf::Bytes jpeg = pf::gfx::encodeJpeg(picture(60, 80), 0.8).value();
    bool accepted = false;
    submitLeisureCardWithSetArray(*screen, {}, {jpeg, jpeg}, "", "",
                                  [&accepted](pf::ui::ViewController&, const LeisureOrder&) { accepted = true; });
    settle();
    EXPECT_EQ(alertText(), "套餐不能为空！");
    EXPECT_EQ(sentCount("yc.order.submit"), 0u);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(nav_->topViewController(), screen);
}

TEST_F(LeisureOrders, WithoutAnAddressTheConfirmationAsksForOneAndLeavingAsksFirst) {
    signInWithCard();
    LeisureOrder order = submitOrder();
    order.address.clear();  // the order names no delivery of its own
    auto confirm = open<PromotionOrderConfirmViewController>({order, false, ""});
    ASSERT_TRUE(tap("支 付"));
    EXPECT_EQ(alertText(), "请选择收货地址");
    EXPECT_EQ(sentCount("yc.order.pay"), 0u);
    dismissAlerts();
    // An order waiting for payment asks before it is left; "继续支付" keeps it.
    EXPECT_FALSE(confirm->navigationShouldPopOnBackButton());
    EXPECT_EQ(alertText(), "您确定要放弃支付吗？放弃后您可以到订单列表查看订单并完成支付。");
    tapAlert("继续支付");
    EXPECT_EQ(nav_->topViewController(), confirm);
}

// The address picked in the address list is on the confirmation as soon as the list hands it back, with its
// postage in the total (the screen no longer waits half a second after it appears to look for it).
TEST_F(LeisureOrders, TheAddressPickedInTheListReachesTheConfirmationAsItIsPicked) {
    signInWithCard();
    accounts_.addAddress(currentUserID(), {{"contact", "王小明"}, {"mobileNo", "13800000002"}, {"provinceName", "东澜省"},
                                           {"cityName", "白湾市"}, {"districtName", "望海区"}, {"address", "望潮路"},
                                           {"postage", "10"}, {"isDefault", "1"}});
    LeisureOrder order = submitOrder();
    order.address.clear();
    auto confirm = open<PromotionOrderConfirmViewController>({order, false, ""});
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(shows("118.00元")) << "no postage before an address is picked";
    ASSERT_TRUE(tap("选择收货地址 >"));
    loop_->advance(0.5);  // the push animates
    settle();
    auto list = std::dynamic_pointer_cast<account_cards::AddressViewController>(nav_->topViewController());
    ASSERT_TRUE(list);
    auto rows = std::dynamic_pointer_cast<pf::ui::TableView>(list->view());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->numberOfRows(0), 1);
    ASSERT_TRUE(rows->userSelectRow({0, 0}));
    loop_->runUntilIdle();
    loop_->advance(0.5);  // the pop animates
    settle();
    EXPECT_EQ(nav_->topViewController(), confirm);
    EXPECT_TRUE(shows("王小明"));
    EXPECT_TRUE(shows("东澜省白湾市望海区"));
    EXPECT_TRUE(shows("128.00元")) << "118.00 and the address's 10 yuan";
    scrollTo("支 付");
    ASSERT_TRUE(tap("支 付"));
    chooseAlipay();
    EXPECT_EQ(lastSent("yc.order.pay")["logistAddr"], "东澜省白湾市望海区望潮路");
    EXPECT_EQ(lastSent("yc.order.pay")["logistUser"], "王小明");
}

// An address picked on one waiting order is that order's alone: another waiting order's confirmation and detail show
// their own delivery and total, and the picked order keeps its choice when its detail is opened again later.
// (Mended: the address picked on one order showed on every waiting order, with its postage in their totals.)
TEST_F(LeisureOrders, AnAddressPickedOnOneWaitingOrderIsThatOrdersAlone) {
    signInWithCard();
    const LeisureOrder picked = submitOrder();  // 98 + a face of 20
    const LeisureOrder other = submitOrder();
    ASSERT_NE(picked.orderId, other.orderId);
    DeliveryAddress seaside = address("10");
    seaside.contact = "王小明";
    seaside.districtName = "望海区";
    seaside.address = "海滨路66号";
    open<LeisureCardOrderDetailViewController>({picked.orderId});
    pickAddress(seaside);
    EXPECT_TRUE(shows("海滨路66号"));
    EXPECT_TRUE(shows("快递10.00元"));
    EXPECT_EQ(headline(), "￥128.00");
    nav_->popToRootViewController(false);
    settle();

    for (int screen = 0; screen < 2; ++screen) {
        SCOPED_TRACE(screen == 0 ? "the other order's detail" : "the other order's confirmation");
        if (screen == 0)
            open<LeisureCardOrderDetailViewController>({other.orderId});
        else
            open<PromotionOrderConfirmViewController>({other, false, ""});
        EXPECT_FALSE(shows("海滨路66号"));
        EXPECT_FALSE(shows("王小明"));
        EXPECT_FALSE(shows("快递10.00元"));
        EXPECT_FALSE(shows("128.00元"));
        nav_->popToRootViewController(false);
        settle();
    }

    open<LeisureCardOrderDetailViewController>({picked.orderId});
    EXPECT_TRUE(shows("海滨路66号")) << "the order keeps its own choice";
    EXPECT_EQ(headline(), "￥128.00");
    ASSERT_TRUE(pf::ui::Driver().scrollTo("支 付"));
    ASSERT_TRUE(tap("支 付"));
    chooseAlipay();
    EXPECT_EQ(lastSent("yc.order.pay")["orderId"], picked.orderId);
    EXPECT_EQ(lastSent("yc.order.pay")["logistAddr"], "东澜省白湾市望海区海滨路66号");
    EXPECT_EQ(lastSent("yc.order.pay")["postage"], "10");
}

TEST_F(LeisureOrders, AnExistingCardsConfirmationShowsTheCardAndAsksBeforePaying) {
    signInWithCard();
    LeisureOrder order = submitOrder();
    order.transMoneyAll = "0.00";
    auto confirm = open<PromotionOrderConfirmViewController>({order, true, kCard});
    EXPECT_TRUE(shows(std::string("  卡号：") + kCard));
    EXPECT_FALSE(shows("选择收货地址 >")) << "an existing card's order goes nowhere: no delivery block";
    ASSERT_TRUE(tap("支 付"));
    EXPECT_NE(alertText().find(std::string("卡号为:\n") + kCard), std::string::npos) << alertText();
    tapAlert("支付");
    settle();
    // Nothing to pay: no channel sheet, the server is asked to settle (type 3 pays with module "2").
    EXPECT_TRUE(pf::ui::Popup::visiblePopups().empty());
    EXPECT_EQ(lastSent("yc.order.pay")["payModule"], "2");
}

TEST_F(LeisureOrders, ThePaidOrdersDetailShowsItsBannerAndShares) {
    signInWithCard();
    const LeisureOrder order = submitOrder();
    ASSERT_TRUE(orders_->notifyPaid(order.orderNo));
    bool refreshList = true;
    auto detail = open<LeisureCardOrderDetailViewController>(
        {order.orderId, true, [&refreshList](bool refresh) { refreshList = refresh; }});
    EXPECT_TRUE(shows("您已经成功申请休闲年卡套餐，我们会尽快审核您的订单，请密切关注订单状态变化。"));
    EXPECT_TRUE(shows("已支付，审核中"));
    scrollTo("分享给朋友");
    EXPECT_FALSE(shows("支 付"));
    // Left without a photo update: the order list beneath need not load again.
    nav_->popViewController(false);
    settle();
    EXPECT_FALSE(refreshList);
}

// Mended: the detail of a paid order took the address picked since in this run (on another order's confirmation):
// its receiver, its postage in the express line and in the amounts. A paid order shows where it was paid to and
// what it cost; the amount under its state has the postage in (it read the goods alone, 118.00 under 128.00 paid).
TEST_F(LeisureOrders, APaidOrdersDetailShowsWhereItWasPaidToAndWhatItCost) {
    signInWithCard();
    const LeisureOrder order = submitOrder();  // 98 + a face of 20
    chooseAddress(order.orderId, address("10"));
    open<PromotionOrderConfirmViewController>({order, false, ""});
    ASSERT_TRUE(tap("支 付"));
    chooseAlipay();
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    settle();
    dismissAlerts();
    ASSERT_TRUE(orders_->notifyPaid(order.orderNo));
    // Another address picked later, on another order's confirmation.
    DeliveryAddress later = address("5");
    later.contact = "王小明";
    later.districtName = "望海区";
    pf::env().get<AccountService>().setOrderAddress(later);
    chooseAddress(order.orderId, later);  // a choice left from before the payment is the paid order's no more
    open<LeisureCardOrderDetailViewController>({order.orderId});
    EXPECT_TRUE(shows("已支付，审核中"));
    auto headline = std::dynamic_pointer_cast<pf::ui::Label>(anyView("totalLabel"));  // the first: under the state
    ASSERT_TRUE(headline);
    EXPECT_EQ(headline->text(), "￥128.00") << "118.00 and its postage";
    EXPECT_TRUE(shows("东澜省白湾市湖心区湖心南路1号")) << "where it was paid to";
    EXPECT_FALSE(shows("王小明"));
    EXPECT_TRUE(shows("快递10.00元"));
    EXPECT_FALSE(shows("选择收货地址 >")) << "a paid order's address is not chosen again";
    scrollTo("128.00元");
    EXPECT_TRUE(shows("128.00元"));
    EXPECT_FALSE(shows("133.00元"));
}

TEST_F(LeisureOrders, RejectedPhotosAreTakenAgainAndSentOneApplicationAfterTheOther) {
    signInWithCard();
    const LeisureOrder order = submitOrder();
    ASSERT_TRUE(orders_->notifyPaid(order.orderNo));
    const std::string detailId = order.items.front().detailId;
    ASSERT_TRUE(leisure_.rejectPhotos(order.orderId, {detailId}));
    bool refreshList = false;
    auto detail = open<LeisureCardOrderDetailViewController>(
        {order.orderId, false, [&refreshList](bool refresh) { refreshList = refresh; }});
    EXPECT_TRUE(shows(kRejectedPhotoText));
    // The rejected row's warning says what the banner says.
    const std::string screen = screenText();
    const std::string said = kRejectedPhotoText;
    EXPECT_NE(screen.find(said, screen.find(said) + said.size()), std::string::npos) << screen;
    // Not every photo replaced: nothing is sent.
    scrollTo("更新照片");
    ASSERT_TRUE(tap("更新照片"));
    EXPECT_EQ(alertText(), "请修正全部有问题图片");
    dismissAlerts();
    ASSERT_TRUE(pf::ui::Driver().scrollTo("更换头像照片"));
    // Mended: the warning was drawn under the photos; it is above them.
    auto warning = viewOf("warningLabel");
    ASSERT_TRUE(warning);
    for (const char* photo : {"更换头像照片", "更换身份证照片"})
        EXPECT_LE(warning->frameInWindow().maxY(), viewOf(photo)->frameInWindow().minY()) << photo;
    for (const char* which : {"更换头像照片", "更换身份证照片"}) {
        ASSERT_TRUE(tap(which));
        settle();
        ASSERT_TRUE(tap("取消"));  // the choice of camera or album: the picture comes as the picker would send it
        pick(picture(3000, 2000));
        settle();
        ASSERT_TRUE(tap("cropDoneButton"));
        settle();
        // Mended: the crop area had a shape of its own; it is the tapped view's, so the new photo fills it.
        auto shown = std::dynamic_pointer_cast<pf::ui::ImageView>(viewOf(which));
        ASSERT_TRUE(shown && shown->image()) << which;
        EXPECT_NEAR(shown->image()->size.width / shown->image()->size.height,
                    shown->frame().width() / shown->frame().height(), 0.01)
            << which;
    }
    scrollTo("更新照片");
    ASSERT_TRUE(tap("更新照片"));
    settle();
    const JSON& sent = lastSent("yearcard.card.reject");
    EXPECT_EQ(sent["clazz"], "SceneryReject");
    EXPECT_EQ(sent["orderDetailId"], detailId);
    EXPECT_EQ(sent["photoExtension"], "jpg");
    EXPECT_EQ(sentCount("yearcard.card.reject"), 1u) << "one rejected application, sent once";
    EXPECT_EQ(toastTexts().back(), "更新图片成功!");
    // The order again, as the server now has it: nothing rejected, nothing to send.
    EXPECT_TRUE(shows("已支付，审核中"));
    EXPECT_FALSE(shows("更换头像照片"));
    EXPECT_FALSE(shows("更新照片"));
    // Mended: the banner asking for new photos stayed above the order once they were accepted; it follows the order.
    EXPECT_FALSE(shows(kRejectedPhotoText));
    nav_->popViewController(false);
    settle();
    EXPECT_TRUE(refreshList) << "after a photo update the order list loads again";
}

TEST_F(LeisureOrders, ARefusedPhotoUploadStopsAndResumesWithTheSameApplication) {
    signInWithCard();
    const LeisureOrder order = submitOrder();
    ASSERT_TRUE(orders_->notifyPaid(order.orderNo));
    const std::string detailId = order.items.front().detailId;
    ASSERT_TRUE(leisure_.rejectPhotos(order.orderId, {detailId}));
    open<LeisureCardOrderDetailViewController>({order.orderId});
    ASSERT_TRUE(pf::ui::Driver().scrollTo("更换头像照片"));
    for (const char* which : {"更换头像照片", "更换身份证照片"}) {
        ASSERT_TRUE(tap(which));
        settle();
        ASSERT_TRUE(tap("取消"));
        pick(picture(400, 300));
        settle();
        ASSERT_TRUE(tap("cropDoneButton"));
        settle();
    }
    operatorServer().failNext(1);
    scrollTo("更新照片");
    ASSERT_TRUE(tap("更新照片"));
    settle();
    EXPECT_TRUE(shows(kRejectedPhotoText)) << "kept for the next try";
    scrollTo("更新照片");
    ASSERT_TRUE(tap("更新照片"));
    settle();
    EXPECT_EQ(lastSent("yearcard.card.reject")["orderDetailId"], detailId) << "the same application, its photos kept";
    EXPECT_EQ(toastTexts().back(), "更新图片成功!");
    EXPECT_FALSE(shows("更新照片"));
}

TEST_F(LeisureOrders, TheCouponListGroupsWithTheSalesTypeTwoGroupLastAndItsRefreshAlwaysEnds) {
    std::vector<Coupon> coupons;
    for (const auto& [group, type] : {std::pair{"B", "3"}, {"A", "2"}, {"C", "3"}, {"A", "2"}})
        coupons.push_back({.salesType = type, .salesGroup = group});
    const auto groups = PromotionListViewController::grouped(coupons);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, "B");
    EXPECT_EQ(groups[1].first, "C");
    EXPECT_EQ(groups[2].first, "A");
    EXPECT_EQ(groups[2].second.size(), 2u);

    signInWithCard();
    std::optional<Coupon> chosen;
    auto list = push<PromotionListViewController>(
        stackRoot_.get(), {{"", "林小红", "13800000001", "690102199001011234"}},
        [&chosen](pf::ui::ViewController&, const Coupon& coupon) { chosen = coupon; });
    ASSERT_TRUE(list);
    settle();
    // Every coupon of the sandbox is of type 2: the group of the last one, 节日券, goes last.
    auto sectionsInOrder = [] {
        const std::string shown = screenText();
        const auto first = shown.find("通用券"), last = shown.find("节日券");
        return first != std::string::npos && last != std::string::npos && first < last;
    };
    EXPECT_TRUE(sectionsInOrder());
    // A used or an expired coupon says so, and cannot be chosen.
    EXPECT_TRUE(shows("已使用"));
    EXPECT_TRUE(shows("已过期"));
    for (const char* unusable : {"周年庆优惠券", "春节优惠券"}) {
        (void)tap(unusable);
        settle();
        EXPECT_EQ(nav_->topViewController(), list) << unusable;
        EXPECT_FALSE(chosen) << unusable;
    }
    // Mended: a refused reply still ends the pull.
    operatorServer().on("yc.sc.list", [](const sandbox::Received&) { return sandbox::Reply::failure("EC1", "暂不可用"); });
    const std::size_t asked = sentCount("yc.sc.list");
    ASSERT_TRUE(swipe("新用户优惠券", pf::ui::SwipeDown));
    settle();
    EXPECT_EQ(sentCount("yc.sc.list"), asked + 1);
    EXPECT_EQ(alertText(), "暂不可用");
    dismissAlerts();
    ASSERT_TRUE(swipe("新用户优惠券", pf::ui::SwipeDown)) << "the pull has ended: it can be pulled again";
    settle();
    EXPECT_EQ(sentCount("yc.sc.list"), asked + 2);
    dismissAlerts();
    EXPECT_TRUE(sectionsInOrder()) << "what was shown stays";
    // The usable one is handed back, and the list goes.
    ASSERT_TRUE(tap("新用户优惠券"));
    loop_->advance(0.5);
    settle();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->scId, "c1");
}

}  // namespace
}  // namespace Townpass::leisure

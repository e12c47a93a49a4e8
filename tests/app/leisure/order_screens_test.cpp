// The order's coupons, confirmation and payment, and its detail with the update of rejected photos, driven as the user
// sees them against the sandbox's leisure state and orders.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/AccountService.h"
#include "app/account_cards/AddressScreens.h"
#include "leisure_fixture.h"
#include "platform/graphics/codec.h"
#include "platform/ui/popup.h"

namespace Townpass::leisure {
namespace {

class LeisureOrders : public LeisureFixture {
protected:
    // An order of one new card (set 98, face 20) as the server accepted it.
    pf::Dict submitOrder() {
        SetApplication application{"201", "13800000001", "林小红", "350203199001011234", "", "11", {}};
        const pf::Bytes jpeg = pf::gfx::encodeJpeg(picture(60, 80), 0.8).value();
        std::optional<pf::Dict> accepted;
        (void)call<OrderSubmit>(OrderSubmit::Request{{application}, jpeg, jpeg, "", ""}, {},
                                [&accepted](const CallResult<OrderSubmit>& order) {
                                    if (order) accepted = order.value();
                                });
        settle();
        EXPECT_TRUE(accepted);
        return accepted.value_or(pf::Dict{});
    }
};

TEST_F(LeisureOrders, TheConfirmationChargesTheOrderAndThePickedPostageAndPaysThroughAlipay) {
    signInWithCard();
    const pf::Dict order = submitOrder();
    pf::env().get<AccountService>().setOrderAddress(address("12.5"));
    auto confirm = open<PromotionOrderConfirmViewController>({order, false, ""});
    ASSERT_TRUE(confirm);
    // 98 + 20 and the picked address's 12.50, in decimals.
    EXPECT_EQ(text(order, "transMoneyAll"), "118.00");
    EXPECT_EQ(confirm->totalMoney, 13050);
    EXPECT_TRUE(shows("130.50元"));
    EXPECT_TRUE(shows("快递12.50元"));
    EXPECT_TRUE(shows("福建省厦门市思明区"));
    ASSERT_TRUE(type("msgTextField", "周末送达"));
    ASSERT_TRUE(tap("支 付"));
    chooseAlipay();
    const JSON& paid = lastSent("yc.order.pay");
    EXPECT_EQ(paid["orderId"], text(order, "orderId"));
    EXPECT_EQ(paid["logistAddr"], "福建省厦门市思明区湖滨南路1号");
    EXPECT_EQ(paid["logistUser"], "林小红");
    EXPECT_EQ(paid["postage"], "12.5");
    EXPECT_EQ(paid["remark"], "周末送达");
    ASSERT_TRUE(pf::pay::AlipayClient::waiting());
    EXPECT_EQ(pf::pay::AlipayClient::waiting()->tradeNo, text(order, "orderNo"));
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    settle();
    EXPECT_EQ(alertText(), "支付成功！");
    tapAlert("确定");
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<ShareViewController>(nav_->topViewController()));
}

// An order without an application is refused before anything is sent.
TEST_F(LeisureOrders, AnOrderWithoutASetIsRefusedBeforeItIsSent) {
    signInWithCard();
    auto screen = open<PromotionCartViewController>();
    const pf::Bytes jpeg = pf::gfx::encodeJpeg(picture(60, 80), 0.8).value();
    bool accepted = false;
    submitLeisureOrder(*screen, {{}, jpeg, jpeg, "", ""}, false, "", [&accepted] { accepted = true; });
    settle();
    EXPECT_EQ(alertText(), "套餐不能为空！");
    EXPECT_EQ(sentCount("yc.order.submit"), 0u);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(nav_->topViewController(), screen);
}

TEST_F(LeisureOrders, WithoutAnAddressTheConfirmationAsksForOneAndLeavingAsksFirst) {
    signInWithCard();
    pf::env().get<AccountService>().setOrderAddress(std::nullopt);
    pf::Dict order = submitOrder();
    order.set("ogisticsAddress", pf::Value(std::string()));  // the order names no delivery of its own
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
    pf::env().get<AccountService>().setOrderAddress(std::nullopt);
    accounts_.addAddress(currentUserID(), {{"contact", "王小明"}, {"mobileNo", "13800000002"}, {"provinceName", "福建省"},
                                           {"cityName", "厦门市"}, {"districtName", "湖里区"}, {"address", "观日路"},
                                           {"postage", "10"}, {"isDefault", "1"}});
    pf::Dict order = submitOrder();
    order.set("ogisticsAddress", pf::Value(std::string()));
    auto confirm = open<PromotionOrderConfirmViewController>({order, false, ""});
    ASSERT_TRUE(confirm);
    EXPECT_FALSE(confirm->addressDict);
    ASSERT_TRUE(tap("选择收货地址 >"));
    loop_->advance(0.5);  // the push animates
    settle();
    auto list = std::dynamic_pointer_cast<account_cards::AddressViewController>(nav_->topViewController());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->dataArray.size(), 1u);
    list->didSelectRow(*list->tableView, {0, 0});
    loop_->runUntilIdle();
    ASSERT_TRUE(confirm->addressDict);
    EXPECT_EQ(confirm->addressDict->receiver, "王小明");
    EXPECT_EQ(confirm->addressDict->address, "福建省厦门市湖里区观日路");
    EXPECT_EQ(confirm->totalMoney, 12800) << "118.00 and the address's 10 yuan";
    loop_->advance(0.5);  // the pop animates
    settle();
    EXPECT_EQ(nav_->topViewController(), confirm);
    EXPECT_TRUE(shows("王小明"));
}

TEST_F(LeisureOrders, AnExistingCardsConfirmationShowsTheCardAndAsksBeforePaying) {
    signInWithCard();
    pf::Dict order = submitOrder();
    order.set("transMoneyAll", pf::Value(std::string("0.00")));
    auto confirm = open<PromotionOrderConfirmViewController>({order, true, kCard});
    EXPECT_TRUE(shows(std::string("  卡号：") + kCard));
    EXPECT_EQ(confirm->heightForRow(*confirm->tableView, {0, 0}), 0.0);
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
    const pf::Dict order = submitOrder();
    ASSERT_TRUE(orders_->notifyPaid(text(order, "orderNo")));
    bool refreshList = true;
    auto detail = open<LeisureCardOrderDetailViewController>(
        {text(order, "orderId"), true, [&refreshList](bool refresh) { refreshList = refresh; }});
    ASSERT_TRUE(detail->dataDict);
    EXPECT_EQ(text(*detail->dataDict, "status"), "1");
    EXPECT_TRUE(shows("您已经成功申请休闲年卡套餐，我们会尽快审核您的订单，请密切关注订单状态变化。"));
    EXPECT_TRUE(shows("已支付，审核中"));
    detail->tableView->scrollToRow({2, 0});
    EXPECT_TRUE(shows("分享给朋友"));
    EXPECT_EQ(detail->heightForRow(*detail->tableView, {2, 0}), 145.0);
    EXPECT_EQ(detail->heightForRow(*detail->tableView, {0, 0}), 375.0);
    // Left without a photo update: the order list beneath need not load again.
    nav_->popViewController(false);
    settle();
    EXPECT_FALSE(refreshList);
}

TEST_F(LeisureOrders, RejectedPhotosAreTakenAgainAndSentOneApplicationAfterTheOther) {
    signInWithCard();
    const pf::Dict order = submitOrder();
    ASSERT_TRUE(orders_->notifyPaid(text(order, "orderNo")));
    const std::string detailId = text(setItems(order).front(), "detailId");
    ASSERT_TRUE(leisure_.rejectPhotos(text(order, "orderId"), {detailId}));
    bool refreshList = false;
    auto detail = open<LeisureCardOrderDetailViewController>(
        {text(order, "orderId"), false, [&refreshList](bool refresh) { refreshList = refresh; }});
    EXPECT_TRUE(shows(kRejectedPhotoText));
    EXPECT_EQ(detail->rejectIDArray, (std::vector<std::string>{detailId}));
    EXPECT_EQ(detail->heightForRow(*detail->tableView, {1, 0}), 297.0);
    // The rejected row's warning says what the banner says.
    const std::string screen = screenText();
    const std::string said = kRejectedPhotoText;
    EXPECT_NE(screen.find(said, screen.find(said) + said.size()), std::string::npos) << screen;
    // Not every photo replaced: nothing is sent.
    detail->tableView->scrollToRow({2, 0});
    ASSERT_TRUE(tap("更新照片"));
    EXPECT_EQ(alertText(), "请修正全部有问题图片");
    dismissAlerts();
    for (const char* which : {"更换头像照片", "更换身份证照片"}) {
        ASSERT_TRUE(tap(which));
        settle();
        ASSERT_TRUE(tap("取消"));  // the choice of camera or album: the picture comes as the picker would send it
        pick(picture(3000, 2000));
        settle();
        ASSERT_TRUE(tap("cropDoneButton"));
        settle();
    }
    ASSERT_EQ(detail->avatarFixImageDict.count(detailId), 1u);
    ASSERT_EQ(detail->icFixImageDict.count(detailId), 1u);
    detail->tableView->scrollToRow({2, 0});
    ASSERT_TRUE(tap("更新照片"));
    settle();
    const JSON& sent = lastSent("yearcard.card.reject");
    EXPECT_EQ(sent["clazz"], "SceneryReject");
    EXPECT_EQ(sent["orderDetailId"], detailId);
    EXPECT_EQ(sent["photoExtension"], "jpg");
    EXPECT_EQ(toastTexts().back(), "更新图片成功!");
    EXPECT_TRUE(detail->rejectIDArray.empty());
    // The order again, as the server now has it: nothing rejected.
    EXPECT_EQ(text(*detail->dataDict, "status"), "1");
    EXPECT_FALSE(shows("更新照片"));
    nav_->popViewController(false);
    settle();
    EXPECT_TRUE(refreshList) << "after a photo update the order list loads again";
}

TEST_F(LeisureOrders, ARefusedPhotoUploadStopsAndResumesWithTheSameApplication) {
    signInWithCard();
    const pf::Dict order = submitOrder();
    ASSERT_TRUE(orders_->notifyPaid(text(order, "orderNo")));
    const std::string detailId = text(setItems(order).front(), "detailId");
    ASSERT_TRUE(leisure_.rejectPhotos(text(order, "orderId"), {detailId}));
    auto detail = open<LeisureCardOrderDetailViewController>({text(order, "orderId")});
    const pf::Bytes jpeg = pf::gfx::encodeJpeg(picture(40, 40), 0.8).value();
    detail->avatarFixImageDict[detailId] = jpeg;
    detail->icFixImageDict[detailId] = jpeg;
    operatorServer().failNext(1);
    detail->tableView->scrollToRow({2, 0});
    ASSERT_TRUE(tap("更新照片"));
    settle();
    EXPECT_EQ(detail->rejectIDArray, (std::vector<std::string>{detailId})) << "kept for the next try";
    EXPECT_EQ(detail->icFixImageDict.count(detailId), 1u);
    detail->tableView->scrollToRow({2, 0});
    ASSERT_TRUE(tap("更新照片"));
    settle();
    EXPECT_TRUE(detail->rejectIDArray.empty());
}

TEST_F(LeisureOrders, TheCouponListGroupsWithTheSalesTypeTwoGroupLastAndItsRefreshAlwaysEnds) {
    std::vector<pf::Dict> coupons;
    for (const auto& [group, type] : {std::pair{"B", "3"}, {"A", "2"}, {"C", "3"}, {"A", "2"}}) {
        pf::Dict c;
        c.set("salesGroup", pf::Value(std::string(group)));
        c.set("salesType", pf::Value(std::string(type)));
        coupons.push_back(c);
    }
    const auto groups = PromotionListViewController::grouped(coupons);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].first, "B");
    EXPECT_EQ(groups[1].first, "C");
    EXPECT_EQ(groups[2].first, "A");
    EXPECT_EQ(groups[2].second.size(), 2u);

    signInWithCard();
    auto list = open<PromotionListViewController>({{"", "林小红", "13800000001", "350203199001011234"}});
    // Every coupon of the sandbox is of type 2: the group of the last one, 节日券, goes last.
    ASSERT_EQ(list->groups.size(), 2u);
    EXPECT_EQ(list->groups[0].first, "通用券");
    EXPECT_EQ(list->groups[1].first, "节日券");
    // A used or an expired coupon cannot be chosen.
    EXPECT_TRUE(list->shouldHighlightRow(*list->tableView, {0, 0}));
    EXPECT_FALSE(list->shouldHighlightRow(*list->tableView, {0, 1}));
    EXPECT_FALSE(list->shouldHighlightRow(*list->tableView, {1, 0}));
    // Mended: a refused reply still ends the pull.
    operatorServer().on("yc.sc.list", [](const sandbox::Received&) { return sandbox::Reply::failure("EC1", "暂不可用"); });
    list->tableView->refreshHeader()->beginRefreshing();
    settle();
    EXPECT_FALSE(list->tableView->refreshHeader()->isRefreshing());
    EXPECT_EQ(list->groups.size(), 2u) << "what was shown stays";
}

}  // namespace
}  // namespace Townpass::leisure

// One price from the order form to the charge: for the sandbox's sets, faces, coupons, score points, redeem codes
// and delivery choices, the form's total, the confirmation's amount, what the payment application is asked to
// charge and the amount in the leisure order list are the same (the form knows no delivery: the postage of the
// delivery chosen on the confirmation comes on top of the form's total, and nowhere else).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/SharedState.h"
#include "leisure_fixture.h"
#include "platform/ui/driver.h"
#include "platform/ui/popup.h"

namespace Townpass::leisure {
namespace {

struct PriceCase {
    const char* name;
    const char* set;      // the sandbox's set ("gourpId")
    const char* face;     // the sandbox's face ("id"); "" for none
    bool oldCard = false;
    enum { Coupon, NoCoupon, TypedCode, GivenCode } discount = Coupon;
    const char* code = "";    // a redeem code, four groups of four digits
    const char* points = "";  // score points ticked; "" none
    const char* postage = ""; // the picked address's postage; "" the order's own delivery
    const char* goods;        // the form's total
    const char* paid;         // the confirmation's amount, the charge and the order list's amount
    const char* couponLine = "";  // the confirmation row's discount and score lines ("" not checked)
    const char* scoreLine = "";
};

class OnePrice : public LeisureFixture, public testing::WithParamInterface<PriceCase> {
protected:
    // The text of the label the screen shows as `identifier` ("" when there is none).
    static std::string labelText(const std::string& identifier) {
        auto found = pf::ui::Driver().find(identifier);
        auto label = found ? std::dynamic_pointer_cast<pf::ui::Label>(found.value()) : nullptr;
        return label ? label->text() : std::string();
    }
    LeisureSet sandboxSet(const std::string& id) {
        std::optional<LeisureSet> found;
        (void)call<GroupList>(GroupList::Request{}, {}, [&](const CallResult<GroupList>& sets) {
            if (sets)
                for (const auto& s : sets.value())
                    if (s.groupId == id) found = s;
        });
        settle();
        EXPECT_TRUE(found) << id;
        return found.value_or(LeisureSet{});
    }
    CardFace sandboxFace(const std::string& id) {
        CardFace found;
        (void)call<CardFaceSelect>(CardFaceSelect::Request{}, {}, [&](const CallResult<CardFaceSelect>& groups) {
            if (groups)
                for (const auto& group : groups.value())
                    for (const auto& f : group.cards)
                        if (f.id == id) found = f;
        });
        settle();
        EXPECT_FALSE(found.id.empty()) << id;
        return found;
    }
};

TEST_P(OnePrice, TheFormTheConfirmationTheChargeAndTheOrderListAgree) {
    const PriceCase& c = GetParam();
    signInWithCard();
    CardSetOrderViewController::Input input{.dataDict = sandboxSet(c.set), .redeemCodeDict = {}};
    if (*c.face) input.cardInfoDict = sandboxFace(c.face);
    input.isOldCard = c.oldCard;
    input.oldCardNum = c.oldCard ? kCard : "";
    if (c.discount == PriceCase::GivenCode) {
        input.redeemCodeDict = {.code = c.code, .price = input.dataDict.feeSet};
    }
    input.step1InfoDict = Step1Record{"13800000001", "林小红", "690102199001011234", picture(60, 80), picture(60, 80)};
    open<CardSetOrderViewController>(std::move(input));
    settle();
    loop_->advance(0.5);  // the best coupon
    settle();
    if (c.discount == PriceCase::NoCoupon || c.discount == PriceCase::TypedCode) {
        chooseMode("兑换码");
        if (c.discount == PriceCase::NoCoupon) {
            chooseMode("优惠券");
        }
    }
    if (c.discount == PriceCase::TypedCode) {
        ASSERT_TRUE(type("promotionTF", c.code));
        settle();
    }
    if (*c.points) {
        ASSERT_TRUE(type("scoreTF", c.points));
        ASSERT_TRUE(tap("使用积分"));
    }
    ASSERT_EQ(alertCount(), 0u) << alertText();
    EXPECT_EQ(labelText("totalLabel"), std::string("￥") + c.goods);

    ASSERT_TRUE(tap("去支付"));
    settle();
    auto confirm = std::dynamic_pointer_cast<PromotionOrderConfirmViewController>(nav_->topViewController());
    ASSERT_TRUE(confirm) << alertText();
    loop_->advance(0.5);
    settle();
    // A new card's order goes where the person picks for it; an existing card's goes nowhere.
    if (*c.postage && !c.oldCard) pickAddress(address(c.postage));
    EXPECT_TRUE(shows(std::string(c.paid) + "元"));
    EXPECT_TRUE(shows(std::string("￥") + c.goods)) << "the application's 合计";
    if (*c.couponLine) {
        EXPECT_EQ(labelText("promotionPriceLabel"), c.couponLine);
    }
    if (*c.scoreLine) {
        EXPECT_EQ(labelText("usedScoreLabel"), c.scoreLine);
    }

    ASSERT_TRUE(pf::ui::Driver().scrollTo("支 付"));
    ASSERT_TRUE(tap("支 付"));
    if (c.oldCard) tapAlert("支付");
    settle();
    const bool nothingToPay = fenOf(c.paid) == 0;
    if (!nothingToPay) {
        chooseAlipay();
        const auto waiting = pf::pay::AlipayClient::waiting();
        ASSERT_TRUE(waiting);
        const auto charged = pf::pay::parseAlipayOrder(waiting->orderString);
        ASSERT_TRUE(charged);
        EXPECT_EQ(charged->field("total_fee").value_or(""), c.paid);
        EXPECT_TRUE(pf::ui::Popup::visiblePopups().empty());
    } else {
        // Nothing to pay: the server settles the order at once.
        EXPECT_TRUE(pf::ui::Popup::visiblePopups().empty());
        EXPECT_TRUE(std::dynamic_pointer_cast<ShareViewController>(nav_->topViewController()));
    }
    const JSON& sentPay = lastSent("yc.order.pay");
    // An existing card is not delivered: a picked address goes nowhere.
    EXPECT_EQ(fenOf(sentPay["postage"].get<std::string>()), c.oldCard ? 0 : fenOf(c.postage));

    std::optional<std::vector<payment::OrderRecord>> listed;
    (void)call<payment::LeisureOrderList>(payment::OrderListPage{}, {},
                                          [&listed](const CallResult<payment::LeisureOrderList>& rows) {
                                              if (rows) listed = rows.value();
                                          });
    settle();
    ASSERT_TRUE(listed);
    ASSERT_FALSE(listed->empty());
    EXPECT_EQ(fenOf(listed->back().transMoney), fenOf(c.paid));
    // A new card has no number until it is made.
    EXPECT_EQ(listed->back().cardNo, c.oldCard ? kCard : "");
}

INSTANTIATE_TEST_SUITE_P(
    SandboxOrders, OnePrice,
    testing::Values(
        PriceCase{.name = "NewCardCouponAndScore", .set = "201", .face = "11", .points = "300", .goods = "105.00",
                  .paid = "105.00", .couponLine = "￥-10.00", .scoreLine = "￥-3.00"},
        PriceCase{.name = "NewCardCouponDeliveredForPostage", .set = "201", .face = "", .postage = "12.50",
                  .goods = "88.00", .paid = "100.50", .couponLine = "￥-10.00", .scoreLine = "￥0.00"},
        PriceCase{.name = "NewCardOtherSetNoCouponMostScore", .set = "202", .face = "21",
                  .discount = PriceCase::NoCoupon, .points = "500", .goods = "223.00", .paid = "223.00",
                  .couponLine = "￥0.00", .scoreLine = "￥-5.00"},
        PriceCase{.name = "OldCardCouponAndScore", .set = "201", .face = "", .oldCard = true, .points = "200",
                  .postage = "12.50", .goods = "86.00", .paid = "86.00", .couponLine = "￥-10.00",
                  .scoreLine = "￥-2.00"},
        PriceCase{.name = "OldCardTypedCode", .set = "201", .face = "", .oldCard = true,
                  .discount = PriceCase::TypedCode, .code = "1234 5678 9012 3456", .goods = "0.00", .paid = "0.00",
                  .couponLine = "￥-98.00"},
        PriceCase{.name = "RedeemOnlySetNewCard", .set = "203", .face = "", .discount = PriceCase::GivenCode,
                  .code = "1111 2222 3333 4444", .goods = "0.00", .paid = "0.00", .couponLine = "￥-100.00"},
        PriceCase{.name = "RedeemOnlySetDelivered", .set = "203", .face = "", .discount = PriceCase::GivenCode,
                  .code = "5555 6666 7777 8888", .postage = "10.00", .goods = "0.00", .paid = "10.00"}),
    [](const testing::TestParamInfo<PriceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Townpass::leisure

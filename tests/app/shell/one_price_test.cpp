// One price on every road that charges: a designed card, a mall card, a leisure card (coupon, score points, a typed
// redeem code, a delivery, an existing card) and a watch top-up. Each row drives the real screens against the
// sandbox's services and reads the amount where a person meets it: the form, the confirmation, what the payment
// application is asked to charge, the row of 我的订单, and what the sandbox keeps as the order's amount. A leisure
// form knows no delivery: the postage chosen on its confirmation comes on top of the form's total, and nowhere else.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/data/SmartBandUser.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandScreens.h"
#include "app/band/screens/TopUpOrders.h"
#include "app/band/screens/WalletScreens.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DesignerScreens.h"
#include "app/leisure/leisure_fixture.h"
#include "app/payment/OrderPayment.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "platform/services/media_capture.h"
#include "platform/services/payment_clients.h"
#include "sandbox/design_service.h"
#include "sandbox/mall_service.h"
#include "sandbox/secure_element.h"
#include "support/band_rig.h"

namespace Townpass {
namespace {

// A step of a road; a step that failed ends the road.
#define STEP(...) ASSERT_NO_FATAL_FAILURE(__VA_ARGS__)

enum class Road { Design, Mall, LeisureCard, WatchTopUp };

struct PriceRow {
    const char* name;
    Road road;
    // A design: its address picked from the form's address list (else the default address as the form takes it).
    bool picksAddress = false;
    // A leisure card: the set, its face ("" none), an existing card, a redeem code typed in place of the coupon,
    // score points ticked, and the postage of the address picked for its delivery ("" none).
    const char* set = "";
    const char* face = "";
    bool oldCard = false;
    const char* code = "";
    const char* points = "";
    const char* postage = "";
    const char* form;  // the form's total
    const char* paid;  // the confirmation, the charge, the order list and the sandbox's order
};

// The amounts of one road as they were met.
struct Seen {
    std::string form, confirmation, charged, listed, kept;
};

// The first amount a text shows ("￥148.00", "50元", "成功充值50.00元到手表余额"), in fen; -1 when it shows none.
long long fenIn(const std::string& text) {
    static const std::regex amount(R"((\d+)(?:\.(\d{1,2}))?)");
    std::smatch m;
    if (!std::regex_search(text, m, amount)) return -1;
    std::string cents = m[2].matched ? m[2].str() : "0";
    if (cents.size() == 1) cents += "0";
    return std::stoll(m[1].str()) * 100 + std::stoll(cents);
}

class OnePrice : public leisure::LeisureFixture, public testing::WithParamInterface<PriceRow> {
protected:
    void SetUp() override {
        LeisureFixture::SetUp();
        if (HasFatalFailure()) return;
        // The edition the deployment installs: card purchases are charged their amount (other editions 0.01).
        pf::Bundle bundle = pf::Bundle::main();
        bundle.identifier = payment::kChargingBundleIdentifier;
        pf::Bundle::install(bundle);
        auto userOf = [this](const sandbox::Received& r) { return accounts_.sessionUser(r.sessionId); };
        // The designer and the mall on the same operator server and the same orders.
        design_.install(operatorServer());
        mall_ = std::make_unique<sandbox::MallService>(*orders_, &sandbox::DesignService::productCost);
        mall_->install(operatorServer(), userOf);
        settings_.imageServerBase = operatorServer().base();
        AppSettings::install(settings_);
        sharedState().isWifi = true;
        TownpassPlartform::saveSetting(SettingKey<std::string>{pf::Bundle::main().version + diy_card::kDIYGuideCheckKey},
                                       std::string("1"));
        diy_card::registerDiyCard(routes());
        // The watch: its card behind the simulated band, loaded under the operator's key.
        auto keys = sandbox::CardKeys::fromFile(TOWNPASS_SANDBOX_FIXTURES "/card/keys.json");
        ASSERT_TRUE(keys.ok());
        orders_->setCardKeys(*keys);
        card_ = std::make_shared<sandbox::SecureElement>(*keys);
        band::registerBand(routes());
    }

    // What the sandbox keeps as the amount of the order numbered `orderNo` ("" when it has none).
    std::string kept(const std::string& orderNo) const {
        for (const auto& o : orders_->orders(currentUserID()))
            if (o.orderNo == orderNo) return o.amount;
        return {};
    }
    // The amount the payment application waits to charge and the order it names, paid by the payment service.
    void charge(Seen& seen) {
        const auto waiting = pf::pay::AlipayClient::waiting();
        ASSERT_TRUE(waiting) << "no payment waits";
        const auto order = pf::pay::parseAlipayOrder(waiting->orderString);
        ASSERT_TRUE(order);
        seen.charged = order->field("total_fee").value_or("");
        seen.kept = kept(waiting->tradeNo);
        ASSERT_TRUE(orders_->notifyPaid(waiting->tradeNo));
        ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
        settle();
        loop_->advance(0.6);
        settle();
        dismissAlerts();
    }
    // The orders of 我的订单's list `type`, opened anew: the first row's amount.
    void listed(std::int64_t type, Seen& seen) {
        dismissAlerts();
        nav_->popToRootViewController(false);
        settle();
        auto list = routes().make<payment::OrderListViewController>(OrderListInput{type});
        ASSERT_TRUE(list);
        nav_->pushViewController(list, false);
        settle();
        ASSERT_FALSE(list->rows().empty()) << screenText();
        seen.listed = list->rows().front().transMoney;
        EXPECT_TRUE(shows(seen.listed)) << screenText();
    }

    void tapped(const std::string& text) {
        auto done = tap(text);
        ASSERT_TRUE(done) << text << ": " << done.error().message << "\n" << screenText();
        settle();
        loop_->advance(0.6);
        settle();
    }
    // The design or mall confirmation on top: its 合计, then 付款 with Alipay.
    void payCardOrder(Seen& seen) {
        dismissAlerts();
        seen.confirmation = textOf("totalLabel");
        STEP(tapped("付     款"));
        STEP(tapped("支付宝"));
        STEP(charge(seen));
    }

    // A design the preview left (its draft, the design file and two pictures) ordered to the user's default
    // address on the server, as it comes to the form or as it is picked from the form's list.
    void designRoad(const PriceRow& row, Seen& seen) {
        accounts_.addAddress(currentUserID(), {{"contact", "林小红"}, {"mobileNo", "13800000001"},
                                               {"provinceName", "东澜省"}, {"cityName", "白湾市"},
                                               {"districtName", "湖心区"}, {"address", "湖心南路1号"}, {"isDefault", "1"}});
        const pf::Bytes design{'d', 'e', 's', 'i', 'g', 'n'};
        for (const char* file : {diy_card::kPreviewDraft, diy_card::kDraftFile})
            ASSERT_TRUE(pf::fs::writeFileAtomic(diy_card::documentPath(file), design).ok());
        ASSERT_TRUE(pf::fs::writeFileAtomic(diy_card::documentPath(diy_card::kPreviewPicture),
                                            pf::gfx::encodePng(pf::gfx::solidImage({128, 80}, {1, 0, 0, 1}).value()).value())
                        .ok());
        ASSERT_TRUE(pf::fs::writeFileAtomic(diy_card::documentPath(diy_card::kPreviewSmallPicture),
                                            pf::gfx::encodePng(pf::gfx::solidImage({64, 40}, {0, 0, 1, 1}).value()).value())
                        .ok());
        pf::env().get<AccountService>().setOrderAddress(std::nullopt);
        ASSERT_TRUE(open<diy_card::OrderViewController>({.isFromMall = false, .mallPostType = "1"}));
        settle();
        if (row.picksAddress) {
            STEP(tapped("addressButton"));
            STEP(tapped("东澜省白湾市湖心区湖心南路1号"));
        }
        seen.form = textOf("moneyTotalLbl");
        STEP(tapped("提交订单"));
        STEP(payCardOrder(seen));
        STEP(listed(3, seen));
    }

    // Card c1 of the mall with a top-up of 50 to the default address.
    void mallRoad(Seen& seen) {
        accounts_.addAddress(currentUserID(), {{"contact", "林小红"}, {"mobileNo", "13800000001"},
                                               {"provinceName", "东澜省"}, {"cityName", "白湾市"},
                                               {"districtName", "湖心区"}, {"address", "湖心南路1号"}, {"isDefault", "1"}});
        pf::env().get<AccountService>().setOrderAddress(std::nullopt);
        ASSERT_TRUE(open<diy_card::CardDetailViewController>({.cardID = "c1"}));
        settle();
        STEP(tapped("选择充值金额"));
        STEP(tapped("50"));
        STEP(tapped("立即购买"));
        seen.form = textOf("moneyTotalLbl");
        STEP(tapped("提交订单"));
        STEP(payCardOrder(seen));
        STEP(listed(1, seen));
    }

    // A leisure card ordered from its form, with the photos and the identity already taken on its first step.
    void leisureRoad(const PriceRow& row, Seen& seen) {
        bindCard(leisure::kCard);
        leisure::CardSetOrderViewController::Input input{.dataDict = sandboxSet(row.set), .redeemCodeDict = {}};
        if (*row.face) input.cardInfoDict = sandboxFace(row.face);
        input.isOldCard = row.oldCard;
        input.oldCardNum = row.oldCard ? leisure::kCard : "";
        input.step1InfoDict =
            leisure::Step1Record{"13800000001", "林小红", "690102199001011234", picture(60, 80), picture(60, 80)};
        ASSERT_TRUE(open<leisure::CardSetOrderViewController>(std::move(input)));
        settle();
        // The best coupon is taken half a second after the discount list has come.
        loop_->advance(0.6);
        settle();
        if (*row.code) {
            ASSERT_TRUE(tap("兑换码"));
            loop_->advance(0.2);  // the code field shows once the discount's view has grown
            settle();
            ASSERT_TRUE(type("promotionTF", row.code));
            settle();
        }
        if (*row.points) {
            ASSERT_TRUE(type("scoreTF", row.points));
            ASSERT_TRUE(tap("使用积分"));
        }
        ASSERT_EQ(alertCount(), 0u) << alertText();
        seen.form = textOf("totalLabel");
        STEP(tapped("去支付"));
        ASSERT_TRUE(top<leisure::PromotionOrderConfirmViewController>()) << alertText();
        // A new card's order goes where the person picks for it on its confirmation; an existing card's nowhere.
        if (*row.postage && !row.oldCard) {
            STEP(pickAddress(address(row.postage)));
        }
        seen.confirmation = textOf("totalLabel");
        ASSERT_TRUE(pf::ui::Driver().scrollTo("支 付"));
        STEP(tapped("支 付"));
        if (row.oldCard) tapAlert("支付");
        settle();
        STEP(chooseAlipay());
        STEP(charge(seen));
        STEP(listed(2, seen));
    }

    // Fifty yuan onto the watch, from the wallet of the band module, paid with Alipay and written into the watch.
    void watchRoad(Seen& seen) {
        auto& hub = pf::env().get<band::SmartBandHandler>();
        auto& rig = band();
        card_->install(*rig.band);
        card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
        sharedState().isInSmartBandModle = true;
        sharedState().isBluetoothOK = true;
        auto user = std::make_shared<band::SmartBandUser>();
        user->lastSyncDevice = rig.band->macIP();
        hub.curUser = user;
        ASSERT_TRUE(rig.connect());
        rig.band->clearRecords();
        pf::env().get<band::SmartBandDBHander>().setUp();
        auto root = open<band::RootViewController>();
        ASSERT_TRUE(root);
        root->showContent(routes().make<band::RechargeViewController>(), band::kTopUpTitle);
        STEP(pass(3));
        STEP(tapped(band::kRechargeButtonTitle));
        STEP(pass(1));
        STEP(tapped("充值金额"));
        ASSERT_TRUE(pf::ui::Driver().selectRow("50元").ok()) << screenText();
        STEP(tapped("完成"));
        seen.form = textOf("充值金额");
        STEP(tapped("支付宝"));
        STEP(tapped("确认支付"));
        STEP(charge(seen));
        STEP(pass(10));
        ASSERT_TRUE(shows("成功充值")) << screenText();
        seen.confirmation = screenText().substr(screenText().find("成功充值"));
        EXPECT_EQ(card_->balance, 15000u) << "100.00 in the watch, and the 50 paid";
        STEP(listed(0, seen));
    }

    // Virtual time on, with the watch's and the server's answers.
    void pass(double seconds) {
        for (double t = 0; t < seconds; t += 0.1) {
            settle();
            loop_->advance(0.1);
        }
        settle();
    }

    LeisureSet sandboxSet(const std::string& id) {
        std::optional<LeisureSet> found;
        (void)call<leisure::GroupList>(leisure::GroupList::Request{}, {},
                                       [&](const CallResult<leisure::GroupList>& sets) {
                                           if (sets)
                                               for (const auto& s : sets.value())
                                                   if (s.groupId == id) found = s;
                                       });
        settle();
        EXPECT_TRUE(found) << id;
        return found.value_or(LeisureSet{});
    }
    leisure::CardFace sandboxFace(const std::string& id) {
        leisure::CardFace found;
        (void)call<leisure::CardFaceSelect>(leisure::CardFaceSelect::Request{}, {},
                                            [&](const CallResult<leisure::CardFaceSelect>& groups) {
                                                if (groups)
                                                    for (const auto& group : groups.value())
                                                        for (const auto& f : group.cards)
                                                            if (f.id == id) found = f;
                                            });
        settle();
        EXPECT_FALSE(found.id.empty()) << id;
        return found;
    }

    sandbox::DesignService design_;
    std::unique_ptr<sandbox::MallService> mall_;
    std::shared_ptr<sandbox::SecureElement> card_;
};

TEST_P(OnePrice, TheFormTheConfirmationTheChargeTheOrderListAndTheSandboxAgree) {
    const PriceRow& row = GetParam();
    signIn();
    Seen seen;
    switch (row.road) {
        case Road::Design: designRoad(row, seen); break;
        case Road::Mall: mallRoad(seen); break;
        case Road::LeisureCard: leisureRoad(row, seen); break;
        case Road::WatchTopUp: watchRoad(seen); break;
    }
    if (HasFatalFailure()) return;
    const long long paid = fenIn(row.paid);
    EXPECT_EQ(fenIn(seen.form), fenIn(row.form)) << "the form: " << seen.form;
    EXPECT_EQ(fenIn(seen.confirmation), paid) << "the confirmation: " << seen.confirmation;
    EXPECT_EQ(fenIn(seen.charged), paid) << "the payment application: " << seen.charged;
    EXPECT_EQ(fenIn(seen.listed), paid) << "我的订单: " << seen.listed;
    EXPECT_EQ(fenIn(seen.kept), paid) << "the sandbox's order: " << seen.kept;
}

INSTANTIATE_TEST_SUITE_P(
    Roads, OnePrice,
    testing::Values(
        PriceRow{.name = "DesignToTheDefaultAddress", .road = Road::Design, .form = "40.00", .paid = "40.00"},
        // Mended: an address picked from the list carried no postage and the form took it as free (合计 ¥30).
        PriceRow{.name = "DesignToTheAddressPickedFromTheList", .road = Road::Design, .picksAddress = true,
                 .form = "40.00", .paid = "40.00"},
        PriceRow{.name = "MallCardWithATopUp", .road = Road::Mall, .form = "78.00", .paid = "78.00"},
        PriceRow{.name = "LeisureNewCardCouponScoreAndFace", .road = Road::LeisureCard, .set = "201", .face = "11",
                 .points = "300", .form = "105.00", .paid = "105.00"},
        PriceRow{.name = "LeisureOldCardCouponAndScore", .road = Road::LeisureCard, .set = "201", .oldCard = true,
                 .points = "200", .postage = "12.50", .form = "86.00", .paid = "86.00"},
        // Mended: a code typed as 16 digits on the new-card form was never checked and the order went without it.
        PriceRow{.name = "LeisureNewCardTypedCodeDelivered", .road = Road::LeisureCard, .set = "201",
                 .code = "1234567890123456", .postage = "12.50", .form = "0.00", .paid = "12.50"},
        PriceRow{.name = "WatchTopUp", .road = Road::WatchTopUp, .form = "50元", .paid = "50.00"}),
    [](const testing::TestParamInfo<PriceRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Townpass

// The watch wallet, the amount and channel screen and the write pages, inside the band module, against the
// simulated watch's secure element, the sandbox's watch top-ups and the payment stand-ins, on virtual time (today
// 2026-12-14 at GMT+8; the watch card is valid from 2016-01-01 to 2034-12-31 and holds 100.00 yuan).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Stores.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/data/SmartBandUser.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/link/SmartBandChargeCmdHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandScreens.h"
#include "app/band/screens/RechargeMethodViewController.h"
#include "app/band/screens/WalletScreens.h"
#include "app/band/screens/WriteScreens.h"
#include "app/payment/Payment.h"
#include "app/payment/PaymentScreens.h"
#include "platform/db/database.h"
#include "platform/foundation/paths.h"
#include "platform/services/payment_clients.h"
#include "sandbox/firmware_receiver.h"
#include "sandbox/firmware_server.h"
#include "sandbox/order_service.h"
#include "sandbox/secure_element.h"
#include "support/band_rig.h"
#include "band_screens_fixture.h"
#include "support/drawn_text.h"
#include "support/feature_fixture.h"
#include "support/log_capture.h"

namespace Townpass::band {
namespace {

constexpr double kNow = 1797220800.0;  // 2026-12-14 12:00:00 at GMT+8

class WalletTest : public testing_support::FeatureScreenFixture {
protected:
    WalletTest() : FeatureScreenFixture(testing_support::Bundle::Source, kNow) {}

    void SetUp() override {
        FeatureScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        auto keys = sandbox::CardKeys::fromFile(TOWNPASS_SANDBOX_FIXTURES "/card/keys.json");
        ASSERT_TRUE(keys.ok());
        auto made = sandbox::OrderService::make(1024);
        ASSERT_TRUE(made.ok());
        orders_ = std::move(made).value();
        orders_->setCardKeys(*keys);
        orders_->setClock([this] { return loop_->now(); });
        orders_->install(operatorServer(), [](const sandbox::Received&) { return std::string("1001"); });
        card_ = std::make_shared<sandbox::SecureElement>(*keys);
        ASSERT_NO_FATAL_FAILURE(enterBandModule());
    }

    // What each start sets up for the wallet: the signed-in user, the band module with the watch bound and in reach
    // (the same watch card, `card_`), the band store, the band's and the payment's routes and the payment stand-ins
    // answering into the payment, and a navigation stack.
    void enterBandModule() {
        rig_ = &band();
        TownpassPlartform::saveSetting(kUserIDKey, "1001");
        card_->install(*rig_->band);
        sharedState().isInSmartBandModle = true;
        sharedState().isBluetoothOK = true;
        auto user = std::make_shared<SmartBandUser>();
        user->lastSyncDevice = rig_->band->macIP();
        hub().curUser = user;
        ASSERT_TRUE(rig_->connect());
        rig_->band->clearRecords();
        store().setUp();

        registerBand(routes());
        payment::registerPayment(routes());
        pf::pay::AlipayClient::setMerchantPublicKey(orders_->keys().publicKeyPem);
        pf::pay::setApplicationURLHandler([](const std::string& url) {
            pf::pay::AlipayClient::processOrderWithPaymentResult(url, payment::handleAliPayResult);
            return true;
        });
        pf::pay::WeChatClient::registerApp("wx0000000000000001", "townpass");
        pf::pay::WeChatClient::setResponseHandler([](const pf::pay::WeChatResponse& response) {
            payment::handleWeChatPayResult(response.errCode, response.errStr);
        });
        showStack();
    }

    // The application ends where it stands (the watch and the operator's side stay as they are) and starts again
    // on the same folders: its road, its screens and the band module made anew, and the start's report of the
    // write outcomes its store holds as not reported.
    void restartTheApplication() {
        restart(loop_->now() + 60);
        Townpass::AppSettings::install(settings_);
        Townpass::installServerRoad();
        Townpass::installScreenHooks();
        window_ = std::make_shared<pf::ui::Window>(pf::ui::Rect{0, 0, 320, 568});
        window_->makeKeyAndVisible();
        ASSERT_NO_FATAL_FAILURE(enterBandModule());
        hub().uploadRechargeStatus(store().allUnuploadRechargeRecord());
        settle();
    }

    static SmartBandHandler& hub() { return pf::env().get<SmartBandHandler>(); }
    static SmartBandDBHander& store() { return pf::env().get<SmartBandDBHander>(); }

    // Moves virtual time on, with the watch's and the server's answers.
    void pass(double seconds) {
        for (double t = 0; t < seconds; t += 0.1) {
            settle();
            loop_->advance(0.1);
        }
        settle();
    }

    // The band module with the wallet as its content, the watch read.
    void openWallet(const std::string& balance = "100.00") {
        auto root = open<RootViewController>();
        ASSERT_TRUE(root);
        root->showContent(routes().make<RechargeViewController>(), kTopUpTitle);
        pass(3);
        ASSERT_TRUE(shows(balance)) << screenText();
    }
    // The wallet shown as the module's content.
    std::shared_ptr<RechargeViewController> wallet() const {
        auto root = std::dynamic_pointer_cast<RootViewController>(nav_->topViewController());
        auto content = root ? root->contentViewController() : nullptr;
        return content && !content->childViewControllers().empty()
                   ? std::dynamic_pointer_cast<RechargeViewController>(content->childViewControllers().front())
                   : nullptr;
    }

    // A watch top-up of the user, paid, as the server lists it.
    sandbox::Order paidOrder(const std::string& serialNo, const std::string& amount, const std::string& created,
                             const std::string& topupStatus = "") {
        sandbox::Order o;
        o.userId = "1001";
        o.orderId = serialNo;
        o.orderNo = "NO" + serialNo;
        o.serialNo = serialNo;
        o.amount = amount;
        o.status = "2";
        o.createdTime = created;
        o.cardNo = "3150000012345678";
        o.cardBalMoney = "100.00";
        o.topupStatus = topupStatus;
        return o;
    }

    // Chooses the amount in the picker, then the channel, and confirms.
    void order(const std::string& amount, const std::string& channel) {
        ASSERT_TRUE(tap("充值金额").ok());
        pass(0.5);
        ASSERT_TRUE(pf::ui::Driver().selectRow(amount).ok()) << screenText();
        ASSERT_TRUE(tap("完成").ok()) << screenText();
        pass(0.5);
        ASSERT_TRUE(tap(channel).ok());
        ASSERT_TRUE(tap("确认支付").ok());
        settle();
    }

    // A watch with a record opens the wallet and orders 50 yuan through Alipay; the payment application waits.
    void orderFifty() {
        card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
        openWallet();
        ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
        pass(1);
        order("50元", "支付宝");
        ASSERT_TRUE(pf::pay::AlipayClient::waiting());
    }

    // The same order, which the operator's side takes as paid; the payment application still waits for its answer.
    void orderFiftyPaidOnTheServer() {
        ASSERT_NO_FATAL_FAILURE(orderFifty());
        ASSERT_TRUE(orders_->notifyPaid(pf::pay::AlipayClient::waiting()->tradeNo));
    }

    std::vector<sandbox::WriteReport> reports() const { return orders_->writeReports("1001"); }

    testing_support::BandRig* rig_ = nullptr;  // the band rig of this start
    std::shared_ptr<sandbox::OrderService> orders_;
    std::shared_ptr<sandbox::SecureElement> card_;
};

// With Bluetooth off the balance label tells the whole of what to do, in the panel above the recharge button (it
// showed "连接手表失败，请…", cut at its last line of the balance's large figures).
TEST_F(WalletTest, WithBluetoothOffTheBalanceLabelShowsTheWholeMessage) {
    sharedState().isBluetoothOK = false;
    auto root = open<RootViewController>();
    ASSERT_TRUE(root);
    root->showContent(routes().make<RechargeViewController>(), kTopUpTitle);
    pass(1);
    auto label = shown<pf::ui::Label>(kWatchConnectionFailedText);
    ASSERT_TRUE(label) << screenText();
    EXPECT_TRUE(testing_support::drawnWhole(kWatchConnectionFailedText));
    auto recharge = shown(kRechargeButtonTitle);
    ASSERT_TRUE(recharge);
    EXPECT_LE(label->convertToWindow(pf::ui::drawnTextRect(*label)).maxY(), recharge->frameInWindow().y());
}

// Turned, the balance stands on the left and the switch and the records beside it, rows of them whole on the low
// screen (mended: the records kept their place under the balance's panel, in a strip under 60 points high that no
// stroke scrolled); turned back, the balance's panel is across the top again.
TEST_F(WalletTest, TurnedTheBalanceStandsLeftOfTheSwitchAndRecordsThatShowWhole) {
    for (int day = 1; day <= 6; ++day)
        card_->records.push_back(sandbox::SecureElement::makeRecord(day, 200, 0x06, "2026120" + std::to_string(day), "080000"));
    openWallet();
    const auto size = turn(pf::ui::DeviceOrientation::LandscapeLeft);
    ASSERT_GT(size.width, size.height);
    auto balance = shown("100.00");
    auto segments = shown<pf::ui::SegmentedControl>("消费记录");
    ASSERT_TRUE(balance && segments) << screenText();
    EXPECT_LE(balance->frameInWindow().maxX(), segments->frameInWindow().x());
    auto table = wallet()->tableView();
    ASSERT_TRUE(table);
    const pf::ui::Rect sight = table->frameInWindow().intersection(window_->bounds());
    long whole = 0;
    for (const auto& ip : table->indexPathsForVisibleRows())
        if (auto cell = table->cellForRow(ip);
            cell && sight.intersection(cell->frameInWindow()).height() >= cell->frame().height() - 0.5)
            ++whole;
    EXPECT_GE(whole, 3) << "records shown whole, in " << sight.height() << " points";

    ASSERT_LT(turn(pf::ui::DeviceOrientation::Portrait).width, size.width);
    EXPECT_LE(balance->frameInWindow().maxY(), segments->frameInWindow().y());
}

// Fifty yuan ordered, paid with Alipay, written into the watch, reported written once under the order's serial.
TEST_F(WalletTest, FiftyYuanOrderedPaidWithAlipayIsWrittenAndReportedOnce) {
    testing_support::LogCapture log;
    openWallet();
    ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
    settle();
    // No transaction in the watch yet: the first top-up's notice, then the amount screen.
    EXPECT_EQ(alertText(), kFirstTopUpText);
    tapAlert("确定");
    pass(1);
    ASSERT_TRUE(shows("确认支付")) << screenText();
    EXPECT_TRUE(shows("1元"));
    order("50元", "支付宝");

    const auto sent = lastSent("topup.add.order");
    EXPECT_EQ(sent["tradeMoney"], "5000");
    EXPECT_EQ(sent["cardOldBal"], "10000");
    EXPECT_EQ(sent["payModle"], "2");
    EXPECT_EQ(sent["cardNo"], "3150000012345678");
    auto waiting = pf::pay::AlipayClient::waiting();
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->signatureValid);
    EXPECT_NE(waiting->orderString.find("total_fee=\"50.00\""), std::string::npos);
    ASSERT_TRUE(orders_->notifyPaid(waiting->tradeNo));
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    pass(10);
    EXPECT_TRUE(shows("成功充值50.00元到手表余额")) << screenText();
    EXPECT_EQ(card_->balance, 15000u);
    pass(70);  // the watchdog comes and changes nothing
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].status, "2");
    EXPECT_EQ(reports()[0].serialNo, orders_->orders("1001").back().serialNo);
    EXPECT_TRUE(store().allUnuploadRechargeRecord().empty());
    // Safe form: the partner key handed out with the order is in no log line.
    EXPECT_FALSE(log.contains(orders_->keys().privateKeyText.substr(0, 40)));

    // Back at the wallet, the new balance and the order written.
    ASSERT_TRUE(tap("返回").ok());
    pass(3);
    EXPECT_TRUE(shows("150.00")) << screenText();
}

// Mended fault: a failed payment tried again made a second order for the same top-up, and the abandoned one stayed
// payable (paid, it left two paid orders for one top-up, one written). The same top-up confirmed again pays the order
// already made, by its number; another amount is another top-up, ordered anew.
TEST_F(WalletTest, AFailedTopUpTriedAgainPaysItsOwnOrderNotASecondOne) {
    card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
    openWallet();
    ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
    pass(1);
    order("50元", "支付宝");
    ASSERT_EQ(sentCount("topup.add.order"), 1u);
    const std::string orderNo = orders_->orders("1001").back().orderNo;
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Failure));
    pass(1);
    EXPECT_EQ(alertText(), payment::kPayFailedText);
    tapAlert("确定");
    ASSERT_TRUE(tap("确认支付").ok());
    pass(1);
    EXPECT_EQ(sentCount("topup.add.order"), 1u) << "no second order";
    EXPECT_EQ(lastSent("base.pay.config")["ordrNo"], orderNo);
    auto waiting = pf::pay::AlipayClient::waiting();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->tradeNo, orderNo);
    ASSERT_TRUE(orders_->notifyPaid(waiting->tradeNo));
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    pass(10);
    EXPECT_TRUE(shows("成功充值50.00元到手表余额")) << screenText();
    EXPECT_EQ(card_->balance, 15000u);
    ASSERT_EQ(orders_->orders("1001").size(), 1u);
    EXPECT_EQ(orders_->orders("1001").back().status, "2");

    // Cancelled, then another amount: another top-up, its own order, the waiting one closed first (it stayed
    // payable beside the new one).
    ASSERT_TRUE(tap("返回").ok());
    pass(3);
    ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
    pass(1);
    order("1元", "支付宝");
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Cancel));
    pass(1);
    dismissAlerts();
    ASSERT_TRUE(tap("充值金额").ok());
    pass(0.5);
    ASSERT_TRUE(pf::ui::Driver().selectRow("50元").ok());
    ASSERT_TRUE(tap("完成").ok());
    pass(0.5);
    ASSERT_TRUE(tap("确认支付").ok());
    pass(1);
    EXPECT_EQ(sentCount("topup.add.order"), 3u);
    const auto orders = orders_->orders("1001");
    EXPECT_EQ(std::count_if(orders.begin(), orders.end(), [](const sandbox::Order& o) { return o.status == "1"; }), 1)
        << "one payable order";
    EXPECT_EQ(orders.back().amount, "50.00");
}

// Mended fault: a top-up whose payment failed, confirmed again into a server failure and then again, made a second
// payable order beside the first (the failure let the first go), and so did a confirm after a restart (the unpaid
// order lived in memory only). Before anything is made the unpaid order is asked about: no answer makes nothing,
// waiting it is paid again, across a restart (the hub's own values gone) too; paid meanwhile, it goes on to its write.
TEST_F(WalletTest, AnUnpaidTopUpIsPaidAgainAcrossAServerFailureAndARestartNeverOrderedTwice) {
    card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
    openWallet();
    ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
    pass(1);
    order("50元", "支付宝");
    const std::string orderNo = orders_->orders("1001").back().orderNo;
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Failure));
    pass(1);
    dismissAlerts();

    operatorServer().failNext(1);
    ASSERT_TRUE(tap("确认支付").ok());
    pass(2);
    EXPECT_FALSE(pf::pay::AlipayClient::waiting());
    ASSERT_TRUE(tap("确认支付").ok());
    pass(2);
    EXPECT_EQ(sentCount("topup.add.order"), 1u) << "no second order after the failure";
    auto waiting = pf::pay::AlipayClient::waiting();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->tradeNo, orderNo);
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Cancel));
    pass(1);
    dismissAlerts();

    // A restart: the hub knows no order of its own; the screens are made anew.
    hub().orderNo.clear();
    nav_->popToRootViewController(false);
    pass(1);
    openWallet();
    ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
    pass(1);
    order("50元", "支付宝");
    pass(2);
    EXPECT_EQ(sentCount("topup.add.order"), 1u) << "no second order after the restart";
    waiting = pf::pay::AlipayClient::waiting();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->tradeNo, orderNo);

    // Paid meanwhile (the person paid, the answer never came back): the next confirm goes on to its write.
    ASSERT_TRUE(orders_->notifyPaid(orderNo));
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Cancel));
    pass(1);
    dismissAlerts();
    ASSERT_TRUE(tap("确认支付").ok());
    pass(15);
    EXPECT_TRUE(shows("成功充值50.00元到手表余额")) << screenText();
    EXPECT_EQ(card_->balance, 15000u);
    EXPECT_EQ(sentCount("topup.add.order"), 1u);
    ASSERT_EQ(orders_->orders("1001").size(), 1u);
}

// Mended fault: 确认支付 tapped while the amount picker was still closing (its 完成 takes the wheel's row 0.3 s later)
// ordered the amount chosen before. The amount the picker closes on is the one ordered.
TEST_F(WalletTest, ConfirmTappedWhileThePickerClosesOrdersTheAmountChosen) {
    card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
    openWallet();
    ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
    pass(1);
    ASSERT_TRUE(tap("充值金额").ok());
    pass(0.5);
    ASSERT_TRUE(pf::ui::Driver().selectRow("100元").ok()) << screenText();
    ASSERT_TRUE(tap("完成").ok());
    ASSERT_TRUE(tap("确认支付").ok());
    pass(1);
    EXPECT_EQ(lastSent("topup.add.order")["tradeMoney"], "10000");
    EXPECT_TRUE(shows("100元")) << screenText();
    auto waiting = pf::pay::AlipayClient::waiting();
    ASSERT_TRUE(waiting);
    EXPECT_NE(waiting->orderString.find("total_fee=\"100.00\""), std::string::npos);
}

// Mended fault: a top-up paid after the person left the channel screen (back while the payment application was open)
// was written to no watch and nothing said so. It is paid for the application, the person is told it waits for its
// write, and the wallet's order offers the write, which writes it.
TEST_F(WalletTest, ATopUpPaidAfterTheChannelScreenWasLeftIsToldAndWrittenFromTheWallet) {
    ASSERT_NO_FATAL_FAILURE(orderFifty());
    auto waiting = pf::pay::AlipayClient::waiting();
    nav_->popViewController(false);
    pass(3);
    ASSERT_TRUE(wallet()) << screenText();
    ASSERT_TRUE(orders_->notifyPaid(waiting->tradeNo));
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    pass(1);
    EXPECT_EQ(alertText(), payment::kPaySuccessText);
    tapAlert("确定");
    pass(1);
    EXPECT_EQ(alertText(), kTopUpPaidUnwrittenText);
    tapAlert("确定");
    EXPECT_TRUE(isPaidTopUpUnwritten(orders_->orders("1001").back().serialNo));
    ASSERT_TRUE(tap("充值订单").ok());
    pass(2);
    ASSERT_TRUE(tap(kRewriteTitle).ok()) << screenText();
    pass(15);
    EXPECT_TRUE(shows("成功充值50.00元到手表余额")) << screenText();
    EXPECT_EQ(card_->balance, 15000u);
    EXPECT_EQ(sentCount("topup.add.order"), 1u);
}

// The link drops after the CREDIT was carried out and the watch goes out of reach: the write ends unsure, reported
// once, the module left; the money is in the watch once, and the late watchdog changes nothing.
TEST_F(WalletTest, ALinkDroppedAfterCreditEndsUnsureWithTheMoneyInTheWatchOnceAndTheOrderReportedOnce) {
    ASSERT_NO_FATAL_FAILURE(orderFiftyPaidOnTheServer());
    card_->dropLinkAfterCredit = true;
    card_->afterDrop = [band = rig_->band] { band->vanish(true); };
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    pass(80);
    EXPECT_FALSE(shows("成功充值50.00元到手表余额"));
    EXPECT_FALSE(std::dynamic_pointer_cast<InRechargingViewController>(nav_->topViewController()));
    EXPECT_EQ(card_->loadsCredited(), 1);
    EXPECT_EQ(card_->balance, 15000u);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].status, "1");
}

// The write cut by the application's end at each of its moments, then the next start on the same folders.
enum class WriteMoment {
    BeforeTheLoad,                // INITIALIZE FOR LOAD has reached the watch; no CREDIT
    AfterTheLoadBeforeItsAnswer,  // the watch carried out the CREDIT; its answer never reached the application
    AfterTheAnswerBeforeReport,   // the write took its outcome (written); its report did not reach the server
};

struct RestartCase {
    const char* name;
    WriteMoment moment;
};

class WatchWriteRestart : public WalletTest, public ::testing::WithParamInterface<RestartCase> {
protected:
    // Moves time on in small steps until `reached`; false when it is not within a minute.
    bool passUntil(const std::function<bool()>& reached) {
        for (int i = 0; i < 6000; ++i) {
            settle();
            if (reached()) return true;
            loop_->advance(0.01);
        }
        return false;
    }
    bool cardReceived(std::uint8_t ins) const {
        const auto received = rig_->band->received();
        return std::any_of(received.begin(), received.end(),
                           [ins](const pf::Bytes& p) { return p.size() > 2 && p[0] == 0x91 && p[2] == ins; });
    }
    // The server's reports of the order written ("2").
    long writtenReports(const std::string& serialNo) const {
        const auto all = reports();
        return std::count_if(all.begin(), all.end(),
                             [&](const sandbox::WriteReport& r) { return r.serialNo == serialNo && r.status == "2"; });
    }
};

// Mended fault: the application ended 2 s into the write with the load in the watch, and after the start the order
// said 待写卡 and offered 重新写卡 beside the watch's 150.00 while the server never heard of the write (its card balance
// stayed 100.00) until the person wrote it again. At every moment of the write, after the start the write's outcome
// is settled by what the watch holds before anything is offered: the wallet's balance and the server's order agree,
// the server is told once, and the watch takes the 50 yuan once.
TEST_P(WatchWriteRestart, OneBalanceAndOneReportAfterTheStartAndNoLoadTwice) {
    const WriteMoment moment = GetParam().moment;
    ASSERT_NO_FATAL_FAILURE(orderFiftyPaidOnTheServer());
    const std::string serialNo = orders_->orders("1001").back().serialNo;
    rig_->band->clearRecords();
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    switch (moment) {
        case WriteMoment::BeforeTheLoad:
            ASSERT_TRUE(passUntil([&] { return cardReceived(0x50); }));
            break;
        case WriteMoment::AfterTheLoadBeforeItsAnswer: {
            auto dropped = std::make_shared<bool>(false);
            card_->dropLinkAfterCredit = true;
            card_->afterDrop = [dropped] { *dropped = true; };
            ASSERT_TRUE(passUntil([&] { return *dropped; }));
            break;
        }
        case WriteMoment::AfterTheAnswerBeforeReport:
            ASSERT_TRUE(passUntil([&] { return card_->loadsCredited() == 1; }));
            operatorServer().failNext(1);  // the report
            ASSERT_TRUE(passUntil([&] { return shows("成功充值50.00元到手表余额"); })) << screenText();
            dismissAlerts();
            break;
    }
    ASSERT_NO_FATAL_FAILURE(restartTheApplication());

    if (moment == WriteMoment::BeforeTheLoad) {
        // Nothing reached the watch: the paid order waits for its write, which writes it.
        ASSERT_NO_FATAL_FAILURE(openWallet("100.00"));
        ASSERT_TRUE(tap("充值订单").ok()) << screenText();
        pass(2);
        EXPECT_EQ(writtenReports(serialNo), 0);
        ASSERT_TRUE(tap(kRewriteTitle).ok()) << screenText();
        pass(15);
        EXPECT_TRUE(shows("成功充值50.00元到手表余额")) << screenText();
        nav_->popToRootViewController(false);
        pass(1);
    }
    ASSERT_NO_FATAL_FAILURE(openWallet("150.00"));
    ASSERT_TRUE(tap("充值订单").ok()) << screenText();
    pass(2);
    EXPECT_TRUE(shows("写卡成功")) << screenText();
    EXPECT_FALSE(shows(kRewriteTitle)) << screenText();
    EXPECT_FALSE(isPaidTopUpUnwritten(serialNo));
    EXPECT_EQ(orders_->orders("1001").back().topupStatus, "1") << "the server holds the order written";
    EXPECT_EQ(writtenReports(serialNo), 1) << "the server told once";
    EXPECT_TRUE(store().allUnuploadRechargeRecord().empty());
    EXPECT_EQ(card_->loadsCredited(), 1);
    EXPECT_EQ(card_->balance, 15000u);
    EXPECT_FALSE(SmartBandChargeCmdHander::sharedInstance().uncertainLoad());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, WatchWriteRestart,
    ::testing::Values(RestartCase{"before_the_load", WriteMoment::BeforeTheLoad},
                      RestartCase{"after_the_load_before_its_answer", WriteMoment::AfterTheLoadBeforeItsAnswer},
                      RestartCase{"after_the_answer_before_the_report", WriteMoment::AfterTheAnswerBeforeReport}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// Mended: a paid WeChat top-up goes on to the write as an Alipay one does.
TEST_F(WalletTest, APaidWeChatTopUpIsWrittenLikeAnAlipayOne) {
    card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
    openWallet();
    ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
    pass(1);
    order("50元", "微信支付");
    EXPECT_EQ(lastSent("topup.add.order")["payModle"], "3");
    auto waiting = pf::pay::WeChatClient::waiting();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(orders_->notifyPaid(waiting->prepayId));
    ASSERT_TRUE(pf::pay::WeChatClient::answer(pf::pay::Outcome::Success));
    pass(10);
    EXPECT_TRUE(shows("成功充值50.00元到手表余额")) << screenText();
    EXPECT_EQ(card_->balance, 15000u);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].status, "2");
}

// The order check answering HTTP 500 `times` times, then "2" (paid).
void failOrderCheck(sandbox::OperatorServer& server, int times) {
    auto failed = std::make_shared<int>(0);
    server.on("check.order.status", [failed, times](const sandbox::Received&) {
        if ((*failed)++ < times) {
            sandbox::Reply broken;
            broken.status = 500;
            broken.sealed = false;
            broken.text = "internal error";
            return broken;
        }
        return sandbox::Reply::failure("2", "已支付");
    });
}

// One payment per intent, mended: once the payment application has answered success the order is paid for the
// application; a check that fails is asked again (kOrderCheckAttempts a visit) and the order goes on to its write,
// never to a second order.
TEST_F(WalletTest, APaidTopUpWhoseCheckFailsOnceOrTwiceIsWrittenWithoutASecondOrder) {
    card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
    const std::pair<int, const char*> cases[] = {{1, "100.00"}, {2, "150.00"}};
    for (const auto& [times, balance] : cases) {
        SCOPED_TRACE(times);
        operatorServer().clearReceived();
        openWallet(balance);
        ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
        pass(1);
        order("50元", "支付宝");
        auto waiting = pf::pay::AlipayClient::waiting();
        ASSERT_TRUE(waiting);
        ASSERT_TRUE(orders_->notifyPaid(waiting->tradeNo));
        failOrderCheck(operatorServer(), times);
        ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
        pass(10);
        EXPECT_TRUE(shows("成功充值50.00元到手表余额")) << screenText();
        EXPECT_EQ(sentCount("check.order.status"), static_cast<std::size_t>(times + 1));
        EXPECT_EQ(sentCount("topup.add.order"), 1u);
        EXPECT_NE(alertText(), kOrderCheckFailedText);
        EXPECT_FALSE(isPaidTopUpUnwritten(orders_->orders("1001").back().serialNo)) << "written: no way on left";
        nav_->popToRootViewController(false);
        pass(1);
    }
    EXPECT_EQ(card_->balance, 20000u);
}

// A check that never passes: the screen says where the order goes on and offers only that (the confirm button
// checks again and never orders; it used to stay 确认支付 and a second tap made and paid a second order); the next
// visit checks again, and the wallet's order list offers the paid order's write even once the watch's balance has
// moved on (it used to show 待写卡 with no button).
TEST_F(WalletTest, APaidTopUpWhoseCheckAlwaysFailsIsNeverPaidAgainAndKeepsItsWayOn) {
    ASSERT_NO_FATAL_FAILURE(orderFiftyPaidOnTheServer());
    failOrderCheck(operatorServer(), 1000);
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    pass(10);
    EXPECT_EQ(alertText(), kOrderCheckFailedText);
    EXPECT_EQ(sentCount("check.order.status"), static_cast<std::size_t>(kOrderCheckAttempts));
    dismissAlerts();
    EXPECT_FALSE(shows(kConfirmPayTitle)) << screenText();
    ASSERT_TRUE(tap(kGoOnToWriteTitle).ok());
    pass(10);
    EXPECT_EQ(sentCount("check.order.status"), static_cast<std::size_t>(2 * kOrderCheckAttempts));
    EXPECT_EQ(sentCount("topup.add.order"), 1u);
    EXPECT_FALSE(pf::pay::AlipayClient::waiting()) << "nothing is paid again";
    dismissAlerts();

    // The watch spends on the bus meanwhile: the order's balance of then is no longer the watch's.
    card_->balance = 9000;
    nav_->popToRootViewController(false);
    pass(1);
    openWallet("90.00");
    ASSERT_TRUE(tap("充值订单").ok());
    pass(1);
    EXPECT_TRUE(shows(kRewriteTitle)) << screenText();

    // The next visit to the amount screen checks the paid order again and, paid, it goes on to its write.
    failOrderCheck(operatorServer(), 0);
    ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
    pass(10);
    EXPECT_TRUE(shows("成功充值50.00元到手表余额")) << screenText();
    EXPECT_EQ(card_->balance, 14000u);
    EXPECT_EQ(sentCount("topup.add.order"), 1u);
    EXPECT_FALSE(isPaidTopUpUnwritten(orders_->orders("1001").back().serialNo));
}

// Mended fault: after a third failed write, back on the wallet with the watch's link still failing, the refresh's
// read failed silently and the screen stayed locked over the balance read before, without a word (the failure text
// showed only while no balance had ever been read on the screen). A refresh whose read fails says so 30 s after it
// started, whatever an earlier refresh read; once the watch answers again, 刷新 reads it and unlocks the screen.
TEST_F(WalletTest, ARefreshWhoseReadFailsSaysSoWhateverAnEarlierRefreshRead) {
    ASSERT_NO_FATAL_FAILURE(orderFiftyPaidOnTheServer());
    rig_->band->inject(sandbox::SimulatedBand::Fault::WriteError, 100000);
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        pass(30);
        ASSERT_TRUE(shows("充值失败")) << attempt << "\n" << screenText();
        if (attempt < 3) {
            ASSERT_TRUE(tap("重试").ok()) << attempt;
        }
    }
    ASSERT_FALSE(shows("button: 重试")) << "the third failure offers no retry";
    ASSERT_TRUE(tap("返回").ok());
    pass(25);
    ASSERT_TRUE(wallet());
    EXPECT_TRUE(shows("100.00")) << "the read is still under way";
    pass(6);
    EXPECT_TRUE(shows(kWatchConnectionFailedText)) << screenText();
    EXPECT_FALSE(shows("100.00"));
    EXPECT_FALSE(tap(kRechargeButtonTitle).ok()) << "the recharge stays off";
    EXPECT_FALSE(tap("充值订单").ok()) << "the segments stay locked";

    rig_->band->clearFaults();
    ASSERT_TRUE(tap("刷新").ok());
    pass(3);
    EXPECT_TRUE(shows("100.00")) << "nothing was written: " << screenText();
    EXPECT_FALSE(shows(kWatchConnectionFailedText));
    EXPECT_TRUE(tap("充值订单").ok());
}

// Back from the amount screen and, 0.2 s later while the back still runs, 充值订单 or the
// recharge button: the tap is taken. Mended fault: the refresh the wallet's appearance ran put the segment back on
// 消费记录, and the recharge button, off since it was pressed, stayed off until the watch was read again.
TEST_F(WalletTest, ATapWhileTheWalletAppearsAgainIsTaken) {
    card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
    orders_->addOrder(paidOrder("S1", "50.00", "2026-12-01 09:00:00", "2"));
    openWallet();
    auto segment = shown<pf::ui::SegmentedControl>("充值订单");
    ASSERT_TRUE(segment);
    for (const std::string& control : {std::string("充值订单"), std::string(kRechargeButtonTitle)}) {
        SCOPED_TRACE(control);
        ASSERT_TRUE(tap(kRechargeButtonTitle));
        pass(1);
        ASSERT_TRUE(std::dynamic_pointer_cast<RechargeMethodViewController>(nav_->topViewController()));
        ASSERT_TRUE(pf::ui::Driver().back());
        loop_->advance(0.2);
        ASSERT_TRUE(tap(control)) << screenText();
        pass(3);
        if (control == "充值订单") {
            EXPECT_EQ(segment->selectedSegmentIndex(), 1);
            EXPECT_TRUE(shows("50.00")) << screenText();
        } else {
            EXPECT_TRUE(std::dynamic_pointer_cast<RechargeMethodViewController>(nav_->topViewController()));
            ASSERT_TRUE(pf::ui::Driver().back());
            pass(1);
        }
    }
}

TEST_F(WalletTest, TheAmountListFollowsTheBalanceAndTheCapRefusesAnAmountOver1000Yuan) {
    card_->balance = 99950;
    card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
    provideGreyPictures({"arrow_down_black", "pay-zhifubao_sel", "weichat_Band"});
    openWallet("999.50");
    ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
    pass(1);
    auto channel = std::dynamic_pointer_cast<RechargeMethodViewController>(nav_->topViewController());
    ASSERT_TRUE(channel);
    EXPECT_TRUE(shows("button: 1元\n")) << "the one amount the cap leaves: " << screenText();
    // The arrow beside the amount is drawn in the theme colour (its grey picture a template in the tint), and the
    // chosen channel shows its plate in that colour while the other is a grey button.
    auto arrow = shown<pf::ui::ImageView>("imgArrow");
    ASSERT_TRUE(arrow);
    EXPECT_EQ(themePixels(*arrow), 16 * 16);
    auto alipay = shown<pf::ui::Button>("支付宝"), wechat = shown<pf::ui::Button>("微信支付");
    ASSERT_TRUE(alipay && wechat);
    const int plate = static_cast<int>(alipay->bounds().width() * alipay->bounds().height() * 0.9);
    EXPECT_GT(themePixels(*alipay), plate);
    EXPECT_LT(themePixels(*wechat), 100);  // its title only
    ASSERT_TRUE(tap("微信支付").ok());
    EXPECT_GT(themePixels(*wechat), plate);
    EXPECT_LT(themePixels(*alipay), 100);
    ASSERT_TRUE(tap("支付宝").ok());
    ASSERT_TRUE(tap("确认支付").ok());
    settle();
    EXPECT_EQ(alertText(), kOverCapText);
    EXPECT_FALSE(shows("button: 1元\n")) << "the amount is cleared";
    dismissAlerts();
    ASSERT_TRUE(tap("确认支付").ok());
    settle();
    EXPECT_EQ(alertText(), kChooseAmountText);
    EXPECT_EQ(sentCount("topup.add.order"), 0u);
}

// The card's validity dates, both ends included, decide whether the recharge button does anything.
TEST_F(WalletTest, TheRechargeButtonWorksOnlyWithinTheCardsValidityDates) {
    card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
    struct Case {
        const char *start, *end;
        bool opens;
    };
    for (const Case& c : {Case{"20160101", "20261213", false}, Case{"20261214", "20341231", true},
                          Case{"20261215", "20341231", false}, Case{"20160101", "20261214", true}}) {
        openWallet();
        hub().cardInfoDict[kNFCAppStartTimeKey] = pf::Value(std::string(c.start));
        hub().cardInfoDict[kNFCAppEndTimeKey] = pf::Value(std::string(c.end));
        ASSERT_TRUE(tap(kRechargeButtonTitle).ok());
        pass(1);
        EXPECT_EQ(shows("确认支付"), c.opens) << c.start << "-" << c.end;
        EXPECT_EQ(alertCount(), 0u);
        nav_->popToRootViewController(false);
        pass(1);
    }
}

// Mended: a re-write is reported under its own order's serial and shows its own amount, read as a decimal (0.53
// yuan is 53 fen), whatever order the hub made last.
TEST_F(WalletTest, ARewriteIsWrittenAndReportedAsItsOwnOrder) {
    orders_->addOrder(paidOrder("SNOLD", "0.53", "2026-12-14 09:30:00"));
    hub().setSerialNo("SNLAST");
    hub().setTradeMoney("9900");
    hub().setTerminalNo("310100000001");  // kept from the last order
    openWallet();
    ASSERT_TRUE(tap("充值订单").ok());
    pass(1);
    ASSERT_TRUE(shows(kRewriteTitle)) << screenText();
    ASSERT_TRUE(tap(kRewriteTitle).ok());
    pass(10);
    EXPECT_EQ(lastSent("check.supply.rights")["str"], "NOSNOLD");
    EXPECT_EQ(lastSent("card.topup.online")["tradeMoney"], "53");
    EXPECT_NE(lastSent("card.topup.online")["supplyTime"], "");
    EXPECT_TRUE(shows("成功充值0.53元到手表余额")) << screenText();
    EXPECT_EQ(card_->balance, 10053u);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].serialNo, "SNOLD");
    EXPECT_EQ(reports()[0].status, "2");
}

// Mended: a re-write that fails offers no retry; its back reports the failure again under its own serial, and the
// later outcome of the same order replaces the earlier one locally.
TEST_F(WalletTest, AFailedRewriteOffersNoRetryAndALaterOutcomeReplacesItLocally) {
    orders_->addOrder(paidOrder("SNOLD", "50.00", "2026-12-14 09:30:00"));
    hub().setTerminalNo("310100000001");
    card_->failWith(0x52, 0x9302);
    openWallet();
    ASSERT_TRUE(tap("充值订单").ok());
    pass(1);
    ASSERT_TRUE(tap(kRewriteTitle).ok());
    pass(10);
    dismissAlerts();
    ASSERT_TRUE(shows("充值失败")) << screenText();
    ASSERT_TRUE(std::dynamic_pointer_cast<RechargeFailedViewController>(nav_->topViewController()));
    EXPECT_FALSE(shows("button: 重试")) << "no retry left";
    ASSERT_TRUE(tap("返回").ok());
    pass(3);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[1].serialNo, "SNOLD");
    EXPECT_EQ(reports()[1].status, "3");
    EXPECT_TRUE(std::dynamic_pointer_cast<RootViewController>(nav_->topViewController()));

    operatorServer().stop();  // the next report is lost on the way
    hub().rechargeStatus("SNOLD", "2", "TAC1");
    settle();
    const auto waiting = store().allUnuploadRechargeRecord();
    ASSERT_EQ(waiting.size(), 1u) << reports().size() << " " << reports().back().status;
    EXPECT_EQ(waiting[0].status, "2");
    EXPECT_EQ(waiting[0].tac, "TAC1");
}

// The first page of orders is asked for as soon as the balance is read, before 充值订单 is chosen; choosing it then
// shows those orders and reads the first page again, the pull's.
TEST_F(WalletTest, TheFirstOrdersAreAskedForRightAfterTheBalance) {
    orders_->addOrder(paidOrder("SNEARLY", "7.00", "2026-12-01 09:00:00"));
    openWallet();
    ASSERT_EQ(sentCount("order.topup.list"), 1u);
    EXPECT_EQ(lastSent("order.topup.list")["pageNum"], "0");
    ASSERT_TRUE(tap("充值订单").ok());
    EXPECT_TRUE(shows("7.00")) << screenText();
    pass(1);
    EXPECT_EQ(sentCount("order.topup.list"), 2u);
    EXPECT_TRUE(shows("7.00")) << screenText();
}

// Mended: the pull-up does not skip a page whose request failed; the pages go "0", "1", "2".
TEST_F(WalletTest, ThePullUpAsksForTheNextPageAgainAfterAFailure) {
    for (int i = 0; i < 25; ++i) orders_->addOrder(paidOrder("SN" + std::to_string(i), "1.00", "2026-12-01 09:00:00"));
    openWallet();
    ASSERT_TRUE(tap("充值订单").ok());
    pass(1);
    EXPECT_EQ(lastSent("order.topup.list")["pageNum"], "0");
    operatorServer().failNext(1);
    ASSERT_TRUE(wallet());
    ASSERT_TRUE(pf::ui::Driver().swipeView(wallet()->tableView(), pf::ui::SwipeUp).ok());
    pass(1);
    dismissAlerts();
    std::vector<std::string> pages;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pf::ui::Driver().swipeView(wallet()->tableView(), pf::ui::SwipeUp).ok());
        pass(1);
        pages.push_back(lastSent("order.topup.list")["pageNum"]);
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"1", "2"}));
}

// The watch's transactions uploaded from an order's row: the envelope kept first in the public store as not uploaded
// and left so whatever the answer (it used to be marked uploaded, where the kept row is never changed); a transport
// failure shows nothing (it showed the network toast), the server's acceptance its toast, its refusal its message.
TEST_F(WalletTest, TheTransactionUploadKeepsItsRowAndShowsOnlyTheServersAnswer) {
    card_->records.push_back(sandbox::SecureElement::makeRecord(4, 200, 0x06, "20261201", "080000"));
    orders_->addOrder(paidOrder("SNW", "50.00", "2026-12-01 09:00:00", "1"));
    openWallet();
    ASSERT_TRUE(tap("充值订单").ok());
    pass(1);
    operatorServer().failNext(1);
    ASSERT_TRUE(tap(kUploadRecordsTitle).ok());
    settle();
    EXPECT_TRUE(toastTexts().empty());
    EXPECT_EQ(alertCount(), 0u);
    ASSERT_TRUE(tap(kUploadRecordsTitle).ok());
    settle();
    EXPECT_EQ(toastTexts(), std::vector<std::string>{kRecordsUploadedText});
    const auto uploaded = orders_->walletTransLogs("1001");
    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(uploaded[0].amount, "200");
    EXPECT_EQ(uploaded[0].transTime, "2026-12-01 08:00:00");
    EXPECT_EQ(uploaded[0].cardNo, "3150000012345678");
    pass(2);  // the toast goes
    operatorServer().on("upload.wallet.trans.log",
                        [](const sandbox::Received&) { return sandbox::Reply::failure("ERR_SERVICE", "交易记录暂不能上传"); });
    ASSERT_TRUE(tap(kUploadRecordsTitle).ok());
    settle();
    EXPECT_EQ(alertText(), "交易记录暂不能上传");
    std::vector<std::string> flags;
    TownpassPublicDBHandler::dbQueue()->inDatabase([&](pf::db::Database& db) {
        auto rows = db.query("SELECT uploaded FROM " + pf::db::Database::quoteIdentifier(TownpassPublicDBHandler::tradeTableName()));
        while (rows && rows->next()) flags.push_back(rows->stringForColumn(0));
    });
    EXPECT_EQ(flags, (std::vector<std::string>{"0", "0", "0"}));
}


// The wallet while a firmware update, offered by the firmware server, holds the band link.
class WalletDuringUpdate : public WalletTest {
protected:
    void SetUp() override {
        WalletTest::SetUp();
        if (HasFatalFailure()) return;
        firmware_ = std::make_unique<sandbox::FirmwareServer>(keys_);
        ASSERT_TRUE(firmware_->start().ok());
        settings_.firmwareServerBase = firmware_->base();
        AppSettings::install(settings_);
        receiver_ = sandbox::FirmwareReceiver::install(*rig_->band);
        rig_->band->info().version = 0x0102;
        TownpassPlartform::saveSetting(kCurrentBandFirmwareVersionKey, pf::Value(std::int64_t{0x0102}));
    }
    void TearDown() override {
        firmware_->stop();
        WalletTest::TearDown();
    }

    // The main page's silent check, answered with the offer (its download starts 0.5 s later).
    void checkFirmware() {
        (void)pf::fs::removeItem(pf::AppPaths::current().inDocuments(kFirmwareImageFile));
        hub().checkVersionShowHUD(false, nullptr);
        settle();
    }
    // Steps on until the download starts, then waits, in real time, until the image has landed: the download is
    // no request that settling waits for, and virtual time moving on meanwhile would reach its deadline.
    void awaitDownload() {
        for (int i = 0; i < 20 && !hub().firmwareHoldsLink(); ++i) {
            loop_->advance(0.1);
            settle();
        }
        ASSERT_TRUE(hub().firmwareHoldsLink());
        const std::string image = pf::AppPaths::current().inDocuments(kFirmwareImageFile);
        waitFor([&] { return pf::fs::exists(image) || !hub().isUpdating; });
    }

    std::unique_ptr<sandbox::FirmwareServer> firmware_;
    std::shared_ptr<sandbox::FirmwareReceiver> receiver_;
};

// Mended faults: opened while an update held the link (the one the main page starts by itself after a start), the
// wallet's read waited in vain, its 30-s check said 连接手表失败, and 固件升级成功 came over it; refreshed during the
// update after an earlier read, it kept the old balance over locked controls and never read again; opened as the
// update began, its read again after the update was replaced by the connection its first read had left waiting, and
// it said 连接手表失败 beside a watch that was there. Each time it says the update is under way, and reads the watch
// once the update has let the link go.
TEST_F(WalletDuringUpdate, SaysTheUpdateIsUnderWayAndReadsTheWatchAfterIt) {
    enum class Road { OpenedDuring, RefreshedDuring, OpenedAsItBegins };
    auto openTheWallet = [this] {
        auto root = open<RootViewController>();
        ASSERT_TRUE(root);
        root->showContent(routes().make<RechargeViewController>(), kTopUpTitle);
        settle();
    };
    // An image whose transfer outlasts the wallet's 30-s connection check.
    firmware_->offer(sandbox::FirmwareServer::Image::Good, sandbox::FirmwareServer::kVersion, 48 * 1024);
    const std::string balance = "手表余额（元）\nlabel: ";
    for (const Road road : {Road::OpenedDuring, Road::RefreshedDuring, Road::OpenedAsItBegins}) {
        SCOPED_TRACE(road == Road::OpenedDuring      ? "opened during the update"
                     : road == Road::RefreshedDuring ? "refreshed during the update"
                                                     : "opened as the update began");
        if (road == Road::RefreshedDuring) {
            ASSERT_NO_FATAL_FAILURE(openWallet());
        }
        ASSERT_NO_FATAL_FAILURE(checkFirmware());
        if (road == Road::OpenedAsItBegins) {
            ASSERT_NO_FATAL_FAILURE(openTheWallet());
        }
        ASSERT_NO_FATAL_FAILURE(awaitDownload());
        if (road == Road::OpenedDuring) {
            ASSERT_NO_FATAL_FAILURE(openTheWallet());
        }
        if (road == Road::RefreshedDuring) {
            ASSERT_TRUE(tap("刷新").ok());
            settle();
        }
        bool failureShown = false, updatingShown = false;
        double held = 0;
        for (; hub().firmwareHoldsLink() && held < 300; held += 1) {
            pass(1);
            failureShown = failureShown || shows(kWatchConnectionFailedText);
            updatingShown = updatingShown || shows(balance + kUpdatingFirmwareText);
        }
        EXPECT_GT(held, RechargeViewController::kConnectionCheckDelay + 1) << "the check fell within the update";
        EXPECT_TRUE(updatingShown);
        pass(RechargeViewController::kConnectionCheckDelay + 1);
        EXPECT_FALSE(failureShown || shows(kWatchConnectionFailedText)) << screenText();
        EXPECT_TRUE(shows(balance + "100.00")) << screenText();
        auto recharge = shown<pf::ui::Button>(kRechargeButtonTitle);
        ASSERT_TRUE(recharge);
        EXPECT_TRUE(recharge->isEnabled());
        EXPECT_EQ(alertText(), kFirmwareUpdatedText);
        dismissAlerts();
        // The next road's update starts from the old version again.
        rig_->band->info().version = 0x0102;
        TownpassPlartform::saveSetting(kCurrentBandFirmwareVersionKey, pf::Value(std::int64_t{0x0102}));
        nav_->popToRootViewController(false);
        pass(1);
    }
    EXPECT_EQ(receiver_->updates(), 3);
}

}  // namespace
}  // namespace Townpass::band

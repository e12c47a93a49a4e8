// End to end: a signed-in user pays orders from an operator page (the home page's web pages pay through the
// H5_PAY action link), the payment application answers, and the order list shows what was paid.
#include <gtest/gtest.h>

#include <sstream>

#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ActionURL.h"
#include "platform/foundation/environment.h"
#include "platform/services/payment_clients.h"
#include "sandbox/account_service.h"
#include "sandbox/order_service.h"
#include "sim/command.h"
#include "sim/runner.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"

namespace {

class PaymentScenario : public testing_support::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        auto& server = operatorServer();
        ASSERT_TRUE(server.loadFixtures(std::string(TOWNPASS_SANDBOX_FIXTURES) + "/operator").ok());
        auto made = sandbox::OrderService::make(1024);
        ASSERT_TRUE(made.ok());
        orders = made.value();
        accounts.install(server);
        userId = accounts.addUser("13800000000", "123456");
        orders->install(server);  // the user signed in on each request's session
        pf::pay::AlipayClient::setMerchantPublicKey(orders->keys().publicKeyPem);
        for (const auto& [id, amount] : {std::pair<const char*, const char*>{"1", "50.00"}, {"2", "20.00"}}) {
            sandbox::Order o;
            o.userId = userId;
            o.orderId = id;
            o.orderNo = std::string("TP00") + id;
            o.name = std::string("市民卡充值") + id;
            o.amount = amount;
            orders->addOrder(o);
        }
        ASSERT_TRUE(Townpass::shell::AppDelegate::sharedAppdelegate().application(pf::ui::Application::shared(), pf::Dict{}));
        runner = std::make_unique<sim::Runner>(*loop_, out, 10.0);
        ASSERT_TRUE(runner->settle());
    }

    // Signs in as the sandbox's user: the server signs the session in, the handset keeps its user.
    void signIn() {
        bool done = false;
        Townpass::Network::POST(settings_.operatorJSONEndpoint(),
                      Townpass::Network::requestEnvelope("user.login", {{"phoneNo", "13800000000"}, {"password", "123456"}}),
                      [&](const Townpass::Reply&) { done = true; }, [&](const pf::net::NetError&) { done = true; });
        waitFor([&] { return done; });
        Townpass::TownpassPlartform::saveSetting(Townpass::kUserIDKey, userId);
        Townpass::TownpassPlartform::saveSetting(Townpass::perUserKey(Townpass::kISUserBound), true);
    }

    // A scenario line; fails the test with the line when it does not go through.
    void run(const std::string& line) {
        auto parsed = sim::parseCommand(line);
        ASSERT_TRUE(parsed && parsed->has_value()) << line;
        auto ran = runner->run(**parsed);
        ASSERT_TRUE(ran.ok()) << line << ": " << ran.error().message << "\n" << runner->screen();
    }

    std::string status(const std::string& orderNo) {
        for (const auto& o : orders->orders(userId))
            if (o.orderNo == orderNo) return o.status;
        return "(none)";
    }

    sandbox::AccountService accounts;
    std::string userId;
    std::shared_ptr<sandbox::OrderService> orders;
    std::ostringstream out;
    std::unique_ptr<sim::Runner> runner;
};

TEST_F(PaymentScenario, AnOrderPaidFromAnOperatorPageShowsPaidAndAFailedOneStaysUnpaid) {
    if (runner->screen().find("有新版本啦") != std::string::npos) run("alert 取消");
    signIn();

    // The operator's page asks to pay the first order with Alipay; its payment application says it is paid.
    ASSERT_TRUE(Townpass::shell::handleActionUrlString("quarn://ACTION=H5_PAY&ORDRNO=TP001&PAYMODEL=2",
                                                Townpass::shell::ActionURLOrigin::OperatorPage));
    run("wait 1");
    auto waiting = pf::pay::AlipayClient::waiting();
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->signatureValid);
    EXPECT_EQ(waiting->tradeNo, "TP001");
    run("pay success");
    run("expect 支付成功！");
    run("alert 确定");
    // The payment service tells the operator server.
    ASSERT_TRUE(orders->notifyPaid("TP001"));

    Townpass::shell::handleAction("USERORDERCARDBUY", "", "0");
    run("wait 1");
    run("expect 市民卡充值1");
    run("expect 已支付");

    // The second order's payment fails: the failure message, and the order stays unpaid.
    ASSERT_TRUE(Townpass::shell::handleActionUrlString("quarn://ACTION=H5_PAY&ORDRNO=TP002&PAYMODEL=2",
                                                Townpass::shell::ActionURLOrigin::OperatorPage));
    run("wait 1");
    run("pay failure");
    run("expect 支付失败，请稍后再试");
    run("expect-not 支付成功！");
    run("alert 确定");
    EXPECT_EQ(status("TP001"), "2");
    EXPECT_EQ(status("TP002"), "1");
    Townpass::shell::handleAction("USERORDERCARDBUY", "", "0");
    run("wait 1");
    run("expect 市民卡充值2");
    run("expect 等待支付");
    // Nothing waits any more.
    auto parsed = sim::parseCommand("pay success");
    EXPECT_FALSE(runner->run(**parsed).ok());
}

// Safe form: the log keeps no phone, card or identity number whole. It holds every request and reply of a sign-in,
// a card added with its holder's identity number (the card list that follows), and a paid order; the numbers
// show only masked.
TEST_F(PaymentScenario, TheLogOfASignInACardAndAPaymentHoldsNoPhoneCardOrIdentityNumber) {
    testing_support::LogCapture log;
    if (runner->screen().find("有新版本啦") != std::string::npos) run("alert 取消");
    signIn();
    run("tab 我的卡片");
    run("tap 添加卡片");
    if (runner->screen().find("继续添加") != std::string::npos) run("alert 继续添加");
    run("type cardNoTextFeild 3104000000000001");
    run("type nickNameTextFeild 通勤卡");
    run("type icCardTextFeild 11010519491231002X");
    run("tap 确定");
    run("expect 卡号添加成功!");
    run("wait 1");
    ASSERT_TRUE(Townpass::shell::handleActionUrlString("quarn://ACTION=H5_PAY&ORDRNO=TP001&PAYMODEL=2",
                                                       Townpass::shell::ActionURLOrigin::OperatorPage));
    run("wait 1");
    run("pay success");
    run("expect 支付成功！");
    run("alert 确定");

    for (const char* whole : {"13800000000", "3104000000000001", "11010519491231002X"})
        EXPECT_FALSE(log.contains(whole)) << whole;
    // What the log shows instead: so the numbers did pass through it.
    EXPECT_TRUE(log.contains("138****0000"));
    EXPECT_TRUE(log.contains("************0001"));
    EXPECT_TRUE(log.contains("user.login") && log.contains("TP001"));
}

}  // namespace

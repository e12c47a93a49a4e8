// Payment on the feature fixture (support/feature_fixture.h): the loopback operator server holding the sandbox's
// orders for a signed-in user, a navigation stack in the key window, and the two payment applications' stand-ins
// answering into the launcher (Alipay through URL opening, WeChat Pay through its response handler).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Classes/Common/Settings.h"
#include "app/payment/OrderPayment.h"
#include "app/payment/Payment.h"
#include "platform/foundation/notification_center.h"
#include "platform/services/payment_clients.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"
#include "sandbox/operator_server.h"
#include "sandbox/order_service.h"
#include "support/feature_fixture.h"

namespace payment_testing {

using testing_support::sourcePath;
namespace payment = Townpass::payment;

// The server's signing key pair: made once (a key takes a while to make) and never changed; each test has its own
// order service holding it.
inline const sandbox::PaymentKeyPair& testKeyPair() {
    static const sandbox::PaymentKeyPair keys = sandbox::PaymentKeyPair::make(1024).value();
    return keys;
}

class PaymentFixture : public testing_support::FeatureScreenFixture {
protected:
    void SetUp() override {
        FeatureScreenFixture::SetUp();
        if (HasFatalFailure()) return;

        orders_ = std::make_shared<sandbox::OrderService>(testKeyPair());
        server_ = &operatorServer();
        user_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        orders_->install(*server_, [user = user_](const sandbox::Received&) { return user; });
        Townpass::TownpassPlartform::saveSetting(Townpass::kUserIDKey, user_);
        Townpass::TownpassPlartform::saveSetting(Townpass::perUserKey(Townpass::kISUserBound), true);

        pf::pay::AlipayClient::setMerchantPublicKey(orders_->keys().publicKeyPem);
        pf::pay::setApplicationURLHandler([](const std::string& url) {
            pf::pay::AlipayClient::processOrderWithPaymentResult(url, payment::handleAliPayResult);
            return true;
        });
        pf::pay::WeChatClient::setResponseHandler([](const pf::pay::WeChatResponse& response) {
            payment::handleWeChatPayResult(response.errCode, response.errStr);
        });

        nav_ = pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
        show(nav_);
        auto& center = pf::NotificationCenter::defaultCenter();
        observations_.push_back(center.subscribe(payment::kPaySuccessNotification,
                                                 [this](const pf::Notification&) { posted_.push_back("success"); }));
        observations_.push_back(center.subscribe(payment::kPayFailedNotification, [this](const pf::Notification&) {
            posted_.push_back("failed with " + std::to_string(pf::ui::AlertView::visibleAlerts().size()) +
                              " alerts up");
        }));
        observations_.push_back(center.subscribe(payment::kConfirmPaySuccessNotification,
                                                 [this](const pf::Notification&) { posted_.push_back("confirm"); }));
        loop_->runUntilIdle();
    }

    // Lets the application settle (settle()) and checks that the server has seen at least `n` requests.
    void waitForRequests(std::size_t n) {
        settle();
        ASSERT_GE(server_->received().size(), n);
    }

    // An order of this test's user.
    sandbox::Order order(sandbox::Order::Kind kind, const std::string& id, const std::string& amount,
                         const std::string& status = "1", const std::string& cardType = "") {
        sandbox::Order o;
        o.kind = kind;
        o.userId = user_;
        o.orderId = id;
        o.orderNo = "NO" + id;
        o.name = "订单" + id;
        o.amount = amount;
        o.status = status;
        o.cardType = cardType;
        orders_->addOrder(o);
        return o;
    }

    // The parameter object of the server's `i`-th request.
    JSON sent(std::size_t i) const { return server_->received().at(i).envelope["parameters"][0]; }

    std::shared_ptr<sandbox::OrderService> orders_;
    sandbox::OperatorServer* server_ = nullptr;  // operatorServer()
    std::string user_;
    std::shared_ptr<pf::ui::NavigationController> nav_;
    std::vector<pf::Subscription> observations_;
    std::vector<std::string> posted_;
};

}  // namespace payment_testing

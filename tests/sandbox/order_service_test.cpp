// The sandbox's orders: who asks is the user signed in on the session, the payment data carries a key that signs
// what its public half verifies, lists come in pages, and only waiting orders can be deleted.
#include "sandbox/order_service.h"

#include <atomic>

#include <gtest/gtest.h>

#include "platform/crypto/crypto.h"
#include "sandbox/sealing.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Answer;
using testing::envelope;
using testing::openReply;
using testing::postTo;
using testing::testKeys;

class OrderServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto keys = PaymentKeyPair::make(1024);
        ASSERT_TRUE(keys.ok());
        orders_ = std::make_unique<OrderService>(keys.value());
        orders_->install(server_);
        server_.on("user.login", [](const Received&) { return Reply::ok({{"userObj", {{"id", "7"}}}}); });
        ASSERT_TRUE(server_.start().ok());
        for (int i = 0; i < 12; ++i) {
            Order o;
            o.userId = i == 11 ? "8" : "7";
            o.orderId = std::to_string(i);
            o.orderNo = "NO" + std::to_string(i);
            o.name = "订单";
            o.amount = "1.00";
            o.status = i == 0 ? "2" : "1";
            orders_->addOrder(o);
        }
    }

    Json call(const std::string& method, Json parameter) {
        httplib::Headers headers;
        if (!cookie_.empty()) headers.emplace("Cookie", cookie_);
        Answer a = postTo(server_.port(), "/ac/ps", seal(envelope(method, std::move(parameter), ""), testKeys().bodyKey),
                          std::move(headers));
        if (!a.setCookie.empty()) cookie_ = a.setCookie.substr(0, a.setCookie.find(';'));
        return openReply(a, testKeys().bodyKey);
    }

    OperatorServer server_{testKeys()};
    std::unique_ptr<OrderService> orders_;
    std::string cookie_;
};

// The sandbox program makes its key when something first needs it, not while it starts (a start spent no processor
// on a key it may never use): made once, told once, and a key no longer wanted stops being made.
TEST(PaymentKeys, MadeAtFirstUseOnceAndStoppedWhenNotWanted) {
    int told = 0;
    std::string toldPem;
    auto service = OrderService::makeOnFirstUse(1024, [&](const pf::Result<PaymentKeyPair>& made) {
        ++told;
        toldPem = made ? made->publicKeyPem : "";
    });
    EXPECT_EQ(told, 0) << "no key is made before something needs it";
    EXPECT_FALSE(service->keyError());
    const std::string pem = "-----BEGIN PRIVATE KEY-----\n" + service->keys().privateKeyText + "\n-----END PRIVATE KEY-----\n";
    auto signature = pf::crypto::rsaSign(pem, "order", pf::crypto::RsaDigest::Sha1);
    ASSERT_TRUE(signature.ok());
    EXPECT_TRUE(pf::crypto::rsaVerify(service->keys().publicKeyPem, "order", *signature, pf::crypto::RsaDigest::Sha1));
    EXPECT_EQ(told, 1);
    EXPECT_EQ(toldPem, service->keys().publicKeyPem);

    const std::atomic<bool> stop{true};
    auto stopped = PaymentKeyPair::make(2048, &stop);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().message, "the RSA key was not wanted any more");
    // A service whose key is no longer wanted makes none, and says so.
    auto unwanted = OrderService::makeOnFirstUse(4096);
    unwanted->stopMakingKeys();
    ASSERT_TRUE(unwanted->keyError());
    EXPECT_TRUE(unwanted->keys().publicKeyPem.empty());
}

TEST_F(OrderServiceTest, NobodySignedInIsRefusedAndTheSessionsUserIsServed) {
    EXPECT_EQ(call("base.pay.config", {{"clazz", "CommonOrder"}, {"ordrNo", "NO1"}, {"userId", "7"}})["result"],
              "ERR_AUTH") << "the user id a request names is not who is signed in";
    call("user.login", {{"clazz", "UserLogin"}});
    Json pay = call("base.pay.config", {{"clazz", "CommonOrder"}, {"ordrNo", "NO1"}});
    ASSERT_EQ(pay["result"], "OK");
    // The key signs what its public half verifies.
    const std::string pem = "-----BEGIN PRIVATE KEY-----\n" + pay["msg"]["privateKey"].get<std::string>() +
                            "\n-----END PRIVATE KEY-----\n";
    auto signature = pf::crypto::rsaSign(pem, "order", pf::crypto::RsaDigest::Sha1);
    ASSERT_TRUE(signature.ok());
    EXPECT_TRUE(pf::crypto::rsaVerify(orders_->keys().publicKeyPem, "order", *signature, pf::crypto::RsaDigest::Sha1));
    // Another user's order and a paid order are not paid again.
    EXPECT_EQ(call("base.pay.config", {{"clazz", "CommonOrder"}, {"ordrNo", "NO11"}})["result"], "ERR_ORDER");
    EXPECT_EQ(call("base.pay.config", {{"clazz", "CommonOrder"}, {"ordrNo", "NO0"}})["result"], "ERR_ORDER");
}

TEST_F(OrderServiceTest, ListsComeInPagesAndOnlyWaitingOrdersAreDeleted) {
    call("user.login", {{"clazz", "UserLogin"}});
    Json first = call("nfc.order.list", {{"clazz", "NfcOrdLstReq"}, {"pageNo", "0"}});
    Json second = call("nfc.order.list", {{"clazz", "NfcOrdLstReq"}, {"pageNo", "1"}});
    EXPECT_EQ(first["msg"]["nfcOrdLstDtlLst"].size(), 10u);
    EXPECT_EQ(second["msg"]["nfcOrdLstDtlLst"].size(), 1u);
    EXPECT_EQ(first["msg"]["nfcOrdLstDtlLst"][0]["orderStatus"], "2");

    EXPECT_EQ(call("prepay.order.del", {{"clazz", "CommonIdObj"}, {"id", "0"}})["result"], "ERR_ORDER");
    EXPECT_EQ(call("prepay.order.del", {{"clazz", "CommonIdObj"}, {"id", "11"}})["result"], "ERR_ORDER");
    EXPECT_EQ(call("prepay.order.del", {{"clazz", "CommonIdObj"}, {"id", "1"}})["result"], "OK");
    EXPECT_EQ(orders_->orders("7").size(), 10u);
    EXPECT_TRUE(orders_->notifyPaid("NO2"));
    EXPECT_FALSE(orders_->notifyPaid("NO2"));
}

// Mended fault: an order whose payment data had gone out was deleted, and the payment made meanwhile was told for an
// order that had gone. It is kept until it is paid or the payment's time has passed.
TEST_F(OrderServiceTest, AnOrderBeingPaidIsNotDeletedUntilItsPaymentTimeHasPassed) {
    std::atomic<double> now{1.8e9};
    orders_->setClock([&now] { return now.load(); });
    call("user.login", {{"clazz", "UserLogin"}});
    const auto pay = [&](const char* no) { return call("base.pay.config", {{"clazz", "CommonOrder"}, {"ordrNo", no}}); };
    const auto remove = [&](const char* id) {
        return call("prepay.order.del", {{"clazz", "CommonIdObj"}, {"id", id}})["result"];
    };
    ASSERT_EQ(pay("NO1")["result"], "OK");
    ASSERT_EQ(pay("NO2")["result"], "OK");
    now = now + OrderService::kPaymentOpenSeconds - 1;
    EXPECT_EQ(remove("1"), "ERR_ORDER");
    EXPECT_TRUE(orders_->notifyPaid("NO1")) << "the payment made meanwhile lands on its order";
    EXPECT_EQ(remove("1"), "ERR_ORDER") << "and a paid order stays";
    now = now + 1;
    EXPECT_EQ(remove("2"), "OK") << "a payment not made in its time holds the order no more";
    EXPECT_EQ(remove("3"), "OK") << "an order never handed out for payment";
}

// Each row names the order's own card: the watch's for a watch top-up, none for a card purchase (the card is made
// once paid). Mended fault: every card purchase and watch top-up named the sample card 3101000012345678.
TEST_F(OrderServiceTest, EachRowNamesItsOwnCard) {
    Order watch{Order::Kind::TopUp, "7", "w", "TPW", "手表充值", "50.00"};
    watch.cardNo = "3150000012345678";
    orders_->addOrder(watch);
    orders_->addOrder({Order::Kind::CardPurchase, "7", "p", "CMP", "我的定制卡", "40.00", "1", "DIY"});
    call("user.login", {{"clazz", "UserLogin"}});
    Json topUps = call("nfc.order.list", {{"clazz", "NfcOrdLstReq"}, {"pageNo", "1"}});
    ASSERT_EQ(topUps["msg"]["nfcOrdLstDtlLst"].size(), 2u);
    EXPECT_EQ(topUps["msg"]["nfcOrdLstDtlLst"][1]["cardNo"], "3150000012345678");
    Json purchases = call("order.card.buy.list", {{"clazz", "OrderCardBuyObj"}, {"pageIndex", "0"}});
    ASSERT_EQ(purchases["msg"]["orderCardBuyLst"].size(), 1u);
    EXPECT_EQ(purchases["msg"]["orderCardBuyLst"][0]["cardNo"], "");
}

// Mended faults: a leisure order settled whole by a redeem code (nothing paid) said it was paid with 支付宝, and so
// did an order paid with WeChat Pay. The payment service's notice tells the channel: the order number from Alipay,
// the prepay id from WeChat Pay.
TEST_F(OrderServiceTest, EachOrderRowSaysWhatItWasPaidWith) {
    orders_->addOrder({Order::Kind::Leisure, "7", "free", "YCF", "惠民休闲年卡", "0.00"});
    orders_->addOrder({Order::Kind::Leisure, "7", "paid", "YCP", "惠民休闲年卡", "98.00"});
    orders_->addOrder({Order::Kind::Leisure, "7", "weChat", "YCW", "惠民休闲年卡", "98.00"});
    call("user.login", {{"clazz", "UserLogin"}});
    EXPECT_EQ(call("yc.order.pay", {{"clazz", "LeisureYcPayCheck"}, {"orderId", "free"}})["msg"]["resCode"], "9");
    EXPECT_TRUE(orders_->notifyPaid("YCP"));
    EXPECT_TRUE(orders_->notifyPaid("wxYCW"));
    Json rows = call("yearcard.order.list", {{"clazz", "YearcardOrdLstReq"}, {"pageNum", "0"}})["msg"]["orderYearcardSmpList"];
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["payModelStr"], "无需支付");
    EXPECT_EQ(rows[1]["payModelStr"], "支付宝");
    EXPECT_EQ(rows[2]["payModelStr"], "微信支付");
    EXPECT_EQ(rows[2]["payModel"], "3");
}

}  // namespace
}  // namespace sandbox

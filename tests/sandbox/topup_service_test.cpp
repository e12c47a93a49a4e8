// The sandbox's watch top-ups: an order within the purse's cap, paid when the payment service says so, listed
// newest first, re-writable until reported written, written into the watch once, and the watch's transactions
// taken whole and each once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/order_service.h"
#include "sandbox/sealing.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Answer;
using testing::envelope;
using testing::openReply;
using testing::postTo;
using testing::testKeys;

// Every order of a test is made at this one instant, so the lists' newest-first order has to come
// from the order of making, not from the created times.
constexpr double kNow = 1797220800.0;  // 2026-12-14 12:00:00 at UTC+8

// Requests travel the whole road: sealed, posted to a running server and opened again. The tests
// also hold the service itself, to report payments and to look at what was kept behind the
// replies.
class TopUpServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto keys = PaymentKeyPair::make(1024);
        ASSERT_TRUE(keys.ok());
        orders_ = std::make_unique<OrderService>(keys.value());
        orders_->setClock([] { return kNow; });
        // The user is looked up at each request, so a test that changes user_ changes who asks
        // from the next call on, with nothing installed again.
        orders_->install(server_, [this](const Received&) { return user_; });
        ASSERT_TRUE(server_.start().ok());
    }

    // Seals and opens with the same body key the server was built with. What comes back is the
    // whole reply, so the callers read both "result" and "msg" from it.
    Json call(const std::string& method, Json parameter) {
        Answer a = postTo(server_.port(), "/ac/ps", seal(envelope(method, std::move(parameter), ""), testKeys().bodyKey));
        return openReply(a, testKeys().bodyKey);
    }

    // Amount and balance are whole fen as text: "5000" is kept as "50.00" and the default balance
    // "10000" as "100.00". The userId sent stays "7" whatever user_ is, so emptying user_ tests
    // the session and not the parameter.
    Json order(const std::string& amount, const std::string& balance = "10000", const std::string& channel = "2") {
        return call("topup.add.order", {{"clazz", "TopupOrdBse"}, {"cardNo", "3150000012345678"}, {"cardOldBal", balance},
                                        {"cardType", "18"}, {"payModle", channel}, {"tradeMoney", amount},
                                        {"userId", "7"}, {"uuid", "device-1"}});
    }
    Json byNumber(const std::string& method, const std::string& orderNo) {
        return call(method, {{"clazz", "CommonStr"}, {"str", orderNo}});
    }
    // The watch's report names the order by its serial number, not its order number. Status "2"
    // reports a write that succeeded and "3" one that failed. The list travels as a string with
    // "_" before the array, not as nested JSON.
    Json report(const std::string& serialNo, const std::string& status) {
        const std::string item = R"({"cardNo":"3150000012345678","cardTradeNo":"0005","clazz":"TopupUpReq","serialNo":")" +
                                 serialNo + R"(","status":")" + status + R"(","tac":""})";
        return call("order.update.for.write",
                    {{"clazz", "TopupUpReqLst"}, {"userId", "7"}, {"uuid", "device-1"}, {"topupUpReqs", "_[" + item + "]"}});
    }
    // Pages count from "0", and the number travels as text.
    Json page(const std::string& pageNum) {
        return call("order.topup.list", {{"clazz", "OrdLstReq"}, {"pageNum", pageNum}, {"userId", "7"}, {"uuid", "d"}});
    }

    OperatorServer server_{testKeys()};
    std::unique_ptr<OrderService> orders_;
    // Empty stands for a request without a signed-in user, which is answered ERR_AUTH.
    std::string user_ = "7";
};

TEST_F(TopUpServiceTest, AnOrderWithinTheCapIsMadeWithItsSerialTerminalAndPaymentData) {
    const Json made = order("5000");
    ASSERT_EQ(made["result"], "OK") << made.dump();
    const Json& msg = made["msg"];
    EXPECT_EQ(msg["terminalNo"], "310100000001");
    // The two numbers must differ because each has its own use: payment and status go by orderNo,
    // the write into the watch by serialNo.
    EXPECT_NE(msg["serialNo"], msg["orderNo"]);
    EXPECT_EQ(msg["payConfig"]["privateKey"], orders_->keys().privateKeyText);
    EXPECT_EQ(msg["payConfig"]["prepayId"], "wx" + msg["orderNo"].get<std::string>());
    const auto kept = orders_->orders("7");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].amount, "50.00");
    EXPECT_EQ(kept[0].cardBalMoney, "100.00");
    EXPECT_EQ(kept[0].createdTime, "2026-12-14 12:00:00");

    // Exactly the cap is taken; a fen more, no amount, another channel or another user is refused.
    EXPECT_EQ(order("90000")["result"], "OK");
    // One fen over the cap (100.00 + 900.01 = 1000.01), no amount, a part of a fen, and a channel
    // that top-ups do not take. The 90000 accepted above brings the balance to exactly 1000.00,
    // and the unpaid 50.00 order made before it does not count towards the cap.
    struct Case {
        const char *amount, *balance, *channel;
    };
    for (const Case& c : {Case{"90001", "10000", "2"}, Case{"0", "10000", "2"}, Case{"0.5", "10000", "2"},
                          Case{"100", "10000", "1"}})
        EXPECT_EQ(order(c.amount, c.balance, c.channel)["result"], "ERR_PARAM") << c.amount << " " << c.channel;
    user_ = "";
    EXPECT_EQ(order("100")["result"], "ERR_AUTH");
}

TEST_F(TopUpServiceTest, TheOrderIsPaidWhenThePaymentServiceSaysSoByNumberOrWeChatPrepayId) {
    const std::string alipay = order("5000")["msg"]["orderNo"];
    const std::string weChat = order("100", "10000", "3")["msg"]["orderNo"];
    EXPECT_EQ(byNumber("check.order.status", alipay)["result"], "1");
    EXPECT_TRUE(orders_->notifyPaid(alipay));
    EXPECT_TRUE(orders_->notifyPaid("wx" + weChat));
    // A second notice for the same order returns false and leaves it paid, as the status "2" below
    // shows.
    EXPECT_FALSE(orders_->notifyPaid(alipay));
    EXPECT_EQ(byNumber("check.order.status", alipay)["result"], "2");
    EXPECT_EQ(byNumber("check.order.status", weChat)["result"], "2");
    EXPECT_EQ(byNumber("check.order.status", "nothing")["result"], "ERR_ORDER");
}

// An order paid may be written once: re-writable until a write is reported written, and no MAC2 after that; a
// later failure report does not take the written status back.
TEST_F(TopUpServiceTest, AReportedWriteEndsTheOrdersRewritesAndStaysWritten) {
    const Json msg = order("5000")["msg"];
    const std::string orderNo = msg["orderNo"], serialNo = msg["serialNo"];
    EXPECT_EQ(byNumber("check.supply.rights", orderNo)["resultMsg"], "订单未支付");
    orders_->notifyPaid(orderNo);
    EXPECT_EQ(byNumber("check.supply.rights", orderNo)["result"], "OK");
    // A failed write is recorded and shown in the list, yet the order keeps its right to be
    // written again.
    ASSERT_EQ(report(serialNo, "3")["result"], "OK");
    EXPECT_EQ(page("0")["msg"]["ordTPSmpList"][0]["topupStatusStr"], "写卡失败");
    EXPECT_EQ(byNumber("check.supply.rights", orderNo)["result"], "OK");
    ASSERT_EQ(report(serialNo, "2")["result"], "OK");
    // The late failure is answered OK, but the row still shows success. The row's topupStatus is a
    // code of its own: a reported "2" is listed as "1".
    ASSERT_EQ(report(serialNo, "3")["result"], "OK");
    const Json row = page("0")["msg"]["ordTPSmpList"][0];
    EXPECT_EQ(row["topupStatus"], "1");
    EXPECT_EQ(row["topupStatusStr"], "写卡成功");
    EXPECT_EQ(byNumber("check.supply.rights", orderNo)["result"], "ERR_WRITTEN");
    // Serial, balance and amount repeat those of the order, which is paid and already written. Any
    // result but OK satisfies the check, so it does not pin the refusal's code.
    const Json mac2 = call("card.topup.online", {{"userId", "7"}, {"serialNo", serialNo}, {"asn", "1011"},
                                                 {"cardTradeNo", "0005"}, {"rndnumber2", "01020304"},
                                                 {"mac1", "01020304"}, {"cardOldBal", "10000"},
                                                 {"tradeMoney", "5000"}, {"hostDate", "20261214"},
                                                 {"hostTime", "120000"}});
    EXPECT_NE(mac2["result"], "OK");
}

TEST_F(TopUpServiceTest, TheListIsTheUsersWatchTopUpsNewestFirstInPagesOfTen) {
    // Amounts rise from 1.00 to 12.00, so the first row of page 0 must be the last order made,
    // 12.00.
    for (int i = 1; i <= 12; ++i) order(std::to_string(i * 100));
    // Added directly to the same user, past the top-up request. It must not show up: the pages
    // hold 10 + 2 rows, the twelve watch top-ups alone.
    Order card;  // a card top-up of the other list
    card.userId = "7";
    card.orderNo = "CARD";
    orders_->addOrder(card);
    const Json first = page("0")["msg"]["ordTPSmpList"];
    ASSERT_EQ(first.size(), 10u);
    EXPECT_EQ(first[0]["transMoney"], "12.00");
    EXPECT_EQ(first[0]["cardBalMoney"], "100.00");
    EXPECT_EQ(first[0]["statusStr"], "等待支付");
    EXPECT_EQ(page("1")["msg"]["ordTPSmpList"].size(), 2u);
    // A page past the end is an empty list and no error, while a page number that is not a number
    // is refused.
    EXPECT_EQ(page("2")["msg"]["ordTPSmpList"].size(), 0u);
    EXPECT_EQ(page("x")["result"], "ERR_PARAM");
}

TEST_F(TopUpServiceTest, TheWatchsTransactionsAreTakenWholeAndEachOnce) {
    // The records go as text inside the parameter, an array with "l" before it; the result alone
    // is returned.
    const auto upload = [this](const std::string& text) {
        return call("upload.wallet.trans.log",
                    {{"clazz", "WalletTransLogLst"}, {"userId", "7"}, {"walletTransLogs", text}})["result"];
    };
    const std::string one = R"({"clazz":"WalletTransLog","amount":"200","cardNo":"315","transTime":"2026-12-01 08:00:00","transType":"06","sourceData":"00AB"})";
    EXPECT_EQ(upload("l[" + one + "]"), "OK");
    // Sending the same record again is answered OK and not stored twice, so a repeated upload does
    // no harm.
    EXPECT_EQ(upload("l[" + one + "]"), "OK");
    EXPECT_EQ(orders_->walletTransLogs("7").size(), 1u);
    EXPECT_EQ(orders_->walletTransLogs("7")[0].transTime, "2026-12-01 08:00:00");
    // In turn: no "l" before the array, an object in place of the array, an element that is not an
    // object, and a good record followed by one without its fields, which refuses the whole
    // upload.
    for (const std::string& bad : std::vector<std::string>{"[" + one + "]", "l{}", "l[1]", "l[" + one + ",{\"clazz\":\"WalletTransLog\"}]"})
        EXPECT_EQ(upload(bad), "ERR_PARAM") << bad;
    EXPECT_EQ(orders_->walletTransLogs("7").size(), 1u);
}

// The order is paid and reported written before the state is taken, so the restored copy must
// carry the outcome as well as the order. The second service has a key pair of its own; the kept
// orders do not depend on sharing the first one's.
TEST_F(TopUpServiceTest, TheStateKeepsAWatchTopUpsSerialCardAndWriteStatus) {
    const Json msg = order("5000")["msg"];
    orders_->notifyPaid(msg["orderNo"]);
    report(msg["serialNo"], "2");
    auto keys = PaymentKeyPair::make(1024);
    ASSERT_TRUE(keys.ok());
    OrderService again(keys.value());
    ASSERT_TRUE(again.restore(orders_->state()));
    const auto kept = again.orders("7");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].serialNo, msg["serialNo"]);
    EXPECT_EQ(kept[0].cardNo, "3150000012345678");
    EXPECT_EQ(kept[0].topupStatus, "1");
}

}  // namespace
}  // namespace sandbox

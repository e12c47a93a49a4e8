// The watch top-up's rules without screens: money as decimals in fen, the amounts offered under the purse's cap,
// the confirm's verdicts, the wallet's offers on an order row and the texts sent to the server.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/band/screens/TopUpOrders.h"
#include "app/band/screens/WriteScreens.h"
#include "platform/foundation/value.h"

namespace Townpass::band {
namespace {

// Safe form: amounts are read as decimals, never floats (0.53 yuan is 53 fen, where a float gives 52).
TEST(TopUpMoney, YuanTextsAreReadAsDecimalFen) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"50元", 5000}, {"0.53", 53},   {"50.00", 5000}, {"1.5", 150},      {"0.999", 99},
        {" 12", 1200},  {"1000元", 100000}, {"", std::nullopt}, {"元", std::nullopt}, {"-1", std::nullopt},
        {"1234567890123", std::nullopt},
    };
    for (const auto& [text, fen] : cases) EXPECT_EQ(fenFromYuan(text), fen) << text;
    EXPECT_EQ(yuanText(5000), "50.00");
    EXPECT_EQ(yuanText(53), "0.53");
    EXPECT_EQ(topUpSucceededText("5000"), "成功充值50.00元到手表余额");
}

TEST(TopUpMoney, TheAmountsOfferedStayWithinTheCap) {
    const auto empty = topUpAmounts(0);
    ASSERT_EQ(empty.size(), 21u);
    EXPECT_EQ(empty[0], "1元");
    EXPECT_EQ(empty[1], "50元");
    EXPECT_EQ(empty[20], "1000元");
    EXPECT_EQ(topUpAmounts(95000), (std::vector<std::string>{"1元", "50元"}));
    for (std::int64_t balance : {95001, 97000, 100000, 120000})
        EXPECT_EQ(topUpAmounts(balance), std::vector<std::string>{"1元"}) << balance;
}

TEST(TopUpMoney, TheConfirmChecksTheChannelTheAmountAndTheCapInThatOrder) {
    struct Case {
        long channel;
        std::int64_t amount, balance;
        TopUpVerdict verdict;
    };
    for (const Case& c : {Case{2, 5000, 0, TopUpVerdict::NoChannel}, Case{-1, 0, 0, TopUpVerdict::NoChannel},
                          Case{0, 0, 0, TopUpVerdict::NoAmount}, Case{1, 100, 99950, TopUpVerdict::OverCap},
                          Case{0, 100000, 0, TopUpVerdict::Order}, Case{1, 5000, 95000, TopUpVerdict::Order}})
        EXPECT_EQ(judgeTopUp(c.channel, c.amount, c.balance), c.verdict) << c.channel << " " << c.amount;
}

// The re-write offer first (made today, the watch still at the balance of then), else the upload for "1" or "4".
TEST(WalletOffers, TheRewriteComesBeforeTheUpload) {
    const auto order = [](const char* created, const char* status, const char* balance) {
        TopUpOrder o;
        o.createdTime = created;
        o.topupStatus = status;
        o.cardBalMoney = balance;
        return o;
    };
    struct Case {
        TopUpOrder order;
        std::optional<std::int64_t> shown;
        OrderOffer offer;
    };
    const Case cases[] = {
        {order("2026-12-14 09:00:00", "1", "100.00"), 10000, OrderOffer::Rewrite},
        {order("2026-12-14 09:00:00", "", "100"), 10000, OrderOffer::Rewrite},
        {order("2026-12-14 09:00:00", "1", "100.00"), 15000, OrderOffer::Upload},
        {order("2026-12-14 09:00:00", "", "100.00"), std::nullopt, OrderOffer::None},
        {order("2026-12-13 09:00:00", "4", "100.00"), 10000, OrderOffer::Upload},
        {order("2026-12-13 09:00:00", "2", "100.00"), 10000, OrderOffer::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orderOffer(c.order, "2026-12-14", c.shown), c.offer) << c.order.createdTime << " " << c.order.topupStatus;
}

// A wallet order row as its cell draws it: the amount read into fen and shown with two decimals (as received when it
// does not read), the texts with their captions, and the button the rules give.
TEST(WalletOrderRows, TheRowOfAnOrder) {
    const auto order = [](const char* money, const char* status, const char* balance) {
        TopUpOrder o;
        o.createdTime = "2026-12-14 09:00:00";
        o.cardNo = "3150";
        o.statusStr = "已支付";
        o.topupStatusStr = "写卡失败";
        o.transMoney = money;
        o.topupStatus = status;
        o.cardBalMoney = balance;
        return o;
    };
    const struct {
        TopUpOrder order;
        std::optional<std::int64_t> shown;
        bool paidUnwritten;
        std::optional<std::int64_t> fen;
        const char* amount;
        OrderOffer offer;
    } cases[] = {
        {order("50.00", "1", "100.00"), 10000, false, 5000, "金额：50.00元", OrderOffer::Rewrite},
        {order("50", "1", "100.00"), 15000, false, 5000, "金额：50.00元", OrderOffer::Upload},
        {order("0.5", "2", "100.00"), std::nullopt, false, 50, "金额：0.50元", OrderOffer::None},
        {order("", "2", "100.00"), std::nullopt, true, std::nullopt, "金额：元", OrderOffer::Rewrite},
        {order("五十", "4", ""), std::nullopt, false, std::nullopt, "金额：五十元", OrderOffer::Upload},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order.transMoney);
        const WalletOrderRow row = walletOrderRow(c.order, "2026-12-14", c.shown, c.paidUnwritten);
        EXPECT_EQ(row.amountFen, c.fen);
        EXPECT_EQ(row.amountText, c.amount);
        EXPECT_EQ(row.offer, c.offer);
        EXPECT_EQ(row.time, "时间：2026-12-14 09:00:00");
        EXPECT_EQ(row.cardNo, "卡号：3150");
        EXPECT_EQ(row.status, "订单状态：已支付");
        EXPECT_EQ(row.writeStatus, "写卡状态：写卡失败");
    }
}

TEST(WalletTexts, TheWatchsTransactionsAreSentAsOneListText) {
    const pf::Dict record{{"TradeAmount", std::string("200")},  {"TradeDate", std::string("20261201")},
                          {"TradeTime", std::string("080102")}, {"TradeTypeStr", std::string("06")},
                          {"TradeOriginalData", std::string("00AB")}, {"TradeMoney", std::string("-2.00元")}};
    EXPECT_EQ(walletTransLogs({record, record}, "315"),
              R"(l[{"clazz":"WalletTransLog","amount":"200","cardNo":"315","transTime":"2026-12-01 08:01:02","transType":"06","sourceData":"00AB"},)"
              R"({"clazz":"WalletTransLog","amount":"200","cardNo":"315","transTime":"2026-12-01 08:01:02","transType":"06","sourceData":"00AB"}])");
    EXPECT_EQ(transactionTime("20261201", "080102", '.'), "2026.12.01 08:01:02");
    EXPECT_EQ(transactionTime("2026121", "080102"), "");
}

}  // namespace
}  // namespace Townpass::band

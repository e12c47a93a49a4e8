// The watch top-up with the operator's server: money in fen, the amounts offered and the purse's cap, the rules of
// the wallet's order rows, and the methods of the top-up (the order list, the re-write check, the upload of the
// watch's transactions, the order, its payment check and the report of writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "app/band/data/RechargeRecord.h"
#include "platform/foundation/value.h"

namespace Townpass::band {

// The title of the top-up's screens.
inline constexpr const char* kTopUpTitle = "充值";

// ---- money: fen inside, yuan with two decimals on screen and towards the payment
inline constexpr std::int64_t kPurseCapFen = 100000;  // the e-purse holds at most 1000.00 yuan
inline constexpr std::int64_t kAmountStepFen = 5000;  // the offered amounts after the first go up by 50 yuan

// The leading decimal number of a text of yuan ("50元", "0.53", " 12.5") in fen, read as a decimal: digits after the
// second decimal are dropped (truncated toward zero). None without a leading number, for a negative one, or for more
// than twelve whole digits.
std::optional<std::int64_t> fenFromYuan(std::string_view text);
// "%.2f" of the fen as yuan: 5000 -> "50.00", 53 -> "0.53".
std::string yuanText(std::int64_t fen);

// The amounts offered for a purse holding `balanceFen`: "1元", then "50元", "100元", ... as long as the balance and
// the amount stay within the cap.
std::vector<std::string> topUpAmounts(std::int64_t balanceFen);

inline constexpr const char* kChooseChannelText = "请选择支付方式";
inline constexpr const char* kChooseAmountText = "请选择充值金额";
inline constexpr const char* kOverCapText = "抱歉，您的卡内余额加上充值金额超过1000.00元，请重新选择充值金额";
// What a confirm of the channel screen does: refuse with its text, or order the amount.
enum class TopUpVerdict { NoChannel, NoAmount, OverCap, Order };
TopUpVerdict judgeTopUp(long channel, std::int64_t amountFen, std::int64_t balanceFen);

// ---- top-ups paid on this handset
// The serial numbers of the top-ups paid on this handset whose write has not ended written or unsure (none, or
// failed), oldest first, at most kPaidTopUpsKept of them: each keeps its way on to the write on the wallet's order
// list.
inline const SettingKey<pf::Array> kPaidTopUpSerialsKey{"kPaidTopUpSerialsKey"};
inline constexpr std::size_t kPaidTopUpsKept = 20;
void notePaidTopUp(const std::string& serialNo);
void noteTopUpWritten(const std::string& serialNo);
bool isPaidTopUpUnwritten(const std::string& serialNo);
// A payment answered success away from the channel screen (the person left it while the payment application was
// open): when it paid the unpaid top-up, that order is paid for the application, kept for its write (the channel
// screen's next visit goes on to it, the wallet's order list offers it) and the person is told so.
inline constexpr const char* kTopUpPaidUnwrittenText =
    "手表充值已支付，但尚未写入手表。请到充值页面的充值订单中点击“重新写卡”。";
void takePaidTopUpElsewhere();
// Another top-up confirmed while the unpaid one could not be closed: nothing is ordered.
inline constexpr const char* kUnpaidTopUpOpenText = "您还有一笔未支付的充值订单暂时无法关闭，请稍后再试。";

// ---- the wallet's order rows
// One top-up order of "order.topup.list" (every value text; a missing one reads "").
struct TopUpOrder {
    std::string createdTime, cardNo, statusStr, topupStatusStr, topupStatus, transMoney, cardBalMoney, orderNo,
        serialNo;
};
// What an order row offers: a re-write of a paid order the watch does not hold yet, or the upload of the watch's
// transactions.
enum class OrderOffer { None, Rewrite, Upload };
// The re-write first: the order was paid on this handset and its write has not ended written or unsure
// (`paidUnwritten`), or it was
// made today ("yyyy-MM-dd" in its time) and the watch still holds the balance it had then (the balance read from
// the watch on this screen, none when it was not read, equals its "cardBalMoney"); else the upload for a
// "topupStatus" of "1" or "4".
OrderOffer orderOffer(const TopUpOrder& order, const std::string& today, std::optional<std::int64_t> shownBalanceFen,
                      bool paidUnwritten = false);

// What a wallet order row shows, the cell drawing only this: the order's texts, its amount in fen (none when
// "transMoney" does not read as yuan: the text shows as received) and the button it offers.
struct WalletOrderRow {
    std::string time, cardNo, amountText, status, writeStatus;
    std::optional<std::int64_t> amountFen;
    OrderOffer offer = OrderOffer::None;
};
// The row of `order` by the rules of orderOffer; amountText "金额：" and the yuan with two decimals, and "元".
WalletOrderRow walletOrderRow(const TopUpOrder& order, const std::string& today,
                              std::optional<std::int64_t> shownBalanceFen, bool paidUnwritten);

// ---- methods
// "order.topup.list": a page of the user's top-up orders ("0" the first), under "msg" "ordTPSmpList".
struct TopUpOrderList {
    static constexpr std::string_view name = "order.topup.list";
    struct Request {
        long page = 0;
    };
    using Reply = std::vector<TopUpOrder>;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// "check.supply.rights": whether a paid order may be written into the watch again (its "result" "OK"), or the
// server's words why not; read whatever the envelope says (the screen shows those words).
struct SupplyRightsCheck {
    static constexpr std::string_view name = "check.supply.rights";
    static constexpr bool checksEnvelope = false;
    struct Request {
        std::string orderNo;
    };
    struct Reply {
        bool granted = false;
        std::string message;  // "resultMsg"
    };
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// "upload.wallet.trans.log": the transactions read from the watch, for the watch card `cardNo`.
struct WalletTransLogUpload {
    static constexpr std::string_view name = "upload.wallet.trans.log";
    struct Request {
        std::vector<pf::Dict> records;  // as the command layer reads them
        std::string cardNo;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
// "yyyyMMdd" and "HHmmss" as "yyyy-MM-dd HH:mm:ss" (the date's parts joined by `dateSeparator`); "" when they are
// not 8 and 6 digits.
std::string transactionTime(const std::string& date, const std::string& time, char dateSeparator = '-');
// "l" and the JSON list of the records as WalletTransLog objects.
std::string walletTransLogs(const std::vector<pf::Dict>& records, const std::string& cardNo);

// "topup.add.order": a top-up order for the watch card; the reply's serial and order numbers, the terminal number
// and the payment data.
struct TopUpAddOrder {
    static constexpr std::string_view name = "topup.add.order";
    struct Request {
        std::string cardNo, cardType;
        std::int64_t oldBalanceFen = 0, amountFen = 0;
        long channel = 0;  // 0 Alipay ("payModle" "2"), else WeChat Pay ("3")
    };
    struct Reply {
        std::string serialNo, orderNo, terminalNo;
        // "payConfig": Alipay's partner, key, account and notify path; WeChat Pay's request.
        std::string partnerId, privateKey, account, notifyAsynUrl;
        std::string prepayId, noncestr, timestamp, package, sign;
    };
    static Parameters parameters(const Request& request);
    // Refused without "serialNo" and "orderNo", or without a "payConfig" object.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// "check.order.status": the order's payment state as the top-level "result" ("2" paid); read whatever the envelope
// says.
struct OrderStatusCheck {
    static constexpr std::string_view name = "check.order.status";
    static constexpr bool checksEnvelope = false;
    struct Request {
        std::string orderNo;
    };
    struct Reply {
        std::string result;
    };
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// "order.update.for.write": the records as one list text ("topupUpReqs": "_[", their server texts joined by
// ",", "]").
struct WriteReport {
    static constexpr std::string_view name = "order.update.for.write";
    struct Request {
        std::vector<RechargeRecord> records;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};

using BandScreensMethods = MethodList<TopUpOrderList, SupplyRightsCheck, WalletTransLogUpload, TopUpAddOrder,
                                      OrderStatusCheck, WriteReport>;

}  // namespace Townpass::band

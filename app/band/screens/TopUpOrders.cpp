// The watch top-up with the operator's server, and the hub's order, outcome and report operations.
#include "app/band/screens/TopUpOrders.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/SmartBandChargeCmdHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"

namespace Townpass::band {

namespace {

constexpr const char* kTopUpProductName = "白湾乐途通智能手表充值";

// A plain range test, which also holds for negative char values, where std::isdigit is undefined.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Requires the exact length as well as digits, so transactionTime can cut at fixed positions.
bool allDigits(const std::string& text, std::size_t size) {
    return text.size() == size && std::all_of(text.begin(), text.end(), isDigit);
}

// "_[", the records' server texts joined by ",", "]".
std::string writeReportList(const std::vector<RechargeRecord>& records) {
    // The underscore before the bracket means the text as a whole is not valid JSON; no records
    // give "_[]".
    std::string text = "_[";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i) text += ",";
        text += records[i].toServerString();
    }
    return text + "]";
}

std::string dictText(const pf::Dict& dict, const char* key) { return memberText(dict, key); }

}  // namespace

// ---- money

std::optional<std::int64_t> fenFromYuan(std::string_view text) {
    // Reads the amount digit by digit instead of through a floating-point number, so no fen is
    // lost to rounding: "12.5" gives 1250. Leading blanks and one plus sign are skipped and
    // whatever follows the number is ignored, so "3元" gives 300. A minus sign is not a digit, so a
    // negative amount gives no value.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    std::int64_t whole = 0;
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++digits) {
        // A thirteenth digit is refused, which keeps whole * 100 below 10^14 and well inside 64
        // bits.
        if (digits == 12) return std::nullopt;
        whole = whole * 10 + (text[i] - '0');
    }
    std::int64_t cents = 0;
    std::size_t decimals = 0;
    if (i < text.size() && text[i] == '.') {
        // Decimals past the second are counted but dropped, not rounded: "0.019" gives 1 fen.
        for (++i; i < text.size() && isDigit(text[i]); ++i, ++decimals)
            if (decimals < 2) cents = cents * 10 + (text[i] - '0');
    }
    // One digit on either side of the point is enough, so ".5" gives 50, while "" and "." give no
    // value.
    if (digits == 0 && decimals == 0) return std::nullopt;
    // A single decimal means tenths: the 5 of "12.5" is 50 fen.
    if (decimals == 1) cents *= 10;
    return whole * 100 + cents;
}

std::string yuanText(std::int64_t fen) {
    char out[32];
    // The sign is taken off and printed by itself, because -5 / 100 is 0 and would lose it: -5
    // gives "-0.05" and 1250 gives "12.50".
    const std::int64_t magnitude = fen < 0 ? -fen : fen;
    std::snprintf(out, sizeof out, "%s%" PRId64 ".%02" PRId64, fen < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    return out;
}

// Offers 1 yuan whatever the balance, then multiples of the step while balance plus amount stays
// within the cap. With a step of 5000 fen and a cap of 100000, say, a balance of 90000 would add
// "50元" and "100元". A full purse still gets "1元", which judgeTopUp then answers with OverCap.
std::vector<std::string> topUpAmounts(std::int64_t balanceFen) {
    std::vector<std::string> out{"1元"};
    for (std::int64_t k = 1; balanceFen + kAmountStepFen * k <= kPurseCapFen; ++k)
        out.push_back(std::to_string(kAmountStepFen * k / 100) + "元");
    return out;
}

// The first failed test decides, so a missing channel is told before a missing amount. A top-up
// that lands exactly on the cap is allowed.
TopUpVerdict judgeTopUp(long channel, std::int64_t amountFen, std::int64_t balanceFen) {
    if (channel != 0 && channel != 1) return TopUpVerdict::NoChannel;
    if (amountFen <= 0) return TopUpVerdict::NoAmount;
    if (amountFen + balanceFen > kPurseCapFen) return TopUpVerdict::OverCap;
    return TopUpVerdict::Order;
}

// The setting lists serials of top-ups paid but not yet written, oldest first. An empty serial or
// one already listed changes nothing, so a payment noted twice takes one place. Past
// kPaidTopUpsKept the oldest are dropped.
void notePaidTopUp(const std::string& serialNo) {
    if (serialNo.empty() || isPaidTopUpUnwritten(serialNo)) return;
    pf::Array serials = TownpassPlartform::setting(kPaidTopUpSerialsKey);
    serials.push_back(pf::Value(serialNo));
    while (serials.size() > kPaidTopUpsKept) serials.erase(serials.begin());
    TownpassPlartform::saveSetting(kPaidTopUpSerialsKey, serials);
}

void noteTopUpWritten(const std::string& serialNo) {
    pf::Array serials = TownpassPlartform::setting(kPaidTopUpSerialsKey);
    // Saved only if something was removed, so a serial that is not listed causes no write to the
    // settings.
    const auto left = std::erase_if(serials, [&](const pf::Value& v) { return v.stringOr("") == serialNo; });
    if (left > 0) TownpassPlartform::saveSetting(kPaidTopUpSerialsKey, serials);
}

bool isPaidTopUpUnwritten(const std::string& serialNo) {
    // An entry that is not text reads as "", which an empty serial would match without this test.
    if (serialNo.empty()) return false;
    const pf::Array serials = TownpassPlartform::setting(kPaidTopUpSerialsKey);
    return std::any_of(serials.begin(), serials.end(), [&](const pf::Value& v) { return v.stringOr("") == serialNo; });
}

OrderOffer orderOffer(const TopUpOrder& order, const std::string& today, std::optional<std::int64_t> shownBalanceFen,
                      bool paidUnwritten) {
    // Comes first, so a payment known to be unwritten is offered a re-write whatever the order's
    // date, balance or status.
    if (paidUnwritten) return OrderOffer::Rewrite;
    // The other ground for a re-write is an order made today whose recorded balance still equals
    // the balance shown, a sign that the money has not reached the card. "20.00" matches 2000 fen;
    // against 7000 the status decides. If either balance is unknown, this ground falls away.
    const auto balanceThen = fenFromYuan(order.cardBalMoney);
    if (!today.empty() && order.createdTime.find(today) != std::string::npos && shownBalanceFen && balanceThen &&
        *balanceThen == *shownBalanceFen)
        return OrderOffer::Rewrite;
    if (order.topupStatus == "1" || order.topupStatus == "4") return OrderOffer::Upload;
    return OrderOffer::None;
}

WalletOrderRow walletOrderRow(const TopUpOrder& order, const std::string& today,
                              std::optional<std::int64_t> shownBalanceFen, bool paidUnwritten) {
    WalletOrderRow row;
    row.time = "时间：" + order.createdTime;
    row.cardNo = "卡号：" + order.cardNo;
    row.amountFen = fenFromYuan(order.transMoney);
    // "12.5" is shown as 12.50. An amount that cannot be read is shown as the server sent it, and
    // amountFen stays without a value.
    row.amountText = "金额：" + (row.amountFen ? yuanText(*row.amountFen) : order.transMoney) + "元";
    row.status = "订单状态：" + order.statusStr;
    row.writeStatus = "写卡状态：" + order.topupStatusStr;
    row.offer = orderOffer(order, today, shownBalanceFen, paidUnwritten);
    return row;
}

// ---- methods

Parameters TopUpOrderList::parameters(const Request& r) {
    return JSON{{"pageNum", std::to_string(r.page)},
                {"clazz", "OrdLstReq"},
                {"userId", currentUserID()},
                {"uuid", UUIDFromVendor()}};
}

pf::Result<TopUpOrderList::Reply> TopUpOrderList::parse(const Townpass::Reply& reply) {
    const JSON* msg = reply.msg();
    if (!msg) return replyError(name, "\"msg\" is not an object");
    const JSON* list = listMember(*msg, "ordTPSmpList");
    if (!list) return replyError(name, "no list \"ordTPSmpList\"");
    Reply out;
    for (const auto& row : *list) {
        // One malformed row fails the whole page, so no order drops out of the list unnoticed.
        if (!row.is_object()) return replyError(name, "an order that is not an object");
        // Filled by position: these members must stand in the order of TopUpOrder's fields.
        out.push_back({memberText(row, "createdTime"), memberText(row, "cardNo"), memberText(row, "statusStr"),
                       memberText(row, "topupStatusStr"), memberText(row, "topupStatus"),
                       memberText(row, "transMoney"), memberText(row, "cardBalMoney"), memberText(row, "orderNo"),
                       memberText(row, "serialNo")});
    }
    return out;
}

Parameters SupplyRightsCheck::parameters(const Request& r) {
    return JSON{{"clazz", "CommonStr"}, {"str", r.orderNo}};
}

pf::Result<SupplyRightsCheck::Reply> SupplyRightsCheck::parse(const Townpass::Reply& reply) {
    // Anything but "OK", in whatever case, is a normal reply that says no and carries the server's
    // message; it is not an error.
    std::string result = reply.result();
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return Reply{result == "OK", reply.text("resultMsg").value_or("")};
}

std::string transactionTime(const std::string& date, const std::string& time, char dateSeparator) {
    // "20240305" and "142530" with '-' give "2024-03-05 14:25:30". A text of another length or
    // with a non-digit gives an empty time.
    if (!allDigits(date, 8) || !allDigits(time, 6)) return {};
    return date.substr(0, 4) + dateSeparator + date.substr(4, 2) + dateSeparator + date.substr(6, 2) + " " +
           time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
}

std::string walletTransLogs(const std::vector<pf::Dict>& records, const std::string& cardNo) {
    JSON list = JSON::array();
    for (const pf::Dict& r : records)
        list.push_back(JSON{{"clazz", "WalletTransLog"},
                            {"amount", dictText(r, "TradeAmount")},
                            {"cardNo", cardNo},
                            {"transTime", transactionTime(dictText(r, "TradeDate"), dictText(r, "TradeTime"))},
                            {"transType", dictText(r, "TradeTypeStr")},
                            {"sourceData", dictText(r, "TradeOriginalData")}});
    // The list goes as one text with an "l" before the JSON array; if it cannot be written, "l[]"
    // is sent.
    return "l" + jsonStringWithObject(list).value_or("[]");
}

Parameters WalletTransLogUpload::parameters(const Request& r) {
    return JSON{{"clazz", "WalletTransLogLst"},
                {"userId", currentUserID()},
                {"walletTransLogs", walletTransLogs(r.records, r.cardNo)}};
}

// Numbers travel as text and both amounts are in fen. Channel 0 is sent as "2" and any other as
// "3", so the channel needs judging beforehand; judgeTopUp lets only 0 and 1 through.
Parameters TopUpAddOrder::parameters(const Request& r) {
    return JSON{{"cardNo", r.cardNo},
                {"cardOldBal", std::to_string(r.oldBalanceFen)},
                {"cardType", r.cardType},
                {"clazz", "TopupOrdBse"},
                {"payModle", r.channel == 0 ? "2" : "3"},
                {"tradeMoney", std::to_string(r.amountFen)},
                {"userId", currentUserID()},
                {"uuid", UUIDFromVendor()}};
}

pf::Result<TopUpAddOrder::Reply> TopUpAddOrder::parse(const Townpass::Reply& reply) {
    const JSON* msg = reply.msg();
    if (!msg) return replyError(name, "\"msg\" is not an object");
    const JSON* config = objectMember(*msg, "payConfig");
    if (!config) return replyError(name, "no \"payConfig\"");
    Reply out{memberText(*msg, "serialNo"), memberText(*msg, "orderNo"), memberText(*msg, "terminalNo"),
              memberText(*config, "partnerId"), memberText(*config, "privateKey"), memberText(*config, "account"),
              memberText(*config, "notifyAsynUrl"), memberText(*config, "prepayId"), memberText(*config, "noncestr"),
              memberText(*config, "timestamp"), memberText(*config, "_package"), memberText(*config, "sign")};
    // Without these two numbers the order could not be asked about or matched to its write, so the
    // reply is refused. The private key is wiped first, because the reply is dropped here.
    if (out.serialNo.empty() || out.orderNo.empty()) {
        pf::crypto::cleanse(out.privateKey);
        return replyError(name, "no serial or order number");
    }
    return out;
}

Parameters OrderStatusCheck::parameters(const Request& r) {
    return JSON{{"clazz", "CommonStr"}, {"str", r.orderNo}};
}

pf::Result<OrderStatusCheck::Reply> OrderStatusCheck::parse(const Townpass::Reply& reply) {
    if (!reply.isObject()) return replyError(name, "not an object");
    // Handed on as it came; confirmPay decides what follows from "1", "2" or anything else.
    return Reply{reply.result()};
}

Parameters WriteReport::parameters(const Request& r) {
    return JSON{{"clazz", "TopupUpReqLst"},
                {"userId", currentUserID()},
                {"uuid", UUIDFromVendor()},
                {"topupUpReqs", writeReportList(r.records)}};
}

// ---- the hub's operations

namespace {

// Makes the top-up's order and starts its payment; the order is kept as unpaid until it is answered paid.
void orderTopUp(const TopUpAddOrder::Request& request) {
    (void)call<TopUpAddOrder>(request, {}, [request](CallResult<TopUpAddOrder> ordered) {
        if (!ordered) return Townpass::hideLoadingView();
        TopUpAddOrder::Reply& order = *ordered;
        auto& hub = SmartBandHandler::sharedInstance();
        // Kept before the payment starts: if that fails or the application stops, confirmPay finds
        // this order and asks about it instead of making another.
        hub.keepUnpaidTopUp(
            SmartBandHandler::UnpaidTopUp{request.cardNo, order.orderNo, order.serialNo, order.terminalNo,
                                          request.amountFen});
        hub.orderNo = order.orderNo;
        hub.setSerialNo(order.serialNo);
        TownpassPlartform::saveSetting(kSerialNoKey, order.serialNo);
        hub.setTerminalNo(order.terminalNo);
        TownpassPlartform::saveSetting(kTerminalNumberKey, order.terminalNo);
        // The order counts in fen but the payment takes yuan text, so 1250 becomes "12.50". The
        // braces fill by position, and partnerId is passed twice.
        PaymentOrder payment{kTopUpProductName, kTopUpProductName, yuanText(request.amountFen), order.orderNo,
                             order.partnerId,   order.privateKey,  order.account,       order.notifyAsynUrl,
                             order.partnerId,   order.prepayId,    order.noncestr,      order.timestamp,
                             order.package,     order.sign,        request.channel};
        // The partner key is held for this call only.
        pf::crypto::cleanse(order.privateKey);
        // The key's copy in payment is wiped as soon as pay returns, so pay must have used or
        // copied it by then.
        pf::env().get<PaymentService>().pay(payment);
        pf::crypto::cleanse(payment.partnerPrivKey);
    });
}

// The unpaid order becomes the hub's order again (after a restart the hub knows none).
void takeUpUnpaid(const SmartBandHandler::UnpaidTopUp& open) {
    // Leaves the unpaid order kept: the paths where it turns out paid clear it themselves, while
    // paying the same order again still needs it.
    auto& hub = SmartBandHandler::sharedInstance();
    hub.orderNo = open.orderNo;
    hub.setTradeMoney(std::to_string(open.amountFen));
    TownpassPlartform::saveSetting(kTradeMoneyKey, hub.tradeMoney());
    hub.setSerialNo(open.serialNo);
    TownpassPlartform::saveSetting(kSerialNoKey, open.serialNo);
    hub.setTerminalNo(open.terminalNo);
    TownpassPlartform::saveSetting(kTerminalNumberKey, open.terminalNo);
}

}  // namespace

void takePaidTopUpElsewhere() {
    auto& hub = SmartBandHandler::sharedInstance();
    // A copy, so the order can still be read after keepUnpaidTopUp clears the hub's.
    const auto open = hub.unpaidTopUp();
    if (!open || !pf::env().get<PaymentService>().isPaid(open->orderNo)) return;
    takeUpUnpaid(*open);
    hub.keepUnpaidTopUp(std::nullopt);
    hub.paidOrderNo = open->orderNo;
    // From here isPaidTopUpUnwritten answers yes for this serial, until noteTopUpWritten removes
    // it.
    notePaidTopUp(open->serialNo);
    Townpass::hideLoadingView();
    loadMessageAfterAlerts(kTopUpPaidUnwrittenText);
}

void SmartBandHandler::confirmPay(std::int64_t amountFen, long channel) {
    // Card, balance, amount and channel are fixed here and captured by value, because the answers
    // arrive later, when the hub may hold other values.
    const TopUpAddOrder::Request request{dictText(cardInfoDict, kNFCAppIdentiferKey),
                                         dictText(cardInfoDict, kNFCAppTypeKey), smartBandBalance, amountFen, channel};
    const auto open = unpaidTopUp();
    if (!open) {
        setTradeMoney(std::to_string(amountFen));
        TownpassPlartform::saveSetting(kTradeMoneyKey, tradeMoney());
        return orderTopUp(request);
    }
    // An order made before is not answered paid (its payment failed, was left, or the application stopped): the
    // server says what became of it before anything else is made, so that one top-up never has two payable orders.
    const std::string user = currentUserID();
    (void)call<OrderStatusCheck>({open->orderNo}, {}, [request, open = *open,
                                                       user](const CallResult<OrderStatusCheck>& status) {
        // No answer: the order stays as it was, nothing is made (the failure has been told).
        if (!status) return Townpass::hideLoadingView();
        // The user may have changed while the question was out; the former user's order is then
        // left as it is.
        if (currentUserID() != user) return Townpass::hideLoadingView();
        auto& hub = SmartBandHandler::sharedInstance();
        if (status->result == "2") {
            // Paid meanwhile: it goes on to its write, as a payment answered on the channel screen does.
            takeUpUnpaid(open);
            // Cleared before the notification is posted, so that its observers find no open order.
            hub.keepUnpaidTopUp(std::nullopt);
            pf::NotificationCenter::defaultCenter().post(kConfirmPaySuccessNotification);
            return;
        }
        // Only the same card and amount count as the same top-up. A waiting order of 5000 fen is
        // paid when 5000 is wanted again, but a wish for 10000 goes on to close it.
        if (status->result == "1" && open.cardNo == request.cardNo && open.amountFen == request.amountFen) {
            // The same top-up again: its order is paid, no second one is made.
            takeUpUnpaid(open);
            pf::env().get<PaymentService>().payOrderNumber(open.orderNo, request.channel, [] {
                // No payment handed over (no answer, or a refusal): the order stays the one asked about next time.
                Townpass::hideLoadingView();
            });
            return;
        }
        // Shared by the two ways to a new order: the server holds none waiting, or the waiting one
        // was closed. The request is captured by value, as the second way calls this from a later
        // answer.
        const auto orderAnew = [request] {
            auto& handler = SmartBandHandler::sharedInstance();
            handler.keepUnpaidTopUp(std::nullopt);
            handler.setTradeMoney(std::to_string(request.amountFen));
            TownpassPlartform::saveSetting(kTradeMoneyKey, handler.tradeMoney());
            orderTopUp(request);
        };
        // The server holds no such waiting order: ordered anew.
        if (status->result != "1") return orderAnew();
        // Another top-up is wanted (another amount or watch card): the waiting order is closed first.
        pf::env().get<PaymentService>().closeTopUpOrder(open.orderNo, [orderAnew, user](bool closed) {
            // Closing is a second round trip, so the user is checked once more.
            if (currentUserID() != user) return Townpass::hideLoadingView();
            // A new order follows only a confirmed close; otherwise the old one stays kept and a
            // message is shown.
            if (closed) return orderAnew();
            Townpass::hideLoadingView();
            loadMessage(kUnpaidTopUpOpenText);
        });
    });
}

void SmartBandHandler::rechargeStatus(const std::string& serialNo, const std::string& status, const std::string& tac) {
    Townpass::hideLoadingView();
    // An empty serial falls back to the hub's own. The tac is kept only with status "2" and
    // blanked for any other.
    const RechargeRecord record{dictText(cardInfoDict, kNFCAppIdentiferKey),
                                dictText(initForLoadDict, kNFCTradNumberKey), serialNo.empty() ? this->serialNo() : serialNo,
                                status, status == "2" ? tac : std::string()};
    // Stored before the upload, because the report may be put off or refused, and the record is
    // then found again in the store.
    pf::env().get<SmartBandDBHander>().saveRechargeOutcome(record);
    // Written, or perhaps written (the money may be in the watch): no re-write is offered for it any more.
    if (status == "1" || status == "2") noteTopUpWritten(record.serialNo);
    uploadRechargeStatus({record});
}

void SmartBandHandler::uploadRechargeStatus(const std::vector<RechargeRecord>& records) {
    if (records.empty()) return Townpass::hideLoadingView();
    // The road refuses a second report while one is out (and the records would wait for the next start): these
    // records are in the band store, and go once the report out is answered.
    if (writeReportOut_) {
        // The records passed in are not queued. The flag only says to look in the store again, so
        // the caller must have saved them there.
        writeReportAgain_ = true;
        return;
    }
    writeReportOut_ = true;
    (void)call<WriteReport>({records}, {}, [records](const CallResult<WriteReport>& reported) {
        Townpass::hideLoadingView();
        auto& hub = SmartBandHandler::sharedInstance();
        // Must be cleared before the nested upload below, which would otherwise see a report still
        // out and only set the flag again.
        hub.writeReportOut_ = false;
        // Refused: the server's message is shown and the records stay waiting for the next start.
        if (reported) pf::env().get<SmartBandDBHander>().updateUploadStatusForRechargeListFromArray(records);
        // Reads and clears the flag in one step. If record B was saved while A's report was out,
        // A's answer starts a report of all that still waits: B, and A too if it was refused. With
        // the flag unset a refused report is not repeated here, so a steady refusal does not loop.
        if (std::exchange(hub.writeReportAgain_, false)) {
            const auto waiting = pf::env().get<SmartBandDBHander>().allUnuploadRechargeRecord();
            if (!waiting.empty()) return hub.uploadRechargeStatus(waiting);
        }
        // Reached only when no further report was started. The list is emptied before the calls,
        // so a callback that queues another does not change the list being walked.
        for (auto& then : std::exchange(hub.afterWriteReports_, {})) then();
    });
}

void SmartBandHandler::reportWaitingWriteOutcomes() {
    // The outcomes are noted again as well as sent: had the application stopped between
    // saveRechargeOutcome and noteTopUpWritten, the serial would still count as unwritten and be
    // offered a re-write.
    const auto waiting = pf::env().get<SmartBandDBHander>().allUnuploadRechargeRecord();
    for (const auto& record : waiting)
        if (record.status == "1" || record.status == "2") noteTopUpWritten(record.serialNo);
    if (!waiting.empty()) uploadRechargeStatus(waiting);
}

void SmartBandHandler::afterWriteReports(std::function<void()> then) {
    // With no report out the callback runs before this returns. Otherwise it waits for the last
    // report of the chain and is called whether that one succeeded or was refused.
    if (!writeReportOut_) return then();
    afterWriteReports_.push_back(std::move(then));
}

}  // namespace Townpass::band

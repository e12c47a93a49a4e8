// The watch top-ups of the order service: the order for the watch card with its payment data, its payment check,
// the list the watch wallet pages through, the re-write check and the watch's transactions. An order is paid when
// the payment service says so (notifyPaid); a paid order is written into the watch once: its MAC2 is issued for
// one load ("card.topup.online"), and once a write is reported written neither a re-write nor another MAC2 is.
#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "sandbox/order_service.h"
#include "sandbox/time_source.h"

namespace sandbox {
namespace {

constexpr std::uint64_t kPurseCapFen = 100000;
constexpr const char* kTerminalNo = "310100000001";
constexpr std::size_t kMaxTransLogText = 64 * 1024;
constexpr std::size_t kMaxTransLogs = 50;

// Decimal digits only, at most `maxDigits` of them.
std::optional<std::uint64_t> decimal(const std::string& text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(text);
}

std::string yuan(std::uint64_t fen) {
    char out[32];
    std::snprintf(out, sizeof out, "%" PRIu64 ".%02" PRIu64, fen / 100, fen % 100);
    return out;
}

// "yyyy-MM-dd HH:mm:ss" and "yyyyMMddHHmmss" of a time in the city's zone.
std::pair<std::string, std::string> cityTime(double seconds) {
    return {TimeSource::cityText(seconds, "%Y-%m-%d %H:%M:%S"), TimeSource::cityText(seconds, "%Y%m%d%H%M%S")};
}

const char* writeStatusText(const Order& o) {
    if (o.topupStatus == "1") return "写卡成功";
    if (o.topupStatus == "2") return "写卡失败";
    if (o.topupStatus == "3") return "写卡结果待确认";
    return o.status == "2" ? "待写卡" : "";
}

bool isWatchTopUp(const Order& o, const std::string& user) {
    return o.kind == Order::Kind::TopUp && o.userId == user && !o.serialNo.empty();
}

}  // namespace

void OrderService::setClock(std::function<double()> now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

std::string OrderService::timeText() const {
    std::lock_guard lock(mutex_);
    return cityTime(now_ ? now_() : static_cast<double>(std::time(nullptr))).first;
}

std::string OrderService::sampleTime() const {
    std::lock_guard lock(mutex_);
    return cityTime((now_ ? now_() : static_cast<double>(std::time(nullptr))) - 3 * 86400.0).first;
}

std::vector<WalletTransLog> OrderService::walletTransLogs(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    std::vector<WalletTransLog> out;
    for (const auto& log : walletTransLogs_)
        if (log.userId == userId) out.push_back(log);
    return out;
}

void OrderService::installTopUps(OperatorServer& server, const std::function<Reply(Reply)>& changing) {
    server.on("topup.add.order", [changing, this](const Received& r) { return changing(addTopUpOrder(r)); });
    server.on("check.order.status", [this](const Received& r) { return topUpOrderStatus(r); });
    server.on("order.topup.list", [this](const Received& r) { return topUpList(r); });
    server.on("check.supply.rights", [this](const Received& r) { return supplyRights(r); });
    server.on("upload.wallet.trans.log", [this](const Received& r) { return uploadWalletTransLogs(r); });
}

// A watch top-up order of the signed-in user: the amount in fen within the purse's cap over the card's balance, a
// known channel ("2" Alipay, "3" WeChat Pay) and the watch card's number.
Reply OrderService::addTopUpOrder(const Received& r) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    if (parameter(r, "userId") != user) return Reply::failure("ERR_PARAM", "用户不符");
    const auto amount = decimal(parameter(r, "tradeMoney"), 6);
    const auto balance = decimal(parameter(r, "cardOldBal"), 10);
    const std::string channel = parameter(r, "payModle"), cardNo = parameter(r, "cardNo");
    if (!amount || *amount == 0 || !balance || (channel != "2" && channel != "3") || !decimal(cardNo, 20))
        return Reply::failure("ERR_PARAM", "充值参数错误");
    if (*amount + *balance > kPurseCapFen) return Reply::failure("ERR_PARAM", "充值后余额超过1000.00元");
    Order order;
    {
        std::lock_guard lock(mutex_);
        const double now = now_ ? now_() : static_cast<double>(std::time(nullptr));
        const auto [shown, compact] = cityTime(now);
        long sequence = ++topUpsMade_;
        const auto taken = [this](const std::string& orderNo) {
            return std::any_of(orders_.begin(), orders_.end(), [&](const Order& o) { return o.orderNo == orderNo; });
        };
        while (taken("WT" + compact + std::to_string(sequence))) sequence = ++topUpsMade_;
        order.kind = Order::Kind::TopUp;
        order.userId = user;
        order.orderId = "W" + std::to_string(sequence);
        order.orderNo = "WT" + compact + std::to_string(sequence);
        order.serialNo = "SN" + compact + std::to_string(sequence);
        order.name = "手表充值";
        order.amount = yuan(*amount);
        order.payModel = channel;
        order.createdTime = shown;
        order.cardNo = cardNo;
        order.cardBalMoney = yuan(*balance);
        orders_.push_back(order);
    }
    return Reply::ok(Json{{"serialNo", order.serialNo},
                          {"orderNo", order.orderNo},
                          {"terminalNo", kTerminalNo},
                          {"payConfig", payMsg(order)}});
}

// The top-level "result": "2" paid, "1" waiting for its payment.
Reply OrderService::topUpOrderStatus(const Received& r) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    std::lock_guard lock(mutex_);
    for (const auto& o : orders_)
        if (isWatchTopUp(o, user) && o.orderNo == parameter(r, "str"))
            return o.status == "2" ? Reply::failure("2", "已支付") : Reply::failure("1", "等待支付");
    return Reply::failure("ERR_ORDER", "订单不存在");
}

// The user's watch top-ups, newest first, in pages of kPageSize from "0".
Reply OrderService::topUpList(const Received& r) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    const auto page = decimal(parameter(r, "pageNum"), 6);
    if (!page) return Reply::failure("ERR_PARAM", "页码错误");
    std::lock_guard lock(mutex_);
    Json rows = Json::array();
    std::uint64_t index = 0;
    for (auto o = orders_.rbegin(); o != orders_.rend(); ++o) {
        if (!isWatchTopUp(*o, user)) continue;
        if (index++ / kPageSize != *page) continue;
        rows.push_back({{"createdTime", o->createdTime},  {"cardNo", o->cardNo},
                        {"statusStr", o->status == "2" ? "已支付" : "等待支付"},
                        {"topupStatusStr", writeStatusText(*o)}, {"topupStatus", o->topupStatus},
                        {"transMoney", o->amount},        {"cardBalMoney", o->cardBalMoney},
                        {"orderNo", o->orderNo},          {"serialNo", o->serialNo}});
    }
    return Reply::ok({{"ordTPSmpList", std::move(rows)}});
}

// A paid order not reported written may be written again.
Reply OrderService::supplyRights(const Received& r) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    std::lock_guard lock(mutex_);
    for (const auto& o : orders_) {
        if (!isWatchTopUp(o, user) || o.orderNo != parameter(r, "str")) continue;
        if (o.status != "2") return Reply::failure("ERR_ORDER", "订单未支付");
        if (o.topupStatus == "1") return Reply::failure("ERR_WRITTEN", "该订单已写卡");
        return Reply::ok();
    }
    return Reply::failure("ERR_ORDER", "订单不存在");
}

// "walletTransLogs" is "l" followed by a JSON list of {"clazz":"WalletTransLog", "amount", "cardNo", "transTime",
// "transType", "sourceData"}, every value a text; taken whole or not at all, each transaction kept once.
Reply OrderService::uploadWalletTransLogs(const Received& r) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    if (parameter(r, "userId") != user) return Reply::failure("ERR_PARAM", "用户不符");
    const std::string text = parameter(r, "walletTransLogs");
    const auto refused = [] { return Reply::failure("ERR_PARAM", "交易记录格式错误"); };
    if (text.size() < 3 || text.size() > kMaxTransLogText || text[0] != 'l') return refused();
    const Json list = Json::parse(text.substr(1), nullptr, false);
    if (!list.is_array() || list.size() > kMaxTransLogs) return refused();
    std::vector<WalletTransLog> logs;
    for (const Json& item : list) {
        if (!item.is_object() || item.value("clazz", Json()) != "WalletTransLog") return refused();
        WalletTransLog log{user, {}, {}, {}, {}, {}};
        const std::pair<const char*, std::string*> fields[] = {{"cardNo", &log.cardNo},       {"amount", &log.amount},
                                                               {"transTime", &log.transTime}, {"transType", &log.transType},
                                                               {"sourceData", &log.sourceData}};
        for (const auto& [name, field] : fields) {
            auto it = item.find(name);
            if (it == item.end() || !it->is_string()) return refused();
            *field = it->get<std::string>();
        }
        if (!decimal(log.amount, 10) || log.sourceData.empty()) return refused();
        logs.push_back(std::move(log));
    }
    std::lock_guard lock(mutex_);
    for (auto& log : logs)
        if (std::find(walletTransLogs_.begin(), walletTransLogs_.end(), log) == walletTransLogs_.end())
            walletTransLogs_.push_back(std::move(log));
    return Reply::ok();
}

std::vector<Order> OrderService::noteWrite(const std::string& userId, const std::string& serialNo,
                                           const std::string& status) {
    std::vector<Order> written;
    for (auto& o : orders_) {
        if (!isWatchTopUp(o, userId) || o.serialNo != serialNo || o.topupStatus == "1") continue;
        if (status == "2") {
            o.topupStatus = "1";
            // The money is in the card only when its load was issued (a MAC2 for this order).
            if (!o.loadAsn.empty()) written.push_back(o);
        } else if (status == "3") {
            o.topupStatus = "2";
        } else if (status == "1") {
            o.topupStatus = "3";
        }
    }
    return written;
}

}  // namespace sandbox

/*
 * Keeps the sandbox operator's orders in memory and answers the requests that list, pay, delete
 * and load them into a card. A handler finds the signed-in user, checks the parameters, then works
 * on the order list under one mutex; change callbacks and observers run after it is released,
 * because they may come back into the service. A payment goes from payData, which hands out the
 * signing data, to notifyPaid, which marks the order paid and tells the observers. Only a paid
 * top-up gets a load code, and write reports follow it. A service makes its RSA key pair at most
 * once, possibly long after construction.
 */
#include "sandbox/order_service.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <ctime>

#include "platform/crypto/crypto.h"
#include "platform/foundation/text.h"
#include "sandbox/state_file.h"

namespace sandbox {
namespace {

std::string param(const Received& r, const char* name) {
    // The envelope is null when the request did not parse, and value() throws on anything but an
    // object, hence the test first. A "parameters" member of another type comes back as it is, so
    // the next line still has to check for an array.
    const auto& params = r.envelope.is_object() ? r.envelope.value("parameters", Json::array()) : Json::array();
    if (!params.is_array() || params.empty() || !params[0].is_object()) return {};
    auto it = params[0].find(name);
    return it != params[0].end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which goes away with the BIO, so the text is
    // copied out before the caller frees it.
    long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

const char* statusText(const std::string& status) { return status == "2" ? "已支付" : "等待支付"; }

// The items of one user, in their order.
template <class T>
std::vector<T> ofUser(const std::vector<T>& items, const std::string& userId) {
    // The items are copied, so callers can hold the mutex for the copy alone and hand the result
    // out after releasing it.
    std::vector<T> out;
    for (const auto& item : items)
        if (item.userId == userId) out.push_back(item);
    return out;
}

}  // namespace

namespace {
// Asked by the key generation as it goes: 0 stops it.
int keepMaking(EVP_PKEY_CTX* ctx) {
    // The application data is the `stop` flag that PaymentKeyPair::make attached; it is null when
    // the caller gave none, and then the generation runs to its end.
    const auto* stop = static_cast<const std::atomic<bool>*>(EVP_PKEY_CTX_get_app_data(ctx));
    return stop && stop->load() ? 0 : 1;
}
}  // namespace

// Makes an RSA pair in the two forms the payment data and its checks use: the private key as
// base64 of its PKCS#8 DER without PEM lines, the public key as PEM. `stop` may be null; otherwise
// it must stay alive until this returns, as the generation polls it.
pf::Result<PaymentKeyPair> PaymentKeyPair::make(int bits, const std::atomic<bool>* stop) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) == 1) {
        // The cast only fits OpenSSL's non-const pointer: keepMaking reads the flag and never
        // writes it. Both the data and the callback must be set before EVP_PKEY_keygen, which is
        // what calls back.
        EVP_PKEY_CTX_set_app_data(ctx.get(), const_cast<std::atomic<bool>*>(stop));
        EVP_PKEY_CTX_set_cb(ctx.get(), keepMaking);
        if (EVP_PKEY_keygen(ctx.get(), &made) != 1) made = nullptr;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(made, &EVP_PKEY_free);
    // A stopped generation and a real failure both end with no key, so the flag is read again to
    // tell which message applies.
    if (!key) return pf::makeError(stop && stop->load() ? "the RSA key was not wanted any more" : "no RSA key could be made");
    unsigned char* der = nullptr;
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(EVP_PKEY2PKCS8(key.get()),
                                                                                 &PKCS8_PRIV_KEY_INFO_free);
    // With `der` null, OpenSSL allocates the buffer itself and returns its length, so this
    // function has to free it. A missing `info` takes the same error path through -1.
    const int length = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der) : -1;
    if (length <= 0) return pf::makeError("the RSA key could not be written");
    PaymentKeyPair pair;
    pair.privateKeyText = pf::crypto::base64Encode(der, static_cast<std::size_t>(length));
    // The buffer holds the private key in plain form, so it is wiped as it is freed, once the
    // base64 copy exists.
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) return pf::makeError("no public key PEM");
    pair.publicKeyPem = bioText(bio.get());
    return pair;
}

OrderService::OrderService(PaymentKeyPair keys) : keys_(std::move(keys)) {}

// Makes no key yet: it keeps the size and creates the stop flag, and madeKeys() does the work at
// the first call that needs a key.
OrderService::OrderService(int keyBits, KeysMade made)
    : keyBits_(keyBits), keysMade_(std::move(made)), stopMakingKeys_(std::make_shared<std::atomic<bool>>(false)) {}

// Makes the key before the service exists, so the caller waits for the generation here and gets
// its error directly instead of through keyError().
pf::Result<std::shared_ptr<OrderService>> OrderService::make(int keyBits) {
    auto keys = PaymentKeyPair::make(keyBits);
    if (!keys) return keys.error();
    return std::make_shared<OrderService>(std::move(keys).value());
}

std::shared_ptr<OrderService> OrderService::makeOnFirstUse(int keyBits, KeysMade made) {
    return std::shared_ptr<OrderService>(new OrderService(keyBits, std::move(made)));
}

OrderService::~OrderService() { stopMakingKeys(); }

void OrderService::stopMakingKeys() {
    // The flag exists only in a service that makes its keys on first use; one that was given its
    // pair has nothing to stop.
    if (stopMakingKeys_) stopMakingKeys_->store(true);
}

const pf::Result<PaymentKeyPair>& OrderService::madeKeys() const {
    // Callers that arrive during the generation wait here and then share its result. A failure is
    // stored as well, so it is not tried again. `keysMade_` runs inside the once block and must
    // not call keys() or keyError(), which would wait on the block they are in.
    std::call_once(keysOnce_, [this] {
        if (keys_) return;  // given when the service was made
        keys_ = PaymentKeyPair::make(keyBits_, stopMakingKeys_.get());
        // The callback gets failures as well as pairs, but hears nothing of a generation that was
        // told to stop.
        if (keysMade_ && !stoppedMakingKeys()) keysMade_(*keys_);
    });
    return *keys_;
}

const PaymentKeyPair& OrderService::keys() const {
    // Gives an empty pair when no key could be made, so the reference is valid in either case;
    // keyError() tells why. Both calls start the generation when none has run.
    static const PaymentKeyPair none;
    const auto& made = madeKeys();
    return made ? made.value() : none;
}

std::optional<pf::Error> OrderService::keyError() const {
    const auto& made = madeKeys();
    if (made) return std::nullopt;
    return made.error();
}

void OrderService::install(OperatorServer& server, UserOf userOf) {
    // Set before the handlers below are registered, because they read it without the lock. Those
    // handlers keep `this`, so the service has to outlive the server's use of them.
    userOf_ = std::move(userOf);
    // A change made by one of these is kept (a payment of nothing pays the order at once).
    auto changing = [this](Reply reply) {
        // The handler's work is done when `changing` is entered, since its reply is the argument,
        // so the handler has already released the mutex. The callback is copied under the lock and
        // called outside it, because saving calls state(), which locks again. It is looked up for
        // each reply, so onChange() may come after install(). Refusals trigger it too.
        std::function<void()> changed;
        {
            std::lock_guard lock(mutex_);
            changed = changed_;
        }
        if (changed) changed();
        return reply;
    };
    for (const char* method : {"yc.order.pay", "order.card.buy.check", "base.pay.config"})
        server.on(method, [this, method, changing](const Received& r) { return changing(payData(r, method)); });
    // The three lists differ in the order kind, the name of the page parameter and the name of the
    // reply's list. They change nothing, so they are not wrapped in `changing`.
    server.on("nfc.order.list",
              [this](const Received& r) { return list(r, Order::Kind::TopUp, "pageNo", "nfcOrdLstDtlLst"); });
    server.on("order.card.buy.list", [this](const Received& r) {
        return list(r, Order::Kind::CardPurchase, "pageIndex", "orderCardBuyLst");
    });
    server.on("yearcard.order.list",
              [this](const Received& r) { return list(r, Order::Kind::Leisure, "pageNum", "orderYearcardSmpList"); });
    server.on("prepay.order.del", [changing, this](const Received& r) { return changing(remove(r)); });
    server.on("order.update.for.write", [changing, this](const Received& r) { return changing(reportWrites(r)); });
    server.on("card.topup.online", [changing, this](const Received& r) { return changing(topUpOnline(r)); });
    installTopUps(server, changing);
}

void OrderService::setCardKeys(CardKeys keys) {
    std::lock_guard lock(mutex_);
    cardKeys_ = std::move(keys);
}

// MAC2 for loading a paid top-up order into the watch's card. The card proves the load it was asked for with MAC1;
// the amount must be the order's. An order is written into a card once: a second MAC2 is issued only for the same
// card at the same online transaction serial (the card's serial moves on with every credit, so the first MAC2 was
// never credited: it was for a load the card has since replaced), never after the card has moved on.
Reply OrderService::topUpOnline(const Received& r) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    if (param(r, "userId") != user) return Reply::failure("ERR_PARAM", "用户不符");
    // Turns exactly `count` bytes of hexadecimal text into bytes: with count 2, "0A1B" gives 0x0A,
    // 0x1B, while "A1B" fails on its length. The digit test comes before stoul, which would
    // otherwise accept signs and spaces or throw.
    const auto hexBytes = [](const std::string& text, std::size_t count) -> std::optional<pf::Bytes> {
        if (text.size() != count * 2) return std::nullopt;
        pf::Bytes out;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
                return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        }
        return out;
    };
    // Takes digits alone, and at most `maxDigits` of them, so stoull can neither overflow nor
    // throw for the limits of 10, 8 and 6 used below.
    const auto decimal = [](const std::string& text, std::size_t maxDigits) -> std::optional<std::uint64_t> {
        if (text.empty() || text.size() > maxDigits ||
            !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        return std::stoull(text);
    };
    const std::string asn = param(r, "asn"), cardTradeNo = param(r, "cardTradeNo");
    const std::string hostDate = param(r, "hostDate"), hostTime = param(r, "hostTime");
    const auto serial = hexBytes(cardTradeNo, 2);
    const auto random = hexBytes(param(r, "rndnumber2"), 4);
    const auto mac1 = hexBytes(param(r, "mac1"), 4);
    const auto oldBalance = decimal(param(r, "cardOldBal"), 10);
    const auto amount = decimal(param(r, "tradeMoney"), 10);
    // Ten digits can exceed 32 bits (the largest value that fits is 4294967295), so balance and
    // amount are also bounded here; the casts to uint32_t further down rely on it. Date and time
    // need their exact lengths, because decimal() sets only an upper limit.
    if (asn.empty() || !serial || !random || !mac1 || !oldBalance || *oldBalance > 0xFFFFFFFFu || !amount ||
        *amount > 0xFFFFFFFFu || !decimal(hostDate, 8) || hostDate.size() != 8 || !decimal(hostTime, 6) ||
        hostTime.size() != 6)
        return Reply::failure("ERR_PARAM", "充值参数错误");

    // Held to the end of the method, so that the checks of the order and the note of which card it
    // was loaded for are one step. Two requests for the same order cannot both find it unassigned.
    std::lock_guard lock(mutex_);
    if (!cardKeys_) return Reply::failure("ERR_SERVICE", "充值服务暂不可用");
    auto order = std::find_if(orders_.begin(), orders_.end(), [&](const Order& o) {
        return o.kind == Order::Kind::TopUp && o.userId == user && o.loadSerial() == param(r, "serialNo");
    });
    if (order == orders_.end()) return Reply::failure("ERR_ORDER", "订单不存在");
    if (order->status != "2") return Reply::failure("ERR_ORDER", "订单未支付");
    if (order->topupStatus == "1") return Reply::failure("ERR_WRITTEN", "该订单已写卡");
    // Turns the order's price text into hundredths, the unit of "tradeMoney": "50.00" becomes
    // 5000, and the added 0.5 rounds to the nearest. The limit of 4e7 gives 4000000000, which
    // still fits 32 bits. NaN fails the `>= 0` test.
    const auto yuan = [](const std::string& text) -> std::optional<std::uint64_t> {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !(value >= 0) || value > 4e7) return std::nullopt;
        return static_cast<std::uint64_t>(value * 100 + 0.5);
    };
    // An order amount that cannot be read gives an empty optional, which never equals the
    // request's amount, so it is refused here as well.
    if (yuan(order->amount) != amount) return Reply::failure("ERR_PARAM", "充值金额与订单不符");
    // The card's serial is big-endian: "0102" gives 0x01 and 0x02, which make 258.
    const std::uint16_t tradeSerial = static_cast<std::uint16_t>((*serial)[0] << 8 | (*serial)[1]);
    if (loadMac1(cardKeys_->loadKey, static_cast<std::uint32_t>(*oldBalance), static_cast<std::uint32_t>(*amount),
                 tradeSerial, *random) != *mac1)
        return Reply::failure("ERR_MAC", "MAC1校验失败");
    // An empty `loadAsn` means no MAC2 was issued yet. For example, after one for serial "0005",
    // the same card may ask again at "0005", but "0006" or another card is refused.
    if (!order->loadAsn.empty() && (order->loadAsn != asn || order->loadCardTradeNo != cardTradeNo))
        return Reply::failure("ERR_WRITTEN", "该订单已写卡");
    // Noted only after MAC1 has matched, so a request that fails it does not bind the order to a
    // card. The `changing` wrapper then reports the change before the reply goes back.
    order->loadAsn = asn;
    order->loadCardTradeNo = cardTradeNo;
    const pf::Bytes mac2 =
        loadMac2(cardKeys_->loadKey, tradeSerial, static_cast<std::uint32_t>(*amount), *random, hostDate, hostTime);
    std::string mac2Text;
    for (auto b : mac2) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        mac2Text += kHex[b >> 4];
        mac2Text += kHex[b & 0xF];
    }
    return Reply::ok(Json{{"hostDate", hostDate}, {"hostTime", hostTime}, {"mac2", mac2Text}});
}

// Seconds, from `now_` when one is set, else the system clock. The caller holds the mutex.
double OrderService::nowLocked() const { return now_ ? now_() : static_cast<double>(std::time(nullptr)); }

// Does not look for an order with the same id or number: the searches take the first match, so the
// caller must keep them distinct. The position in the list is also the order of the rows in
// list().
void OrderService::addOrder(Order order) {
    std::lock_guard lock(mutex_);
    orders_.push_back(std::move(order));
}

void OrderService::setPayCheck(const std::string& method, PayCheck check) {
    std::lock_guard lock(mutex_);
    payChecks_[method] = std::move(check);
}

bool OrderService::setAmount(const std::string& userId, const std::string& orderId, const std::string& amount) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(orders_.begin(), orders_.end(),
                           [&](const Order& o) { return o.userId == userId && o.orderId == orderId; });
    // The price can change only while the order is unpaid, so a settled order keeps the amount it
    // was paid with.
    if (it == orders_.end() || it->status != "1") return false;
    it->amount = amount;
    return true;
}

bool OrderService::setCard(const std::string& userId, const std::string& orderId, const std::string& cardNo) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(orders_.begin(), orders_.end(),
                           [&](const Order& o) { return o.userId == userId && o.orderId == orderId; });
    if (it == orders_.end()) return false;
    // The first card stays: a later call with another number changes nothing and still returns
    // true, since the order was found.
    if (it->cardNo.empty()) it->cardNo = cardNo;
    return true;
}

std::vector<Order> OrderService::orders(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    return ofUser(orders_, userId);
}

// Marks the order with this number, or with this prepay id, as paid. False when there is none or
// it is already paid, so a repeated notice does not tell the observers twice.
bool OrderService::notifyPaid(const std::string& orderNo) {
    std::function<void()> changed;
    Order paid;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(orders_.begin(), orders_.end(),
                               [&](const Order& o) { return o.orderNo == orderNo || "wx" + o.orderNo == orderNo; });
        if (it == orders_.end() || it->status == "2") return false;
        it->status = "2";
        // The payment is over, so the time it was opened is no longer needed by remove().
        paymentOpened_.erase(it->orderNo);
        // The channel it came by: WeChat Pay tells the prepay id, Alipay the order number.
        it->payModel = it->orderNo == orderNo ? "2" : "3";
        // A copy, because the iterator may not be used once the lock is gone: another thread could
        // add or delete orders.
        paid = *it;
        changed = changed_;
    }
    tellPaid(paid);
    if (changed) changed();  // kept, as the other changes are
    return true;
}

void OrderService::onPaid(std::function<void(const Order&)> paid) {
    std::lock_guard lock(mutex_);
    // Observers add up here, whereas onChange() keeps just the latest callback.
    paid_.push_back(std::move(paid));
}

void OrderService::onWritten(std::function<void(const Order&)> written) {
    std::lock_guard lock(mutex_);
    written_.push_back(std::move(written));
}

void OrderService::tellPaid(const Order& order) {
    std::vector<std::function<void(const Order&)>> observers;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the observers run without the mutex and may call the service. One that is
        // added meanwhile hears of the next payment.
        observers = paid_;
    }
    for (const auto& observer : observers) observer(order);
}

void OrderService::addSampleTopUps(const std::string& userId) {
    const std::string made = sampleTime();
    // The values are given by position, and almost all are texts, so moving a field of Order would
    // compile and mix them up. Here "1" is the status, unpaid, and "2" the payment channel.
    addOrder({Order::Kind::TopUp, userId, "101", "TP20261201001", "市民卡充值", "50.00", "1", "", "2", made});
    addOrder({Order::Kind::TopUp, userId, "102", "TP20261201002", "市民卡充值", "20.00", "1", "", "2", made});
}

void OrderService::addSampleOrders(const std::string& userId) {
    addSampleTopUps(userId);
    addOrder({Order::Kind::CardPurchase, userId, "201", "CB20261201001", "定制市民卡", "30.00", "1", "DIY", "2", sampleTime()});
    addOrder({Order::Kind::Leisure, userId, "301", "YC20261201001", "惠民休闲年卡", "100.00", "1", "", "2", sampleTime()});
}

// The data for both payment channels in one object. "prepayId" must keep its "wx" prefix and order
// number, since notifyPaid() recognises the order by them. Reading the private key may start its
// generation; if that failed, the text is empty.
Json OrderService::payMsg(const Order& order) const {
    return Json{{"partnerId", "2088000000000001"},
                {"privateKey", keys().privateKeyText},
                {"account", "pay@sandbox.invalid"},
                {"notifyAsynUrl", "pay/notify"},
                {"productName", order.name},
                {"productDesc", order.name},
                {"amount", order.amount},
                {"prepayId", "wx" + order.orderNo},
                {"noncestr", "5K8264ILTKCH16CQ"},
                {"timestamp", "1765600000"},
                {"_package", "Sign=WXPay"},
                {"sign", pf::crypto::hex(pf::crypto::md5(order.orderNo))}};
}

// Answers a request to pay: runs the method's own check, finds the user's unpaid order, then
// either gives out the signing data or, when nothing is due, settles the order at once.
Reply OrderService::payData(const Received& r, const std::string& method) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    PayCheck check;
    {
        std::lock_guard lock(mutex_);
        if (auto found = payChecks_.find(method); found != payChecks_.end()) check = found->second;
    }
    // Runs on a copy and without the mutex, so a check may use setAmount() or setCard(), which
    // lock it. The order is looked up afterwards, so a price the check sets is the one charged.
    if (check)
        if (auto refusal = check(user, r)) return *refusal;
    Order paid;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(orders_.begin(), orders_.end(), [&](const Order& o) {
            if (o.userId != user) return false;
            // This method names the order by its number, the other two by its id. Matching the
            // user first keeps other users' orders out of reach.
            if (method == "base.pay.config") return o.orderNo == param(r, "ordrNo");
            return o.orderId == param(r, "orderId");
        });
        if (it == orders_.end()) return Reply::failure("ERR_ORDER", "订单不存在");
        if (it->status != "1") return Reply::failure("ERR_ORDER", "订单已支付");
        // A leisure order, and any order paid by its number, that costs nothing is settled without payment.
        const bool settlesFree = method == "yc.order.pay" || method == "base.pay.config";
        // With "0.00" these two methods go on to settle; "0.01" still needs a payment. The small
        // limit stands in for a comparison with zero. A card purchase check gets the signing data
        // whatever the amount.
        if (!settlesFree || pf::text::doubleValue(it->amount) >= 0.0001) {
            // Starts the time during which remove() refuses the order; asking for the data again
            // starts it anew.
            paymentOpened_[it->orderNo] = nowLocked();
            return Reply::ok(payMsg(*it));
        }
        // Nothing to pay: the order is paid at once.
        it->status = "2";
        // Copied for the observers, which are told after the lock is released, as in notifyPaid().
        paid = *it;
    }
    tellPaid(paid);
    return Reply::ok({{"resCode", "9"}});
}

// The card an order's row names: a leisure order's and a watch top-up's own card; none yet for a card purchase,
// whose card is made after it is paid; the sample card for a card top-up that does not say (the sample's own).
static std::string listedCard(const Order& o) {
    if (o.kind == Order::Kind::CardPurchase) return {};
    if (o.kind == Order::Kind::TopUp && o.cardNo.empty()) return "3101000012345678";
    return o.cardNo;
}

// What a row says the order was settled by: nothing to pay for a paid order that cost nothing (a redeem code, or
// discounts that cover the whole price), else the channel it is paid with ("2" Alipay, "3" WeChat Pay).
static std::string payMethodText(const Order& o) {
    // An unpaid order of "0.00" does not count as settled yet and shows its channel instead.
    if (o.status == "2" && pf::text::doubleValue(o.amount) < 0.0001) return "无需支付";
    return o.payModel == "3" ? "微信支付" : "支付宝";
}

Reply OrderService::list(const Received& r, Order::Kind kind, const char* pageKey, const char* listKey) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    // Pages count from 0, and a negative number is taken as the first page.
    const long page = std::max<long>(0, static_cast<long>(pf::text::integerValue(param(r, pageKey))));
    const std::string keyword = param(r, "keyword");
    std::lock_guard lock(mutex_);
    Json rows = Json::array();
    long index = 0;
    for (const auto& o : orders_) {
        if (o.userId != user || o.kind != kind) continue;
        if (!keyword.empty() && o.name.find(keyword) == std::string::npos && o.orderNo.find(keyword) == std::string::npos)
            continue;
        // `index` counts just the rows that passed the filters above, so pages stay full whatever
        // lies between them. With a page size of 10, for instance, matches 0 to 9 are page 0 and
        // match 10 opens page 1. A page past the end gives an empty list.
        if (index++ / kPageSize != page) continue;
        rows.push_back({{"orderId", o.orderId},     {"orderNo", o.orderNo},         {"payModel", o.payModel},
                        {"transMoney", o.amount},   {"orderName", o.name},          {"payModelStr", payMethodText(o)},
                        {"createdTime", o.createdTime}, {"cardNo", listedCard(o)}, {"orderStatus", o.status},
                        {"orderStatusStr", statusText(o.status)}, {"cardAccType", "0"}, {"topupStatus", ""},
                        {"topupStatusStr", ""}, {"cardType", o.cardType}});
    }
    return Reply::ok({{listKey, std::move(rows)}});
}

Reply OrderService::remove(const Received& r) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    const std::string id = param(r, "id");
    std::lock_guard lock(mutex_);
    auto it = std::find_if(orders_.begin(), orders_.end(),
                           [&](const Order& o) { return o.userId == user && o.orderId == id; });
    if (it == orders_.end()) return Reply::failure("ERR_ORDER", "订单不存在");
    if (it->status != "1") return Reply::failure("ERR_ORDER", "已支付的订单不能删除");
    // An unpaid order may be in the middle of a payment, so it cannot go until kPaymentOpenSeconds
    // have passed since payData() opened it. Then the entry is dropped together with the order.
    if (auto opened = paymentOpened_.find(it->orderNo); opened != paymentOpened_.end()) {
        if (nowLocked() - opened->second < kPaymentOpenSeconds) return Reply::failure("ERR_ORDER", "订单正在支付，不能删除");
        paymentOpened_.erase(opened);
    }
    orders_.erase(it);
    return Reply::ok();
}

// "topupUpReqs" is "_" followed by a JSON list of {"clazz":"TopupUpReq", "cardNo", "cardTradeNo", "serialNo",
// "status", "tac"}, every value a text. The whole report is taken, or none of it.
Reply OrderService::reportWrites(const Received& r) {
    const std::string user = userOf_ ? userOf_(r) : std::string();
    if (user.empty()) return Reply::failure("ERR_AUTH", "请先登录");
    if (param(r, "userId") != user) return Reply::failure("ERR_PARAM", "用户不符");
    const std::string text = param(r, "topupUpReqs");
    if (text.size() < 2 || text[0] != '_') return Reply::failure("ERR_PARAM", "写卡结果格式错误");
    // Parsing without exceptions gives a discarded value for bad text; that is not an array, so
    // the next line refuses it.
    const Json list = Json::parse(text.substr(1), nullptr, false);
    if (!list.is_array() || list.empty()) return Reply::failure("ERR_PARAM", "写卡结果格式错误");
    // The entries are checked into this local list before anything is stored, so one bad entry
    // refuses the report with nothing noted.
    std::vector<WriteReport> reports;
    for (const Json& item : list) {
        if (!item.is_object() || item.value("clazz", Json()) != "TopupUpReq")
            return Reply::failure("ERR_PARAM", "写卡结果格式错误");
        WriteReport report{user, {}, {}, {}, {}, {}};
        const std::pair<const char*, std::string*> fields[] = {{"cardNo", &report.cardNo},
                                                               {"cardTradeNo", &report.cardTradeNo},
                                                               {"serialNo", &report.serialNo},
                                                               {"status", &report.status},
                                                               {"tac", &report.tac}};
        for (const auto& [name, field] : fields) {
            auto it = item.find(name);
            if (it == item.end() || !it->is_string()) return Reply::failure("ERR_PARAM", "写卡结果格式错误");
            *field = it->get<std::string>();
        }
        if (report.serialNo.empty()) return Reply::failure("ERR_PARAM", "写卡结果格式错误");
        reports.push_back(std::move(report));
    }
    std::vector<Order> written;
    std::vector<std::function<void(const Order&)>> observers;
    {
        std::lock_guard lock(mutex_);
        // Copied, not moved, because the loop below still reads the reports. Storing them and
        // noting them on the orders happen under one lock, so state() cannot see one without the
        // other.
        writeReports_.insert(writeReports_.end(), reports.begin(), reports.end());
        for (const auto& report : reports) {
            auto now = noteWrite(user, report.serialNo, report.status);
            written.insert(written.end(), now.begin(), now.end());
        }
        observers = written_;
    }
    // Outside the lock, on copies of the orders and observers, so an observer may call the
    // service.
    for (const auto& order : written)
        for (const auto& observer : observers) observer(order);
    return Reply::ok();
}

Json OrderService::state() const {
    std::lock_guard lock(mutex_);
    Json orders = Json::array();
    for (const auto& o : orders_) {
        // The kind is stored as its number, so renumbering Order::Kind would change the meaning of
        // files already written. restore() reads these same names.
        orders.push_back(Json{{"kind", static_cast<int>(o.kind)}, {"userId", o.userId}, {"orderId", o.orderId},
                              {"orderNo", o.orderNo}, {"name", o.name}, {"amount", o.amount}, {"status", o.status},
                              {"cardType", o.cardType}, {"payModel", o.payModel}, {"createdTime", o.createdTime},
                              {"loadAsn", o.loadAsn}, {"loadCardTradeNo", o.loadCardTradeNo},
                              {"serialNo", o.serialNo}, {"cardNo", o.cardNo}, {"cardBalMoney", o.cardBalMoney},
                              {"topupStatus", o.topupStatus}});
    }
    Json reports = Json::array();
    for (const auto& w : writeReports_) {
        reports.push_back(Json{{"userId", w.userId}, {"cardNo", w.cardNo}, {"cardTradeNo", w.cardTradeNo},
                               {"serialNo", w.serialNo}, {"status", w.status}, {"tac", w.tac}});
    }
    return Json{{"orders", std::move(orders)}, {"writeReports", std::move(reports)}, {"topUpsMade", topUpsMade_}};
}

bool OrderService::restore(const Json& state) {
    // All parts are read into locals and swapped in at the end, so a false return leaves the
    // current state as it was. A null state skips the reading and leaves the service empty.
    std::vector<Order> orders;
    std::vector<WriteReport> reports;
    long topUpsMade = 0;
    if (!state.is_null()) {
        if (!state.is_object()) return false;
        auto keptOrders = state.find("orders");
        auto keptReports = state.find("writeReports");
        if (keptOrders == state.end() || !keptOrders->is_array() || keptReports == state.end() ||
            !keptReports->is_array())
            return false;
        for (const auto& entry : *keptOrders) {
            Order o;
            if (!readTexts(entry, {{"userId", &o.userId}, {"orderId", &o.orderId}, {"orderNo", &o.orderNo},
                                {"name", &o.name}, {"amount", &o.amount}, {"status", &o.status},
                                {"cardType", &o.cardType}, {"payModel", &o.payModel},
                                {"createdTime", &o.createdTime}}))
                return false;
            // The card an order's MAC2 was issued for: absent in a file from before watch top-ups (none issued).
            if (entry.contains("loadAsn") || entry.contains("loadCardTradeNo"))
                if (!readTexts(entry, {{"loadAsn", &o.loadAsn}, {"loadCardTradeNo", &o.loadCardTradeNo}})) return false;
            // A watch top-up's serial, card and write status: absent in a file from before the watch wallet.
            if (entry.contains("serialNo"))
                if (!readTexts(entry, {{"serialNo", &o.serialNo}, {"cardNo", &o.cardNo},
                                       {"cardBalMoney", &o.cardBalMoney}, {"topupStatus", &o.topupStatus}}))
                    return false;
            auto kind = entry.find("kind");
            if (kind == entry.end() || !kind->is_number_integer()) return false;
            const auto k = kind->get<long long>();
            // Checked before the cast, so no number outside the enumeration becomes a kind. The
            // bounds assume TopUp is the first and Leisure the last.
            if (k < static_cast<int>(Order::Kind::TopUp) || k > static_cast<int>(Order::Kind::Leisure)) return false;
            o.kind = static_cast<Order::Kind>(k);
            orders.push_back(std::move(o));
        }
        for (const auto& entry : *keptReports) {
            WriteReport w;
            if (!readTexts(entry, {{"userId", &w.userId}, {"cardNo", &w.cardNo}, {"cardTradeNo", &w.cardTradeNo},
                                {"serialNo", &w.serialNo}, {"status", &w.status}, {"tac", &w.tac}}))
                return false;
            reports.push_back(std::move(w));
        }
        // The count of watch top-ups made: absent in a file from before it was kept. Either way above the number
        // of every kept watch top-up ("W<n>"), so that none is made again under a kept one's id.
        if (auto made = state.find("topUpsMade"); made != state.end()) {
            if (!made->is_number_integer() || made->get<long long>() < 0 || made->get<long long>() > 1'000'000'000)
                return false;
            topUpsMade = static_cast<long>(made->get<long long>());
        }
        for (const auto& o : orders) {
            const std::string& id = o.orderId;
            // Ids of another form, such as "101", are passed over. At most nine digits follow the
            // "W", so stol cannot overflow even where long has 32 bits. A kept count of 3 with an
            // order "W7" becomes 7.
            if (id.size() < 2 || id.size() > 10 || id[0] != 'W' || id.find_first_not_of("0123456789", 1) != std::string::npos)
                continue;
            topUpsMade = std::max(topUpsMade, std::stol(id.substr(1)));
        }
    }
    std::lock_guard lock(mutex_);
    orders_ = std::move(orders);
    writeReports_ = std::move(reports);
    topUpsMade_ = topUpsMade;
    return true;
}

void OrderService::onChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

std::vector<WriteReport> OrderService::writeReports(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    return ofUser(writeReports_, userId);
}

}  // namespace sandbox

// The operator's orders on the loopback server: each user's orders with their statuses, the payment data the
// server hands out for them ("yc.order.pay", "order.card.buy.check", "base.pay.config"), the order lists
// ("nfc.order.list", "order.card.buy.list", "yearcard.order.list"), deletion ("prepay.order.del") and the
// reports of how writing top-ups into the watch ended ("order.update.for.write"). The watch top-ups
// (topup_service.cpp): the order ("topup.add.order", paid when the payment service says so: notifyPaid), its
// payment check ("check.order.status"), the list ("order.topup.list"), the re-write check ("check.supply.rights")
// and the watch's transactions ("upload.wallet.trans.log"); an order paid may be written into the watch once.
//
// An order whose payment data has gone out is being paid: for kPaymentOpenSeconds after (by the service's clock), or
// until it is paid, it is not deleted, so that a payment made meanwhile never arrives for an order that has gone.
//
// Who asks is the user signed in on the request's session; a request without one is answered "ERR_AUTH". The
// signing key handed out with an order is a test key pair made in memory when the service is made (or, with
// makeOnFirstUse, when something first needs it); its public half is what the payment application checks signatures
// with. Thread safe.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "sandbox/operator_server.h"
#include "sandbox/secure_element.h"

namespace sandbox {

// An RSA key pair made in memory: the private key as the server hands it out (PKCS#8, Base64, one line, no PEM
// lines) and the public key as PEM.
struct PaymentKeyPair {
    std::string privateKeyText;
    std::string publicKeyPem;
    // Stops early, with an error, once `stop` is set.
    static pf::Result<PaymentKeyPair> make(int bits = 2048, const std::atomic<bool>* stop = nullptr);
};

struct Order {
    enum class Kind { TopUp, CardPurchase, Leisure };
    Kind kind = Kind::TopUp;
    std::string userId;
    std::string orderId;
    std::string orderNo;
    std::string name;          // "orderName"
    std::string amount;        // yuan, "transMoney"
    std::string status = "1";  // "1" waiting for payment, "2" paid
    std::string cardType;      // card purchases: "DIY" for designed cards
    std::string payModel = "2";
    std::string createdTime = "2026-12-01 10:00:00";
    // Top-ups: the card (application serial number) and its online transaction serial that the MAC2 of this order
    // was issued for; empty until then.
    std::string loadAsn, loadCardTradeNo;
    // Watch top-ups: the serial number its load and its write reports go by (the order number when empty), the
    // watch card, its balance when the order was made (yuan) and how the write went: "" none reported, "1"
    // written, "2" failed, "3" not known.
    std::string serialNo, cardNo, cardBalMoney, topupStatus;
    // The serial number a load of this order goes by.
    const std::string& loadSerial() const { return serialNo.empty() ? orderNo : serialNo; }
};

// A transaction of the watch's e-purse, as the handset uploaded it.
struct WalletTransLog {
    std::string userId, cardNo, amount, transTime, transType, sourceData;
    bool operator==(const WalletTransLog&) const = default;
};

// One outcome of writing a top-up into the watch, as the handset reported it.
struct WriteReport {
    std::string userId;
    std::string cardNo, cardTradeNo, serialNo, status, tac;
    bool operator==(const WriteReport&) const = default;
};

class OrderService {
public:
    // Who is signed in on a request's session; "" when nobody.
    using UserOf = std::function<std::string(const Received&)>;

    explicit OrderService(PaymentKeyPair keys);
    ~OrderService();
    OrderService(const OrderService&) = delete;
    OrderService& operator=(const OrderService&) = delete;
    static pf::Result<std::shared_ptr<OrderService>> make(int keyBits = 2048);
    // What came of making the key pair, told once, on the thread that made it (nothing when it was stopped).
    using KeysMade = std::function<void(const pf::Result<PaymentKeyPair>&)>;
    // The service at once, its key pair made when something first needs it (keys(), keyError(), the payment data),
    // on that thread: an RSA key takes up to a few hundred milliseconds of a processor, which a start that takes no
    // payment does not spend. Whatever needs it meanwhile waits for it. When no key could be made, keys() is empty and
    // keyError() says why. `made` is told what came of it.
    static std::shared_ptr<OrderService> makeOnFirstUse(int keyBits = 2048, KeysMade made = {});

    // Answers the order methods on `server`; the service must outlive the server's use of it.
    void install(OperatorServer& server, UserOf userOf = [](const Received& r) { return r.sessionUser; });

    // Makes the key pair, or waits for it when it is being made.
    const PaymentKeyPair& keys() const;
    std::optional<pf::Error> keyError() const;
    // A key still being made is not wanted any more: its making stops (keys() is then empty). Also done when the
    // service goes.
    void stopMakingKeys();
    bool stoppedMakingKeys() const { return stopMakingKeys_ && stopMakingKeys_->load(); }
    void addOrder(Order order);
    // A check run before the payment data of an order goes out for `method` ("yc.order.pay"), on the worker thread,
    // without the service's lock: it may refuse (its reply is the answer) or change the order (setAmount) first.
    using PayCheck = std::function<std::optional<Reply>(const std::string& user, const Received& r)>;
    void setPayCheck(const std::string& method, PayCheck check);
    // The amount of a user's order still waiting for payment; false when there is none.
    bool setAmount(const std::string& userId, const std::string& orderId, const std::string& amount);
    // Names the card issued for a user's order, when the order names none yet; false when there is no such order.
    bool setCard(const std::string& userId, const std::string& orderId, const std::string& cardNo);
    // The orders of a user, in the order they were added.
    std::vector<Order> orders(const std::string& userId) const;
    // The payment service's notice that an order is paid, by its number or by the WeChat prepay id handed out for
    // it; false for an unknown or already paid order.
    bool notifyPaid(const std::string& orderNo);
    // The watch's transactions a user uploaded, each once.
    std::vector<WalletTransLog> walletTransLogs(const std::string& userId) const;
    // The time orders are made at, seconds since 1970 (the system clock when unset); written in the city's zone
    // (sandbox/city.h).
    void setClock(std::function<double()> now);
    // That time now as an order shows it: "yyyy-MM-dd HH:mm:ss" in the city's zone.
    std::string timeText() const;
    // When the sample orders were made, written as timeText(): three days before now.
    std::string sampleTime() const;
    // The write outcomes a user reported, in the order they came.
    std::vector<WriteReport> writeReports(const std::string& userId) const;
    // The load key that "card.topup.online" issues MAC2 with; without it the method is refused.
    void setCardKeys(CardKeys keys);
    // Two waiting card top-ups for a user (the program's sample user has them).
    void addSampleTopUps(const std::string& userId);
    // The sample top-ups, a card purchase and a leisure order, all waiting, for lists that show each kind.
    void addSampleOrders(const std::string& userId);
    // Told of every order paid (by the payment service's notice, or at once for one of nothing), on the thread that
    // learnt it, no lock held.
    void onPaid(std::function<void(const Order&)> paid);
    // Told of every watch top-up first reported written into the card its load was issued for, on the thread that
    // learnt it, no lock held: the card's balance moves by the order's amount.
    void onWritten(std::function<void(const Order&)> written);

    // The orders, the write reports and the count of watch top-ups made as state to keep, and back: restore()
    // replaces them with what state() gave (null: none), or returns false and changes nothing when `state` is not
    // such a value. Watch top-ups made after a restore are numbered after every kept one.
    Json state() const;
    bool restore(const Json& state);
    // Called after a request that may have changed the orders, on the worker thread that served it, no lock held.
    void onChange(std::function<void()> changed);

    static constexpr int kPageSize = 10;
    // How long an order stays being paid after its payment data went out: the time a payment application gives its
    // user.
    static constexpr double kPaymentOpenSeconds = 15 * 60;

private:
    Reply payData(const Received& r, const std::string& method);
    Reply list(const Received& r, Order::Kind kind, const char* pageKey, const char* listKey);
    Reply remove(const Received& r);
    Reply reportWrites(const Received& r);
    Reply topUpOnline(const Received& r);
    void installTopUps(OperatorServer& server, const std::function<Reply(Reply)>& changing);
    Reply addTopUpOrder(const Received& r);
    Reply topUpOrderStatus(const Received& r);
    Reply topUpList(const Received& r);
    Reply supplyRights(const Received& r);
    Reply uploadWalletTransLogs(const Received& r);
    // The report of a write into the watch moves its order's write status on (a write once reported written stays
    // so). Lock held.
    // Returns the orders it found written for the first time (their load issued).
    std::vector<Order> noteWrite(const std::string& userId, const std::string& serialNo, const std::string& status);
    Json payMsg(const Order& order) const;
    // The service's clock now (the system clock when unset). Lock held.
    double nowLocked() const;
    // Tells the observers of payments that `order` is paid. No lock held.
    void tellPaid(const Order& order);

    OrderService(int keyBits, KeysMade made);
    // The key pair, made by the first caller.
    const pf::Result<PaymentKeyPair>& madeKeys() const;

    int keyBits_ = 0;
    KeysMade keysMade_;
    mutable std::once_flag keysOnce_;
    mutable std::optional<pf::Result<PaymentKeyPair>> keys_;  // set once, under keysOnce_
    std::shared_ptr<std::atomic<bool>> stopMakingKeys_;      // set when the service goes
    UserOf userOf_;
    mutable std::mutex mutex_;
    std::vector<Order> orders_;
    std::vector<WriteReport> writeReports_;
    std::vector<WalletTransLog> walletTransLogs_;
    std::function<double()> now_;
    long topUpsMade_ = 0;
    std::optional<CardKeys> cardKeys_;
    std::function<void()> changed_;
    std::vector<std::function<void(const Order&)>> paid_, written_;
    std::map<std::string, PayCheck> payChecks_;
    std::map<std::string, double> paymentOpened_;  // by order number: when its payment data last went out
};

}  // namespace sandbox

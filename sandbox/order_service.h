// The operator's orders on the loopback server: each user's orders with their statuses, the payment data the
// server hands out for them ("yc.order.pay", "order.card.buy.check", "base.pay.config"), the order lists
// ("nfc.order.list", "order.card.buy.list", "yearcard.order.list"), deletion ("prepay.order.del") and the
// reports of how writing top-ups into the watch ended ("order.update.for.write").
//
// Who asks is the user signed in on the request's session; a request without one is answered "ERR_AUTH". The
// signing key handed out with an order is a test key pair made in memory when the service is made; its public
// half is what the payment application checks signatures with. Thread safe.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "sandbox/operator_server.h"

namespace sandbox {

// An RSA key pair made in memory: the private key as the server hands it out (PKCS#8, Base64, one line, no PEM
// lines) and the public key as PEM.
struct PaymentKeyPair {
    std::string privateKeyText;
    std::string publicKeyPem;
    static pf::Result<PaymentKeyPair> make(int bits = 2048);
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
    static pf::Result<std::shared_ptr<OrderService>> make(int keyBits = 2048);

    // Answers the order methods on `server`; the service must outlive the server's use of it.
    void install(OperatorServer& server, UserOf userOf = [](const Received& r) { return r.sessionUser; });

    const PaymentKeyPair& keys() const { return keys_; }
    void addOrder(Order order);
    // The orders of a user, in the order they were added.
    std::vector<Order> orders(const std::string& userId) const;
    // The payment service's notice that an order is paid; false for an unknown or already paid order.
    bool notifyPaid(const std::string& orderNo);
    // The write outcomes a user reported, in the order they came.
    std::vector<WriteReport> writeReports(const std::string& userId) const;
    // A few waiting orders for a user (the program's sample data).
    void addSampleOrders(const std::string& userId);

    static constexpr int kPageSize = 10;

private:
    Reply payData(const Received& r, const std::string& method);
    Reply list(const Received& r, Order::Kind kind, const char* pageKey, const char* listKey);
    Reply remove(const Received& r);
    Reply reportWrites(const Received& r);
    Json payMsg(const Order& order) const;

    PaymentKeyPair keys_;
    UserOf userOf_;
    mutable std::mutex mutex_;
    std::vector<Order> orders_;
    std::vector<WriteReport> writeReports_;
};

}  // namespace sandbox

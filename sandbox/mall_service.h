// The operator server's card mall: the base information ("card.mall.base", "card.diy.detail"), the cards on sale
// with their faces, stock and pictures ("card.mall.home" in pages, "card.detail"), the card orders of the mall and
// of the card designer ("card.mall.order.submit", the upload "card.diy.submit") and their status
// ("order.card.buy.seach").
//
// An order is priced here: the card's price (the DIY card's, plus a template's cost until the user has paid for
// it), the top-up (one the card offers), the postage (the card's delivery rule; for a design the default fare or
// none) and the quantity (at least 1, at most the stock) must give the total the handset sent, or the order is
// refused with "订单金额有误". An accepted order takes its cards from the stock and becomes a card purchase of the
// order service, which hands out its payment data and keeps its status; it is paid only when the payment service's
// notice reaches the order service (OrderService::notifyPaid). A design order's picture must be a JPEG and its
// design file not empty; the design file and the picture are served back at the order's "cardVectorUrl"
// ("mall/diy/<orderNo>.card") and "cardPic" ("mall/diy/<orderNo>.jpg").
//
// Its state (the orders' records with their design files and pictures, the stock, the next order number) is kept
// with the others' (state(), restore(); the orders themselves are the order service's). The sample user's waiting
// design order is one of this service's (addSampleOrder). Thread safe.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sandbox/operator_server.h"
#include "sandbox/order_service.h"

namespace sandbox {

class MallService {
public:
    // Who is signed in on a request's session; "" when nobody.
    using UserOf = std::function<std::string(const Received&)>;
    // A shared design's cost by its id ("" when there is no such design).
    using DesignCost = std::function<std::string(const std::string& designId)>;

    struct Face {
        std::string id, title;
    };
    struct Card {
        std::string id, name, cardType, currentCost, newFlag, limitFlag, postType, cardPost, province, buyPeople,
            topup, descr;
        int stock = 0;
        std::vector<Face> faces;
        bool listed = true;  // on the mall's pages; an item that is not is reached by its id only (the watch)
    };

    explicit MallService(OrderService& orders, DesignCost designCost = {});

    // Answers the mall's methods on `server` and serves the card pictures (paths under "mall/").
    void install(OperatorServer& server, UserOf userOf = [](const Received& r) { return r.sessionUser; });

    // The items on sale, in the mall's default order (tests and scenarios); the last is the watch, under the id the
    // operator's configuration names ("watchId"), which the mall's pages do not list.
    std::vector<Card> cards() const;
    int stockOf(const std::string& cardId) const;
    // A waiting design order of the user's (the program's sample user has one): "201", number "CB20261201001", one
    // card of 30 yuan delivered to `address`, handed to the order service.
    void addSampleOrder(const std::string& user, const std::string& name, const std::string& phone,
                        const std::string& address);

    // The service's state to keep, and back: restore() replaces it with what state() gave (null: the clean state),
    // or returns false and changes nothing. Orders made after a restore are numbered after every kept one.
    Json state() const;
    bool restore(const Json& state);
    // Called after each order taken (outside the service's lock).
    void onChange(std::function<void()> changed);

    // The cards of a page of "card.mall.home": more than a handset's screen shows (three rows of two on the large
    // one), as a mall's server pages them; tests of the paging set fewer.
    static constexpr int kPageSize = 10;
    void setPageSize(int cards) { pageSize_ = std::max(1, cards); }
    static constexpr const char* kDiyPrice = "30";
    static constexpr const char* kDefaultFare = "10";
    static constexpr const char* kTopups = "50,100,,200";
    static constexpr const char* kExpressName = "城市速递";

private:
    struct Kept {
        std::string userId, orderNo, referId;
        Json record;
    };
    Reply home(const Received& r) const;
    Reply detail(const Received& r) const;
    Reply submitMall(const Received& r);
    Reply submitDiy(const Received& r);
    Reply status(const Received& r) const;
    // `design` and `picture`: a design order's design file and card picture, served at the order's
    // "cardVectorUrl" and "cardPic".
    Reply accept(const std::string& user, Json record, const std::string& referId, const std::string& amount,
                 std::string design = {}, std::string picture = {});
    // Serves a design order's file at `path` and keeps it. Lock held.
    void keepFile(const std::string& path, std::string content);
    bool paidFor(const std::string& user, const std::string& designId) const;

    OrderService& orders_;
    DesignCost designCost_;
    UserOf userOf_;
    OperatorServer* server_ = nullptr;  // set by install
    mutable std::mutex mutex_;
    std::vector<Card> cards_;
    std::vector<Kept> kept_;
    std::map<std::string, std::string> files_;  // the design orders' files and pictures (path -> bytes), served
    long nextOrder_ = 1;
    std::function<void()> changed_;
    std::atomic<int> pageSize_{kPageSize};
};

}  // namespace sandbox

// The operator server's leisure annual card, as state: the sets on sale, the card faces for a new card, redeem codes
// (each used once, with a lock-out of the user after too many wrong ones), each user's coupons and score points, the
// holders of existing cards (the identity check), and the orders sent. An order comes as an upload whose framing
// and two pictures (head photo, identity card photo, both JPEG) are checked before anything of it is kept; it is
// handed to the order service, which serves its payment data and learns when it is paid, and its detail follows
// (waiting for payment, paid; photos the operator rejected, taken again by an upload of the same two pictures).
// The tourist spots of each set, booked by a card of the user for a day, at most each spot's number of visits, and
// the card's bookings, which can be cancelled while booked ("bookStatus" "1" booked, "2" cancelled, "3" expired).
// A paid order opens its sets: each application whose photos passed has its card carry the set (`Options::openSet`),
// an existing card at once, a new card once it is issued (`Options::issueCard`, bound to the user's account), so that
// the card shows the set as open and books its spots. The sample user's waiting order is one of this service's
// (addSampleOrder). A request acts for the user signed in on its session; one that names another user, or comes with
// nobody signed in, or names a card or an order not the user's, is refused. Its state (the codes used and the wrong
// ones per user, the coupons and points spent, the holders, the orders with their photos, the bookings and the next
// numbers) is kept with the others' (state(), restore()). Nothing is written to a log.
//
// Thread safe: handlers run on the server's worker threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/operator_server.h"
#include "sandbox/order_service.h"

namespace sandbox {

class LeisureService {
public:
    using UserOf = std::function<std::string(const Received&)>;
    struct Options {
        // The card numbers bound to a user (none known: every card is refused).
        std::function<std::vector<std::string>(const std::string& user)> cardsOf;
        // Wrong redeem codes a user may send before every further check is refused.
        int redeemAttempts = 5;
        // Where orders go to be paid (none: orders are kept here only and cannot be paid).
        std::shared_ptr<OrderService> orders;
        // The operator's review: the photos of an applicant (by name) it finds wanting, rejected as the order comes
        // (shown once it is paid; none: every photo passes).
        std::function<bool(const std::string& applicant)> rejectsPhotosOf;
        // A card comes to carry a set ("yyyy-MM-dd" its end, `residue` its visits): none, no card shows its set.
        std::function<void(const std::string& cardNo, const std::string& groupId, const std::string& setName,
                           const std::string& endDate, const std::string& residue)>
            openSet;
        // A new card issued to the user for an applicant, named after the set it carries, its number ("": none
        // issued).
        std::function<std::string(const std::string& user, const std::string& name, const std::string& idNo,
                                  const std::string& alias)>
            issueCard;
    };
    // One order as it arrived.
    struct Submission {
        std::string user;
        bool accepted = false;
        std::string refusal;       // why it was refused ("" when accepted)
        std::size_t parts = 0;     // upload parts after the envelope
        std::size_t headBytes = 0, idBytes = 0;
        int headWidth = 0, headHeight = 0, idWidth = 0, idHeight = 0;
        Json applications;         // the parsed "leisureYcObjStr" (null when it did not read)
    };

    LeisureService();
    explicit LeisureService(Options options);
    ~LeisureService();
    LeisureService(const LeisureService&) = delete;
    LeisureService& operator=(const LeisureService&) = delete;

    // Answers the leisure methods on `server`.
    void install(SealedServer& server, UserOf userOf = [](const Received& r) { return r.sessionUser; });

    // The holder a card's identity check compares with (name and identity number) and the photos it keeps.
    void setHolder(const std::string& cardNo, const std::string& name, const std::string& idNo);
    std::vector<Submission> submissions() const;
    // The operator rejects the photos of these applications ("detailId") of an order: the order waits for new ones.
    bool rejectPhotos(const std::string& orderId, const std::vector<std::string>& detailIds);
    // A booking's state, as a test or the operator changes it ("3": the day has passed).
    bool setBookingStatus(const std::string& bookLogId, const std::string& status);
    // A waiting order of the user's (the program's sample user has one): "301", number "YC20261201001", the city
    // set with a new card for the applicant, handed to the order service.
    void addSampleOrder(const std::string& user, const std::string& name, const std::string& mobile,
                        const std::string& idNo);

    // The service's state to keep, and back: restore() replaces it with what state() gave (null: the clean state),
    // or returns false and changes nothing. Orders made after a restore are numbered after every kept one.
    Json state() const;
    bool restore(const Json& state);
    // Called after each change of the state (outside the service's lock).
    void onChange(std::function<void()> changed);

private:
    struct State;
    // Has the cards of the paid orders carry their sets (issuing the new ones), without the service's lock while
    // the accounts are asked (their change is saved with every part's state, this service's among them).
    static void openPaidSets(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace sandbox

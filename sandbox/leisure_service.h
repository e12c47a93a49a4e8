// The operator server's leisure annual card, as state: the sets on sale, the card faces for a new card, redeem codes
// (each used once, with a lock-out of the user after too many wrong ones), each user's coupons and score points, the
// holders of existing cards (the identity check), and the orders sent. An order comes as an upload whose framing
// and two pictures (head photo, identity card photo, both JPEG) are checked before anything of it is kept. A request
// acts for the user signed in on its session; one that names another user, or comes with nobody signed in, is
// refused. Kept for the process's life only (not in the state file). Nothing is written to a log.
//
// Thread safe: handlers run on the server's worker threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/operator_server.h"

namespace sandbox {

class LeisureService {
public:
    using UserOf = std::function<std::string(const Received&)>;
    struct Options {
        // The card numbers bound to a user (none known: every card is refused).
        std::function<std::vector<std::string>(const std::string& user)> cardsOf;
        // Wrong redeem codes a user may send before every further check is refused.
        int redeemAttempts = 5;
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

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sandbox

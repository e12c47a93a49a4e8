// The operator server's accounts, as state: users with their passwords, the SMS codes the server issued, the
// signed-in user of each session, each user's city cards (nickname, default flag, balances, the card account
// password, transaction records) and delivery addresses. Passwords are kept as salted PBKDF2-HMAC-SHA256 hashes and
// compared in constant time; sessions by the digests of their ids (tokenDigest), never the ids themselves.
//
// `install` answers the account and card methods on an operator server. The session of each request decides who
// the user is: a method that names a user id other than the session's, or a card or address of another user, is
// refused; a session without a signed-in user gets "ERR_AUTH".
//
// SMS codes: every code request issues `Options::smsCode` for that phone (the sandbox sends no SMS); a code is
// on record until a registration or a password reset uses it.
//
// Each card added gets an e-purse balance, an account balance, the card account password `Options::cardPassword`
// and `Options::recordsPerList` transaction records per query type, served in pages of 10: by default the last ten
// of the month, all the operator answers (the record list's note says only they show), so a second page is empty;
// they are dated on the days before `Options::now`, newest first.
// A card whose purse the operator knows before it is bound (the watch's, `Options::knownEpurseBalances`) has no
// such made-up records: it keeps its own, each load written into it (`creditEpurse`), newest first, kept with its
// balance. A balance query answers the time it was asked, by `Options::now`.
//
// Thread safe: handlers run on the server's worker threads.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/operator_server.h"

namespace sandbox {

class AccountService {
public:
    struct Options {
        std::string smsCode = "246810";
        std::string cardPassword = "123456";
        std::string epurseBalance = "36.50";
        // Cards whose e-purse balance the operator knows before anyone binds them (the watch's card, whose purse is
        // the watch's own), in yuan: such a card is bound with that balance instead of epurseBalance.
        std::map<std::string, std::string> knownEpurseBalances;
        std::string accountBalance = "120.00";
        int recordsPerList = 10;
        // Seconds since 1970 now (the balance's time, a load's time); none: the system clock.
        std::function<double()> now;
        std::string postage = "10.00";  // delivery to an address, in yuan ("user.get.default.addr")
    };

    AccountService();
    explicit AccountService(Options options);
    ~AccountService();
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    // Answers the account, card and address methods on `server`. The service must outlive the server's serving.
    void install(SealedServer& server);

    // A registered user (for tests that start signed in); returns the new user id.
    std::string addUser(const std::string& phone, const std::string& password, const std::string& trueName = {});
    // A delivery address of the user's (the fields as the address form sends them; "isDefault" "1" makes it the
    // default); nothing for an unknown user.
    void addAddress(const std::string& userId, const Json& fields);
    // Whether a user has registered `phone`.
    bool hasPhone(const std::string& phone) const;
    // The id of the user who registered `phone` ("" when none has).
    std::string userOfPhone(const std::string& phone) const;
    // The code on record for `phone`, if any.
    std::optional<std::string> issuedCode(const std::string& phone) const;
    // The user signed in on a session ("" when none).
    std::string sessionUser(const std::string& sessionId) const;
    // A card that carries the leisure set `groupId` (its tourism annual card, function "08") until `endDate`
    // ("yyyy-MM-dd") with `residue` visits, whoever binds it (a set bought for the card, or a test's card). Kept.
    void setTourismSet(const std::string& cardNo, const std::string& groupId, const std::string& groupName,
                       const std::string& endDate = "2027-12-31", const std::string& residue = "12");
    // A new card issued to a user (a card bought with a leisure set): a number no card has, bound to the user
    // (the default card when it is the user's first), its holder `trueName` with `idNo`, named `alias`. "" for an
    // unknown user.
    std::string issueCard(const std::string& userId, const std::string& trueName, const std::string& idNo,
                          const std::string& alias);
    // Moves the e-purse balance of the bound card `cardNo` by `fen` (a load written into the card, its serial
    // number `serialNo`); a card that keeps its own records gets the load's record, dated now. False when no user
    // has bound it. Kept.
    bool creditEpurse(const std::string& cardNo, long long fen, const std::string& serialNo = {});
    // The e-purse balance of the bound card `cardNo` in yuan, as the balance query answers it; none when unbound.
    std::optional<std::string> epurseBalance(const std::string& cardNo) const;
    // A user's card numbers, in binding order.
    std::vector<std::string> cardsOf(const std::string& userId) const;
    // Whether `candidate` is the password of the user of `phone` (tests of the change and reset); false when no
    // user has that phone.
    bool passwordMatches(const std::string& phone, const std::string& candidate) const;

    // The accounts (users with their cards and addresses, the codes on record, the signed-in sessions, the sets the
    // cards carry, the numbers given out) as state to keep, and back: restore() replaces them with what state() gave (null: none), or returns false and changes
    // nothing when `state` is not such a value.
    Json state() const;
    bool restore(const Json& state);
    // Called after a request that may have changed the accounts, on the worker thread that served it, no lock held.
    void onChange(std::function<void()> changed);

    // Records of a card per page (10 a page) as the server answers them.
    static constexpr int kPageSize = 10;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sandbox

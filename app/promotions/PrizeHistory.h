// The signed-in user's prize history: the prizes every card of the account has won, collected by one prize search
// per card. It belongs to the user who asked for it: once that user has signed out, or another user is signed in,
// it is empty. An environment service (`pf::env().get<PrizeHistory>()`), in memory only. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/promotions/DrawMethods.h"

namespace Townpass::promotions {

class PrizeHistory {
public:
    // The records so far: each card's in reply order, the cards in the order their replies came. Empty (and
    // forgotten) when the user who asked for them is no longer the one signed in.
    const std::vector<PrizeEntry>& userBusDrawHistoryArray();
    long count() { return static_cast<long>(userBusDrawHistoryArray().size()); }

    // Asks again for every card of the signed-in user's card list. The records go at once; each card's arrive
    // with its reply; `done` runs once the last card's reply has come (not when a card's search failed). A
    // refresh started meanwhile takes over: the replies of an earlier one are dropped, so no card's prizes are
    // held twice. Without cards the history is empty and `done` does not run.
    void updateUserBusDrawData(std::function<void()> done = {});
    // Forgets the records; replies of a refresh still out are dropped.
    void clear();

private:
    std::vector<PrizeEntry> records_;
    std::string owner_;  // the user the records are for
    std::uint64_t generation_ = 0;
};

// The prizes one card has won: `done` runs with them once the reply has come, and not at all when the search failed
// (a transport failure shows the network toast; an empty or unreadable reply shows nothing).
void searchBusDrawResultWithCardNumber(const std::string& cardNo, std::function<void(std::vector<PrizeEntry>)> done);

}  // namespace Townpass::promotions

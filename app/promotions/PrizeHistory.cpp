#include "app/promotions/PrizeHistory.h"

#include <memory>

#include "app/Classes/Common/Reply.h"
#include "platform/foundation/environment.h"

namespace Townpass::promotions {

void searchBusDrawResultWithCardNumber(const std::string& cardNo, std::function<void(std::vector<PrizeEntry>)> done) {
    // Without a screen: the history outlives the screen that asked for it.
    (void)call<BusSearchByCard>({cardNo}, {}, [done = std::move(done)](const CallResult<BusSearchByCard>& r) {
        if (r && r.value() && done) done(*r.value());
    });
}

void PrizeHistory::updateUserBusDrawData(std::function<void()> done) {
    std::vector<std::string> cards;
    for (const auto& card : TownpassPlartform::setting(perUserKey(kCardListKey)))
        if (auto number = textMember(card, "cardNo"); number && !number->empty()) cards.push_back(*number);
    // A refresh replaces what an earlier one collected, also for a user without cards: nobody sees the prizes of
    // the user before.
    clear();
    owner_ = currentUserID();
    if (cards.empty()) return;
    const std::uint64_t generation = generation_;
    auto pending = std::make_shared<std::size_t>(cards.size());
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    for (const auto& card : cards)
        searchBusDrawResultWithCardNumber(card, [generation, pending, finished](std::vector<PrizeEntry> found) {
            auto& history = pf::env().get<PrizeHistory>();
            if (history.generation_ != generation) return;  // a later refresh or a sign-out took over
            if (!isLoginAlready() || currentUserID() != history.owner_) return history.clear();
            history.records_.insert(history.records_.end(), found.begin(), found.end());
            if (--*pending == 0 && *finished) (*finished)();
        });
}

void PrizeHistory::clear() {
    records_.clear();
    owner_.clear();
    ++generation_;
}

const std::vector<PrizeEntry>& PrizeHistory::userBusDrawHistoryArray() {
    // Signed out, or somebody else signed in: nobody sees the prizes of the user before.
    if (!records_.empty() && (!isLoginAlready() || currentUserID() != owner_)) clear();
    return records_;
}

}  // namespace Townpass::promotions

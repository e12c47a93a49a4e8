// The operator server's bus-transfer prize draw and green-mobility ranking, as state: the months of the draw, each
// month's winners by prize grade (answered in pages of winners), the prizes each card has won (looked up in the
// winners), this month's top winners with their holders' names, and the ranking of cards by their bus use with
// each card's own rank. The prize-draw page acts for the user signed in on its session. Kept for the process's life.
//
// Thread safe: handlers run on the server's worker threads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/operator_server.h"

namespace sandbox {

class DrawService {
public:
    using UserOf = std::function<std::string(const Received&)>;
    struct Options {
        // The cards of a user (the first is shown on the prize-draw page); none by default.
        std::function<std::vector<std::string>(const std::string& user)> cardsOf;
        // Seconds since 1970 now: the draws are of the three months before its month; none: the system clock.
        std::function<double()> now;
    };
    // Winners per page of "bus.grade.item"; rows per page of "green.travel.top".
    static constexpr std::size_t kWinnersPage = 20, kRankingPage = 20;

    DrawService();
    explicit DrawService(Options options);
    ~DrawService();
    DrawService(const DrawService&) = delete;
    DrawService& operator=(const DrawService&) = delete;

    // Answers "bus.draw", "bus.search.by.card", "bus.grade.item", "green.travel.top" and "green.travel.self".
    void install(SealedServer& server, UserOf userOf = [](const Received& r) { return r.sessionUser; });

    // The months' ids, newest first; the months' dates (milliseconds since 1970, as text) in the same order.
    std::vector<std::string> monthIDs() const;
    std::vector<std::string> monthDates() const;
    // Makes `cardNo` a winner of `grade` in the month (the grade is made when missing, with `prize`).
    void addWinner(const std::string& monthID, const std::string& grade, const std::string& prize,
                   const std::string& cardNo);
    // The ranking's cards, first place first.
    std::vector<std::string> rankedCards() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sandbox

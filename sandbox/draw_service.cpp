#include "sandbox/draw_service.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "sandbox/time_source.h"

namespace sandbox {
namespace {

// A card number of the city's cards: "3104" and twelve digits.
std::string cardNumber(long n) {
    char text[32];
    std::snprintf(text, sizeof text, "3104%012ld", n);
    return text;
}

struct Grade {
    std::string grade, prize;
    std::vector<std::string> cards;
};

struct Month {
    std::string id, date;  // date: milliseconds since 1970, the middle of the month
    std::vector<Grade> grades;
};

// Holders' names of the top winners; "" is a card bound to nobody (the server sends null).
const std::vector<std::string> kHolders = {"林小红", "陈志明", "", "黄丽娟", "吴建国", "郑雅琪", "", "王海涛"};

// Other people's names and card numbers go out masked, as the operator's server sends them in public lists: the
// family name and, for three characters or more, the last character ("林*红", "陈*"); a card number's first four
// and last four digits ("3104********0100").
std::string maskedName(const std::string& name) {
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char lead = static_cast<unsigned char>(name[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        chars.push_back(name.substr(i, n));
        i += n;
    }
    if (chars.size() < 2) return name;
    std::string out = chars.front();
    for (std::size_t i = 1; i + 1 < chars.size(); ++i) out += "*";
    return out + (chars.size() == 2 ? std::string("*") : chars.back());
}
std::string maskedCardNo(const std::string& card) {
    if (card.size() <= 8) return card;
    return card.substr(0, 4) + std::string(card.size() - 8, '*') + card.substr(card.size() - 4);
}

// The draw of the month `back` months before the city's month of `now` (seconds since 1970): its 15th, 00:00 UTC, in
// milliseconds since 1970 as text.
std::string drawDate(double now, int back) {
    const std::string day = TimeSource::dayOf(now);  // yyyy-MM-dd
    int year = std::atoi(day.substr(0, 4).c_str());
    int month = std::atoi(day.substr(5, 2).c_str()) - back;
    for (; month < 1; month += 12) --year;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = 15;
    return std::to_string(static_cast<long long>(timegm(&tm)) * 1000);
}

// The ranking's share of users behind a place: the ranking counts this many users.
constexpr long kRankedUsers = 60;

}  // namespace

struct DrawService::State {
    std::mutex mutex;
    Options options;
    UserOf userOf;
    std::vector<Month> months;
    std::vector<std::string> ranking;

    explicit State(Options given) : options(std::move(given)) {
        // Three months of draws, newest first: the three months before this one.
        const double now = options.now ? options.now() : TimeSource().now();
        const char* ids[] = {"31", "30", "29"};
        long next = 100;
        for (int m = 0; m < 3; ++m) {
            // (The third prize's name runs as long as a prize's of two things does.)
            Month month{ids[m],
                        drawDate(now, m + 1),
                        {{"一等奖", "2000元现金", {}},
                         {"二等奖", "200元充值券", {}},
                         {"三等奖", "50元乘车券及白湾风光纪念卡一套", {}}}};
            const std::size_t counts[] = {3, 8, 24};
            for (std::size_t g = 0; g < 3; ++g)
                for (std::size_t i = 0; i < counts[g]; ++i) month.grades[g].cards.push_back(cardNumber(next++));
            months.push_back(std::move(month));
        }
        // The sample card has won twice: a second prize in the newest month and a third in the oldest.
        months[0].grades[1].cards.insert(months[0].grades[1].cards.begin() + 2, cardNumber(1));
        months[2].grades[2].cards.push_back(cardNumber(1));
        // The ranking: 45 cards, the sample card twelfth.
        for (long i = 0; i < 45; ++i) ranking.push_back(cardNumber(500 + i));
        ranking.insert(ranking.begin() + 11, cardNumber(1));
        ranking.pop_back();
    }

    Month* month(const std::string& id) {
        for (auto& m : months)
            if (m.id == id) return &m;
        return nullptr;
    }

    Json prizesOf(const std::string& card) const {
        Json list = Json::array();
        for (const auto& m : months)
            for (const auto& g : m.grades)
                if (std::find(g.cards.begin(), g.cards.end(), card) != g.cards.end())
                    list.push_back({{"awardGrade", g.grade}, {"awardName", g.prize}, {"yearMonth", m.date}, {"cardNo", card}});
        return list;
    }

    // Page `page` of a month's winners, grade by grade, each grade with the winners of it on that page.
    Json winnersPage(const Month& m, long page) const {
        Json groups = Json::array();
        const std::size_t from = static_cast<std::size_t>(page) * kWinnersPage;
        std::size_t index = 0;
        for (const auto& g : m.grades) {
            Json cards = Json::array();
            for (const auto& card : g.cards) {
                if (index >= from && index < from + kWinnersPage) cards.push_back({{"cardNo", maskedCardNo(card)}});
                ++index;
            }
            if (!cards.empty())
                groups.push_back({{"awardGrade", g.grade},
                                  {"awardName", g.prize},
                                  {"itemNum", std::to_string(g.cards.size())},
                                  {"busGradeItm", cards}});
        }
        return groups;
    }
};

DrawService::DrawService() : DrawService(Options{}) {}
DrawService::DrawService(Options options) : state_(std::make_shared<State>(std::move(options))) {}
DrawService::~DrawService() = default;

void DrawService::install(SealedServer& server, UserOf userOf) {
    state_->userOf = std::move(userOf);
    std::weak_ptr<State> weak = state_;
    auto serve = [&server, weak](const std::string& method, std::function<Reply(State&, const Received&)> body) {
        server.on(method, [weak, body = std::move(body)](const Received& r) {
            auto state = weak.lock();
            if (!state) return Reply::failure("EC9", "服务不可用");
            std::lock_guard lock(state->mutex);
            return body(*state, r);
        });
    };

    serve("bus.draw", [](State& s, const Received& r) {
        // The months and the winners are public; the profile is the signed-in user's, asked for by no other.
        const std::string user = s.userOf(r), asked = parameter(r, "id");
        if (!asked.empty() && asked != user) return Reply::failure("EC1", "请先登录");
        const auto cards = asked.empty() || !s.options.cardsOf ? std::vector<std::string>{} : s.options.cardsOf(user);
        Json months = Json::array();
        for (const auto& m : s.months) months.push_back({{"yearMonth", m.date}, {"id", m.id}});
        Json winners = Json::array();
        const Month& latest = s.months.front();
        std::size_t holder = 0;
        for (const auto& g : latest.grades)
            for (const auto& card : g.cards) {
                if (winners.size() >= kHolders.size()) break;
                const std::string& name = kHolders[holder++];
                winners.push_back({{"trueName", name.empty() ? Json(nullptr) : Json(maskedName(name))},
                                   {"yearMonth", latest.date},
                                   {"cardNo", maskedCardNo(card)},
                                   {"awardName", g.prize}});
            }
        Json msg{{"busDrawYMLst", months}, {"busResultDltLst", winners}};
        if (!asked.empty())
            msg["userInfo"] = {{"avatar", nullptr}, {"trueName", nullptr},
                               {"cardNo", cards.empty() ? Json(nullptr) : Json(cards.front())}};
        return Reply::ok(msg);
    });

    serve("bus.search.by.card", [](State& s, const Received& r) {
        return Reply::ok({{"busResultDltLst", s.prizesOf(parameter(r, "cardNo"))}});
    });

    serve("bus.grade.item", [](State& s, const Received& r) {
        const Month* m = s.month(parameter(r, "id"));
        if (!m) return Reply::failure("EC4", "没有该月的中奖信息");
        const long page = std::max(0L, std::strtol(parameter(r, "pageIndex").c_str(), nullptr, 10));
        return Reply::ok({{"busGradeObjLst", s.winnersPage(*m, page)}});
    });

    serve("green.travel.top", [](State& s, const Received& r) {
        const long page = std::max(0L, std::strtol(parameter(r, "pageIndex").c_str(), nullptr, 10));
        Json rows = Json::array();
        for (std::size_t i = static_cast<std::size_t>(page) * kRankingPage; i < s.ranking.size() && rows.size() < kRankingPage; ++i)
            rows.push_back({{"ord", std::to_string(i + 1)}, {"cardNo", maskedCardNo(s.ranking[i])}});
        return Reply::ok({{"travelDaRenLst", rows}});
    });

    serve("green.travel.self", [](State& s, const Received& r) {
        const std::string card = parameter(r, "cardNo");
        auto at = std::find(s.ranking.begin(), s.ranking.end(), card);
        if (at == s.ranking.end()) return Reply::ok({{"myOrder", ""}, {"myRatio", ""}});
        const long place = static_cast<long>(at - s.ranking.begin()) + 1;
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.4g", 1.0 - static_cast<double>(place) / kRankedUsers);
        return Reply::ok({{"myOrder", std::to_string(place)}, {"myRatio", ratio}});
    });
}

std::vector<std::string> DrawService::monthIDs() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& m : state_->months) out.push_back(m.id);
    return out;
}

std::vector<std::string> DrawService::monthDates() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& m : state_->months) out.push_back(m.date);
    return out;
}

void DrawService::addWinner(const std::string& monthID, const std::string& grade, const std::string& prize,
                            const std::string& cardNo) {
    std::lock_guard lock(state_->mutex);
    Month* m = state_->month(monthID);
    if (!m) return;
    auto g = std::find_if(m->grades.begin(), m->grades.end(), [&](const Grade& x) { return x.grade == grade; });
    if (g == m->grades.end()) {
        m->grades.push_back({grade, prize, {}});
        g = m->grades.end() - 1;
    }
    g->cards.push_back(cardNo);
}

std::vector<std::string> DrawService::rankedCards() const {
    std::lock_guard lock(state_->mutex);
    return state_->ranking;
}

}  // namespace sandbox

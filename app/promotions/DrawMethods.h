// The bus-transfer prize draw and the green-mobility ranking: their records, their server methods
// (app/Classes/Common/ServerCall.h), each with its one parser, and the rules their screens share. Every record text
// is "" when absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/result.h"

namespace Townpass::promotions {

// ---- records

// One entry of the winners' list: a prize grade of a month with its winning cards, or a prize one card has won
// (`isRecord`: the grade, the prize, the month of the draw and the one card that won it).
struct PrizeEntry {
    std::string awardGrade, awardName;
    std::string itemNum;             // the number of winners of the grade; "*" for a card's prize
    std::string time;                // a card's prize: the month of the draw, milliseconds since 1970 as text
    std::vector<std::string> cards;  // the winning cards ("busGradeItm")
    bool isRecord() const { return itemNum == "*"; }
};

// A card's prize, as the prize search gives it: every value present.
PrizeEntry prizeRecord(std::string awardGrade, std::string awardName, std::string time, std::string cardNo);

// A winner of this month's draw on the prize-draw page.
struct TopWinner {
    std::optional<std::string> trueName;  // none: the card is not bound to anybody
    std::string cardNo, awardName, yearMonth;
};

// A month of the draw: its id and its date.
struct DrawMonth {
    std::string yearMonth, id;
};

// What the prize-draw page is given: the user's profile, the months of the draw, this month's winners.
struct DrawPage {
    std::optional<std::string> avatar, trueName, cardNo;
    std::optional<pf::Array> months;  // as the server sent them, kept for the winners page
    std::optional<std::vector<TopWinner>> winners;
};

// A row of the green-mobility ranking.
struct RankRow {
    std::string ord, cardNo;
};

// A card's own rank: its place and the share of users behind it (0 to 1), both as the server wrote them.
struct OwnRank {
    std::string myOrder, myRatio;
};

// ---- methods

// The prizes one card has won. Read whatever the reply's "result" says: a "msg" that is null or empty is no answer
// (none), a reply without "msg" (or with one of another kind) an empty list.
struct BusSearchByCard {
    static constexpr std::string_view name = "bus.search.by.card";
    static constexpr bool checksEnvelope = false;
    struct Request {
        std::string cardNo;
    };
    using Reply = std::optional<std::vector<PrizeEntry>>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// The prize-draw page of the user.
struct BusDraw {
    static constexpr std::string_view name = "bus.draw";
    struct Request {
        std::string userID;
    };
    using Reply = DrawPage;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// A page of a month's winners, by prize grade.
struct BusGradeItem {
    static constexpr std::string_view name = "bus.grade.item";
    struct Request {
        std::string pageIndex, monthID;
    };
    using Reply = std::vector<PrizeEntry>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// A page of the green-mobility ranking.
struct GreenTravelTop {
    static constexpr std::string_view name = "green.travel.top";
    struct Request {
        std::string userID, pageIndex;
    };
    using Reply = std::vector<RankRow>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// A card's own rank; its envelope carries no device identifier at either level.
struct GreenTravelSelf {
    static constexpr std::string_view name = "green.travel.self";
    struct Request {
        std::string cardNo;
    };
    using Reply = OwnRank;
    static Parameters parameters(const Request& r);
    static Envelope envelope(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

using DrawMethods = MethodList<BusSearchByCard, BusDraw, BusGradeItem, GreenTravelTop, GreenTravelSelf>;

// ---- settings

// The months of the draw as the prize-draw page last received them ({"yearMonth", "id"}).
inline const SettingKey<pf::Value> kBusDrawYMList{"kBusDrawYMList"};
// The user's avatar (per user), written at sign-in and by the prize-draw page.
inline const SettingKey<std::string> kAvatarPicKey{"kAvatarPicKey"};

// ---- rules

// "yyyy年MM月" of a time stamp in milliseconds.
std::string drawMonthTitle(const std::string& milliseconds);
// The months stored by the prize-draw page, in order; a record without "id" is left out.
std::vector<DrawMonth> storedDrawMonths();
// The month id as the server takes it: the id read as an integer, in decimal ("" stays "").
std::string monthIDText(const std::string& id);
// Adds the grade groups of a new page to those shown: a group of a grade already shown adds its cards to that
// group, any other is appended.
std::vector<PrizeEntry> mergeGradeGroups(std::vector<PrizeEntry> shown, const std::vector<PrizeEntry>& page);
// Records a searched card number in the search history: at the front, unless it is there already.
void rememberSearchedCard(const std::string& cardNo);
// The card numbers searched, newest first (an entry that is not a text is left out).
std::vector<std::string> searchedCards();

// The ring of the green-mobility ranking: the share of users a card has beaten, in per cent, from its rank and
// ratio, in single precision as the chart counts it (rank over rank / (1 - ratio)).
struct RankShare {
    float current = 0, total = 100;
    float percent() const { return total > 0 ? current / total * 100.0f : 0.0f; }
};
RankShare rankShare(const std::string& myOrder, const std::string& myRatio);

// The link a share carries: the operator server's page, kept on https.
std::string shareLink(std::string_view page);
// The prize draw's share text with the number of prizes won (none or 0: the text that asks others to look).
std::string drawShareText(long prizes, const std::string& link);
// The ranking's share text with the card's rank (below 1: the prize draw's text).
std::string rankingShareText(const std::string& myOrder, const std::string& link);

}  // namespace Townpass::promotions

/*
 * Builds the requests of five server methods and turns their replies into plain records, then
 * applies the rules the screens share. Each method struct pairs `parameters` with a `parse`; four
 * of the parsers first take the message through `msgOf` and hand its error on, while the card
 * search reads the reply itself. Items that are not objects are skipped and missing lists are
 * tolerated, so one malformed item does not cost the rest of a reply. The rules at the end work on
 * those records or on two stored settings: the draw's months and the history of searched cards.
 */
#include "app/promotions/DrawMethods.h"

#include <algorithm>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Validation.h"
#include "app/promotions/MerchantMethods.h"
#include "platform/foundation/text.h"
#include "platform/net/url.h"

namespace Townpass::promotions {
namespace {

// A member that is a text and not empty (the server's nulls arrive as "").
std::optional<std::string> present(const JSON& object, std::string_view name) {
    auto text = textMember(object, name);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// The grade groups of a winners' page; a group without its grade is left out, a winner without a card too.
std::vector<PrizeEntry> gradeGroups(const JSON& list) {
    std::vector<PrizeEntry> out;
    for (const auto& item : list) {
        if (!item.is_object()) continue;
        auto grade = present(item, "awardGrade");
        if (!grade) continue;
        // `time` stays empty because a group belongs to a grade, not to one card's draw. Winners
        // are added below, so a group whose winner list is missing is still kept, with no cards.
        PrizeEntry group{*grade, memberText(item, "awardName"), memberText(item, "itemNum"), {}, {}};
        if (const JSON* winners = listMember(item, "busGradeItm"))
            for (const auto& w : *winners)
                if (w.is_object())
                    if (auto card = present(w, "cardNo")) group.cards.push_back(*card);
        out.push_back(std::move(group));
    }
    return out;
}

}  // namespace

PrizeEntry prizeRecord(std::string awardGrade, std::string awardName, std::string time, std::string cardNo) {
    // The "*" stands where a grade group has its number of winners. `isRecord()` tests for exactly
    // this text, so changing it here alone would make a card's prize pass for a group.
    PrizeEntry record{std::move(awardGrade), std::move(awardName), "*", std::move(time), {}};
    record.cards.push_back(std::move(cardNo));
    return record;
}

Parameters BusSearchByCard::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonCardNo"}, {"cardNo", r.cardNo}};
}

pf::Result<BusSearchByCard::Reply> BusSearchByCard::parse(const Townpass::Reply& reply) {
    // `Reply` in this scope is the optional, so `Reply{}` means no answer, which callers can tell
    // from a list that is present but empty.
    if (!reply.isObject()) return Reply{};
    // The normalised reply holds a null "msg" as "": no answer.
    if (auto text = reply.text("msg"); text && text->empty()) return Reply{};
    std::vector<PrizeEntry> out;
    if (const JSON* msg = reply.msg())
        if (const JSON* list = listMember(*msg, "busResultDltLst"))
            for (const auto& item : *list) {
                if (!item.is_object()) continue;
                // Every value of a record is present: an item that lacks one is left out.
                auto grade = present(item, "awardGrade"), prize = present(item, "awardName"),
                     month = present(item, "yearMonth"), card = present(item, "cardNo");
                if (grade && prize && month && card) out.push_back(prizeRecord(*grade, *prize, *month, *card));
            }
    // Wrapped even when `out` is empty: a card without prizes gets an engaged optional holding no
    // entries.
    return Reply{std::move(out)};
}

Parameters BusDraw::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdObj"}, {"id", r.userID}};
}

pf::Result<DrawPage> BusDraw::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    const JSON& m = *msg.value();
    DrawPage page;
    if (const JSON* user = objectMember(m, "userInfo")) {
        // Missing and empty profile texts both become none, and the page then leaves its label or
        // stored setting as it was instead of blanking it.
        page.avatar = present(*user, "avatar");
        page.trueName = present(*user, "trueName");
        page.cardNo = present(*user, "cardNo");
    }
    // Without this list `months` stays unset and the stored months survive; an empty list is set
    // and replaces them.
    if (const JSON* months = listMember(m, "busDrawYMLst")) {
        pf::Array kept;
        for (const auto& month : *months)
            if (month.is_object())
                kept.push_back(pf::Value(pf::Dict{{"yearMonth", memberText(month, "yearMonth")},
                                                  {"id", memberText(month, "id")}}));
        page.months = std::move(kept);
    }
    if (const JSON* winners = listMember(m, "busResultDltLst")) {
        std::vector<TopWinner> rows;
        for (const auto& w : *winners)
            if (w.is_object())
                rows.push_back({present(w, "trueName"), memberText(w, "cardNo"), memberText(w, "awardName"),
                                memberText(w, "yearMonth")});
        page.winners = std::move(rows);
    }
    return page;
}

Parameters BusGradeItem::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdPage"}, {"pageIndex", r.pageIndex}, {"id", r.monthID}};
}

pf::Result<BusGradeItem::Reply> BusGradeItem::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    const JSON* list = listMember(*msg.value(), "busGradeObjLst");
    // A message without the list counts as a page with no groups, not as an error.
    return list ? gradeGroups(*list) : std::vector<PrizeEntry>{};
}

Parameters GreenTravelTop::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdPage"}, {"id", r.userID}, {"pageIndex", r.pageIndex}};
}

pf::Result<GreenTravelTop::Reply> GreenTravelTop::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    std::vector<RankRow> out;
    if (const JSON* list = listMember(*msg.value(), "travelDaRenLst"))
        for (const auto& item : *list)
            if (item.is_object()) out.push_back({memberText(item, "ord"), memberText(item, "cardNo")});
    return out;
}

Parameters GreenTravelSelf::parameters(const Request& r) {
    return JSON{{"clazz", "GreenTraDaRenObj"}, {"cardNo", r.cardNo}, {"pageIndex", "0"}};
}

Envelope GreenTravelSelf::envelope(const Request& r) {
    // The one parameter object is wrapped with `JSON::array` explicitly, because a bare brace list
    // leaves it to nlohmann's constructor rules whether an array results.
    return JSON{{"clazz", "RqstMsg"},
                {"pf", "IPHONE"},
                {"serMethod", std::string(name)},
                {"parameters", JSON::array({parameters(r).json()})}};
}

pf::Result<OwnRank> GreenTravelSelf::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    // An absent rank arrives as "", which the ranking screen takes as having no travel information
    // for the card.
    return OwnRank{memberText(*msg.value(), "myOrder"), memberText(*msg.value(), "myRatio")};
}

// ---- rules

std::string drawMonthTitle(const std::string& milliseconds) {
    return stringFromTimeIntervalStr(milliseconds, "yyyy年MM月");
}

std::vector<DrawMonth> storedDrawMonths() {
    std::vector<DrawMonth> out;
    const pf::Value stored = TownpassPlartform::setting(kBusDrawYMList);
    if (!stored.isArray()) return out;
    for (const auto& month : stored.asArray())
        if (auto id = textMember(month, "id")) out.push_back({memberText(month, "yearMonth"), *id});
    return out;
}

std::string monthIDText(const std::string& id) {
    if (id.empty()) return id;
    // Leading zeros go and reading stops at the first character that is not a digit: "007" gives
    // "7", and a text without a number gives "0". The check above keeps "" from becoming "0" as
    // well.
    return std::to_string(static_cast<int>(std::strtol(id.c_str(), nullptr, 10)));
}

std::vector<PrizeEntry> mergeGradeGroups(std::vector<PrizeEntry> shown, const std::vector<PrizeEntry>& page) {
    for (const auto& group : page) {
        // Looked up afresh for each group, since `push_back` may invalidate iterators. With grade
        // 1 holding A shown, a page of grade 1 with B and grade 2 with C gives 1: A, B and 2: C.
        // The name and count of the group shown first are kept, and cards are not compared, so
        // merging the same page twice would double them.
        auto same = std::find_if(shown.begin(), shown.end(),
                                 [&](const PrizeEntry& e) { return e.awardGrade == group.awardGrade; });
        if (same == shown.end())
            shown.push_back(group);
        else
            same->cards.insert(same->cards.end(), group.cards.begin(), group.cards.end());
    }
    return shown;
}

void rememberSearchedCard(const std::string& cardNo) {
    pf::Array history = TownpassPlartform::setting(kCardNumHistoryKey);
    // A repeated number keeps its old place: with B, A stored, searching A changes nothing, while
    // C gives C, B, A.
    for (const auto& kept : history)
        if (kept.isString() && kept.asString() == cardNo) return;
    history.insert(history.begin(), pf::Value(cardNo));
    TownpassPlartform::saveSetting(kCardNumHistoryKey, history);
}

std::vector<std::string> searchedCards() {
    std::vector<std::string> cards;
    // The history rows use positions in this filtered list, not in the stored array, and a tap
    // reads the list again to find its card.
    for (const auto& kept : TownpassPlartform::setting(kCardNumHistoryKey))
        if (kept.isString()) cards.push_back(kept.asString());
    return cards;
}

RankShare rankShare(const std::string& myOrder, const std::string& myRatio) {
    const float order = std::strtof(myOrder.c_str(), nullptr);
    const float ratio = std::strtof(myRatio.c_str(), nullptr);
    float rest = 1.0f - ratio;
    // A ratio at or near 1 would make the division blow up or turn negative. Rank 5 with ratio 1
    // thus gives a total just above 5 and a share of about 99.999 per cent.
    if (rest < 0.0001f) rest = 0.99999f;
    float total = order / rest;
    // The negated test also catches NaN, which a plain `<` would let through. In the ordinary case
    // rank 250 with ratio 0.75 gives 250 / 0.25 = 1000, so 25 per cent; rank 0 gives the floor and
    // 0 per cent.
    if (!(total > 0.0001f)) total = 0.0001f;
    return {order, total};
}

std::string shareLink(std::string_view page) {
    // Kept on https: the link is not turned into a plain http one, so that whoever opens it gets the operator's
    // page untampered.
    return checkURLStringForString(page);
}

std::string drawShareText(long prizes, const std::string& link) {
    if (prizes >= 1)
        return "公交换乘赢大奖，我已经中奖" + std::to_string(prizes) + "次了，你也来查查你的中奖情况吧:" + link;
    return "公交换乘赢大奖，快来查查你的中奖情况吧:" + link;
}

std::string rankingShareText(const std::string& myOrder, const std::string& link) {
    // An empty or non-numeric rank reads as 0, so sharing before a rank has come falls back to the
    // draw's text, still with the link passed in.
    if (std::strtol(myOrder.c_str(), nullptr, 10) < 1) return drawShareText(0, link);
    return "低碳出行，争做绿色达人，我的排名是" + myOrder + "，你也测测你的排名吧:" + link;
}

}  // namespace Townpass::promotions

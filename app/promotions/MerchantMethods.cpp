/*
 * Builds the parameters of four server methods, turns their replies into records, and holds the
 * text and height rules that go with them. A parser first has msgOf check the reply under its own
 * method name and hands a failure on unchanged; otherwise it copies the message's members into
 * plain records as text. The free functions below depend only on their arguments, while
 * ActivityRowHeight remembers what it has already accepted.
 */
#include "app/promotions/MerchantMethods.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/text.h"

namespace Townpass::promotions {
namespace {

bool flagOf(const JSON& item, std::string_view name) { return pf::text::boolValue(memberText(item, name)); }

// The values fill MerchantFlags by position, so their order must follow the struct's declaration.
// All five are bool, and a swapped pair would still compile.
MerchantFlags flagsOf(const JSON& item) {
    return {flagOf(item, "isCupon"), flagOf(item, "isGroup"), flagOf(item, "isRebate"), flagOf(item, "isScore"),
            flagOf(item, "isCollect")};
}

}  // namespace

Parameters MerchantSearch::parameters(const Request& r) {
    // An empty page number goes out as "0". The other fields are sent as they are, so an unused
    // filter travels as an empty text and is not left out.
    return JSON{{"uuid", UUIDFromVendor()},     {"clazz", "ShoDepsReq"},          {"keywords", r.keywords},
                {"lat", r.lat},                 {"lng", r.lng},                   {"pageNum", r.pageNum.empty() ? "0" : r.pageNum},
                {"tagValArea", r.tagValArea},   {"tagValRegion", r.tagValRegion}, {"tagValNb", r.tagValNb},
                {"tagValCoup", r.tagValCoup}};
}

pf::Result<MerchantSearch::Reply> MerchantSearch::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    std::vector<Merchant> out;
    // A message without the list is a success with no merchants. Entries that are not objects are
    // skipped, so the result can be shorter than the list.
    if (const JSON* list = listMember(*msg.value(), "shoDepList"))
        for (const auto& item : *list)
            if (item.is_object())
                out.push_back({memberText(item, "depUid"), memberText(item, "name"), memberText(item, "addr"),
                               memberText(item, "tel"), memberText(item, "businessHours"),
                               memberText(item, "saleDiscount"), flagsOf(item)});
    return out;
}

Parameters MerchantDetailQuery::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdStr"}, {"id", r.shopOrgID}, {"str", r.shopID}};
}

pf::Result<MerchantDetail> MerchantDetailQuery::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    const JSON& m = *msg.value();
    // Filled by position: the empty braces hold the place of coupons, which the loop below fills.
    MerchantDetail d{memberText(m, "name"), memberText(m, "addr"), memberText(m, "tel"), memberText(m, "lat"),
                     memberText(m, "lng"),  memberText(m, "pic"),  {},                   flagsOf(m)};
    if (const JSON* coupons = listMember(m, "coupons"))
        for (const auto& c : *coupons)
            if (c.is_object()) d.coupons.push_back(memberText(c, "picUrl"));
    return d;
}

Parameters ActivityNewsList::parameters(const Request& r) {
    // The id is that of the user at the moment of the call; the request itself carries only the
    // page.
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdPage"}, {"id", currentUserID()},
                {"pageIndex", r.pageIndex.empty() ? "0" : r.pageIndex}};
}

pf::Result<ActivityNewsList::Reply> ActivityNewsList::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    std::vector<Activity> out;
    if (const JSON* list = listMember(*msg.value(), "activityNewsLst"))
        for (const auto& item : *list)
            if (item.is_object())
                out.push_back({memberText(item, "id"), memberText(item, "picUrl"), memberText(item, "title"),
                               memberText(item, "subTitle"), memberText(item, "createdDate")});
    return out;
}

Parameters ActivityNewsDetail::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdObj"}, {"id", r.id}};
}

pf::Result<ActivityDetail> ActivityNewsDetail::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    const JSON& m = *msg.value();
    return ActivityDetail{memberText(m, "title"), memberText(m, "subTitle"), memberText(m, "picUrl"),
                          memberText(m, "description")};
}

// The rows are those of kMerchantDiscounts, so both must change together: row 1 gives "1", row 2
// gives "0", and row 0 or one out of range gives "", no filter.
std::string discountFilterValue(long row) {
    if (row == 1) return "1";
    if (row == 2) return "0";
    return "";
}

// isCollect has no icon and is handed on separately. The detail screen loads images by these
// names, so their spelling must match the pictures.
std::vector<std::string> flagIcons(const MerchantFlags& f) {
    std::vector<std::string> out;
    if (f.isCupon) out.push_back("merchange_coupon");
    if (f.isGroup) out.push_back("merchant_group");
    if (f.isRebate) out.push_back("merchant_rebate");
    if (f.isScore) out.push_back("merchant_score");
    return out;
}

std::string discountText(const std::string& saleDiscount) {
    return saleDiscount.empty() ? std::string() : saleDiscount + "折";
}

std::optional<std::string> activityDate(const std::string& createdDate) {
    if (createdDate.size() < 10) return std::nullopt;
    return createdDate.substr(0, 10);
}

std::string htmlText(const std::string& html) {
    std::string out;
    bool inTag = false;
    for (char c : html) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag) out += c;
    }
    // Tags are gone by now, so "&lt;b&gt;" stays as the visible text "<b>". "&amp;" comes last:
    // "&amp;lt;" must end as "&lt;", not as "<".
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, text] : kEntities)
        for (auto at = out.find(entity); at != std::string::npos; at = out.find(entity, at + 1))
            out.replace(at, std::char_traits<char>::length(entity), text);
    std::string folded;
    for (char c : out) {
        const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        // Leading blanks and repeats are skipped, and the loop after this one removes a last
        // space: "  a\n\n b " becomes "a b".
        if (blank && (folded.empty() || folded.back() == ' ')) continue;
        folded += blank ? ' ' : c;
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return folded;
}

std::optional<double> ActivityRowHeight::pictureArrived(double screenWidth, double width, double height) {
    // A picture without width adds nothing (no division by it).
    if (!(width > 0) || !(height > 0) || pictured_) return std::nullopt;
    // Set only once a usable size has come, so a picture without size does not use up the one
    // chance.
    pictured_ = true;
    // Scaled to the full width: a 750 by 300 picture on a screen 375 wide gives 375 * 300 / 750 =
    // 150.
    return screenWidth * height / width;
}

bool ActivityRowHeight::descriptionMeasured(double height) {
    // Zero stands for "not measured yet", so only a positive height may be stored. The negated
    // comparison also turns away NaN.
    if (detailHeight_ > 0 || !(height > 0)) return false;
    detailHeight_ = height;
    return true;
}

}  // namespace Townpass::promotions

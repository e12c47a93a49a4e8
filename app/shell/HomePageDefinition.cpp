/*
 * Reads the server's home definition into typed lists and numbers, and works out the home page's
 * grid and heights from them. HomeDefinitionQuery::parse passes a reply's JSON to
 * parseHomeDefinition, which checks the lists and both numbers before it fills a HomeDefinition,
 * so a refusal yields an error and no half-read result. layoutHomeGrid then takes that definition,
 * drops the hidden item, pads the cells and places the banner row. The functions keep no state of
 * their own; only the request parameters draw on stored settings and the current user.
 */
#include "app/shell/HomePageDefinition.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/text.h"

namespace Townpass::shell {

namespace {

// The members the page reads; others may hold anything.
constexpr const char* kItemMembers[] = {"title",  "icon", "iconSec", "iconThi", "authFlag",
                                        "defineType", "webUrl", "desc", "action", "actionId"};

// Accepts trimmed decimal digits with at most one sign: " +12 " passes, while "-", "1.5" and a
// JSON number such as 12 do not.
bool isIntegerText(const JSON& v) {
    if (!v.is_string()) return false;
    std::string s = pf::text::trim(v.get<std::string>());
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.erase(0, 1);
    // The sign is already gone, so nine digits remain at most; 999999999 fits a long even where
    // that has 32 bits.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Strict reading of one list: the first bad entry refuses the whole list, and the message names
// the list and, for a bad member, its key.
pf::Result<std::vector<HomeMenuItem>> readList(const JSON& msg, const char* name, bool missingIsEmpty = false) {
    // Only absence is excused. A member that is present, even as null, goes on to the list check.
    if (missingIsEmpty && msg.find(name) == msg.end()) return std::vector<HomeMenuItem>{};
    const JSON* list = Townpass::listMember(msg, name);
    if (!list) return Townpass::replyError(kHomeDefineMethod, std::string(name) + " is not a list");
    std::vector<HomeMenuItem> items;
    items.reserve(list->size());
    for (const auto& entry : *list) {
        if (!entry.is_object())
            return Townpass::replyError(kHomeDefineMethod, std::string(name) + " holds an item that is not an object");
        // Absent keys are fine here, as they read as "" later. Keys outside the table are not
        // checked but stay in the item's raw JSON.
        for (const char* key : kItemMembers) {
            auto member = entry.find(key);
            if (member != entry.end() && !member->is_string())
                return Townpass::replyError(kHomeDefineMethod, std::string(name) + ": \"" + key + "\" is not text");
        }
        items.push_back(homeMenuItemFromJSON(entry));
    }
    return items;
}

}  // namespace

// Does not fail: anything but an object gives an item with empty texts and an empty object as raw.
// readList runs its own checks first because this function would hide a wrong member.
HomeMenuItem homeMenuItemFromJSON(const JSON& item) {
    HomeMenuItem m;
    if (!item.is_object()) return m;
    // Lenient: a member that is missing or not text reads as "".
    auto text = [&](const char* key) { return Townpass::textMember(item, key).value_or(""); };
    m.title = text("title");
    m.icon = text("icon");
    m.iconSec = text("iconSec");
    m.iconThi = text("iconThi");
    m.authFlag = text("authFlag");
    m.defineType = text("defineType");
    m.webUrl = text("webUrl");
    m.desc = text("desc");
    m.action = text("action");
    m.actionId = text("actionId");
    // Equality of items compares raw alone, so two items that differ only in a member not read
    // here still count as different.
    m.raw = item;
    return m;
}

long HomeMenuItem::kind() const { return static_cast<long>(pf::text::integerValue(defineType)); }

// The comparison is exact, so a scale of 2.5 gets "" and not the nearest icon.
std::string HomeMenuItem::iconForScale(double scale) const {
    if (scale == 3) return iconThi;
    if (scale == 2) return iconSec;
    if (scale == 1) return icon;
    return {};
}

Parameters HomeMethod::parameters(const Request&) {
    return JSON{{"clazz", kHomeRequestClass},
                {"uuid", Townpass::UUIDFromVendor()},
                {"lastSerTime", TownpassPlartform::setting(kServerTimeKey)},
                {"userId", Townpass::currentUserID()}};
}

// The whole reply is copied next to the parsed definition, so a caller can store it as it came
// without rebuilding it.
pf::Result<HomeDefinitionReply> HomeDefinitionQuery::parse(const Townpass::Reply& reply) {
    if (!reply.value()) return Townpass::replyError(name, "no reply");
    auto definition = PF_TRY(parseHomeDefinition(*reply.value()));
    return HomeDefinitionReply{std::move(definition), *reply.value()};
}

pf::Result<HomeDefinition> parseHomeDefinition(const JSON& definition) {
    if (!definition.is_object()) return Townpass::replyError(kHomeDefineMethod, "the definition is not an object");
    const JSON* msgObject = Townpass::objectMember(definition, "msg");
    if (!msgObject) return Townpass::replyError(kHomeDefineMethod, "\"msg\" is not an object");
    const JSON& msg = *msgObject;
    HomeDefinition d;
    // A missing banner or grid list reads as empty, a missing "rowNo" as 0 columns and a missing "sliderRow" as
    // no banner row; a member that is there but of the wrong kind refuses the definition.
    auto banners = readList(msg, "bannerLst", true);
    if (!banners) return banners.error();
    auto grid = readList(msg, "gridLst", true);
    if (!grid) return grid.error();
    // No excuse for absence here: without the tabs' list the definition is refused.
    auto bottom = readList(msg, "bottomMenuLst");
    if (!bottom) return bottom.error();
    // Both texts are checked before any conversion, so the conversions below meet either digits or
    // the "" of a missing member.
    for (const char* name : {"rowNo", "sliderRow"}) {
        auto it = msg.find(name);
        if (it != msg.end() && !isIntegerText(*it))
            return Townpass::replyError(kHomeDefineMethod, std::string("\"") + name + "\" is not an integer");
    }
    d.bannerLst = std::move(banners.value());
    d.gridLst = std::move(grid.value());
    d.bottomMenuLst = std::move(bottom.value());
    d.rowNo = static_cast<long>(pf::text::integerValue(Townpass::textMember(msg, "rowNo").value_or("")));
    // Only the upper bound is checked. A negative "rowNo" passes and becomes 0 columns in
    // layoutHomeGrid.
    if (d.rowNo > kMaxGridColumns) return Townpass::replyError(kHomeDefineMethod, "\"rowNo\" is out of range");
    d.sliderRow = static_cast<long>(pf::text::integerValue(Townpass::textMember(msg, "sliderRow").value_or("")));
    return d;
}

// Works on a copy and keeps the order. With H the hidden item and H2 another item of the same
// action but different JSON, [A, H, B, H, H2] becomes [A, B, H2].
std::vector<HomeMenuItem> visibleGridItems(const std::vector<HomeMenuItem>& grid) {
    std::vector<HomeMenuItem> items = grid;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (pf::text::toUpperAscii(items[i].action) != kHiddenGridAction) continue;
        // Must be a copy: std::erase shifts elements while it compares, so a reference into the
        // vector would change its value midway.
        const HomeMenuItem hidden = items[i];
        std::erase(items, hidden);  // that item and every item equal to it; later codes stay
        break;
    }
    return items;
}

// Ten visible items in 4 columns: 10 % 4 is 2, so the cells grow to 10 + 4 - 2 = 12 and make 3
// rows. With 0 columns the cells stay unpadded, rows stays 0 and no banner row is placed.
HomeGrid layoutHomeGrid(const HomeDefinition& definition) {
    HomeGrid g;
    auto items = visibleGridItems(definition.gridLst);
    g.columns = definition.rowNo > 0 ? definition.rowNo : 0;
    for (auto& item : items) g.cells.emplace_back(std::move(item));
    if (g.columns > 0) {
        const long n = static_cast<long>(g.cells.size());
        if (n % g.columns != 0) g.cells.resize(static_cast<std::size_t>(n + g.columns - n % g.columns));
        g.rows = static_cast<long>(g.cells.size()) / g.columns;
    }
    // With 3 rows, "sliderRow" 1 puts the banner before the first row and 4 puts it after the
    // last; 0 or 5 leaves bannerBeforeRow at -1.
    const long b = definition.sliderRow - 1;
    if (g.rows > 0 && b >= 0 && b <= g.rows) g.bannerBeforeRow = b;
    return g;
}

double bannerHeight(double width) { return width * 110 / 375; }
double bannerRowHeight(double width) { return bannerHeight(width) + 2 * kBannerMargin; }

// For width 375, 4 columns, 2 rows and a banner: 2 * 408 / 4 = 204 for the grid, plus 110 + 28 for
// the banner row, gives 342.
double homeHeaderHeight(double width, long columns, long gridRows, bool bannerShown) {
    // Guards the division below. A layout with 0 columns has 0 rows as well, so the grid part is
    // then 0.
    const long c = columns == 0 ? 3 : columns;
    double h = static_cast<double>(gridRows) * (width * 1088 / 1000) / static_cast<double>(c);
    if (bannerShown) h += bannerRowHeight(width);
    return h;
}

}  // namespace Townpass::shell

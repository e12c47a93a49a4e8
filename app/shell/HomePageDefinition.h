// The home definition: the server's description of the home page's banners and grid and of the bottom menu
// (the tabs), as the "home.define.info" reply carries it and as it is stored under "kHomePageDataKey".
//
// Every value of a stored or received definition is text (replies are normalised before they get here). A
// definition whose members are missing or of the wrong kind is refused as a whole, so the one in use stays.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "platform/foundation/result.h"

namespace Townpass::shell {

inline constexpr const char* kHomeDefineMethod = "home.define.info";
inline constexpr const char* kHomeRequestClass = "HomeReq";
inline const SettingKey<std::string> kServerTimeKey{"kServerTimeKey"};
// The grid item that the home page never shows (the watch e-purse top-up has its own entry).
inline constexpr const char* kHiddenGridAction = "DZQBCZ";

// One item of "bannerLst", "gridLst" or "bottomMenuLst". Missing members read as "".
struct HomeMenuItem {
    std::string title;
    std::string icon, iconSec, iconThi;  // image paths for a screen scale of 1, 2 and 3
    std::string authFlag;                // true text: a signed-in user is needed
    std::string defineType;              // 1 server page, 2 action link, 3 web address, 4 greyed
    std::string webUrl;
    std::string desc;
    std::string action;
    std::string actionId;
    JSON raw = JSON::object();           // the item as it came

    long kind() const;  // "defineType" as an integer
    // The icon path for a screen scale of 3, 2 or 1; "" for any other scale.
    std::string iconForScale(double scale) const;
    bool operator==(const HomeMenuItem& o) const { return raw == o.raw; }
};

// An item read leniently (the tab bar builder's view): members that are not text read as "".
HomeMenuItem homeMenuItemFromJSON(const JSON& item);

struct HomeDefinition {
    std::vector<HomeMenuItem> bannerLst;
    std::vector<HomeMenuItem> gridLst;
    std::vector<HomeMenuItem> bottomMenuLst;
    long rowNo = 0;      // buttons in one grid row
    long sliderRow = 0;  // the banner row comes after sliderRow - 1 grid rows
};

// More columns than this is no layout a handset can show; such a definition is refused.
inline constexpr long kMaxGridColumns = 100;

// Reads the "msg" of a definition. Refused (with the reason) when it is not an object, when any of the three
// lists is missing or not a list of objects, when an item member is not text, or when "rowNo" or "sliderRow" is
// missing or not an integer text (or "rowNo" above kMaxGridColumns).
pf::Result<HomeDefinition> parseHomeDefinition(const JSON& definition);

// The home definition methods' parameter object: {"clazz":"HomeReq","uuid","lastSerTime" (the stored
// "kServerTimeKey"),"userId"}.
struct HomeMethod {
    struct Request {};
    static Parameters parameters(const Request& request);
};
// "home.define.info": the definition, and the reply it came in (what the settings keep of it is made from this).
struct HomeDefinitionReply {
    HomeDefinition definition;
    JSON reply;
};
struct HomeDefinitionQuery : HomeMethod {
    static constexpr std::string_view name = "home.define.info";
    using Reply = HomeDefinitionReply;
    // Refused when there is no reply, or by parseHomeDefinition.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// The grid as the home page lays it out: the first item whose action is "DZQBCZ" (any case) and every item equal
// to it are taken out, the rest is padded with blank cells to whole rows, and the banner row is placed.
struct HomeGrid {
    long columns = 0;
    long rows = 0;
    std::vector<std::optional<HomeMenuItem>> cells;  // rows * columns; nothing = a blank cell
    long bannerBeforeRow = -1;  // the banner row precedes this row (== rows: after the last); -1: no banner row
};
HomeGrid layoutHomeGrid(const HomeDefinition& definition);
// The grid items after the "DZQBCZ" removal.
std::vector<HomeMenuItem> visibleGridItems(const std::vector<HomeMenuItem>& grid);

// Geometry of the page for a view `width` points wide.
inline constexpr double kCellHeightRatio = 1.088;
inline constexpr double kBannerMargin = 14;
double bannerHeight(double width);                 // width * 110 / 375
double bannerRowHeight(double width);              // bannerHeight + 2 * 14
double homeHeaderHeight(double width, long columns, long gridRows, bool bannerShown);

}  // namespace Townpass::shell

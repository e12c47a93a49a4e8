// The service branches' records, their server methods (app/Classes/Common/ServerCall.h), each with its one parser,
// and the rules the branch screens share: the list's pages, the filter columns, the detail's type colours and
// service grid, the map's request throttle and keys, and the transit route summaries. Every record field is text,
// "" when absent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Classes/Common/BranchService.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ServerCall.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"
#include "platform/location/geo_search.h"
#include "platform/ui/geometry.h"

namespace Townpass::branches {

// ---- records

// A branch of the list ("serOfficelst" of the list and favourites replies).
struct Branch {
    std::string id, name, serviceDetails, businessHours, telephone, dis;
    bool operator==(const Branch&) const = default;
};

// A point shown on the branch map: a branch around the map's centre, or a point handed in (a branch, a merchant).
using MapPoint = MapPointRecord;
pf::Value pointValue(const MapPoint& point);
std::vector<MapPoint> pointsFrom(const pf::Array& list);

// One branch's detail ("msg" of "ser.offices.detail").
struct BranchDetail {
    std::string type, logo, name, phoneNo, address, businessTime, descr, id;
    std::optional<std::string> serviceDtl;  // none when the reply has no such member (every service unticked)
    std::string latitude, longitude;
};

// ---- methods

struct BranchList {
    static constexpr std::string_view name = "ser.offices.bytag";
    struct Request {
        std::string latitude, longitude, pageNum, keywords, tagValNb, tagValBusi, tagValCate;
    };
    using Reply = std::vector<Branch>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// The signed-in user's collected branches: no position, page or filter.
struct FavouriteBranches {
    static constexpr std::string_view name = "ser.offices.fav.list";
    struct Request {};
    using Reply = std::vector<Branch>;
    static Parameters parameters(const Request&);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

struct BranchDetailQuery {
    static constexpr std::string_view name = "ser.offices.detail";
    struct Request {
        std::string branchID;
    };
    using Reply = BranchDetail;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// The branches within a radius of the map's centre.
struct NearbyBranches {
    static constexpr std::string_view name = "ser.offices.map.list";
    struct Request {
        std::string latitude, longitude, category, radius;
    };
    using Reply = std::vector<MapPoint>;
    static Parameters parameters(const Request& r);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

using BranchMethods = MethodList<BranchList, FavouriteBranches, BranchDetailQuery, NearbyBranches>;

// ---- the list

inline constexpr long kBranchPageSize = 15;
// The user's location, else the settings' default position inside the operator's city.
pf::location::Coordinate positionOrCityDefault();
// The settings' default position inside the operator's city (the maps' first centre).
pf::location::Coordinate cityDefault();


// The filter's three columns: categories (code, name), services and distances.
using Category = std::pair<std::string, std::string>;
// The server's categories with the first named "全部类型", else the built-in seven.
std::vector<Category> branchCategories(const pf::Array& serviceList);
// The stored service names with the first named "全部服务"; none when nothing is stored.
std::vector<std::string> branchServiceNames(const pf::Array& stored);
inline const std::vector<std::string> kBranchDistances = {"全部距离", "500米", "1000米", "2000米", "5000米"};
// A distance title's filter value: "" for row 0, else the title without its last "米".
std::string distanceFilterValue(const std::vector<std::string>& titles, long row);
// The row's distance text: "850 m", "1.2 km".
std::string branchDistanceText(const std::string& dis);

// ---- the detail

// The background of a branch type's label ("E43E40", "FFA837", "A0D011"); none for another type.
std::optional<std::string> branchTypeColour(const std::string& type);
// A server picture path with the backslash form of the branch pictures' folder made a slash.
std::string branchPicturePath(const std::string& path);
// One entry of the detail's service grid.
struct GridEntry {
    std::string name;
    bool ticked = false;
    pf::ui::Rect image, label;
};
// The grid of the stored service names (every "全部" left out) for a view `width` wide; `offered` is the detail's
// "serviceDtl" (none before the first reply: nothing ticked). Empty when there is nothing to draw.
std::vector<GridEntry> serviceGrid(const pf::Array& stored, const std::optional<std::string>& offered, double width);

// ---- the map

// When a nearby request goes: not for a radius within 0.1 m of the last one sent, nor within 0.3 s of the last.
class NearbyThrottle {
public:
    // Whether to send for `radius` at `now` (seconds); remembers the time when it does.
    bool shouldSend(double radius, double now);
    void sent(double radius) { lastRadius_ = radius; }
    void reset() { lastRadius_ = 0; }
    double lastRadius() const { return lastRadius_; }

private:
    double lastRadius_ = 0;
    std::optional<double> lastTime_;
};
// "%0.6f--%0.6f" of a coordinate read in single precision.
std::string coordinateKey(float latitude, float longitude);
// The given-point map's span: "%f" of 4 x |user latitude - point latitude|, both single precision.
std::string givenPointSpan(float userLatitude, float pointLatitude);

// ---- routes

enum class RouteType { Walking = 1, Driving = 2, Bus = 3, Subway = 4 };

// One transit route summarised.
struct TransitSummary {
    std::string vehicle, duration, stations, walks;
    std::vector<std::string> instructions;
};
TransitSummary transitSummary(const pf::location::Route& route);
// "1.2 千米", "850 米".
std::string walkingText(const std::string& walks);
// "12路      1/3\n25分钟/8站 步行 1.2 千米".
std::string summaryText(const TransitSummary& summary, std::size_t index, std::size_t count);
// A step's text: without "在下车," and without the first font colour tag.
std::string colorInstruction(const std::string& instruction);
// Whether a step's text names one of the route's vehicles (the bus picture), else the walking picture.
bool stepRides(const std::string& text, const std::string& vehicle);
// The message of a transit answer's error; none for routes found.
struct TransitMessage {
    std::string text;
    bool hidesSummary = false;
};
std::optional<TransitMessage> transitMessage(pf::location::SearchError error, bool routesFound);

}  // namespace Townpass::branches

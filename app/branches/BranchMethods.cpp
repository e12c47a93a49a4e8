/*
 * Builds the parameters of the branch requests, turns their replies into records, and works out
 * the text, filter values and geometry the screens show. Each request type pairs parameters() with
 * parse(), which passes the reply through msgOf() and hands any error on unchanged before reading
 * members. The first position comes from shared state or the settings. NearbyThrottle keeps state
 * between calls: shouldSend() stores the time and sent() the radius, so its caller needs both. For
 * transit, transitSummary() joins the vehicles with "-", and stepRides() relies on that separator
 * to take them apart.
 */
#include "app/branches/BranchMethods.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Validation.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"

namespace Townpass::branches {
namespace {

// Shared by the list and favourites replies. A message without the list gives no branches and no
// error, and entries that are not objects are skipped. The values are filled in by position, so
// their order must follow Branch's fields; all are strings, and the compiler would not notice a
// swap.
std::vector<Branch> branchesOf(const JSON& msg) {
    std::vector<Branch> out;
    if (const JSON* list = listMember(msg, "serOfficelst"))
        for (const auto& item : *list)
            if (item.is_object())
                out.push_back({memberText(item, "id"), memberText(item, "name"), memberText(item, "serviceDetails"),
                               memberText(item, "businessHours"), memberText(item, "telephone"), memberText(item, "dis")});
    return out;
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at every position and the loop would
// not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The number in the first match of `pattern` with its words removed; 0 without a match.
double firstNumber(const std::string& text, const std::regex& pattern, std::initializer_list<std::string_view> words) {
    std::smatch match;
    if (!std::regex_search(text, match, pattern)) return 0;
    std::string found = match.str();
    for (auto word : words) found = replaceAll(found, word, "");
    return std::strtod(found.c_str(), nullptr);
}

}  // namespace

// ---- records

pf::Value pointValue(const MapPoint& p) {
    // These keys are the ones pointsFrom() reads, so a point written here can be read back.
    return pf::Dict{{"latitude", p.latitude}, {"longitude", p.longitude}, {"name", p.name},
                    {"address", p.address},   {"picUrl", p.picUrl},       {"id", p.id}};
}

// Entries that are not dictionaries are dropped, so positions in the result need not match those
// in `list`.
std::vector<MapPoint> pointsFrom(const pf::Array& list) {
    std::vector<MapPoint> out;
    for (const auto& item : list)
        if (item.isDict())
            out.push_back({memberText(item, "latitude"), memberText(item, "longitude"), memberText(item, "name"),
                           memberText(item, "address"), memberText(item, "picUrl"), memberText(item, "id")});
    return out;
}

// ---- methods

Parameters BranchList::parameters(const Request& r) {
    // The three tag members carry the filter columns: tagValNb the distance, tagValBusi the
    // service name and tagValCate the category code. The list screen fills Request by position in
    // that order.
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "SerOfficesReq"}, {"latitude", r.latitude},
                {"longitude", r.longitude}, {"pageNum", r.pageNum},    {"keywords", r.keywords},
                {"tagValNb", r.tagValNb},   {"tagValBusi", r.tagValBusi}, {"tagValCate", r.tagValCate}};
}

pf::Result<BranchList::Reply> BranchList::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    return branchesOf(*msg.value());
}

Parameters FavouriteBranches::parameters(const Request&) {
    // The user id is read as the parameters are built, so each request names the user of that
    // moment.
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "SerOfficeFavObj"}, {"collect", ""}, {"serOfficeId", ""},
                {"userId", currentUserID()}};
}

pf::Result<FavouriteBranches::Reply> FavouriteBranches::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    return branchesOf(*msg.value());
}

Parameters BranchDetailQuery::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "SerOfficeDtlObj"}, {"serOfficeId", r.branchID},
                {"userId", currentUserID()}, {"udid", UUIDFromVendor()}};
}

pf::Result<BranchDetail> BranchDetailQuery::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    const JSON& m = *msg.value();
    // Filled by position in BranchDetail's field order. serviceDtl is read with textMember() so
    // that an absent member stays distinct from an empty text: serviceGrid() draws an unticked
    // grid for the first and nothing for the second.
    return BranchDetail{memberText(m, "type"),    memberText(m, "logo"),         memberText(m, "name"),
                        memberText(m, "phoneNo"), memberText(m, "address"),      memberText(m, "businessTime"),
                        memberText(m, "descr"),   memberText(m, "id"),           textMember(m, "serviceDtl"),
                        memberText(m, "latitude"), memberText(m, "longitude")};
}

Parameters NearbyBranches::parameters(const Request& r) {
    // Only the centre, category and radius vary; the keyword, zoom and page are constants, so a
    // nearby request is not paged by its caller.
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "SerOfficeObj"}, {"latitude", r.latitude},
                {"longitude", r.longitude}, {"keywords", ""},         {"category", r.category},
                {"mapZoom", "0"},           {"pageNum", "0"},         {"radius", r.radius}};
}

pf::Result<NearbyBranches::Reply> NearbyBranches::parse(const Townpass::Reply& reply) {
    auto msg = msgOf(reply, name);
    if (!msg) return std::move(msg).error();
    std::vector<MapPoint> out;
    if (const JSON* list = listMember(*msg.value(), "serOfficelst"))
        for (const auto& item : *list)
            if (item.is_object())
                out.push_back({memberText(item, "latitude"), memberText(item, "longitude"), memberText(item, "name"),
                               memberText(item, "address"), memberText(item, "picUrl"), memberText(item, "id")});
    return out;
}

// ---- the list

pf::location::Coordinate cityDefault() {
    const auto settings = pf::env().getShared<AppSettings>();
    return {settings->defaultLatitude, settings->defaultLongitude};
}

pf::location::Coordinate positionOrCityDefault() {
    if (const auto& location = sharedState().currentUserLocation) return {location->latitude, location->longitude};
    return cityDefault();
}

// Takes the first pair of each entry as code and name. Row 0 must mean "no filter" for the list
// screen, so the first server entry is overwritten, code included: {"1": "A"}, {"2": "B"} becomes
// ("", "全部类型"), ("2", "B").
std::vector<Category> branchCategories(const pf::Array& serviceList) {
    std::vector<Category> out;
    for (const auto& entry : serviceList) {
        // An empty dictionary has no first pair to read, so it is passed over here.
        if (!entry.isDict() || entry.asDict().empty()) continue;
        const auto& [code, name] = *entry.asDict().begin();
        out.emplace_back(code, name.isString() ? name.asString() : std::string());
    }
    if (out.empty())
        return {{"", "全部类型"}, {"2", "客服中心"}, {"3", "银行自助终端"}, {"4", "便利店服务点"},
                {"5", "电信营业厅"}, {"6", "信息亭"},  {"7", "其他"}};
    out.front() = {"", "全部类型"};
    return out;
}

std::vector<std::string> branchServiceNames(const pf::Array& stored) {
    std::vector<std::string> out;
    // An entry that is not text becomes "" and is not dropped, so the rows keep their stored
    // positions.
    for (const auto& name : stored) out.push_back(name.isString() ? name.asString() : std::string());
    if (!out.empty()) out.front() = "全部服务";
    return out;
}

std::string distanceFilterValue(const std::vector<std::string>& titles, long row) {
    if (row <= 0 || row >= static_cast<long>(titles.size())) return "";
    std::string title = titles[static_cast<std::size_t>(row)];
    const std::string metre = "米";
    // Works on bytes: "500米" loses the bytes of its last character and gives "500". The size test
    // comes first because the subtraction is unsigned and would wrap on a shorter title.
    if (title.size() >= metre.size() && title.compare(title.size() - metre.size(), metre.size(), metre) == 0)
        title.resize(title.size() - metre.size());
    return title;
}

std::string branchDistanceText(const std::string& dis) {
    // `dis` is in metres and the formatter takes kilometres, so "850" is passed as 0.85. Text that
    // is no number counts as 0.
    return HHDistanceFormatter::formatKilometers(std::strtod(dis.c_str(), nullptr) * 0.001);
}

// ---- the detail

std::optional<std::string> branchTypeColour(const std::string& type) {
    if (type == "自有") return "E43E40";
    if (type == "加盟") return "FFA837";
    if (type == "自助终端") return "A0D011";
    return std::nullopt;
}

std::string branchPicturePath(const std::string& path) {
    return replaceAll(path, "usercontent\\ServiceOfficeFiles", "usercontent/ServiceOfficeFiles");
}

std::vector<GridEntry> serviceGrid(const pf::Array& stored, const std::optional<std::string>& offered, double width) {
    std::vector<GridEntry> out;
    // An empty text means the branch offers nothing, so no grid is drawn. An absent one goes on
    // and lists every service unticked.
    if (offered && offered->empty()) return out;
    const std::vector<std::string> offers = offered ? pf::text::split(*offered, ",") : std::vector<std::string>{};
    long i = 0;
    for (const auto& value : stored) {
        // Skipped entries do not advance `i`, so they leave no hole in the grid.
        if (!value.isString() || value.asString() == "全部") continue;
        const std::string& name = value.asString();
        const bool even = i % 2 == 0;
        const double row = static_cast<double>(i / 2);
        GridEntry e;
        e.name = name;
        e.ticked = std::find(offers.begin(), offers.end(), name) != offers.end();
        // Two columns with rows 29 apart. For i = 3 and width 320 the entry is in the right column
        // of row 1: its picture sits at (162, 81) and its label at (184, 79).
        e.image = {even ? 13 : width * 0.5 + 2, row * 29 + 52, 17, 17};
        e.label = {even ? 34 : width * 0.5 + 24, row * 29 + 50, 116, 21};
        out.push_back(std::move(e));
        ++i;
    }
    return out;
}

// ---- the map

bool NearbyThrottle::shouldSend(double radius, double now) {
    // A radius of 0 or less passes this test whatever was sent before. The radius compared is the
    // one given to sent(), not the one of the last question.
    if (radius > 0 && std::fabs(radius - lastRadius_) < 0.1) return false;
    // A refusal leaves lastTime_ alone, so repeated calls cannot postpone the next request: after
    // a send at 10.0, a call at 10.2 is refused and one at 10.35 goes. `now` must not run
    // backwards, since an earlier time is refused too.
    if (lastTime_ && now - *lastTime_ < 0.3) return false;
    lastTime_ = now;
    return true;
}

// 30.5 and 120.25 give "30.500000--120.250000". Coordinates that round to the same float share a
// key, so a lookup must also go through single precision.
std::string coordinateKey(float latitude, float longitude) {
    char key[96];
    std::snprintf(key, sizeof key, "%0.6f--%0.6f", static_cast<double>(latitude), static_cast<double>(longitude));
    return key;
}

std::string givenPointSpan(float userLatitude, float pointLatitude) {
    char span[64];
    // The difference is taken in single precision and widened afterwards: 30.5 and 30.25 give
    // "1.000000", equal latitudes "0.000000".
    std::snprintf(span, sizeof span, "%f", 4.0 * std::fabs(static_cast<double>(userLatitude - pointLatitude)));
    return span;
}

// ---- routes

TransitSummary transitSummary(const pf::location::Route& route) {
    // Static because compiling a regex is costly and the patterns never change.
    static const std::regex metres("步行\\d+米"), kilometres("步行\\d+.\\d+公里"), stations("经过\\d+站");
    TransitSummary s;
    long walked = 0, ridden = 0;
    std::vector<std::string> vehicles;
    for (const auto& step : route.steps) {
        s.instructions.push_back(step.instruction);
        // A step without a vehicle is a walk. Both distance patterns are added, as one without a
        // match adds 0: "步行850米" gives 850 and "步行1.5公里" gives 1500.
        if (!step.vehicleTitle) {
            walked += static_cast<long>(firstNumber(step.instruction, metres, {"步行", "米"})) +
                      static_cast<long>(firstNumber(step.instruction, kilometres, {"步行", "公里"}) * 1000);
        } else {
            ridden += static_cast<long>(firstNumber(step.instruction, stations, {"经过", "站"}));
            vehicles.push_back(*step.vehicleTitle);
        }
    }
    s.vehicle = pf::text::join(vehicles, "-");
    const auto& d = route.duration;
    // Units of zero are left out, so 1 hour 5 minutes reads "1小时5分钟". A route with no full minute
    // has an empty duration.
    if (d.days > 0) s.duration += std::to_string(d.days) + "天";
    if (d.hours > 0) s.duration += std::to_string(d.hours) + "小时";
    if (d.minutes > 0) s.duration += std::to_string(d.minutes) + "分钟";
    s.stations = std::to_string(ridden);
    s.walks = std::to_string(walked);
    return s;
}

std::string walkingText(const std::string& walks) {
    std::string text = HHDistanceFormatter::formatKilometers(std::strtod(walks.c_str(), nullptr) * 0.001);
    // "km" must go first; otherwise its "m" would be replaced alone and "1.2 km" would become "1.2
    // k米".
    return replaceAll(replaceAll(text, "km", "千米"), "m", "米");
}

std::string summaryText(const TransitSummary& s, std::size_t index, std::size_t count) {
    // `index` counts from 0 and is shown from 1, so index 0 of 3 reads "1/3".
    return s.vehicle + "      " + std::to_string(index + 1) + "/" + std::to_string(count) + "\n" + s.duration + "/" +
           s.stations + "站 步行 " + walkingText(s.walks);
}

std::string colorInstruction(const std::string& instruction) {
    std::string text = replaceAll(instruction, "在下车,", "");
    // The plain search spares text without a tag the regex. Only the first opening tag is removed;
    // later ones and closing tags stay.
    if (text.find("<font color=") != std::string::npos) {
        static const std::regex tag("<font color=\"#\\d+\">");
        text = std::regex_replace(text, tag, "", std::regex_constants::format_first_only);
    }
    return text;
}

bool stepRides(const std::string& text, const std::string& vehicle) {
    // An empty part is passed over because it would be found in every text. A route on foot has an
    // empty vehicle text, so none of its steps count as rides.
    for (const auto& part : pf::text::split(vehicle, "-"))
        if (!part.empty() && text.find(part) != std::string::npos) return true;
    return false;
}

std::optional<TransitMessage> transitMessage(pf::location::SearchError error, bool routesFound) {
    using pf::location::SearchError;
    constexpr const char* kNotFound = "😭\n没有找到公交路线,我真的努力去找了";
    switch (error) {
        case SearchError::DifferentCities: return TransitMessage{"哎呀，您的起点终点不在一个城市，修改一下吧", false};
        case SearchError::NoTransitInCity: return TransitMessage{"哎呀，您现在的城市还不支持公交搜索，试试其他方式吧", false};
        case SearchError::TooClose: return TransitMessage{"起点终点太近啦，推荐您试试步行路线", false};
        case SearchError::None:
            // A search can succeed and still bring no routes; that case gets the same message as
            // an unlisted error. Only these not-found answers hide the summary.
            if (routesFound) return std::nullopt;
            return TransitMessage{kNotFound, true};
        default: return TransitMessage{kNotFound, true};
    }
}

}  // namespace Townpass::branches

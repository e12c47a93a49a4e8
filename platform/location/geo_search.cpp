/*
 * Answers place and route searches from scripted answers or, for routes without a script, from
 * plain geometry. searchRoute records the query, takes the scripted answer for that kind of travel
 * if there is one, and otherwise gives named ends a point from the place scripts and calls
 * plannedRoute, which builds street or transit routes. searchPlaces has only the scripts to draw
 * on. Both fix the answer during the call and post its delivery to the main run loop, so later
 * script changes do not affect a search already started.
 */
#include "platform/location/geo_search.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"

namespace pf::location {
namespace {

// Metres per minute: 80 is 4.8 km/h, 400 is 24 km/h and 300 is 18 km/h.
constexpr double kWalkingPerMinute = 80, kDrivingPerMinute = 400, kRidingPerMinute = 300;
constexpr double kTooClose = 500;  // metres: transit suggests walking below this
constexpr double kStationEvery = 600;

// Interpolates in degrees: `t` 0 gives `a`, 1 gives `b`.
Coordinate between(const Coordinate& a, const Coordinate& b, double t) {
    return {a.latitude + (b.latitude - a.latitude) * t, a.longitude + (b.longitude - a.longitude) * t};
}

// "320米", or "1.2公里" from a kilometre on.
std::string distanceText(double metres) {
    char text[32];
    if (metres >= 1000) std::snprintf(text, sizeof text, "%.1f公里", metres / 1000);
    else std::snprintf(text, sizeof text, "%d米", static_cast<int>(std::lround(metres)));
    return text;
}

// Rounds up to whole minutes and gives at least one, so a route of no length still takes a minute;
// 1500 minutes become 1 day, 1 hour, 0 minutes.
Duration durationOf(double minutes) {
    const int total = std::max(1, static_cast<int>(std::ceil(minutes)));
    return {total / 1440, total % 1440 / 60, total % 60};
}

RouteStep step(const Coordinate& from, const Coordinate& to, const std::string& instruction) {
    RouteStep s;
    s.entrance = from;
    s.exit = to;
    // North 0, east 3, south 6, west 9: the larger of the two moves decides.
    const double north = to.latitude - from.latitude;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees, 0.01 of
    // longitude weighs as much as 0.005 of latitude. Without this, east and west would win too
    // often.
    const double east = (to.longitude - from.longitude) * std::cos(from.latitude * 3.141592653589793 / 180);
    if (std::fabs(north) >= std::fabs(east)) s.direction = north >= 0 ? 0 : 6;
    else s.direction = east >= 0 ? 3 : 9;
    s.instruction = instruction;
    s.entranceInstruction = instruction;
    s.points = {from, to};
    return s;
}

const char* directionWord(int direction) {
    switch (direction) {
        case 0: return "向北";
        case 3: return "向东";
        case 6: return "向南";
        default: return "向西";
    }
}

// Along the meridian, then along the parallel: one or two steps.
Route streetRoute(const Coordinate& start, const Coordinate& end, bool driving) {
    Route route{start, end, {}, {}, {}};
    // The turn has the end's latitude and the start's longitude, so the first leg runs north or
    // south and the second east or west.
    const Coordinate corner{end.latitude, start.longitude};
    double metres = 0;
    for (auto [from, to] : {std::pair{start, corner}, std::pair{corner, end}}) {
        const double d = distanceBetween(from, to);
        // A leg under a metre is dropped, so an end due east of the start gives a single step.
        if (d < 1) continue;
        metres += d;
        RouteStep s = step(from, to, "");
        // Set after step() because the wording needs the direction worked out there.
        s.instruction = std::string(directionWord(s.direction)) + (driving ? "行驶" : "步行") + distanceText(d);
        s.entranceInstruction = s.instruction;
        route.steps.push_back(std::move(s));
    }
    // With both legs dropped, one direct step stands in, so `steps` is never empty.
    if (route.steps.empty()) route.steps.push_back(step(start, end, driving ? "到达终点" : "步行0米"));
    if (driving && route.steps.size() > 1) route.waypoints.push_back({"路口", corner});
    // Walking 400 m north and 300 m east is 700 / 80 = 8.75, shown as 9 minutes.
    route.duration = durationOf(metres / (driving ? kDrivingPerMinute : kWalkingPerMinute));
    return route;
}

// Walk to a stop, ride a line, walk on.
Route transitRoute(const Coordinate& start, const Coordinate& end, const std::string& line, double board, double alight) {
    // `board` and `alight` are fractions of the line from start to end. With ends 6100 m apart,
    // 0.15 and 0.85 give a ride of about 4270 m, 7 stations, and 1830 m on foot: 22.9 + 14.2
    // minutes, rounded up to 38.
    Route route{start, end, {}, {}, {}};
    const Coordinate on = between(start, end, board), off = between(start, end, alight);
    const double walk1 = distanceBetween(start, on), ride = distanceBetween(on, off), walk2 = distanceBetween(off, end);
    const int stations = std::max(1, static_cast<int>(ride / kStationEvery));
    route.steps.push_back(step(start, on, "步行" + distanceText(walk1) + "到上车站"));
    RouteStep riding = step(on, off, "乘坐" + line + ",经过" + std::to_string(stations) + "站,在下车,到达终点附近站");
    riding.vehicleTitle = line;
    // Replaces the full instruction that step() copied here with just the line to take.
    riding.entranceInstruction = "乘坐" + line;
    route.steps.push_back(std::move(riding));
    route.steps.push_back(step(off, end, "步行" + distanceText(walk2) + "到达终点"));
    route.duration = durationOf((walk1 + walk2) / kWalkingPerMinute + ride / kRidingPerMinute);
    return route;
}

}  // namespace

// The instance comes from the current Environment, not from a static here; scripts and recorded
// queries belong to that instance.
GeoSearch& GeoSearch::shared() { return Environment::current().get<GeoSearch>(); }

RouteAnswer GeoSearch::plannedRoute(const RouteQuery& query) {
    const auto start = query.start.point, end = query.end.point;
    // Names are not looked up here; searchRoute fills in the points beforehand.
    if (!start || !end) return {SearchError::NotFound, {}};
    switch (query.travel) {
        case Travel::Walking: return {SearchError::None, {streetRoute(*start, *end, false)}};
        case Travel::Driving: return {SearchError::None, {streetRoute(*start, *end, true)}};
        case Travel::Transit: break;
    }
    if (distanceBetween(*start, *end) < kTooClose) return {SearchError::TooClose, {}};
    // Two alternatives: the first walks 30% of the way, the second 45% with a shorter ride.
    return {SearchError::None, {transitRoute(*start, *end, "12路", 0.15, 0.85), transitRoute(*start, *end, "31路", 0.25, 0.8)}};
}

bool GeoSearch::searchRoute(const RouteQuery& query, std::function<void(const RouteAnswer&)> completion) {
    // Recorded before the refusal check, so refused searches are listed too, with their ends as
    // the caller gave them.
    routeQueries_.push_back(query);
    if (refuse_ || !completion) return false;
    RouteAnswer answer;
    if (auto scripted = routes_.find(query.travel); scripted != routes_.end()) {
        answer = scripted->second;
    } else {
        // A named end is the first place scripted for its name.
        RouteQuery resolved = query;
        // A point already given wins over the name. A name without scripted places stays without a
        // point, which plannedRoute answers with NotFound.
        for (RouteEnd* end : {&resolved.start, &resolved.end})
            if (!end->point)
                if (auto found = places_.find(end->name); found != places_.end() && !found->second.places.empty())
                    end->point = found->second.places.front().coordinate;
        answer = plannedRoute(resolved);
    }
    // The task owns its answer and completion and does not capture `this`.
    RunLoop::main().post([answer = std::move(answer), completion = std::move(completion)] { completion(answer); },
                         nullptr, "route search");
    return true;
}

bool GeoSearch::searchPlaces(const PlaceQuery& query, std::function<void(const PlaceAnswer&)> completion) {
    placeQueries_.push_back(query);
    if (refuse_ || !completion) return false;
    PlaceAnswer answer;
    // The keyword must match exactly; without a script the answer is an empty list with no error.
    if (auto scripted = places_.find(query.keyword); scripted != places_.end()) answer = scripted->second;
    // Keeps the first `pageSize` places; zero or a negative size means no limit.
    if (query.pageSize > 0 && answer.places.size() > static_cast<std::size_t>(query.pageSize))
        answer.places.resize(static_cast<std::size_t>(query.pageSize));
    RunLoop::main().post([answer = std::move(answer), completion = std::move(completion)] { completion(answer); },
                         nullptr, "place search");
    return true;
}

void GeoSearch::scriptPlaces(const std::string& keyword, PlaceAnswer answer) { places_[keyword] = std::move(answer); }

void GeoSearch::scriptRoutes(Travel travel, RouteAnswer answer) { routes_[travel] = std::move(answer); }

// Stored as an ordinary scripted answer without routes, so it replaces an earlier scriptRoutes for
// the same travel, and the reverse.
void GeoSearch::scriptError(Travel travel, SearchError error) { routes_[travel] = RouteAnswer{error, {}}; }

// Also lifts a refusal to start; the recorded queries are kept.
void GeoSearch::clearScripts() {
    places_.clear();
    routes_.clear();
    refuse_ = false;
}

}  // namespace pf::location

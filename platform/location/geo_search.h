// The map service's searches: places by keyword in a city, and walking, driving and transit routes between two
// ends. Nothing here reaches a real service: without a script the answers are made from the geometry (a route
// goes along the meridian, then along the parallel; transit walks to a stop, rides, and walks on), and the
// simulator or a test scripts what differs (places for a keyword, a route answer or error per kind of travel, a
// search that refuses to start). Answers arrive on the main run loop. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/location/location.h"

namespace pf::location {

enum class PlaceKind { Place, BusStop, SubwayStation };

struct Place {
    std::string name;
    Coordinate coordinate;
    PlaceKind kind = PlaceKind::Place;
};

enum class SearchError {
    None,
    AmbiguousAddress,  // places: the keyword names no single place
    DifferentCities,   // transit: start and end lie in different cities
    NoTransitInCity,   // transit: the city has no transit search
    TooClose,          // transit: start and end are too close
    NotFound,          // any other failure (an end that names no known place)
};

struct RouteStep {
    Coordinate entrance, exit;
    int direction = 0;  // 0 to 11: the twelve directions of a clock, 0 north
    std::string entranceInstruction, instruction;
    std::vector<Coordinate> points;
    std::optional<std::string> vehicleTitle;  // transit: the line ridden
};

struct Waypoint {
    std::string name;
    Coordinate coordinate;
};

struct Duration {
    int days = 0, hours = 0, minutes = 0;
};

struct Route {
    Coordinate start, end;
    std::vector<RouteStep> steps;
    std::vector<Waypoint> waypoints;  // driving
    Duration duration;
};

enum class Travel { Walking, Driving, Transit };

// An end of a route: a point, or a place named in a city.
struct RouteEnd {
    std::optional<Coordinate> point;
    std::string name, city;
};

struct RouteQuery {
    Travel travel = Travel::Walking;
    RouteEnd start, end;
    std::string city;  // transit
    int policy = 0;    // transit: 6 avoids the subway
};

struct RouteAnswer {
    SearchError error = SearchError::None;
    std::vector<Route> routes;
};

struct PlaceQuery {
    std::string city, keyword;
    int pageSize = 50;
};

struct PlaceAnswer {
    SearchError error = SearchError::None;
    std::vector<Place> places;
};

class GeoSearch {
public:
    static GeoSearch& shared();

    // Starts a search; false when it does not start (nothing will be answered). The answer comes once, on the
    // main loop: a caller whose completion must not outlive it binds it weakly.
    bool searchRoute(const RouteQuery& query, std::function<void(const RouteAnswer&)> completion);
    bool searchPlaces(const PlaceQuery& query, std::function<void(const PlaceAnswer&)> completion);

    // The answer made from the geometry for `query` whose ends are points (what an unscripted search answers);
    // NotFound for an end without a point.
    static RouteAnswer plannedRoute(const RouteQuery& query);

    // Scripts: places found for a keyword (also the places a named end is looked up in); the answer of every
    // search of one kind of travel until cleared; searches refused at the start.
    void scriptPlaces(const std::string& keyword, PlaceAnswer answer);
    void scriptRoutes(Travel travel, RouteAnswer answer);
    void scriptError(Travel travel, SearchError error);
    void refuseToStart(bool refuse) { refuse_ = refuse; }
    void clearScripts();

    // What was asked (tests).
    const std::vector<RouteQuery>& routeQueries() const { return routeQueries_; }
    const std::vector<PlaceQuery>& placeQueries() const { return placeQueries_; }

private:
    std::map<std::string, PlaceAnswer> places_;
    std::map<Travel, RouteAnswer> routes_;
    bool refuse_ = false;
    std::vector<RouteQuery> routeQueries_;
    std::vector<PlaceQuery> placeQueries_;
};

}  // namespace pf::location

// The map service's searches: the routes made from the geometry, the scripts, and answers on the main loop.
#include <gtest/gtest.h>

#include "platform/foundation/run_loop.h"
#include "platform/location/geo_search.h"
#include "support/test_environment.h"

namespace pf::location {
namespace {

class GeoSearchTest : public ::testing::Test {
protected:
    // Starts a search and drives the main loop until its answer has come. The callback writes to a
    // local by reference, so the loop has to run before this returns.
    RouteAnswer route(RouteQuery query) {
        std::optional<RouteAnswer> answer;
        EXPECT_TRUE(GeoSearch::shared().searchRoute(query, [&](const RouteAnswer& a) { answer = a; }));
        EXPECT_FALSE(answer);  // never at once: on the main loop
        environment.loopShared()->runUntilIdle();
        EXPECT_TRUE(answer);
        // EXPECT lets the test go on after a failure, so a missing answer becomes an empty one
        // instead of an empty optional being read.
        return answer.value_or(RouteAnswer{});
    }
    testing_support::TestEnvironment environment;
    const Coordinate home{24.4800, 118.0900};
    const Coordinate branch{24.4900, 118.1000};  // 1.1 km north, 1.0 km east
};

TEST_F(GeoSearchTest, AWalkGoesAlongTheMeridianThenTheParallel) {
    const RouteAnswer walk = route({Travel::Walking, {home}, {branch}});
    ASSERT_EQ(walk.error, SearchError::None);
    // ASSERT ends the test here if the count is wrong, before the indexing below could go out of
    // range.
    ASSERT_EQ(walk.routes.size(), 1u);
    const Route& r = walk.routes[0];
    ASSERT_EQ(r.steps.size(), 2u);
    // Directions are numbers: 0 for the northward leg here and 3 for the eastward one.
    EXPECT_EQ(r.steps[0].direction, 0);
    EXPECT_EQ(r.steps[0].instruction, "向北步行1.1公里");
    EXPECT_EQ(r.steps[1].direction, 3);
    EXPECT_EQ(r.steps[1].instruction, "向东步行1.0公里");
    EXPECT_EQ(r.steps[1].exit, branch);
    EXPECT_TRUE(r.waypoints.empty());
    // About 2.1 km at 80 m a minute.
    EXPECT_EQ(r.duration.hours, 0);
    // 1112 m + 1012 m = 2124 m, and 2124 / 80 = 26.5 minutes, which must not be cut down to 26.
    EXPECT_EQ(r.duration.minutes, 27);

    const RouteAnswer drive = route({Travel::Driving, {home}, {branch}});
    ASSERT_EQ(drive.routes.size(), 1u);
    EXPECT_EQ(drive.routes[0].steps[0].instruction, "向北行驶1.1公里");
    ASSERT_EQ(drive.routes[0].waypoints.size(), 1u);
    // The single waypoint is the corner between the legs: already at the branch's latitude, still
    // at home's longitude. The walk over the same ground reports none.
    EXPECT_EQ(drive.routes[0].waypoints[0].coordinate, (Coordinate{branch.latitude, home.longitude}));
}

TEST_F(GeoSearchTest, TransitWalksRidesAndWalksOnOrIsTooClose) {
    const RouteAnswer transit = route({Travel::Transit, {home}, {branch}, "白湾市", 6});
    ASSERT_EQ(transit.error, SearchError::None);
    ASSERT_EQ(transit.routes.size(), 2u);
    const Route& first = transit.routes[0];
    ASSERT_EQ(first.steps.size(), 3u);
    // A step without a vehicle title is a walk; the ride in the middle carries the line's name.
    EXPECT_FALSE(first.steps[0].vehicleTitle);
    EXPECT_EQ(first.steps[1].vehicleTitle, "12路");
    EXPECT_EQ(first.steps[1].instruction, "乘坐12路,经过1站,在下车,到达终点附近站");
    // rfind with position 0 can only match at the very start, so this asks whether the instruction
    // begins with the word for walking.
    EXPECT_EQ(first.steps[0].instruction.rfind("步行", 0), 0u);
    EXPECT_EQ(transit.routes[1].steps[1].vehicleTitle, "31路");

    const Coordinate close{24.4810, 118.0900};  // 111 m
    const RouteAnswer near = route({Travel::Transit, {home}, {close}, "白湾市", 6});
    // Being too close is an error of its own with no routes, not a route made of walking alone.
    EXPECT_EQ(near.error, SearchError::TooClose);
    EXPECT_TRUE(near.routes.empty());
}

TEST_F(GeoSearchTest, ScriptsNamedEndsAndRefusals) {
    auto& search = GeoSearch::shared();
    // A named start is the first place found for its name; a name nobody knows is not found.
    search.scriptPlaces("火车站", {SearchError::None, {{"白湾火车站", {24.47, 118.08}, PlaceKind::BusStop}}});
    // With no coordinate given, the start has to be looked up by its name.
    const RouteAnswer named = route({Travel::Walking, {std::nullopt, "火车站", "白湾"}, {branch}});
    ASSERT_EQ(named.routes.size(), 1u);
    EXPECT_EQ(named.routes[0].start, (Coordinate{24.47, 118.08}));
    EXPECT_EQ(route({Travel::Walking, {std::nullopt, "无名地", "白湾"}, {branch}}).error, SearchError::NotFound);

    search.scriptError(Travel::Transit, SearchError::DifferentCities);
    // An error is scripted for one kind of travel and stays until the scripts are cleared.
    EXPECT_EQ(route({Travel::Transit, {home}, {branch}}).error, SearchError::DifferentCities);
    EXPECT_EQ(route({Travel::Walking, {home}, {branch}}).error, SearchError::None);  // other travel unscripted

    std::optional<PlaceAnswer> places;
    // The same scripted answer served the named start above, so using it once does not use it up.
    ASSERT_TRUE(search.searchPlaces({"白湾", "火车站", 50}, [&](const PlaceAnswer& a) { places = a; }));
    environment.loopShared()->runUntilIdle();
    ASSERT_TRUE(places);
    ASSERT_EQ(places->places.size(), 1u);
    EXPECT_EQ(places->places[0].kind, PlaceKind::BusStop);

    search.refuseToStart(true);
    // A search that does not start returns false and must never call back; FAIL in the callback
    // catches one that does.
    EXPECT_FALSE(search.searchRoute({Travel::Walking, {home}, {branch}}, [](const RouteAnswer&) { FAIL(); }));
    EXPECT_FALSE(search.searchPlaces({"白湾", "火车站"}, [](const PlaceAnswer&) { FAIL(); }));
    // Gives a callback queued by mistake its chance to run, and so to fail the test.
    environment.loopShared()->runUntilIdle();
    search.clearScripts();
    // Clearing lifts both the refusal and the scripted transit error, so the two ordinary transit
    // routes are back.
    EXPECT_EQ(route({Travel::Transit, {home}, {branch}}).routes.size(), 2u);
    // Five searches through route() and the refused one: a refused query is recorded too, place
    // searches are not counted here, and clearing the scripts keeps the record.
    EXPECT_EQ(search.routeQueries().size(), 6u);
}

}  // namespace
}  // namespace pf::location

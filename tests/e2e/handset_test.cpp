// The simulated handset is in the sandbox's city: it knows a position a few hundred metres from the centre (the
// branch map and the nearby lists found nothing around the default position), or none when it is to start without
// one, and it keeps the city's zone, so that the operator's dates are the handset's own time (an order made at the
// handset's clock read 8 hours ahead of it, and a paid top-up's day was not the handset's today).
#include <gtest/gtest.h>

#include "platform/foundation/dates.h"
#include "platform/location/location.h"
#include "sandbox/city.h"
#include "sandbox/time_source.h"
#include "sim/handset.h"
#include "support/test_environment.h"

namespace {

TEST(Handset, StandsInTheCityAndKeepsItsZone) {
    for (const bool knowsPosition : {true, false}) {
        testing_support::TestEnvironment environment;
        sim::placeInCity(environment.env(), knowsPosition);
        const auto position = pf::location::LocationService::shared().position();
        if (knowsPosition) {
            ASSERT_TRUE(position);
            EXPECT_LT(pf::location::distanceBetween(*position, {sandbox::city::kLatitude, sandbox::city::kLongitude}),
                      1000);
        } else {
            EXPECT_FALSE(position);
        }
        // 2023-11-14 22:13:20 GMT: the next day in the city.
        for (const double at : {1700000000.0, 1765699200.0}) {
            EXPECT_EQ(pf::formatDate(at, "yyyy-MM-dd HH:mm:ss"), sandbox::TimeSource::cityText(at, "%Y-%m-%d %H:%M:%S"));
            EXPECT_EQ(pf::formatDate(at, "yyyy-MM-dd"), sandbox::TimeSource::dayOf(at));
        }
    }
}

}  // namespace

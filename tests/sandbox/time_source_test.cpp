#include "sandbox/time_source.h"

#include <gtest/gtest.h>

#include "sandbox/order_service.h"

namespace sandbox {
namespace {

// The sandbox's time starts where it is told (the simulator's handset time), runs on from there, can be set again,
// and is shared by every service given it: an order made is dated by it (in the city's zone, UTC+8), not by the
// machine's clock.
TEST(TimeSourceTest, AGivenTimeRunsOnIsSharedAndDatesWhatIsMade) {
    TimeSource clock(1700000000);  // 2023-11-14 22:13:20 UTC
    EXPECT_GE(clock.now(), 1700000000);
    EXPECT_LT(clock.now(), 1700000000 + 60);
    EXPECT_EQ(clock.day()(), "2023-11-15");

    auto made = OrderService::make(1024);
    ASSERT_TRUE(made.ok());
    auto orders = made.value();
    orders->setClock(clock.seconds());
    EXPECT_EQ(orders->timeText().substr(0, 16), "2023-11-15 06:13");
    clock.set(1765699200);  // 2025-12-14 08:00 UTC: the services hold the same clock
    EXPECT_EQ(orders->timeText().substr(0, 16), "2025-12-14 16:00");
    EXPECT_EQ(clock.milliseconds()() / 1000, 1765699200);

    EXPECT_EQ(TimeSource::dayOf(1765699200 + 16 * 3600), "2025-12-15");  // past midnight in the city
}

}  // namespace
}  // namespace sandbox

// Reachability, URL cache and cookie store, with the main run loop on a virtual clock.
#include <gtest/gtest.h>

#include "support/test_environment.h"

#include "platform/foundation/run_loop.h"
#include "platform/net/network_services.h"

using namespace pf;
using namespace pf::net;

namespace {

// GoogleTest builds a new fixture for each TEST_F, so env_ is set up before the body and torn down
// after it.
class NetworkServicesTest : public ::testing::Test {
protected:
    testing_support::TestEnvironment env_;
};

TEST_F(NetworkServicesTest, ReachabilityReportsTheStartAndEachChangeOnTheMainLoop) {
    auto& r = Reachability::shared();
    EXPECT_EQ(r.status(), Reachability::ViaWiFi);
    std::vector<int> seen;
    r.startMonitoring([&](int s) {
        EXPECT_TRUE(isMainThread());
        seen.push_back(s);
    });
    EXPECT_TRUE(seen.empty());  // delivered by the loop, not inline
    RunLoop::main().runUntilIdle();
    r.setStatus(Reachability::NotReachable);
    r.setStatus(Reachability::NotReachable);  // no change, no report
    r.setStatus(Reachability::ViaWWAN);
    r.setStatus(Reachability::Unknown);
    RunLoop::main().runUntilIdle();
    // The three changes are queued before the loop runs again, yet each arrives in order with its
    // own value: 2 for the ViaWiFi start, 0 for NotReachable, 1 for ViaWWAN, -1 for Unknown. A
    // report that read the current status on delivery would give -1 three times.
    EXPECT_EQ(seen, (std::vector<int>{2, 0, 1, -1}));
    EXPECT_FALSE(r.isReachable());

    r.setStatus(Reachability::ViaWiFi);
    r.stopMonitoring();  // a report already queued is dropped too
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(r.isReachableViaWiFi());
}

TEST_F(NetworkServicesTest, CookieStoreKeepsOneCookiePerNameAndHost) {
    auto& store = CookieStore::shared();
    store.setAcceptPolicy(CookieStore::AcceptPolicy::Always);
    store.setCookie("https://Shop.Example/a?x=1", "sid", "1", Dict{{"path", "/"}});
    // Replaces the first cookie: the host is compared without regard to case, port or path, so
    // Shop.Example and shop.example:8443 are one host and value 2 takes the place of 1.
    store.setCookie("https://shop.example:8443/b", "sid", "2");
    store.setCookie("https://other.example/", "sid", "3");
    auto cookies = store.cookiesForURL("https://shop.example/c");
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].value, "2");
    EXPECT_EQ(store.cookiesForURL("https://user@other.example/").size(), 1u);

    store.setAcceptPolicy(CookieStore::AcceptPolicy::Never);
    store.setCookie("https://new.example/", "sid", "4");
    EXPECT_TRUE(store.cookiesForURL("https://new.example/").empty());
}

TEST(URLCacheTest, RecordsCapacityAndRemovals) {
    testing_support::TestEnvironment env;
    auto& cache = URLCache::shared();
    cache.setCapacity(8388608, 67108864, "nsurlcache");
    cache.removeAll();
    EXPECT_EQ(cache.memoryCapacity(), 8388608);
    EXPECT_EQ(cache.diskCapacity(), 67108864);
    EXPECT_EQ(cache.diskPath(), "nsurlcache");
    // The count is 1 after one removeAll, so it must start at zero in this environment.
    EXPECT_EQ(cache.removeAllCount(), 1);
}

}  // namespace

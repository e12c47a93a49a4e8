/*
 * Checks which observers a post reaches when registrations are filtered by name or sender, or
 * removed, even in the middle of a delivery. Each test registers lambdas that append to the
 * fixture's seen list, posts, then compares the list, so order counts too. gtest builds a fresh
 * fixture for every test, so no registration carries over.
 */
#include "platform/foundation/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pf;

class NotificationCenterTest : public ::testing::Test {
protected:
    NotificationCenter center;
    std::vector<std::string> seen;
    // Only the addresses are passed on, as identities, so the equal values do not matter.
    const int a = 0, b = 0, c = 0;  // observers
};

TEST_F(NotificationCenterTest, RemovalDuringDeliveryStopsLaterObserversOfThatPost) {
    center.addObserver(&a, "n", [&](const Notification&) {
        seen.push_back("a");
        center.removeObserver(&b);
        center.removeObserver(&a);  // itself, while running
    });
    center.addObserver(&b, "n", [&](const Notification&) { seen.push_back("b"); });
    center.addObserver(&c, "n", [&](const Notification&) {
        seen.push_back("c");
        // Added during delivery: not called for this post.
        center.addObserver(&c, "n", [&](const Notification&) { seen.push_back("c2"); });
    });
    center.post("n");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
    seen.clear();
    // c runs again and registers a second c2, which this post skips too, so c2 appears once.
    center.post("n");
    EXPECT_EQ(seen, (std::vector<std::string>{"c", "c2"}));
}

TEST_F(NotificationCenterTest, SenderAndNameFilters) {
    const int s1 = 0, s2 = 0;
    center.addObserver(&a, "n", [&](const Notification& n) { seen.push_back("a:" + n.userInfo.find("k")->stringOr()); }, &s1);
    center.addObserver(&b, "n", [&](const Notification&) { seen.push_back("b"); });
    center.addObserver(&c, "", [&](const Notification& n) { seen.push_back("c:" + n.name); });
    center.post("n", &s1, Dict{{"k", "v"}});
    // a asked for s1 alone, so this post and the senderless one below reach just b and c.
    center.post("n", &s2);
    center.post("n");
    center.post("other", &s1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:v", "b", "c:n", "b", "c:n", "b", "c:n", "c:other"}));
}

TEST_F(NotificationCenterTest, RemovalByNameAndToken) {
    center.addObserver(&a, "x", [&](const Notification&) { seen.push_back("ax"); });
    center.addObserver(&a, "y", [&](const Notification&) { seen.push_back("ay"); });
    auto token = center.addObserver(&b, "x", [&](const Notification&) { seen.push_back("bx"); });
    // Drops a's x registration only; its y one still answers below.
    center.removeObserver(&a, "x");
    center.removeToken(token);
    center.post("x");
    center.post("y");
    EXPECT_EQ(seen, std::vector<std::string>{"ay"});
    EXPECT_EQ(center.observerCount("x"), 0u);
    EXPECT_EQ(center.observerCount("y"), 1u);
}

// Observers held by subscription handles: an observation ends when its handle goes.
#include "platform/foundation/subscription.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace pf;

namespace {

TEST(ObserverList, EachObserverIsCalledUntilItsHandleGoes) {
    ObserverList<int> list;
    std::vector<std::string> seen;
    Subscription a = list.add([&](int v) { seen.push_back("a" + std::to_string(v)); });
    Subscription b = list.add([&](int v) { seen.push_back("b" + std::to_string(v)); });
    list.notify(1);
    {
        Subscription moved = std::move(b);  // the handle moves; the observation stays
        EXPECT_FALSE(b);
        list.notify(2);
    }
    // moved left scope with its block, which ended b's observation, so 3 reaches a alone.
    list.notify(3);
    a.reset();
    list.notify(4);
    EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1", "a2", "b2", "a3"}));
    EXPECT_EQ(list.size(), 0u);
}

TEST(ObserverList, ChangesDuringANotificationTakeEffectForTheRestOfIt) {
    ObserverList<> list;
    std::vector<std::string> seen;
    Subscription first, second, added;
    first = list.add([&] {
        seen.push_back("first");
        second.reset();  // not called by this notification
        if (!added) added = list.add([&] { seen.push_back("added"); });  // called from the next one on
    });
    second = list.add([&] { seen.push_back("second"); });
    list.notify();
    // second is already empty and added already set, so first only records itself this time.
    list.notify();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "first", "added"}));
}

TEST(ObserverList, HandleOutlivingItsListDoesNothing) {
    // Declared outside the block to outlive the list; it still reads true afterwards, until reset
    // empties it.
    Subscription kept;
    {
        ObserverList<const std::string&> list;
        kept = list.add([](const std::string&) {});
        EXPECT_EQ(list.size(), 1u);
    }
    EXPECT_TRUE(kept);
    kept.reset();
    EXPECT_FALSE(kept);
}

TEST(ObserverList, ObserversAreAddedDroppedAndCalledFromSeveralThreads) {
    ObserverList<int> list;
    std::atomic<int> calls{0};
    Subscription steady = list.add([&](int) { ++calls; });
    std::thread churn([&] {
        // passing dies at the end of each pass, so every add is followed by a drop while the other
        // thread may be notifying.
        for (int i = 0; i < 200; ++i) Subscription passing = list.add([&](int) { ++calls; });
    });
    for (int i = 0; i < 200; ++i) list.notify(i);
    churn.join();
    // steady accounts for one call per notify, 200 in all; how many passing observers are caught
    // depends on timing, so only a lower bound holds.
    EXPECT_GE(calls.load(), 200);
    // Exact only after the join, when the last passing handle is gone and steady remains.
    EXPECT_EQ(list.size(), 1u);
}

}  // namespace

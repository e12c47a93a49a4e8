#include "platform/foundation/run_loop.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace pf;

class RunLoopTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(1000.0);
    RunLoop loop{clock};
    std::vector<std::string> seen;
    auto record(std::string s) {
        return [this, s] { seen.push_back(s); };
    }
};

// An exception escaping a task was passed on with nothing saying which task threw. It is now logged with the
// task's label, and still passed on to whoever drives the loop (a test fails; it is never swallowed).
TEST(RunLoopExceptions, EscapingExceptionIsLoggedWithTheTaskLabelAndPassedOn) {
    auto env = Environment::make({.clock = std::make_shared<VirtualClock>(1000.0)});
    std::vector<std::string> lines;
    setLogSink([&](std::string_view l) { lines.emplace_back(l); });
    auto& loop = env->loop();
    bool later = false;
    loop.post([] { throw std::runtime_error("bad stored value"); }, nullptr, "apply stored home definition");
    loop.post([&] { later = true; });
    EXPECT_THROW(loop.runUntilIdle(), std::runtime_error);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "task \"apply stored home definition\" threw: bad stored value");
    EXPECT_EQ(loop.runUntilIdle(), 1u);  // the loop goes on with the rest
    EXPECT_TRUE(later);
    setLogSink(nullptr);
}

// A host that watches for a stuck main loop sees the task that runs now (the innermost when a task runs the loop
// itself) and hears of every task once it has run, by its label, whichever way it ended.
TEST_F(RunLoopTest, TheWatchSeesEachTaskByItsLabelWhileItRunsAndAfter) {
    std::vector<std::string> during, after;
    loop.setTaskWatch([&](const TaskTiming& t) {
        EXPECT_GE(t.seconds, 0.0);
        after.push_back(t.label);
    });
    EXPECT_FALSE(loop.runningTask());
    loop.post(
        [&] {
            during.push_back(loop.runningTask()->label);
            loop.post([&] { during.push_back(loop.runningTask()->label); }, nullptr, "inner");
            loop.runUntilIdle();
            during.push_back(loop.runningTask()->label);
        },
        nullptr, "outer");
    loop.runUntilIdle();
    loop.post([] { throw std::runtime_error("no"); }, nullptr, "throws");
    EXPECT_THROW(loop.runUntilIdle(), std::runtime_error);
    EXPECT_EQ(during, (std::vector<std::string>{"outer", "inner", "outer"}));
    EXPECT_EQ(after, (std::vector<std::string>{"inner", "outer", "throws"}));
    EXPECT_FALSE(loop.runningTask());
}

TEST_F(RunLoopTest, TiesRunInRegistrationOrder) {
    (void)loop.postAfter(1, record("a"));
    (void)loop.postAfter(2, record("late"));
    (void)loop.postAfter(1, record("b"));
    loop.post(record("now1"));
    (void)loop.postAfter(1, record("c"));
    loop.post(record("now2"));
    loop.advance(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"now1", "now2", "a", "b", "c"}));
}

TEST_F(RunLoopTest, AdvanceStopsAtEachDeadlineInOrder) {
    std::vector<double> at;
    auto stamp = [&] { at.push_back(clock->now() - 1000); };
    (void)loop.postAfter(3, stamp);
    (void)loop.postAfter(1, [&] {
        stamp();
        (void)loop.postAfter(0.5, stamp);  // falls between the others
    });
    (void)loop.postAfter(2, stamp);
    (void)loop.postAfter(5, stamp);  // beyond the end
    loop.advance(4);
    EXPECT_EQ(at, (std::vector<double>{1, 1.5, 2, 3}));
    EXPECT_EQ(clock->now(), 1004);
    loop.advance(1);
    EXPECT_EQ(at.back(), 5);
}

TEST_F(RunLoopTest, RepeatingTimerDoesNotDriftOver1000Beats) {
    clock->set(1700000000.0);
    std::vector<double> beats;
    (void)loop.scheduleRepeating(0.1, [&] { beats.push_back(clock->now()); });
    loop.advance(100);
    ASSERT_EQ(beats.size(), 1000u);
    for (std::size_t k = 0; k < beats.size(); ++k)
        ASSERT_NEAR(beats[k], 1700000000.0 + 0.1 * static_cast<double>(k + 1), 1e-6) << "beat " << k + 1;
}

TEST_F(RunLoopTest, CancelAllTakesOnlyThatTargetsTasks) {
    int a = 0, b = 0;
    const int targetA = 0, targetB = 0;
    (void)loop.postAfter(1, [&] { ++a; }, &targetA);
    (void)loop.scheduleRepeating(1, [&] { ++a; }, &targetA);
    (void)loop.postAfter(1, [&] { ++b; }, &targetB);
    loop.post([&] { ++b; });
    EXPECT_EQ(loop.cancelAll(&targetA), 2u);
    EXPECT_EQ(loop.cancelAll(nullptr), 0u);  // untargeted tasks are not a group
    loop.advance(3);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
}

TEST_F(RunLoopTest, ATimerCanCancelItselfAndOthersFromItsCallback) {
    int beats = 0, other = 0;
    const int target = 0;
    TaskId id = 0;
    id = loop.scheduleRepeating(1, [&] {
        if (++beats == 3) loop.cancel(id);
    });
    (void)loop.postAfter(2, [&] { loop.cancelAll(&target); });
    (void)loop.postAfter(2, [&] { ++other; }, &target);  // same deadline, registered later: cancelled first
    loop.advance(10);
    EXPECT_EQ(beats, 3);
    EXPECT_EQ(other, 0);
    EXPECT_FALSE(loop.isPending(id));
}

TEST_F(RunLoopTest, TasksPostedDuringRunUntilIdleRunInTheSameCall) {
    loop.post([&] {
        seen.push_back("first");
        loop.post([&] {
            seen.push_back("second");
            loop.post(record("third"));
        });
        (void)loop.postAfter(1, record("later"));
    });
    EXPECT_EQ(loop.runUntilIdle(), 3u);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(RunLoopTest, RunUntilRunsATaskPostedFromAnotherThread) {
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    std::thread worker([&] {
        loop.post([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    EXPECT_TRUE(loop.runUntil([&] { return ran.load(); }, 30));
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(clock->now(), 1000);  // a virtual clock does not move while waiting
}

TEST(SerialQueue, RunsInOrderOffTheCallingThreadAndFinishesOnDestruction) {
    auto env = Environment::make({.clock = std::make_shared<VirtualClock>()});  // the queue's clock
    std::vector<int> order;
    std::thread::id ranOn;
    {
        SerialQueue q("test");
        for (int i = 0; i < 100; ++i) q.async([&, i] { order.push_back(i); });
        q.sync([&] { ranOn = std::this_thread::get_id(); });
        q.async([&] { order.push_back(100); });
    }
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_NE(ranOn, std::this_thread::get_id());
}

namespace {

// An object that cancels its own tasks when it goes, as screens do.
struct SelfCancelling {
    pf::RunLoop* loop;
    ~SelfCancelling() { loop->cancelAll(this); }
};

TEST(RunLoopOwnership, TasksWhoseOwnersCancelOnDestructionCanBeDropped) {
    auto clock = std::make_shared<pf::VirtualClock>();
    auto loop = std::make_shared<pf::RunLoop>(clock);
    {
        auto owner = std::make_shared<SelfCancelling>(SelfCancelling{loop.get()});
        (void)loop->postAfter(5, [owner] {}, owner.get());
        auto id = loop->postAfter(1, [owner] {}, nullptr);
        (void)loop->postAfter(9, [owner] {}, owner.get());
        EXPECT_TRUE(loop->cancel(id));  // the owner survives: other tasks hold it
        EXPECT_EQ(loop->cancelAll(owner.get()), 2u);  // the last holder goes inside cancelAll
    }
    EXPECT_TRUE(loop->pending().empty());

    // A loop destroyed with such tasks pending, and a main loop replaced while its tasks reach for the main loop.
    {
        auto doomed = std::make_shared<pf::RunLoop>(clock);
        auto owner = std::make_shared<SelfCancelling>(SelfCancelling{doomed.get()});
        (void)doomed->postAfter(1, [owner] {}, owner.get());
    }
    // An environment dropped while its main loop holds such a task: the task reaches for the main loop as it goes.
    struct MainCanceller {
        ~MainCanceller() { pf::RunLoop::main().cancelAll(this); }
    };
    auto env = pf::Environment::make({.clock = clock});
    auto mc = std::make_shared<MainCanceller>();
    (void)pf::RunLoop::main().postAfter(1, [mc] {}, mc.get());
    mc.reset();
    env.reset();  // no deadlock
}

}  // namespace

// An owner with several delayed calls waiting keeps them in one member: each is forgotten once it has run, and
// those still waiting are cancelled when the owner goes.
TEST(ScheduledTasksTest, KeepsEveryWaitingTaskUntilItRunsAndCancelsTheRestWithTheOwner) {
    auto env = pf::Environment::make({.clock = std::make_shared<pf::VirtualClock>(1000.0)});
    auto& loop = env->loop();
    std::vector<int> ran;
    {
        pf::ScheduledTasks owned;
        for (int at : {1, 2, 3}) owned.add(loop.after(pf::Seconds(at), [&ran, at] { ran.push_back(at); }));
        EXPECT_EQ(owned.pendingCount(), 3u);
        loop.advance(1.5);
        EXPECT_EQ(owned.pendingCount(), 2u);
        owned.add(loop.after(pf::Seconds(0.25), [&ran] { ran.push_back(0); }));
        loop.advance(0.5);  // the 0.25 s one and the one at 2
        EXPECT_EQ(owned.pendingCount(), 1u);
    }
    loop.advance(10);
    EXPECT_EQ(ran, (std::vector<int>{1, 0, 2}));  // the one at 3 went with its owner

    pf::ScheduledTasks cleared;
    cleared.add(loop.after(pf::Seconds(1), [&ran] { ran.push_back(9); }));
    cleared.cancelAll();
    loop.advance(2);
    EXPECT_EQ(ran.size(), 3u);
    EXPECT_EQ(cleared.pendingCount(), 0u);
}

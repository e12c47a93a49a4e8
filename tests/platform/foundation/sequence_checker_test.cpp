// The check that an object is used on its own sequence: a run loop's thread or one serial queue.
#include "platform/foundation/sequence_checker.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace pf;

namespace {

class SequenceCheckerTest : public ::testing::Test {
protected:
    SequenceCheckerTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<RunLoop> loop = std::make_shared<RunLoop>(clock);  // driven by the test's thread
    SerialQueue queue{"checked", clock};
};

TEST_F(SequenceCheckerTest, PassesOnItsOwnSequenceOnly) {
    const SequenceChecker onLoop(loop), onQueue(queue);
    EXPECT_TRUE(onLoop.isCurrent());
    EXPECT_FALSE(onQueue.isCurrent());
    onLoop.check("on the loop");
    bool loopFromQueue = true, queueFromQueue = false;
    queue.sync([&] {
        loopFromQueue = onLoop.isCurrent();
        queueFromQueue = onQueue.isCurrent();
        onQueue.check("on the queue");
    });
    EXPECT_FALSE(loopFromQueue);
    EXPECT_TRUE(queueFromQueue);

    // A loop adopted by another thread is checked against that thread.
    bool adoptedThere = false;
    std::thread([&] {
        loop->adoptCurrentThread();
        adoptedThere = onLoop.isCurrent();
    }).join();
    EXPECT_TRUE(adoptedThere);
    EXPECT_FALSE(onLoop.isCurrent());
}

TEST_F(SequenceCheckerTest, CallOffTheSequenceAborts) {
    const SequenceChecker onLoop(loop), onQueue(queue);
    EXPECT_DEATH(std::thread([&] { onLoop.check("Link::connect"); }).join(),
                 "fatal: Link::connect called off its sequence \\(the thread of its run loop\\)");
    EXPECT_DEATH(onQueue.check("Link::step"), "fatal: Link::step called off its sequence \\(checked\\)");
}

TEST_F(SequenceCheckerTest, NothingIsCheckedOnceTheLoopHasGone) {
    const SequenceChecker onLoop(loop);
    loop.reset();
    std::thread([&] { onLoop.check("after the loop"); }).join();
    SUCCEED();
}

}  // namespace

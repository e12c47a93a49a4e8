// The write of a paid top-up into the watch, attempt by attempt: each attempt's first outcome counts, and an
// outcome that comes later (its watchdog, or an earlier attempt's load or watchdog) changes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/band/link/TopUpWrite.h"
#include "app/band/link/epurse_fixture.h"

namespace Townpass::band {
namespace {

using Outcome = TopUpWrite::Outcome;

class TopUpWriteTest : public WatchEPurse {
protected:
    std::shared_ptr<TopUpWrite> makeWrite(int attempts, bool isRetry = false) {
        auto taken = std::make_shared<std::vector<Outcome>>();
        outcomes_ = taken;
        return std::make_shared<TopUpWrite>(TopUpWrite::Order{"T100", "5000", isRetry, attempts},
                                            [taken](Outcome o) { taken->push_back(o); });
    }
    // Moves virtual time on by `seconds`, with the band's and the server's answers.
    void pass(double seconds) {
        for (double t = 0; t < seconds; t += 0.1) {
            settle();
            loop_->advance(0.1);
        }
        settle();
    }
    std::shared_ptr<std::vector<Outcome>> outcomes_;
};

TEST_F(TopUpWriteTest, TheOutcomeCodesGiveTheirStatuses) {
    EXPECT_STREQ(TopUpWrite::statusOf(Outcome::Written), "2");
    EXPECT_STREQ(TopUpWrite::statusOf(Outcome::Failed), "3");
    EXPECT_STREQ(TopUpWrite::statusOf(Outcome::Unsure), "1");
}

// First outcome counts: the load's success is taken, and its watchdog 60 s later (which finds the money in the
// watch too) changes nothing.
TEST_F(TopUpWriteTest, ALoadsSuccessIsTakenAndItsWatchdogLaterIsIgnored) {
    auto write = makeWrite(3);
    write->topUp();
    pass(10);
    EXPECT_EQ(*outcomes_, std::vector<Outcome>{Outcome::Written});
    EXPECT_EQ(card_->balance, 15000u);
    EXPECT_TRUE(write->watchdogPending());
    pass(TopUpWrite::kWatchdogSeconds);
    EXPECT_FALSE(write->watchdogPending());
    EXPECT_EQ(*outcomes_, std::vector<Outcome>{Outcome::Written});
    EXPECT_EQ(write->attemptsLeft(), 2);
}

// Late watchdogs ignored: the first attempt fails at once, the retry starts 20 s later and succeeds; the first
// attempt's watchdog (at 60 s) and the retry's (at 80 s) change nothing, and the money is in the watch once.
TEST_F(TopUpWriteTest, ARetryIsJudgedByItsOwnOutcomeAndNoEarlierAttemptsWatchdog) {
    card_->failWith(0x52, 0x9302);  // the first CREDIT: MAC error
    auto write = makeWrite(3);
    write->topUp();
    pass(10);
    ASSERT_EQ(*outcomes_, std::vector<Outcome>{Outcome::Failed});
    dismissAlerts();
    pass(10);
    write->topUp();
    pass(10);
    EXPECT_EQ(*outcomes_, (std::vector<Outcome>{Outcome::Failed, Outcome::Written}));
    pass(60);
    EXPECT_EQ(*outcomes_, (std::vector<Outcome>{Outcome::Failed, Outcome::Written}));
    EXPECT_EQ(card_->loadsCredited(), 1);
    EXPECT_EQ(write->attemptsLeft(), 1);
}

TEST_F(TopUpWriteTest, OtherCodesAndAnEarlierAttemptsOutcomeChangeNothing) {
    // Taken before the attempts' own loads can answer (the loop does not turn).
    auto write = makeWrite(0, true);
    write->topUp();
    const auto first = write->currentAttempt();
    write->take(first, 3);
    write->take(first, 7);
    EXPECT_TRUE(outcomes_->empty());
    write->topUp();
    write->take(first, LoadCredited);
    EXPECT_TRUE(outcomes_->empty());
    write->take(write->currentAttempt(), LoadUncertain);
    write->take(write->currentAttempt(), LoadCredited);
    EXPECT_EQ(*outcomes_, std::vector<Outcome>{Outcome::Unsure});
    EXPECT_EQ(write->attemptsLeft(), -2);
}

}  // namespace
}  // namespace Townpass::band

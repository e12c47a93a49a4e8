// Binding a band or a watch (the device's answer, then the band cloud's bind record) and unbinding it (the band
// cloud, the operator's card list, the local state), on virtual time against the simulated band and the sandbox.
#include <gtest/gtest.h>

#include "app/band/link/Command.h"
#include "band_cloud_fixture.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

namespace Townpass::band {
namespace {

using Options = sandbox::SimulatedBand::Options;

const pf::Bytes kBandBind{0x10, 0x02};
const pf::Bytes kWatchBind{0x10, 0x00};
const pf::Bytes kBandInfo{0x13};

class Binding : public BandCloudFixture {
protected:
    // Connects the rig's band and picks it for binding, signed in to the cloud.
    testing_support::BandRig& ready(Options options = {}) {
        auto& rig = band(options);
        EXPECT_TRUE(rig.connect());
        hub().currentMacAddress = rig.band->macIP();
        hub().isTimeout = false;
        userId_ = signInToCloud();
        EXPECT_GT(userId_, 0);
        return rig;
    }
    // The bind commands the band received.
    static std::size_t count(const testing_support::BandRig& rig, const pf::Bytes& payload) {
        std::size_t n = 0;
        for (const auto& p : rig.band->received()) n += p == payload;
        return n;
    }
    long long userId_ = -1;
    Binds binds_;
};

TEST_F(Binding, BandAnsweringBoundIsRecordedByTheCloudAndCompletesWithTheBattery) {
    auto& rig = ready();
    hub().deviceInfo.bytes[0] = 8;  // the battery of the last band information
    hub().bindSmartBandDone(binds_.done());
    run(1.0);
    EXPECT_EQ(count(rig, kBandBind), 1u);
    ASSERT_EQ(binds_.list.size(), 1u);
    EXPECT_TRUE(binds_.list[0].first);
    EXPECT_FLOAT_EQ(binds_.list[0].second, 0.8f);
    // The server time first, then the bind record with the picked band, the cloud's user and the handset.
    ASSERT_EQ(sentToCloud({1008, 1, 27}).size(), 1u);
    auto record = sentToCloud({1008, 1, 24});
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0]["bounded_device_id"], rig.band->macIP());
    EXPECT_EQ(record[0]["user_id"], std::to_string(userId_));
    EXPECT_EQ(record[0]["bounded_device_id2"], UUIDFromVendor());
    EXPECT_EQ(bandServer().boundDevice(userId_), rig.band->macIP());
    EXPECT_EQ(hub().curUser->lastSyncDevice, rig.band->macIP());
    EXPECT_EQ(SmartBandUser::lastUser()->lastSyncDevice, rig.band->macIP()) << "saved";
    EXPECT_GT(hub().lastServerTime, 0u);
    EXPECT_EQ(TownpassPlartform::setting(perUserKey(kBandECOModelKey)), "PM0");
}

TEST_F(Binding, BandWithAnotherResultAsksToChargeItAndCompletesNothing) {
    auto& rig = ready();
    rig.band->bindResult = 0;
    hub().bindSmartBandDone(binds_.done());
    run(2.0);
    EXPECT_EQ(count(rig, kBandBind), 1u);
    EXPECT_EQ(alertText(), kChargeAndBindAgainText);
    EXPECT_TRUE(binds_.list.empty());
    EXPECT_TRUE(sentToCloud({1008, 1, 24}).empty());
}

TEST_F(Binding, WatchWaitingThreeTimesIsPolledFourTimesHalfASecondApart) {
    auto& rig = ready();
    rig.band->watchBindPendingPolls = 3;
    TownpassPlartform::saveSetting(perUserKey(kBandECOModelKey), std::string("PM2"));
    hub().bindSmartWatchDone(binds_.done());
    run(3.0);
    ASSERT_EQ(count(rig, kWatchBind), 4u);
    const auto& times = rig.band->chunkTimes();
    ASSERT_EQ(times.size(), 4u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        // The answer's round trip, then 0.5 s.
        EXPECT_GE(times[i] - times[i - 1], 0.5) << i;
        EXPECT_LT(times[i] - times[i - 1], 0.7) << i;
    }
    ASSERT_EQ(binds_.list.size(), 1u);
    EXPECT_TRUE(binds_.list[0].first);
    EXPECT_EQ(TownpassPlartform::setting(perUserKey(kBandECOModelKey)), "PM2") << "a stored power mode stays";
}

TEST_F(Binding, WatchRefusingCompletesOnceAndIsNotAskedAgain) {
    auto& rig = ready();
    rig.band->watchBindResult = 0xFF;
    hub().bindSmartWatchDone(binds_.done());
    run(3.0);
    EXPECT_EQ(count(rig, kWatchBind), 1u);
    ASSERT_EQ(binds_.list.size(), 1u);
    EXPECT_FALSE(binds_.list[0].first);
    EXPECT_TRUE(sentToCloud({1008, 1, 24}).empty());
}

TEST_F(Binding, TheTimeOutStopsThePolling) {
    auto& rig = ready();
    rig.band->watchBindPendingPolls = 100;
    hub().bindSmartWatchDone(binds_.done());
    run(1.2);
    const std::size_t sent = count(rig, kWatchBind);
    EXPECT_GE(sent, 2u);
    hub().isTimeout = true;
    run(3.0);
    EXPECT_LE(count(rig, kWatchBind), sent + 1) << "at most the poll already on its way";
    EXPECT_TRUE(binds_.list.empty());
}

TEST_F(Binding, FailedExchangesAreRepeatedUntilTheTimeOut) {
    auto& rig = ready();
    rig.band->inject(sandbox::SimulatedBand::Fault::NoReply, 1);
    hub().bindSmartBandDone(binds_.done());
    run(7.0);  // the reply time-out (5 s), 0.5 s, the bind again
    EXPECT_EQ(count(rig, kBandBind), 2u);
    ASSERT_EQ(binds_.list.size(), 1u);
    EXPECT_TRUE(binds_.list[0].first);
}

// Safe form: a band found by its name prefix only (no address in its advertisement) is a candidate; the bind goes
// to it only after its band information has carried the address being bound.
TEST_F(Binding, CandidateIsConfirmedByItsAddressBeforeTheBind) {
    auto& rig = ready(Options{.manufacturerData = false});
    ASSERT_FALSE(rig.link->isPeerConfirmed());
    hub().bindSmartBandDone(binds_.done());
    run(1.5);
    ASSERT_GE(rig.band->received().size(), 2u);
    EXPECT_EQ(rig.band->received()[0], kBandInfo);
    EXPECT_EQ(rig.band->received()[1], kBandBind);
    EXPECT_TRUE(rig.link->isPeerConfirmed());
    ASSERT_EQ(binds_.list.size(), 1u);
    EXPECT_TRUE(binds_.list[0].first);
}

TEST_F(Binding, CandidateWithAnotherAddressIsNeverBound) {
    auto& rig = band(Options{.manufacturerData = false});
    rig.band->info().reportedAddress = sandbox::SimulatedBand::Address{1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(rig.connect());
    hub().currentMacAddress = rig.band->macIP();
    signInToCloud();
    hub().bindSmartBandDone(binds_.done());
    run(3.0);
    hub().isTimeout = true;
    run(1.0);
    EXPECT_EQ(count(rig, kBandBind), 0u);
    EXPECT_FALSE(rig.link->isPeerConfirmed());
    EXPECT_TRUE(binds_.list.empty());
    EXPECT_TRUE(sentToCloud({1008, 1, 24}).empty());
}

// The cloud's answers to the bind record.
TEST_F(Binding, BindRecordAnswers) {
    ready();
    const std::string mac = hub().currentMacAddress;
    struct Case {
        const char* what;
        std::string answer;
        bool ok;
        std::vector<std::string> alerts;
    };
    const Case cases[] = {
        {"bound", "1", true, {}},
        {"the user has another band", "0", false, {kBoundToAnotherBandText}},
        {"the band is another user's", "12345", false, {kBandOfAnotherUserText}},
        {"a long text reading as 0", "bound elsewhere", false, {kBandOfAnotherUserText, kBoundToAnotherBandText}},
        {"another answer", "2", false, {}},
    };
    for (const Case& c : cases) {
        hub().curUser->lastSyncDevice = std::string();
        bandServer().on({1008, 1, 24}, [c](const sandbox::BandReceived&) { return sandbox::BandReply::ok(c.answer); });
        Binds binds;
        hub().syncBindDataToServer(binds.done());
        settle();
        std::vector<std::string> alerts;
        for (int i = 0; i < 3 && !alertText().empty(); ++i) {
            alerts.push_back(alertText());
            dismissAlerts();
            loop_->runUntilIdle();
        }
        EXPECT_EQ(alerts, c.alerts) << c.what;
        ASSERT_EQ(binds.list.size(), 1u) << c.what;
        EXPECT_EQ(binds.list[0].first, c.ok) << c.what;
        EXPECT_EQ(hub().curUser->lastSyncDevice, c.ok ? mac : std::string()) << c.what;
    }
}

TEST_F(Binding, ServerTimeAddsTheWholeSecondsTheRequestTook) {
    ready();
    bandServer().setServerTime(1456819200.123);  // 2016-03-01 08:00:00.123
    hub().requestServerTime({});
    settle();
    EXPECT_EQ(hub().lastServerTime, 1456819200u);
}

class Unbinding : public BandCloudFixture {
protected:
    void SetUp() override {
        BandCloudFixture::SetUp();
        if (HasFatalFailure()) return;
        // Bluetooth on, with the bound band in range: the unbind tells the band last.
        ASSERT_EQ(band().band->macIP(), kMac);
        userId_ = signInToCloud();
        bandServer().bind(userId_, kMac);
        hub().curUser->lastSyncDevice = kMac;
        hub().curUser->save();
        hub().currentMacAddress = kMac;
        TownpassPlartform::saveSetting(perUserKey(kSmartBandNumKey), std::string("3101"));
        pf::Array cards;
        for (const char* no : {"9001", "3101", "9002", "3101"}) cards.push_back(pf::Value(pf::Dict{{"cardNo", no}}));
        TownpassPlartform::saveSetting(perUserKey(kCardListKey), cards);
        unbound_ = pf::NotificationCenter::defaultCenter().subscribe(
            kUnBindSuccessNotification, [this](const pf::Notification&) { ++unboundPosts_; });
    }
    std::vector<std::string> cachedCards() {
        std::vector<std::string> out;
        for (const pf::Value& card : TownpassPlartform::setting(perUserKey(kCardListKey)))
            out.push_back(textMember(card, "cardNo").value_or(""));
        return out;
    }
    static constexpr const char* kMac = "A1:B2:C3:D4:E5:F6";
    long long userId_ = -1;
    pf::Subscription unbound_;
    int unboundPosts_ = 0;
};

TEST_F(Unbinding, SucceedsAtTheCloudAndTheOperatorThenForgetsTheBand) {
    operatorServer().on("user.del.any.card", [](const sandbox::Received&) { return sandbox::Reply::ok(); });
    hub().unBindSmartBand();
    settle();
    EXPECT_EQ(lastSent("user.del.any.card")["cardNo"], "3101");
    EXPECT_EQ(lastSent("user.del.any.card")["clazz"], "CommonIdCardNo");
    EXPECT_EQ(bandServer().boundDevice(userId_), "");
    EXPECT_EQ(cachedCards(), (std::vector<std::string>{"9001", "9002"}));
    run(0.6);
    EXPECT_EQ(alertText(), kUnbindSucceededText);
    EXPECT_EQ(unboundPosts_, 1);
    EXPECT_FALSE(hub().curUser->haveBindDevice());
    EXPECT_FALSE(SmartBandUser::lastUser());  // "_USER_ID" removed
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(perUserKey(kSmartBandNumKey)));
    EXPECT_EQ(hub().currentMacAddress, "");
}

// Mended: a watch whose card number was never read (its read after the bind was cut short) is unbound without a
// card removal; the operator refused the empty number, and such a band could never be unbound.
TEST_F(Unbinding, WithoutTheWatchCardsNumberRemovesNoCard) {
    TownpassPlartform::removeUserDefaultKey(perUserKey(kSmartBandNumKey));
    operatorServer().on("user.del.any.card",
                        [](const sandbox::Received&) { return sandbox::Reply::failure("EC8", "该卡未绑定"); });
    hub().unBindSmartBand();
    settle();
    run(0.6);
    EXPECT_EQ(sentCount("user.del.any.card"), 0u);
    EXPECT_EQ(bandServer().boundDevice(userId_), "");
    EXPECT_EQ(cachedCards(), (std::vector<std::string>{"9001", "3101", "9002", "3101"}));
    EXPECT_EQ(unboundPosts_, 1);
    EXPECT_EQ(alertText(), kUnbindSucceededText);
    EXPECT_FALSE(hub().curUser->haveBindDevice());
}

// Mended: an unbind refused by the band cloud, or whose card removal the operator refuses, leaves the band bound
// here (it was cleared before the cloud had answered) and says the unbind failed.
TEST_F(Unbinding, RefusedByEitherServerLeavesTheBandBound) {
    for (bool cloudRefuses : {true, false}) {
        if (cloudRefuses)
            bandServer().on({1008, 1, 2}, [](const sandbox::BandReceived&) {
                return sandbox::BandReply::failure("refused");
            });
        else
            operatorServer().on("user.del.any.card",
                                [](const sandbox::Received&) { return sandbox::Reply::failure("EC8", "该卡未绑定"); });
        hub().unBindSmartBand();
        settle();
        bool failed = false;
        for (const auto& t : toastTexts()) failed |= t == kUnbindFailedText;
        EXPECT_TRUE(failed) << cloudRefuses;
        run(1.0);
        EXPECT_EQ(sentCount("user.del.any.card"), cloudRefuses ? 0u : 1u) << cloudRefuses;
        EXPECT_EQ(hub().curUser->lastSyncDevice, std::optional<std::string>(kMac)) << cloudRefuses;
        // Mended: after a refused card removal the cloud, which had taken the unbind, holds the band again.
        EXPECT_EQ(bandServer().boundDevice(userId_), kMac) << cloudRefuses;
        EXPECT_EQ(cachedCards(), (std::vector<std::string>{"9001", "3101", "9002", "3101"})) << cloudRefuses;
        EXPECT_EQ(TownpassPlartform::setting(perUserKey(kSmartBandNumKey)), "3101") << cloudRefuses;
        EXPECT_EQ(unboundPosts_, 0) << cloudRefuses;
        EXPECT_NE(alertText(), kUnbindSucceededText) << cloudRefuses;
        dismissAlerts();
        bandServer().on({1008, 1, 2}, [](const sandbox::BandReceived&) { return sandbox::BandReply::ok(""); });
    }
}

}  // namespace
}  // namespace Townpass::band

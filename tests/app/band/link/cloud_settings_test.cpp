// The band settings the hub sends to the band cloud and then writes into the band, and the step ranking it reads,
// against the sandbox's band cloud and the simulated band on virtual time, at GMT+8.
#include <gtest/gtest.h>

#include <set>

#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/SharedState.h"
#include "platform/ui/overlays.h"
#include "band_cloud_fixture.h"

namespace Townpass::band {
namespace {

using sandbox::BandAction;
using Json = sandbox::Json;

class CloudCalls : public BandCloudFixture {
protected:
    Json lastTo(BandAction action) {
        auto sent = sentToCloud(action);
        return sent.empty() ? Json() : sent.back();
    }
};

class CloudSettings : public CloudCalls {
protected:
    void SetUp() override {
        BandCloudFixture::SetUp();
        if (HasFatalFailure()) return;
        // The settings are changed inside the band module.
        sharedState().isInSmartBandModle = true;
        rig_ = &band();
        userId_ = signInToCloud();
        ASSERT_GT(userId_, 0);
        bandServer().bind(userId_, rig_->band->macIP());
        hub().curUser->lastSyncDevice = rig_->band->macIP();
        hub().curUser->save();
    }

    // Runs for `seconds`, keeping every message shown meanwhile.
    std::set<std::string> runSeeing(double seconds) {
        std::set<std::string> seen;
        for (double t = 0; t < seconds - 1e-9; t += kStep) {
            loop_->advance(kStep);
            settle();
            for (const auto& text : toastTexts()) seen.insert(text);
        }
        return seen;
    }

    testing_support::BandRig* rig_ = nullptr;
    long long userId_ = -1;
};

TEST_F(CloudSettings, DisplayWindowIsSentAsHoursAndMinutesThenWrittenToTheBand) {
    clock_->set(1462000000.25);
    hub().curUser->displayBeginTime = 22 * 3600 + 30 * 60;
    hub().curUser->displayEndTime = 7 * 3600 + 15 * 60;
    hub().curUser->displayEnable = 1;
    const std::size_t before = rig_->band->received().size();
    hub().uploadDisplayStartTime(81000, 26100, 1);
    loop_->runUntilIdle();
    EXPECT_EQ(pf::ui::ProgressHUD::shared()->status(), kBandUpdatingText);
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->allowsUserInteraction());
    const auto seen = runSeeing(3);

    const Json sent = lastTo({1011, 25, 22});
    EXPECT_EQ(sent, (Json{{"user_id", userId_}, {"startHour", 22}, {"startMinute", 30}, {"endHour", 7},
                          {"endMinute", 15}, {"hand_up_enable", 1}, {"hand_up_update", "1462000000250"}}));
    EXPECT_EQ(bandServer().settings(userId_, 25)["startHour"], 22);
    EXPECT_GT(rig_->band->received().size(), before) << "written into the band";
    EXPECT_TRUE(seen.count(kDisplayUpdatedText));
}

TEST_F(CloudSettings, LongSitWindowsGoAsFourValuesEach) {
    hub().uploadLongSitInterval(-45, 300, 30600, 43200, 50400, 64800);
    const auto seen = runSeeing(3);
    EXPECT_EQ(lastTo({1011, 21, 22}),
              (Json{{"user_id", userId_}, {"startHour1", 8}, {"startMinute1", 30}, {"endHour1", 12},
                    {"endMinute1", 0}, {"startHour2", 14}, {"startMinute2", 0}, {"endHour2", 18},
                    {"endMinute2", 0}, {"interval", -45}, {"long_sit_step", 300}}));
    EXPECT_TRUE(seen.count(kLongSitUpdatedText));
}

// Mended fault: the long-sit switch turned on was off again after the next sign-in (and so after 菜单 → 主页 → 设置).
// The cloud's record carries the switch in the sign of "long_sit", and the interval a new record holds is 0, whose
// sign says nothing. While no interval is stated the record carries the band's own reminder interval, 60 minutes,
// with the switch's sign: the person's choice comes back from the cloud, on or off.
TEST_F(CloudSettings, TheLongSitSwitchComesBackFromTheCloudWhenItsIntervalWasZero) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        auto& user = *hub().curUser;
        user.longSit = 0;  // a new record's interval
        user.longSitEnable = on ? 1 : 0;
        hub().uploadLongSitInterval(SmartBandUser::constructLongsitIntervalJSONToServer(&user), 300, 30600, 43200,
                                    50400, 64800);
        runSeeing(3);
        EXPECT_EQ(lastTo({1011, 21, 22})["interval"], on ? kLongSitIntervalMinutes : -kLongSitIntervalMinutes);
        user.longSitEnable = on ? 0 : 1;  // whatever the handset held, the cloud's record decides at the sign-in
        hub().login(nullptr);
        runSeeing(1);
        EXPECT_EQ(hub().curUser->longSitEnable, on ? 1 : 0);
        EXPECT_EQ(hub().curUser->longSit, kLongSitIntervalMinutes);
    }
}

TEST_F(CloudSettings, GoalAlarmsAndMessageMaskBodies) {
    clock_->set(1462000000);
    hub().curUser->ancsSwitch = 6;
    hub().uploadSportTarget(12000);
    hub().updateMessageSyncSettingsToServer();
    AlarmData1 workdays{7, 0, kAlarmWorkdays, true, std::nullopt};
    hub().uploadAlarms({workdays, AlarmData1{}, AlarmData1{}});
    const auto seen = runSeeing(3);

    EXPECT_EQ(lastTo({1011, 23, 22}), (Json{{"user_id", userId_}, {"goal", 12000}}));
    EXPECT_EQ(lastTo({1011, 26, 22}), (Json{{"user_id", userId_}, {"ancs", "6"}, {"ancs_update", "1462000000000"}}));
    const Json alarms = lastTo({1011, 22, 22});
    EXPECT_EQ(alarms["user_id"], userId_);
    ASSERT_TRUE(alarms["data"].is_string());
    EXPECT_NE(alarms["data"].get<std::string>().find("{\"alarmTime\":25200,\"repeat\":62,\"valid\":1}"),
              std::string::npos);
    EXPECT_EQ(bandServer().userRecord(userId_)["play_calory"], 12000);
    EXPECT_TRUE(seen.count(kAlarmsUpdatedText));
}

TEST_F(CloudSettings, RefusedSettingWritesNothingToTheBand) {
    bandServer().refuse({1011, 25, 22});
    const std::size_t before = rig_->band->received().size();
    hub().uploadDisplayStartTime(0, 0, 1);
    const auto seen = runSeeing(3);
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isVisible());
    EXPECT_EQ(alertText(), kGenericErrorText);
    EXPECT_EQ(rig_->band->received().size(), before);
    EXPECT_FALSE(seen.count(kDisplayUpdatedText) || seen.count(kDisplayNotUpdatedText));
}

// Mended fault: one drag of the goal slider sent a goal at every step, and replies answered out of order could leave
// the cloud an earlier goal. One upload runs at a time and the last goal chosen meanwhile goes next.
TEST_F(CloudSettings, TheCloudKeepsTheLastGoalOfADrag) {
    const std::size_t before = sentToCloud({1011, 23, 22}).size();
    for (int position = 1; position <= 13; ++position) hub().uploadSportTarget(position * 500);
    settle();
    const auto sent = sentToCloud({1011, 23, 22});
    ASSERT_EQ(sent.size() - before, 2u);
    EXPECT_EQ(sent[before]["goal"], 500);
    EXPECT_EQ(sent.back()["goal"], 6500);
    EXPECT_EQ(bandServer().userRecord(userId_)["play_calory"], 6500);
}

// A settings reply is judged by any true "success": a true that is not the number 1 was refused before.
TEST_F(CloudSettings, ASettingIsTakenByAnyTrueSuccess) {
    const std::pair<Json, bool> replies[] = {{true, true},  {"true", true}, {2, true},      {"1", true},
                                             {false, false}, {0, false},    {"0", false}, {nullptr, false}};
    for (const auto& answer : replies) {
        const Json success = answer.first;
        const bool taken = answer.second;
        SCOPED_TRACE(success.dump());
        bandServer().on({1011, 25, 22}, [success](const sandbox::BandReceived&) {
            sandbox::BandReply reply;
            reply.body = Json{{"success", success}, {"returnValue", ""}};
            return reply;
        });
        const std::size_t before = rig_->band->received().size();
        hub().uploadDisplayStartTime(0, 0, 1);
        const auto seen = runSeeing(3);
        EXPECT_EQ(rig_->band->received().size() > before, taken);
        EXPECT_EQ(seen.count(kDisplayUpdatedText) == 1, taken);
        EXPECT_EQ(alertText() == kGenericErrorText, !taken);
        dismissAlerts();
    }
}

TEST_F(CloudSettings, AlarmsTheBandNeverAnswersShowTheFailure) {
    rig_->band->inject(sandbox::SimulatedBand::Fault::NoReply, 100);
    hub().uploadAlarms({AlarmData1{}, AlarmData1{}, AlarmData1{}});
    const auto seen = runSeeing(40);
    EXPECT_TRUE(seen.count(kAlarmsNotUpdatedText));
    EXPECT_FALSE(seen.count(kAlarmsUpdatedText));
}

using Ranking = CloudCalls;

TEST_F(Ranking, DayBoundsAreTheLocalDayAtGMT) {
    EXPECT_EQ(SmartBandHandler::rankDayBoundsUTC("2016-05-01"),
              (std::pair<std::string, std::string>{"2016-04-30 16:00:00", "2016-05-01 15:59:59"}));
    EXPECT_EQ(SmartBandHandler::rankDayBoundsUTC("May day"), std::nullopt);
}

TEST_F(Ranking, OwnRankIsKeptOnlyFromARecord) {
    const long long me = signInToCloud();
    std::vector<std::optional<BandOwnRank>> got;
    auto ask = [&] {
        hub().getUserRankForDate("2016-05-01", "0", "77", [&](const auto& r) { got.push_back(r); });
        settle();
    };
    ask();
    EXPECT_EQ(lastTo({1010, 11, 27}),
              (Json{{"user_id", me}, {"date_str", "2016-05-01"}, {"department_id", "77"}, {"condition", "0"}}));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(*got[0], (BandOwnRank{"1", "0", "0"}));  // alone in the group, no steps, no praise
    EXPECT_EQ(hub().ownRank, got[0]);

    // A list, a text or an object naming none of its fields is no record: the rank stays; the caller hears of it
    // with none (it stops waiting).
    for (Json odd : {Json::array({1, 2}), Json("none"), Json{{"rank", 3}}}) {
        bandServer().on({1010, 11, 27}, [odd](const sandbox::BandReceived&) { return sandbox::BandReply::ok(odd); });
        ask();
        EXPECT_EQ(hub().ownRank, got[0]);
        EXPECT_FALSE(got.back());
    }
    EXPECT_EQ(got.size(), 4u);
}

TEST_F(Ranking, PageSendsTheDayAtGMTAndAnEmptyPageEmptiesTheList) {
    const long long me = signInToCloud();
    hub().rankRows = {BandRankRow{.rank = "old"}};
    std::vector<std::optional<std::vector<BandRankRow>>> got;
    auto ask = [&](std::int32_t page) {
        hub().getRankListFrom("2016-05-01", "0", "77", page,
                              [&](const std::optional<std::vector<BandRankRow>>& r) { got.push_back(r); });
        settle();
    };
    ask(3);
    EXPECT_EQ(lastTo({1010, 11, 29}),
              (Json{{"user_id", me}, {"date_str", "2016-05-01"}, {"department_id", "77"}, {"condition", "0"},
                    {"start_datetime_utc", "2016-04-30 16:00:00"}, {"end_datetime_utc", "2016-05-01 15:59:59"},
                    {"page", 3}}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0]);
    EXPECT_TRUE(hub().rankRows.empty());

    ask(1);
    ASSERT_TRUE(got.back());
    ASSERT_EQ(got.back()->size(), 1u) << "the signed-in user's own row";
    EXPECT_EQ(got.back()->front().userId, std::to_string(me));
    EXPECT_EQ(got.back()->front().rank, "1");
    EXPECT_EQ(hub().rankRows, *got.back());

    // A page longer than a page may be is refused whole, as a failed page: the list is emptied, the caller gets none.
    bandServer().on({1010, 11, 29}, [](const sandbox::BandReceived&) {
        return sandbox::BandReply::ok(Json(std::vector<Json>(kMaxRankPageRows + 1, Json{{"rank", 1}})));
    });
    ask(1);
    EXPECT_FALSE(got.back());
    EXPECT_TRUE(hub().rankRows.empty());
}

// The three band cloud replies that used to be handed on as loose maps, read by their parsers: which fields they
// take, what they leave out, and the bound of their lists.
TEST(BandCloudReplies, TheRankingAndTheDayAreReadIntoTheirTypesAndBounded) {
    auto reply = [](Json value) {
        return Townpass::Reply(Json{{"success", "true"}, {"returnValue", std::move(value)}});
    };

    auto page = BandRankPage::parse(reply(Json::array(
        {Json{{"rank", "1"}, {"user_id", "2001"}, {"nickname", "甲"}, {"distance", "4500"}, {"zan", "2"},
              {"yizan", "1"}, {"more", "x"}},
         "not a row", Json{{"rank", "2"}, {"nickname", Json::object()}}})));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->size(), 2u);
    EXPECT_EQ(page->front(), (BandRankRow{"1", "2001", "甲", "4500", "2", "1"}));
    EXPECT_TRUE(page->front().praised());
    EXPECT_EQ(page->back(), (BandRankRow{.rank = "2"})) << "a member of another kind reads as empty";
    EXPECT_FALSE(page->back().praised());

    auto rank = BandMyRank::parse(reply(Json{{"my_ranking", "36"}, {"my_steps", "1000"}, {"zan", "4"}}));
    ASSERT_TRUE(rank);
    EXPECT_EQ(*rank, (BandOwnRank{"36", "1000", "4"}));

    auto day = BandDayDownload::parse(reply(Json::array({Json{{"start_time", "2016-05-01 00:00:00"}}, 7, "x"})));
    ASSERT_TRUE(day);
    ASSERT_EQ(day->records.size(), 1u);
    EXPECT_TRUE(day->records.front().find("start_time"));

    // Anything else under "returnValue" is an empty page, no rank, no records.
    for (Json odd : {Json("x"), Json(7), Json()}) {
        EXPECT_TRUE(BandRankPage::parse(reply(odd)).value().empty()) << odd;
        EXPECT_FALSE(BandMyRank::parse(reply(odd)).value()) << odd;
        EXPECT_TRUE(BandDayDownload::parse(reply(odd)).value().records.empty()) << odd;
    }

    // Bounded: a list one longer than its bound is refused whole; one at the bound is read.
    const Json row{{"rank", "1"}};
    EXPECT_EQ(BandRankPage::parse(reply(Json(std::vector<Json>(kMaxRankPageRows, row)))).value().size(),
              kMaxRankPageRows);
    EXPECT_FALSE(BandRankPage::parse(reply(Json(std::vector<Json>(kMaxRankPageRows + 1, row)))));
    EXPECT_EQ(BandDayDownload::parse(reply(Json(std::vector<Json>(kMaxDayRecords, row)))).value().records.size(),
              kMaxDayRecords);
    EXPECT_FALSE(BandDayDownload::parse(reply(Json(std::vector<Json>(kMaxDayRecords + 1, row)))));
}

}  // namespace
}  // namespace Townpass::band

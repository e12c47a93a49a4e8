// The band account profile: its defaults, reading the band server's record, writing it back, and the local copy
// that a later launch restores.
#include <gtest/gtest.h>

#include <functional>

#include "app/band/data/SmartBandUser.h"
#include "band_data_fixture.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"

namespace Townpass::band {

namespace {

using band_data_testing::BandDataTest;

// Adds nothing to the fixture and only gives these tests a suite name of their own; `restart`,
// used below to act out a second launch, is inherited from it.
class ProfileTest : public BandDataTest {};

// Starts from a fresh user each time, so no case sees what an earlier record left behind.
SmartBandUser readRecord(const pf::Dict& record) {
    SmartBandUser user;
    user.updateByDictionary(pf::Value(record), false);
    return user;
}

TEST_F(ProfileTest, NewProfileHoldsTheDefaults) {
    SmartBandUser user;
    EXPECT_EQ(user.userHeight, 70);
    EXPECT_EQ(user.userWeight, 150);
    EXPECT_EQ(user.age, 35);
    EXPECT_EQ(user.playCalory, 0);
    EXPECT_EQ(user.userID, 0);
    EXPECT_FALSE(user.haveBindDevice());
    // The alarms are three separate members, not an array, so the loop goes over their addresses.
    for (const AlarmData1* alarm : {&user.clock1, &user.clock2, &user.clock3}) EXPECT_EQ(*alarm, AlarmData1{});
}

TEST_F(ProfileTest, ServerRecordFieldsReadAsTheirRulesSay) {
    // `what` names the case in a failure message, and `check` holds the expectations that belong
    // to that record alone.
    struct Case {
        const char* what;
        pf::Dict record;
        std::function<void(const SmartBandUser&)> check;
    };
    const std::vector<Case> cases = {
        {"no user id", {}, [](const SmartBandUser& u) {
             // An absent field does not keep the constructor's default: the id goes from 0 to -1
             // and the height from 70 to 0. An empty record therefore still overwrites the
             // profile.
             EXPECT_EQ(u.userID, -1);
             EXPECT_EQ(u.parent_id, -1);
             EXPECT_EQ(u.userHeight, 0);
         }},
        {"long-sit negative is off", {{"long_sit", "-45"}}, [](const SmartBandUser& u) {
             // The server packs switch and interval into one number whose sign is the switch.
             // "-45" splits into off and 45 minutes or units kept, and the writer must put the
             // sign back, or a switched-off reminder would return as on.
             EXPECT_EQ(u.longSitEnable, 0);
             EXPECT_EQ(u.longSit, 45);
             EXPECT_EQ(SmartBandUser::constructLongsitIntervalJSONToServer(&u), -45);
         }},
        {"long-sit positive is on", {{"long_sit", 45}}, [](const SmartBandUser& u) {
             EXPECT_EQ(u.longSitEnable, 1);
             EXPECT_EQ(u.longSit, 45);
             EXPECT_EQ(SmartBandUser::constructLongsitIntervalJSONToServer(&u), 45);
         }},
        {"long-sit windows with colons", {{"long_sit_time", "32400:43200-50400:64800"}, {"long_sit_step", "50"}},
         [](const SmartBandUser& u) {
             // Seconds since midnight: 9:00 to 12:00 and 14:00 to 18:00. Here a colon joins the
             // ends of a window and a hyphen parts the two windows.
             EXPECT_EQ(u.longSitBeginTime, 32400);
             EXPECT_EQ(u.longSitEndTime, 43200);
             EXPECT_EQ(u.longSitBegin2Time, 50400);
             EXPECT_EQ(u.longSitEnd2Time, 64800);
             EXPECT_EQ(u.steps, 50);
         }},
        {"long-sit windows with hyphens", {{"long_sit_time", "32400-43200-50400-64800"}},
         [](const SmartBandUser& u) {
             // With hyphens throughout, the same four numbers must land in the same places;
             // checking the first and the last shows that none was skipped.
             EXPECT_EQ(u.longSitBeginTime, 32400);
             EXPECT_EQ(u.longSitEnd2Time, 64800);
         }},
        {"long-sit window of one part", {{"long_sit_time", "32400:43200"}}, [](const SmartBandUser& u) {
             // Two numbers are not taken as a first window on their own: without the second window
             // both ends stay 0.
             EXPECT_EQ(u.longSitBeginTime, 0);
             EXPECT_EQ(u.longSitEndTime, 0);
         }},
        {"display window across midnight", {{"hand_up_time", "79200-25200"}, {"hand_up_enable", "2"}},
         [](const SmartBandUser& u) {
             // 22:00 to 7:00. The end lies before the begin and is kept so, neither swapped nor
             // refused.
             EXPECT_EQ(u.displayBeginTime, 79200);
             EXPECT_EQ(u.displayEndTime, 25200);
             // The "2" sent by the server becomes 1, so the field holds a flag and not the number
             // received.
             EXPECT_EQ(u.displayEnable, 1);
         }},
        {"display window of one value", {{"hand_up_time", "79200"}}, [](const SmartBandUser& u) {
             EXPECT_EQ(u.displayBeginTime, 0);
             EXPECT_EQ(u.displayEndTime, 0);
         }},
        {"alarm list as JSON text",
         {{"alarm_list", R"([{"alarmTime":25260,"repeat":65,"valid":1}])"}}, [](const SmartBandUser& u) {
             // 25260 = 7 * 3600 + 60, hence 7:01, and the repeat mask 65 = 64 + 1 is the weekend.
             // One entry fills only the first clock; the other two keep their empty value.
             EXPECT_EQ(u.clock1, (AlarmData1{7, 1, kAlarmWeekend, true, std::nullopt}));
             EXPECT_EQ(u.clock2, AlarmData1{});
             EXPECT_EQ(u.clock3, AlarmData1{});
         }},
        {"alarm list as an array",
         {{"alarm_list", pf::Array{pf::Dict{{"alarmTime", 86399}, {"repeat", 127}, {"valid", 0}},
                                   pf::Dict{{"alarmTime", 3599}, {"repeat", 1}, {"valid", 1}}}}},
         [](const SmartBandUser& u) {
             // 86399 is 23:59:59, and the odd 59 seconds are dropped, not rounded up to midnight.
             // An entry with `valid` 0 still takes its slot, switched off, so the next entry goes
             // to the second clock.
             EXPECT_EQ(u.clock1, (AlarmData1{23, 59, kAlarmEveryDay, false, std::nullopt}));
             EXPECT_EQ(u.clock2, (AlarmData1{0, 59, 1, true, std::nullopt}));
         }},
        {"alarm list that is no JSON", {{"alarm_list", "[{"}}, [](const SmartBandUser& u) {
             EXPECT_EQ(u.clock1, AlarmData1{});
         }},
        {"registration time with a hyphen", {{"register_time", "2016-03-01 10-20"}}, [](const SmartBandUser& u) {
             // A fatal assertion returns only from this lambda. That keeps the dereference below
             // from running on an empty value while the loop goes on with the remaining cases.
             ASSERT_TRUE(u.registerTime);
             // Printed with another pattern than the one it was read with, so the check sees the
             // parsed time and not an echo of the input.
             EXPECT_EQ(pf::formatDate(*u.registerTime, "yyyy-MM-dd HH:mm"), "2016-03-01 10:20");
         }},
        {"registration time with a colon", {{"register_time", "2016-03-01 10:20"}}, [](const SmartBandUser& u) {
             // The server's pattern wants a hyphen between hour and minute; text in the more usual
             // form leaves the time empty instead of half read.
             EXPECT_FALSE(u.registerTime);
         }},
        {"mail falls back to email", {{"user_mail", ""}, {"email", "a@b.cn"}}, [](const SmartBandUser& u) {
             // An empty `user_mail` counts as missing, otherwise it would hide the address under
             // the second key.
             EXPECT_EQ(u.email, "a@b.cn");
         }},
        {"null counts as absent", {{"user_id", nullptr}, {"nickname", nullptr}}, [](const SmartBandUser& u) {
             // -1 is the value for a missing key; a null read as the number 0 would look like the
             // id of a new profile.
             EXPECT_EQ(u.userID, -1);
             EXPECT_EQ(u.nickName, "");
         }},
        {"reminder mask keeps 16 bits", {{"ancs", 0x10102}}, [](const SmartBandUser& u) {
             // 0x10102 has bit 16 set, which falls away, leaving 0x0102.
             EXPECT_EQ(u.ancsSwitch, 0x0102);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(readRecord(c.record));
    }
}

TEST_F(ProfileTest, AnArgumentThatIsNoDictionaryChangesNothing) {
    SmartBandUser user;
    user.userID = 7;
    // The argument is a plain text that happens to equal a key. Unlike the empty dictionary above,
    // which sets the id to -1, it must leave the 7 alone.
    user.updateByDictionary(pf::Value("user_id"));
    EXPECT_EQ(user.userID, 7);
}

TEST_F(ProfileTest, ServerTextsForTheBand) {
    SmartBandUser user;
    user.longSitBeginTime = 32400;
    user.longSitEndTime = 43200;
    user.longSitBegin2Time = 50400;
    user.longSitEnd2Time = 64800;
    user.displayBeginTime = 79200;
    user.displayEndTime = 25200;
    // The same strings the reading cases above take in, so writer and reader agree on the
    // separators.
    EXPECT_EQ(SmartBandUser::constructLongsitTimeJSONToServer(&user), "32400:43200-50400:64800");
    EXPECT_EQ(SmartBandUser::constructLEDOnTimeJsonToServer(&user), "79200-25200");
    // The two writers differ for a null user: the interval has a fallback number, while the window
    // text gives no value at all.
    EXPECT_EQ(SmartBandUser::constructLongsitIntervalJSONToServer(nullptr), 30600);
    EXPECT_FALSE(SmartBandUser::constructLongsitTimeJSONToServer(nullptr));
    // 7 * 3600 = 25200, and the workdays mask is 2 + 4 + 8 + 16 + 32 = 62. The comparison is on
    // the text, so key order and the lack of blanks count too.
    EXPECT_EQ(SmartBandUser::constructAlarmsJSONToServer({AlarmData1{7, 0, kAlarmWorkdays, true, std::nullopt}}),
              R"([{"alarmTime":25200,"repeat":62,"valid":1}])");
    // No alarms still gives a valid JSON array, not an empty text.
    EXPECT_EQ(SmartBandUser::constructAlarmsJSONToServer({}), "[]");
}

TEST_F(ProfileTest, BirthdateFromAgeIsTheFirstOfJanuary) {
    // 1981 + 35 = 2016: the age settles only the year, and month, day and time go to the start of
    // it.
    EXPECT_EQ(pf::formatDate(SmartBandUser::calBirthdateFromAge(35), "yyyy-MM-dd HH:mm:ss"), "1981-01-01 00:00:00");
}

TEST_F(ProfileTest, ServerRecordKeysInOrder) {
    SmartBandUser user;
    user.registerTime = pf::parseDate("2016-03-01 10-20", kBandServerTimePattern);
    user.eid = "E1";
    const pf::Dict record = user.toServerParams();
    std::vector<std::string> keys;
    for (const auto& [key, value] : record) keys.push_back(key);
    // Comparing the whole list catches a missing, an added and a moved key alike. Login time,
    // avatar, `ename` and `eportal_url` are not among them, which is why they come back empty in
    // the restore test below.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "user_id", "user_type", "parent_id", "user_sex", "register_time", "play_calory", "birthdate",
                        "user_height", "user_weight", "nickname", "user_mail", "last_sync_device_id", "ancs",
                        "hand_up_time", "hand_up_enable", "long_sit", "long_sit_time", "long_sit_step", "alarm_list",
                        "enable_sync_log", "eid"}));
    // The registration time is written in the text form it is read in (not a date value that no reader takes).
    EXPECT_EQ(record.find("register_time")->stringOr(), "2016-03-01 10-20");
    EXPECT_EQ(record.find("enable_sync_log")->stringOr(), "0");
}

TEST_F(ProfileTest, SavedProfileComesBackAtTheNextLaunch) {
    SmartBandUser user;
    user.updateByDictionary(pf::Value(pf::Dict{{"user_id", "20168"},
                                               {"user_type", 2},
                                               {"parent_id", 3},
                                               {"user_mail", "a@b.cn"},
                                               {"nickname", "跑者"},
                                               {"user_height", 172},
                                               {"user_weight", 61},
                                               {"play_calory", 12000},
                                               {"register_time", "2016-03-01 10-20"},
                                               {"latest_login_time", "2016-03-02 11-00"},
                                               {"user_avatar_file_name", "a.jpg"},
                                               {"user_sex", 1},
                                               {"birthdate", "1990-06-01"},
                                               {"hand_up_enable", 1},
                                               {"hand_up_time", "79200-25200"},
                                               {"last_sync_device_id", "A1:B2:C3:D4:E5:F6"},
                                               {"long_sit", 45},
                                               {"long_sit_time", "32400:43200-50400:64800"},
                                               {"long_sit_step", 50},
                                               {"alarm_list", R"([{"alarmTime":25260,"repeat":65,"valid":1}])"},
                                               {"ancs", 6},
                                               {"enable_sync_log", "1"},
                                               {"eid", "E1"},
                                               {"ename", "Short"},
                                               {"efull_name", "Full"},
                                               {"eportal_url", "https://portal"},
                                               {"what_s_up", "hi"},
                                               {"department_id", "D9"}}));
    // Set by hand since the record above has no keys for these four. 40 differs from the default
    // 35, so the age expected after the restore cannot be this one by chance.
    user.age = 40;
    user.softSleep = 5;
    user.deepSleep = 2;
    user.isLoginAgain = true;
    // The save leaves the writing to the settings' writer queue once the main loop has run what is due now: the
    // main loop does not wait for the disk (the saves wrote the whole file on it, 10 to 20 ms each).
    const std::string file = pf::env().settings().filePath();
    const auto before = pf::fs::readFile(file);
    user.save();
    const auto after = pf::fs::readFile(file);
    // On a first run there may be no file yet, so both reads must succeed or both fail; the
    // contents are compared only where there are two to compare.
    EXPECT_EQ(after.ok(), before.ok());
    if (before && after) {
        EXPECT_EQ(*after, *before) << "written on the main loop";
    }

    auto& settings = pf::env().settings();
    // The settings already answer with the new values although the file has not changed yet.
    EXPECT_EQ(settings.integerForKey(kBandUserIDKey), 20168);
    EXPECT_EQ(settings.stringForKey(kBandLastUserMailKey), "a@b.cn");
    // The user's id is part of the key, so the record of one user does not overwrite that of
    // another.
    EXPECT_TRUE(settings.has("SAVED_USER_DATA-20168"));
    // `efull_name` is not in the server record and so has a settings key of its own, whereas `eid`
    // travels inside the record and must not appear separately.
    EXPECT_EQ(settings.stringForKey("efull_name"), "Full");
    EXPECT_EQ(settings.stringForKey("eid"), "");

    auto restored = SmartBandUser::lastUser();
    ASSERT_TRUE(restored);
    // Refers to what `restored` holds, so it is of use only up to the restart, after which
    // `restored` is assigned again.
    const SmartBandUser& r = *restored;
    EXPECT_EQ(r.userID, 20168);
    EXPECT_EQ(r.userType, 2);
    EXPECT_EQ(r.parent_id, 3);
    EXPECT_EQ(r.email, "a@b.cn");
    EXPECT_EQ(r.nickName, "跑者");
    EXPECT_EQ(r.userHeight, 172);
    EXPECT_EQ(r.userWeight, 61);
    EXPECT_EQ(r.playCalory, 12000);
    EXPECT_EQ(r.registerTime, user.registerTime);  // the mended round trip
    EXPECT_EQ(r.gender, 1);
    EXPECT_EQ(r.birthdate, user.birthdate);
    EXPECT_EQ(r.displayEnable, 1);
    EXPECT_EQ(r.displayBeginTime, 79200);
    EXPECT_EQ(r.lastSyncDevice, "A1:B2:C3:D4:E5:F6");
    EXPECT_EQ(r.longSitEnable, 1);
    EXPECT_EQ(r.longSitEnd2Time, 64800);
    EXPECT_EQ(r.steps, 50);
    EXPECT_EQ(r.clock1, user.clock1);
    EXPECT_EQ(r.ancsSwitch, 6);
    EXPECT_EQ(r.enableSyncLog, 1);
    EXPECT_EQ(r.eid, "E1");
    EXPECT_EQ(r.efull_name, "Full");
    EXPECT_EQ(r.what_s_up, "hi");
    EXPECT_EQ(r.department_id, "D9");
    // The sleep values are not among the server record's keys either, so the save has to keep them
    // beside it.
    EXPECT_EQ(r.softSleep, 5);
    EXPECT_EQ(r.deepSleep, 2);
    EXPECT_TRUE(r.isLoginAgain);
    // Fields the record does not carry come back empty; the age is memory only.
    EXPECT_EQ(r.age, 35);
    EXPECT_FALSE(r.latestLoginTime);
    EXPECT_EQ(r.avatar, "");
    EXPECT_EQ(r.ename, "");
    EXPECT_EQ(r.eportal_url, "");

    // Written by the next launch.
    restart(band_data_testing::kNow + 60);
    restored = SmartBandUser::lastUser();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->userID, 20168);
    // A nickname outside ASCII shows that the text encoding survives the way through the file.
    EXPECT_EQ(restored->nickName, "跑者");
    // Fetches the settings anew instead of using the reference taken before the restart.
    EXPECT_EQ(pf::env().settings().stringForKey("efull_name"), "Full");
}

TEST_F(ProfileTest, ProfileWithoutServerIdIsNotSaved) {
    SmartBandUser user;
    // With no `user_id` in the record the id becomes -1, and `save` must then leave no trace:
    // neither the id key nor a profile that `lastUser` could find.
    user.updateByDictionary(pf::Value(pf::Dict{{"nickname", "x"}}), false);
    user.save();
    EXPECT_FALSE(pf::env().settings().has(kBandUserIDKey));
    EXPECT_FALSE(SmartBandUser::lastUser());
}

TEST_F(ProfileTest, MailOfUserTypeOneIsNotRemembered) {
    SmartBandUser user;
    // A real id, so that a missing one cannot be the reason the mail is not stored; the type 2
    // user above, saved the same way, does have the mail remembered.
    user.userID = 5;
    user.userType = 1;
    user.email = "a@b.cn";
    user.save();
    EXPECT_EQ(pf::env().settings().stringForKey(kBandLastUserMailKey), "");
}

}  // namespace

}  // namespace Townpass::band

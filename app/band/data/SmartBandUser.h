// The band account profile: the signed-in user's record on the band server (identity, body data, step goal,
// band settings, enterprise texts) and the band it is bound to, kept across launches in the settings store.
//
// A plain value holder: it sends nothing by itself. Times of day are whole seconds after local midnight.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/band/data/AlarmData1.h"
#include "platform/foundation/value.h"

namespace Townpass::band {

// Settings keys of the profile.
inline constexpr const char* kBandUserIDKey = "_USER_ID";
inline constexpr const char* kBandLastUserMailKey = "_LAST_USER_MAIL";
inline constexpr const char* kBandSavedUserDataKey = "SAVED_USER_DATA";
// The profile's fields that name the person, their body or their band: masked wherever a profile is logged (the
// band cloud's requests and replies, the saved copy).
inline constexpr std::string_view kProfilePersonalFields[] = {
    "user_id",     "nickname", "user_mail", "birthdate",           "user_height",
    "user_weight", "user_sex", "email",     "last_sync_device_id", "user_avatar_file_name"};
// The pattern of "register_time" and "latest_login_time" (a hyphen between hour and minute).
// The long-sit reminder's interval in minutes that the band reminds at (its reminder command carries it). The
// cloud's record carries the reminder's switch in the sign of its interval ("long_sit"): while no interval is stated
// (0, whose sign says nothing), this one goes with the switch's sign.
inline constexpr std::int64_t kLongSitIntervalMinutes = 60;
inline constexpr const char* kBandServerTimePattern = "yyyy-MM-dd HH-mm";

class SmartBandUser {
public:
    SmartBandUser();

    std::int64_t userWeight = 150;  // kilograms
    std::int64_t userHeight = 70;   // centimetres
    std::int64_t playCalory = 0;    // daily step goal
    std::int64_t gender = 0;        // the index of the body-data screen's two-way choice
    std::int64_t age = 35;          // memory only
    std::optional<double> birthdate;
    std::int64_t longSitEnable = 0;
    std::int64_t longSit = 0;  // interval as the server states it
    std::int64_t steps = 0;    // long-sit step threshold
    std::int64_t longSitBeginTime = 0, longSitEndTime = 0;
    std::int64_t longSitBegin2Time = 0, longSitEnd2Time = 0;
    std::uint16_t ancsSwitch = 0;  // bit 1 calls, 2 SMS, 3 WeChat, 4 QQ, 0 the remaining switch
    std::int64_t displayBeginTime = 0, displayEndTime = 0;
    std::int64_t displayEnable = 0;
    std::optional<std::string> lastSyncDevice;  // the bound band's address; empty or none: not bound
    AlarmData1 clock1, clock2, clock3;
    std::int64_t userID = 0;  // -1: no server id (blocks saving)
    std::int64_t userType = 0;
    std::int64_t parent_id = 0;
    std::optional<std::string> nickName;
    std::optional<std::string> email;
    std::optional<double> registerTime;
    std::optional<double> latestLoginTime;
    std::optional<std::string> avatar;
    std::int64_t enableSyncLog = 0;
    std::optional<std::string> efull_name, ename, eid, eportal_logo_file_name, esplash_screen_file_name, eportal_url,
        eranking_1_file_name, eranking_3_file_name, eranking_2_file_name, eranking_4_file_name, elatest_notice_title,
        elatest_notice_content_url;
    std::optional<std::string> what_s_up;
    std::int64_t softSleep = 0, deepSleep = 0;  // local copy only
    bool isLoginAgain = false;                  // local copy only
    std::optional<std::string> department_id;
    std::optional<pf::Dict> localDBSyncTime;  // local copy only
    std::optional<double> lastUpdate;          // memory only: when the body data were last changed

    // The profile of the last saved user ("_USER_ID"), or null.
    static std::shared_ptr<SmartBandUser> lastUser();

    bool haveBindDevice() const { return lastSyncDevice && !lastSyncDevice->empty(); }
    // Writes the profile to the settings store; nothing when userID is -1.
    void save() const;
    // Reads the local copy stored under getSavedValueKey().
    void loadFromSaved();
    // "SAVED_USER_DATA-<userID>".
    std::string getSavedValueKey() const;

    // The band server's profile record.
    pf::Dict toServerParams() const;
    // The server record with the fields kept only in the local copy.
    pf::Dict toLocalParams() const;

    // Fills the profile from a server record (a dictionary value; anything else changes nothing); with saveTo the
    // enterprise texts are also written to the settings store.
    void updateByDictionary(const pf::Value& dictionary, bool saveTo = true);
    // updateByDictionary, then the local-only "softSleep" and "deepSleep".
    void updateFromLocal(const pf::Value& dictionary, bool saveTo = true);

    // The value's integer when it is a non-empty text or a number, else the default.
    static std::int64_t integerValue(const pf::Value* value, std::int32_t defaultVal);
    // Stores a present value under the key; a missing one stores nothing and logs a warning.
    static void setDictObj(pf::Dict& dict, const std::optional<std::string>& Obj, const std::string& forKey);
    // longSit (kLongSitIntervalMinutes while it is 0), negated when the reminder is off; 30600 without a profile.
    static std::int64_t constructLongsitIntervalJSONToServer(const SmartBandUser* user);
    // "b1:e1-b2:e2"; none without a profile.
    static std::optional<std::string> constructLongsitTimeJSONToServer(const SmartBandUser* user);
    // "begin-end"; none without a profile.
    static std::optional<std::string> constructLEDOnTimeJsonToServer(const SmartBandUser* user);
    // The compact JSON text of the alarms, in their order ("[]" for none).
    static std::string constructAlarmsJSONToServer(const std::vector<AlarmData1>& alarms);
    // 1 January, 00:00 local time, of the current year minus the age.
    static double calBirthdateFromAge(std::int64_t age);
};

// The band hub's current profile. It lives in the environment, so that the band data reaches it without the hub;
// the hub's `curUser` is this slot. Null when no band user is loaded.
std::shared_ptr<SmartBandUser>& currentBandUser();

}  // namespace Townpass::band

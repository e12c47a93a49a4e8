/*
 * Carries the band account profile between three forms: the fields of SmartBandUser, the
 * dictionary exchanged with the band server, and the copy in the settings store. Incoming records
 * go through updateByDictionary, whose helpers turn missing, null or oddly typed values into
 * defaults; outgoing ones are built by toServerParams, whose compact texts for times and alarms
 * the reader takes apart again. save and loadFromSaved pass that same dictionary, with a few
 * local-only fields added, through the settings store. Its key is made from userID, so userID has
 * to be set before either runs.
 */
#include "app/band/data/SmartBandUser.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/SmartBandNetwork.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"

namespace Townpass::band {

namespace {

// Holds the pointer in a type of its own, so that the environment can look the slot up by type. It
// starts out null, until someone assigns through currentBandUser.
struct BandUserSlot {
    std::shared_ptr<SmartBandUser> user;
};

// An "alarm_list" text longer than this is not read as JSON.
constexpr std::size_t kMaxAlarmListText = 16 * 1024;

// The enterprise texts written to the settings store under their own names ("eid" is not).
const char* const kEnterpriseSettingKeys[] = {
    "efull_name",           "ename",                "eportal_logo_file_name", "esplash_screen_file_name",
    "eportal_url",          "eranking_1_file_name", "eranking_2_file_name",   "eranking_3_file_name",
    "eranking_4_file_name", "elatest_notice_title", "elatest_notice_content_url"};

// A null value under a key counts the same as a missing key, so callers have one case to handle
// and integerValue falls back to its default for both.
const pf::Value* present(const pf::Dict& dict, const char* key) {
    const pf::Value* v = dict.find(key);
    return v && !v->isNull() ? v : nullptr;
}

// An absent value and an empty text both give no date. toServerParams relies on this: it writes a
// missing birthdate as "", which comes back as none.
std::optional<double> dateOf(const pf::Value* v, const char* pattern) {
    const std::string text = v ? Townpass::valueText(*v) : std::string();
    if (text.empty()) return std::nullopt;
    return pf::parseDate(text, pattern);
}

std::string windowText(std::int64_t begin, std::int64_t end) {
    return std::to_string(begin) + "-" + std::to_string(end);
}

// The entries of "alarm_list": a JSON text, else the raw value; anything that is no array counts as empty.
pf::Array alarmEntries(const pf::Value* value) {
    // Text that is over the size limit or does not parse drops to the last return, where a string
    // is no array and so gives no alarms.
    if (!value) return {};
    if (value->isString() && value->asString().size() <= kMaxAlarmListText) {
        if (auto parsed = Townpass::jsonFromData(value->asString())) {
            pf::Value v = Townpass::valueFromJSON(*parsed);
            if (v.isArray()) return v.asArray();
            return {};
        }
    }
    return value->isArray() ? value->asArray() : pf::Array{};
}

// Splits seconds after midnight into hour and minute: 27000 gives hour 7, then 27000 / 60 - 7 * 60
// = 30, so 07:30. Odd seconds are dropped. An entry that is no dictionary reads as time 0, no
// repeat and not valid.
AlarmData1 alarmFrom(const pf::Value& entry) {
    const pf::Dict empty;
    const pf::Dict& d = entry.isDict() ? entry.asDict() : empty;
    const std::int64_t time = SmartBandUser::integerValue(present(d, "alarmTime"), 0);
    const std::int64_t hour = time / 3600;
    AlarmData1 alarm;
    alarm.calClockHour = static_cast<std::uint8_t>(hour);
    alarm.calClockMinute = static_cast<std::uint8_t>(time / 60 - hour * 60);
    alarm.calClockFreq = static_cast<std::uint8_t>(SmartBandUser::integerValue(present(d, "repeat"), 0));
    alarm.isValid = SmartBandUser::integerValue(present(d, "valid"), 0) != 0;
    return alarm;
}

// Text is read as a floating-point number before the cast, so a fraction is cut off towards zero
// and not rounded: "7.9" gives 7.
std::int64_t truncatedNumber(const pf::Value& v) {
    if (v.isString()) return static_cast<std::int64_t>(pf::text::doubleValue(v.asString()));
    return static_cast<std::int64_t>(v.numberOr(0));
}

}  // namespace

std::shared_ptr<SmartBandUser>& currentBandUser() { return pf::env().get<BandUserSlot>().user; }

SmartBandUser::SmartBandUser() = default;

// An empty text counts as no value and yields the default, but a non-empty one goes to the text
// parser whatever it holds, so the default does not stand in for unreadable text. A fractional
// number loses its fraction.
std::int64_t SmartBandUser::integerValue(const pf::Value* value, std::int32_t defaultVal) {
    if (value && value->isString() && !value->asString().empty()) return pf::text::integerValue(value->asString());
    if (value && value->isInt()) return value->asInt();
    if (value && value->isNumber()) return static_cast<std::int64_t>(value->numberOr(0));
    return defaultVal;
}

void SmartBandUser::setDictObj(pf::Dict& dict, const std::optional<std::string>& Obj, const std::string& forKey) {
    if (!Obj) {
        pf::log("WARNING: setDictObj, obj is nil");
        return;
    }
    dict.set(forKey, *Obj);
}

std::int64_t SmartBandUser::constructLongsitIntervalJSONToServer(const SmartBandUser* user) {
    if (!user) return 30600;
    // Mended fault: a record whose interval was 0 carried the switch as 0 (neither sign), and read back it was off
    // whatever the person had chosen.
    const std::int64_t interval = user->longSit != 0 ? user->longSit : kLongSitIntervalMinutes;
    // Examples: 45 with the switch off is sent as -45, and 0 with the switch off as -60.
    // updateByDictionary takes the sign as the switch and the magnitude as the interval, so the
    // choice survives the round trip.
    return user->longSitEnable != 0 ? interval : -interval;
}

// Windows of 09:00 to 12:00 and 14:00 to 18:00 become "32400:43200-50400:64800".
// updateByDictionary splits on "-" before ":", so the four values must not be negative: a minus
// sign would add a part and the text would no longer be read as two halves.
std::optional<std::string> SmartBandUser::constructLongsitTimeJSONToServer(const SmartBandUser* user) {
    if (!user) return std::nullopt;
    return std::to_string(static_cast<std::int32_t>(user->longSitBeginTime)) + ":" +
           std::to_string(static_cast<std::int32_t>(user->longSitEndTime)) + "-" +
           std::to_string(static_cast<std::int32_t>(user->longSitBegin2Time)) + ":" +
           std::to_string(static_cast<std::int32_t>(user->longSitEnd2Time));
}

std::optional<std::string> SmartBandUser::constructLEDOnTimeJsonToServer(const SmartBandUser* user) {
    if (!user) return std::nullopt;
    return windowText(user->displayBeginTime, user->displayEndTime);
}

// The inverse of alarmFrom: 07:30 becomes 7 * 3600 + 30 * 60 = 27000. The position in the list is
// the only thing that ties an alarm to its slot, so the order must be kept.
std::string SmartBandUser::constructAlarmsJSONToServer(const std::vector<AlarmData1>& alarms) {
    JSON list = JSON::array();
    for (const auto& a : alarms)
        list.push_back({{"alarmTime", a.calClockHour * 3600 + a.calClockMinute * 60},
                        {"repeat", a.calClockFreq},
                        {"valid", a.isValid ? 1 : 0}});
    return Townpass::jsonDump(list);
}

// The year is taken in the device's zone, so around New Year the local calendar decides. With a
// local year of 2024, age 35 gives 1 January 1989.
double SmartBandUser::calBirthdateFromAge(std::int64_t age) {
    const pf::TimeZone zone = pf::TimeZone::device();
    const int year = pf::components(pf::env().clock().now(), zone).year;
    return pf::makeDate({.year = static_cast<int>(year - age), .month = 1, .day = 1}, zone);
}

std::string SmartBandUser::getSavedValueKey() const {
    return std::string(kBandSavedUserDataKey) + "-" + std::to_string(userID);
}

// The keys and text forms here have to match what updateByDictionary reads, because the local copy
// is built from this dictionary too and is read back by that method.
pf::Dict SmartBandUser::toServerParams() const {
    pf::Dict d;
    d.set("user_id", userID);
    d.set("user_type", userType);
    d.set("parent_id", parent_id);
    d.set("user_sex", gender);
    // Written in the text form it is read in, so that the registration time survives the local copy and the
    // profile upload.
    if (registerTime) d.set("register_time", pf::formatDate(*registerTime, kBandServerTimePattern));
    d.set("play_calory", playCalory);
    d.set("birthdate", birthdate ? pf::formatDate(*birthdate, "yyyy-MM-dd") : std::string());
    d.set("user_height", userHeight);
    d.set("user_weight", userWeight);
    d.set("nickname", nickName.value_or(""));
    d.set("user_mail", email.value_or(""));
    d.set("last_sync_device_id", lastSyncDevice.value_or(""));
    d.set("ancs", static_cast<std::int64_t>(ancsSwitch));
    // The dereference holds because the helper returns nothing only for a null user, and it is
    // given this; the same goes for long_sit_time below.
    d.set("hand_up_time", *constructLEDOnTimeJsonToServer(this));
    d.set("hand_up_enable", displayEnable);
    d.set("long_sit", constructLongsitIntervalJSONToServer(this));
    d.set("long_sit_time", *constructLongsitTimeJSONToServer(this));
    d.set("long_sit_step", steps);
    const std::string alarms = constructAlarmsJSONToServer({clock1, clock2, clock3});
    if (!alarms.empty()) d.set("alarm_list", alarms);
    // Sent as text, unlike the other integers; integerValue reads either form back.
    d.set("enable_sync_log", std::to_string(enableSyncLog));
    // From here on a field without a value leaves its key out and logs a warning, whereas the
    // nickname and mail above go out as empty text. Fields filled by updateByDictionary hold at
    // least an empty text, so the warning concerns profiles that were not filled that way.
    setDictObj(d, eid, "eid");
    setDictObj(d, efull_name, "efull_name");
    setDictObj(d, eportal_logo_file_name, "eportal_logo_file_name");
    setDictObj(d, esplash_screen_file_name, "esplash_screen_file_name");
    setDictObj(d, eranking_1_file_name, "eranking_1_file_name");
    setDictObj(d, eranking_2_file_name, "eranking_2_file_name");
    setDictObj(d, eranking_3_file_name, "eranking_3_file_name");
    setDictObj(d, eranking_4_file_name, "eranking_4_file_name");
    setDictObj(d, elatest_notice_title, "elatest_notice_title");
    setDictObj(d, elatest_notice_content_url, "elatest_notice_content_url");
    setDictObj(d, what_s_up, "what_s_up");
    setDictObj(d, department_id, "department_id");
    return d;
}

pf::Dict SmartBandUser::toLocalParams() const {
    pf::Dict d = toServerParams();
    d.set("softSleep", softSleep);
    d.set("deepSleep", deepSleep);
    d.set("isLoginAgain", isLoginAgain);
    if (localDBSyncTime) d.set("localDBSyncTime", *localDBSyncTime);
    return d;
}

// Replaces rather than merges: nearly every field whose key is missing falls back to its default,
// so a partial record wipes what the profile held. The local-only fields, age and lastUpdate are
// left alone.
void SmartBandUser::updateByDictionary(const pf::Value& dictionary, bool saveTo) {
    if (!dictionary.isDict()) return;
    const pf::Dict& d = dictionary.asDict();

    // A record without an id yields -1, which makes save do nothing, so such a profile cannot
    // overwrite a stored one.
    userID = integerValue(present(d, "user_id"), -1);
    userType = integerValue(present(d, "user_type"), 0);
    parent_id = integerValue(present(d, "parent_id"), -1);

    // The mail may come under either of two keys; "email" is consulted only when "user_mail" is
    // missing, empty or not a text.
    const pf::Value* mail = present(d, "user_mail");
    if (mail && mail->isString() && !mail->asString().empty())
        email = mail->asString();
    else
        email = Townpass::memberText(d, "email");
    nickName = Townpass::memberText(d, "nickname");

    userHeight = integerValue(present(d, "user_height"), 0);
    userWeight = integerValue(present(d, "user_weight"), 0);
    playCalory = integerValue(present(d, "play_calory"), 0);

    registerTime = dateOf(present(d, "register_time"), kBandServerTimePattern);
    latestLoginTime = dateOf(present(d, "latest_login_time"), kBandServerTimePattern);
    avatar = Townpass::memberText(d, "user_avatar_file_name");
    gender = integerValue(present(d, "user_sex"), 0);
    birthdate = dateOf(present(d, "birthdate"), "yyyy-MM-dd");

    displayEnable = integerValue(present(d, "hand_up_enable"), 0) != 0 ? 1 : 0;
    // Expects "begin-end" in seconds: "28800-79200" means 08:00 to 22:00. Any other number of
    // parts sets both ends to 0.
    const auto window = pf::text::split(Townpass::memberText(d, "hand_up_time"), "-");
    if (window.size() == 2) {
        displayBeginTime = pf::text::integerValue(window[0]);
        displayEndTime = pf::text::integerValue(window[1]);
    } else {
        displayBeginTime = displayEndTime = 0;
    }

    lastSyncDevice = Townpass::memberText(d, "last_sync_device_id");

    // The sign is the switch: 60 reads as on with interval 60, -60 as off with interval 60, and 0
    // as off with interval 0.
    const std::int64_t interval = integerValue(present(d, "long_sit"), 0);
    longSitEnable = interval >= 1 ? 1 : 0;
    longSit = interval >= 1 ? interval : -interval;
    const std::string sitTimes = Townpass::memberText(d, "long_sit_time");
    // Cleared first, so that a missing text or one of an unexpected shape leaves no times from an
    // earlier record.
    longSitBeginTime = longSitEndTime = longSitBegin2Time = longSitEnd2Time = 0;
    if (!sitTimes.empty()) {
        // The step threshold is read only together with a time text; without one, steps keeps its
        // earlier value.
        steps = integerValue(present(d, "long_sit_step"), 0);
        // Two layouts are accepted: "b1:e1-b2:e2", as constructLongsitTimeJSONToServer writes it,
        // splits into two parts, and "b1-e1-b2-e2" into four.
        const auto parts = pf::text::split(sitTimes, "-");
        if (parts.size() == 2) {
            // A half without its ":" second value leaves that value 0.
            const auto first = pf::text::split(parts[0], ":");
            const auto second = pf::text::split(parts[1], ":");
            longSitBeginTime = pf::text::integerValue(first[0]);
            longSitEndTime = first.size() > 1 ? pf::text::integerValue(first[1]) : 0;
            longSitBegin2Time = pf::text::integerValue(second[0]);
            longSitEnd2Time = second.size() > 1 ? pf::text::integerValue(second[1]) : 0;
        } else if (parts.size() == 4) {
            longSitBeginTime = pf::text::integerValue(parts[0]);
            longSitEndTime = pf::text::integerValue(parts[1]);
            longSitBegin2Time = pf::text::integerValue(parts[2]);
            longSitEnd2Time = pf::text::integerValue(parts[3]);
        }
    }

    // Three slots: entries past the third are not read.
    AlarmData1 alarms[3];
    const pf::Array entries = alarmEntries(present(d, "alarm_list"));
    // With fewer than three entries the remaining slots stay default-constructed, so alarms from
    // an earlier record do not linger.
    for (std::size_t i = 0; i < entries.size() && i < 3; ++i) alarms[i] = alarmFrom(entries[i]);
    clock1 = alarms[0];
    clock2 = alarms[1];
    clock3 = alarms[2];

    ancsSwitch = static_cast<std::uint16_t>(integerValue(present(d, "ancs"), 0));
    enableSyncLog = integerValue(present(d, "enable_sync_log"), 0);

    efull_name = Townpass::memberText(d, "efull_name");
    ename = Townpass::memberText(d, "ename");
    eid = Townpass::memberText(d, "eid");
    eportal_logo_file_name = Townpass::memberText(d, "eportal_logo_file_name");
    esplash_screen_file_name = Townpass::memberText(d, "esplash_screen_file_name");
    eportal_url = Townpass::memberText(d, "eportal_url");
    eranking_1_file_name = Townpass::memberText(d, "eranking_1_file_name");
    eranking_2_file_name = Townpass::memberText(d, "eranking_2_file_name");
    eranking_3_file_name = Townpass::memberText(d, "eranking_3_file_name");
    eranking_4_file_name = Townpass::memberText(d, "eranking_4_file_name");
    elatest_notice_title = Townpass::memberText(d, "elatest_notice_title");
    elatest_notice_content_url = Townpass::memberText(d, "elatest_notice_content_url");
    what_s_up = Townpass::memberText(d, "what_s_up");
    department_id = Townpass::memberText(d, "department_id");

    if (saveTo) {
        auto& settings = pf::env().settings();
        // Paired by index with kEnterpriseSettingKeys: both lists must keep the same order and
        // length, since the loop runs over the keys and indexes this array. A text without a value
        // is stored as "", which replaces whatever an earlier profile left there.
        const std::optional<std::string>* values[] = {
            &efull_name,           &ename,                &eportal_logo_file_name, &esplash_screen_file_name,
            &eportal_url,          &eranking_1_file_name, &eranking_2_file_name,   &eranking_3_file_name,
            &eranking_4_file_name, &elatest_notice_title, &elatest_notice_content_url};
        for (std::size_t i = 0; i < std::size(kEnterpriseSettingKeys); ++i)
            settings.set(kEnterpriseSettingKeys[i], values[i]->value_or(""));
        settings.setNeedsSynchronize();
    }
}

// The sleep figures are changed only when the dictionary holds them, unlike the server fields,
// which are reset. The other local-only fields, localDBSyncTime and isLoginAgain, are read by
// loadFromSaved.
void SmartBandUser::updateFromLocal(const pf::Value& dictionary, bool saveTo) {
    updateByDictionary(dictionary, saveTo);
    if (!dictionary.isDict()) return;
    if (const pf::Value* v = present(dictionary.asDict(), "softSleep")) softSleep = truncatedNumber(*v);
    if (const pf::Value* v = present(dictionary.asDict(), "deepSleep")) deepSleep = truncatedNumber(*v);
}

void SmartBandUser::save() const {
    if (userID == -1) return;
    auto& settings = pf::env().settings();
    // This id is what lastUser starts from, so the most recently saved profile is the one found at
    // the next look-up.
    settings.set(kBandUserIDKey, userID);
    // For user type 1 an empty mail is stored, which also clears the one of a user saved before.
    settings.set(kBandLastUserMailKey, userType == 1 ? std::string() : email.value_or(""));
    const pf::Dict local = toLocalParams();
    // The log line holds the whole profile, and only the fields in this list are named for
    // masking. A new personal field in toServerParams or toLocalParams has to be added to
    // kProfilePersonalFields as well.
    const std::vector<std::string> personal(std::begin(kProfilePersonalFields), std::end(kProfilePersonalFields));
    pf::log(pf::redactSecrets("SmartBandUser save " + getSavedValueKey() + ": " + Townpass::json(pf::Value(local)),
                              personal));
    settings.set(getSavedValueKey(), local);
    settings.setNeedsSynchronize();
}

// userID must already be set, as it selects the stored copy. When a copy is found, updateFromLocal
// runs with its default saveTo, so loading a profile also rewrites the enterprise texts in the
// settings store.
void SmartBandUser::loadFromSaved() {
    const std::optional<pf::Value> saved = pf::env().settings().object(getSavedValueKey());
    const pf::Value local = saved.value_or(pf::Value());
    const pf::Value& sync = local["localDBSyncTime"];
    localDBSyncTime = sync.isDict() ? std::optional<pf::Dict>(sync.asDict()) : std::nullopt;
    const pf::Value& again = local["isLoginAgain"];
    // Accepts a boolean or a number, where anything but 0 means true; a missing value gives false.
    isLoginAgain = again.isBool() ? again.asBool() : again.numberOr(0) != 0;
    updateFromLocal(local);
}

// Returns a profile whenever an id is stored, even if no saved copy exists for it. The result is
// not put into the currentBandUser slot; that is left to the caller.
std::shared_ptr<SmartBandUser> SmartBandUser::lastUser() {
    const std::optional<pf::Value> stored = pf::env().settings().object(kBandUserIDKey);
    if (!stored || stored->isNull()) return nullptr;
    const auto id = static_cast<std::int32_t>(integerValue(&*stored, 0));
    auto user = std::make_shared<SmartBandUser>();
    user->userID = id;
    user->loadFromSaved();
    // Set a second time because loading takes userID from the copy's "user_id", which becomes -1
    // when that key is missing; the first assignment was needed to form the storage key.
    user->userID = id;
    return user;
}

}  // namespace Townpass::band

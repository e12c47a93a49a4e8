// The hub's band settings and step ranking on the band cloud (BandCloudMethods.h).
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

// Sends the user's band settings and ranking queries to the band cloud and passes accepted
// settings on to the band itself. A display, long-sit or alarm change shows the loading view, goes
// to the cloud, and only after acceptance connects to the band and writes there, ending in a
// toast. The goal and message-sync uploads stop at the cloud. Ranking replies are kept on the hub
// in ownRank and rankRows as well as handed to the caller.
std::int64_t hourOf(std::int64_t seconds) { return seconds / 3600; }
// Drops the full hours, then counts whole minutes. 34200 seconds is hour 9 with 1800 seconds over,
// which gives minute 30; leftover seconds are cut off.
std::int64_t minuteOf(std::int64_t seconds) { return seconds % 3600 / 60; }

// Milliseconds as a text without decimals ("%0.0f").
std::string millisecondsText(double ms) {
    char buffer[64];
    // Prints the number in full, without exponent or decimals; snprintf keeps the text within the
    // buffer and ends it with a zero.
    std::snprintf(buffer, sizeof buffer, "%0.0f", ms);
    return buffer;
}

// The clock counts in seconds, with fractions; the update stamps of the display and message-sync
// settings are sent in milliseconds.
double nowMs() { return pf::env().clock().now() * 1000.0; }

// Gives 0 when no user is loaded. The callers do not stop at that: the request goes out with id 0.
std::int64_t bandUserID(const std::shared_ptr<SmartBandUser>& user) { return user ? user->userID : 0; }

}  // namespace

// The success flag is not used, since callers have already picked the text to match the outcome.
// The loading view goes away before the toast appears.
void showBandOutcome(bool /*success*/, const std::string& text) {
    hideLoadingView();
    showToastWithMessage(nullptr, text);
}

pf::Dict BandGoalUpload::newData(const Request& r) { return pf::Dict{{"user_id", r.userId}, {"goal", r.goal}}; }

// Makes an error of a reply whose "success" is missing or false, so the setting uploads need only
// test the result before they go on to the band.
pf::Result<Accepted> settingAccepted(const Townpass::Reply& reply) {
    if (const auto success = reply.text("success"); success && pf::text::boolValue(*success)) return Accepted{};
    return replyError("MyControllerJSON", "the band cloud did not take the setting");
}

// Start and end are seconds, sent as separate hours and minutes: 81000 becomes startHour 22 and
// startMinute 30. The time of the change goes along as text.
pf::Dict BandDisplayUpload::newData(const Request& r) {
    return pf::Dict{{"user_id", r.userId},
                    {"startHour", hourOf(r.start)},
                    {"startMinute", minuteOf(r.start)},
                    {"endHour", hourOf(r.end)},
                    {"endMinute", minuteOf(r.end)},
                    {"hand_up_enable", r.enable},
                    {"hand_up_update", millisecondsText(r.nowMs)}};
}

// Carries two periods, numbered 1 and 2, each split into hours and minutes as for the display
// setting. The interval and the step count pass through unchanged.
pf::Dict BandLongSitUpload::newData(const Request& r) {
    return pf::Dict{{"user_id", r.userId},           {"startHour1", hourOf(r.start1)},
                    {"startMinute1", minuteOf(r.start1)}, {"endHour1", hourOf(r.end1)},
                    {"endMinute1", minuteOf(r.end1)},     {"startHour2", hourOf(r.start2)},
                    {"startMinute2", minuteOf(r.start2)}, {"endHour2", hourOf(r.end2)},
                    {"endMinute2", minuteOf(r.end2)},     {"interval", r.interval},
                    {"long_sit_step", r.steps}};
}

pf::Dict BandAlarmsUpload::newData(const Request& r) { return pf::Dict{{"user_id", r.userId}, {"data", r.data}}; }

pf::Dict BandMessageSyncUpload::newData(const Request& r) {
    // The switch is sent as text, not as a number, as is its update time.
    return pf::Dict{
        {"user_id", r.userId}, {"ancs", std::to_string(r.ancs)}, {"ancs_update", millisecondsText(r.nowMs)}};
}

pf::Dict BandMyRank::newData(const Request& r) {
    return pf::Dict{
        {"user_id", r.userId}, {"date_str", r.day}, {"department_id", r.entId}, {"condition", r.rankingType}};
}

pf::Result<BandMyRank::Reply> BandMyRank::parse(const Townpass::Reply& reply) {
    const JSON* record = reply.object("returnValue");
    // No record is a valid answer, not an error: the reply is empty, and getUserRankForDate then
    // leaves the rank it holds alone.
    if (!record) return Reply{};
    BandOwnRank rank{memberText(*record, "my_ranking"), memberText(*record, "my_steps"), memberText(*record, "zan")};
    // An object naming none of the three is no record: the rank kept before stays.
    if (rank == BandOwnRank{}) return Reply{};
    return Reply{std::move(rank)};
}

pf::Dict BandRankPage::newData(const Request& r) {
    return pf::Dict{{"user_id", r.userId},          {"date_str", r.day},
                    {"department_id", r.entId},     {"condition", r.rankingType},
                    {"start_datetime_utc", r.startUTC}, {"end_datetime_utc", r.endUTC},
                    {"page", r.page}};
}

pf::Result<BandRankPage::Reply> BandRankPage::parse(const Townpass::Reply& reply) {
    Reply rows;
    const JSON* list = reply.list("returnValue");
    // A reply without a list reads as a page with no rows.
    if (!list) return rows;
    // Checked before any row is copied, so an oversized page is refused whole instead of being cut
    // short.
    if (list->size() > kMaxRankPageRows) return replyError(name, "too many ranking rows");
    for (const JSON& entry : *list) {
        // Entries that are not objects are skipped, so the result can have fewer rows than the
        // list.
        if (!entry.is_object()) continue;
        rows.push_back(BandRankRow{memberText(entry, "rank"), memberText(entry, "user_id"),
                                   memberText(entry, "nickname"), memberText(entry, "distance"),
                                   memberText(entry, "zan"), memberText(entry, "yizan")});
    }
    return rows;
}

pf::Dict BandPraise::newData(const Request& r) {
    // The two ids are easy to swap: "user_id" is the one who receives the praise, "praise_user_id"
    // the one who gives it.
    return pf::Dict{{"user_id", r.praisedUserId},
                    {"user_time", r.day},
                    {"type", "0"},
                    {"praise_user_id", r.praisingUserId}};
}

// ---- settings

void SmartBandHandler::uploadSportTarget(std::int64_t goal) {
    sequence_.check("SmartBandHandler::uploadSportTarget");
    // Mended fault: a drag sent a goal at every step, and replies answered out of order left the cloud an earlier
    // goal. The uploads go one after the other, the last goal chosen meanwhile next.
    if (goalUploading_) {
        // There is a single waiting place, and a newer goal overwrites it. If 6000 is on its way
        // when 7000 and then 8000 are chosen, 7000 is never sent and 8000 follows the reply to
        // 6000.
        goalWaiting_ = goal;
        return;
    }
    // Set before the call, so that a goal chosen from now on waits for the reply.
    goalUploading_ = true;
    (void)call<BandGoalUpload>({bandUserID(curUser), goal}, {},
                               pf::weakly(this, [](SmartBandHandler& self, const CallResult<BandGoalUpload>&) {
                                   hideLoadingView();
                                   // Must be cleared before the waiting goal is taken up, or the
                                   // nested uploadSportTarget would only put that goal back in the
                                   // waiting place. The result is not examined, so a failed upload
                                   // does not block the next one.
                                   self.goalUploading_ = false;
                                   // The exchange empties the waiting place as it reads it, so the
                                   // same goal is not sent again after the next reply.
                                   if (const auto next = std::exchange(self.goalWaiting_, std::nullopt))
                                       self.uploadSportTarget(*next);
                               }));
}

void SmartBandHandler::updateMessageSyncSettingsToServer() {
    sequence_.check("SmartBandHandler::updateMessageSyncSettingsToServer");
    // Without a user the switch is sent as 0.
    const int ancs = curUser ? curUser->ancsSwitch : 0;
    (void)call<BandMessageSyncUpload>({bandUserID(curUser), ancs, nowMs()}, {},
                                      [](const CallResult<BandMessageSyncUpload>&) { hideLoadingView(); });
}

// Connects first, then runs the given write step and shows one of the two texts. The texts are
// kept as bare pointers until the band has answered, so pass constants, not the contents of a
// temporary string. Both callbacks hold the hub weakly and do nothing once it is gone.
void SmartBandHandler::writeSettingToBand(void (SmartBandHandler::*write)(Done), const char* succeeded,
                                          const char* failed) {
    // The connection's outcome does not matter: a band out of reach fails the step, which says so.
    connectBandAndPrepare(pf::weakly(this, [write, succeeded, failed](SmartBandHandler& self, bool) {
        (self.*write)(pf::weakly(&self, [succeeded, failed](SmartBandHandler&, bool ok, const std::optional<pf::Bytes>&) {
            showBandOutcome(ok, ok ? succeeded : failed);
        }));
    }));
}

// The cloud comes first: if it refuses, the band is not written. The nowMs() stamp is taken when
// the request is built.
void SmartBandHandler::uploadDisplayStartTime(std::int64_t start, std::int64_t end, std::int64_t enable) {
    sequence_.check("SmartBandHandler::uploadDisplayStartTime");
    showLoadingView(std::string(kBandUpdatingText), false);
    (void)call<BandDisplayUpload>(
        {bandUserID(curUser), start, end, enable, nowMs()}, {.ownText = std::string(kGenericErrorText)},
        pf::weakly(this, [](SmartBandHandler& self, const CallResult<BandDisplayUpload>& accepted) {
            hideLoadingView();
            if (!accepted) return;
            // The write step is given no values from this call, only a completion; start, end and
            // enable went to the cloud alone.
            self.writeSettingToBand(&SmartBandHandler::updateLedSettings, kDisplayUpdatedText, kDisplayNotUpdatedText);
        }));
}

// All the values have the same integer type, so the compiler would not notice two of them swapped.
// Keep the order here and in the request list below in step.
void SmartBandHandler::uploadLongSitInterval(std::int64_t interval, std::int64_t steps, std::int64_t start1,
                                             std::int64_t end1, std::int64_t start2, std::int64_t end2) {
    sequence_.check("SmartBandHandler::uploadLongSitInterval");
    showLoadingView(std::string(kBandUpdatingText), false);
    (void)call<BandLongSitUpload>(
        {bandUserID(curUser), interval, steps, start1, end1, start2, end2}, {.ownText = std::string(kGenericErrorText)},
        pf::weakly(this, [](SmartBandHandler& self, const CallResult<BandLongSitUpload>& accepted) {
            hideLoadingView();
            if (!accepted) return;
            // Reached only after the cloud took the setting; the toast then tells how the write to
            // the band went.
            self.writeSettingToBand(&SmartBandHandler::updateLongSitSettings, kLongSitUpdatedText,
                                    kLongSitNotUpdatedText);
        }));
}

void SmartBandHandler::uploadAlarms(const std::vector<AlarmData1>& alarms) {
    sequence_.check("SmartBandHandler::uploadAlarms");
    showLoadingView(std::string(kBandUpdatingText), false);
    (void)call<BandAlarmsUpload>(
        {bandUserID(curUser), SmartBandUser::constructAlarmsJSONToServer(alarms)},
        {.ownText = std::string(kGenericErrorText)},
        pf::weakly(this, [](SmartBandHandler& self, const CallResult<BandAlarmsUpload>& accepted) {
            hideLoadingView();
            if (!accepted) return;
            // Whether the connection succeeded is ignored here too: updateDeviceAlarm tries in
            // either case, and its outcome is what the user sees.
            self.connectBandAndPrepare(pf::weakly(&self, [](SmartBandHandler& hub, bool) { hub.updateDeviceAlarm(); }));
        }));
}

// The alarms have no write step of their own here: they go through updateBandClock, whose result
// decides the toast.
void SmartBandHandler::updateDeviceAlarm() {
    sequence_.check("SmartBandHandler::updateDeviceAlarm");
    updateBandClock([](bool ok, const std::optional<pf::Bytes>&) {
        showBandOutcome(ok, ok ? kAlarmsUpdatedText : kAlarmsNotUpdatedText);
    });
}

// ---- ranking

std::optional<std::pair<std::string, std::string>> SmartBandHandler::rankDayBoundsUTC(const std::string& day) {
    // The day is taken in the device's time zone and its two ends are written in GMT. On a device
    // eight hours ahead, the bounds run from 16:00:00 of the day before to 15:59:59 of the day
    // itself.
    const pf::TimeZone zone = pf::TimeZone::device();
    const auto first = pf::parseDate(day + " 00:00:00", "yyyy-MM-dd HH:mm:ss", zone);
    const auto last = pf::parseDate(day + " 23:59:59", "yyyy-MM-dd HH:mm:ss", zone);
    // A day that cannot be read gives no bounds at all, rather than half a pair.
    if (!first || !last) return std::nullopt;
    return std::pair{pf::formatDate(*first, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt()),
                     pf::formatDate(*last, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt())};
}

void SmartBandHandler::getUserRankForDate(const std::string& day, const std::string& rankingType,
                                          const std::string& entId,
                                          std::function<void(const std::optional<BandOwnRank>& rank)> done) {
    sequence_.check("SmartBandHandler::getUserRankForDate");
    (void)call<BandMyRank>({bandUserID(curUser), day, entId, rankingType}, {},
                           pf::weakly(this, [done](SmartBandHandler& self, const CallResult<BandMyRank>& rank) {
                               hideLoadingView();
                               // Two things must hold: the call succeeded and the reply carried a
                               // rank. Otherwise done gets nothing, while ownRank still has its
                               // earlier value.
                               const bool found = rank && rank->has_value();
                               if (found) self.ownRank = **rank;
                               if (done) done(found ? **rank : std::optional<BandOwnRank>());
                           }));
}

void SmartBandHandler::getRankListFrom(const std::string& day, const std::string& rankingType,
                                       const std::string& entId, std::int32_t page,
                                       std::function<void(const std::optional<std::vector<BandRankRow>>& rows)> done) {
    sequence_.check("SmartBandHandler::getRankListFrom");
    // Without bounds the request still goes out, with both UTC texts empty.
    const auto bounds = rankDayBoundsUTC(day);
    BandRankPage::Request request{bandUserID(curUser), day, entId, rankingType,
                                  bounds ? bounds->first : std::string(), bounds ? bounds->second : std::string(),
                                  page};
    (void)call<BandRankPage>(request, {},
                             pf::weakly(this, [done](SmartBandHandler& self, const CallResult<BandRankPage>& rows) {
                                 // Cleared before the reply is examined, so rows of an earlier
                                 // page or day do not remain after a failure.
                                 self.rankRows.clear();
                                 hideLoadingView();
                                 // A failed call and a page without rows look the same to the
                                 // caller: both arrive as no value.
                                 if (!rows || rows->empty()) {
                                     if (done) done(std::nullopt);
                                     return;
                                 }
                                 // Holds the latest page alone; a caller that wants several pages
                                 // together has to join them itself.
                                 self.rankRows = *rows;
                                 if (done) done(self.rankRows);
                             }));
}

}  // namespace Townpass::band

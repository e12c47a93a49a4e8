// The band cloud's methods: plain JSON requests under the stored band-server base, each naming its call by
// processorId / jobDispatchId / actionId with its parameters under "newData" (ServerCall.h, Endpoint::BandCloud).
// The operator's method of the unbinding (the removal of the watch's card) is declared here too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/ServerCall.h"
#include "app/band/data/SmartBandUser.h"
#include "platform/foundation/value.h"

namespace Townpass::band {

// The cloud's user record as the sign-in gives it, kept as received: what is stored under kSmartBandUserDataKey
// and fills the band user.
struct BandCloudUser {
    pf::Dict record;
};

// The sign-in (9001 / 1 / 1 at "thirdpartjson") of the user the cloud knows by `userId`.
struct BandSignIn {
    static constexpr std::string_view name = "thirdpartjson";
    // The id the cloud knows the user by is all a sign-in needs (the cloud asks no password): a secret; the
    // reply's user record names the person, their body and their band.
    static constexpr const auto& personalFields = kProfilePersonalFields;
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{9001, 1, 1};
    struct Request {
        std::string userId, channel;
    };
    using Reply = BandCloudUser;
    static pf::Dict newData(const Request& request);
    // Refused when "returnValue" is not an object: a success without a user record is refused whole, so that no
    // empty band user is made or stored from it.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// Every other call of the band cloud is posted to "MyControllerJSON".

// The cloud's time (1008 / 1 / 27). Any reply counts: its "success" is not read.
struct BandServerTime {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1008, 1, 27};
    static constexpr bool checksEnvelope = false;
    struct Request {};
    // Seconds since 1970 of "returnValue" ("yyyy-MM-dd HH:mm:ss.SSS" at GMT); none when it does not read.
    struct Reply {
        std::optional<double> time;
    };
    static pf::Dict newData(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// The bind record (1008 / 1 / 24): the band at `boundedDeviceId` for the cloud's user `userId` (the stored
// record's "user_id"), from the handset `boundedDeviceId2`. The answer is "returnValue" as text, whatever
// "success" says: "1" bound, "0" the user has another band, a longer text the band is another user's.
struct BandBindRecord {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id", "bounded_device_id", "bounded_device_id2"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1008, 1, 24};
    static constexpr bool checksEnvelope = false;
    struct Request {
        pf::Value userId;
        std::string boundedDeviceId, boundedDeviceId2;
    };
    struct Reply {
        std::optional<std::string> answer;  // none when "returnValue" is not a text
    };
    static pf::Dict newData(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// What the cloud said of a profile sent to it: taken when "success" is "true" or a number other than 0.
struct BandProfileSaved {
    bool accepted = false;
};

// The band user's profile (1008 / 1 / 2): its server record. Every reply that arrives is an answer: taken or not.
struct BandProfileUpdate {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr const auto& personalFields = kProfilePersonalFields;
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1008, 1, 2};
    static constexpr bool checksEnvelope = false;
    struct Request {
        pf::Dict profile;
    };
    using Reply = BandProfileSaved;
    static pf::Dict newData(const Request& request);
    // Reads "success" alone; a reply of any other shape is a profile not taken.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// The records not yet uploaded (1010 / 11 / 1): "list" is their record maps as one JSON text. Accepted by the
// cloud's success rule.
struct BandSportUpload {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id", "device_id"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1010, 11, 1};
    struct Request {
        std::int64_t userId = 0;
        std::vector<pf::Dict> list;
    };
    using Reply = Accepted;
    static pf::Dict newData(const Request& request);
};

// The record maps of one day as the cloud gave them (the store takes record maps as they are): only the objects of
// the list, at most kMaxDayRecords of them.
struct BandDayRecords {
    std::vector<pf::Dict> records;
};

// The most records a day's download may bring; a longer list is refused whole, so that nothing of it is stored.
inline constexpr std::size_t kMaxDayRecords = 10000;

// The records of one day (1010 / 11 / 28) between two GMT time texts, for the handset's zone offset in minutes.
// Any reply counts: a list under "returnValue" is the day's record maps.
struct BandDayDownload {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1010, 11, 28};
    static constexpr bool checksEnvelope = false;
    struct Request {
        pf::Value userId;
        std::string startDayIndex, endDayIndex;
        std::int64_t clientTimezoneOffsetInMinute = 0;
    };
    using Reply = BandDayRecords;
    // The objects of the list under "returnValue"; no records when there is no list. Refused when the list is
    // longer than kMaxDayRecords.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
    static pf::Dict newData(const Request& request);
};

// One page (from 1) of every record the cloud holds for the user (1010 / 11 / 12). Accepted by the cloud's success
// rule: an error reply is not the end of the data.
struct BandSportPage {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1010, 11, 12};
    struct Request {
        pf::Value userId;
        std::int64_t page = 1;
    };
    struct Reply {
        std::vector<pf::Dict> datas;  // empty: no more pages
        std::string totalCount;       // "datas_total_count" as received
    };
    static pf::Dict newData(const Request& request);
    // Refused when "returnValue" is not an object; without a list under "datas" it is the end of the data.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// The operator's removal of the watch's card from the signed-in user's cards ("user.del.any.card").
struct RemoveWatchCard {
    static constexpr std::string_view name = "user.del.any.card";
    struct Request {
        std::string cardNo;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};

// ---- the band settings and the step ranking (SmartBandCloudSettings.cpp)
// Times of day are seconds after midnight; each is sent as an hour (seconds / 3600) and a minute
// ((seconds mod 3600) / 60).

// The daily step goal (1011 / 23 / 22). Any reply counts.
struct BandGoalUpload {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1011, 23, 22};
    static constexpr bool checksEnvelope = false;
    struct Request {
        std::int64_t userId = 0, goal = 0;
    };
    using Reply = Accepted;
    static pf::Dict newData(const Request& request);
};

// A settings upload's reply (display window, long-sit, alarms): accepted when its "success" is any true value.
pf::Result<Accepted> settingAccepted(const Townpass::Reply& reply);

// The hand-up display window, the do-not-disturb mode (1011 / 25 / 22); `nowMs` the handset's time in
// milliseconds since 1970, sent as text without decimals.
struct BandDisplayUpload {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1011, 25, 22};
    struct Request {
        std::int64_t userId = 0, start = 0, end = 0, enable = 0;
        double nowMs = 0;
    };
    using Reply = Accepted;
    // Judged as the settings replies are: any true "success" (1, "1", true, "true") is accepted.
    static constexpr bool checksEnvelope = false;
    static pf::Result<Reply> parse(const Townpass::Reply& reply) { return settingAccepted(reply); }
    static pf::Dict newData(const Request& request);
};

// The two long-sit reminder windows with the interval (negative while the reminder is off) and the step
// threshold (1011 / 21 / 22).
struct BandLongSitUpload {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1011, 21, 22};
    struct Request {
        std::int64_t userId = 0, interval = 0, steps = 0, start1 = 0, end1 = 0, start2 = 0, end2 = 0;
    };
    using Reply = Accepted;
    // Judged as the settings replies are: any true "success" (1, "1", true, "true") is accepted.
    static constexpr bool checksEnvelope = false;
    static pf::Result<Reply> parse(const Townpass::Reply& reply) { return settingAccepted(reply); }
    static pf::Dict newData(const Request& request);
};

// The three alarms (1011 / 22 / 22): "data" is the alarm list as JSON text.
struct BandAlarmsUpload {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1011, 22, 22};
    struct Request {
        std::int64_t userId = 0;
        std::string data;
    };
    using Reply = Accepted;
    // Judged as the settings replies are: any true "success" (1, "1", true, "true") is accepted.
    static constexpr bool checksEnvelope = false;
    static pf::Result<Reply> parse(const Townpass::Reply& reply) { return settingAccepted(reply); }
    static pf::Dict newData(const Request& request);
};

// The message-reminder mask (1011 / 26 / 22). Any reply counts.
struct BandMessageSyncUpload {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1011, 26, 22};
    static constexpr bool checksEnvelope = false;
    struct Request {
        std::int64_t userId = 0;
        int ancs = 0;
        double nowMs = 0;
    };
    using Reply = Accepted;
    static pf::Dict newData(const Request& request);
};

// The user's own place in the day's step ranking: the place, the steps and the praise count, each as the cloud
// wrote it ("" when absent).
struct BandOwnRank {
    std::string myRanking, mySteps, zan;
    bool operator==(const BandOwnRank&) const = default;
};

// A row of the day's step ranking, each value as the cloud wrote it ("" when absent): the place (1 the first), the
// user, the steps ("distance"), the praise count, and "1" in `yizan` when the signed-in user has praised the row.
struct BandRankRow {
    std::string rank, userId, nickname, distance, zan, yizan;
    bool praised() const { return yizan == "1"; }
    bool operator==(const BandRankRow&) const = default;
};

// The most rows a ranking page may bring; a longer page is refused whole (read as a failed page).
inline constexpr std::size_t kMaxRankPageRows = 500;

// The user's own place in the day's step ranking of a group (1010 / 11 / 27). Any reply counts: an object under
// "returnValue" naming any of "my_ranking", "my_steps" and "zan" is the record, anything else none.
struct BandMyRank {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1010, 11, 27};
    static constexpr bool checksEnvelope = false;
    struct Request {
        std::int64_t userId = 0;
        std::string day, entId, rankingType;
    };
    using Reply = std::optional<BandOwnRank>;
    static pf::Dict newData(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// One page (from 1) of the day's step ranking of a group (1010 / 11 / 29), the day's local bounds given as GMT
// texts. Any reply counts: the objects of a list under "returnValue" are the rows ("rank", "user_id",
// "nickname", "distance", "zan", "yizan"); anything else is an empty page. A list longer than kMaxRankPageRows is
// refused.
struct BandRankPage {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id", "nickname"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1010, 11, 29};
    static constexpr bool checksEnvelope = false;
    struct Request {
        std::int64_t userId = 0;
        std::string day, entId, rankingType, startUTC, endUTC;
        std::int64_t page = 1;
    };
    using Reply = std::vector<BandRankRow>;
    static pf::Dict newData(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// The praise of another user's steps on a day (1015 / 3 / 9): "user_id" the praised user, "praise_user_id" the
// one who praises.
struct BandPraise {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr std::string_view personalFields[] = {"user_id", "praise_user_id"};
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{1015, 3, 9};
    // Taken by the operator's envelope check: a refusal shows the generic message.
    static constexpr bool checksLikeOperator = true;
    struct Request {
        pf::Value praisedUserId;
        std::string day;
        std::int64_t praisingUserId = 0;
    };
    using Reply = Accepted;
    static pf::Dict newData(const Request& request);
};

using BandLinkMethods = MethodList<BandSignIn, BandServerTime, BandBindRecord, BandProfileUpdate, BandSportUpload,
                                   BandDayDownload, BandSportPage, RemoveWatchCard, BandGoalUpload, BandDisplayUpload,
                                   BandLongSitUpload, BandAlarmsUpload, BandMessageSyncUpload, BandMyRank,
                                   BandRankPage, BandPraise>;

}  // namespace Townpass::band

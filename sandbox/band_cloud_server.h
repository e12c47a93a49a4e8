// The band cloud server on loopback, over HTTPS (sandbox/host/authority.h): plain JSON POSTs to "MyControllerJSON" and
// "thirdpartjson" under its base, with the application headers "wr_appkey",
// "wr_appsecret" and "wr_channel" checked (HTTP 401 when one is missing or
// wrong). Requests are dispatched by processorId / jobDispatchId / actionId.
//
// The sign-in (9001 / 1 / 1, only at "thirdpartjson") is state, not a fixture: a user the cloud has not seen is
// registered at its first sign-in with a new band user id (from 2001 up) and the default nickname, and every
// sign-in of that user answers {"success":1,"returnValue": the user's record}. A sign-in whose "user_id" is not
// a 32-digit lower-case hexadecimal text, whose "channel" is not the application's, or that comes to another path
// is answered with "success" 0.
//
// The other calls of the handset are state too (the firmware check excepted), kept per band user:
// - the cloud's time (1008 / 1 / 27): "returnValue" the settable time as "yyyy-MM-dd HH:mm:ss.SSS" at GMT;
// - the bind record (1008 / 1 / 24): "1" binds the band to the user; "0" when the user has another band bound; a
//   longer text ("-1", neither of those numbers) when the band is bound to another user;
// - the profile (1008 / 1 / 2): the record's keys replaced by the ones sent; an empty "last_sync_device_id"
//   unbinds the user's band;
// - the record upload (1010 / 11 / 1): the records of "list" (a JSON text), kept once each by start, state,
//   duration, steps and distance; the day (1010 / 11 / 28): the user's records whose start lies between
//   "startDayIndex" and "endDayIndex"; the pages (1010 / 11 / 12): "datas" of `pageSize` records in start order
//   from page 1, and "datas_total_count";
// - the settings (1011 / 21..26 / 22): kept as sent, the goal, the alarms and the message mask also in the record;
// - the ranking (1010 / 11 / 27 own rank, 1010 / 11 / 29 pages of 20) of the day's steps of every user, with
//   praise counts (the pages bound the day by the GMT texts they send; the own rank sends only the day, taken as
//   the city's, sandbox/city.h); the praise (1015 / 3 / 9: "praise_user_id" praises "user_id", once a day);
// - the avatar: a multipart upload (part "uploadedfile") to "UserAvatarUploadController?user_uid=ID&file_name=N"
//   and its download from "UserAvatarDownloadController?action=ad&user_uid=ID" (404 until one was uploaded);
//   neither needs the application headers.
// A call for a band user the cloud does not know is answered with "success" 0. `refuse` answers the next calls
// of an action with "success" 0 whatever the state. The state (users with their records, binds, sport records,
// settings, praise, each user's last avatar) is kept with the operator's when the program keeps state (state(),
// restore(), onChange()).
//
// Handlers run on the server's worker threads. All public members are thread safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/result.h"
#include "sandbox/host/authority.h"
#include "sandbox/host/faults.h"
#include "sandbox/host/headers.h"
#include "sandbox/keys.h"

namespace sandbox {

struct BandAction {
    long long processorId = 0;
    long long jobDispatchId = 0;
    long long actionId = 0;
    auto operator<=>(const BandAction&) const = default;
};

struct BandReceived {
    std::string path;        // ".../MyControllerJSON" or ".../thirdpartjson"
    Headers headers;
    std::string body;        // raw request body
    bool keysOk = false;     // the three application headers matched
    nlohmann::ordered_json json;     // the parsed body (null when not JSON)
    std::optional<BandAction> action; // when the three ids were present
    nlohmann::ordered_json newData;  // "newData", parsed when it is JSON text (null when absent)
    int status = 0;          // HTTP status of the answer
};

struct BandReply {
    int status = 200;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    std::optional<std::string> text;  // send this text instead of `body`
    std::string contentType = "application/json;charset=UTF-8";

    // {"success":1,"returnValue":value}
    static BandReply ok(nlohmann::ordered_json returnValue = "");
    // {"success":0,"returnValue":message}
    static BandReply failure(std::string message);
};

using BandHandler = std::function<BandReply(const BandReceived&)>;

class BandCloudServer {
public:
    // Presents `authority`'s server certificate; the process's authority (Authority::shared()) when null.
    explicit BandCloudServer(const Keys& keys, std::shared_ptr<const Authority> authority = nullptr);
    ~BandCloudServer();
    BandCloudServer(const BandCloudServer&) = delete;
    BandCloudServer& operator=(const BandCloudServer&) = delete;

    pf::Result<void> start(int port = 0);
    void stop();
    bool running() const;
    int port() const;
    // "https://127.0.0.1:PORT": the handset joins a path with "%@/%@". The endpoints are also
    // served under any path below it ("https://127.0.0.1:PORT/some/base/MyControllerJSON").
    std::string base() const;

    void on(BandAction action, BandHandler handler);
    // Answers each action with the reply object of "<processorId>.<jobDispatchId>.<actionId>.json".
    pf::Result<int> loadFixtures(const std::string& folder);

    std::vector<BandReceived> received() const;
    void clearReceived();

    // ---- state
    // Seconds since 1970 that the cloud's time call answers.
    void setServerTime(double secondsSince1970);
    // Answers the next `times` calls of `action` with {"success":0,"returnValue":"refused"}.
    void refuse(BandAction action, int times = 1);
    void setPageSize(int records);
    // The faults its calls meet (a fault refuses a call before it is recorded or handled, as the operator's do).
    InjectedFaults& faults();
    // The band user's record (null when the cloud does not know the id).
    nlohmann::ordered_json userRecord(long long bandUserId) const;
    // The band bound to the user ("" when none), and the user a band is bound to (none).
    std::string boundDevice(long long bandUserId) const;
    std::optional<long long> userOfDevice(const std::string& device) const;
    // Binds a band to a user, as another handset would have.
    void bind(long long bandUserId, const std::string& device);
    // Registers a user as its first sign-in would; gives its band user id.
    long long addUser(const std::string& thirdPartyUserId);
    // The user's records in start order, and adds records as an upload would.
    std::vector<nlohmann::ordered_json> records(long long bandUserId) const;
    void addRecords(long long bandUserId, const std::vector<nlohmann::ordered_json>& records);
    // The settings last sent for a kind (the jobDispatchId of 1011 / kind / 22); null when none.
    nlohmann::ordered_json settings(long long bandUserId, long long kind) const;
    // The avatar uploaded for a user, as received.
    struct AvatarUpload {
        std::string userUid, fileName, contentType;
        std::string picture;
        Headers headers;
    };
    std::vector<AvatarUpload> avatarUploads() const;

    // The cloud's state to keep (each user's last avatar only), and back: restore() replaces it with what state()
    // gave (null: the clean state), or returns false and changes nothing. Users registered after a restore get ids
    // after every kept one.
    nlohmann::ordered_json state() const;
    bool restore(const nlohmann::ordered_json& state);
    // Called after each call that may have changed the state, on the worker thread that served it, no lock held.
    void onChange(std::function<void()> changed);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox

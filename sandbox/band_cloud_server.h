// The band cloud server on loopback, over HTTPS (sandbox/authority.h): plain JSON POSTs to "MyControllerJSON" and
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
// Handlers run on the server's worker threads. All public members are thread safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/result.h"
#include "sandbox/authority.h"
#include "sandbox/headers.h"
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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sandbox

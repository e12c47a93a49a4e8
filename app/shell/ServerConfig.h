// The update offer: opens the update address that the server configuration stored.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace Townpass::shell {

// Opens the URL stored under "kAppUpdateURLKey"; nothing for a text that is not a URL.
void updateApp();

inline constexpr const char* kServerConfigMethod = "base.cfg";

// The "base.cfg" reply, read: what each member means for the stored configuration.
struct ServerConfigReply {
    // Always stored: "" when missing or not a text.
    std::string supportEmail, appUrl;
    // Stored only when a non-empty text ("" otherwise); the band cloud's and the firmware's addresses only when https.
    std::string watchServer, watchFirmwareAddr, watchId, braceletId, prepayEnable, prepayUrl;
    // "str" of each item of "serviceDetailLst" ("" for an item without one).
    std::vector<std::string> serviceTypes;
    // None: null or "" keeps the stored value. A missing member stores "".
    std::optional<pf::Value> mac, payModeLst, express, mchRegionLst, mobileVali;
    // "code" and "name" of each item of "serOfficeTypeLst" -> "serOfficeTypeLst".
    std::vector<std::pair<std::string, std::string>> branchTypes;
    std::string versCode, appChangeLog;
};

// "base.cfg", with an envelope of its own: the user id beside the device record of the current user and device.
struct ServerConfigQuery {
    static constexpr std::string_view name = "base.cfg";
    struct Request {};
    using Reply = ServerConfigReply;
    static Envelope envelope(const Request& request);
    // Refused when the reply has no "msg" object, or one holding none of the configuration's members (stored
    // values are then never overwritten with blanks).
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// Stores a configuration reply that passed the envelope check, then offers an update when the server's version
// is newer than the build.
void storeServerConfig(const ServerConfigReply& config);

// The stored branch categories ("kBranchTypeArrayKey"); empty when never stored.
pf::Array storedBranchTypes();

}  // namespace Townpass::shell

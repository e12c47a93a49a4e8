// The keys that the loopback servers check and seal with.
//
// Nothing secret is compiled in: the keys come from the application's settings
// file (the same values the handset reads) or from the caller.
#pragma once

#include <string>

#include "platform/foundation/result.h"

namespace sandbox {

struct Keys {
    std::string bodyKey;        // seals operator requests and replies
    std::string pushBodyKey;    // seals push-registration requests and replies
    std::string pushAppKey;     // expected "APPKEY" header of the push server
    std::string bandAppKey;     // expected "wr_appkey" header of the band cloud
    std::string bandAppSecret;  // expected "wr_appsecret" header of the band cloud
    std::string bandChannel;    // expected "wr_channel" header of the band cloud

    // Reads the members "bodyKey", "pushBodyKey", "pushAppKey", "bandAppKey",
    // "bandAppSecret" and "bandChannel" of a JSON settings file. Other members
    // are ignored; a missing or non-text key member is an error.
    static pf::Result<Keys> fromSettingsFile(const std::string& path);
};

}  // namespace sandbox

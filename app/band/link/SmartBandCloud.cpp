// The hub's calls to the band cloud: plain JSON requests through the band-server transport, each naming its call
// by processorId / jobDispatchId / actionId with its parameters under "newData".
#include "app/band/link/SmartBandHandler.h"

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/SmartBandNetwork.h"
#include "app/Classes/Common/Validation.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"

namespace Townpass::band {

namespace {

// Paths under the band-server base.
constexpr const char* kSignInPath = "thirdpartjson";

// "%@/%@" of the band-server base and a path.
std::string bandServerURL(const char* path) {
    return TownpassPlartform::setting(kSmartBandServerKey) + "/" + path;
}

pf::Dict bandServerRequest(std::int64_t processorId, std::int64_t jobDispatchId, std::int64_t actionId,
                           pf::Dict newData) {
    return pf::Dict{{"processorId", processorId},
                    {"jobDispatchId", jobDispatchId},
                    {"actionId", actionId},
                    {"newData", std::move(newData)}};
}

// The sign-in reply: the cloud's user record when it accepted the sign-in. A reply that says success without a
// record is refused whole, so that no empty band user is made or stored from it.
pf::Result<JSON> parseSignInReply(const Townpass::Reply& reply) {
    if (!isSmartBandResponseOK(reply)) return replyError(kSignInPath, "the sign-in was refused");
    const JSON* record = reply.object("returnValue");
    if (!record) return replyError(kSignInPath, "no user record");
    return *record;
}

}  // namespace

void SmartBandHandler::login(std::function<void(bool, const Townpass::Reply&)> completion) {
    pf::Dict newData{{"user_id", userIDForThirdParty()}, {"channel", pf::env().get<AppSettings>().bandChannel}};
    SmartBandPOST(
        bandServerURL(kSignInPath), bandServerRequest(9001, 1, 1, std::move(newData)),
        [completion](const Townpass::Reply& reply) {
            auto record = parseSignInReply(reply);
            if (!record) {
                pf::log("band login: " + record.error().message);
                if (completion) completion(false, Townpass::Reply());
                return;
            }
            const pf::Value value = valueFromJSON(*record);
            TownpassPlartform::saveSetting(kSmartBandUserDataKey, value);
            auto& user = currentBandUser();
            if (!user) user = std::make_shared<SmartBandUser>();
            user->updateByDictionary(value);
            pf::logRedacted("login responseObject-----------" + jsonDump(*reply.value()));
            user->save();
            if (user->nickName == kDefaultBandNickName)
                pf::NotificationCenter::defaultCenter().post(kModifyUserInfoNotification);
            if (completion) completion(true, Townpass::Reply());
        },
        // Given, so that a transport failure runs the common failure handler; the sign-in ends there.
        [](const pf::net::NetError&) {});
}

}  // namespace Townpass::band

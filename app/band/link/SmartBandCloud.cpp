// The hub's calls to the band cloud (BandCloudMethods.h).
#include "app/band/link/SmartBandHandler.h"

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/SmartBandNetwork.h"
#include "app/Classes/Common/Validation.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"

namespace Townpass::band {

pf::Dict BandSignIn::newData(const Request& r) { return pf::Dict{{"user_id", r.userId}, {"channel", r.channel}}; }

pf::Result<BandCloudUser> BandSignIn::parse(const Townpass::Reply& reply) {
    const JSON* record = reply.object("returnValue");
    if (!record) return replyError(name, "no user record");
    const pf::Value value = valueFromJSON(*record);
    return BandCloudUser{value.isDict() ? value.asDict() : pf::Dict{}};
}

void SmartBandHandler::login(SignInCompletion completion) {
    (void)call<BandSignIn>(
        {userIDForThirdParty(), pf::env().get<AppSettings>().bandChannel}, {},
        [completion](const CallResult<BandSignIn>& signedIn) {
            // A transport failure has run the common failure handler (the road's network toast); the sign-in ends
            // there.
            if (!signedIn && !signedIn.error().replied()) return;
            if (signedIn) {
                const pf::Value record(signedIn->record);
                TownpassPlartform::saveSetting(kSmartBandUserDataKey, record);
                auto& user = currentBandUser();
                if (!user) user = std::make_shared<SmartBandUser>();
                user->updateByDictionary(record);
                pf::logRedacted("login responseObject-----------" + json(record));
                user->save();
                if (user->nickName == kDefaultBandNickName)
                    pf::NotificationCenter::defaultCenter().post(kModifyUserInfoNotification);
            }
            if (completion) completion(signedIn);
        });
}

}  // namespace Townpass::band

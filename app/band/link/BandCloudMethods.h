// The band cloud's methods: plain JSON requests under the stored band-server base, each naming its call by
// processorId / jobDispatchId / actionId with its parameters under "newData" (ServerCall.h, Endpoint::BandCloud).
#pragma once

#include <string>
#include <string_view>

#include "app/Classes/Common/ServerCall.h"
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

using BandLinkMethods = MethodList<BandSignIn>;

}  // namespace Townpass::band

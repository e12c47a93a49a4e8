#include "sim/round_trip.h"

#include <memory>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/log.h"

namespace sim {

void postBalanceInquiry(std::function<void(pf::Result<std::string> reply)> done) {
    JSON request = Network::requestEnvelope("card.bal.query", JSON{{"clazz", "BalQuyReq"},
                                                                   {"cardNo", "3104000012345678"},
                                                                   {"pwd", ""},
                                                                   {"quyType", "1"},
                                                                   {"userId", Townpass::currentUserID()}});
    auto shared = std::make_shared<std::function<void(pf::Result<std::string>)>>(std::move(done));
    auto task = Network::POST(
        AppSettings::shared()->operatorJSONEndpoint(), request,
        [shared](const Network::Object& reply) {
            if (!reply || !reply->is_object()) return (*shared)(pf::makeError("the reply did not open"));
            const std::string text = pf::redactSecrets(reply->dump());
            auto result = reply->find("result");
            if (result == reply->end() || !result->is_string() || result->get<std::string>() != "OK")
                return (*shared)(pf::makeError("the server refused the inquiry: " + text));
            (*shared)(text);
        },
        [shared](const pf::net::NetError& error) { (*shared)(pf::makeError(error.description())); });
    if (!task) (*shared)(pf::makeError("the transport refused the request (already in flight)"));
}

}  // namespace sim

/*
 * Builds one balance inquiry, posts it through the application's own network layer and turns
 * whatever comes back into a single result: the reply's text, or an error that says why there is
 * none. The check of the reply stands apart from the posting, so it can be run on a Reply alone.
 */
#include "sim/round_trip.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

using namespace Townpass;

namespace sim {

pf::Result<BalanceReply> parseBalanceReply(const Townpass::Reply& reply) {
    if (!reply.isObject()) return Townpass::replyError(kBalanceInquiryMethod, "the reply did not open");
    // The secrets are taken out before the result is looked at, so the refusal's message and the
    // accepted text both carry the redacted form.
    const std::string text = pf::redactSecrets(reply.value()->dump());
    if (reply.result() != "OK") return Townpass::replyError(kBalanceInquiryMethod, "the server refused the inquiry: " + text);
    return BalanceReply{text};
}

void postBalanceInquiry(std::function<void(pf::Result<std::string> reply)> done) {
    JSON request = Network::requestEnvelope(kBalanceInquiryMethod, JSON{{"clazz", "BalQuyReq"},
                                                                        {"cardNo", "3104000012345678"},
                                                                        {"pwd", ""},
                                                                        {"quyType", "1"},
                                                                        {"userId", Townpass::currentUserID()}});
    // The two closures below and the refusal after them need the one callback, so it is held in
    // shared ownership rather than moved into either.
    auto shared = std::make_shared<std::function<void(pf::Result<std::string>)>>(std::move(done));
    auto task = Network::POST(
        pf::env().get<AppSettings>().operatorJSONEndpoint(), request,
        [shared](const Townpass::Reply& reply) {
            auto balance = parseBalanceReply(reply);
            if (!balance) return (*shared)(pf::makeError(balance.error().message));
            (*shared)(balance->text);
        },
        [shared](const pf::net::NetError& error) { (*shared)(pf::makeError(error.description())); });
    if (!task) (*shared)(pf::makeError("the transport refused the request (already in flight)"));
}

}  // namespace sim

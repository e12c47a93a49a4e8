/*
 * Asks the application store which version it publishes for this application and digs the version
 * text out of the JSON reply. The request goes out through a client made for that one lookup, and
 * its answer passes through the parser before it reaches the caller's callback. Any failure on the
 * way, from an unset base to a reply of another shape, ends as an empty optional.
 */
#include "app/account_cards/StoreLookup.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Network.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/net/network_services.h"
#include "platform/net/url.h"

namespace Townpass::account_cards {

std::optional<std::string> parseStoreLookup(std::string_view body) {
    auto reply = jsonFromData(body);
    if (!reply || !reply->is_object()) return std::nullopt;
    auto count = reply->find("resultCount");
    // The count has to be a JSON integer: 1 passes, while 1.0, "1" and 0 all give none.
    // {"resultCount":1,"results":[{"version":"2.3"}]} yields "2.3".
    if (count == reply->end() || !count->is_number_integer() || count->get<long long>() != 1) return std::nullopt;
    auto results = reply->find("results");
    if (results == reply->end() || !results->is_array() || results->empty() || !results->front().is_object())
        return std::nullopt;
    auto version = results->front().find("version");
    if (version == results->front().end() || !version->is_string()) return std::nullopt;
    return version->get<std::string>();
}

std::shared_ptr<pf::net::DataTask> lookUpStoreVersion(std::function<void(std::optional<std::string>)> done) {
    const std::string base = pf::env().get<AppSettings>().storeLookupBase;
    // Without a base `done` runs before this function returns, and the caller gets a null task.
    if (base.empty()) {
        done(std::nullopt);
        return nullptr;
    }
    pf::net::Request request;
    request.method = "GET";
    // The base is joined as it stands, so it must already end with its slash.
    request.url = base + "lookup?bundleId=" + pf::net::percentEncode(pf::Bundle::main().identifier);
    request.secretBearing = false;  // the bundle identifier only: the store may be plain http
    Network::applyRequestLimits(request);
    // Not the operator's road (no envelope, no session): an unhooked client, shown as network activity while out.
    auto client = pf::net::SessionClient::create({.hooked = false});
    pf::net::ActivityIndicator::shared().taskStarted();
    auto task = client->dataTask(std::move(request), [client, done = std::move(done)](const pf::net::DataResult& result) {
        // Comes before every return below, so that the taskStarted() above is matched on failures
        // too.
        pf::net::ActivityIndicator::shared().taskEnded();
        client->finishTasksAndInvalidate();
        if (!result) {
            pf::log("store lookup: " + result.error().description());
            return done(std::nullopt);
        }
        const auto& object = result->object;
        if (!object || !object->is_binary()) return done(std::nullopt);
        const auto& bytes = object->get_binary();
        done(parseStoreLookup(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    });
    task->resume();
    return task;
}

}  // namespace Townpass::account_cards

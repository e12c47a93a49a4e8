/*
 * Sets the simulated handset's time zone and position from the sandbox city's constants, and puts
 * a gate before web page loading: the installed fetcher asks withinReach about http and https
 * addresses, then either fails the load or hands it to fetchWebPage.
 */
#include "sim/handset.h"

#include "platform/foundation/dates.h"
#include "platform/location/location.h"
#include "platform/net/url.h"
#include "platform/services/web_pages.h"
#include "platform/ui/web_view.h"
#include "sandbox/city.h"

namespace sim {

void placeInCity(pf::Environment& env, bool knowsPosition) {
    // The zone is set even when the handset starts without a position; it is a fixed offset, so no
    // daylight saving shifts it.
    env.setTimeZone(pf::TimeZone::fromOffset(sandbox::city::kUtcOffset));
    if (knowsPosition)
        pf::location::LocationService::shared().setPosition(
            {sandbox::city::kHandsetLatitude, sandbox::city::kHandsetLongitude});
}

bool withinReach(const std::string& url, const std::string& server) {
    const auto address = pf::net::URL::parse(url);
    if (!address || (address->scheme != "http" && address->scheme != "https")) return false;
    if (address->host == "127.0.0.1" || address->host == "localhost" || address->host == "[::1]") return true;
    if (server.empty()) return false;
    const auto base = pf::net::URL::parse(server);
    // A server text that does not parse leaves only the local addresses within reach.
    return base && address->isUnder(*base);
}

void installWebPageFetcher(std::string server, std::function<void(const std::string& url)> told) {
    // The fetcher is kept after this call returns, so it owns server and told rather than
    // referring to them.
    pf::ui::WebView::setFetcher([server = std::move(server), told = std::move(told)](
                                    const std::string& url, std::function<void(pf::Result<std::string>)> done) {
        const bool web = url.starts_with("http://") || url.starts_with("https://");
        if (web && !withinReach(url, server)) {
            if (told) told(url);
            // A refusal must also call done, or the page would wait for an answer that never
            // comes.
            done(pf::makeError("the simulated handset opens no address outside the sandbox: " + url, -1004,
                               pf::ErrorDomain::Network));
            return;
        }
        pf::services::fetchWebPage(url, std::move(done));
    });
}

}  // namespace sim

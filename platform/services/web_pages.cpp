#include "platform/services/web_pages.h"

#include <nlohmann/json.hpp>

#include "platform/net/http.h"
#include "platform/ui/web_view.h"

namespace pf::services {

void fetchWebPage(const std::string& url, std::function<void(Result<std::string>)> done) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
        done(makeError("not a web address: " + url, -1002, ErrorDomain::Network));
        return;
    }
    // Unhooked: the operator's request hook adds its session cookie, which is not a page's to send.
    auto client = net::SessionClient::create(net::SessionConfig{false});
    net::Request request;
    request.method = "GET";
    request.url = url;
    request.maxReplyBytes = ui::kMaxWebPageBytes;
    // The page asks for nothing of the user's: it may come over http, as a browser fetches it.
    request.secretBearing = false;
    auto task = client->dataTask(std::move(request), [done = std::move(done)](const net::DataResult& result) {
        if (!result) {
            done(makeError(result.error().description(), result.error().code, ErrorDomain::Network));
            return;
        }
        const net::Object& object = result->object;
        if (!object || !object->is_binary()) {
            done(makeError("no page in the reply", -1, ErrorDomain::Network));
            return;
        }
        const auto& binary = object->get_binary();
        done(std::string(binary.begin(), binary.end()));
    });
    task->resume();
    client->finishTasksAndInvalidate();
}

void installWebPageFetcher() { ui::WebView::setFetcher(fetchWebPage); }

}  // namespace pf::services

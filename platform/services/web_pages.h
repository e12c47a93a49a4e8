// The device's fetch of web pages: what the web view stand-in loads a page's address from, as a handset's browser
// engine fetches it over the network. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/result.h"

namespace pf::services {

// Fetches the page at `url` (a GET, redirects not followed, no cookie, the certificate verified, http or https, the
// reply at most pf::ui::kMaxWebPageBytes) and calls `done` once on the main run loop with its text or an error (a
// transport failure, a status outside 200..299, a larger reply, an address of another scheme).
void fetchWebPage(const std::string& url, std::function<void(Result<std::string>)> done);

// Makes fetchWebPage the web views' fetcher in the current environment.
void installWebPageFetcher();

}  // namespace pf::services

// The application store's lookup: the version the store publishes for this application.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http.h"

namespace Townpass::account_cards {

// The published version in a lookup reply: "results"[0]."version" when "resultCount" is the integer 1; none for
// anything else (no JSON object within the reply bounds, another count, no version text).
std::optional<std::string> parseStoreLookup(std::string_view body);

// Asks the store's "lookup" service (the settings' storeLookupBase) for the version it publishes under the bundle's
// identifier. `done` runs once, on the main loop, with that version, or none when the store did not answer or
// answered otherwise. The request carries nothing of the user's (no session cookie, no token).
std::shared_ptr<pf::net::DataTask> lookUpStoreVersion(std::function<void(std::optional<std::string>)> done);

}  // namespace Townpass::account_cards

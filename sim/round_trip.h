// One real round trip through the application's server road: a balance inquiry ("card.bal.query"), sealed,
// posted to the operator server in use, opened and checked. The simulator's `roundtrip` command.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/result.h"

namespace sim {

// Posts the inquiry. `done` runs once on the main queue: with the reply (secret fields redacted) when the server
// answered "OK", else with why the inquiry failed. Nothing is posted, and `done` runs at once with an error, when
// the transport refuses the request.
void postBalanceInquiry(std::function<void(pf::Result<std::string> reply)> done);

}  // namespace sim

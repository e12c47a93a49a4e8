// One real round trip through the application's server road: a balance inquiry ("card.bal.query"), sealed,
// posted to the operator server in use, opened and checked. The simulator's `roundtrip` command.
#pragma once

#include <functional>
#include <string>

#include "app/Classes/Common/Reply.h"
#include "platform/foundation/result.h"

namespace sim {

inline constexpr const char* kBalanceInquiryMethod = "card.bal.query";

// The "card.bal.query" reply, accepted only when its "result" is "OK".
struct BalanceReply {
    std::string text;  // the whole reply as JSON text, secret fields redacted
};
pf::Result<BalanceReply> parseBalanceReply(const Townpass::Reply& reply);

// Posts the inquiry. `done` runs once on the main queue: with the reply (secret fields redacted) when the server
// answered "OK", else with why the inquiry failed. Nothing is posted, and `done` runs at once with an error, when
// the transport refuses the request.
void postBalanceInquiry(std::function<void(pf::Result<std::string> reply)> done);

}  // namespace sim

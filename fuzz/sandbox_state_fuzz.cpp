// Feeds arbitrary bytes to the sandbox's state file reader: the bounded parser, then each part's reader as the
// sandbox restores them at start. Nothing may crash, hang or take unbounded memory; a part that is taken is
// written back as it was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sandbox/account_service.h"
#include "sandbox/feedback_service.h"
#include "sandbox/operator_server.h"
#include "sandbox/order_service.h"
#include "sandbox/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static sandbox::AccountService accounts;
    static sandbox::OrderService orders{sandbox::PaymentKeyPair{}};
    static sandbox::FeedbackService feedback;
    static sandbox::OperatorServer server{sandbox::Keys{}};
    auto state = sandbox::parseState(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!state) return 0;
    auto part = [&](const char* name) {
        auto member = state->find(name);
        return member == state->end() ? sandbox::Json() : *member;
    };
    const auto roundTrip = [](auto& service, const sandbox::Json& kept, auto save, auto restore) {
        if (!restore(service, kept)) return;
        const sandbox::Json saved = save(service);
        if (!restore(service, saved) || save(service) != saved) std::abort();
    };
    roundTrip(accounts, part("accounts"), [](auto& s) { return s.state(); },
              [](auto& s, const sandbox::Json& j) { return s.restore(j); });
    roundTrip(orders, part("orders"), [](auto& s) { return s.state(); },
              [](auto& s, const sandbox::Json& j) { return s.restore(j); });
    roundTrip(feedback, part("feedback"), [](auto& s) { return s.state(); },
              [](auto& s, const sandbox::Json& j) { return s.restore(j); });
    roundTrip(server, part("sessions"), [](auto& s) { return s.sessionState(); },
              [](auto& s, const sandbox::Json& j) { return s.restoreSessions(j); });
    return 0;
}

/*
 * Ties the services and the server's sessions to one state file: it registers how each part is
 * saved and restored, loads the file, and only then lets changes trigger saving.
 */
#include "sandbox/operator_state.h"

#include "sandbox/account_service.h"
#include "sandbox/feedback_service.h"
#include "sandbox/order_service.h"

namespace sandbox {

pf::Result<StateFile::Found> keepOperatorState(StateFile& file, SealedServer& server, AccountService& accounts,
                                               OrderService& orders, FeedbackService& feedback,
                                               std::string* setAsideTo) {
    file.add({"accounts", [&] { return accounts.state(); }, [&](const Json& j) { return accounts.restore(j); }});
    file.add({"orders", [&] { return orders.state(); }, [&](const Json& j) { return orders.restore(j); }});
    file.add({"feedback", [&] { return feedback.state(); }, [&](const Json& j) { return feedback.restore(j); }});
    file.add({"sessions", [&] { return server.sessionState(); },
              [&](const Json& j) { return server.restoreSessions(j); }});
    auto found = file.load(setAsideTo);
    if (!found) return found;
    // A failed load has already returned here, so no change is saved through these callbacks after
    // it. The four sources share one saver.
    auto save = file.saver();
    accounts.onChange(save);
    orders.onChange(save);
    feedback.onChange(save);
    server.onSessionsChanged(save);
    return found;
}

}  // namespace sandbox

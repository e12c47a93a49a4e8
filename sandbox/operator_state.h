// The operator server's state kept in the sandbox's state file: the accounts, the orders, the feedback and the
// signed-in sessions, each a part of the file (see state_file.h).
#pragma once

#include <string>

#include "platform/foundation/result.h"
#include "sandbox/operator_server.h"
#include "sandbox/state_file.h"

namespace sandbox {

class AccountService;
class FeedbackService;
class OrderService;

// Keeps the operator server's state in `file`: the parts of `accounts` ("accounts"), `orders` ("orders"),
// `feedback` ("feedback") and the server's signed-in sessions ("sessions"). Restores them from the file (see
// StateFile::load), then saves after each change. The file and the services must outlive the server's serving.
pf::Result<StateFile::Found> keepOperatorState(StateFile& file, SealedServer& server, AccountService& accounts,
                                               OrderService& orders, FeedbackService& feedback,
                                               std::string* setAsideTo = nullptr);

}  // namespace sandbox

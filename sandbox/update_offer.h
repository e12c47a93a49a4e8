// The update offer of the operator's server configuration ("base.cfg"). The fixture's configuration offers no
// update (its "versCode", the newest build, is 0); a sandbox started to show the offer answers it with a build
// above any the handset has, a change log and the download page.
#pragma once

#include <string>

#include "platform/foundation/result.h"
#include "sandbox/operator_server.h"

namespace sandbox {

// Above any build number the handset has.
inline constexpr const char* kOfferedBuild = "999999";

// Answers "base.cfg" with the configuration of "base.cfg.json" in `operatorFixtures`, offering an update.
pf::Result<void> offerUpdate(SealedServer& server, const std::string& operatorFixtures);

}  // namespace sandbox

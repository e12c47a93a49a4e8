// The operator's server configuration ("base.cfg"): the fixture's, with the city's merchant areas ("mchRegionLst",
// sandbox/city.h). The fixture's configuration offers no update (its "versCode", the newest build, is 0); a sandbox
// started to show the offer answers it with a build above any the handset has, a change log and the download page.
#pragma once

#include <string>

#include "platform/foundation/result.h"
#include "sandbox/operator_server.h"

namespace sandbox {

// Above any build number the handset has.
inline constexpr const char* kOfferedBuild = "999999";

// Answers "base.cfg" with the configuration of "base.cfg.json" in `operatorFixtures` and the city's merchant
// areas, offering an update when `offersUpdate`.
pf::Result<void> serveConfiguration(SealedServer& server, const std::string& operatorFixtures, bool offersUpdate);

}  // namespace sandbox

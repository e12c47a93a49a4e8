// Where the simulated handset is and the time zone it keeps: in the sandbox's city (sandbox/city.h). It stands a few
// hundred metres from the centre, so that the branch map and the nearby lists opened from where it is find what lies
// around (unless it is to start without a position), and it keeps the city's zone, in which the operator dates what
// it makes: the handset shows those dates as they come and takes their day for its own.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/environment.h"

namespace sim {

void placeInCity(pf::Environment& env, bool knowsPosition);

// Whether the handset opens `url`: an http or https address on this machine (the sandbox's servers), or under
// `server`, the operator server the simulator was started with (none when empty).
bool withinReach(const std::string& url, const std::string& server);

// The web views fetch their pages over the network, as a handset's do, but only within reach as above: an address
// elsewhere (a page that links outward) is not fetched; `told` hears it (the simulator says so), and the page fails
// as one that cannot be reached.
void installWebPageFetcher(std::string server, std::function<void(const std::string& url)> told);

}  // namespace sim

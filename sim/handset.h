// Where the simulated handset is and the time zone it keeps: in the sandbox's city (sandbox/city.h). It stands a few
// hundred metres from the centre, so that the branch map and the nearby lists opened from where it is find what lies
// around (unless it is to start without a position), and it keeps the city's zone, in which the operator dates what
// it makes: the handset shows those dates as they come and takes their day for its own.
#pragma once

#include "platform/foundation/environment.h"

namespace sim {

void placeInCity(pf::Environment& env, bool knowsPosition);

}  // namespace sim

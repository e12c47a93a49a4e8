#include "sim/handset.h"

#include "platform/foundation/dates.h"
#include "platform/location/location.h"
#include "sandbox/city.h"

namespace sim {

void placeInCity(pf::Environment& env, bool knowsPosition) {
    env.setTimeZone(pf::TimeZone::fromOffset(sandbox::city::kUtcOffset));
    if (knowsPosition)
        pf::location::LocationService::shared().setPosition(
            {sandbox::city::kHandsetLatitude, sandbox::city::kHandsetLongitude});
}

}  // namespace sim

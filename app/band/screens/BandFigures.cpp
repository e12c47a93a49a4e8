/*
 * Reads one day's walking, running and sleep from the band store anew on each call, keeping
 * nothing between calls. Kilocalories come from the store's own formula, fed with the current band
 * user's weight.
 */
#include "app/band/screens/BandFigures.h"

#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/environment.h"

namespace Townpass::band {

DayActivity dayActivity(const std::string& day) {
    const auto& store = pf::env().get<SmartBandDBHander>();
    DayActivity out;
    out.walkSteps = store.sumWalkStepsInDate(day);
    out.runSteps = store.sumRunStepsInDate(day);
    out.walkDistance = store.sumWalkDistanceInDate(day);
    out.runDistance = store.sumRunDistanceInDate(day);
    out.walkDuration = store.sumWalkDurationInDate(day);
    out.runDuration = store.sumRunDurationInDate(day);
    return out;
}

NightSleep nightSleep(const std::string& day) {
    const auto& store = pf::env().get<SmartBandDBHander>();
    NightSleep out;
    const std::vector<std::string> night = store.getUpTimeAndGotoBedTimeForDate(day);
    std::string from, to;
    // An answer of fewer than four strings leaves both times and the window empty; the two sums
    // below are still asked for, with that empty window.
    if (night.size() >= 4) {
        out.bedTime = night[0];
        out.getUpTime = night[1];
        from = night[2];
        to = night[3];
    }
    out.light = store.sumLightSleepTimeFromTime(from, to);
    out.deep = store.sumDeepSleepTimeFromTime(from, to);
    return out;
}

std::int64_t bandUserWeight() {
    const auto& user = SmartBandHandler::sharedInstance().curUser;
    return user ? user->userWeight : SmartBandUser().userWeight;
}

float caloriesOf(std::int64_t seconds, std::int64_t metres) {
    return SmartBandDBHander::calcUserCaroli(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(metres),
                                             static_cast<std::int32_t>(bandUserWeight()));
}

// Only a whole of exactly 0 is caught, and the result is not clamped: 30 of 120 gives 25, 150 of
// 100 gives 150.
float percentOf(float part, float whole) { return whole == 0.0f ? 0.0f : part * 100.0f / whole; }

}  // namespace Townpass::band

// Sleep classification: finds long quiet runs with the right amount of small movement in a time-ordered series
// of band records and marks them light or deep sleep; everything else becomes walk, run or rest.
#pragma once

#include <cstdint>
#include <vector>

#include "app/band/data/SportData.h"

namespace Townpass::band {

namespace SleepAnalysisTool {

// Record types of the scan.
enum RecordType : int { Quiet = 0, Movement = 1, Activity = 2 };

// A new classified list in the same order; the input is not changed. States on the way in: 4, 5 and 6 count as
// rest, 3 as walk. On the way out: 1 walk, 2 run, 3 walk inside sleep, 4 light sleep, 5 deep sleep, 6 rest.
std::vector<SportData> calcSleep(const std::vector<SportData>& records);
// Gives 2 steps to a step-less record that comes right before a walk or run record.
void fix_sport_data(std::vector<SportData>& records);
// The scan type of a record, given the current quiet streak.
int getType(const SportData& record, std::int32_t sleep_count);
// Reclassifies records beg...end in place when the run qualifies as sleep.
void analyzeSleep(std::vector<SportData>& records, std::int32_t beg, std::int32_t end);

}  // namespace SleepAnalysisTool

}  // namespace Townpass::band

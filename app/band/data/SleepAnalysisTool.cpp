/*
 * Finds sleep in a time-ordered series of band records by looking for long stretches with few
 * steps. calcSleep works on its own copy: it folds incoming states back to rest or walk, lets
 * fix_sport_data repair steps, then scans once, growing a run from beg to end as getType judges
 * the records. A finished run goes to analyzeSleep, which rewrites states in place. The repair
 * must come before the scan, because getType takes a rest record without steps for Activity.
 */
#include "app/band/data/SleepAnalysisTool.h"

namespace Townpass::band {

namespace SleepAnalysisTool {

int getType(const SportData& r, std::int32_t a) {
    const std::int64_t s = r.state;
    const std::int64_t p = r.steps;
    const std::int64_t d = r.duration;
    const std::int64_t q = r.distance / 100;
    if (s == SportStateRun) return Activity;
    if (s == SportStateWalk || s == SportStateSleepActive) {
        if (p > 39 || d > 60) return Activity;
        return Movement;
    }
    if (d >= 7200 || p == 0 || p > 7) return Activity;
    if (d < 1500) {
        // For a 500 s record with 5 steps, q of 1 gives 6 and Quiet, q of 3 gives 8 and Movement,
        // q of 6 gives 11 and Activity. From 600 s on it is Quiet whatever q is.
        if (p < 4 || p + q < 7 || d > 599) return Quiet;
        if (p + q > 10) return Activity;
        return Movement;
    }
    if (a > 0 || p < 4) return Quiet;
    if (p + q > 6) return Movement;
    return Quiet;
}

void fix_sport_data(std::vector<SportData>& records) {
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::int32_t s = records[i].state;
        if ((s == SportStateWalk || s == SportStateRun || s == SportStateSleepActive) && records[i - 1].steps == 0)
            records[i - 1].steps = 2;
    }
}

void analyzeSleep(std::vector<SportData>& records, std::int32_t beg, std::int32_t end) {
    if (beg < 0 || end < 0 || beg > end || static_cast<std::size_t>(end) >= records.size()) return;
    const std::uint32_t span = records[end].startTime + records[end].duration - records[beg].startTime;
    if (span < 2700) return;
    std::uint64_t sum = 0;
    for (std::int32_t i = beg; i <= end; ++i) {
        const std::int32_t s = records[i].state;
        if (s != SportStateWalk && s != SportStateRun && s != SportStateSleepActive) sum += records[i].steps;
    }
    if (sum < 1) return;
    // Whole seconds per step: 28800 s with 100 steps gives 288 and passes; with 300 steps it gives
    // 96 and the run keeps its states.
    const std::uint64_t perStep = span / sum;
    if (perStep < 120 || perStep > 1000) return;
    for (std::int32_t i = beg; i <= end; ++i) {
        SportData& r = records[i];
        if (r.state == SportStateWalk || r.state == SportStateSleepActive)
            r.state = SportStateSleepActive;
        else if (r.state != SportStateRun)
            r.state = r.duration < 900 ? SportStateLightSleep : SportStateDeepSleep;
    }
}

std::vector<SportData> calcSleep(const std::vector<SportData>& input) {
    std::vector<SportData> records;
    records.reserve(input.size());
    for (const SportData& in : input) {
        SportData r;
        r.duration = in.duration;
        r.startTime = in.startTime;
        r.distance = in.distance;
        r.steps = in.steps;
        r.state = in.state;
        if (r.state == SportStateLightSleep || r.state == SportStateDeepSleep || r.state == SportStateAwake)
            r.state = SportStateRest;
        else if (r.state == SportStateSleepActive)
            r.state = SportStateWalk;
        records.push_back(r);
    }
    fix_sport_data(records);

    std::uint16_t length = 0, streak = 0, interruptions = 0;
    std::int32_t beg = 0, end = 0;
    for (std::size_t j = 0; j < records.size(); ++j) {
        const int t = getType(records[j], streak);
        const auto index = static_cast<std::int32_t>(j);
        if (t == Quiet) {
            const bool wasEmpty = length == 0;
            if (wasEmpty) {
                beg = index;
                streak = 1;
            } else {
                ++streak;
            }
            ++length;
            // The end moves on after four Quiet records in a row, or two once the run holds six,
            // so a lone Quiet record after a break does not stretch the sleep.
            const bool settled = streak > 3 || (length > 5 && streak > 1);
            if (wasEmpty || settled) end = index;
            if (settled) interruptions = 0;
        } else {
            ++interruptions;
            // A run shorter than five is dropped at its first break, so one that survives began
            // with five Quiet records in a row.
            if (length < 5) {
                length = streak = 0;
            } else if (interruptions > 3 || t == Activity) {
                analyzeSleep(records, beg, end);
                length = streak = 0;
            } else {
                // Movement keeps the run open, but getType sees a streak of 0 for the next record.
                streak = 0;
            }
        }
    }
    if (length >= 5) analyzeSleep(records, beg, end);
    for (SportData& r : records)
        if (r.state == SportStateRest) r.state = SportStateAwake;
    return records;
}

}  // namespace SleepAnalysisTool

}  // namespace Townpass::band

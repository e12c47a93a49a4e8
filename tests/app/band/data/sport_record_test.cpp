// The sport record's three forms, and the sleep classification over series of records.
#include <gtest/gtest.h>

#include "app/band/data/SleepAnalysisTool.h"
#include "app/band/data/SportData.h"
#include "band_data_fixture.h"

namespace Townpass::band {

namespace {

using band_data_testing::BandDataTest;

class SportRecordTest : public BandDataTest {};

TEST_F(SportRecordTest, BandBytesGiveStartAndDuration) {
    struct Case {
        pf::Bytes bytes;  // the record and the next record's offset
        std::uint32_t start, duration, state, steps, distance;
    };
    const std::vector<Case> cases = {
        {{0x10, 0x00, 0x01, 25, 18, 0xEE, 0x4C, 0x00}, 1462000016, 60, 1, 25, 18},
        // A next offset below the record's own wraps on 32 bits.
        {{0x4C, 0x00, 0x00, 3, 1, 0x00, 0x10, 0x00}, 1462000076, 0xFFFFFFC4u, 0, 3, 1},
    };
    for (const auto& c : cases) {
        const SportData r = SportData::initWithData(c.bytes.data(), 1462000000);
        EXPECT_EQ(r.startTime, c.start);
        EXPECT_EQ(r.duration, c.duration);
        EXPECT_EQ(r.state, static_cast<std::int32_t>(c.state));
        EXPECT_EQ(r.steps, c.steps);
        EXPECT_EQ(r.distance, c.distance);
        EXPECT_EQ(r.itemId, 0u);
        EXPECT_EQ(r.startTimeStr, "");
    }
}

TEST_F(SportRecordTest, RecordMapReadsStartAsGmtWhateverTheZone) {
    const SportData r = SportData::initWithServerDictionay(
        pf::Dict{{"start_time", "2016-05-01 08:30:00"}, {"state", "2"}, {"duration", 60}, {"step", "25"},
                 {"distance", 18.0}, {"id", 9}, {"stepsPart", 4}, {"start_time_time", 5}});
    EXPECT_EQ(r.startTime, 1462091400u);
    EXPECT_EQ(r.startTimeStr, "2016-05-01 08:30:00");
    EXPECT_EQ(r.state, 2);
    EXPECT_EQ(r.duration, 60u);
    EXPECT_EQ(r.steps, 25u);
    EXPECT_EQ(r.distance, 18u);
    EXPECT_EQ(r.itemId, 9u);
    EXPECT_EQ(r.stepsPart, 4u);
    for (const pf::Dict& map : {pf::Dict{}, pf::Dict{{"start_time", "2016/05/01 08:30"}}})
        EXPECT_EQ(SportData::initWithServerDictionay(map).startTime, 0u);
}

TEST_F(SportRecordTest, DistancePartSurvivesItsOwnMap) {
    SportData r;
    r.distancePart = 33;
    // The record's own map carries "distancePart"; the band cloud's carries "distancePart " (with a blank), which
    // decides when both are there. Mended: the value used to be lost on the record's own round trip.
    EXPECT_EQ(SportData::initWithServerDictionay(r.toServerParams()).distancePart, 33u);
    EXPECT_EQ(SportData::initWithServerDictionay(pf::Dict{{"distancePart ", 7}}).distancePart, 7u);
    EXPECT_EQ(SportData::initWithServerDictionay(pf::Dict{{"distancePart", 5}, {"distancePart ", 7}}).distancePart, 7u);
}

TEST_F(SportRecordTest, ServerFormHasThirteenKeysAndTheUsersId) {
    SportData r;
    const pf::Dict anonymous = r.toServerParams();
    EXPECT_EQ(anonymous.size(), 13u);
    EXPECT_EQ(anonymous.find("start_time")->stringOr(), "1970-01-01 00:00:00");
    EXPECT_EQ(*anonymous.find("start_time_time"), pf::Value(0));
    EXPECT_EQ(*anonymous.find("user_id"), pf::Value(0));
    EXPECT_EQ(*anonymous.find("device_id"), pf::Value(2147483647));

    signIn(20168);
    r.startTime = 1462091400;
    r.state = SportStateDeepSleep;
    const pf::Dict map = r.toServerParams();
    EXPECT_EQ(map.find("start_time")->stringOr(), "2016-05-01 08:30:00");
    EXPECT_EQ(*map.find("user_id"), pf::Value(20168));
    EXPECT_EQ(*map.find("state"), pf::Value(5));
    for (const char* key : {"duration", "distance", "step", "day_index", "stepsPart", "distancePart", "is_sleep", "id"})
        EXPECT_TRUE(map.contains(key)) << key;
}

// ---- sleep classification

SportData rec(std::int32_t state, std::uint32_t start, std::uint32_t duration, std::uint32_t steps,
              std::uint32_t distance = 0) {
    SportData r;
    r.state = state;
    r.startTime = start;
    r.duration = duration;
    r.steps = steps;
    r.distance = distance;
    return r;
}

TEST_F(SportRecordTest, RecordTypeRuleTable) {
    using namespace SleepAnalysisTool;
    struct Case {
        std::int32_t state;
        std::uint32_t duration, steps, distance;
        std::int32_t streak;
        int type;
    };
    const std::vector<Case> cases = {
        {2, 60, 0, 0, 0, Activity},         {1, 60, 40, 0, 0, Activity},     {3, 61, 5, 0, 0, Activity},
        {1, 60, 39, 0, 0, Movement},        {0, 7200, 3, 0, 0, Activity},    {0, 600, 0, 0, 0, Activity},
        {0, 600, 8, 0, 0, Activity},        {0, 300, 3, 0, 0, Quiet},        {0, 300, 6, 0, 0, Quiet},
        {0, 600, 7, 900, 0, Quiet},         {0, 599, 7, 400, 0, Activity},   {0, 599, 7, 300, 0, Movement},
        {5, 1500, 5, 0, 1, Quiet},          {4, 1500, 3, 9900, 0, Quiet},    {6, 1500, 5, 200, 0, Movement},
        {0, 1500, 5, 100, 0, Quiet},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getType(rec(c.state, 0, c.duration, c.steps, c.distance), c.streak), c.type)
            << "state " << c.state << " duration " << c.duration << " steps " << c.steps << " distance "
            << c.distance << " streak " << c.streak;
}

// A series from quiet records of 600 s and 2 steps (300 s a step: sleep-like), then the given tail.
std::vector<SportData> quietRun(int quiet, const std::vector<std::pair<std::int32_t, std::uint32_t>>& tail = {}) {
    std::vector<SportData> out;
    std::uint32_t t = 1462000000;
    for (int i = 0; i < quiet; ++i, t += 600) out.push_back(rec(SportStateRest, t, 600, 2));
    for (const auto& [state, steps] : tail) {
        out.push_back(rec(state, t, 60, steps));
        t += 60;
    }
    return out;
}

std::vector<std::int32_t> states(const std::vector<SportData>& records) {
    std::vector<std::int32_t> out;
    for (const auto& r : records) out.push_back(r.state);
    return out;
}

TEST_F(SportRecordTest, ScanDropsShortRunsAndAnalysesLongOnes) {
    using SleepAnalysisTool::calcSleep;
    // Four quiet records and a movement: dropped, all rest.
    EXPECT_EQ(states(calcSleep(quietRun(4, {{1, 5}}))), (std::vector<std::int32_t>{6, 6, 6, 6, 1}));
    // Five quiet records and the end of the list: analysed (600 s records are light sleep).
    EXPECT_EQ(states(calcSleep(quietRun(5))), (std::vector<std::int32_t>{4, 4, 4, 4, 4}));
    // Five quiet records survive three movements; the fourth interruption analyses the run before it.
    EXPECT_EQ(states(calcSleep(quietRun(5, {{1, 5}, {1, 5}, {1, 5}, {1, 5}}))),
              (std::vector<std::int32_t>{4, 4, 4, 4, 4, 1, 1, 1, 1}));
    // An activity record analyses the run at once.
    EXPECT_EQ(states(calcSleep(quietRun(6, {{2, 90}}))), (std::vector<std::int32_t>{4, 4, 4, 4, 4, 4, 2}));
}

TEST_F(SportRecordTest, RunsQualifyBySpanAndStepDensity) {
    using SleepAnalysisTool::calcSleep;
    // 5 x 500 s: a span of 2500 s stays rest.
    std::vector<SportData> shortRun;
    for (int i = 0; i < 5; ++i) shortRun.push_back(rec(0, 1000 + 500 * i, 500, 2));
    EXPECT_EQ(states(calcSleep(shortRun)), (std::vector<std::int32_t>(5, 6)));
    // Too restless: 5 x 600 s with 7 steps each is 85 s a step.
    std::vector<SportData> restless;
    for (int i = 0; i < 5; ++i) restless.push_back(rec(0, 1000 + 600 * i, 600, 7));
    EXPECT_EQ(states(calcSleep(restless)), (std::vector<std::int32_t>(5, 6)));
    // Too still: 5 x 1500 s with 1 step each is 1500 s a step.
    std::vector<SportData> still;
    for (int i = 0; i < 5; ++i) still.push_back(rec(0, 1000 + 1500 * i, 1500, 1));
    EXPECT_EQ(states(calcSleep(still)), (std::vector<std::int32_t>(5, 6)));
    // Long quiet records are deep sleep; a walk inside the run becomes walk-in-sleep.
    std::vector<SportData> night;
    for (int i = 0; i < 5; ++i) night.push_back(rec(5, 1000 + 900 * i, 900, 3));
    night.push_back(rec(1, 5500, 60, 5));
    for (int i = 0; i < 3; ++i) night.push_back(rec(4, 5560 + 900 * i, 900, 3));
    night.push_back(rec(0, 8260, 899, 3));
    EXPECT_EQ(states(calcSleep(night)), (std::vector<std::int32_t>{5, 5, 5, 5, 5, 3, 5, 5, 5, 4}));
}

TEST_F(SportRecordTest, StepRepairBeforeAWalkAndInputLeftAlone) {
    std::vector<SportData> input{rec(0, 0, 600, 0), rec(1, 600, 60, 10), rec(0, 660, 600, 0)};
    const auto out = SleepAnalysisTool::calcSleep(input);
    EXPECT_EQ(out[0].steps, 2u);
    EXPECT_EQ(out[2].steps, 0u);
    EXPECT_EQ(input[0].steps, 0u);
    EXPECT_EQ(input[0].state, 0);
}

}  // namespace

}  // namespace Townpass::band

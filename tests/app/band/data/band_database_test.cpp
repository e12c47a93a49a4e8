// The band database on a real file: its tables and their set-up and migration, the routing of band and cloud
// records, the upload marks, day and sleep sums with the day-summary cache, the sleep passes with the GMT+8 day
// bounds, the calories and the top-up records.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <filesystem>

#include "app/band/data/RechargeRecord.h"
#include "app/band/data/SmartBandDBHander.h"
#include "band_data_fixture.h"
#include "support/thread_time.h"

namespace Townpass::band {

namespace {

using band_data_testing::bandRecord;
using band_data_testing::BandDataTest;
namespace fs = std::filesystem;

class BandDatabaseTest : public BandDataTest {
protected:
    void SetUp() override { fs::create_directories(fs::path(databasePath()).parent_path()); }

    void execute(const std::string& sql) {
        auto db = pf::db::Database::open(databasePath(), Townpass::databaseKey(pf::env()));
        ASSERT_TRUE(db);
        ASSERT_TRUE((*db)->execute(sql)) << sql;
    }
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        for (const auto& row : rows(sql)) out.push_back(row.at(0));
        return out;
    }
    // A record of another device, as the band cloud hands it over: stored as it is.
    static SportRecordMap cloudRecord(const std::string& gmtStart, std::int64_t duration, std::int64_t state,
                                      std::int64_t steps, std::int64_t distance = 0) {
        SportRecordMap map = bandRecord(gmtStart, duration, state, steps, distance);
        map.set("device_id", "12");
        map.set("record_id", "r-" + gmtStart);
        return map;
    }
    // Quiet records of 600 s with 2 steps each (a night's light sleep once analysed), GMT starts.
    static std::vector<SportRecordMap> night(double gmtStart, int records) {
        std::vector<SportRecordMap> out;
        for (int i = 0; i < records; ++i)
            out.push_back(bandRecord(pf::formatDate(gmtStart + 600 * i, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt()),
                                     600, SportStateRest, 2));
        return out;
    }
    // Days of ten-minute band records from 2016-05-01 00:00 local: quiet nights, walks and runs.
    static std::vector<SportData> bandDays(int days) {
        std::vector<SportData> out;
        for (int i = 0; i < days * 144; ++i) {
            SportData r;
            r.startTime = 1462032000u + 600u * static_cast<std::uint32_t>(i);
            r.duration = 600;
            const int hour = (i % 144) / 6;
            const bool night = hour < 7 || hour >= 23;
            r.state = night ? SportStateRest : (i % 3 ? SportStateWalk : SportStateRun);
            r.steps = night ? static_cast<std::uint32_t>(i % 4) : static_cast<std::uint32_t>(60 + i % 50);
            r.distance = night ? 16u * static_cast<std::uint32_t>(i % 3) : r.steps;
            out.push_back(r);
        }
        return out;
    }
    static double gmt(const std::string& text) {
        return *pf::parseDate(text, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt());
    }
    static std::string gmtText(double t) { return pf::formatDate(t, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt()); }
};

TEST_F(BandDatabaseTest, FreshFileGetsTheFiveTablesAndTheMarkerAtTheNextSetUp) {
    store().setUp();
    EXPECT_EQ(rows("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY rowid"),
              (std::vector<std::vector<std::string>>{
                  {"kSportsDataTable",
                   "CREATE TABLE kSportsDataTable (record_id text,device_id text,localDate text,start_time text,"
                   "duration text,distance text,state text,step text,user_id text,shortdate text,uploaded text,"
                   "kColumnTimeZoneName text,PRIMARY KEY (device_id,distance,duration,start_time,state,step,user_id,"
                   "kColumnTimeZoneName))"},
                  {"kTempSportsDataTable",
                   "CREATE TABLE kTempSportsDataTable (record_id text,device_id text,localDate text,start_time text,"
                   "duration text,distance text,state text,step text,user_id text,shortdate text,uploaded text,"
                   "PRIMARY KEY (device_id,distance,duration,start_time,state,step,user_id))"},
                  {"OriginalSportsData",
                   "CREATE TABLE OriginalSportsData (device_id text,localDate text,start_time_time text,start_time "
                   "text,duration text,distance text,state text,step text,user_id text,shortdate text,uploaded text,"
                   "PRIMARY KEY (device_id,distance,duration,start_time_time,state,step,user_id))"},
                  {"RechargeListTable",
                   "CREATE TABLE RechargeListTable (cardNo text,cardTradeNo text,serialNo text,status text,tac text, "
                   "uploaded text,PRIMARY KEY (serialNo))"},
                  {"SportDataSummaryTable",
                   "CREATE TABLE SportDataSummaryTable (mac text,date text,timezone text,walksteps text,runsteps "
                   "text, lightsleep text, deepsleep text, walkdistance text,rundistance text,walkduration text,"
                   "runduration text, PRIMARY KEY (mac, date, timezone))"}}));
    EXPECT_TRUE(rows("SELECT * FROM RechargeListTable").empty());

    // A record still waiting at the next set-up is retired with the marker row.
    store().insertRechargeRecord({"3104", "0012", "S1", "2", "TAC"}, false);
    store().setUp();
    EXPECT_EQ(rows("SELECT * FROM RechargeListTable ORDER BY rowid"),
              (std::vector<std::vector<std::string>>{{"3104", "0012", "S1", "2", "TAC", "aa"},
                                                     {"aa", "aa", "aaaaaaaaaaaaaaaa", "aa", "aa", "aa"}}));
    // Once the marker is there, set-ups change nothing.
    store().insertRechargeRecord({"3104", "0013", "S2", "1", ""}, false);
    store().setUp();
    EXPECT_EQ(column("SELECT uploaded FROM RechargeListTable WHERE serialNo='S2'"), std::vector<std::string>{"0"});
}

TEST_F(BandDatabaseTest, OldFileWithoutZoneColumnIsMigrated) {
    fs::copy_file(testing_support::sourcePath("tests/app/band/data/fixtures/SmartBand-old.db"),
                  databasePath());
    store().setUp();

    EXPECT_EQ(rows("SELECT * FROM kSportsDataTable ORDER BY start_time"),
              (std::vector<std::vector<std::string>>{
                  {"", "2147483647", "", "2016-05-01 08:30:00", "600", "400", "1", "520", "20168", "2016-05-01", "1",
                   ""},
                  {"77", "12", "", "2016-05-01 23:10:00", "1800", "0", "5", "3", "20168", "2016-05-01", "1", ""}}));
    EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (std::vector<std::string>{"OriginalSportsData", "RechargeListTable", "SportDataSummaryTable",
                                        "kSportsDataTable", "kTempSportsDataTable"}));
    // Rows without a zone match no query that filters by zone.
    EXPECT_TRUE(store().allDataForDate("2016-05-01").empty());
    // The top-up table was there without its marker: waiting records are retired once, sent ones stay.
    EXPECT_EQ(rows("SELECT serialNo, uploaded FROM RechargeListTable ORDER BY rowid"),
              (std::vector<std::vector<std::string>>{
                  {"S-waiting", "aa"}, {"S-sent", "1"}, {"aaaaaaaaaaaaaaaa", "aa"}}));
    EXPECT_TRUE(store().allUnuploadRechargeRecord().empty());
}

TEST_F(BandDatabaseTest, LeftoverBackupIsRestoredAndZoneColumnIsFoundInAnyCase) {
    execute(
        "CREATE TABLE kSportsDataTable_backup (record_id text,device_id text,localDate text,start_time text,"
        "duration text,distance text,state text,step text,user_id text,shortdate text,uploaded text,"
        "kColumnTimeZoneName text)");
    execute("INSERT INTO kSportsDataTable_backup VALUES ('','12','','2016-05-01 10:00:00','60','50','1','80','1',"
            "'2016-05-01','1','Asia/Shanghai')");
    store().setUp();
    EXPECT_EQ(column("SELECT step FROM kSportsDataTable"), std::vector<std::string>{"80"});
    EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE name='kSportsDataTable_backup'"),
              std::vector<std::string>{});

    execute("DROP TABLE kSportsDataTable");
    execute("CREATE TABLE kSportsDataTable (record_id text,device_id text,start_time text,KCOLUMNTIMEZONENAME text)");
    execute("INSERT INTO kSportsDataTable VALUES ('x','12','2016-05-01 10:00:00','Z')");
    store().setUp();
    EXPECT_EQ(rows("SELECT * FROM kSportsDataTable"),
              (std::vector<std::vector<std::string>>{{"x", "12", "2016-05-01 10:00:00", "Z"}}));
}

TEST_F(BandDatabaseTest, BandRecordsGoRawAndAnalysedOthersGoStraightToTheProcessedTable) {
    signIn();
    store().setUp();
    SportRecordMap noSeconds = bandRecord("2016-05-01 08:40:00", 60, SportStateWalk, 30);
    noSeconds.erase("start_time_time");
    store().insertSportDataFromArray(
        {bandRecord("2016-05-01 08:30:00", 600, SportStateWalk, 520, 400), noSeconds,
         bandRecord("2016-05-01 09:00:00", -1, SportStateWalk, 5), cloudRecord("2016-05-01 10:00:00", 60, 2, 99)},
        false, false);

    EXPECT_EQ(rows("SELECT device_id, start_time_time, start_time, shortdate, uploaded FROM OriginalSportsData "
                   "ORDER BY start_time"),
              (std::vector<std::vector<std::string>>{
                  {"2147483647", "1462091400", "2016-05-01 08:30:00", "2016-05-01", "0"},
                  // Without its seconds, the GMT text is read in the device zone (kept as the band data has it).
                  {"2147483647", "1462063200", "2016-05-01 08:40:00", "2016-05-01", "0"}}));
    // The cloud record as it came, under its local time and zone; the band records as analysed, marked sent.
    EXPECT_EQ(rows("SELECT record_id, device_id, start_time, state, shortdate, uploaded, kColumnTimeZoneName FROM "
                   "kSportsDataTable ORDER BY start_time"),
              (std::vector<std::vector<std::string>>{
                  {"", "2147483647", "2016-05-01 16:30:00", "1", "2016-05-01", "1", "Asia/Shanghai"},
                  {"", "2147483647", "2016-05-01 16:40:00", "1", "2016-05-01", "1", "Asia/Shanghai"},
                  {"r-2016-05-01 10:00:00", "12", "2016-05-01 18:00:00", "2", "2016-05-01", "0", "Asia/Shanghai"}}));

    // The same band record again: one raw row.
    store().insertSportDataFromArray({bandRecord("2016-05-01 08:30:00", 600, SportStateWalk, 520, 400)},
                                                false, false);
    EXPECT_EQ(scalar("SELECT count(*) FROM OriginalSportsData"), "2");
    // Day maps leave rest out and carry five keys.
    const auto day = store().allDataForDate("2016-05-01");
    ASSERT_EQ(day.size(), 3u);
    EXPECT_EQ(day[0].size(), 5u);
    EXPECT_EQ(day[0].find("start_time")->stringOr(), "2016-05-01 16:30:00");
}

// A batch written to a range of the raw table that held nothing is analysed from memory, with the neighbouring
// days read from the file: the processed rows are what an analysis of the file gives.
TEST_F(BandDatabaseTest, ABatchIsAnalysedFromMemoryAsFromTheFile) {
    signIn();
    store().setUp();
    // Four days (GMT+8) of ten-minute records: quiet nights with a few steps, walks and runs by day.
    std::vector<SportRecordMap> first, second;
    for (int i = 0; i < 4 * 144; ++i) {
        const double start = 1462032000 + 600.0 * i;  // 2016-05-01 00:00 local
        const int hour = (i % 144) / 6;
        const bool night = hour < 7 || hour >= 23;
        const std::int64_t state = night ? SportStateRest : (i % 3 ? SportStateWalk : SportStateRun);
        const std::int64_t steps = night ? i % 4 : 60 + i % 50;
        auto record = bandRecord(pf::formatDate(start, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt()), 600, state,
                                 steps, night ? 0 : steps);
        (i < 2 * 144 ? first : second).push_back(std::move(record));
    }
    store().insertSportDataFromArray(first, false, false);
    store().insertSportDataFromArray(second, false, false);

    std::set<std::string> days;
    for (const auto& map : second)
        days.insert(SmartBandDBHander::dayKey(SmartBandDBHander::localTimeText(map.find("start_time")->stringOr())));
    const std::vector<SportData> fromFile = store().analyseDays(days);
    ASSERT_FALSE(fromFile.empty());
    std::vector<std::vector<std::string>> expected;
    for (const SportData& r : fromFile)
        expected.push_back({pf::formatDate(r.startTime, "yyyy-MM-dd HH:mm:ss"), std::to_string(r.state),
                            std::to_string(r.steps)});
    EXPECT_EQ(rows("SELECT start_time, state, step FROM kSportsDataTable WHERE start_time>='" + expected.front()[0] +
                   "' AND start_time<='" + expected.back()[0] + "' ORDER BY start_time"),
              expected);
    std::set<std::string> states;
    for (const auto& row : expected) states.insert(row[1]);
    EXPECT_GE(states.size(), 3u) << "the days have sleep, walks and runs";

    // The windows from memory and the file, record by record.
    SmartBandDBHander::RawBatch batch;
    for (const auto& map : second) batch.records.push_back(SportData::initWithServerDictionay(map));
    batch.first = second.front().find("start_time")->stringOr();
    batch.last = second.back().find("start_time")->stringOr();
    auto db = store().dbQueue(false);
    ASSERT_TRUE(db);
    const std::vector<SportData> fromMemory = store().analyseDays(days, db->get(), &batch);
    ASSERT_EQ(fromMemory.size(), fromFile.size());
    for (std::size_t i = 0; i < fromFile.size(); ++i) {
        EXPECT_EQ(fromMemory[i].startTime, fromFile[i].startTime) << i;
        EXPECT_EQ(fromMemory[i].state, fromFile[i].state) << i;
        EXPECT_EQ(fromMemory[i].steps, fromFile[i].steps) << i;
    }
}

// The sync stores the band's records as they are read (insertBandRecords), without making their record maps: the
// tables must end as storing the maps leaves them, and the same records count as taken.
TEST_F(BandDatabaseTest, BandRecordsAreStoredAsTheirRecordMapsWouldBe) {
    signIn();
    // Two days of ten-minute records from 2016-05-01 00:00 local: quiet nights, walks and runs; one record
    // repeated, one too long to keep (its duration negative as a signed 32-bit number), one with large fields.
    std::vector<SportData> week = bandDays(2);
    week.push_back(week[40]);
    week[7].duration = 0x80000000u;
    week[90].steps = 0xFFFFFFF0u;
    week[90].distance = 0x7FFFFFFFu;
    // The second batch overlaps the first, so its analysis reads the file rather than the batch alone.
    const std::vector<SportData> first(week.begin(), week.begin() + 150);
    const std::vector<SportData> second(week.begin() + 120, week.end());

    const auto tables = [&] {
        return std::make_pair(rows("SELECT * FROM OriginalSportsData ORDER BY rowid"),
                              rows("SELECT * FROM kSportsDataTable ORDER BY start_time, state"));
    };
    const auto fresh = [&] {
        fs::remove(databasePath());
        store().setUp();
    };
    fresh();
    std::vector<bool> typed = store().insertBandRecords(first, false);
    const std::vector<bool> typedAgain = store().insertBandRecords(second, false);
    typed.insert(typed.end(), typedAgain.begin(), typedAgain.end());
    const auto fromRecords = tables();

    fresh();
    const auto maps = [](const std::vector<SportData>& records) {
        std::vector<SportRecordMap> out;
        for (const SportData& r : records) out.push_back(r.toServerParams());
        return out;
    };
    std::vector<bool> mapped = store().insertSportDataFromArray(maps(first), false, false);
    const std::vector<bool> mappedAgain = store().insertSportDataFromArray(maps(second), false, false);
    mapped.insert(mapped.end(), mappedAgain.begin(), mappedAgain.end());

    EXPECT_EQ(typed, mapped);
    EXPECT_EQ(std::count(typed.begin(), typed.end(), true), 2 * 144 - 1) << "the repeat and the overlap are not new";
    EXPECT_FALSE(typed[7]);
    const auto fromMaps = tables();
    EXPECT_EQ(fromRecords.first.size(), 2u * 144 - 1);
    EXPECT_EQ(fromRecords.first, fromMaps.first);
    EXPECT_EQ(fromRecords.second, fromMaps.second);
    std::set<std::string> states;
    for (const auto& row : fromRecords.second) states.insert(row[6]);
    EXPECT_GE(states.size(), 3u) << "the days have sleep, walks and runs";
}

// A band bound again delivers the week the file holds: each record is looked up by its start, in the raw and the
// processed table. Those lookups read every row of the band (the tables' keys begin with the device, then the
// distance), and storing the week again took the sync's main-loop task a third of a second; by their own indexes,
// about what storing it the first time took. An earlier file gets the indexes at its next set-up.
TEST_F(BandDatabaseTest, AWeekStoredAgainIsLookedUpByItsStartsNotByReadingTheBandsRows) {
    signIn();
    store().setUp();
    execute("DROP INDEX OriginalSportsDataAtStart");
    execute("DROP INDEX SportsDataAtStart");
    store().setUp();
    EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name"),
              (std::vector<std::string>{"OriginalSportsDataAtStart", "SportsDataAtStart"}));

    const std::vector<SportData> week = bandDays(14);
    double began = testing_support::threadSeconds();
    const std::vector<bool> first = store().insertBandRecords(week, false);
    const double firstTime = testing_support::threadSeconds() - began;
    began = testing_support::threadSeconds();
    const std::vector<bool> again = store().insertBandRecords(week, false);
    const double againTime = testing_support::threadSeconds() - began;
    EXPECT_EQ(std::count(first.begin(), first.end(), true), 14 * 144);
    EXPECT_EQ(std::count(again.begin(), again.end(), true), 0) << "the same records are not new";
    EXPECT_EQ(scalar("SELECT count(*) FROM OriginalSportsData"), std::to_string(14 * 144));
    EXPECT_LT(againTime, 4 * firstTime) << "first " << firstTime << " s, again " << againTime << " s";
}

TEST_F(BandDatabaseTest, UploadMarksChangeOnlyTheListedRawRows) {
    signIn();
    store().setUp();
    const auto first = bandRecord("2016-05-01 08:30:00", 600, SportStateWalk, 520);
    const auto second = bandRecord("2016-05-01 07:30:00", 600, SportStateWalk, 10);
    store().insertSportDataFromArray({first, second}, false, false);
    auto waiting = store().unUploadedSportsData();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].find("start_time")->stringOr(), "2016-05-01 07:30:00");  // by start_time_time

    store().updateUploadStatusForSportDataFromArray({first});
    waiting = store().unUploadedSportsData();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].find("step")->stringOr(), "10");

    store().deleteOldDataForCloudSync();
    EXPECT_EQ(scalar("SELECT count(*) FROM OriginalSportsData"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM kSportsDataTable"), "0");
}

TEST_F(BandDatabaseTest, DaySumsAreCachedForPastDaysPerBand) {
    signIn(20168, "A1:B2:C3:D4:E5:F6");
    store().setUp();
    // 2016-05-08 and today (2016-05-10), local.
    store().insertSportDataFromArray(
        {cloudRecord("2016-05-08 01:00:00", 600, 1, 500, 400), cloudRecord("2016-05-08 02:00:00", 300, 1, 250, 200),
         cloudRecord("2016-05-08 03:00:00", 600, 2, 900, 1500), cloudRecord("2016-05-10 01:00:00", 60, 1, 70)},
        true, false);

    EXPECT_EQ(store().sumWalkStepsInDate("2016-05-08"), 750);
    EXPECT_EQ(store().sumRunStepsInDate("2016-05-08"), 900);
    EXPECT_EQ(store().sumWalkDistanceInDate("2016-05-08"), 600);
    EXPECT_EQ(store().sumRunDurationInDate("2016-05-08"), 600);
    EXPECT_EQ(store().sumRunStepsInDate("2016-05-07"), 0);
    EXPECT_EQ(store().sumWalkStepsInDate("2016-05-10"), 70);
    // Today is never cached.
    EXPECT_EQ(scalar("SELECT count(*) FROM SportDataSummaryTable WHERE date='2016-05-10'"), "0");

    auto summary = store().summaryDataFromDate("2016-05-01", "2016-05-31");
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->count("2016-05-08"), 1u);
    const pf::Dict& may8 = summary->at("2016-05-08");
    EXPECT_EQ(*may8.find("walksteps"), pf::Value(750));
    EXPECT_EQ(*may8.find("rundistance"), pf::Value(0));  // not asked for yet
    EXPECT_EQ(*may8.find("lightsleep"), pf::Value(0));
    // A day without rows is cached as no number, read back as 0.
    EXPECT_EQ(*summary->at("2016-05-07").find("runsteps"), pf::Value(0));

    // Another band: its own row for the day (mended: the day cached for the earlier band is not overwritten).
    signIn(20168, "11:22:33:44:55:66");
    store().insertSportDataFromArray({cloudRecord("2016-05-08 05:00:00", 60, 1, 50)}, true, false);
    EXPECT_EQ(store().sumWalkStepsInDate("2016-05-08"), 800);
    EXPECT_EQ(rows("SELECT mac, walksteps FROM SportDataSummaryTable WHERE date='2016-05-08' ORDER BY mac"),
              (std::vector<std::vector<std::string>>{{"11:22:33:44:55:66", "800"}, {"A1:B2:C3:D4:E5:F6", "750"}}));
    EXPECT_EQ(*store().summaryDataFromDate("2016-05-08", "2016-05-08")->at("2016-05-08").find("walksteps"),
              pf::Value(800));
}

TEST_F(BandDatabaseTest, SleepSumsFallBackToTheLatestWindow) {
    signIn();
    store().setUp();
    store().insertSportDataFromArray(
        {cloudRecord("2016-05-01 15:00:00", 1800, 4, 3), cloudRecord("2016-05-01 16:00:00", 3600, 5, 3)}, true,
        false);
    EXPECT_FLOAT_EQ(store().sumLightSleepTimeFromTime("2016-05-01 22:00:00", "2016-05-02 07:00:00"), 0.5f);
    EXPECT_FLOAT_EQ(store().sumDeepSleepTimeFromTime("2016-05-01 22:00:00", "2016-05-02 07:00:00"), 1.0f);
    EXPECT_FLOAT_EQ(store().sumDeepSleepTimeFromTime("", ""), 0.0f);

    // Nothing processed in the range: the latest analysis window answers.
    store().insertDataForSleepWithDataArray(
        {bandRecord("2016-05-03 15:00:00", 2700, SportStateLightSleep, 2)});
    EXPECT_FLOAT_EQ(store().sumLightSleepTimeFromTime("2016-05-03 22:00:00", "2016-05-04 07:00:00"), 0.75f);
}

TEST_F(BandDatabaseTest, ReclassifiedRecordIsCountedOnce) {
    signIn();
    store().setUp();
    // Local 2016-05-01 23:00: three quiet records alone are no sleep (rest).
    const double start = gmt("2016-05-01 15:00:00");
    auto first = night(start, 3);
    store().insertSportDataFromArray(first, false, false);
    EXPECT_EQ(column("SELECT DISTINCT state FROM kSportsDataTable"), std::vector<std::string>{"6"});

    // The rest of the night arrives: the same three records are now light sleep. Mended: their rest rows go, so
    // each record has one row and the sums count it once.
    store().insertSportDataFromArray(night(start + 1800, 45), false, false);
    EXPECT_EQ(scalar("SELECT count(*) FROM kSportsDataTable"), "48");
    EXPECT_EQ(column("SELECT DISTINCT state FROM kSportsDataTable"), std::vector<std::string>{"4"});
    EXPECT_FLOAT_EQ(store().sumLightSleepTimeFromTime("2016-05-01 22:00:00", "2016-05-02 08:00:00"), 8.0f);
}

TEST_F(BandDatabaseTest, AnalysedRecordsKeepTheirRepairedStepsAndAreReplacedWhenTheyChange) {
    signIn();
    store().setUp();
    // A walk without steps closes the first sync: nothing follows it yet.
    store().insertSportDataFromArray({bandRecord("2016-05-01 02:00:00", 60, SportStateWalk, 0)}, false,
                                                false);
    EXPECT_EQ(rows("SELECT start_time, state, step FROM kSportsDataTable"),
              (std::vector<std::vector<std::string>>{{"2016-05-01 10:00:00", "1", "0"}}));

    // The next sync brings a walk right after it: a record before a walk has its missing steps repaired (2), in the
    // analysis's result and in the processed rows. Mended: the record keeps one row, whose steps and state are the
    // latest analysis's, so the day sums count it once.
    store().insertSportDataFromArray({bandRecord("2016-05-01 02:01:00", 60, SportStateWalk, 30)}, false,
                                                false);
    EXPECT_EQ(rows("SELECT start_time, state, step FROM kSportsDataTable ORDER BY start_time"),
              (std::vector<std::vector<std::string>>{{"2016-05-01 10:00:00", "1", "2"},
                                                     {"2016-05-01 10:01:00", "1", "30"}}));
    EXPECT_EQ(store().sumWalkDurationInDate("2016-05-01"), 120);
    EXPECT_EQ(store().sumWalkStepsInDate("2016-05-01"), 32);
    // The raw rows stay as the band sent them.
    EXPECT_EQ(column("SELECT step FROM OriginalSportsData ORDER BY start_time"), (std::vector<std::string>{"0", "30"}));

    // The screens' pass returns the same repaired record.
    const auto analysed = store().configOriginalDataWhenCalSleepingForDate("2016-05-01", true);
    ASSERT_EQ(analysed.size(), 2u);
    EXPECT_EQ(*analysed[0].find("step"), pf::Value(2));
}

TEST_F(BandDatabaseTest, BedAndGetUpTimesWithTheDayBoundsOfGmtPlusEight) {
    signIn();
    store().setUp();
    std::vector<SportRecordMap> records;
    // A nap that ended at local 15:30 on 1 May (before the day's begin B, 16:00 local counted as GMT): forgotten.
    for (auto& r : night(gmt("2016-05-01 02:00:00"), 8)) records.push_back(r);
    records.push_back(bandRecord("2016-05-01 07:30:00", 60, SportStateWalk, 20));
    // The night: local 23:00 to 07:00, then a walk.
    records.push_back(bandRecord("2016-05-01 14:00:00", 60, SportStateWalk, 20));
    for (auto& r : night(gmt("2016-05-01 15:00:00"), 48)) records.push_back(r);
    records.push_back(bandRecord("2016-05-01 23:00:00", 60, SportStateWalk, 20));
    store().insertSportDataFromArray(records, false, false);

    EXPECT_EQ(store().getUpTimeAndGotoBedTimeForDate("2016-05-02"),
              (std::vector<std::string>{"23:00", "07:00", "2016-05-01 23:00:00", "2016-05-02 07:00:00"}));
    // The pass leaves its window in the temporary table, with local times.
    EXPECT_EQ(scalar("SELECT min(start_time) FROM kTempSportsDataTable"), "2016-05-01 10:00:00");
    EXPECT_FLOAT_EQ(store().sumLightSleepTimeFromTime("2016-05-01 23:00:00", "2016-05-02 07:00:00"), 8.0f);
}

TEST_F(BandDatabaseTest, BedAndGetUpTimesWithoutSleepAndOutOfTheDay) {
    signIn();
    store().setUp();
    // A day with movement only: its record is kept with the texts of the instant 0.
    store().insertSportDataFromArray({bandRecord("2016-05-02 02:00:00", 60, SportStateWalk, 30)}, false,
                                                false);
    EXPECT_EQ(store().getUpTimeAndGotoBedTimeForDate("2016-05-02"),
              (std::vector<std::string>{"00:00", "00:00", "1970-01-01 00:00:00", "1970-01-01 00:00:00"}));
    // A window whose first record ends after the day's end: no day record survives.
    EXPECT_EQ(store().getUpTimeAndGotoBedTimeForDate("2016-05-01"), std::vector<std::string>{});
    // No record at all.
    EXPECT_EQ(store().getUpTimeAndGotoBedTimeForDate("2016-06-01"), std::vector<std::string>{});
}

TEST_F(BandDatabaseTest, DayBoundsAndLocalTimeTexts) {
    const double may2 = *pf::parseDate("2016-05-02 13:14:15", "yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(SmartBandDBHander::dayBeginTimeForDay(may2), static_cast<std::int64_t>(gmt("2016-05-01 16:00:00")));
    EXPECT_EQ(SmartBandDBHander::dayEndTimeForDay(may2), static_cast<std::int64_t>(gmt("2016-05-02 15:59:59")));
    EXPECT_EQ(SmartBandDBHander::localTimeText("2016-05-01 20:30:00"), "2016-05-02 04:30:00");
    EXPECT_EQ(SmartBandDBHander::localTimeText("01/05/2016"), "");
    EXPECT_EQ(SmartBandDBHander::dayKey("2016-05-02 04:30:00"), "2016-05-02");
    EXPECT_EQ(SmartBandDBHander::dayKey("2016-05-02"), "");
    EXPECT_EQ(SmartBandDBHander::timeZoneName(), "Asia/Shanghai");
}

TEST_F(BandDatabaseTest, CaloriesByWalkingSpeed) {
    struct Case {
        std::int32_t duration, distance, weight;
        float calories;
    };
    const std::vector<Case> cases = {
        {0, 5000, 60, 0.0f},
        {3600, 12000, 60, 675.50f},  // 12 km/h: 0.085
        {3600, 20000, 60, 1033.11f},  // 0.13
        {3600, 15000, 60, 747.02f},  // 0.094
        {3600, 10000, 60, 627.81f},  // 0.079
        {3600, 9654, 60, 627.81f},   // just above 9.654 km/h as a float
        {3600, 9653, 60, 636.52f},   // slow: weight x distance x 1.099 / 1000
        {7200, 9653, 60, 636.52f},   // slow days do not depend on the duration
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SmartBandDBHander::calcUserCaroli(c.duration, c.distance, c.weight), c.calories, 0.01)
            << c.duration << " s, " << c.distance << " m";
    // The weight-duration product is a 32-bit one.
    EXPECT_LT(SmartBandDBHander::calcUserCaroli(3000000, 9000000, 1000), 0.0f);
}

TEST_F(BandDatabaseTest, TopUpRecords) {
    store().setUp();
    const RechargeRecord a{"1", "2", "3", "2", "4"};
    EXPECT_EQ(a.toServerString(),
              R"({"cardNo":"1","cardTradeNo":"2","clazz":"TopupUpReq","serialNo":"3","status":"2","tac":"4"})");
    // Safe form: values are escaped, so a quote in one cannot add a field.
    EXPECT_EQ((RechargeRecord{"1\",\"status\":\"2", "", "s", "3", ""}).toServerString(),
              R"({"cardNo":"1\",\"status\":\"2","cardTradeNo":"","clazz":"TopupUpReq","serialNo":"s","status":"3","tac":""})");

    // Safe form: values are bound, never written into the statement, so a quote in one is stored as it is.
    const RechargeRecord b{"3104", "0012", "S-'1", "3", ""};
    const RechargeRecord c{"3104", "0013", "S2", "1", ""};
    store().insertRechargeRecord(b, false);
    store().insertRechargeRecord(c, false);
    store().insertRechargeRecord({"9", "9", "S2", "2", "T"}, true);  // the key refuses it
    EXPECT_EQ(store().allUnuploadRechargeRecord(), (std::vector<RechargeRecord>{b, c}));

    store().updateUploadStatusForRechargeListFromArray({b});
    EXPECT_EQ(store().allUnuploadRechargeRecord(), (std::vector<RechargeRecord>{c}));
    store().setUp();  // retires what still waits, once
    EXPECT_TRUE(store().allUnuploadRechargeRecord().empty());
    EXPECT_EQ(rows("SELECT serialNo, uploaded FROM RechargeListTable ORDER BY rowid"),
              (std::vector<std::vector<std::string>>{{"S-'1", "1"}, {"S2", "aa"}, {"aaaaaaaaaaaaaaaa", "aa"}}));
}

TEST_F(BandDatabaseTest, DeletedFileFailsQuietlyUntilTheNextSetUp) {
    store().setUp();
    fs::remove(databasePath());
    EXPECT_TRUE(store().allUnuploadRechargeRecord().empty());
    EXPECT_FALSE(store().summaryDataFromDate("2016-05-01", "2016-05-02"));
    store().insertRechargeRecord({"1", "2", "3", "2", "4"}, false);
    store().setUp();
    EXPECT_EQ(scalar("SELECT count(*) FROM RechargeListTable"), "0");
}

}  // namespace

}  // namespace Townpass::band

// A sync's worth of band records (10,000 records over a week) stored through the band store, against bare SQLite
// writing the same rows (the raw records and the analysed records the store ends with) into tables of the same
// schema in one transaction; and the sleep analysis of that week on its own.
//
// The cases run interleaved in random order, several times; medians are compared. The last two lines printed are
// the store's throughput as a ratio of the bare one, in CPU time and, last, in wall-clock time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/band/data/SleepAnalysisTool.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/data/SmartBandUser.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "bench/compare.h"
#include "sandbox/simulated_band.h"

namespace {

using namespace Townpass::band;

namespace fs = std::filesystem;

// Both the cap on the generated week and the figure the two write cases report their rate from, so
// a week that came out shorter would make those rates too high.
constexpr std::size_t kRecords = 10000;

// What the cases share, made once in main.
struct Week {
    std::vector<SportData> records;         // as the band sends them, oldest first, as a sync stores them
    std::vector<std::vector<std::string>> raw;        // OriginalSportsData rows the store writes
    std::vector<std::vector<std::string>> processed;  // kSportsDataTable rows the store ends with
};
// Points at a local of main, set before the benchmarks run and cleared after them. The cases must
// not run outside that span.
Week* gWeek = nullptr;

// Turns the simulated history into the store's record type, stopping at kRecords or at the end of
// the history, whichever comes first.
std::vector<SportData> weekOfRecords() {
    sandbox::SimulatedBand::History h;
    // 16:00 UTC, which is midnight in the UTC+8 zone main gives the environment, so the days of
    // the history line up with the local dates of the stored rows.
    h.firstDay = 1699977600;  // local midnight at GMT+8
    h.days = 7;
    h.walkHours.clear();
    h.runHours.clear();
    // Hours 7 to 22 alternate, odd ones running and even ones walking, eight of each. Cut into
    // 40-second records, sixteen full hours make 16 * 90 = 1440 a day and 10080 in seven days,
    // just above kRecords.
    for (int hour = 7; hour < 23; ++hour) (hour % 2 ? h.runHours : h.walkHours).push_back(hour);
    h.walkMinutes = h.runMinutes = 60;
    h.outingRecordSeconds = 40;
    const auto band = sandbox::SimulatedBand::makeHistory(h);
    std::vector<SportData> out;
    for (std::size_t i = 0; i < band.size() && out.size() < kRecords; ++i) {
        SportData r;
        r.startTime = band[i].start;
        // Each record lasts until the next one starts, so the records join without gaps: starts of
        // 100 and 140 give 40, whatever duration the band recorded. The last record of the history
        // has no successor and keeps its own.
        r.duration = (i + 1 < band.size() ? band[i + 1].start : band[i].start + band[i].duration) - band[i].start;
        r.state = band[i].state;
        r.steps = band[i].steps;
        // State 0 distances are multiplied by 16, so 5 becomes 80; other states are copied as they
        // are.
        r.distance = band[i].state == 0 ? band[i].distance * 16u : band[i].distance;
        out.push_back(r);
    }
    return out;
}

// Looked up in the current environment on each call, so main must have made the environment first.
SmartBandDBHander& store() { return pf::env().get<SmartBandDBHander>(); }

std::vector<std::vector<std::string>> tableRows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3* db = nullptr;
    // A separate read-only connection to the store's file, which sees committed rows and cannot
    // alter them.
    sqlite3_open_v2(store().databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    // A statement that failed to prepare stays null, and the result is then empty.
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* text = sqlite3_column_text(stmt, i);
            // Numbers are read as text too, and NULL becomes an empty string. The bare case binds
            // these texts, leaving the column affinities to convert them.
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    return out;
}

// An empty band database with its tables.
void freshDatabase() {
    // Removing a file that does not exist is not an error, so this also works on the first call.
    // Without it, rows of an earlier iteration would still be there.
    fs::remove(store().databasePath());
    store().setUp();
}

void BM_StoreBandRecords(benchmark::State& state) {
    for (auto _ : state) {
        // Deleting and recreating the database stays out of the measured time.
        state.PauseTiming();
        freshDatabase();
        state.ResumeTiming();
        store().insertBandRecords(gWeek->records, false);
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}

// The flag ok carries failure in and out: once false, a later call prepares and inserts nothing.
// One prepared statement serves all the rows.
void insertRows(sqlite3* db, const char* sql, const std::vector<std::vector<std::string>>& rows, bool& ok) {
    sqlite3_stmt* stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
    for (const auto& row : rows) {
        if (!ok) break;
        // SQLite numbers parameters from 1. SQLITE_STATIC makes no copy of the text, so the rows
        // must stay unchanged until the step is done.
        for (std::size_t i = 0; i < row.size(); ++i)
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), row[i].c_str(), -1, SQLITE_STATIC);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        // A statement must be reset before it is bound again. Reset keeps the old bindings, so a
        // row shorter than the one before would repeat that row's last values.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
}

void BM_BareSQLiteSameRows(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        freshDatabase();
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open_v2(store().databasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // One transaction for both tables; without it each insert would commit on its own and the
        // commits would dominate the time.
        bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        insertRows(db,
                   "INSERT INTO OriginalSportsData (device_id,distance,duration,start_time_time,start_time,state,step,"
                   "user_id,shortdate,localDate,uploaded) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                   gWeek->raw, ok);
        insertRows(db,
                   "INSERT INTO kSportsDataTable (device_id,distance,duration,localDate,record_id,start_time,state,"
                   "step,user_id,uploaded,shortdate,kColumnTimeZoneName) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                   gWeek->processed, ok);
        // COMMIT comes first in the expression so that it runs even after a failed insert, while
        // the earlier failure still counts.
        ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        // The message belongs to the connection, so it is taken before the close.
        if (!ok) state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close_v2(db);
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SleepAnalysisOfTheWeek(benchmark::State& state) {
    // DoNotOptimize keeps the compiler from dropping an analysis whose result is not used.
    for (auto _ : state) benchmark::DoNotOptimize(SleepAnalysisTool::calcSleep(gWeek->records));
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(gWeek->records.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_StoreBandRecords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareSQLiteSameRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SleepAnalysisOfTheWeek)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // real directory name afterwards.
    std::string root = (fs::temp_directory_path() / "bandstorebench-XXXXXX").string();
    if (!mkdtemp(root.data())) return 1;
    int status = 0;
    {
        // The inner block ends the environment before its directory is deleted below.
        auto env = pf::Environment::make({.paths = pf::AppPaths(root + "/app", root + "/bundle", root + "/keychain"),
                                          .timeZone = pf::TimeZone::named("Asia/Shanghai", 8 * 3600)});
        // SQLite creates a database file but not the directories above it.
        fs::create_directories(fs::path(store().databasePath()).parent_path());
        auto user = std::make_shared<SmartBandUser>();
        user->userID = 20168;
        user->lastSyncDevice = "A1:B2:C3:D4:E5:F6";
        // Set before the first insert, so the trial insert and the timed ones run under the same
        // user and device.
        currentBandUser() = user;

        Week week;
        week.records = weekOfRecords();
        // The rows the store ends with, for the bare case to write.
        freshDatabase();
        // The same call as in the timed store case, so the rows read back are the ones the bare
        // case has to match.
        store().insertBandRecords(week.records, false);
        // Values are later bound by position, so this column order must match the bare case's
        // INSERT, and likewise for the second table.
        week.raw = tableRows(
            "SELECT device_id,distance,duration,start_time_time,start_time,state,step,user_id,shortdate,localDate,"
            "uploaded FROM OriginalSportsData");
        week.processed = tableRows(
            "SELECT device_id,distance,duration,localDate,record_id,start_time,state,step,user_id,uploaded,"
            "shortdate,kColumnTimeZoneName FROM kSportsDataTable");
        // Index 4 is start_time in the SELECT above; front and back need at least one raw row.
        std::printf("records: %zu over %s to %s; rows: %zu raw, %zu analysed\n", week.records.size(),
                    week.raw.front()[4].c_str(), week.raw.back()[4].c_str(), week.raw.size(), week.processed.size());
        gWeek = &week;

        // Interleaved repetitions, medians, unless the command line says otherwise.
        std::vector<char*> args(argv, argv + argc);
        // The argument list keeps pointers into these three strings, so they are named locals that
        // outlive the parsing.
        std::string repetitions = "--benchmark_repetitions=7";
        std::string interleave = "--benchmark_enable_random_interleaving=true";
        std::string aggregates = "--benchmark_report_aggregates_only=true";
        // Matches by prefix, so "--benchmark_repetitions=3" on the command line counts as given
        // and the default of 7 is not added.
        const auto given = [&](const char* flag) {
            return std::any_of(argv + 1, argv + argc, [flag](const char* a) { return std::string(a).rfind(flag, 0) == 0; });
        };
        if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
        if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
        if (!given("--benchmark_report_aggregates_only")) args.push_back(aggregates.data());
        // Initialize removes the flags it knows and lowers the count, leaving the unknown ones for
        // the check that follows.
        int count = static_cast<int>(args.size());
        benchmark::Initialize(&count, args.data());
        if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
        bench::MedianReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        status = reporter.status();

        // A case filtered out on the command line has no median, so every lookup is checked
        // against end() before its figure is printed.
        const auto store = reporter.medians.find({"BM_StoreBandRecords", ""});
        const auto bare = reporter.medians.find({"BM_BareSQLiteSameRows", ""});
        const auto sleep = reporter.medians.find({"BM_SleepAnalysisOfTheWeek", ""});
        if (sleep != reporter.medians.end())
            std::printf("sleep analysis of the week: %.2f ms\n", sleep->second);
        const auto storeCPU = reporter.cpuMedians.find({"BM_StoreBandRecords", ""});
        const auto bareCPU = reporter.cpuMedians.find({"BM_BareSQLiteSameRows", ""});
        // Throughput is the inverse of time, so the bare time goes on top: 40 ms bare against 50
        // ms in the store gives 0.80.
        if (storeCPU != reporter.cpuMedians.end() && bareCPU != reporter.cpuMedians.end() && storeCPU->second > 0)
            std::printf("band store throughput / bare SQLite throughput (median CPU time): %.2f\n",
                        bareCPU->second / storeCPU->second);
        if (store != reporter.medians.end() && bare != reporter.medians.end() && store->second > 0)
            std::printf("band store throughput / bare SQLite throughput (median): %.2f\n", bare->second / store->second);
        gWeek = nullptr;
    }
    std::error_code ec;
    // The error_code form does not throw when the removal fails, so the benchmark status is still
    // returned.
    fs::remove_all(root, ec);
    return status;
}

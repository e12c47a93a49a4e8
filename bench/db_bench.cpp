// Inserting N small records in one transaction: through DatabaseQueue, and with
// bare sqlite3 prepared statements on the same kind of file, in the same run.
// The cases' repetitions are interleaved in random order; after the runs, the wrapper's median time is printed as
// a ratio of the bare median time.
//
// Arguments of each case: rows, and whether the file is keyed (1) or plain (0).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/compare.h"
#include "platform/db/database.h"
#include "platform/foundation/environment.h"


namespace {

namespace fs = std::filesystem;

// Empty until main has made the temporary folder; freshFile builds its paths on it, so no
// benchmark may run before that.
fs::path gDir;
const char* kKey = "bench key";
const char* kCreate = "CREATE TABLE steps (id INTEGER PRIMARY KEY, device TEXT, count INTEGER, distance REAL, at REAL)";
const char* kInsert = "INSERT INTO steps (device, count, distance, at) VALUES (?, ?, ?, ?)";

// The counter is shared by both benchmarks and grows with each call (bench-1.db, bench-2.db), so
// an iteration starts on a file without tables, whatever order the repetitions come in.
std::string freshFile() {
    static int n = 0;
    const fs::path p = gDir / ("bench-" + std::to_string(++n) + ".db");
    fs::remove(p);
    return p.string();
}

void BM_QueueInsert(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const bool keyed = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = freshFile();
        auto opened = pf::db::DatabaseQueue::open(path, keyed ? std::optional<std::string>(kKey) : std::nullopt);
        if (!opened) {
            state.SkipWithError(opened.error().message.c_str());
            return;
        }
        auto queue = *opened;
        queue->inDatabase([](pf::db::Database& db) { (void)db.execute(kCreate); });
        state.ResumeTiming();

        // The first insert that fails ends the loop and hands false to the queue, so no further
        // rows are tried.
        auto done = queue->inTransaction([&](pf::db::Database& db) {
            for (int i = 0; i < rows; ++i) {
                if (!db.execute(kInsert, {"band-01", i, i * 0.7, pf::Date{1700000000.0 + i}})) return false;
            }
            return true;
        });
        if (!done) state.SkipWithError(done.error().message.c_str());

        state.PauseTiming();
        queue.reset();
        fs::remove(path);
        state.ResumeTiming();
    }
    // The rate counter multiplies rows by the iterations and divides by the measured time: 10000
    // rows at 20 ms an iteration show as 500000 rows/s.
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RawInsert(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const bool keyed = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = freshFile();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (keyed) {
            // %Q quotes and escapes the key as an SQL literal. The key has to be set before the
            // first read of the file.
            char* sql = sqlite3_mprintf("PRAGMA key = %Q", kKey);
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            sqlite3_free(sql);
        }
        // sqlite3 opens a file lazily; this read makes it load the schema now, while the timer is
        // paused.
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
        state.ResumeTiming();

        // Without an explicit transaction each insert would commit on its own, and the commits
        // would dominate the time.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        // Prepared once and reused for each row, so the SQL is parsed a single time per iteration.
        sqlite3_prepare_v2(db, kInsert, -1, &stmt, nullptr);
        bool ok = true;
        for (int i = 0; i < rows && ok; ++i) {
            // Parameters count from 1. SQLITE_STATIC lets sqlite3 keep the pointer without
            // copying, which holds because a literal outlives the statement.
            sqlite3_bind_text(stmt, 1, "band-01", -1, SQLITE_STATIC);
            sqlite3_bind_int64(stmt, 2, i);
            sqlite3_bind_double(stmt, 3, i * 0.7);
            sqlite3_bind_double(stmt, 4, 1700000000.0 + i);
            ok = sqlite3_step(stmt) == SQLITE_DONE;
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        // COMMIT stands left of && so that it runs even after a failed insert; the earlier failure
        // still leaves ok false.
        ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
        if (!ok) state.SkipWithError(sqlite3_errmsg(db));

        state.PauseTiming();
        sqlite3_close_v2(db);
        fs::remove(path);
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
}

// Both benchmarks need the same argument list, because runCompared pairs their medians by it. Real
// time is used since waiting for the disk does not count as CPU time.
#define DB_CASES Args({1000, 0})->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_QueueInsert)->DB_CASES;
BENCHMARK(BM_RawInsert)->DB_CASES;

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = (fs::temp_directory_path() / "dbbench-XXXXXX").string();
    // mkdtemp writes the folder's final name over the X's in this same buffer, so pattern is the
    // real path afterwards.
    if (!mkdtemp(pattern.data())) return 1;
    gDir = pattern;

    const std::string root = gDir.string();
    auto env = pf::Environment::make({.paths = pf::AppPaths(root + "/app", root + "/bundle", root + "/keychain")});
    // With Ratio::Time, medians of 25 ms for the queue and 20 ms for raw sqlite3 print 1.25.
    const int status = bench::runCompared(
        argc, argv, {{"BM_QueueInsert", "BM_RawInsert", "queue / raw sqlite3 time, rows/keyed"}}, bench::Ratio::Time);
    env.reset();
    // With an error code, a failed cleanup does not throw, and the benchmarks' status is still
    // returned.
    std::error_code ec;
    fs::remove_all(gDir, ec);
    return status;
}

// The band data on a real database file in the fixture's folders (support/environment_fixture.h), with the clock
// at kNow and the device in a zone eight hours east of GMT (the zone the band's day bounds are worked out for).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Classes/Common/Stores.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/data/SmartBandUser.h"
#include "platform/db/database.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "support/environment_fixture.h"

namespace Townpass::band {

namespace band_data_testing {

inline const pf::TimeZone kShanghai = pf::TimeZone::named("Asia/Shanghai", 8 * 3600);
// 2016-05-10 12:00:00 at GMT+8: "today" for the day-summary cache.
inline constexpr double kNow = 1462852800.0;

class BandDataTest : public testing_support::EnvironmentFixture {
protected:
    BandDataTest() : EnvironmentFixture(testing_support::Bundle::Source, kNow) {
        environment_.env().setTimeZone(kShanghai);
    }

    // The band user whose records these are, bound to a band.
    std::shared_ptr<SmartBandUser> signIn(std::int64_t userID = 20168, std::string band = "A1:B2:C3:D4:E5:F6") {
        auto user = std::make_shared<SmartBandUser>();
        user->userID = userID;
        user->lastSyncDevice = std::move(band);
        currentBandUser() = user;
        return user;
    }

    // The environment's band store, made at the first call (after a test has put a file of its own in place).
    SmartBandDBHander& store() { return pf::env().get<SmartBandDBHander>(); }
    // Where the store keeps its file, without making the store.
    std::string databasePath() const { return environment_.env().paths().inDocuments(kSmartBandDBName); }

    // Rows of a query on the band database, each as its columns' texts ("<null>" for null).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        std::vector<std::vector<std::string>> out;
        auto db = pf::db::Database::open(databasePath(), Townpass::databaseKey(pf::env()));
        if (!db) return out;
        auto set = (*db)->query(sql);
        if (!set) return out;
        while (set->next()) {
            std::vector<std::string> row;
            for (int i = 0; i < set->columnCount(); ++i)
                row.push_back(set->isNull(i) ? "<null>" : set->stringForColumn(i));
            out.push_back(std::move(row));
        }
        return out;
    }
    std::string scalar(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? std::string("<none>") : r[0][0];
    }
};

// A band record as the synchronisation hands it to the store (the server form of a sport record).
inline SportRecordMap bandRecord(const std::string& gmtStart, std::int64_t duration, std::int64_t state,
                                 std::int64_t steps, std::int64_t distance = 0, std::int64_t userID = 20168) {
    const auto start = pf::parseDate(gmtStart, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt()).value_or(0);
    return pf::Dict{{"duration", duration},
                    {"start_time", gmtStart},
                    {"distance", distance},
                    {"state", state},
                    {"step", steps},
                    {"start_time_time", static_cast<std::int64_t>(start)},
                    {"user_id", userID},
                    {"device_id", kBandDeviceID},
                    {"day_index", 0},
                    {"stepsPart", 0},
                    {"distancePart", 0},
                    {"is_sleep", 0},
                    {"id", 0}};
}

}  // namespace band_data_testing

}  // namespace Townpass::band

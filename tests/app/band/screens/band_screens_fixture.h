// The band screens on a stack in the key window, at GMT+8 with today 2016-05-10 (12:00 local), the band module's
// routes registered and the sandbox's band cloud and operator server on loopback (tests/app/band/link's fixture).
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Common/Routes.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/data/SportData.h"
#include "platform/foundation/dates.h"
#include "app/band/link/band_cloud_fixture.h"
#include "app/band/screens/BandScreens.h"
#include "platform/foundation/environment.h"

namespace Townpass::band {

// A record of the band cloud, kept as uploaded: its start is a GMT text.
inline SportRecordMap cloudRecord(const std::string& gmtStart, std::int64_t duration, std::int64_t state,
                                  std::int64_t steps, std::int64_t distance = 0) {
    const auto start = pf::parseDate(gmtStart, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt()).value_or(0);
    return pf::Dict{{"duration", duration},         {"start_time", gmtStart},   {"distance", distance},
                    {"state", state},               {"step", steps},            {"start_time_time", static_cast<std::int64_t>(start)},
                    {"user_id", 20168},             {"device_id", "12"},        {"day_index", 0},
                    {"stepsPart", 0},               {"distancePart", 0},        {"is_sleep", 0},
                    {"id", 0},                      {"record_id", "r-" + gmtStart}};
}

class BandScreensFixture : public BandCloudFixture {
protected:
    static constexpr double kNow = 1462852800.0;  // 2016-05-10 12:00:00 at GMT+8

    BandScreensFixture() : BandCloudFixture(testing_support::Bundle::Source, kNow) {}

    void SetUp() override {
        BandCloudFixture::SetUp();
        if (HasFatalFailure()) return;
        registerBand(routes());
        showStack();
    }

    SmartBandDBHander& store() { return pf::env().get<SmartBandDBHander>(); }

    // Sends the band user's profile to the band cloud (its nickname, bound device, body data), as the cloud's next
    // sign-in gives it back: the band pages sign in again when they load.
    void uploadProfile() {
        bool sent = false;
        hub().updateUserInfoToServerSuccess([&](const std::optional<BandProfileSaved>&) { sent = true; });
        waitFor([&] { return sent; });
    }
    // Signed in to the band cloud under a nickname of the user's own (the default one sends the band module's
    // main page to the body data page, or out of the module); the band user id.
    long long signInWithNickname(const std::string& nickName = "张三") {
        const long long id = signInToCloud();
        if (id <= 0) return id;
        hub().curUser->nickName = nickName;
        uploadProfile();
        return id;
    }
    std::size_t cloudCount(sandbox::BandAction action) { return sentToCloud(action).size(); }

};

}  // namespace Townpass::band

// The band screens on a stack in the key window, at GMT+8 with today 2016-05-10 (12:00 local), the band module's
// routes registered and the sandbox's band cloud and operator server on loopback (tests/app/band/link's fixture).
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Common/Routes.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/band_cloud_fixture.h"
#include "app/band/screens/BandScreens.h"
#include "platform/foundation/environment.h"

namespace Townpass::band {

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
    std::size_t cloudCount(sandbox::BandAction action) { return sentToCloud(action).size(); }

};

}  // namespace Townpass::band

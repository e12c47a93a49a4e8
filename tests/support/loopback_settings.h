// The package's settings and keys for a test against loopback peers: the settings trust the process's throwaway
// authority (its certificate written into the test's folder) and are put in force.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "app/Classes/Common/AppSettings.h"
#include "platform/foundation/bundle.h"
#include "sandbox/host/authority.h"
#include "sandbox/keys.h"
#include "support/test_environment.h"

namespace testing_support {

// Fills `settings` and `keys`; a failure fails the calling test (check with HasFatalFailure()).
inline void installLoopbackSettings(const std::string& root, Townpass::AppSettings& settings, sandbox::Keys& keys) {
    pf::Device::setVendorIdentifierOverride(std::string("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    auto loaded = Townpass::AppSettings::fromFile(sourcePath("app/resources/settings.json"));
    ASSERT_TRUE(loaded.ok());
    settings = loaded.value();
    auto authority = sandbox::Authority::shared();
    ASSERT_TRUE(authority.ok()) << authority.error().message;
    settings.caFile = root + "/ca.pem";
    ASSERT_TRUE((*authority)->writeCertificate(settings.caFile).ok());
    auto read = sandbox::Keys::fromSettingsFile(sourcePath("app/resources/settings.json"));
    ASSERT_TRUE(read.ok());
    keys = read.value();
    Townpass::AppSettings::install(settings);
}

}  // namespace testing_support

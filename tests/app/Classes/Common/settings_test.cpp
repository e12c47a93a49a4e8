#include <gtest/gtest.h>

#include "app/Classes/Common/Settings.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/user_defaults.h"
#include "support/app_fixture.h"

namespace {

using namespace TownpassPlartform;
using testing_support::AppFixture;

class SettingsHelpers : public AppFixture {};

TEST_F(SettingsHelpers, MissingEmptyAndNullValues) {
    EXPECT_EQ(objectFromUserDefaultKey("never"), pf::Value(""));
    EXPECT_FALSE(isUserDefaultHasValueForKey("never"));
    for (const pf::Value& v : {pf::Value(), pf::Value("")}) {
        saveObject(v, "k");
        EXPECT_TRUE(isUserDefaultHasValueForKey("k"));
        EXPECT_EQ(objectFromUserDefaultKey("k"), pf::Value(""));
    }
    removeUserDefaultKey("k");
    EXPECT_FALSE(isUserDefaultHasValueForKey("k"));
    EXPECT_TRUE(Townpass::isNull(pf::Value()));
    EXPECT_TRUE(Townpass::isNull(pf::Value("")));
    EXPECT_FALSE(Townpass::isNull(pf::Value(" ")));
    EXPECT_FALSE(Townpass::isNull(pf::Value(0)));
}

TEST_F(SettingsHelpers, ValuesKeepTheirTypesAcrossARestart) {
    pf::Dict d{{"list", pf::Array{pf::Value("a"), pf::Value(2), pf::Value(2.5)}}, {"flag", true},
               {"set", pf::TextSet{"x", "y"}}};
    saveObject(d, kHomePageDataKey);
    pf::UserDefaults::standard().setBool(std::string(kISUserBound) + "42", true);
    ASSERT_TRUE(pf::UserDefaults::standard().synchronize().ok());

    // A new store on the same file reads back what was written.
    pf::env().set(std::make_shared<pf::UserDefaults>(pf::UserDefaults::standard().filePath()));
    EXPECT_EQ(objectFromUserDefaultKey(kHomePageDataKey), pf::Value(d));
    EXPECT_EQ(objectFromUserDefaultKey(std::string(kISUserBound) + "42"), pf::Value(true));
}

TEST_F(SettingsHelpers, PerUserKeysAndDeviceKind) {
    EXPECT_EQ(Townpass::perUserKey(kCardListKey), "kCardListKey");
    saveObject(pf::Value("1001"), kUserIDKey);
    EXPECT_EQ(Townpass::perUserKey(kCardListKey), "kCardListKey1001");
    EXPECT_FALSE(isBand());
    saveObject(pf::Value("1"), kIsBandKey);
    EXPECT_TRUE(isBand());
}

TEST_F(SettingsHelpers, DeviceIdentifierSurvivesReinstallAndFallsBack) {
    const std::string first = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    EXPECT_EQ(Townpass::UUIDFromVendor(), first);
    EXPECT_EQ(pf::Keychain::standard().get(kKeyVendor), first);
    EXPECT_EQ(objectFromUserDefaultKey(kKeyVendor), pf::Value(first));

    // Reinstall: the settings are gone and the platform gives a new vendor id; the keychain keeps the first.
    pf::env().set(std::make_shared<pf::UserDefaults>(root_ + "/fresh.archive"));
    pf::Device::setVendorIdentifierOverride(std::string("11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(Townpass::UUIDFromVendor(), first);

    // No keychain item and no vendor id: the settings mirror, then "".
    ASSERT_TRUE(pf::Keychain::standard().remove(kKeyVendor).ok());
    pf::Device::setVendorIdentifierOverride(std::string());
    EXPECT_EQ(Townpass::UUIDFromVendor(), first);
    removeUserDefaultKey(kKeyVendor);
    EXPECT_EQ(Townpass::UUIDFromVendor(), "");
}

}  // namespace

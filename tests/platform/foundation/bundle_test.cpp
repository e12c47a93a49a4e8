/*
 * Checks the bundle record, the stored vendor identifier and the replaceable device facts. The
 * static calls on Bundle and Device take no environment argument, so each test keeps one alive in
 * env around them. The identifier test is a single sequence whose steps compare first, second and
 * third, so they cannot be reordered.
 */
#include "platform/foundation/bundle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "support/log_capture.h"
#include "tests/platform/foundation/test_support.h"

using namespace pf;

TEST(Bundle, FromDictAndInstall) {
    // version is given as the number 231, which is not converted to text, and name is left out;
    // neither makes fromDict fail.
    const Bundle b = Bundle::fromDict(Dict{{"displayName", "城市通"}, {"shortVersion", "2.3.1"}, {"version", 231},
                                           {"identifier", "com.example.app"}});
    EXPECT_EQ(b.displayName, "城市通");
    EXPECT_EQ(b.shortVersion, "2.3.1");
    EXPECT_EQ(b.version, "");  // not a text
    EXPECT_EQ(b.name, "");
    auto env = Environment::make();
    Bundle::install(b);
    EXPECT_EQ(Bundle::main().identifier, "com.example.app");
}

TEST(Device, VendorIdentifierIsKeptUntilTheApplicationFoldersGo) {
    pftest::TempDir dir;
    auto env = Environment::make({.paths = AppPaths(dir / "App", dir / "Bundle")});

    const auto first = Device::vendorIdentifier();
    ASSERT_TRUE(first.has_value());
    // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(first->size(), 36u);
    EXPECT_EQ(Device::vendorIdentifier(), first);

    // The environment outlives the removal, so the next call has to notice the missing folder
    // rather than answer from memory.
    ASSERT_TRUE(fs::removeItem(dir / "App").ok());
    const auto second = Device::vendorIdentifier();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second, first);

    // A damaged file gives a fresh identifier rather than the damage, and (mended fault: it was written over) is set
    // aside as every damaged stored file is, with a log line.
    const std::string file = AppPaths::current().inLibrary("vendor-identifier");
    ASSERT_TRUE(fs::writeFileAtomic(file, std::string_view("junk")).ok());
    std::optional<std::string> third;
    {
        testing_support::LogCapture log;
        third = Device::vendorIdentifier();
        // This has to be an ASSERT, because the message on the next check reads lines()[0].
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.count("set aside as " + file + ".damaged"), 1u) << log.lines()[0];
    }
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(third->size(), 36u);
    EXPECT_NE(third, second);
    EXPECT_EQ(fs::readText(file + ".damaged").valueOr(""), "junk");
    EXPECT_EQ(fs::readText(file).valueOr(""), *third);
    EXPECT_EQ(Device::vendorIdentifier(), third);

    Device::setVendorIdentifierOverride("");
    EXPECT_FALSE(Device::vendorIdentifier().has_value());
    Device::setVendorIdentifierOverride("00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(Device::vendorIdentifier(), "00000000-0000-0000-0000-000000000001");
    // nullopt lifts the override, and third comes back because the overrides did not replace the
    // stored identifier.
    Device::setVendorIdentifierOverride(std::nullopt);
    EXPECT_EQ(Device::vendorIdentifier(), third);
}

TEST(Device, InfoIsReplaceable) {
    auto env = Environment::make();
    EXPECT_EQ(Device::model(), "iPhone");
    // info starts from DeviceInfo's own defaults, not from the values in force, and is handed over
    // whole.
    DeviceInfo info;
    info.screenWidth = 414;
    info.scale = 3;
    Device::setInfo(info);
    EXPECT_EQ(Device::screenWidth(), 414);
    EXPECT_EQ(Device::scale(), 3);
}

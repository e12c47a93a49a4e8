#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/Classes/Common/Settings.h"
#include "platform/foundation/archive.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "support/app_fixture.h"

using namespace Townpass;

namespace {

// Keys of the kinds the application stores: a dictionary and a text.
const SettingKey<pf::Value> kDictKey{"kTestDictKey"};
const SettingKey<std::string> kTextKey{"kTestTextKey"};


using namespace TownpassPlartform;
using testing_support::AppFixture;

class SettingsHelpers : public AppFixture {};

TEST_F(SettingsHelpers, MissingEmptyAndNullValues) {
    const SettingKey<pf::Value> never{"never"}, k{"k"};
    EXPECT_EQ(setting(never), pf::Value(""));
    EXPECT_FALSE(isUserDefaultHasValueForKey(never));
    for (const pf::Value& v : {pf::Value(), pf::Value("")}) {
        saveSetting(k, v);
        EXPECT_TRUE(isUserDefaultHasValueForKey(k));
        EXPECT_EQ(setting(k), pf::Value(""));
    }
    removeUserDefaultKey(k);
    EXPECT_FALSE(isUserDefaultHasValueForKey(k));
    EXPECT_TRUE(Townpass::isNull(pf::Value()));
    EXPECT_TRUE(Townpass::isNull(pf::Value("")));
    EXPECT_FALSE(Townpass::isNull(pf::Value(" ")));
    EXPECT_FALSE(Townpass::isNull(pf::Value(0)));
}

TEST_F(SettingsHelpers, ValuesKeepTheirTypesAcrossARestart) {
    pf::Dict d{{"list", pf::Array{pf::Value("a"), pf::Value(2), pf::Value(2.5)}}, {"flag", true},
               {"set", pf::TextSet{"x", "y"}}};
    saveSetting(kDictKey, d);
    pf::UserDefaults::standard().setBool(kISUserBound.name + "42", true);
    ASSERT_TRUE(pf::UserDefaults::standard().synchronize().ok());

    // A new store on the same file reads back what was written.
    pf::env().set(std::make_shared<pf::UserDefaults>(pf::UserDefaults::standard().filePath()));
    EXPECT_EQ(setting(kDictKey), pf::Value(d));
    EXPECT_TRUE(setting(SettingKey<bool>{kISUserBound.name + "42"}));
}

TEST_F(SettingsHelpers, PerUserKeysAndDeviceKind) {
    EXPECT_EQ(Townpass::perUserKey(kCardListKey).name, "kCardListKey");
    saveSetting(kUserIDKey, "1001");
    EXPECT_EQ(Townpass::perUserKey(kCardListKey).name, "kCardListKey1001");
    EXPECT_FALSE(isBand());
    saveSetting(kIsBandKey, "1");
    EXPECT_TRUE(isBand());
}

TEST_F(SettingsHelpers, DeviceIdentifierSurvivesReinstallAndFallsBack) {
    const std::string first = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    EXPECT_EQ(Townpass::UUIDFromVendor(), first);
    EXPECT_EQ(pf::Keychain::standard().get(kKeyVendor.name), first);
    EXPECT_EQ(setting(kKeyVendor), first);

    // Reinstall: the settings are gone and the platform gives a new vendor id; the keychain keeps the first.
    pf::env().set(std::make_shared<pf::UserDefaults>(root_ + "/fresh.archive"));
    pf::Device::setVendorIdentifierOverride(std::string("11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(Townpass::UUIDFromVendor(), first);

    // No keychain item and no vendor id: the settings mirror, then "".
    ASSERT_TRUE(pf::Keychain::standard().remove(kKeyVendor.name).ok());
    pf::Device::setVendorIdentifierOverride(std::string());
    EXPECT_EQ(Townpass::UUIDFromVendor(), first);
    removeUserDefaultKey(kKeyVendor);
    EXPECT_EQ(Townpass::UUIDFromVendor(), "");
}

// One rule for every typed key: a value of the key's kind reads as it is (a text key also takes a number as its
// text, a flag a text or a number); nothing stored, or any other kind, reads as the kind's empty value.
TEST_F(SettingsHelpers, TypedKeysReadMissingAndMistypedValuesAsEmpty) {
    const SettingKey<std::string> text{"t"};
    const SettingKey<bool> flag{"f"};
    const SettingKey<pf::Array> list{"l"};
    const SettingKey<pf::Value> any{"a"};
    const pf::Value stored[] = {pf::Value("abc"), pf::Value(""), pf::Value(12), pf::Value(2.5), pf::Value(true),
                                pf::Value(pf::Array{pf::Value("x")}), pf::Value(pf::Dict{{"k", "v"}})};
    const std::string asText[] = {"abc", "", "12", "2.5", "1", "", ""};
    const bool asFlag[] = {false, false, true, true, true, false, false};
    const std::size_t asListSize[] = {0, 0, 0, 0, 0, 1, 0};
    for (std::size_t i = 0; i < std::size(stored); ++i) {
        for (const std::string& name : {text.name, flag.name, list.name, any.name}) saveSetting(SettingKey<pf::Value>{name}, stored[i]);
        EXPECT_EQ(setting(text), asText[i]) << i;
        EXPECT_EQ(setting(flag), asFlag[i]) << i;
        EXPECT_EQ(setting(list).size(), asListSize[i]) << i;
        EXPECT_EQ(setting(any), stored[i]) << i;
    }
    for (const std::string& name : {text.name, flag.name, list.name, any.name}) removeUserDefaultKey(name);
    EXPECT_EQ(setting(text), "");
    EXPECT_FALSE(setting(flag));
    EXPECT_TRUE(setting(list).empty());
    EXPECT_EQ(setting(any), pf::Value(""));
    EXPECT_TRUE(setting(SettingKey<bool>{"yes"}) == false);
    pf::UserDefaults::standard().set("yes", pf::Value("YES"));  // stored by other means, not archived
    EXPECT_TRUE(setting(SettingKey<bool>{"yes"}));
}

// Mended fault: a stored value whose archive no longer decoded (one byte of the home definition flipped) read as
// nothing while it stayed in place, so nothing ever restored its default. A value that does not decode, or that is
// of a kind its key's reader does not take, is set aside under "<key>.damaged" and the key reads as nothing stored.
TEST_F(SettingsHelpers, AValueThatDoesNotReadIsSetAsideAndTheKeyReadsAsNothingStored) {
    auto& store = pf::UserDefaults::standard();
    saveSetting(kCardListKey, pf::Array{pf::Dict{{"cardNo", "1"}}});
    pf::Bytes damaged = store.object(kCardListKey.name)->asBytes();
    damaged[5] = 0xFF;  // the list's count
    store.set(kCardListKey.name, pf::Value(damaged));
    EXPECT_TRUE(setting(kCardListKey).empty());
    EXPECT_FALSE(isUserDefaultHasValueForKey(kCardListKey));
    ASSERT_TRUE(store.object(kCardListKey.name + ".damaged"));
    EXPECT_EQ(store.object(kCardListKey.name + ".damaged")->asBytes(), damaged);

    saveSetting(SettingKey<pf::Value>{kAppUpdateURLKey.name}, pf::Dict{{"url", "https://example.com"}});
    EXPECT_EQ(setting(kAppUpdateURLKey), "");
    EXPECT_FALSE(isUserDefaultHasValueForKey(kAppUpdateURLKey));
    EXPECT_TRUE(store.has(kAppUpdateURLKey.name + ".damaged"));
    // The empty text stored for nothing is no damage.
    saveSetting(kCardListKey, pf::Array{});
    saveSetting(SettingKey<pf::Value>{kCardListKey.name}, pf::Value());
    EXPECT_TRUE(setting(kCardListKey).empty());
    EXPECT_TRUE(isUserDefaultHasValueForKey(kCardListKey));
}

// Safe form: the mall's and the top-up's base information were stored whole, the session's "token" and "uasToken"
// with them, in the plain settings file. Every stored list and value leaves the session's members out, at any depth.
TEST_F(SettingsHelpers, StoredRepliesLeaveTheSessionValuesOut) {
    const pf::Value reply = pf::Dict{
        {"token", "T0kenAAAA"},
        {"msg", pf::Dict{{"uasToken", "UasTokBBBB"},
                         {"list", pf::Array{pf::Dict{{"token", "T0kenCCCC"}, {"name", "普通卡"}}}}}}};
    saveSetting(SettingKey<pf::Value>{"kCardMallInfoKey"}, reply["msg"]);
    saveSetting(SettingKey<pf::Value>{"kHomePageDataKey"}, reply);
    saveSetting(SettingKey<pf::Array>{"kStoredListKey"}, pf::Array{reply});
    ASSERT_TRUE(pf::UserDefaults::standard().synchronize().ok());
    auto file = pf::fs::readFile(pf::UserDefaults::standard().filePath());
    ASSERT_TRUE(file.ok());
    const std::string raw(file->begin(), file->end());
    for (const char* secret : {"T0ken", "UasTok"}) EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
    const pf::Value kept = setting(SettingKey<pf::Value>{"kHomePageDataKey"});
    const pf::Value& list = kept["msg"]["list"];
    ASSERT_TRUE(list.isArray() && list.asArray().size() == 1);
    EXPECT_EQ(list.asArray()[0], pf::Value(pf::Dict{{"name", "普通卡"}}));
}

// The file format stays: a typed write stores the keyed archive of the value, and archives written before the
// keys were typed read back the same.
TEST_F(SettingsHelpers, TypedKeysKeepTheArchiveOnDisk) {
    saveSetting(kAppUpdateURLKey, "https://example.com/app");
    saveSetting(kCardListKey, pf::Array{pf::Dict{{"cardNo", "1"}}});
    auto raw = pf::UserDefaults::standard().object(kAppUpdateURLKey.name);
    ASSERT_TRUE(raw && raw->isBytes());
    EXPECT_EQ(raw->asBytes(), pf::archive(pf::Value("https://example.com/app")).value());
    raw = pf::UserDefaults::standard().object(kCardListKey.name);
    ASSERT_TRUE(raw && raw->isBytes());
    EXPECT_EQ(raw->asBytes(), pf::archive(pf::Value(pf::Array{pf::Dict{{"cardNo", "1"}}})).value());

    pf::UserDefaults::standard().set(kTextKey.name, pf::Value(pf::archive(pf::Value("2024-01-01")).value()));
    pf::UserDefaults::standard().set(kUserIDKey.name, pf::Value(pf::archive(pf::Value(1001)).value()));
    ASSERT_TRUE(pf::UserDefaults::standard().synchronize().ok());
    pf::env().set(std::make_shared<pf::UserDefaults>(pf::UserDefaults::standard().filePath()));
    EXPECT_EQ(setting(kTextKey), "2024-01-01");
    EXPECT_EQ(setting(kUserIDKey), "1001");
    EXPECT_EQ(setting(kCardListKey), (pf::Array{pf::Dict{{"cardNo", "1"}}}));
}

// Settings writes are coalesced: a dozen saves in one turn of the main loop leave the file as it was until the
// turn ends, then make one atomic write that holds them all (on the store's writer queue). A crash between saves finds on disk every value of
// the last completed turn, and a readable file.
TEST_F(SettingsHelpers, SavesOfOneTurnMakeOneWriteAndACrashKeepsEveryCompletedTurn) {
    auto inode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    auto onDisk = [](const std::string& path, const std::string& key) {
        pf::UserDefaults disk(path);  // what a process started after a crash would read
        auto stored = disk.object(key);
        if (!stored || !stored->isBytes()) return std::string("(none)");
        auto value = pf::unarchive(stored->asBytes());
        return value && value->isString() ? value->asString() : std::string("(bad)");
    };
    saveSetting(kTextKey, "first turn");
    loop_->advance(0);  // the turn ends; the store's writer queue writes
    const std::string path = pf::UserDefaults::standard().filePath();
    const auto before = inode(path);
    ASSERT_NE(before, ino_t(0));
    ASSERT_EQ(onDisk(path, kTextKey.name), "first turn");

    std::vector<SettingKey<std::string>> keys;
    for (int i = 0; i < 12; ++i) keys.push_back({"kBurst" + std::to_string(i)});
    for (std::size_t i = 0; i < keys.size(); ++i) saveSetting(keys[i], "v" + std::to_string(i));
    saveSetting(kTextKey, "second turn");
    removeUserDefaultKey("kBurst0");
    // A crash now: the file is untouched (no write yet) and holds the completed turn.
    EXPECT_EQ(inode(path), before);
    EXPECT_EQ(onDisk(path, kTextKey.name), "first turn");
    EXPECT_EQ(onDisk(path, "kBurst1"), "(none)");
    EXPECT_EQ(setting(keys[11]), "v11");  // the running application reads its own saves at once

    loop_->advance(0);  // the turn ends: one write with everything, on the writer queue
    EXPECT_NE(inode(path), before);
    EXPECT_EQ(onDisk(path, kTextKey.name), "second turn");
    EXPECT_EQ(onDisk(path, "kBurst0"), "(none)");
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_EQ(onDisk(path, keys[i].name), "v" + std::to_string(i));
}

}  // namespace

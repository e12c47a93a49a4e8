#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/archive.h"
#include "platform/foundation/data_protection.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "support/ordinary_user.h"
#include "support/test_environment.h"
#include "tests/platform/foundation/test_support.h"

using namespace pf;

namespace {

const Bytes kKey(DataProtection::kKeyLength, 0x42);
const std::string kCardNumber = "3104000000000001";
const std::string kToken = "T0kenSecretValue";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
bool holds(const Bytes& data, std::string_view text) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    return bytes.find(text) != std::string_view::npos;
}

// The lines the stores log while `run` runs.
template <class F>
std::vector<std::string> logged(F&& run) {
    std::vector<std::string> lines;
    setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    run();
    setLogSink(nullptr);
    return lines;
}

bool mentions(const std::vector<std::string>& lines, std::string_view text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// A sealed text opens under its key for its purpose only, and any change to it makes it not open.
TEST(DataProtection, SealsForOnePurposeAndOpensNothingElse) {
    const DataProtection device(kKey);
    const Bytes plain = bytesOf(kCardNumber);
    const Bytes sealed = device.seal(plain, "settings kCardNoKey").value();
    EXPECT_TRUE(DataProtection::isSealed(sealed));
    EXPECT_FALSE(holds(sealed, kCardNumber));
    EXPECT_EQ(device.open(sealed, "settings kCardNoKey"), plain);
    EXPECT_NE(device.seal(plain, "settings kCardNoKey"), sealed) << "a fresh nonce for every seal";
    EXPECT_EQ(device.open(device.seal({}, "p").value(), "p"), Bytes{});

    EXPECT_FALSE(device.open(sealed, "settings kCardListKey")) << "another purpose";
    EXPECT_FALSE(DataProtection(Bytes(DataProtection::kKeyLength, 0x43)).open(sealed, "settings kCardNoKey"))
        << "another device";
    // The magic, the version, the nonce, the text and the tag.
    for (std::size_t at : {std::size_t{0}, std::size_t{3}, std::size_t{8}, std::size_t{20}, sealed.size() - 1}) {
        Bytes changed = sealed;
        changed[at] ^= 0x01;
        EXPECT_FALSE(device.open(changed, "settings kCardNoKey")) << "byte " << at;
    }
    EXPECT_FALSE(device.open(Bytes(sealed.begin(), sealed.end() - 1), "settings kCardNoKey")) << "truncated";
    EXPECT_FALSE(DataProtection(Bytes(16, 1)).seal(plain, "p")) << "a key of the wrong length seals nothing";
}

// The device key lives in the keychain folder, outside the application's folders: made once (the owner's only),
// read by every later start, and replaced (the old file kept aside, sealed) only when it holds no key.
TEST(DataProtection, TheDeviceKeyIsMadeOnceOwnerOnlyOutsideTheApplicationFolders) {
    pftest::TempDir dir;
    auto env = Environment::make({.paths = AppPaths(dir / "app", dir / "bundle", dir / "keychain")});
    const auto protection = DataProtection::ofCurrentEnvironment();
    ASSERT_TRUE(protection && protection->available());
    const std::string path = dir / "keychain/device.key";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const Bytes key = fs::readFile(path).value();
    EXPECT_EQ(key.size(), DataProtection::kKeyLength);
    EXPECT_EQ(DataProtection::loadOrMakeKey(path).value(), key);
    const Bytes sealed = protection->seal(bytesOf(kToken), "p").value();
    EXPECT_EQ(DataProtection(key).open(sealed, "p"), bytesOf(kToken));

    ASSERT_TRUE(fs::writeFileAtomic(path, std::string_view("short")).ok());
    const Bytes made = DataProtection::loadOrMakeKey(path).value();
    EXPECT_EQ(made.size(), DataProtection::kKeyLength);
    EXPECT_NE(made, key);
    // What was set aside may be most of a key: kept sealed under the new one, never in the clear.
    EXPECT_EQ(DataProtection(made).openSetAside(fs::readFile(path + ".damaged").valueOr({})), bytesOf("short"));
}

// The damage done to the device key (or its folder) between two starts.
enum class KeyDamage { Folder, NoMode, DanglingLink, LinkToACopy, FolderADanglingLink, AnotherUsers };

struct KeyCase {
    const char* name;
    KeyDamage damage;
    bool keyKept;  // the same key reads again (its mode made right first)
};

class DeviceKey : public ::testing::TestWithParam<KeyCase> {};

// Mended fault: a device key that could not be read (a folder in its place, a dangling link, the keychain folder a
// dangling link) left the start with "nothing is sealed": the session cookie, the tokens, the phone and card numbers
// were then written in the clear; and a key left at mode 000 was read before the start made modes right, so never
// again. The key's mode is made right before it is read; a key that cannot be read is set aside and a new one made,
// what was sealed under the old one no longer opens (the session is lost: the person signs in again), and nothing
// is ever written in the clear.
TEST_P(DeviceKey, AKeyThatCannotBeReadIsSetAsideAndNothingIsWrittenInTheClear) {
    const KeyCase c = GetParam();
    pftest::TempDir dir;
    const AppPaths paths(dir / "data/app", dir / "bundle", dir / "data/keychain");
    const std::string keyFile = dir / "data/keychain/device.key", items = dir / "data/keychain/items.archive";
    const std::string settingsFile = dir / "data/app/Library/Preferences/settings.archive";
    Bytes firstKey;
    {
        auto env = Environment::make({.paths = paths});
        ASSERT_TRUE(env->keychain().set("kTokenKey", kToken).ok());
        firstKey = fs::readFile(keyFile).value();
    }
    ASSERT_TRUE(fs::writeFileAtomic(dir / "outside/device.key", firstKey).ok());
    switch (c.damage) {
        case KeyDamage::Folder:
            ASSERT_TRUE(fs::removeItem(keyFile).ok());
            ASSERT_TRUE(fs::createDirectories(keyFile).ok());
            break;
        case KeyDamage::NoMode: ASSERT_EQ(::chmod(keyFile.c_str(), 0), 0); break;
        case KeyDamage::DanglingLink:
        case KeyDamage::LinkToACopy:
            ASSERT_TRUE(fs::removeItem(keyFile).ok());
            ASSERT_EQ(::symlink((dir / (c.damage == KeyDamage::LinkToACopy ? "outside/device.key" : "gone")).c_str(),
                                keyFile.c_str()), 0);
            break;
        case KeyDamage::FolderADanglingLink:
            ASSERT_EQ(::rename((dir / "data/keychain").c_str(), (dir / "data/old-keychain").c_str()), 0);
            ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "data/keychain").c_str()), 0);
            break;
        case KeyDamage::AnotherUsers:  // root gives it away; readable by all
            ASSERT_EQ(::chown(keyFile.c_str(), 4242, 4242), 0);
            ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
            break;
    }
    std::vector<std::string> lines;
    {
        auto env = Environment::make({.paths = paths});
        setLogSink([&](std::string_view line) { lines.emplace_back(line); });  // on the environment: made again
        env->keychain();
        const auto protection = DataProtection::ofCurrentEnvironment();
        ASSERT_TRUE(protection && protection->available());
        EXPECT_FALSE(protection->keyMadeThisStart() && c.damage != KeyDamage::FolderADanglingLink)
            << "a key set aside makes no first start of the device";
        EXPECT_EQ(fs::readFile(keyFile).value() == firstKey, c.keyKept);
        struct stat st {};
        ASSERT_EQ(::lstat(keyFile.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The session: kept with its key, else lost (the person signs in again).
        EXPECT_EQ(env->keychain().get("kTokenKey").has_value(), c.keyKept);
        ASSERT_TRUE(env->keychain().set("kUserSessionID", "SESSIONCOOKIE").ok());
        env->settings().set("kCardNoKey1001", Value(kCardNumber));
        ASSERT_TRUE(env->settings().synchronize().ok());
        setLogSink(nullptr);
    }
    EXPECT_FALSE(holds(fs::readFile(items).valueOr({}), "SESSIONCOOKIE"));
    EXPECT_FALSE(holds(fs::readFile(settingsFile).valueOr({}), kCardNumber));
    EXPECT_TRUE(holds(fs::readFile(dir / "outside/device.key").valueOr({}), std::string_view(
        reinterpret_cast<const char*>(firstKey.data()), firstKey.size()))) << "the copy outside is left as it was";
    EXPECT_FALSE(fs::exists(dir / "gone")) << "made where the link led";
    if (!c.keyKept) {
        EXPECT_TRUE(mentions(lines, "set aside as")) << "said in the log";
    }
    if (c.damage == KeyDamage::AnotherUsers) {
        struct stat st {};
        ASSERT_EQ(::stat((keyFile + ".damaged").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << "its mode changed";
    }
}

INSTANTIATE_TEST_SUITE_P(DataProtection, DeviceKey,
                         ::testing::Values(KeyCase{"folder", KeyDamage::Folder, false},
                                           KeyCase{"mode_000", KeyDamage::NoMode, true},
                                           KeyCase{"dangling_link", KeyDamage::DanglingLink, false},
                                           KeyCase{"link_to_a_copy", KeyDamage::LinkToACopy, false},
                                           KeyCase{"folder_a_dangling_link", KeyDamage::FolderADanglingLink, false},
                                           // Mended fault: another user's key, readable by all, was taken as the
                                           // device's; it is set aside as it is, a key of the device's own made.
                                           KeyCase{"another_users", KeyDamage::AnotherUsers, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where no key can be read or made (the keychain folder cannot be made), nothing secret is written until it can:
// the keychain and the settings refuse to write rather than write in the clear.
TEST(DataProtection, WithoutAKeyNothingIsWritten) {
    pftest::TempDir dir;
    ASSERT_TRUE(fs::writeFileAtomic(dir / "data/blocked", std::string_view("a file")).ok());
    auto env = Environment::make({.paths = AppPaths(dir / "data/app", dir / "bundle", dir / "data/blocked/keychain")});
    const auto protection = DataProtection::ofCurrentEnvironment();
    ASSERT_TRUE(protection);
    EXPECT_FALSE(protection->available());
    EXPECT_FALSE(env->keychain().set("kTokenKey", kToken).ok());
    env->settings().set("kCardNoKey1001", Value(kCardNumber));
    EXPECT_FALSE(env->settings().synchronize().ok());
    EXPECT_FALSE(fs::exists(env->paths().inLibrary("Preferences/settings.archive")));
    EXPECT_EQ(env->settings().stringForKey("kCardNoKey1001"), kCardNumber) << "kept for this start";
}

class AtRest : public ::testing::Test {
protected:
    pftest::TempDir dir;
    std::string keychainFile = dir / "keychain/items.archive";
    std::string settingsFile = dir / "settings.archive";
    std::shared_ptr<const DataProtection> device = std::make_shared<const DataProtection>(kKey);

    Bytes raw(const std::string& path) { return fs::readFile(path).valueOr({}); }
};

// What the keychain and the settings keep (a session token, a card number) is not in their files as it is, and
// reads back on the next start.
TEST_F(AtRest, TheKeychainAndTheSettingsFilesHoldNoSecretAsItIs) {
    {
        Keychain keychain(keychainFile, device);
        ASSERT_TRUE(keychain.set("kTokenKey", kToken).ok());
        UserDefaults settings(settingsFile, device);
        settings.set("kCardNoKey1001", Value(archive(Value(kCardNumber)).value()));
        settings.set("kHospitalPatient", Value(Dict{{"idCard", "690102199001011234"}}));
        ASSERT_TRUE(settings.synchronize().ok());
    }
    EXPECT_FALSE(holds(raw(keychainFile), kToken));
    EXPECT_FALSE(holds(raw(settingsFile), kCardNumber));
    EXPECT_FALSE(holds(raw(settingsFile), "690102199001011234"));
    EXPECT_EQ(Keychain(keychainFile, device).get("kTokenKey"), kToken);
    UserDefaults settings(settingsFile, device);
    EXPECT_EQ(settings.object("kCardNoKey1001"), Value(archive(Value(kCardNumber)).value()));
    EXPECT_EQ(settings.object("kHospitalPatient"), Value(Dict{{"idCard", "690102199001011234"}}));
}

// Files of an earlier version, plain, are read once and written again sealed: nothing in them is lost. The settings
// migration is one time only: it takes a file plain throughout while the device key is new (made by this start).
TEST_F(AtRest, PlainFilesOfAnEarlierVersionAreReadAndWrittenAgainSealed) {
    ASSERT_TRUE(fs::writeFileAtomic(keychainFile, *archive(Value(Dict{{"kTokenKey", kToken}}))).ok());
    ASSERT_TRUE(fs::writeFileAtomic(settingsFile, *archive(Value(Dict{{"kCardNoKey1001", kCardNumber},
                                                                      {"flag", true}}))).ok());
    const auto firstStart = std::make_shared<const DataProtection>(kKey, true);
    EXPECT_EQ(Keychain(keychainFile, firstStart).get("kTokenKey"), kToken);
    EXPECT_EQ(UserDefaults(settingsFile, firstStart).stringForKey("kCardNoKey1001"), kCardNumber);
    EXPECT_FALSE(holds(raw(keychainFile), kToken));
    EXPECT_FALSE(holds(raw(settingsFile), kCardNumber));
    EXPECT_EQ(Keychain(keychainFile, device).get("kTokenKey"), kToken);
    UserDefaults settings(settingsFile, device);
    EXPECT_EQ(settings.stringForKey("kCardNoKey1001"), kCardNumber);
    EXPECT_TRUE(settings.boolForKey("flag"));
}

// Safe form: the keychain took in a plain file planted while the device key existed and sealed it again (the planted
// token read back as the session's). It keeps the settings store's rule: a plain file is taken in once, only while
// the key is new (made at this start); otherwise it is refused, logged and set aside.
TEST_F(AtRest, APlainKeychainFileWhereTheKeychainIsSealedIsRefused) {
    testing_support::TestEnvironment env;  // the log's sink lives on it
    const Bytes planted = *archive(Value(Dict{{"kTokenKey", "planted"}}));
    ASSERT_TRUE(fs::writeFileAtomic(keychainFile, planted).ok());
    std::vector<std::string> lines;
    setLogSink([&](std::string_view line) { lines.emplace_back(line); });
    Keychain keychain(keychainFile, device);
    EXPECT_FALSE(keychain.get("kTokenKey"));
    setLogSink(nullptr);
    EXPECT_TRUE(mentions(lines, "refused"));
    // Mended fault: what was set aside kept the planted items in the clear beside the store for good. It is kept
    // sealed (it opens to what was planted), never as it was.
    const Bytes aside = raw(keychainFile + ".damaged");
    EXPECT_FALSE(holds(aside, "planted"));
    EXPECT_EQ(device->openSetAside(aside), planted);
    EXPECT_FALSE(fs::exists(keychainFile));
}

// Safe form: a sealed value whose seal's first byte was damaged read as an earlier version's plain value and was
// sealed as it stood, so whoever could write the file could plant a value the store then vouched for. Once values
// are sealed, one without a valid seal is refused (logged, kept under "<key>.damaged", read as nothing stored) at
// every start; a file plain throughout is taken in only by the migration of a device whose key is new.
TEST_F(AtRest, AValueWithoutAValidSealIsRefusedAndNeverSealedAsItStands) {
    testing_support::TestEnvironment env;  // the log's sink lives on it; the stores here are sealed under `device`
    // The earlier sealed form (an archive of key -> sealed value), a seal's mark damaged.
    Bytes planted = device->seal(*archive(Value("planted")), "settings b").value();
    planted[0] ^= 0x01;
    ASSERT_TRUE(fs::writeFileAtomic(settingsFile, *archive(Value(Dict{
                                                      {"a", Value(device->seal(*archive(Value("kept")), "settings a").value())},
                                                      {"b", Value(planted)}}))).ok());
    for (int start = 0; start < 2; ++start) {
        const auto lines = logged([&] {
            UserDefaults settings(settingsFile, device);
            EXPECT_EQ(settings.stringForKey("a"), "kept") << start;
            EXPECT_FALSE(settings.has("b")) << start;
            EXPECT_EQ(settings.object("b.damaged"), Value(planted)) << start;
        });
        EXPECT_EQ(mentions(lines, "the value of b"), start == 0) << "refused and said so once";
    }

    // Plain records put among sealed ones, as anyone who can write the file could.
    const std::string plainFile = dir / "plain.archive";
    {
        UserDefaults sealed(settingsFile, device);
        sealed.set("c", "sealed");
        ASSERT_TRUE(sealed.synchronize().ok());
        UserDefaults plain(plainFile, nullptr);
        plain.set("d", "planted");
        ASSERT_TRUE(plain.synchronize().ok());
    }
    Bytes mixed = raw(settingsFile);
    const Bytes plainRecords = raw(plainFile);
    mixed.insert(mixed.end(), plainRecords.begin() + 4, plainRecords.end());  // past its header
    ASSERT_TRUE(fs::writeFileAtomic(settingsFile, mixed).ok());
    for (int start = 0; start < 2; ++start) {
        const auto lines = logged([&] {
            UserDefaults settings(settingsFile, device);
            EXPECT_EQ(settings.stringForKey("c"), "sealed") << start;
            EXPECT_FALSE(settings.has("d")) << start;
            EXPECT_EQ(settings.stringForKey("a"), "kept") << start;
        });
        if (start == 0) {
            EXPECT_TRUE(mentions(lines, "the value of d")) << "refused with a word in the log";
        }
    }

    // A file plain throughout, where values are sealed already (the key is not new): set aside whole.
    ASSERT_TRUE(fs::writeFileAtomic(settingsFile, plainRecords).ok());
    const auto lines = logged([&] {
        UserDefaults settings(settingsFile, device);
        EXPECT_FALSE(settings.has("d"));
        EXPECT_FALSE(settings.has("c"));
    });
    EXPECT_TRUE(mentions(lines, "settings.archive"));
    EXPECT_FALSE(holds(raw(settingsFile + ".damaged"), "planted")) << "kept in the clear";
    EXPECT_EQ(device->openSetAside(raw(settingsFile + ".damaged")), plainRecords);
}

// A sealed value that does not open costs that value only: it is kept under "<key>.damaged" and the key reads as
// nothing stored. A keychain file that does not open (damaged, or another device's) is set aside whole.
TEST_F(AtRest, WhatDoesNotOpenIsSetAside) {
    Bytes b = device->seal(*archive(Value("damaged")), "settings b").value();
    b.back() ^= 0x01;
    ASSERT_TRUE(fs::writeFileAtomic(settingsFile, *archive(Value(Dict{
                                                      {"a", Value(device->seal(*archive(Value("kept")), "settings a").value())},
                                                      {"b", Value(b)}}))).ok());
    {
        Keychain keychain(keychainFile, device);
        ASSERT_TRUE(keychain.set("kTokenKey", kToken).ok());
    }
    {
        UserDefaults settings(settingsFile, device);
        EXPECT_EQ(settings.stringForKey("a"), "kept");
        EXPECT_FALSE(settings.has("b"));
        EXPECT_EQ(settings.object("b.damaged"), Value(b));
    }
    UserDefaults again(settingsFile, device);  // set aside once, not again at every start
    EXPECT_EQ(again.object("b.damaged"), Value(b));
    EXPECT_FALSE(again.has("b.damaged.damaged"));
    // Under another device's key nothing opens: every value is set aside, none read.
    UserDefaults elsewhereSettings(settingsFile, std::make_shared<const DataProtection>(Bytes(DataProtection::kKeyLength, 7)));
    EXPECT_FALSE(elsewhereSettings.has("a"));
    EXPECT_TRUE(elsewhereSettings.has("a.damaged"));

    const Bytes sealedKeychain = raw(keychainFile);
    Keychain elsewhere(keychainFile, std::make_shared<const DataProtection>(Bytes(DataProtection::kKeyLength, 7)));
    EXPECT_FALSE(elsewhere.get("kTokenKey"));
    EXPECT_EQ(raw(keychainFile + ".damaged"), sealedKeychain);
}


// Mended faults, one rule for the settings and the keychain as for the device key and the databases: the settings
// file alone at mode 000 was set aside as damaged and the person signed out; a file with a second name (a hard link
// to a file anywhere) was read and its mode changed; a file of 1 GiB was read whole (seconds, gigabytes of memory).
// Now a mode taken away is made right and the file read; a second name or a size past the bound makes it no file
// of the store's: set aside (kept sealed), the store starts afresh, and the file outside is never read or changed.
// Run as an ordinary user: as root a mode of 000 changes nothing.
TEST(StoredFiles, AModeASecondNameOrASizePastTheBoundCostsNothingAndChangesNothingOutside) {
    enum class Damage { NoMode, FolderNoMode, AppFolderNoMode, SecondName, PastTheBound };
    const struct {
        const char* name;
        Damage damage;
        bool kept;
    } cases[] = {{"mode 000", Damage::NoMode, true},
                 {"its folder at mode 000", Damage::FolderNoMode, true},
                 {"the application's folder at mode 000", Damage::AppFolderNoMode, true},
                 {"a second name", Damage::SecondName, false},
                 {"1 GiB", Damage::PastTheBound, false}};
    for (const bool keychain : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(keychain ? "keychain " : "settings ") + c.name);
            pftest::TempDir dir;
            const AppPaths paths(dir / "data/app", dir / "bundle", dir / "data/keychain");
            const std::string outside = dir / "outside/copy";
            const std::string file = keychain ? dir / "data/keychain/items.archive"
                                              : dir / "data/app/Library/Preferences/settings.archive";
            {
                auto env = Environment::make({.paths = paths});
                ASSERT_TRUE(env->keychain().set("kTokenKey", kToken).ok());
                env->settings().set("kCardNoKey1001", Value(kCardNumber));
                ASSERT_TRUE(env->settings().synchronize().ok());
            }
            const Bytes before = fs::readFile(file).valueOr({});
            ASSERT_FALSE(before.empty());
            switch (c.damage) {
                case Damage::NoMode: ASSERT_EQ(::chmod(file.c_str(), 0), 0); break;
                case Damage::FolderNoMode:
                    ASSERT_EQ(::chmod(std::filesystem::path(file).parent_path().c_str(), 0), 0);
                    break;
                case Damage::AppFolderNoMode:
                    ASSERT_EQ(::chmod((keychain ? dir / "data/keychain" : dir / "data/app").c_str(), 0), 0);
                    break;
                case Damage::SecondName:
                    ASSERT_TRUE(fs::writeFileAtomic(outside, before, 0644).ok());
                    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
                    ASSERT_TRUE(fs::removeItem(file).ok());
                    ASSERT_EQ(::link(outside.c_str(), file.c_str()), 0);
                    break;
                case Damage::PastTheBound: ASSERT_EQ(::truncate(file.c_str(), 1ll << 30), 0); break;
            }
            std::vector<std::string> lines;
            {
                testing_support::OrdinaryUser user;
                auto env = Environment::make({.paths = paths});
                setLogSink([&](std::string_view line) { lines.emplace_back(line); });  // on the environment
                const bool read = keychain ? env->keychain().get("kTokenKey") == kToken
                                           : env->settings().stringForKey("kCardNoKey1001") == kCardNumber;
                EXPECT_EQ(read, c.kept);
                ASSERT_TRUE(env->keychain().set("kUserSessionID", "SESSIONCOOKIE").ok());
                env->settings().set("flag", true);
                ASSERT_TRUE(env->settings().synchronize().ok());
                setLogSink(nullptr);
            }
            EXPECT_FALSE(lines.empty()) << "said in the log";
            EXPECT_EQ(fs::exists(file + ".damaged"), !c.kept);
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(st.st_nlink, 1u);
            if (c.damage == Damage::SecondName) {
                EXPECT_EQ(fs::readFile(outside).valueOr({}), before) << "changed outside";
                ASSERT_EQ(::stat(outside.c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0644u) << "its mode changed";
            }
        }
    }
}

}  // namespace

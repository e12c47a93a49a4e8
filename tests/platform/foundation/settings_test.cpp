#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "platform/foundation/archive.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/user_defaults.h"
#include "support/test_environment.h"
#include "tests/platform/foundation/test_support.h"

using namespace pf;

class UserDefaultsTest : public ::testing::Test {
protected:
    pftest::TempDir dir;
    std::string file = dir / "Library/Preferences/settings.archive";
};

// The write asked for lands when the main loop's turn ends, once for all the changes of the turn, made on the
// store's writer queue; what is still unwritten when the store goes (the environment ends at exit) is written then.
TEST_F(UserDefaultsTest, AskedWritesLandAtTheEndOfTheTurnOrWhenTheStoreGoes) {
    testing_support::TestEnvironment env;
    {
        auto d = std::make_unique<UserDefaults>(file);
        d->set("a", 1);
        d->setNeedsSynchronize();
        d->set("b", 2);
        d->setNeedsSynchronize();
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(env.loop().runUntilIdle(), 1u);  // one write
        env.loop().advance(0);                     // the writer queue has made it
        EXPECT_EQ(UserDefaults(file).object("b"), Value(2));
        d->set("c", 3);
        d->setNeedsSynchronize();
        EXPECT_FALSE(UserDefaults(file).has("c"));
    }
    EXPECT_EQ(UserDefaults(file).object("c"), Value(3));
    EXPECT_EQ(env.loop().runUntilIdle(), 0u);  // the store's write went with it
}

TEST_F(UserDefaultsTest, ValuesSurviveSynchronizeAndReopenWithTheirKinds) {
    {
        UserDefaults d(file);
        d.set("text", "城市");
        d.set("empty", "");
        d.set("list", Value(Array{1, "a"}));
        d.set("home", Value(Dict{{"b", 1}, {"a", 2.5}}));
        d.set("when", Value(Date{1704067200}));
        d.set("blob", Value(Bytes{0, 1}));
        d.set("tags", Value(TextSet{"x"}));
        d.setBool("flag", true);
        d.set("gone", 1);
        d.remove("gone");
        ASSERT_TRUE(d.synchronize().ok());
    }
    UserDefaults d(file);
    EXPECT_EQ(*d.object("text"), Value("城市"));
    ASSERT_TRUE(d.object("empty").has_value());
    EXPECT_TRUE(d.object("empty")->isString());
    EXPECT_EQ(*d.object("list"), Value(Array{1, "a"}));
    EXPECT_EQ(*d.object("home"), Value(Dict{{"b", 1}, {"a", 2.5}}));
    EXPECT_EQ(*d.object("when"), Value(Date{1704067200}));
    EXPECT_EQ(*d.object("blob"), Value(Bytes{0, 1}));
    EXPECT_EQ(*d.object("tags"), Value(TextSet{"x"}));
    EXPECT_TRUE(d.boolForKey("flag"));
    EXPECT_FALSE(d.has("gone"));
    EXPECT_FALSE(d.object("missing").has_value());
}

TEST_F(UserDefaultsTest, TypedReaders) {
    UserDefaults d(file);
    struct Case {
        Value v;
        bool b;
        const char* s;
        std::int64_t i;
    };
    const Case cases[] = {
        {Value(true), true, "1", 1},
        {Value(false), false, "0", 0},
        {Value(0), false, "0", 0},
        {Value(-7), true, "-7", -7},
        {Value(2.5), true, "2.5", 2},
        {Value(1e30), true, "1e+30", std::numeric_limits<std::int64_t>::max()},
        {Value("YES"), true, "YES", 0},
        {Value(" 12abc"), true, " 12abc", 12},
        {Value("0"), false, "0", 0},
        {Value(""), false, "", 0},
        {Value(Array{1}), false, "", 0},
        {Value(), false, "", 0},
    };
    for (const auto& c : cases) {
        d.set("k", c.v);
        EXPECT_EQ(d.boolForKey("k"), c.b) << c.s;
        EXPECT_EQ(d.stringForKey("k"), c.s);
        EXPECT_EQ(d.integerForKey("k"), c.i) << c.s;
    }
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_EQ(d.stringForKey("missing"), "");
    EXPECT_EQ(d.integerForKey("missing"), 0);
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerOnlyUntilAValueIsStoredAndAreNotWritten) {
    UserDefaults d(file);
    d.registerDefaults(Dict{{"kSmartBandServerKey", "http://127.0.0.1:1"}, {"n", 5}});
    EXPECT_TRUE(d.has("n"));
    EXPECT_EQ(d.integerForKey("n"), 5);
    d.set("n", 6);
    EXPECT_EQ(d.integerForKey("n"), 6);
    d.remove("n");
    EXPECT_EQ(d.integerForKey("n"), 5);
    ASSERT_TRUE(d.synchronize().ok());
    UserDefaults reopened(file);
    EXPECT_FALSE(reopened.has("kSmartBandServerKey"));
}

// Safe form: a settings file that did not read left an empty store, whose next write replaced the file without a
// word. It is now reported, set aside (kept as ".damaged", then ".damaged-2") and the store starts afresh.
TEST_F(UserDefaultsTest, CorruptOrUnreadableFileIsSetAsideAndAnEmptyStoreStillWorks) {
    ASSERT_TRUE(fs::writeFileAtomic(file, *archive(Value(Dict{{"k", "good"}}))).ok());
    const Bytes good = *fs::readFile(file);
    Bytes flipped = good;
    flipped[flipped.size() / 2] ^= 0x5A;
    const Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    const Bytes notADict = *archive(Value("just text"));
    const Bytes garbage{'P', 'F', 'A', 1, 9, 200};
    int n = 0;      // the case
    int asides = 0;  // files set aside so far
    auto asideName = [&](int k) { return file + ".damaged" + (k == 1 ? std::string() : "-" + std::to_string(k)); };
    for (const Bytes& content : {garbage, notADict, Bytes{}, truncated, flipped}) {
        ++n;
        ASSERT_TRUE(fs::writeFileAtomic(file, content).ok());
        UserDefaults d(file);
        // A flipped byte may still decode (inside a text); it must then read as a dictionary.
        if (fs::exists(file)) {
            EXPECT_EQ(content, flipped) << n;
            EXPECT_TRUE(d.load().ok()) << n;
            continue;
        }
        const std::string aside = asideName(++asides);
        EXPECT_EQ(fs::readFile(aside).valueOr(Bytes{0xEE}), content) << n;
        EXPECT_FALSE(d.has("anything"));
        d.set("k", "v");
        ASSERT_TRUE(d.synchronize().ok());
        UserDefaults again(file);
        EXPECT_TRUE(again.load().ok());
        EXPECT_EQ(again.stringForKey("k"), "v");
        EXPECT_EQ(fs::readFile(aside).valueOr(Bytes{0xEE}), content) << n;  // not overwritten
    }
    // A folder where the file should be: it cannot be read, and is set aside too.
    ASSERT_TRUE(fs::removeItem(file).ok());
    ASSERT_TRUE(fs::createDirectories(file).ok());
    UserDefaults d(file);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::isDirectory(asideName(asides + 1)));
    EXPECT_TRUE(d.synchronize().ok());
}

// Mended fault: one damaged byte in the file's framing (the length before a value made 0xFF) put the whole file aside
// and every setting with it. Each value is a record of its own: a damaged byte costs the value of the record it lands
// in (its length, its key, its value or its check), the file as it was is kept aside, and the file written again
// holds every other value, read back at the next start as it was.
TEST_F(UserDefaultsTest, ADamagedByteCostsTheValueOfItsRecordOnly) {
    {
        UserDefaults d(file);
        d.set("alpha", "1");
        d.set("bravo", Value(Array{"2", 2}));
        d.set("charlie", "3");
        ASSERT_TRUE(d.synchronize().ok());
    }
    const Bytes good = *fs::readFile(file);
    const std::string text(good.begin(), good.end());
    const std::size_t bravo = text.find("bravo"), charlie = text.find("charlie");
    ASSERT_NE(bravo, std::string::npos);
    ASSERT_NE(charlie, std::string::npos);
    // Each byte named is turned over (XOR 0xFF).
    struct Case {
        const char* what;
        std::size_t at;
        const char* lost;  // the key whose value goes, "" for none
    } const cases[] = {
        {"the header", 1, ""},
        {"bravo's length", bravo - 9, "bravo"},
        {"bravo's key", bravo + 1, "bravo"},
        {"bravo's value", bravo + 7, "bravo"},
        {"bravo's check", charlie - 16, "bravo"},
        {"charlie's mark", charlie - 13, "charlie"},
        {"the last byte", good.size() - 1, "charlie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& name : fs::listDirectory(dir.path() + "/Library/Preferences").valueOr({}))
            if (name != "settings.archive") {
                ASSERT_TRUE(fs::removeItem(dir / ("Library/Preferences/" + name)).ok());
            }
        Bytes bad = good;
        ASSERT_LT(c.at, bad.size());
        bad[c.at] ^= 0xFF;
        ASSERT_TRUE(fs::writeFileAtomic(file, bad).ok());
        for (int start = 0; start < 2; ++start) {
            UserDefaults d(file);
            for (const char* key : {"alpha", "bravo", "charlie"})
                EXPECT_EQ(d.has(key), std::string(key) != c.lost) << key << ", start " << start;
            EXPECT_EQ(d.stringForKey("alpha"), "1");
            if (std::string(c.lost) != "charlie") {
                EXPECT_EQ(d.stringForKey("charlie"), "3");
            }
        }
        EXPECT_EQ(fs::readFile(file + ".damaged").valueOr({}), bad) << "the damaged file is kept aside";
        ASSERT_TRUE(fs::writeFileAtomic(file, good).ok());
    }
}

TEST_F(UserDefaultsTest, MissingFileIsAnEmptyStoreNotAnError) {
    UserDefaults d(file);
    EXPECT_TRUE(d.load().ok());
    EXPECT_FALSE(d.has("x"));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLeaveAWholeFileWithTheLastState) {
    UserDefaults d(file);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                d.set("t" + std::to_string(t), i);
                ASSERT_TRUE(d.synchronize().ok());
            }
        });
    }
    for (auto& th : threads) th.join();
    UserDefaults reopened(file);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(reopened.integerForKey("t" + std::to_string(t)), 9);
}

TEST_F(UserDefaultsTest, TheStandardStoreBelongsToTheEnvironment) {
    {
        auto env = Environment::make({.paths = AppPaths(dir / "App")});
        UserDefaults::standard().set("k", "v");
        ASSERT_TRUE(UserDefaults::standard().synchronize().ok());
        EXPECT_EQ(UserDefaults::standard().filePath(), dir / "App/Library/Preferences/settings.archive");
    }
    auto next = Environment::make({.paths = AppPaths(dir / "Other")});
    EXPECT_FALSE(UserDefaults::standard().has("k"));
}

class KeychainTest : public ::testing::Test {
protected:
    pftest::TempDir dir;
    std::string file = dir / "Keychain/items.archive";
};

TEST_F(KeychainTest, ItemsPersistInAnOwnerOnlyFile) {
    {
        Keychain k(file);
        EXPECT_FALSE(k.get("kKeyVendor").has_value());
        ASSERT_TRUE(k.set("kKeyVendor", "ABC").ok());
        ASSERT_TRUE(k.set("other", "").ok());
        ASSERT_TRUE(k.set("kKeyVendor", "DEF").ok());
        ASSERT_TRUE(k.remove("other").ok());
        ASSERT_TRUE(k.remove("never-there").ok());
    }
    Keychain k(file);
    EXPECT_EQ(k.get("kKeyVendor"), "DEF");
    EXPECT_FALSE(k.get("other").has_value());

    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "Keychain").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A server hands its token back with every reply: storing the value an item already holds writes nothing.
TEST_F(KeychainTest, TheSameValueAgainLeavesTheFileAsItIs) {
    Keychain k(file);
    ASSERT_TRUE(k.set("token", "T1").ok());
    auto inode = [&] {
        struct stat st{};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        return st.st_ino;
    };
    const auto written = inode();  // every write replaces the file whole, under a new inode
    ASSERT_TRUE(k.set("token", "T1").ok());
    EXPECT_EQ(inode(), written);
    ASSERT_TRUE(k.set("token", "T2").ok());
    EXPECT_NE(inode(), written);
    EXPECT_EQ(Keychain(file).get("token"), "T2");
}

TEST_F(KeychainTest, AFileWithLooserModeIsReplacedByAnOwnerOnlyOne) {
    ASSERT_TRUE(fs::writeFileAtomic(file, *archive(Value(Dict{{"a", "1"}})), 0644).ok());
    ::chmod(file.c_str(), 0644);
    Keychain k(file);
    EXPECT_EQ(k.get("a"), "1");
    ASSERT_TRUE(k.set("b", "2").ok());
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Safe form: a keychain file that did not decode was taken as empty and replaced at the next change. It is kept
// aside now and the keychain starts afresh.
TEST_F(KeychainTest, FileThatDoesNotDecodeIsSetAside) {
    ASSERT_TRUE(fs::writeFileAtomic(file, *archive(Value(Dict{{"a", "1"}})), 0600).ok());
    Bytes damaged = *fs::readFile(file);
    damaged.resize(damaged.size() - 3);  // truncated
    ASSERT_TRUE(fs::writeFileAtomic(file, damaged, 0600).ok());
    Keychain k(file);
    EXPECT_FALSE(k.get("a").has_value());
    ASSERT_TRUE(k.set("b", "2").ok());
    EXPECT_EQ(fs::readFile(file + ".damaged").valueOr(Bytes{}), damaged);
    EXPECT_EQ(Keychain(file).get("b"), "2");
}

// Mended fault: a folder in the keychain file's place was never set aside, so no session could be kept (every signed-in
// screen then answered that the sign-in had expired, after every restart too). What is no file there (a folder, a
// pipe) is set aside like a damaged file, and the next writes succeed.
TEST_F(KeychainTest, WhatIsNoFileInItsPlaceIsSetAsideAndTheNextWritesSucceed) {
    ASSERT_TRUE(fs::createDirectories(file).ok());
    Keychain k(file);
    EXPECT_FALSE(k.get("a").has_value());
    EXPECT_TRUE(k.set("a", "1").ok());
    EXPECT_TRUE(fs::isDirectory(file + ".damaged"));
    EXPECT_EQ(Keychain(file).get("a"), "1");

    ASSERT_TRUE(fs::removeItem(file).ok());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    Keychain piped(file);
    EXPECT_TRUE(piped.set("b", "2").ok());
    EXPECT_EQ(Keychain(file).get("b"), "2");
}

TEST_F(KeychainTest, OutlivesTheApplicationFolders) {
    const AppPaths paths(dir / "Containers/App", dir / "Bundle");
    Keychain k(fs::join(paths.keychainFolder(), "items.archive"));
    ASSERT_TRUE(k.set("kKeyVendor", "ID").ok());
    (void)paths.library();
    ASSERT_TRUE(fs::removeItem(paths.root()).ok());
    Keychain after(fs::join(paths.keychainFolder(), "items.archive"));
    EXPECT_EQ(after.get("kKeyVendor"), "ID");
}

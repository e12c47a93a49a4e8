// Two starts of the application on one data folder, with one stored file damaged between them: flipped, cut
// short, replaced by noise or emptied, a folder or a link (to a copy outside) in its place, its mode taken away, a
// second name of a copy outside (a hard link), grown past any size a store reaches, given to another user. The
// second start, run as an ordinary user (a mode matters), must reach the served home page, keep the damaged file
// aside when it cannot be read (sealed where it may hold secrets), say so in the log, keep what the other files hold
// (the redeem lock-out, the settings), and never read or change what a link, a second name or another user's file
// leads to.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <mutex>
#include <string>
#include <vector>

#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Stores.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/HomePage.h"
#include "app/shell/HomePageDefinition.h"
#include "app/shell/ShellKeys.h"
#include "app/shell/TabBar.h"
#include "app/account_cards/AreaPicker.h"
#include "app/account_cards/SignInScreens.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/DesignerScreens.h"
#include "app/diy_card/DraftDocument.h"
#include "app/Classes/Common/Routes.h"
#include "sandbox/account_service.h"
#include "sandbox/design_service.h"
#include "platform/foundation/archive.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data_protection.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/stored_files.h"
#include "platform/foundation/user_defaults.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "platform/ui/driver.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "sandbox/operator_server.h"
#include "sim/bundle.h"
#include "support/environment_fixture.h"
#include "support/loopback_settings.h"
#include "support/ordinary_user.h"

using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::sourcePath;

constexpr const char* kRedeem = "kCodeTypeRedeem";
const SettingKey<std::string> kMarker{"storedFilesMarker"};  // a setting the first start leaves
constexpr double kFirstStart = 1700000000.0;
constexpr uid_t kAnotherUser = 4242;

enum class Damage { Flipped, Truncated, Noise, Emptied, Folder, Link, NoMode, SecondName, PastTheBound, AnotherUsers };

const char* name(Damage d) {
    switch (d) {
        case Damage::Flipped: return "flipped";
        case Damage::Truncated: return "truncated";
        case Damage::Noise: return "noise";
        case Damage::Emptied: return "emptied";
        case Damage::Folder: return "folder";
        case Damage::Link: return "link";
        case Damage::NoMode: return "mode_000";
        case Damage::SecondName: return "second_name";
        case Damage::PastTheBound: return "1_GiB";
        case Damage::AnotherUsers: return "another_users";
    }
    return "";
}

pf::Bytes damaged(pf::Bytes bytes, Damage d) {
    switch (d) {
        case Damage::Flipped: bytes[bytes.size() / 2] ^= 0xFF; break;
        case Damage::Truncated: bytes.resize(bytes.size() / 2); break;
        case Damage::Noise: {
            std::uint32_t x = 2463534242u;
            for (auto& b : bytes) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                b = static_cast<std::uint8_t>(x);
            }
            break;
        }
        case Damage::Emptied: bytes.clear(); break;
        case Damage::Folder:
        case Damage::Link:
        case Damage::NoMode:
        case Damage::SecondName:
        case Damage::PastTheBound:
        case Damage::AnotherUsers: break;  // the file itself is replaced or changed (see the test)
    }
    return bytes;
}

// What the second start makes of a damaged file.
enum class Outcome {
    SetAside,  // it does not read: kept as ".damaged", a log line names it, the store starts afresh
    Read,      // it still reads (a changed value, or an empty database): nothing to set aside
};

struct Case {
    const char* file;  // a name for the test
    std::function<std::string(const pf::AppPaths&)> path;
    Damage damage;
    Outcome outcome;
    bool design = false;  // a file of the card designer's, read when the designer opens
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.file << " " << name(c.damage); }

// Stands for the log of one start: the lines that mention `text`.
struct LogLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool mentions(const std::string& text) {
        std::lock_guard lock(mutex);
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

class Starts : public testing_support::EnvironmentFixture {
protected:
    explicit Starts(testing_support::Bundle bundle = testing_support::Bundle::Source) : EnvironmentFixture(bundle) {}

    void SetUp() override {
        auto keys = sandbox::Keys::fromSettingsFile(sourcePath("app/resources/settings.json"));
        ASSERT_TRUE(keys.ok());
        keys_ = keys.value();
        server_ = std::make_unique<sandbox::OperatorServer>(keys_);
        ASSERT_TRUE(server_->loadFixtures(sourcePath("sandbox/fixtures/operator")).ok());
        ASSERT_TRUE(server_->start().ok());
    }

    void TearDown() override {
        shutDown();
        if (server_) server_->stop();
    }

    pf::AppPaths paths() const {
        return pf::AppPaths(root_ + "/app", sourcePath("app/resources"), root_ + "/keychain");
    }

    static AppDelegate& delegate() { return AppDelegate::sharedAppdelegate(); }

    // One start of the application in an environment of its own, up to the served home page on its first tab.
    void start(double at, testing_support::TestEnvironment::Folders folders = testing_support::TestEnvironment::Folders::Kept) {
        restart(at, folders);
        log_ = std::make_shared<LogLines>();
        pf::setLogSink([log = log_](std::string_view line) {
            std::lock_guard lock(log->mutex);
            log->lines.emplace_back(line);
        });
        Townpass::AppSettings settings;
        testing_support::installLoopbackSettings(root_, settings, keys_);
        settings.operatorBase = server_->base();
        settings.imageServerBase = server_->base();
        Townpass::AppSettings::install(settings);

        ASSERT_TRUE(delegate().application(pf::ui::Application::shared(), pf::Dict{}));
        delegate().applicationDidBecomeActive();  // as the handset does once the launch is over
        auto& loop = *loop_;
        const auto homeRequests = [&] {
            std::size_t n = 0;
            for (const auto& r : server_->received()) n += r.serMethod == kHomeDefineMethod;
            return n;
        };
        const std::size_t before = homeRequests();
        loop.advance(1);  // the page asks for the definition once it has appeared
        settle();
        ASSERT_GT(homeRequests(), before);
        loop.advance(1);
        loop.runUntilIdle();
    }

    // The home page on the first tab, with the served definition's grid on it; null when it is not there.
    std::shared_ptr<HomePageViewController> homePage() const {
        auto tabs = std::dynamic_pointer_cast<TownpassTabBarController>(delegate().window->rootViewController());
        if (!tabs || tabs->viewControllers().empty()) return nullptr;
        auto nav = std::dynamic_pointer_cast<pf::ui::NavigationController>(tabs->viewControllers().front());
        auto page = std::dynamic_pointer_cast<HomePageViewController>(nav ? nav->viewControllers().front() : nullptr);
        if (!page || !page->stackView() || page->stackView()->arrangedSubviews().empty()) return nullptr;
        return page;
    }

    // Ends the start as the process would end: requests finished, the environment (and its stores) gone.
    void stop() {
        settle();
        delegate().applicationWillTerminate();
        shutDown();
    }

    // A design left in the designer's working draft and its automatic copy, as the designer leaves them: a photo
    // behind two texts.
    static diy_card::DraftDocument design() {
        auto canvas = pf::gfx::Canvas::create({160, 100}).value();
        for (int x = 0; x < 160; x += 8)
            canvas.fillRect({static_cast<double>(x), 0, 8, 100}, {x / 160.0, 0.4, 1 - x / 160.0, 1});
        diy_card::DraftDocument d;
        d.background = pf::gfx::encodePng(canvas.makeImage()).value();
        for (const char* text : {"城市之光", "新年快乐"})
            d.stickers.push_back({{diy_card::StickerRecord::Kind::Text, 0.1f, 0.1f, 0.5f, 0.4f, 1.5f, 20, "#FF0000"},
                                  pf::Bytes(text, text + std::strlen(text))});
        return d;
    }
    static void leaveADesign() {
        TownpassPlartform::saveSetting(SettingKey<std::string>{pf::Bundle::main().version + diy_card::kDIYGuideCheckKey},
                                       std::string("1"));  // the guide seen
        ASSERT_TRUE(pf::fs::writeFileAtomic(diy_card::documentPath(diy_card::kDraftFile), diy_card::writeDraft(design())));
        diy_card::saveCardToDraft();
    }
    // The designer opened by touch from the home page, its draft read, and left: what it told the person.
    std::string openAndLeaveTheDesigner() {
        EXPECT_TRUE(pf::ui::Driver().tap("卡片DIY"));
        loop_->runUntilIdle();
        loop_->advance(1);
        settle();
        EXPECT_TRUE(pf::ui::Driver().find("涂鸦")) << "the designer not shown";
        std::string told;
        for (const auto& a : pf::ui::AlertView::visibleAlerts()) {
            if (a->message().starts_with("草稿")) told = a->message();
            a->dismissWithClickedButtonIndex(-1, false);
        }
        EXPECT_TRUE(pf::ui::Driver().back());
        settle();
        return told;
    }
    // The design, whole, in the automatic copy, and in the working draft too when `restored`.
    static void expectTheDesignKept(bool restored) {
        const diy_card::DraftDocument made = design();
        std::vector<std::string> files{pf::fs::join(diy_card::draftFolder(), std::string(diy_card::kAutoSaveName) + ".card")};
        if (restored) files.push_back(diy_card::documentPath(diy_card::kDraftFile));
        for (const std::string& file : files) {
            auto kept = diy_card::readDraft(pf::fs::readFile(file).valueOr({}));
            ASSERT_TRUE(kept) << file;
            EXPECT_FALSE(kept->background.empty()) << file;
            ASSERT_EQ(kept->stickers.size(), made.stickers.size()) << file;
            for (std::size_t i = 0; i < made.stickers.size(); ++i)
                EXPECT_EQ(kept->stickers[i].content, made.stickers[i].content) << file;
        }
    }

    sandbox::Keys keys_;
    std::unique_ptr<sandbox::OperatorServer> server_;
    sandbox::DesignService designs_;
    std::shared_ptr<LogLines> log_;
};

class StoredFiles : public Starts, public ::testing::WithParamInterface<Case> {};

TEST_P(StoredFiles, SecondStartReachesTheHomePageAndKeepsTheDamagedFileAside) {
    const Case c = GetParam();
    // The first start leaves every file behind: settings, the keychain's device identifier, both local databases,
    // the band database, and a command log with entries; and it engages the redeem lock-out (3 refusals within
    // the last minute).
    start(kFirstStart);
    ASSERT_TRUE(homePage()) << "first start";
    for (int i = 0; i < 3; ++i) TownpassPublicDBHandler::addCodeInputRecordWithCode("code", kRedeem, "0");
    ASSERT_FALSE(TownpassPublicDBHandler::canInputForCodeType(kRedeem));
    delegate().commandArray.setEntries({pf::Dict{{"cmd send", "2023-11-14 22:13:20  af0301"}}});
    TownpassPlartform::saveSetting(kMarker, std::string("kept"));
    if (c.design) {
        leaveADesign();
        designs_.install(*server_);  // the designer's material lists, whose failure would show first
    }
    const std::string path = c.path(paths());
    const std::string keyFile = paths().keychainFolder() + "/" + pf::DataProtection::kDeviceKeyFileName;
    stop();

    auto bytes = pf::fs::readFile(path);
    ASSERT_TRUE(bytes.ok()) << path;
    ASSERT_GT(bytes->size(), 16u) << path;
    const pf::Bytes bad = damaged(*bytes, c.damage);
    // A link or a second name leads to a copy outside the data folder, which no start may read or change.
    const std::string outside = root_ + "-outside/" + path.substr(path.find_last_of('/') + 1);
    if (c.damage == Damage::Folder) {
        ASSERT_TRUE(pf::fs::removeItem(path).ok());
        ASSERT_TRUE(pf::fs::createDirectories(path).ok());
    } else if (c.damage == Damage::Link || c.damage == Damage::SecondName) {
        ASSERT_TRUE(pf::fs::writeFileAtomic(outside, *bytes, 0644).ok());
        ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
        ASSERT_TRUE(pf::fs::removeItem(path).ok());
        if (c.damage == Damage::Link) {
            ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(::link(outside.c_str(), path.c_str()), 0);
        }
    } else if (c.damage == Damage::NoMode) {
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    } else if (c.damage == Damage::PastTheBound && c.outcome == Outcome::SetAside) {
        ASSERT_EQ(::truncate(path.c_str(), 1ll << 30), 0);  // sparse: no gigabyte written
    } else if (c.damage == Damage::AnotherUsers) {
        ASSERT_EQ(::chown(path.c_str(), kAnotherUser, kAnotherUser), 0);  // root gives it away
    } else {
        ASSERT_TRUE(pf::fs::writeFileAtomic(path, bad, 0600).ok());
    }

    std::optional<testing_support::OrdinaryUser> user;
    user.emplace();
    start(kFirstStart + 10);
    EXPECT_TRUE(homePage()) << "second start";
    // The key-value store opens on a thread of its own; its first reader waits for it.
    EXPECT_TRUE(TNPersistance::dbQueue());
    const std::string base = path.substr(path.find_last_of('/') + 1);
    // Mended faults: a working draft cut short said 草稿已损坏，无法读取 and kept no copy of its bytes, one past the
    // bound said nothing, and leaving the designer saved the empty card over the automatic copy, which held the whole
    // design. A damaged draft costs only itself: set aside, the person told, its automatic copy in its place; a
    // damaged automatic copy is made again from the draft.
    if (c.design) {
        const std::string told = openAndLeaveTheDesigner();
        // What the start sets aside (a link, a second name, another user's file) leaves no working draft and an
        // empty card; what the designer finds damaged it says, and the automatic copy takes its place.
        const bool atStart = c.damage == Damage::Link || c.damage == Damage::SecondName ||
                             c.damage == Damage::AnotherUsers;
        const bool toldOf = base == diy_card::kDraftFile && c.outcome == Outcome::SetAside && !atStart;
        EXPECT_EQ(told, toldOf ? "草稿已损坏，已换成自动保存的卡面" : "");
        expectTheDesignKept(toldOf);
    }
    if (c.damage == Damage::Link || c.damage == Damage::SecondName) {
        struct stat st {};
        ASSERT_EQ(::lstat((path + ".damaged").c_str(), &st), 0) << "not set aside";
        EXPECT_EQ(S_ISLNK(st.st_mode), c.damage == Damage::Link);
        EXPECT_EQ(pf::fs::readFile(outside).valueOr({}), *bytes) << "what it led to changed";
        ASSERT_EQ(::stat(outside.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << "its mode changed";
        EXPECT_TRUE(log_->mentions(base)) << "no log line names " << base;
    } else if (c.damage == Damage::Folder) {
        EXPECT_TRUE(std::filesystem::is_directory(path + ".damaged")) << "the folder not set aside";
        EXPECT_TRUE(log_->mentions(base)) << "no log line names " << base;
    } else if (c.damage == Damage::AnotherUsers) {
        struct stat st {};
        ASSERT_EQ(::stat((path + ".damaged").c_str(), &st), 0) << "not set aside";
        EXPECT_EQ(st.st_uid, kAnotherUser);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "its mode changed";
        user.reset();  // root's eyes read another user's file
        std::ifstream aside(path + ".damaged", std::ios::binary);
        EXPECT_EQ(pf::Bytes(std::istreambuf_iterator<char>(aside), {}), *bytes) << "what it held changed";
        EXPECT_TRUE(log_->mentions(base)) << "no log line names " << base;
    } else if (c.damage == Damage::PastTheBound && c.outcome == Outcome::SetAside) {
        auto size = pf::fs::fileSize(path + ".damaged");
        EXPECT_EQ(size.valueOr(0), 1ull << 30) << "not set aside as it was";
        EXPECT_TRUE(log_->mentions(base)) << "no log line names " << base;
    } else if (c.outcome == Outcome::SetAside) {
        auto aside = pf::fs::readFile(path + ".damaged");
        ASSERT_TRUE(aside.ok()) << "nothing set aside";
        // The stores that hold secrets keep what they set aside sealed; it opens to what was there.
        const pf::DataProtection device(pf::fs::readFile(keyFile).valueOr({}));
        EXPECT_TRUE(*aside == bad || device.openSetAside(*aside) == bad);
        EXPECT_TRUE(log_->mentions(base)) << "no log line names " << base;
    } else {
        EXPECT_FALSE(pf::fs::exists(path + ".damaged"));
    }
    if (c.file != std::string("settings") || c.damage == Damage::NoMode) {
        EXPECT_EQ(TownpassPlartform::setting(kMarker), "kept") << "the settings lost";
    }
    // The lock-out is only ever lost with its own database, and then not silently.
    if (c.file != std::string("Townpass.db")) {
        EXPECT_FALSE(TownpassPublicDBHandler::canInputForCodeType(kRedeem)) << "the lock-out was lifted";
    } else if (TownpassPublicDBHandler::canInputForCodeType(kRedeem)) {
        EXPECT_TRUE(log_->mentions(base)) << "the lock-out was lifted with no word in the log";
    }
    stop();
}

std::string settingsFile(const pf::AppPaths& p) { return p.inLibrary("Preferences/settings.archive"); }
std::string keychainFile(const pf::AppPaths& p) { return p.keychainFolder() + "/items.archive"; }
std::string persistance(const pf::AppPaths& p) { return p.inLibrary("TNPersistanceTable.db"); }
std::string publicDatabase(const pf::AppPaths& p) { return p.inDocuments("Townpass.db"); }
std::string bandDatabase(const pf::AppPaths& p) { return p.inDocuments("SmartBand.db"); }
std::string commandLog(const pf::AppPaths& p) {
    // Today's log, named by the day of both starts.
    auto files = pf::fs::listDirectory(p.inDocuments(kCommandRecordFolder)).valueOr({});
    return files.empty() ? std::string() : p.inDocuments(std::string(kCommandRecordFolder) + "/" + files.back());
}

std::string workingDraft(const pf::AppPaths& p) { return p.inDocuments(diy_card::kDraftFile); }
std::string automaticCopy(const pf::AppPaths& p) {
    return p.inDocuments(std::string(diy_card::kDraftFolder) + "/" + diy_card::kAutoSaveName + ".card");
}

std::vector<Case> cases() {
    using D = Damage;
    using O = Outcome;
    const struct {
        const char* file;
        std::function<std::string(const pf::AppPaths&)> path;
        O flipped, truncated, noise, emptied;
        bool design = false;
        O pastTheBound = O::SetAside;
    } files[] = {
        // Each settings value is a sealed record of its own: the byte flipped in the middle costs its record, the
        // file as it was is kept aside and written again with the others. The keychain is sealed whole.
        {"settings", settingsFile, O::SetAside, O::SetAside, O::SetAside, O::SetAside},
        {"keychain", keychainFile, O::SetAside, O::SetAside, O::SetAside, O::SetAside},
        // An empty file is an empty database, made ready again. Every page of an enciphered file is
        // authenticated; the public database's middle byte lies in a page of its own.
        {"TNPersistanceTable.db", persistance, O::SetAside, O::SetAside, O::SetAside, O::Read},
        {"Townpass.db", publicDatabase, O::SetAside, O::SetAside, O::SetAside, O::Read},
        {"SmartBand.db", bandDatabase, O::SetAside, O::SetAside, O::SetAside, O::Read},
        {"CommandRecord", commandLog, O::Read, O::SetAside, O::SetAside, O::SetAside},
        // The designer's working draft, read as the designer opens; its automatic copy, written again from the
        // draft as the designer is left (whatever the copy held is replaced, never read nor written through).
        {"draft.card", workingDraft, O::SetAside, O::SetAside, O::SetAside, O::SetAside, true},
        {"autosave", automaticCopy, O::Read, O::Read, O::Read, O::Read, true, O::Read},
    };
    std::vector<Case> out;
    for (const auto& f : files) {
        out.push_back({f.file, f.path, D::Flipped, f.flipped, f.design});
        out.push_back({f.file, f.path, D::Truncated, f.truncated, f.design});
        out.push_back({f.file, f.path, D::Noise, f.noise, f.design});
        out.push_back({f.file, f.path, D::Emptied, f.emptied, f.design});
        // Mended faults: a folder in a file's place was never set aside (the keychain's: every signed-in screen
        // then answered that the sign-in had expired), and a link in its place was read, written, made and
        // narrowed through. Both are set aside like a damaged file.
        out.push_back({f.file, f.path, D::Folder, O::SetAside, f.design});
        out.push_back({f.file, f.path, D::Link, O::SetAside, f.design});
        // Mended faults: the settings file at mode 000 was set aside and the person signed out (the other stores'
        // were made readable and used); a second name was read and written through, its mode changed outside; a
        // settings or keychain file of 1 GiB was read whole, a database of 1 GiB page by page. A mode is made right
        // and the file read; a second name or a size past the bound is set aside.
        out.push_back({f.file, f.path, D::NoMode, O::Read, f.design});
        out.push_back({f.file, f.path, D::SecondName, O::SetAside, f.design});
        out.push_back({f.file, f.path, D::PastTheBound, f.pastTheBound, f.design});
        // Mended faults: a database file of another user was neither opened nor set aside (the application ran and
        // dropped what the person made without a word); another user's file is none of the application's: set
        // aside as it is, logged, and the store starts afresh.
        out.push_back({f.file, f.path, D::AnotherUsers, O::SetAside, f.design});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Shell, StoredFiles, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string n = std::string(info.param.file) + "_" + name(info.param.damage);
    for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// One stored value damaged inside a settings file that still reads as a whole: each value is an archive of its own,
// kept as bytes under its key, and carries no checksum.
enum class ValueDamage {
    LengthByte,  // the byte after the value's kind made 0xFF (a text's length, a list's count)
    Truncated,   // cut to half its length
    WrongKind,   // a well-formed value of another kind (a text for a list or dictionary, a dictionary otherwise)
    WrongMarker, // the archive's own marker changed
};

const char* name(ValueDamage d) {
    switch (d) {
        case ValueDamage::LengthByte: return "length_byte";
        case ValueDamage::Truncated: return "truncated";
        case ValueDamage::WrongKind: return "wrong_kind";
        case ValueDamage::WrongMarker: return "wrong_marker";
    }
    return "";
}

pf::Bytes damagedValue(pf::Bytes bytes, ValueDamage d) {
    switch (d) {
        case ValueDamage::LengthByte:
            if (bytes.size() > 5) bytes[5] = 0xFF;
            else bytes.back() ^= 0xFF;
            break;
        case ValueDamage::Truncated: bytes.resize(bytes.size() / 2); break;
        case ValueDamage::WrongKind: {
            auto value = pf::unarchive(bytes);
            const bool container = value && (value->isArray() || value->isDict() || value->isSet());
            bytes = pf::archive(container ? pf::Value("x") : pf::Value(pf::Dict{{"x", "y"}})).value();
            break;
        }
        case ValueDamage::WrongMarker: bytes[0] ^= 0x01; break;
    }
    return bytes;
}

// The settings a signed-in user leaves beside what the first start stores (written as the sign-in, the card
// list, the band's profile and the server's replies write them), so that the starts below read those keys too.
void storeSignedInUser() {
    TownpassPlartform::saveSetting(kUserIDKey, "880001");
    TownpassPlartform::saveSetting(perUserKey(kISUserBound), true);
    TownpassPlartform::saveSetting(perUserKey(kCardListKey),
                                   pf::Array{pf::Dict{{"cardNo", "3104000000000001"}, {"cardType", "1"}}});
}

class StoredValues : public Starts, public ::testing::WithParamInterface<ValueDamage> {};

// Mended fault: one damaged value in the settings (the home definition's length byte made 0xFF) left a window with
// nothing on it at every start. Each stored value in turn, damaged, must leave the next start with the home page
// on a tab bar, asking for the definition; a value that does not read is set aside under "<key>.damaged".
TEST_P(StoredValues, EveryDamagedValueLeavesTheStartWithTheHomePage) {
    const ValueDamage damage = GetParam();
    start(kFirstStart);
    ASSERT_TRUE(homePage()) << "first start";
    storeSignedInUser();
    const std::string first = settingsFile(paths());
    const std::string deviceKeyFile = paths().keychainFolder() + "/" + pf::DataProtection::kDeviceKeyFileName;
    stop();
    // The values as the next start reads them: opened with the device's key.
    auto deviceKey = pf::fs::readFile(deviceKeyFile);
    ASSERT_TRUE(deviceKey.ok());
    const auto device = std::make_shared<const pf::DataProtection>(*deviceKey);
    const pf::Dict values = pf::UserDefaults(first, device).storedValues();
    ASSERT_TRUE(values.contains(kHomePageDataKey.name));

    std::size_t damagedKeys = 0;
    for (const auto& [key, stored] : values) {
        if (!stored.isBytes()) continue;  // a value the store's own setters keep (a flag, a text): read as it is
        SCOPED_TRACE(key + " " + name(damage));
        ++damagedKeys;
        // Another start on the same device, with nothing but this settings file in its folders.
        restart(kFirstStart + 10, testing_support::TestEnvironment::Folders::Fresh);
        const std::string file = settingsFile(paths());
        const std::string keyFile = paths().keychainFolder() + "/" + pf::DataProtection::kDeviceKeyFileName;
        shutDown();
        ASSERT_TRUE(pf::fs::writeFileAtomic(keyFile, *deviceKey, 0600).ok());
        {
            pf::UserDefaults settings(file, device);
            for (const auto& [k, v] : values) settings.set(k, v);
            settings.set(key, pf::Value(damagedValue(stored.asBytes(), damage)));
            ASSERT_TRUE(settings.synchronize().ok());
        }
        start(kFirstStart + 20);
        EXPECT_TRUE(std::dynamic_pointer_cast<TownpassTabBarController>(delegate().window->rootViewController()))
            << "no tab bar";
        EXPECT_TRUE(homePage()) << "no home page";
        stop();
        if (HasFailure()) break;
    }
    EXPECT_GT(damagedKeys, 10u);
}

bool holds(const std::string& path, const std::string& text) {
    const pf::Bytes bytes = pf::fs::readFile(path).valueOr({});
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find(text) !=
           std::string_view::npos;
}

// Mended faults: with the device key unreadable (a folder or a dangling link in its place, the keychain folder a
// dangling link) a start logged "nothing is sealed" and wrote the session's cookie and tokens, and the phone and card
// numbers, in the clear; with a folder in the keychain file's place every signed-in screen answered that the sign-in
// had expired, after every restart too. Now the key is set aside and a new one made, the person signs in again (as
// after any lost session) and the session is kept, sealed, over the next start.
TEST_F(Starts, AnUnreadableKeyOrKeychainCostsTheSessionNeverItsSecrecy) {
    sandbox::AccountService accounts;
    accounts.install(*server_);
    accounts.addUser("13800000001", "secret1", "王小明");
    const auto signIn = [&] {
        auto login = routes().make<account_cards::LoginViewController>();
        ASSERT_TRUE(login);
        login->loginWithPhoneNum("13800000001", "secret1", false, nullptr);
        settle();
        ASSERT_TRUE(isLoginAlready());
        ASSERT_TRUE(sessionSecret(kTokenKey));
    };
    const struct {
        const char* name;
        std::function<void(const std::string& keychain)> damage;
        bool signedOut;  // the settings, sealed under the key, went with it
    } cases[] = {
        {"the key a folder",
         [](const std::string& k) {
             ASSERT_TRUE(pf::fs::removeItem(k + "/device.key").ok());
             ASSERT_TRUE(pf::fs::createDirectories(k + "/device.key").ok());
         },
         true},
        {"the key a dangling link",
         [](const std::string& k) {
             ASSERT_TRUE(pf::fs::removeItem(k + "/device.key").ok());
             ASSERT_EQ(::symlink((k + "-gone").c_str(), (k + "/device.key").c_str()), 0);
         },
         true},
        {"the keychain folder a dangling link",
         [](const std::string& k) {
             ASSERT_TRUE(pf::fs::removeItem(k).ok());
             ASSERT_EQ(::symlink((k + "-gone").c_str(), k.c_str()), 0);
         },
         true},
        {"the keychain file a folder",
         [](const std::string& k) {
             ASSERT_TRUE(pf::fs::removeItem(k + "/items.archive").ok());
             ASSERT_TRUE(pf::fs::createDirectories(k + "/items.archive").ok());
         },
         false},
    };
    double at = kFirstStart;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(at += 100, testing_support::TestEnvironment::Folders::Fresh);
        signIn();
        const std::string keychain = paths().keychainFolder();
        const std::string lost = *sessionSecret(kTokenKey);
        stop();
        c.damage(keychain);

        start(at += 100);
        EXPECT_TRUE(homePage());
        EXPECT_EQ(isLoginAlready(), !c.signedOut);
        EXPECT_NE(sessionSecret(kTokenKey), lost) << "the session outlived what kept it";
        signIn();
        const std::string token = *sessionSecret(kTokenKey);
        const std::string settings = settingsFile(paths());
        stop();
        for (const std::string& file : {keychain + "/items.archive", settings}) {
            EXPECT_FALSE(holds(file, token)) << file;
            EXPECT_FALSE(holds(file, "13800000001")) << file;
        }
        EXPECT_FALSE(pf::fs::exists(keychain + "-gone")) << "made where a link led";

        start(at += 100);
        EXPECT_TRUE(isLoginAlready());
        EXPECT_EQ(sessionSecret(kTokenKey), token) << "the session is kept over the next start";
        stop();
        if (HasFailure()) break;
    }
}

// What the next start mends of what happened to the files since the last one.
// Mended fault: modes loosened after the files were written (0644, 0755) stayed so over later starts (the device
// key, the keychain, the settings among them); every start makes every file and folder of the
// application's and of its keychain its owner's only again.
// Mended fault: a value of the signed-in user that the settings lost to damage stayed lost; the next start asks the
// server for what it can give again (the card list, the profile).
TEST_F(Starts, TheNextStartTightensLoosenedModesAndFetchesAgainWhatTheSettingsLost) {
    sandbox::AccountService accounts;
    accounts.install(*server_);
    accounts.addUser("13800000001", "secret1", "王小明");
    start(kFirstStart);
    ASSERT_TRUE(homePage()) << "first start";
    auto login = routes().make<account_cards::LoginViewController>();
    ASSERT_TRUE(login);
    login->loginWithPhoneNum("13800000001", "secret1", false, nullptr);
    settle();
    ASSERT_TRUE(isLoginAlready());
    const std::string user = currentUserID();
    const std::string cards = kCardListKey.name + user, name = kTrueNameKey.name + user;
    const std::vector<std::string> trees{paths().root(), paths().keychainFolder()};
    const std::string file = settingsFile(paths());
    const std::string keyFile = paths().keychainFolder() + "/" + pf::DataProtection::kDeviceKeyFileName;
    stop();
    {
        const auto device = std::make_shared<const pf::DataProtection>(pf::fs::readFile(keyFile).valueOr({}));
        pf::UserDefaults settings(file, device);
        ASSERT_TRUE(settings.has(cards) && settings.has(name));
        settings.remove(cards);
        settings.remove(name);
        ASSERT_TRUE(settings.synchronize().ok());
    }
    std::set<std::string> loosened;
    for (const auto& tree : trees) {
        ASSERT_EQ(::chmod(tree.c_str(), 0755), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
            if (!entry.is_directory() && !entry.is_regular_file()) continue;
            ASSERT_EQ(::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644), 0) << entry.path();
            loosened.insert(entry.path().filename().string());
        }
    }
    for (const char* name : {pf::DataProtection::kDeviceKeyFileName, "items.archive", "settings.archive"})
        ASSERT_TRUE(loosened.contains(name)) << name;

    server_->clearReceived();
    start(kFirstStart + 10);
    for (const auto& tree : trees) {
        struct stat st {};
        ASSERT_EQ(::stat(tree.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << tree;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
            if (!entry.is_directory() && !entry.is_regular_file()) continue;
            ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, entry.is_directory() ? 0700u : 0600u) << entry.path();
        }
    }
    EXPECT_TRUE(server_->lastReceived("user.card.list"));
    EXPECT_TRUE(server_->lastReceived("user.info"));
    EXPECT_TRUE(TownpassPlartform::isUserDefaultHasValueForKey(cards));
    EXPECT_EQ(TownpassPlartform::setting(SettingKey<std::string>{name}), "王小明");
    stop();
}

// Mended fault: a folder above the settings file at mode 000 (Preferences, Library, the application's folder) had
// the settings replaced by a fresh file, no copy kept and no word in the log: the person's settings were lost, where
// the keychain's folder or Documents at mode 000 cost nothing. One rule for every tree now: what its owner cannot
// go through is made its owner's only first (logged: the platform's tests check the line), and nothing is lost or
// set aside. Run as an ordinary user.
TEST_F(Starts, AFolderAtMode000CostsNothing) {
    const struct {
        const char* name;
        std::function<std::string(const pf::AppPaths&)> folder;
    } cases[] = {
        {"the application's folder", [](const pf::AppPaths& p) { return p.root(); }},
        {"Library", [](const pf::AppPaths& p) { return p.root() + "/Library"; }},
        {"Preferences", [](const pf::AppPaths& p) { return p.root() + "/Library/Preferences"; }},
        {"Documents", [](const pf::AppPaths& p) { return p.root() + "/Documents"; }},
        {"the keychain's folder", [](const pf::AppPaths& p) { return p.keychainFolder(); }},
    };
    double at = kFirstStart;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(at += 100, testing_support::TestEnvironment::Folders::Fresh);
        ASSERT_TRUE(homePage()) << "first start";
        for (int i = 0; i < 3; ++i) TownpassPublicDBHandler::addCodeInputRecordWithCode("code", kRedeem, "0");
        storeSignedInUser();
        TownpassPlartform::saveSetting(kMarker, std::string("kept"));
        ASSERT_TRUE(pf::Keychain::standard().set("storedFilesItem", "kept").ok());
        const std::string folder = c.folder(paths());
        const std::vector<std::string> trees{paths().root(), paths().keychainFolder()};
        stop();
        ASSERT_EQ(::chmod(folder.c_str(), 0), 0);
        {
            testing_support::OrdinaryUser user;
            start(at + 10);  // within the lock-out's minute
            EXPECT_TRUE(homePage()) << "second start";
            EXPECT_EQ(TownpassPlartform::setting(kMarker), "kept") << "the settings lost";
            EXPECT_EQ(currentUserID(), "880001") << "signed out";
            EXPECT_EQ(pf::Keychain::standard().get("storedFilesItem"), "kept") << "the keychain lost";
            EXPECT_FALSE(TownpassPublicDBHandler::canInputForCodeType(kRedeem)) << "the lock-out was lifted";
            stop();
        }
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        for (const auto& tree : trees)
            for (const auto& entry : std::filesystem::recursive_directory_iterator(tree))
                EXPECT_FALSE(pf::fs::isSetAside(entry.path().filename().string())) << entry.path() << " set aside";
        if (HasFailure()) break;
    }
}

// Mended fault: one damaged framing byte (the length before a value made 0xFF) put the whole settings file aside:
// the person was signed out and every setting lost. Every byte of a real settings file (a signed-in user's, after a
// start), damaged in turn, costs at most the one value whose record holds it, and a byte of the file's header
// costs nothing; no value reads changed.
TEST_F(Starts, EveryDamagedByteOfTheSettingsFileCostsAtMostItsOwnValue) {
    start(kFirstStart);
    ASSERT_TRUE(homePage()) << "first start";
    storeSignedInUser();
    const std::string file = settingsFile(paths());
    const std::string keyFile = paths().keychainFolder() + "/" + pf::DataProtection::kDeviceKeyFileName;
    stop();
    auto deviceKey = pf::fs::readFile(keyFile);
    ASSERT_TRUE(deviceKey.ok());
    const auto device = std::make_shared<const pf::DataProtection>(*deviceKey);
    const pf::Bytes good = pf::fs::readFile(file).valueOr({});
    const pf::Dict original = pf::UserDefaults::valuesIn(good, device).valueOr({});
    ASSERT_GT(original.size(), 10u);

    std::size_t costNothing = 0, costOne = 0;
    for (std::size_t at = 0; at < good.size(); ++at) {
        pf::Bytes bad = good;
        bad[at] ^= 0xFF;
        const pf::Dict read = pf::UserDefaults::valuesIn(bad, device).valueOr({});
        std::vector<std::string> lost;
        for (const auto& [key, value] : original) {
            const pf::Value* now = read.find(key);
            if (!now) lost.push_back(key);
            else EXPECT_EQ(*now, value) << key << " reads changed after byte " << at;
        }
        for (const auto& [key, value] : read)
            EXPECT_TRUE(original.contains(key) || key.ends_with(".damaged")) << key << " appeared after byte " << at;
        ASSERT_LE(lost.size(), 1u) << "byte " << at << " of " << good.size() << " cost " << lost.size() << " values";
        if (at < 4) {
            EXPECT_TRUE(lost.empty()) << "header byte " << at;
        }
        (lost.empty() ? costNothing : costOne) += 1;
    }
    std::cout << "settings file of " << good.size() << " bytes, " << original.size() << " values: " << costOne
              << " damaged bytes cost one value, " << costNothing << " cost none\n";
}

INSTANTIATE_TEST_SUITE_P(Shell, StoredValues,
                         ::testing::Values(ValueDamage::LengthByte, ValueDamage::Truncated, ValueDamage::WrongKind,
                                           ValueDamage::WrongMarker),
                         [](const auto& info) { return std::string(name(info.param)); });

// The package as a handset installs it: its files another user's (0644, folders 0755), the application run by its
// user. Mended fault: the package's areas database was held to the data folder's own-files rule, so the application
// tried to set it aside as a file of another user, and the area picker stayed empty (no address could be saved). A
// file the package ships is read where it stands, never set aside or renamed.
class PackageOfAnotherUser : public Starts {
protected:
    PackageOfAnotherUser() : Starts(testing_support::Bundle::Own) {}
};

TEST_F(PackageOfAnotherUser, EveryPackageFileIsReadWhereItStands) {
    namespace stdfs = std::filesystem;
    const std::string bundle = root_ + "/bundle";
    stdfs::copy(sourcePath("app/resources"), bundle, stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing);
    std::set<std::string> shipped;
    for (const auto& entry : stdfs::recursive_directory_iterator(bundle)) {
        shipped.insert(entry.path().string());
        ASSERT_EQ(::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644), 0);
        ASSERT_EQ(::lchown(entry.path().c_str(), kAnotherUser, kAnotherUser), 0);  // root gives it away
    }
    ASSERT_EQ(::chown(bundle.c_str(), kAnotherUser, kAnotherUser), 0);
    ASSERT_TRUE(shipped.contains(bundle + "/areas.sqlite"));

    testing_support::OrdinaryUser user;
    start(kFirstStart);
    EXPECT_TRUE(homePage()) << "the package's home definition and settings";
    EXPECT_GT(sim::installPackagePictures().valueOr(0), 0u) << "the package's pictures";
    auto picker = account_cards::VXAreaPickerView::initWithStyle(1, nullptr);
    EXPECT_GT(picker->numberOfRows(*picker->locatePicker, 0), 0) << "the areas database";
    EXPECT_FALSE(log_->mentions("another user")) << "held to the data folder's rules";
    std::set<std::string> after;
    for (const auto& entry : stdfs::recursive_directory_iterator(bundle)) after.insert(entry.path().string());
    EXPECT_EQ(after, shipped) << "a package file set aside, renamed or added";
    stop();
}

}  // namespace

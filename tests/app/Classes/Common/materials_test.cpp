/*
 * Runs archive unpacking, the per-user material folder, the download indicator, the mobile-data
 * prompt, address building and a failed download against a scratch folder under the fixture's
 * root. Archives go into dest_, while outside_ is its sibling and has to stay empty whatever an
 * entry says. The unpack tests mostly go through unzip(), which holds the completion, the returned
 * result and the indicator to one another, and then read the disk. Log lines land in log_ through
 * a sink set for the test's lifetime, and percentages() picks the progress figures out of them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "support/feature_fixture.h"
#include "support/zip_writer.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"

namespace {

using testing_support::FeatureScreenFixture;
using namespace Townpass;
namespace stdfs = std::filesystem;

using testing_support::ZipEntry;
using testing_support::writeZip;

using testing_support::filesBelow;

// A file that cannot be read comes back as "<missing>", so a failed comparison prints that text
// and needs no separate existence check.
std::string readFile(const std::string& path) { return pf::fs::readText(path).valueOr(std::string("<missing>")); }

class Materials : public FeatureScreenFixture {
protected:
    // The base set-up goes first, so root_ is read only once the fixture is ready. dest_ and
    // outside_ share the parent work_, which is why "../" from dest_ lands in a folder the test
    // owns.
    void SetUp() override {
        FeatureScreenFixture::SetUp();
        work_ = root_ + "/work";
        dest_ = work_ + "/dest";
        outside_ = work_ + "/outside";
        stdfs::create_directories(dest_);
        stdfs::create_directories(outside_);
        host_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 200, 60});
        pf::setLogSink([this](std::string_view line) { log_.emplace_back(line); });
    }
    void TearDown() override {
        // The sink holds this object and appends to log_, so it is taken out before the rest of
        // the tear-down and cannot be called once the test object has gone.
        pf::setLogSink({});
        FeatureScreenFixture::TearDown();
    }

    // Unpacks and returns what the completion reported (it must run exactly once).
    bool unzip(const std::string& zip) {
        // A count rather than a flag, so a completion that runs twice is noticed as well as one
        // that never runs.
        int runs = 0;
        bool reported = false;
        // The lambda writes to locals by reference and no loop is run before runs is checked, so
        // the completion has to finish before unzipFromZipPath returns.
        const auto result = unzipFromZipPath(zip, dest_, host_, [&](bool ok) {
            ++runs;
            reported = ok;
        });
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(result.ok(), reported);
        // Holds for refused archives too: every path out of the unpacking has to take the
        // indicator off the view.
        EXPECT_EQ(host_->viewWithTag(DownloadIndicator::kTag), nullptr) << "the indicator stays after " << zip;
        return reported;
    }

    // Keeps the log lines that begin with a digit, in the order logged. The cast matters because
    // isdigit is undefined for negative values, which bytes of non-ASCII text can be where char is
    // signed.
    std::vector<std::string> percentages() const {
        std::vector<std::string> out;
        for (const auto& l : log_)
            if (!l.empty() && std::isdigit(static_cast<unsigned char>(l[0]))) out.push_back(l);
        return out;
    }

    std::string work_, dest_, outside_;
    pf::ui::ViewPtr host_;
    std::vector<std::string> log_;
};

// nullopt means the name is refused. "." and empty parts are dropped ("./sub//c" gives "sub/c")
// and a folder's closing slash is kept. A ".." part is refused even where it would stay inside, as
// in "a/..", but dots within a longer name pass, as in "..x/y..".
TEST_F(Materials, EntryNamesAreCheckedBeforeUse) {
    struct Case {
        const char* name;
        std::optional<std::string> path;
    } cases[] = {
        {"a.png", "a.png"},          {"sub/b.txt", "sub/b.txt"},   {"./sub//c", "sub/c"},
        {"sub/", "sub/"},            {"..", std::nullopt},         {"../x", std::nullopt},
        {"a/../../x", std::nullopt}, {"a/..", std::nullopt},       {"/etc/passwd", std::nullopt},
        {"..\\x", std::nullopt},     {"a\\b", std::nullopt},       {"C:x", std::nullopt},
        {"c:/x", std::nullopt},      {"", std::nullopt},           {"./", std::nullopt},
        {"a\nb", std::nullopt},      {"..x/y..", "..x/y.."},       {"图片/贴纸.png", "图片/贴纸.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(unzipEntryPath(c.name), c.path) << c.name;
    // The explicit length keeps the zero byte in the name. Built from the bare literal, the string
    // would end at "a", which is an acceptable name.
    EXPECT_EQ(unzipEntryPath(std::string("a\0b", 3)), std::nullopt);
}

TEST_F(Materials, GoodArchiveReportsEachQuarterAndOverwrites) {
    const std::string zip = work_ + "/good.zip";
    // Four entries make each one a quarter, hence 25, 50, 75 and 100 below. "sub/deeper" has no
    // entry of its own, so unpacking "c" has to create it.
    writeZip(zip, {{"sub/", "", S_IFDIR | 0755}, {"a.txt", "new a"}, {"sub/b.png", "b"}, {"sub/deeper/c", "c"}});
    ASSERT_TRUE(pf::fs::writeFileAtomic(dest_ + "/a.txt", std::string_view("old a")).ok());
    // The indicator is put on the view beforehand because a view keeps a single one, so the
    // unpacking reports into this object. Holding it here lets its figures be read after it has
    // left the view.
    auto indicator = addDownloadIndicatorToView(host_);

    EXPECT_TRUE(unzip(zip));
    EXPECT_EQ(percentages(), (std::vector<std::string>{"25", "50", "75", "100"}));
    EXPECT_EQ(indicator->downloaded(), 100);
    EXPECT_EQ(indicator->total(), 100);
    EXPECT_EQ(readFile(dest_ + "/a.txt"), "new a");
    EXPECT_EQ(filesBelow(dest_), (std::vector<std::string>{"a.txt", "sub", "sub/b.png", "sub/deeper", "sub/deeper/c"}));

    // Without a view or a completion it still unpacks.
    EXPECT_TRUE(unzipFromZipPath(zip, dest_ + "/again", nullptr, nullptr).ok());
    // The test never creates "again", so finding the file also shows that a missing destination
    // folder is made.
    EXPECT_EQ(readFile(dest_ + "/again/sub/deeper/c"), "c");
}

// Safe form: what an archive unpacks is the user's only, files 0600 and folders 0700, whatever the archive's
// entries say (they said 0644 and 0755).
TEST_F(Materials, UnpackedFilesAndFoldersAreTheOwnersOnly) {
    const std::string zip = work_ + "/modes.zip";
    writeZip(zip, {{"sub/", "", S_IFDIR | 0755}, {"a.txt", "a", S_IFREG | 0644}, {"sub/deeper/c", "c"}});
    ASSERT_TRUE(unzip(zip));
    // "sub" is made from its own entry and "sub/deeper" only as the parent of "c", so both ways a
    // folder comes about are held to 0700.
    for (const auto& [path, mode] : std::vector<std::pair<std::string, unsigned>>{
             {"a.txt", 0600}, {"sub", 0700}, {"sub/deeper", 0700}, {"sub/deeper/c", 0600}}) {
        struct stat st {};
        ASSERT_EQ(::stat((dest_ + "/" + path).c_str(), &st), 0) << path;
        // st_mode also carries the file type; the mask leaves the nine permission bits, so a
        // regular file of mode 0600 compares equal to 0600.
        EXPECT_EQ(st.st_mode & 0777, mode) << path;
    }
}

// One bad entry refuses the whole archive. The "parent" case puts an acceptable ok.txt first, and
// it must not appear either, so nothing may be written until all entries have been looked at.
TEST_F(Materials, HostileArchivesWriteNothingAnywhere) {
    const std::string absolute = outside_ + "/abs.txt";
    struct Case {
        const char* label;
        std::vector<ZipEntry> entries;
    } cases[] = {
        {"parent", {{"ok.txt", "fine"}, {"../evil.txt", "x"}}},
        {"nested parent", {{"a/../../evil.txt", "x"}}},
        {"absolute", {{absolute, "x"}}},
        {"backslash", {{"..\\evil.txt", "x"}}},
        {"drive letter", {{"C:/evil.txt", "x"}}},
        {"symlink", {{"link", outside_, S_IFLNK | 0777}, {"link/evil.txt", "x"}}},
        {"fifo", {{"pipe", "", S_IFIFO | 0644}}},
    };
    // dest_ is not emptied between cases: each one relies on those before it having left nothing
    // behind.
    for (const auto& c : cases) {
        const std::string zip = work_ + "/hostile.zip";
        stdfs::remove(zip);
        writeZip(zip, c.entries);
        // Leaves only this case's lines in the log, so the check on percentages shows that no
        // entry was counted as done.
        log_.clear();
        EXPECT_FALSE(unzip(zip)) << c.label;
        EXPECT_TRUE(filesBelow(dest_).empty()) << c.label;
        EXPECT_TRUE(filesBelow(outside_).empty()) << c.label;
        EXPECT_TRUE(percentages().empty()) << c.label;
    }

    // A link already in the folder that leads outside is not followed.
    stdfs::create_directory_symlink(outside_, dest_ + "/out");
    const std::string zip = work_ + "/through-link.zip";
    // This entry's name is acceptable in itself; what refuses it is the link found on disk. Only
    // outside_ is checked afterwards, since dest_ now holds the link.
    writeZip(zip, {{"out/evil.txt", "x"}});
    EXPECT_FALSE(unzip(zip));
    EXPECT_TRUE(filesBelow(outside_).empty());
}

// Three ways to fail: an archive with no entries, a file that starts like a zip but holds no
// archive, and a path with no file. All must report false through the completion, and an empty
// archive does not count as a success.
TEST_F(Materials, ArchivesThatCannotBeReadEndTheIndicatorAndReportFailure) {
    const std::string empty = work_ + "/empty.zip", junk = work_ + "/junk.zip";
    writeZip(empty, {});
    ASSERT_TRUE(pf::fs::writeFileAtomic(junk, std::string_view("PK\x03\x04 not really an archive")).ok());
    for (const std::string& zip : {empty, junk, work_ + "/missing.zip"}) {
        EXPECT_FALSE(unzip(zip)) << zip;
        EXPECT_TRUE(filesBelow(dest_).empty()) << zip;
    }
}

TEST_F(Materials, MaterialFolderPerUserOrVisitor) {
    const std::string base = pf::AppPaths::current().documents() + "/CardMaterialFolder/UserMaterialFolder";
    // Asked for before any user id is saved, which gives the visitor folder directly under the
    // base. The call creates the folder as well as naming it.
    const std::string visitor = userMaterialFolder();
    EXPECT_EQ(visitor, base + "/_____notlogin_____");
    EXPECT_TRUE(pf::fs::isDirectory(visitor));

    TownpassPlartform::saveSetting(kUserIDKey, "42");
    EXPECT_EQ(userMaterialFolder(), base + "/42/_____notlogin_____");  // known id, not signed in
    // The flag's key ends in the user id, so being signed in is recorded per user. Setting it for
    // 42 removes the visitor part from that user's path.
    pf::UserDefaults::standard().setBool(kISUserBound.name + "42", true);
    EXPECT_EQ(userMaterialFolder(), base + "/42");
    EXPECT_FALSE(pf::fs::exists(base + "/42/x"));
}

TEST_F(Materials, DownloadIndicatorIsMadeOncePerView) {
    auto first = addDownloadIndicatorToView(host_);
    ASSERT_TRUE(first);
    // Centred in the 200 by 60 host: (200 - 50) / 2 = 75 and (60 - 50) / 2 = 5. The corner radius
    // of 25 is half the side, which makes the square a circle.
    EXPECT_EQ(first->frame(), (pf::ui::Rect{75, 5, 50, 50}));
    EXPECT_EQ(first->tag(), 100000);
    EXPECT_EQ(first->layer().cornerRadius, 25);
    EXPECT_EQ(colorToHex(first->strokeColor), "#FE8703");
    EXPECT_EQ(first->kind(), DownloadIndicator::Kind::Mixed);
    EXPECT_TRUE(first->isLoaded());
    EXPECT_EQ(addDownloadIndicatorToView(host_), first);
    EXPECT_EQ(host_->subviews().size(), 1u);
}

TEST_F(Materials, MobileDataWarningGuardsTheCallback) {
    int runs = 0;
    Townpass::sharedState().isWifi = true;
    notifyWifiWithConfirmBlock([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(alertCount(), 0u);

    Townpass::sharedState().isWifi = false;
    // Cancel goes first, so the count must still be 1 when the second prompt opens.
    for (const char* tap : {"取消", "继续"}) {
        notifyWifiWithConfirmBlock([&] { ++runs; });
        auto alerts = pf::ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message(), "系统检测到您没有连接到WIFI网络，该操作可能会消耗一定的流量，确定继续吗？");
        ASSERT_EQ(alerts[0]->numberOfButtons(), 2);
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(0), "继续");
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "取消");
        alerts[0]->userTapButton(std::string(tap) == "继续" ? 0 : 1);
        // Lets the tapped alert finish before the next round, which insists on exactly one visible
        // alert.
        loop_->runUntilIdle();
    }
    // One run on Wi-Fi without a prompt, none for cancel and one for continue.
    EXPECT_EQ(runs, 2);
}

TEST_F(Materials, AddressesAndBoughtDesigns) {
    settings_.imageServerBase = "http://img.example/";
    settings_.operatorBase = "https://op.example/";
    AppSettings::install(settings_);
    struct Case {
        const char* path;
        const char* url;
    } cases[] = {
        {"", ""},
        // One slash where the base's last meets the path's first: a "//" path is one the server does not serve.
        {"/usercontent\\a.JPG", "http://img.example/usercontent/a.JPG"},
        {"/Home/Nav/206", "https://op.example/Home/Nav/206"},
        {"p/page.html", "https://op.example/p/page.html"},
        {"x.webp", "http://img.example/x.webp"},
        {".png", "http://img.example/.png"},
        {"a.p", "https://op.example/a.p"},
        {"pic.png?w=1", "https://op.example/pic.png?w=1"},
        {"无扩展名", "https://op.example/无扩展名"},
    };
    // Paths ending in an image extension take the image base and the others the operator base. The
    // ending is that of the whole text, so "pic.png?w=1" goes to the operator. Backslashes become
    // slashes, and an empty path stays empty instead of turning into a bare base.
    for (const auto& c : cases) EXPECT_EQ(checkURLStringForString(c.path), c.url) << c.path;

    const std::string uuid = UUIDFromVendor();
    // A token is stored so that the addresses below prove it is left out: P3 stays -1 although
    // there is a session.
    saveSessionSecret(kTokenKey, "secret-token");
    EXPECT_EQ(urlStrFromSliderDict(pf::Value()), "");
    EXPECT_EQ(urlStrFromSliderDict(pf::Dict{{"webUrl", "https://h/p"}}), "https://h/p?P1=-1&P2=" + uuid + "&P3=-1");
    TownpassPlartform::saveSetting(kUserIDKey, "42");
    // P1 is the saved user id, or -1 without one. The parameters join with "&" here because the
    // address already has a query, and with "?" in the case above.
    EXPECT_EQ(urlStrFromSliderDict(pf::Dict{{"webUrl", "https://h/p?a=1"}}),
              "https://h/p?a=1&P1=42&P2=" + uuid + "&P3=-1");

    EXPECT_TRUE(userBoughtProductIDSet().empty());
    TownpassPlartform::saveSetting(kUserBuyProdIdLstKey, pf::TextSet{"d1", "d2"});
    EXPECT_EQ(userBoughtProductIDSet(), (pf::TextSet{"d1", "d2"}));

    pf::ui::View v;
    addGrayBorderToView(v);
    EXPECT_EQ(v.layer().borderWidth, 0.25);
    EXPECT_EQ(v.layer().borderColor, pf::ui::Color::white(0.892, 1));
}

TEST_F(Materials, FailedDownloadKeepsTheEarlierFile) {
    const std::string target = dest_ + "/materials.zip";
    ASSERT_TRUE(pf::fs::writeFileAtomic(target, std::string_view("earlier pack")).ok());
    std::vector<std::string> toasts;
    Townpass::LoadingPresenter presenter;
    presenter.toast = [&](Townpass::Receiver, const std::string& text) { toasts.push_back(text); };
    Townpass::installLoadingPresenter(presenter);
    bool succeeded = false;
    Network::downloadWithURLString(operatorServer().base() + "no/such/pack.zip", target,
                                   [&](const pf::net::DownloadReply&) { succeeded = true; });
    // The success callback does not run on failure, so the toast is the only sign that the
    // download has ended.
    waitFor([&] { return !toasts.empty(); });
    // The presenter's lambda refers to the local toasts, so it is replaced before that vector goes
    // out of scope.
    Townpass::installLoadingPresenter({});
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(readFile(target), "earlier pack");
    // The single name also rules out a partial or temporary file left beside the target.
    EXPECT_EQ(filesBelow(dest_), (std::vector<std::string>{"materials.zip"}));
}

}  // namespace

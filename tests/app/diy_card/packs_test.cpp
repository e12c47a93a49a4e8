#include "app/diy_card/MaterialPacks.h"

#include <gtest/gtest.h>

#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "designer_fixture.h"

namespace Townpass::diy_card {
namespace {

class Packs : public DesignerFixture {
protected:
    PackRecord pack(std::string title, std::string zip, std::string version = "1.0") {
        return {std::move(title), "", std::move(zip), std::move(version)};
    }
    // Downloads and waits; the folder or the failure, or nothing when the download itself failed.
    std::optional<pf::Result<std::string>> download(const PackRecord& p) {
        std::optional<pf::Result<std::string>> out;
        downloadPack(PackKind::Material, p, [&out](const pf::Result<std::string>& folder) { out = folder; });
        settleDownloads();
        return out;
    }
};

// The ring over the group button shows the unpacking after the download, then goes (the unpacking showed nowhere).
TEST_F(Packs, TheUnpackingShowsOnTheGroupsRingWhichThenGoes) {
    const PackRecord festival = pack(sandbox::DesignService::kMaterialPack, "design/material-1.zip");
    auto group = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, 62, 40});
    const auto ring = addDownloadIndicatorToView(group);
    std::optional<pf::Result<std::string>> out;
    downloadPack(PackKind::Material, festival, [&out](const pf::Result<std::string>& folder) { out = folder; }, {}, group);
    settleDownloads();
    ASSERT_TRUE(out && *out);
    EXPECT_EQ(ring->fraction(), 1) << "every entry unpacked";
    EXPECT_TRUE(group->subviews().empty());
}

TEST_F(Packs, VersionsCompareAsNumbers) {
    EXPECT_TRUE(versionIsOlder("1.0", "1.5"));
    EXPECT_FALSE(versionIsOlder("1.9", "1.10"));  // 1.10 is older than 1.9 as a number: no download
    EXPECT_FALSE(versionIsOlder("2", "2.0"));
}

TEST_F(Packs, APackDownloadsUnpacksAndLosesItsMark) {
    const PackRecord festival = pack(sandbox::DesignService::kMaterialPack, "design/material-1.zip");
    EXPECT_EQ(markFor(PackKind::Material, festival), PackMark::Download);
    EXPECT_TRUE(needsDownload(PackKind::Material, festival));
    const auto folder = download(festival);
    ASSERT_TRUE(folder && *folder) << (folder ? folder->error().message : "no answer");
    EXPECT_EQ(packEntries(**folder), (std::vector<std::string>{"圆环.png", "星星.png", "红心.png"}));
    EXPECT_EQ(pf::fs::readText(pf::fs::join(**folder, "version")).value(), "1.0");
    EXPECT_EQ(markFor(PackKind::Material, festival), PackMark::None);
    EXPECT_FALSE(needsDownload(PackKind::Material, festival));
    // The server publishes 1.5: the pack is marked new and is downloaded again.
    const PackRecord newer = pack(sandbox::DesignService::kMaterialPack, "design/material-1.zip", "1.5");
    EXPECT_EQ(markFor(PackKind::Material, newer), PackMark::New);
    ASSERT_TRUE(download(newer));
    EXPECT_EQ(pf::fs::readText(pf::fs::join(**folder, "version")).value(), "1.5");
}

// Safe form: an archive whose entries would land outside the pack's folder writes nothing, and the pack that was
// there stays.
TEST_F(Packs, AHostileArchiveWritesNothingAndKeepsThePack) {
    const PackRecord festival = pack(sandbox::DesignService::kMaterialPack, "design/material-1.zip");
    ASSERT_TRUE(download(festival));
    const std::string folder = packFolder(PackKind::Material, festival).value();
    struct Case {
        const char* name;
        std::string entry;
    } cases[] = {{"parent", "../../逃逸.png"}, {"absolute", "/tmp/逃逸.png"}, {"backslash", "..\\逃逸.png"}};
    for (const Case& c : cases) {
        operatorServer().serveFile(std::string("/design/evil-") + c.name + ".zip",
                                   [&] {
                                       const pf::Bytes zip = sandbox::storedZip({{"好.png", {'o', 'k'}}, {c.entry, {'x'}}});
                                       return std::string(zip.begin(), zip.end());
                                   }());
        const auto result = download(pack(sandbox::DesignService::kMaterialPack,
                                          std::string("design/evil-") + c.name + ".zip", "9"));
        ASSERT_TRUE(result) << c.name;
        EXPECT_FALSE(*result) << c.name;
        EXPECT_EQ(packEntries(folder), (std::vector<std::string>{"圆环.png", "星星.png", "红心.png"})) << c.name;
        EXPECT_FALSE(pf::fs::exists(pf::fs::join(documentPath(""), "逃逸.png"))) << c.name;
        EXPECT_FALSE(pf::fs::exists(pf::fs::join(packRoot(PackKind::Material), "逃逸.png"))) << c.name;
        EXPECT_FALSE(pf::fs::exists("/tmp/逃逸.png")) << c.name;
    }
}

// Safe form: a pack title that is not one path component names no folder: nothing is emptied or written.
TEST_F(Packs, ATitleThatIsNoFolderNameIsRefused) {
    ASSERT_TRUE(pf::fs::writeFileAtomic(documentPath("keep.txt"), std::string_view("kept")));
    for (const char* title : {"..", "../..", "a/../../b", ".", ""}) {
        const auto result = download(pack(title, "design/material-1.zip"));
        ASSERT_TRUE(result) << title;
        EXPECT_FALSE(*result) << title;
        EXPECT_EQ(result->error().message, kNameRefusedText);
        EXPECT_FALSE(needsDownload(PackKind::Material, pack(title, "")));
    }
    EXPECT_EQ(pf::fs::readText(documentPath("keep.txt")).value(), "kept");
}

TEST_F(Packs, AFailedDownloadLeavesNoFolderAndTheMark) {
    const PackRecord missing = pack("缺", "design/none.zip");
    EXPECT_FALSE(download(missing));  // the failure handler's toast only
    EXPECT_EQ(toastTexts().back(), kNetworkToastText);
    EXPECT_FALSE(pf::fs::exists(packFolder(PackKind::Material, missing).value()));
    EXPECT_EQ(markFor(PackKind::Material, missing), PackMark::Download);
    // Mended: the download's own folder in tmp goes with the failure.
    for (const std::string& left : pf::fs::listDirectory(pf::AppPaths::current().tmp()).valueOr(std::vector<std::string>{}))
        EXPECT_FALSE(left.starts_with("pack-")) << left;
}

TEST_F(Packs, TheListingLeavesOutTheVersionAndForeignFolders) {
    const std::string folder = pf::fs::join(packRoot(PackKind::Background), "风景");
    for (const char* name : {"b.png", "a.png", "version"}) ASSERT_TRUE(pf::fs::writeFileAtomic(pf::fs::join(folder, name), std::string_view("x")));
    ASSERT_TRUE(pf::fs::createDirectories(pf::fs::join(folder, "__MACOSX")));
    EXPECT_EQ(packEntries(folder), (std::vector<std::string>{"a.png", "b.png"}));
    // A folder without "version" is shown as it is and never downloaded again.
    ASSERT_TRUE(pf::fs::removeItem(pf::fs::join(folder, "version")));
    EXPECT_FALSE(needsDownload(PackKind::Background, pack("风景", "", "7")));
}

}  // namespace
}  // namespace Townpass::diy_card

namespace Townpass::diy_card {
namespace {

TEST_F(Packs, TheListsAreReadFromTheirReplies) {
    std::vector<PackRecord> got;
    call<CardMaterialList>({PackKind::Background}, {}, [&](const CallResult<CardMaterialList>& r) {
        ASSERT_TRUE(r);
        got = *r;
    });
    settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (PackRecord{"风景", "design/background-1.png", "design/background-1.zip", "1.0"}));
    EXPECT_EQ(lastSent("card.material")["materialType"], "2");
    EXPECT_EQ(lastSent("card.material")["clazz"], "CardMaterialObj");
    // Entries that are not objects are skipped; a "msg" without the list is an empty list.
    operatorServer().on("card.material", [](const sandbox::Received&) {
        return sandbox::Reply::ok(sandbox::Json{{"cardMaterialDtlLst", sandbox::Json::array({1, sandbox::Json{{"title", "甲"}}})}});
    });
    call<CardMaterialList>({PackKind::Material}, {}, [&](const CallResult<CardMaterialList>& r) { got = r.valueOr({}); });
    settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, "甲");
    EXPECT_EQ(got[0].zipUrl, "");
}

}  // namespace
}  // namespace Townpass::diy_card

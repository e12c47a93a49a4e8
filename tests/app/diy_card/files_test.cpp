#include "app/diy_card/DesignFiles.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "app/diy_card/DraftDocument.h"
#include "designer_fixture.h"

namespace Townpass::diy_card {
namespace {

using DesignFiles = DesignerFixture;

void write(const std::string& path, std::string_view text) { ASSERT_TRUE(pf::fs::writeFileAtomic(path, text)); }
std::string read(const std::string& path) { return pf::fs::readText(path).valueOr("<missing>"); }

// Safe form: a typed draft name, a pack title and a server's file name are one path component inside their folder.
TEST_F(DesignFiles, ANameIsOnePathComponentOrItIsRefused) {
    for (std::string_view good : {"我的卡", "2026年12月14日 11:53:48", "a.b", "卡 1"}) EXPECT_TRUE(checkedComponent(good)) << good;
    for (std::string_view bad : {"", ".", "..", "../x", "a/b", "a\\b", ".hidden", "/etc"})
        EXPECT_FALSE(checkedComponent(bad)) << bad;
    EXPECT_FALSE(checkedComponent(std::string_view("a\0b", 3)));
    EXPECT_FALSE(checkedComponent(std::string(201, 'a')));
    EXPECT_EQ(checkedComponent("..").error().message, kNameRefusedText);
}

// The locale's date texts may hold "/": the names made from the time use one fixed format without it.
TEST_F(DesignFiles, DateNamesAreOneFixedSlashFreeFormat) {
    const std::string name = dateName(pf::RunLoop::main().now());
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_TRUE(checkedComponent(name));
    EXPECT_TRUE(pf::parseDate(name, "yyyy'年'MM'月'dd'日' HH:mm:ss")) << name;
}

// Mended fault: a picture whose design file was missing or set aside was listed as a design whose 编辑 failed; it is
// left out, and both files stay where they are.
// Mended fault: a design whose picture was set aside (a link, a file of another user) or is gone left the works
// though its design file was whole, and the person could no longer reach it; it is listed under its picture's name.
TEST_F(DesignFiles, TheWorksListThePicturesOfDesignsSortedByNameThenTheNewCardMarker) {
    EXPECT_EQ(draftEntries(), std::vector<std::string>{kNewCardMarker});
    for (const char* name : {"海风.card", "海风.png", "自动保存.card", "自动保存.png", "b.png", "a.card", "a.png",
                             "c.png", "c.card.damaged", "d.card", "d.png.damaged", "e.card", "f.card.damaged-2"})
        write(pf::fs::join(draftFolder(), name), "x");
    EXPECT_EQ(draftEntries(),
              (std::vector<std::string>{"a.png", "d.png", "e.png", "海风.png", "自动保存.png", kNewCardMarker}));
    for (const char* kept : {"b.png", "c.png", "c.card.damaged", "d.png.damaged"})
        EXPECT_EQ(read(pf::fs::join(draftFolder(), kept)), "x") << kept;
}

// Safe form: a file error reaches the person in words of the application's own, never the system's English text
// with the data folder's path; the application's own texts pass as they are.
TEST_F(DesignFiles, AFileErrorIsToldWithoutThePathOrTheSystemsText) {
    const std::string path = pf::fs::join(draftFolder(), "无.card");
    const struct {
        int code;
        const char* text;
    } cases[] = {{ENOENT, kFileMissingText}, {EMLINK, kFileMissingText}, {EFBIG, kFileMissingText},
                 {ENOSPC, kStorageFullText}, {EACCES, kFileRefusedText}, {EIO, kFileFailedText}};
    for (const auto& c : cases) EXPECT_EQ(fileErrorText(pf::systemError(c.code, "cannot open " + path)), c.text) << c.code;
    EXPECT_EQ(fileErrorText(reopenNamedDraft("无.png").error()), kFileMissingText);
    EXPECT_EQ(fileErrorText(checkedComponent("..").error()), kNameRefusedText);
}

TEST_F(DesignFiles, ANamedSaveWritesBothFilesOrNeitherAndAClashIsReported) {
    write(documentPath(kDraftFile), "draft one");
    EXPECT_EQ(saveNamedDraft("我的卡", {'p'}).value(), NamedSave::Saved);
    EXPECT_EQ(read(pf::fs::join(draftFolder(), "我的卡.card")), "draft one");
    EXPECT_EQ(read(pf::fs::join(draftFolder(), "我的卡.png")), "p");
    EXPECT_EQ(saveNamedDraft("我的卡", {'q'}).value(), NamedSave::Clash);
    EXPECT_EQ(read(pf::fs::join(draftFolder(), "我的卡.png")), "p");
    // A name with only its picture is free: the save goes ahead.
    write(pf::fs::join(draftFolder(), "旧.png"), "old");
    EXPECT_EQ(saveNamedDraft("旧", {'n'}).value(), NamedSave::Saved);
    EXPECT_EQ(read(pf::fs::join(draftFolder(), "旧.png")), "n");
    // Mended: without a working draft nothing is written, not even the picture (no half pair in the works).
    ASSERT_TRUE(pf::fs::removeItem(documentPath(kDraftFile)));
    EXPECT_FALSE(saveNamedDraft("空", {'e'}));
    EXPECT_FALSE(pf::fs::exists(pf::fs::join(draftFolder(), "空.png")));
    EXPECT_FALSE(pf::fs::exists(pf::fs::join(draftFolder(), "空.card")));
    EXPECT_FALSE(saveNamedDraft("../escape", {'e'}));
    EXPECT_FALSE(pf::fs::exists(pf::fs::join(documentPath(""), "escape.png")));
}

// Mended: the automatic copy's name is refused to a person (every save of the working draft would replace that
// draft without a word), and keeping the working draft under the time's name never replaces an earlier one, however
// many come in the same second.
TEST_F(DesignFiles, NoNamedDraftIsReplacedWithoutThePersonChoosingIt) {
    write(documentPath(kDraftFile), "draft");
    EXPECT_EQ(saveNamedDraft(kAutoSaveName, {'p'}).error().message, kReservedNameText);
    EXPECT_FALSE(pf::fs::exists(pf::fs::join(draftFolder(), std::string(kAutoSaveName) + ".card")));
    EXPECT_TRUE(checkedDraftName("自动保存 2"));

    const double second = 1'800'000'000;
    const std::string name = dateName(second);
    constexpr int kKept = 30;
    for (int i = 0; i < kKept; ++i) {
        write(documentPath(kDraftFile), "draft " + std::to_string(i));
        write(documentPath(kDraftPicture), "picture " + std::to_string(i));
        ASSERT_TRUE(keepWorkingDraftAsNamed(second + i / 100.0)) << i;
    }
    for (int i = 0; i < kKept; ++i) {
        const std::string stem = i == 0 ? name : name + " " + std::to_string(i + 1);
        EXPECT_EQ(read(pf::fs::join(draftFolder(), stem + ".card")), "draft " + std::to_string(i));
        EXPECT_EQ(read(pf::fs::join(draftFolder(), stem + ".png")), "picture " + std::to_string(i));
    }
}

// Mended: delete removes whichever half of a pair exists.
TEST_F(DesignFiles, DeleteRemovesWhicheverHalfExists) {
    write(pf::fs::join(draftFolder(), "孤.png"), "picture only");
    EXPECT_TRUE(deleteNamedDraft("孤.png"));
    EXPECT_EQ(draftEntries(), std::vector<std::string>{kNewCardMarker});
    write(pf::fs::join(draftFolder(), "双.png"), "p");
    write(pf::fs::join(draftFolder(), "双.card"), "c");
    EXPECT_TRUE(deleteNamedDraft("双.png"));
    EXPECT_FALSE(pf::fs::exists(pf::fs::join(draftFolder(), "双.card")));
    EXPECT_FALSE(deleteNamedDraft("无.png"));
    EXPECT_FALSE(deleteNamedDraft("../双.png"));
}

// Mended: reopening a draft never loses the working one; a missing working draft is no obstacle.
TEST_F(DesignFiles, ReopeningReplacesTheWorkingDraftOnlyWithAWholeCopy) {
    write(documentPath(kDraftFile), "working");
    EXPECT_FALSE(reopenNamedDraft("不存在.png"));
    EXPECT_EQ(read(documentPath(kDraftFile)), "working");
    const pf::Bytes named = writeDraft(DraftDocument{});
    ASSERT_TRUE(pf::fs::writeFileAtomic(pf::fs::join(draftFolder(), "存.card"), named));
    EXPECT_TRUE(reopenNamedDraft("存.png"));
    EXPECT_EQ(pf::fs::readFile(documentPath(kDraftFile)).valueOr({}), named);
    ASSERT_TRUE(pf::fs::removeItem(documentPath(kDraftFile)));
    EXPECT_TRUE(reopenNamedDraft("存.png"));
    EXPECT_EQ(pf::fs::readFile(documentPath(kDraftFile)).valueOr({}), named);
}

TEST_F(DesignFiles, TheTemplateReferenceReadsBack) {
    write(documentPath(kReferenceFile), referenceText("d2", "5.00"));
    const auto ref = readReference();
    ASSERT_TRUE(ref);
    EXPECT_EQ(pf::Value(*ref)["clazz"].stringOr(), "CardRefDicMo");
    EXPECT_EQ(pf::Value(*ref)["id"].stringOr(), "d2");
    write(documentPath(kReferenceFile), "[1]");
    EXPECT_FALSE(readReference());
}

}  // namespace
}  // namespace Townpass::diy_card

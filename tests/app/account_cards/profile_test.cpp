// The profile details: the avatar upload and the rename; and what the account's requests leave in the log.
#include <gtest/gtest.h>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/BandService.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/account_cards/AccountKeys.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "platform/services/media_capture.h"
#include "platform/ui/driver.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Tools/CustomAlertView.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"
#include "platform/foundation/text.h"
#include "support/drawn_text.h"
#include "tests/app/account_cards/account_fixture.h"

using namespace Townpass;

namespace {

using namespace Townpass::account_cards;
using account_testing::AccountFixture;

class Profile : public AccountFixture {};

// The avatar road by touch: 更改头像, 从相册选择, the photo sent from the album, 确定 in the crop editor, then the
// upload. Mended fault: the crop editor had no 确定, so no upload was ever sent.
// Safe form: the upload is a JPEG the platform's codec makes from the cropped picture, 300 x 300 whatever the
// picture's size; the picked file's own bytes never go.
TEST_F(Profile, AnAvatarChosenAndCroppedByTouchIsUploadedAsA300SquareJpegMadeOnTheHandset) {
    signIn();
    auto details = open<BaseInfoViewController>();
    loop_->runUntilIdle();
    auto photo = pf::gfx::solidImage({640, 480}, {0, 0.5, 0, 1});
    ASSERT_TRUE(photo);
    pf::services::PhotoLibrary::addPhoto({"assets-library://avatar", photo.value()});
    ASSERT_TRUE(tap("userImgView"));
    ASSERT_TRUE(tap("更改头像"));
    ASSERT_TRUE(tap("从相册选择"));
    loop_->advance(0.2);
    auto album = std::dynamic_pointer_cast<pf::services::AlbumPickerController>(nav_->presentedViewController());
    ASSERT_TRUE(album) << screenText();
    album->userSend({"assets-library://avatar"});
    loop_->advance(1);
    auto editor = std::dynamic_pointer_cast<pf::services::CropEditorController>(nav_->presentedViewController());
    ASSERT_TRUE(editor) << screenText();
    ASSERT_TRUE(pf::ui::Driver().pinch(true));
    ASSERT_TRUE(tap("确定")) << screenText();
    loop_->advance(0.55);
    const auto avatarView = shown<pf::ui::ImageView>("userImgView");
    ASSERT_TRUE(avatarView);
    const auto* picked = pf::ui::imagePixels(avatarView->image());
    ASSERT_TRUE(picked) << "the picked picture shows at once";
    EXPECT_EQ(picked->pixelWidth(), 320) << "the frame's share of the picture, scaled 1.5 times";
    EXPECT_EQ(sentCount("user.update.avatar2"), 0u) << "the upload starts 0.6 s after the indicator";
    loop_->advance(0.6);
    settle();

    ASSERT_EQ(sentCount("user.update.avatar2"), 1u);
    sandbox::Received upload;
    for (const auto& r : operatorServer().received())
        if (r.serMethod == "user.update.avatar2") upload = r;
    EXPECT_EQ(upload.path, "/ac/pb");
    EXPECT_EQ(upload.envelope["parameters"][0]["picType"], "JPG");
    EXPECT_EQ(upload.envelope["parameters"][0]["avatarByte"], "");
    ASSERT_EQ(upload.parts.size(), 1u);
    auto jpeg = pf::gfx::decodeJpeg(pf::Bytes(upload.parts[0].begin(), upload.parts[0].end()));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->pixelWidth(), 300);
    EXPECT_EQ(jpeg->pixelHeight(), 300);
    EXPECT_FALSE(TownpassPlartform::setting(Townpass::perUserKey(kAvatarPicKey)).empty());
    EXPECT_TRUE(shows("toast: 修改成功！"));

    // The personal centre shows the new picture, as the server now serves it.
    settings_.imageServerBase = operatorServer().base();
    AppSettings::install(settings_);
    ASSERT_TRUE(open<UserInfoViewController>());
    settle();
    const auto* avatar = pf::ui::imagePixels(shown<pf::ui::ImageView>("avatarImgView")->image());
    ASSERT_TRUE(avatar) << "the new avatar arrived";
    EXPECT_EQ(avatar->pixelWidth(), 300);
    const auto middle = avatar->bitmap().pixelAt(150, 150);
    ASSERT_TRUE(middle);
    EXPECT_NEAR(middle->g, 128, 8) << "the picked photo's green";
}

// The band keeps a copy of the avatar and the name: the change is reported once the band's copy is made.
TEST_F(Profile, TheBandGetsTheNewAvatarAndNameBeforeTheChangeIsReported) {
    std::vector<pf::Bytes> avatars;
    std::vector<std::string> names;
    std::vector<std::function<void()>> pending;
    // The band feature's stand-in keeps each copy and its `done` for the test to run.
    struct Band : BandService {
        std::vector<pf::Bytes>* avatars = nullptr;
        std::vector<std::string>* names = nullptr;
        std::vector<std::function<void()>>* pending = nullptr;
        void copyAvatar(const pf::Bytes& jpeg, std::function<void()> done) override {
            avatars->push_back(jpeg);
            pending->push_back(std::move(done));
        }
        void copyName(const std::string& name, std::function<void()> done) override {
            names->push_back(name);
            pending->push_back(std::move(done));
        }
    };
    auto band = std::make_shared<Band>();
    band->avatars = &avatars;
    band->names = &names;
    band->pending = &pending;
    pf::env().set<BandService>(band);
    signIn();
    auto details = open<BaseInfoViewController>();
    details->updateUserName("王大明");
    settle();
    EXPECT_EQ(names, std::vector<std::string>{"王大明"});
    EXPECT_FALSE(shows("toast: 修改成功！")) << "not before the band's copy";
    ASSERT_EQ(pending.size(), 1u);
    pending[0]();
    loop_->runUntilIdle();
    EXPECT_TRUE(shows("toast: 修改成功！"));

    auto bitmap = pf::gfx::Bitmap::make(64, 64);
    ASSERT_TRUE(bitmap);
    pf::NotificationCenter::defaultCenter().post(
        kImagePickedNotification, nullptr, pf::Dict{{"image", pf::Value::object(pf::gfx::Image(std::move(bitmap.value())))}});
    loop_->advance(2.0);
    settle();
    ASSERT_EQ(avatars.size(), 1u);
    sandbox::Received upload;
    for (const auto& r : operatorServer().received())
        if (r.serMethod == "user.update.avatar2") upload = r;
    ASSERT_EQ(upload.parts.size(), 1u);
    EXPECT_EQ(avatars[0], pf::Bytes(upload.parts[0].begin(), upload.parts[0].end())) << "the same JPEG";
    EXPECT_EQ(pending.size(), 2u);
}

TEST_F(Profile, ARenameIsSentOnlyWhenItChangesTheName) {
    signIn();
    auto details = open<BaseInfoViewController>();
    details->updateUserName("王小明");
    settle();
    EXPECT_EQ(sentCount("user.update.truename"), 0u);
    details->updateUserName("王大明");
    settle();
    EXPECT_EQ(lastSent("user.update.truename")["str"], "王大明");
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kTrueNameKey)), "王大明");
}

// The avatar's sheet: "查看大图" shows the avatar's picture full screen half a second later, "更改头像" opens the
// image picker, "取消" does nothing.
TEST_F(Profile, TheAvatarsSheetPreviewsOrChangesThePicture) {
    signIn();
    auto details = open<BaseInfoViewController>();
    loop_->runUntilIdle();
    const auto avatarView = shown<pf::ui::ImageView>("userImgView");
    ASSERT_TRUE(avatarView) << screenText();
    const auto picture = pf::gfx::solidImage({8, 8}, {1, 0, 0, 1});
    ASSERT_TRUE(picture);
    avatarView->setImage(pf::ui::imageWithPixels(picture.value(), "shown avatar"));

    ASSERT_TRUE(tap("userImgView")) << screenText();
    for (const char* button : {"查看大图", "更改头像", "取消"}) EXPECT_TRUE(shows(button)) << button << screenText();
    ASSERT_TRUE(tap("取消"));
    loop_->advance(0.6);
    EXPECT_FALSE(PhotoBrowser::visibleBrowser());
    EXPECT_FALSE(shows("查看大图"));

    ASSERT_TRUE(tap("userImgView"));
    ASSERT_TRUE(tap("查看大图"));
    EXPECT_FALSE(PhotoBrowser::visibleBrowser()) << "the preview comes half a second later";
    loop_->advance(0.5);
    auto browser = PhotoBrowser::visibleBrowser();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->image());
    EXPECT_EQ(browser->image()->name, "shown avatar");
    // Mended fault: the square avatar was stretched over the whole screen. It shows square, in the middle, on black.
    auto shown = pf::ui::renderView(*browser);
    ASSERT_TRUE(shown);
    const auto& pixels = shown->bitmap();
    EXPECT_EQ(pixels.pixelAt(160, 284), (pf::gfx::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixels.pixelAt(5, 284), (pf::gfx::Pixel{255, 0, 0, 255}));
    for (int y : {50, 110, 460, 520}) EXPECT_EQ(pixels.pixelAt(160, y), (pf::gfx::Pixel{0, 0, 0, 255})) << y;
    browser->dismiss();

    // The picker asks for its source (both the camera and the album are there).
    ASSERT_TRUE(tap("userImgView"));
    ASSERT_TRUE(tap("更改头像"));
    EXPECT_TRUE(shows("拍摄")) << screenText();
    EXPECT_TRUE(shows("从相册选择"));
}

// A true name of 20 characters, the most the rename takes, shows whole where there is room for it: in the profile's
// row (two lines upright, one turned: the value had half the row, and showed 6 characters upright, 13 turned) and in
// the personal centre's header, turned (made for the upright width, it was cut with half the header empty) and
// upright, where it takes a second line over the phone (it was cut on one line, the header's foot empty).
TEST_F(Profile, ATrueNameOfTwentyCharactersShowsWholeWhereItsRowAndTheHeaderHaveRoom) {
    const std::string longest = "欧阳诸葛司马端木上官长孙慕容令狐皇甫东方";
    ASSERT_EQ(pf::text::utf16Length(longest), 20u);
    signIn();
    auto details = open<BaseInfoViewController>();
    details->updateUserName(longest);
    settle();
    dismissAlerts();
    loop_->runUntilIdle();
    for (auto turn : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft,
                      pf::ui::DeviceOrientation::Portrait}) {
        SCOPED_TRACE(static_cast<int>(turn));
        this->turn(turn);
        EXPECT_TRUE(testing_support::shownWhole(longest)) << screenText();
        EXPECT_TRUE(testing_support::shownWhole("姓名"));
    }
    ASSERT_TRUE(open<UserInfoViewController>());
    settle();
    const auto frameOf = [](const std::string& name) {
        auto view = pf::ui::Driver().find(name);
        return view ? view.value()->frameInWindow() : pf::ui::Rect{};
    };
    for (auto turn : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft,
                      pf::ui::DeviceOrientation::Portrait}) {
        SCOPED_TRACE(static_cast<int>(turn));
        this->turn(turn);
        EXPECT_TRUE(testing_support::shownWhole(longest)) << "the header: " << screenText();
        EXPECT_TRUE(testing_support::shownWhole("138****0001"));
        // The name over the phone, both beside the avatar and inside the header.
        const auto header = frameOf("parallaxHeader"), avatar = frameOf("avatarImgView");
        const auto name = frameOf("nameLabel"), phone = frameOf("phoneLabel");
        EXPECT_LE(name.maxY(), phone.y());
        for (const auto& label : {name, phone}) {
            EXPECT_GE(label.x(), avatar.maxX());
            EXPECT_GE(label.y(), header.y());
            EXPECT_LE(label.maxY(), header.maxY());
        }
    }
}

// A refused change shows the server's message, then "手机号不存在" for "EC5" and the general text for any other
// result; nothing is stored.
TEST_F(Profile, ARefusedRenameShowsTheTextForItsResult) {
    signIn();
    const struct {
        const char* result;
        const char* shown;
    } cases[] = {{"EC5", "手机号不存在"}, {"EC9", "啊欧，执行错误了，我们非常期望能得到您真诚的建议和反馈。"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        operatorServer().on("user.update.truename", [&c](const sandbox::Received&) {
            return sandbox::Reply::failure(c.result, "修改失败");
        });
        auto details = open<BaseInfoViewController>();
        details->updateUserName(std::string("新名字") + c.result);
        settle();
        EXPECT_EQ(alertText(), "修改失败");
        dismissAlerts();
        loop_->runUntilIdle();
        EXPECT_EQ(alertText(), c.shown);
        dismissAlerts();
        EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kTrueNameKey)), "王小明");
        nav_->popToRootViewController(false);
        settle();
    }
}

// The rename's alert: an empty name and one of 21 characters are refused with their texts and nothing is sent;
// 20 characters go. Mended fault: a name of spaces only was sent, and the centre's header then showed no name.
TEST_F(Profile, TheNameMustHaveOneToTwentyCharacters) {
    signIn();
    auto details = open<BaseInfoViewController>();
    loop_->runUntilIdle();
    const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
    const struct {
        std::string name;
        const char* shown;  // null: sent
    } cases[] = {{"", "姓名不可以为空！"},
                 {"   ", "姓名不可以为空！"},
                 {twenty + "多", "姓名不可以超过20个字符！"},
                 {twenty, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tap("姓名")) << screenText();
        auto alert = pf::ui::AlertView::visibleAlerts();
        ASSERT_EQ(alert.size(), 1u);
        auto content = std::dynamic_pointer_cast<CustomAlertView>(alert[0]->contentView());
        ASSERT_TRUE(content);
        auto field = content->textAlertViewTF.lock();
        ASSERT_TRUE(field);
        field->userReplace({0, 0}, c.name);
        content->textAlertViewConfirmButton.lock()->simulateTap();
        settle();
        if (c.shown) {
            EXPECT_EQ(alertText(), c.shown);
            EXPECT_EQ(sentCount("user.update.truename"), 0u);
            dismissAlerts();
        } else {
            EXPECT_EQ(lastSent("user.update.truename")["str"], twenty);
        }
    }
}

// Every password and code field the account's methods send is masked in the log, and the phone number shows only
// its first three and last four digits (safe form: the log keeps no phone number whole).
TEST(AccountLog, PasswordsAndCodesNeverReachTheLog) {
    const std::string body = R"({"password":"p1","pwd":"p2","oldPwd":"p3","newPwd":"p4","reNewPwd":"p5",)"
                             R"("securityCode":"c6","phoneNo":"13800000001"})";
    const std::string logged = pf::redactSecrets(body);
    for (const char* secret : {"p1", "p2", "p3", "p4", "p5", "c6"})
        EXPECT_EQ(logged.find(std::string("\"") + secret + "\""), std::string::npos) << secret;
    EXPECT_EQ(logged.find("13800000001"), std::string::npos);
    EXPECT_NE(logged.find(R"("phoneNo":"138****0001")"), std::string::npos);
}

}  // namespace

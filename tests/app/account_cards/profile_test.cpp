// The profile details: the avatar upload and the rename; and what the account's requests leave in the log.
#include <gtest/gtest.h>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/account_cards/AccountKeys.h"
#include "platform/foundation/log.h"
#include "platform/graphics/codec.h"
#include "tests/app/account_cards/account_fixture.h"

using namespace Townpass;

namespace {

using namespace Townpass::account_cards;
using account_testing::AccountFixture;

class Profile : public AccountFixture {};

// Safe form: the upload is a JPEG the platform's codec makes from the picked picture, 300 x 300 whatever the
// picture's size; the picked file's own bytes never go.
TEST_F(Profile, APickedAvatarIsUploadedAsA300SquareJpegMadeOnTheHandset) {
    signIn();
    auto details = open<BaseInfoViewController>();
    auto bitmap = pf::gfx::Bitmap::make(640, 480);
    ASSERT_TRUE(bitmap);
    pf::NotificationCenter::defaultCenter().post(
        kImagePickedNotification, nullptr, pf::Dict{{"image", pf::Value::object(pf::gfx::Image(std::move(bitmap.value())))}});
    loop_->runUntilIdle();
    EXPECT_TRUE(details->isImageChanged);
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

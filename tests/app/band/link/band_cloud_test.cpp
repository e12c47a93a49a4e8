// The hub's sign-in to the band cloud, against the sandbox's band cloud on loopback.
#include <gtest/gtest.h>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"

namespace Townpass::band {
namespace {

using testing_support::AppFixture;

class BandCloud : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFatalFailure()) return;
        bandServer();
        TownpassPlartform::saveSetting(kUserIDKey, "1001");
        modifyUserInfo_ = pf::NotificationCenter::defaultCenter().subscribe(
            kModifyUserInfoNotification, [this](const pf::Notification&) { ++modifyUserInfoPosts_; });
    }

    SmartBandHandler& hub() { return pf::env().get<SmartBandHandler>(); }

    // Signs in and waits for the completion.
    bool login() {
        std::optional<bool> outcome;
        hub().login([&](const CallResult<BandSignIn>& signedIn) {
            // The record handed on is the one stored.
            if (signedIn) {
                EXPECT_EQ(pf::Value(signedIn->record), TownpassPlartform::setting(kSmartBandUserDataKey));
            }
            outcome = signedIn.ok();
        });
        waitFor([&] { return outcome.has_value(); });
        return outcome.value_or(false);
    }

    void answerSignIn(sandbox::BandReply reply) {
        bandServer().on({9001, 1, 1}, [reply](const sandbox::BandReceived&) { return reply; });
    }

    pf::Subscription modifyUserInfo_;
    int modifyUserInfoPosts_ = 0;
};

TEST_F(BandCloud, SignInStoresTheCloudsRecordAndMakesTheBandUser) {
    ASSERT_FALSE(hub().curUser);
    EXPECT_TRUE(login());

    auto received = bandServer().received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/thirdpartjson");
    EXPECT_EQ(received[0].action, (sandbox::BandAction{9001, 1, 1}));
    EXPECT_EQ(received[0].newData,
              (JSON{{"user_id", userIDForThirdParty()}, {"channel", pf::env().get<AppSettings>().bandChannel}}));
    EXPECT_EQ(userIDForThirdParty().size(), 32u);

    // The cloud's record fills a new band user, which is saved; its default nickname asks for a profile once.
    ASSERT_TRUE(hub().curUser);
    EXPECT_EQ(hub().curUser->userID, 2001);
    EXPECT_EQ(hub().curUser->nickName, std::optional<std::string>(kDefaultBandNickName));
    EXPECT_EQ(hub().curUser->userHeight, 170);
    EXPECT_EQ(modifyUserInfoPosts_, 1);
    const pf::Value stored = TownpassPlartform::setting(kSmartBandUserDataKey);
    ASSERT_TRUE(stored.isDict());
    EXPECT_EQ(jsonFromValue(stored)["user_id"], "2001");
    auto restored = SmartBandUser::lastUser();
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->userID, 2001);
    EXPECT_EQ(restored->userHeight, 170);

    // A later sign-in refills the same band user from the record the cloud now holds.
    auto user = hub().curUser;
    sandbox::BandReply renamed = sandbox::BandReply::ok(
        JSON{{"user_id", 2001}, {"nickname", "小明"}, {"user_height", 181}, {"last_sync_device_id", "A1:B2"}});
    answerSignIn(renamed);
    EXPECT_TRUE(login());
    EXPECT_EQ(hub().curUser, user);
    EXPECT_EQ(user->nickName, std::optional<std::string>("小明"));
    EXPECT_EQ(user->userHeight, 181);
    EXPECT_TRUE(user->haveBindDevice());
    EXPECT_EQ(modifyUserInfoPosts_, 1);
    EXPECT_EQ(jsonFromValue(TownpassPlartform::setting(kSmartBandUserDataKey))["nickname"], "小明");
    EXPECT_EQ(SmartBandUser::lastUser()->userHeight, 181);
}

TEST_F(BandCloud, RefusedSignInKeepsTheStoredRecordAndTheBandUser) {
    const pf::Value earlier = valueFromJSON(JSON{{"user_id", "7"}, {"nickname", "早先"}});
    sandbox::BandReply notJSON;
    notJSON.text = "<html>busy</html>";
    notJSON.contentType = "text/html";
    const struct {
        const char* what;
        sandbox::BandReply reply;
    } cases[] = {
        {"success 0", sandbox::BandReply::failure("no such user")},
        {"success 2", [] {
             auto r = sandbox::BandReply::ok(JSON{{"user_id", 9}});
             r.body["success"] = 2;
             return r;
         }()},
        {"not JSON", notJSON},
        // Mended: a success without a user record is refused whole, rather than making and saving an empty
        // band user with the id 0.
        {"success without a record", sandbox::BandReply::ok("done")},
    };
    for (bool withUser : {false, true}) {
        for (const auto& c : cases) {
            TownpassPlartform::saveSetting(kSmartBandUserDataKey, earlier);
            hub().curUser.reset();
            if (withUser) {
                hub().curUser = std::make_shared<SmartBandUser>();
                hub().curUser->userID = 7;
            }
            answerSignIn(c.reply);
            EXPECT_FALSE(login()) << c.what;
            EXPECT_EQ(TownpassPlartform::setting(kSmartBandUserDataKey), earlier) << c.what;
            if (withUser) {
                ASSERT_TRUE(hub().curUser) << c.what;
                EXPECT_EQ(hub().curUser->userID, 7) << c.what;
            } else {
                EXPECT_FALSE(hub().curUser) << c.what;
            }
            EXPECT_FALSE(SmartBandUser::lastUser()) << c.what;  // nothing was saved
        }
    }
    EXPECT_EQ(modifyUserInfoPosts_, 0);
}

TEST_F(BandCloud, TransportFailureRunsTheCommonHandlerAndEndsTheSignIn) {
    std::vector<std::string> toasts;
    Townpass::installLoadingPresenter(
        {.toast = [&](Townpass::Receiver, const std::string& text) { toasts.push_back(text); }});
    const pf::Value earlier = valueFromJSON(JSON{{"user_id", "7"}});
    TownpassPlartform::saveSetting(kSmartBandUserDataKey, earlier);
    sandbox::BandReply broken;
    broken.status = 500;
    answerSignIn(broken);

    bool completed = false;
    hub().login([&](const CallResult<BandSignIn>&) { completed = true; });
    waitFor([&] { return !toasts.empty(); });
    loop_->runUntilIdle();
    EXPECT_EQ(toasts, std::vector<std::string>{kNetworkToastText});
    EXPECT_FALSE(completed);
    EXPECT_EQ(TownpassPlartform::setting(kSmartBandUserDataKey), earlier);
    EXPECT_FALSE(hub().curUser);
    Townpass::installLoadingPresenter({});
}

TEST_F(BandCloud, ProfileUpdateSendsTheBandUsersRecordAndHandsOnTheReply) {
    std::vector<std::optional<BandProfileSaved>> replies;
    auto block = [&](const std::optional<BandProfileSaved>& reply) { replies.push_back(reply); };
    hub().updateUserInfoToServerSuccess(block);
    ASSERT_EQ(replies.size(), 1u) << "without a band user: at once, with no reply";
    EXPECT_FALSE(replies[0]);
    EXPECT_TRUE(bandServer().received().empty());

    ASSERT_TRUE(login());
    hub().curUser->nickName = "小明";
    hub().updateUserInfoToServerSuccess(block);
    waitFor([&] { return replies.size() == 2; });
    auto sent = bandServer().received().back();
    EXPECT_EQ(sent.action, (sandbox::BandAction{1008, 1, 2}));
    EXPECT_EQ(sent.newData["nickname"], "小明");
    EXPECT_EQ(sent.newData["user_id"], 2001);
    ASSERT_TRUE(replies[1]);
    EXPECT_TRUE(replies[1]->accepted);
    EXPECT_EQ(bandServer().userRecord(2001)["nickname"], "小明");

    // A refusal reaches the caller as the cloud's answer; a transport failure as none.
    bandServer().refuse({1008, 1, 2});
    hub().updateUserInfoToServerSuccess(block);
    waitFor([&] { return replies.size() == 3; });
    ASSERT_TRUE(replies[2]);
    EXPECT_FALSE(replies[2]->accepted);
    bandServer().on({1008, 1, 2}, [](const sandbox::BandReceived&) {
        sandbox::BandReply broken;
        broken.status = 500;
        return broken;
    });
    hub().updateUserInfoToServerSuccess(block);
    waitFor([&] { return replies.size() == 4; });
    EXPECT_FALSE(replies[3]);
}

// Safe form: the band cloud's requests are logged with their fields masked by what they are: the sign-in's id (all
// the cloud asks to sign the user in; it was logged in clear), the band user's id, the profile's name, mail, birth
// date and band, the bind record's band and handset. The requests themselves still show.
TEST_F(BandCloud, TheLogShowsNoneOfTheCloudsPersonalFields) {
    testing_support::LogCapture log;
    ASSERT_TRUE(login());
    auto& user = *hub().curUser;
    user.nickName = "张三丰";
    user.email = "zsf@example.invalid";
    user.lastSyncDevice = "A1:B2:C3:D4:E5:F6";
    std::optional<bool> saved;
    hub().updateUserInfoToServerSuccess([&](const std::optional<BandProfileSaved>& reply) { saved = reply.has_value(); });
    waitFor([&] { return saved.has_value(); });
    hub().currentMacAddress = "0A:1B:2C:3D:4E:5F";
    std::optional<bool> bound;
    hub().syncBindDataToServer([&](bool ok, float) { bound = ok; });
    waitFor([&] { return bound.has_value(); });
    settle();
    EXPECT_GE(log.count("SmartWatRequest"), 3u);
    for (const std::string& secret : {userIDForThirdParty(), std::string("张三丰"), std::string("zsf@example.invalid"),
                                      std::string("A1:B2:C3:D4:E5:F6"), std::string("0A:1B:2C:3D:4E:5F"),
                                      UUIDFromVendor(), std::string("\\\"user_id\\\":2001"),
                                      std::string("\"user_id\":2001")})
        EXPECT_FALSE(log.contains(secret)) << secret;
}

// Safe form: the avatar upload is made without the request builder, so the operator's session cookie does not go
// to the band cloud; nor do the band cloud's key and secret, which this request does not need.
TEST_F(BandCloud, AvatarGoesUpWithoutTheSessionCookieOrTheKeys) {
    saveSessionSecret(kUserSessionID, "JSESSIONID=operator-session");
    std::vector<bool> outcomes;
    auto done = [&](bool ok) { outcomes.push_back(ok); };
    hub().uploadUserAvatarDone(done, pf::Bytes{0xFF, 0xD8, 0x01});
    ASSERT_EQ(outcomes, std::vector<bool>{false}) << "no band user";

    ASSERT_TRUE(login());
    EXPECT_EQ(hub().userAvatarName(), "d41d8cd98f00b204e9800998ecf8427e");  // no stored avatar address
    hub().uploadUserAvatarDone(done, std::nullopt);
    ASSERT_EQ(outcomes, (std::vector<bool>{false, false})) << "no picture at all";

    hub().uploadUserAvatarDone(done, pf::Bytes{0xFF, 0xD8, 0x01});
    waitFor([&] { return outcomes.size() == 3; });
    EXPECT_TRUE(outcomes[2]);
    auto uploads = bandServer().avatarUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].userUid, "2001");
    EXPECT_EQ(uploads[0].fileName, hub().userAvatarName());
    EXPECT_EQ(uploads[0].contentType, "image/jpeg");
    EXPECT_EQ(uploads[0].picture, std::string("\xFF\xD8\x01", 3));
    EXPECT_FALSE(uploads[0].headers.has("Cookie"));
    EXPECT_FALSE(uploads[0].headers.has("wr_appkey"));
    EXPECT_FALSE(uploads[0].headers.has("wr_appsecret"));

    EXPECT_EQ(SmartBandHandler::getUserAvaterUrlWithId("2001"),
              bandServer().base() +
                  "/UserAvatarDownloadController?action=ad&user_uid=2001&user_local_cached_avatar=&enforceDawnload=0");

    // Without a picture given, the one at the account's stored address (on the operator's picture server) goes up.
    const std::string address = "usercontent/avatar/1001.jpg";
    operatorServer().serveFile("/" + address, std::string("\xFF\xD8\x02", 3));
    settings_.imageServerBase = operatorServer().base();
    AppSettings::install(settings_);
    TownpassPlartform::saveSetting(perUserKey(kAvatarPicKey), address);
    hub().uploadUserAvatarDone(done, std::nullopt);
    waitFor([&] { return outcomes.size() == 4; });
    EXPECT_TRUE(outcomes[3]);
    uploads = bandServer().avatarUploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].picture, std::string("\xFF\xD8\x02", 3));
    EXPECT_EQ(uploads[1].fileName, MD5Digest(address));
}

}  // namespace
}  // namespace Townpass::band

namespace Townpass::band {
namespace {

// Safe form: the avatar's address names the band user; it was fetched over plain http when the stored band-server
// base was http. Like the band cloud's other calls it goes over https only: no address otherwise.
TEST(BandCloudAvatar, TheAvatarsAddressIsHttpsOnly) {
    testing_support::TestEnvironment environment;
    TownpassPlartform::saveSetting(kSmartBandServerKey, std::string("http://127.0.0.1:5080/rtring"));
    EXPECT_EQ(SmartBandHandler::getUserAvaterUrlWithId("42"), "");
    TownpassPlartform::saveSetting(kSmartBandServerKey, std::string("https://127.0.0.1:5080/rtring"));
    EXPECT_EQ(SmartBandHandler::getUserAvaterUrlWithId("42"),
              "https://127.0.0.1:5080/rtring/UserAvatarDownloadController?action=ad&user_uid=42"
              "&user_local_cached_avatar=&enforceDawnload=0");
}

}  // namespace
}  // namespace Townpass::band

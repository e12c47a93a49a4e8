// The hub's sign-in to the band cloud, against the sandbox's band cloud on loopback.
#include <gtest/gtest.h>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "support/app_fixture.h"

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

}  // namespace
}  // namespace Townpass::band

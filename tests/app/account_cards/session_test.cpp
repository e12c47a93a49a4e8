// Signing in, the sign-in gate, signing out: what is stored and cleared, in which order, and what the user sees.
#include <gtest/gtest.h>


#include "app/Classes/Common/BandService.h"
#include "app/Classes/Common/HomePageService.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/CardCache.h"
#include "platform/foundation/archive.h"
#include "platform/foundation/data_protection.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "tests/app/account_cards/account_fixture.h"

using namespace Townpass;

namespace {

using namespace Townpass::account_cards;
using account_testing::AccountFixture;

// The settings keys in the order they were first written (the store keeps insertion order on disk).
std::vector<std::string> storedKeyOrder() {
    auto bytes = pf::fs::readFile(pf::UserDefaults::standardShared()->filePath());
    if (!bytes) return {};
    auto values = pf::UserDefaults::valuesIn(bytes.value(), pf::DataProtection::ofCurrentEnvironment());
    std::vector<std::string> keys;
    if (values)
        for (const auto& [key, v] : *values) keys.push_back(key);
    return keys;
}

// `keys` in the order they appear in `order` (those missing are left out).
std::vector<std::string> inOrder(const std::vector<std::string>& order, const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const auto& k : order)
        if (std::find(keys.begin(), keys.end(), k) != keys.end()) out.push_back(k);
    return out;
}

class Session : public AccountFixture {
protected:
    // 退出登录 on the centre, then 确定 on its question, as a person signs out.
    void signOutByTouch() {
        auto tapped = tap("退出登录");
        ASSERT_TRUE(tapped) << tapped.error().message << "\n" << screenText();
        tapAlert("确定");
        settle();
    }
};

TEST_F(Session, ASignInStoresTheProfileKeyByKeyInOrderThenAnnouncesItAndReturns) {
    accounts_.addUser("13800000001", "secret1", "王小明");
    std::vector<std::string> events;
    auto observed = pf::NotificationCenter::defaultCenter().subscribe(kUserinfoUpdatedNotification, [&](const auto&) {
        events.push_back(std::string("notified, signed in: ") + (Townpass::isLoginAlready() ? "yes" : "no"));
    });
    // The home page's stand-in notes the request.
    struct HomePage : HomePageService {
        std::vector<std::string>* events = nullptr;
        void requestHomeData() override { events->push_back("home requested"); }
    };
    auto home = std::make_shared<HomePage>();
    home->events = &events;
    pf::env().set<HomePageService>(home);

    auto login = open<LoginViewController>();
    ASSERT_TRUE(login);
    ASSERT_TRUE(type("phoneNoTF", "138000000012345"));
    EXPECT_EQ(textOf("phoneNoTF"), "13800000001") << "the phone field keeps 11 characters";
    ASSERT_TRUE(type("pwdTF", "secret1"));
    ASSERT_TRUE(tap("loginButton"));
    settle();

    const auto sent = lastSent("user.login");
    EXPECT_EQ(sent["clazz"], "LoginObj");
    EXPECT_EQ(sent["phoneNo"], "13800000001");
    EXPECT_EQ(sent["password"], "secret1") << "sent as typed inside the sealed body";
    EXPECT_EQ(toastTexts(), std::vector<std::string>{"登录成功"});

    const std::string id = Townpass::currentUserID();
    ASSERT_FALSE(id.empty());
    const std::vector<std::string> expected = {
        "kUserIDKey",        "kPhoneNumKey" + id, "kUserBuyProdIdLstKey", "kUserNameKey" + id, "kCardNoKey" + id,
        "kAvatarPicKey" + id, "kTrueNameKey" + id, "kGenderKey",          "kIDNumKey" + id,    "kWeChatIDKey" + id,
        "kAddressKey" + id,  "kCardListKey" + id, "kISUserBound" + id};
    EXPECT_EQ(inOrder(storedKeyOrder(), expected), expected);
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kPhoneNumKey)), "13800000001");
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kTrueNameKey)), "王小明");
    EXPECT_TRUE(TownpassPlartform::setting(kUserBuyProdIdLstKey).isSet());
    EXPECT_EQ(events, (std::vector<std::string>{"notified, signed in: yes", "home requested"}));

    // The sign-in screen leaves the stack half a second later, back to the screen below it.
    EXPECT_EQ(nav_->topViewController(), login);
    loop_->advance(0.5);
    EXPECT_EQ(nav_->topViewController(), stackRoot_);
}

TEST_F(Session, RefusedSignInsShowTheirMessageAndStoreNothing) {
    accounts_.addUser("13800000001", "secret1");
    struct Case {
        const char* phone;
        const char* password;
        const char* message;
        std::size_t sent;
    } cases[] = {
        {"13800000001", "wrong", "手机号或密码错误", 1},
        {"13900000009", "secret1", "手机号不存在", 1},
        {"1380000", "secret1", "手机号码填写错误，请重新填写。", 0},
        {"13800000001", "", "请输入密码", 0},
    };
    auto login = open<LoginViewController>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        operatorServer().clearReceived();
        login->loginWithPhoneNum(c.phone, c.password, true, nullptr);
        settle();
        loop_->advance(0.6);
        EXPECT_EQ(alertText(), c.message);
        EXPECT_EQ(sentCount("user.login"), c.sent);
        EXPECT_FALSE(Townpass::isLoginAlready());
        EXPECT_EQ(Townpass::currentUserID(), "");
        dismissAlerts();
    }
}

// The gate's four answers: no screen, a sign-in screen on top, signed in, and signed out or expired (a prompt).
TEST_F(Session, TheGateLetsThroughOrPromptsAndPushesTheSignInScreen) {
    EXPECT_TRUE(Townpass::checkLoginForViewController(nullptr, true));
    auto login = open<LoginViewController>();
    EXPECT_TRUE(Townpass::checkLoginForViewController(stackRoot_, false)) << "a sign-in screen is on top";
    nav_->popToRootViewController(false);
    settle();

    EXPECT_FALSE(Townpass::checkLoginForViewController(stackRoot_, false));
    settle();
    EXPECT_EQ(alertText(), kLoginNeededText);
    ASSERT_TRUE(pf::ui::Driver().tapAlertButton("登录"));
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<LoginViewController>(nav_->topViewController()));
    nav_->popToRootViewController(false);
    settle();

    signIn();
    nav_->popToRootViewController(false);
    settle();
    EXPECT_TRUE(Townpass::checkLoginForViewController(stackRoot_, false));
    EXPECT_FALSE(Townpass::checkLoginForViewController(stackRoot_, true));
    EXPECT_EQ(alertText(), kLoginExpiredText);
    dismissAlerts();
    EXPECT_TRUE(Townpass::isLoginAlready()) << "an expired session clears nothing";
}

TEST_F(Session, SignOutClearsTheListedKeysInOrderKeepsTheRestAndSetsTheBandDataAside) {
    // The band feature's stand-in notes whose band data it is told to take back and to set aside.
    struct Band : BandService {
        std::vector<std::string> signedIn, forgotten;
        void userSignedIn(const std::string& userId) override { signedIn.push_back(userId); }
        void forgetUser(const std::string& userId) override { forgotten.push_back(userId); }
    };
    auto band = std::make_shared<Band>();
    pf::env().set<BandService>(band);
    const std::string id = signIn();
    EXPECT_EQ(band->signedIn, std::vector<std::string>{id}) << "the user's band data comes back at sign-in";
    bindCard("3104000000000001");
    TownpassPlartform::saveSetting(kLeisureCardPhoneNumberKey, "13800000001");
    TownpassPlartform::saveSetting(Townpass::perUserKey(kHospitalMembersKey), pf::Value(pf::Array{"患者"}));
    // Safe form: the booking fetch times (keyed by identity numbers) are the user's and go with the user.
    TownpassPlartform::saveSetting(Townpass::perUserKey(kHospitalFetchTimeKey),
                                   pf::Value(pf::Dict{{"690102199001011234医院", "2026-12-14 08:00"}}));
    Townpass::saveSessionSecret(kTokenKey, "T");
auto centre = open<UserInfoViewController>();
    auto tapped = tap("退出登录");
    ASSERT_TRUE(tapped) << tapped.error().message << "\n" << screenText();
    EXPECT_EQ(alertText(), "您确定退出登录");
    ASSERT_TRUE(pf::ui::Driver().tapAlertButton("取消"));
    settle();
    EXPECT_EQ(sentCount("user.logout"), 0u);

    // The keys sign-out writes are taken out first, so that the store's order shows the order they are written in.
    for (const char* key : {"kISUserBound", "kPhoneNumKey", "kCardNoKey", "kCardListKey", "SmartBandNumKey"})
        pf::UserDefaults::standardShared()->remove(key + id);
    centre->logOut();  // what "确定" runs (the signed-in flag was just taken out to show the order)
    settle();
    EXPECT_EQ(lastSent("user.logout")["id"], id);

    EXPECT_TRUE(shows("toast: 退出成功！"));
    const std::vector<std::string> cleared = {"kISUserBound" + id, "kPhoneNumKey" + id, "kCardNoKey" + id,
                                              "kCardListKey" + id, "SmartBandNumKey" + id};
    EXPECT_EQ(inOrder(storedKeyOrder(), cleared), cleared);
    EXPECT_FALSE(TownpassPlartform::setting(SettingKey<bool>{"kISUserBound" + id}));
    EXPECT_EQ(Townpass::currentUserID(), "");
    for (const auto& key : {"kPhoneNumKey" + id, "kCardNoKey" + id, "kCardListKey" + id, "SmartBandNumKey" + id})
        EXPECT_EQ(TownpassPlartform::setting(SettingKey<pf::Value>{key}), pf::Value("")) << key;
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kLeisureCardPhoneNumberKey));
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey("kHospitalMembersKey" + id));
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey("kHospitalFetchTimeKey" + id));
    EXPECT_EQ(band->forgotten, std::vector<std::string>{id}) << "the band data set aside is the user's who signed out";
    // Kept: the rest of the profile and the session.
    EXPECT_EQ(TownpassPlartform::setting(SettingKey<std::string>{"kTrueNameKey" + id}), "王小明");
    // The sign-out reply passes the response filter before the sign-out runs, and may renew the token: kept means
    // not cleared.
    EXPECT_NE(Townpass::sessionSecret(kTokenKey).value_or(""), "");
    EXPECT_TRUE(shows("您还没有登录哦！"));
    EXPECT_FALSE(shows("退出登录")) << "the sign-out row goes with the user";
}

// Mended fault: signed out from the foot of the centre, the centre stayed scrolled down, its header out of sight
// and 您还没有登录哦！ with it. After a sign-out the centre shows its top.
TEST_F(Session, ASignOutFromTheCentresFootShowsItsTop) {
    signIn();
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(centre);
    while (pf::ui::Driver().scroll("退出登录", pf::ui::Driver::Scroll::Down)) settle();
    auto rows = centre->detailView();
    ASSERT_GT(rows->contentOffset().y, rows->offsetLimits().y()) << "the centre is taller than the screen";
    signOutByTouch();
    EXPECT_EQ(rows->contentOffset().y, rows->offsetLimits().y());
    EXPECT_TRUE(shows("您还没有登录哦！")) << screenText();
    EXPECT_FALSE(shows("您还没有登录哦！ (unseen)")) << screenText();
}

TEST_F(Session, SignOutRefusedOrWhileSignedOutClearsNothing) {
    auto centre = open<UserInfoViewController>();
    centre->logOutPressed();
    settle();
    EXPECT_EQ(alertText(), "您尚未登录");
    dismissAlerts();

    const std::string id = signIn();
    operatorServer().on("user.logout", [](const sandbox::Received&) { return sandbox::Reply::failure("EC9", "登出失败"); });
    signOutByTouch();
    loop_->advance(1);
    EXPECT_EQ(alertText(), "登出失败") << "the server's message";
    dismissAlerts();
    EXPECT_TRUE(Townpass::isLoginAlready());
    EXPECT_EQ(Townpass::currentUserID(), id);
}

// Nothing of the first user shows once another user has signed in.
TEST_F(Session, AnotherUserSeesNoneOfTheFirstUsersCards) {
    signIn("13800000001");
    bindCard("3104000000000001");
    EXPECT_TRUE(hasCachedCards());
    ASSERT_TRUE(open<UserInfoViewController>());
    signOutByTouch();
    signIn("13900000002", "secret2");
    EXPECT_FALSE(hasCachedCards());
    auto cards = open<TownpassViewController>();
    EXPECT_TRUE(shows("添加卡片"));
    EXPECT_FALSE(shows("3104000000000001"));
    EXPECT_EQ(lastSent("user.card.list")["id"], Townpass::currentUserID());
    (void)cards;
}

}  // namespace

/*
 * Decides whether a screen may go on without a sign-in, and keeps the signed-in user's data in the
 * settings. checkLoginForViewController answers at once and, where needed, leads the user through
 * a prompt to the sign-in screen. Most user data lies under keys that end in the user's id, so
 * storeSignIn writes the id before the rest, and clearSignedInUser reads it before blanking it.
 * The phone mask and the password checks work on their arguments alone.
 */
#include "app/account_cards/Account.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/BandService.h"
#include "app/Classes/Common/HomePageService.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/SignInScreens.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass {

namespace {

// A null screen gives false, because a dynamic_cast of a null pointer is null.
bool isSignInScreen(const pf::ui::ViewControllerPtr& vc) {
    return dynamic_cast<Townpass::account_cards::LoginViewController*>(vc.get()) != nullptr;
}

// Pushes a new sign-in screen on the stack of `on`, unless the user already looks at one.
void pushSignIn(const pf::ui::ViewControllerPtr& on) {
    if (isSignInScreen(currentScreen()) || !on) return;
    push<Townpass::account_cards::LoginViewController>(on);
}

void showPrompt(const std::string& message, const std::string& confirm, std::function<void()> onConfirm) {
    Townpass::loadMessage(message, "取消", {}, confirm, std::move(onConfirm));
}

template <class T>
void savePerUser(const SettingKey<T>& key, const T& value) {
    TownpassPlartform::saveSetting(Townpass::perUserKey(key), value);
}

}  // namespace
}  // namespace Townpass

namespace Townpass {

// True lets the caller go on; false means that a prompt is shown or queued and the caller should
// stop. Without a screen there is nothing to guard and the answer is true.
bool checkLoginForViewController(const pf::ui::ViewControllerPtr& viewController, bool isExpired) {
    if (!viewController) return true;
    // With the sign-in screen already on top, a prompt would only ask for what the user is doing.
    if (auto nav = viewController->navigationController(); nav && isSignInScreen(nav->topViewController())) return true;
    const bool signedIn = isLoginAlready();
    if (signedIn && !isExpired) return true;
    // The stored sign-in exists but the caller reports it expired. The sign-in screen goes on the
    // screen that asked, which is held weakly, so nothing is pushed if it has gone before the user
    // confirms.
    if (signedIn) {
        showPrompt(kLoginExpiredText, "重新登录", pf::weakly(viewController, [](pf::ui::ViewController& screen) {
                       pushSignIn(pf::retained(&screen));
                   }));
        return false;
    }
    // Here the prompt is queued on the main loop, and the sign-in screen goes on whichever screen
    // is current when the user confirms, not on the one passed in.
    pf::dispatchMain([] { showPrompt(kLoginNeededText, "登录", [] { pushSignIn(currentScreen()); }); });
    return false;
}

void requestUserInfo() {
    using namespace account_cards;
    (void)call<UserInfo>({}, {}, [](const CallResult<UserInfo>& info) {
        // A failed call leaves the stored names and card number as they were.
        if (!info) return;
        savePerUser(kUserNameKey, info->userName);
        savePerUser(kCardNoKey, info->cardNo);
        savePerUser(kTrueNameKey, info->trueName);
    });
}

}  // namespace Townpass

namespace Townpass::account_cards {

void storeSignIn(const LoginReply& reply, const std::string& typedPhone) {
    using TownpassPlartform::saveSetting;
    const UserProfileRecord& user = reply.profile;
    saveSetting(kUserIDKey, user.id);  // every per-user key below is formed from this id
    savePerUser(kPhoneNumKey, typedPhone);
    // This key and the gender key are used without the user's id, so the next sign-in overwrites
    // their values.
    saveSetting(kUserBuyProdIdLstKey, pf::Value(reply.boughtProductIDs));
    savePerUser(kUserNameKey, user.userName);
    savePerUser(kCardNoKey, user.cardNo);
    savePerUser(kAvatarPicKey, user.avatarPic);
    savePerUser(kTrueNameKey, user.trueName);
    saveSetting(kGenderKey, user.sex);
    savePerUser(kIDNumKey, user.idNo);
    savePerUser(kWeChatIDKey, user.wechatId);
    savePerUser(kAddressKey, user.address);
    savePerUser(kCardListValueKey, reply.cardList);
    savePerUser(kISUserBound, true);
    // The services and the observers of the notification are told last, so that they find the new
    // user's settings complete.
    pf::env().get<BandService>().userSignedIn(user.id);
    pf::NotificationCenter::defaultCenter().post(kUserinfoUpdatedNotification);
    pf::env().get<HomePageService>().requestHomeData();
}

void clearSignedInUser() {
    using TownpassPlartform::saveSetting;
    const std::string id = currentUserID();
    // Builds a user's key from the id saved above, because the stored id is blanked two lines
    // further on: a key named "x" and the id "42" give "x42". The decay keeps the key's own type,
    // and with it the type of its value.
    auto keyOf = [&id](const auto& key) { return std::decay_t<decltype(key)>{key.name + id}; };
    saveSetting(keyOf(kISUserBound), false);
    saveSetting(kUserIDKey, std::string());
    saveSetting(keyOf(kPhoneNumKey), std::string());
    saveSetting(keyOf(kCardNoKey), std::string());
    // The card list is stored as a general value, so its blank is a value holding an empty text,
    // not a plain string.
    saveSetting(keyOf(kCardListValueKey), pf::Value(""));
    saveSetting(keyOf(kSmartBandNumKey), std::string());
    TownpassPlartform::removeUserDefaultKey(kLeisureCardPhoneNumberKey);
    TownpassPlartform::removeUserDefaultKey(keyOf(kHospitalMembersKey));
    TownpassPlartform::removeUserDefaultKey(keyOf(kHospitalFetchTimeKey));
    // The band database goes from where the next user's band module opens it (kept for this user's next sign-in).
    pf::env().get<BandService>().forgetUser(id);
}

// Replaces the fourth to seventh characters: "12345678901" becomes "123****8901". With seven or
// fewer nothing would follow the mask, and the text is returned as it is.
std::string maskedPhone(const std::string& phone) {
    if (pf::text::utf16Length(phone) <= 7) return phone;
    return pf::text::utf16Prefix(phone, 3) + "****" + pf::text::utf16Substring(phone, 7, pf::text::utf16Length(phone));
}

// Returns the first problem found, or none when the pair can be used, so the order of the tests
// decides which message the user sees. Lengths 6 and 16 are both accepted, counted in UTF-16
// units, where an emoji takes at least two.
std::optional<std::string> registrationPasswordProblem(const std::string& password, const std::string& confirmation) {
    const std::size_t length = pf::text::utf16Length(password);
    if (password.empty()) return std::string("请输入密码");
    if (length < 6 || length > 16) return std::string(kRegistrationLengthText);
    if (confirmation.empty()) return std::string("请输入确认密码");
    if (password != confirmation) return std::string("密码和确认密码不一致");
    return std::nullopt;
}

// An empty new password has no message of its own here: its length 0 fails the first test. The old
// password is looked at last and only when one is passed, so a form without that field passes
// none. Only its presence is tested, not whether it is right.
std::optional<std::string> newPasswordProblem(const std::string& password, const std::string& confirmation,
                                              const std::optional<std::string>& oldPassword) {
    const std::size_t length = pf::text::utf16Length(password);
    if (length < 6 || length > 16) return std::string(kNewPasswordLengthText);
    if (confirmation.empty()) return std::string("请输入确认密码");
    if (password != confirmation) return std::string("密码和确认密码不一致");
    if (oldPassword && oldPassword->empty()) return std::string("请输入旧密码");
    return std::nullopt;
}

}  // namespace Townpass::account_cards

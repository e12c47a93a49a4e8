// The signed-in user: the sign-in gate that every feature asks (the signed-in test, `isLoginAlready`, is in
// Settings.h), what a successful sign-in stores and in which order, the profile refresh, what sign-out clears, and
// the account's input rules.
#pragma once

#include <optional>
#include <string>

#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/account_cards/AccountReplies.h"
#include "platform/ui/view_controller.h"

inline constexpr const char* kLoginExpiredText = "登录已过期，您需要重新登录来继续操作";
inline constexpr const char* kLoginNeededText = "您需要登录来继续操作";

namespace Townpass {

// The sign-in gate: true when the caller may go on; false when it must stop, and the user is then asked to sign
// in ("expired" after an authorisation failure of the server).
bool checkLoginForViewController(const pf::ui::ViewControllerPtr& viewController, bool isExpired);

// "user.info": refreshes the user name, the main card number and the true name. No callback.
void requestUserInfo();

}  // namespace Townpass

namespace Townpass::account_cards {

// Stores a successful sign-in ("OK") in this order: "kUserIDKey"; "kPhoneNumKey" (the phone as typed); the bought
// product ids; user name, main card, avatar, true name; gender; identity number, WeChat id, address; the card
// list; the signed-in flag. Then posts "kUserinfoUpdatedNotification" and asks the home page for its definition.
void storeSignIn(const LoginReply& reply, const std::string& typedPhone);

// What an accepted sign-out clears, in this order, for the user signed in now: the signed-in flag, the user id,
// the user's phone, main card, card list and watch card number (each ""), the leisure order phone, the cached
// hospital patients and booking fetch times, the band database file, what the leisure feature keeps for the user,
// the band user. The rest of the profile and the session stay.
void clearSignedInUser();

// A phone number as the personal centre shows it: longer than 7 characters, the 4 from index 3 become "****".
std::string maskedPhone(const std::string& phone);

// The password rules; the message to show, or none when the passwords pass. Registration and recovery/change
// word the length rule differently.
inline constexpr const char* kRegistrationLengthText = "请输入6-16位数字、字母或常用符号，字母区分大小写";
inline constexpr const char* kNewPasswordLengthText = "请输入6-16位数字、字母、常用符号、字母区分大小写";
std::optional<std::string> registrationPasswordProblem(const std::string& password, const std::string& confirmation);
// `oldPassword`: none when the form has no old password (a reset by SMS code).
std::optional<std::string> newPasswordProblem(const std::string& password, const std::string& confirmation,
                                              const std::optional<std::string>& oldPassword);

}  // namespace Townpass::account_cards

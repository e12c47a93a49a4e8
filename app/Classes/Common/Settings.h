// Archived settings, the emptiness test, the device kind and the device identifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace Townpass {

// A settings key: the name stored in the settings file and the kind of value kept under it.
//   std::string  a text; a stored number reads as its text
//   bool         a flag; a stored text reads by its first letter ("1", "y", "t"...), a number as not 0
//   pf::Array    a list
//   pf::Value    whatever was stored (a server's member kept as it came, a home definition ...)
//   double       a number; a stored text reads by its numeric value
// Nothing stored reads as the kind's empty value ("", false, an empty list; "" for pf::Value), and a number as its
// key's fallback. Values are stored as keyed archives, as they always were. A stored value that does not decode,
// or that is of a kind the key's reader does not take (a list or a dictionary where a text, flag or number is read,
// anything but a list where a list is), is set aside (setAsideSetting) and reads as nothing stored; whoever reads
// a pf::Value key checks its shape and sets aside what it cannot use.
template <class T>
struct SettingKey {
    std::string name;
};

// A number has a value of its own to read as when none is stored.
template <>
struct SettingKey<double> {
    std::string name;
    double fallback = 0;
};

// Settings keys shared across the application.
inline const SettingKey<std::string> kUserIDKey{"kUserIDKey"};
// The signed-in user's true name (per user: read with perUserKey), written at sign-in, read by the order payments.
inline const SettingKey<std::string> kTrueNameKey{"kTrueNameKey"};
inline const SettingKey<bool> kISUserBound{"kISUserBound"};  // per user
inline const SettingKey<std::string> kSmartBandServerKey{"kSmartBandServerKey"};
inline const SettingKey<std::string> kIsBandKey{"kIsBandKey"};  // "1" on a band
inline const SettingKey<std::string> kKeyVendor{"kKeyVendor"};  // also the keychain item's name
inline const SettingKey<std::string> kAppUpdateURLKey{"kAppUpdateURLKey"};
inline const SettingKey<pf::Value> kHomePageDataKey{"kHomePageDataKey"};
inline const SettingKey<pf::Array> kCardListKey{"kCardListKey"};  // per user
// Written from the server configuration, read by the screen layer.
inline const SettingKey<std::string> kPreChargeEnableKey{"kPreChargeEnableKey"};
inline const SettingKey<std::string> kPreChargeLinkKey{"kPreChargeLinkKey"};
// Written from the server configuration, read by the branches and the merchants: the branch services (element 0
// "全部"), the branch categories as one-entry records {code: name} (the first {"": "全部"}), and the merchant areas as
// the server sent them.
inline const SettingKey<pf::Array> kServiceTypeKey{"kServiceTypeKey"};
inline const SettingKey<pf::Array> kBranchTypeArrayKey{"kBranchTypeArrayKey"};
inline const SettingKey<pf::Value> kMerchantRegionListKey{"kMerchantRegionListKey"};
// The card numbers the prize winners were searched for, newest first; the branch search shows them while its
// field is edited.
inline const SettingKey<pf::Array> kCardNumHistoryKey{"kCardNumHistoryKey"};
// Posted each time the user's location is replaced.
inline constexpr const char* kUserLocationUpdatedNotification = "kUserLocationUpdatedNotification";

// Keychain item names of the session secrets.
inline constexpr const char* kTokenKey = "kTokenKey";
inline constexpr const char* kUserSessionID = "kUserSessionID";
inline constexpr const char* kUASTokenKey = "kUASTokenKey";

namespace TownpassPlartform {

// The one pair that reads and writes settings; a write goes to disk at once.
std::string setting(const SettingKey<std::string>& key);
bool setting(const SettingKey<bool>& key);
pf::Array setting(const SettingKey<pf::Array>& key);
pf::Value setting(const SettingKey<pf::Value>& key);
double setting(const SettingKey<double>& key);
void saveSetting(const SettingKey<std::string>& key, const std::string& value);
void saveSetting(const SettingKey<bool>& key, bool value);
void saveSetting(const SettingKey<pf::Array>& key, const pf::Array& value);
// Null is stored as "". Lists and values kept as they came are stored without the session's values
// (withoutSessionValues): a reply, or a part of one, is stored only through these.
void saveSetting(const SettingKey<pf::Value>& key, const pf::Value& value);
void saveSetting(const SettingKey<double>& key, double value);

// Something (of any kind) is stored under the key.
bool isUserDefaultHasValueForKey(const std::string& name);
template <class T>
bool isUserDefaultHasValueForKey(const SettingKey<T>& key) { return isUserDefaultHasValueForKey(key.name); }
void removeUserDefaultKey(const std::string& name);
template <class T>
void removeUserDefaultKey(const SettingKey<T>& key) { removeUserDefaultKey(key.name); }

// Moves what is stored under `name` to `name` + kSetAsideSuffix (replacing what an earlier one left there), so that
// the key reads as nothing stored and its default is used, and logs why. Nothing stored: nothing happens.
inline constexpr const char* kSetAsideSuffix = ".damaged";
void setAsideSetting(const std::string& name, std::string_view why);

// True when "kIsBandKey" holds "1".
bool isBand();

}  // namespace TownpassPlartform


// The members that are the session's: the response filter keeps them in the keychain, and no other store holds them.
inline constexpr const char* kSessionValueMembers[] = {"token", "uasToken"};
// `value` without the session's members, in every dictionary at any depth (a reply, its "msg", a record of a list).
pf::Value withoutSessionValues(pf::Value value);

// True for null and for the empty text; false for everything else.
bool isNull(const pf::Value& value);
// The device identifier: kept in the keychain under "kKeyVendor", mirrored in the settings.
std::string UUIDFromVendor();

// A per-user key: the key name followed directly by the current user id.
std::string perUserKey(const std::string& key);
template <class T>
SettingKey<T> perUserKey(const SettingKey<T>& key) { return SettingKey<T>{perUserKey(key.name)}; }
// The current user id ("kUserIDKey" as text; "" when signed out).
std::string currentUserID();
// Whether a user is signed in: the bool setting "kISUserBound" followed by the user id.
bool isLoginAlready();

// Session secrets ("kUserSessionID", "kTokenKey", "kUASTokenKey") live in the keychain, not in the plain
// settings file. Any thread.
std::optional<std::string> sessionSecret(const std::string& key);
void saveSessionSecret(const std::string& key, const std::string& value);
void removeSessionSecret(const std::string& key);

}  // namespace Townpass

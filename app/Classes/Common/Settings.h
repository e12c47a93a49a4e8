// Archived settings, the emptiness test, the device kind and the device identifier.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/value.h"

// Settings keys shared across the application.
inline constexpr const char* kUserIDKey = "kUserIDKey";
inline constexpr const char* kISUserBound = "kISUserBound";
inline constexpr const char* kTokenKey = "kTokenKey";
inline constexpr const char* kUserSessionID = "kUserSessionID";
inline constexpr const char* kUASTokenKey = "kUASTokenKey";
inline constexpr const char* kSmartBandServerKey = "kSmartBandServerKey";
inline constexpr const char* kIsBandKey = "kIsBandKey";
inline constexpr const char* kKeyVendor = "kKeyVendor";
inline constexpr const char* kAppUpdateURLKey = "kAppUpdateURLKey";
inline constexpr const char* kHomePageDataKey = "kHomePageDataKey";
inline constexpr const char* kCardListKey = "kCardListKey";

namespace TownpassPlartform {

// Stores the keyed archive of the value (null and "" are stored as ""), written to disk at once.
void saveObject(const pf::Value& value, const std::string& toUserDefaultWithKey);
// The stored value, unarchived; "" when nothing is stored. Values stored by other means come back unchanged.
pf::Value objectFromUserDefaultKey(const std::string& key);
bool isUserDefaultHasValueForKey(const std::string& key);
void removeUserDefaultKey(const std::string& key);
// True when "kIsBandKey" holds "1".
bool isBand();

}  // namespace TownpassPlartform

namespace Townpass {

// True for null and for the empty text; false for everything else.
bool isNull(const pf::Value& value);
// The device identifier: kept in the keychain under "kKeyVendor", mirrored in the settings.
std::string UUIDFromVendor();

// A per-user key: the key name followed directly by the current user id.
std::string perUserKey(const std::string& key);
// The current user id ("kUserIDKey" as text; "" when signed out).
std::string currentUserID();

// Session secrets ("kUserSessionID", "kTokenKey", "kUASTokenKey") live in the keychain, not in the plain
// settings file. Any thread.
std::optional<std::string> sessionSecret(const std::string& key);
void saveSessionSecret(const std::string& key, const std::string& value);
void removeSessionSecret(const std::string& key);

}  // namespace Townpass

// The settings keys of the account: the cached profile, the sign-in's side lists, the keys sign-out clears that
// other features own, and the area tree. Per-user keys are formed with Townpass::perUserKey.
#pragma once

#include <string>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/TNViewController.h"
#include "platform/foundation/value.h"

namespace Townpass::account_cards {

inline const SettingKey<std::string> kUserNameKey{"kUserNameKey"};      // per user
inline const SettingKey<std::string> kAvatarPicKey{"kAvatarPicKey"};    // per user
inline const SettingKey<std::string> kGenderKey{"kGenderKey"};
inline const SettingKey<std::string> kIDNumKey{"kIDNumKey"};            // per user
inline const SettingKey<std::string> kWeChatIDKey{"kWeChatIDKey"};      // per user
inline const SettingKey<std::string> kAddressKey{"kAddressKey"};        // per user
inline const SettingKey<pf::Value> kUserBuyProdIdLstKey{"kUserBuyProdIdLstKey"};  // a set of texts
// The card list as the server sent it (per user): a list, or "" when a reply brought none.
inline const SettingKey<pf::Value> kCardListValueKey{kCardListKey.name};
// Kept by other features, cleared at sign-out.
inline const SettingKey<std::string> kSmartBandNumKey{"SmartBandNumKey"};                    // per user
inline const SettingKey<pf::Value> kHospitalMembersKey{"kHospitalMembersKey"};              // per user
inline const SettingKey<pf::Value> kHospitalFetchTimeKey{"kHospitalFetchTimeKey"};          // per user
// The area tree built from the areas database by the first area picker.
inline const SettingKey<pf::Value> kAreasKey{"kAreasKey"};

inline constexpr const char* kUserinfoUpdatedNotification = "kUserinfoUpdatedNotification";

}  // namespace Townpass::account_cards

// Settings keys, notification names and fixed names of the application shell.
#pragma once

#include "app/Classes/Common/Settings.h"

namespace Townpass::shell {

// Launch options: the payload of the notification that launched the process.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey = "remoteNotification";

inline constexpr const char* kCommandRecordFolder = "CommandRecord";
inline constexpr const char* kFirmwareDownloadPath = "/BLEFirmwareDownloadController?action=ade&name=";

// Written from the server configuration.
inline const SettingKey<std::string> kSupportEmailKey{"kSupportEmailKey"};
inline const SettingKey<std::string> kSmartBandFirmwareURLKey{"kSmartBandFirmwareURLKey"};
inline const SettingKey<std::string> kWatchItemIDKey{"kWatchItemIDKey"};
inline const SettingKey<std::string> kBandItemIDKey{"kBandItemIDKey"};
// Kept as the server sent them.
inline const SettingKey<pf::Value> kMacAddressKey{"kMacAddressKey"};
inline const SettingKey<pf::Value> kPayModeLstKey{"kPayModeLstKey"};
inline const SettingKey<pf::Value> kExpressKey{"kExpressKey"};
inline const SettingKey<std::string> kCheckUpdateKey{"kCheckUpdateKey"};

// The launch advertisement's list of functions.
inline const SettingKey<pf::Array> kFunctionArrayKey{"kFunctionArrayKey"};

inline constexpr const char* kUpdatePromptTitle = "有新版本啦，快去更新吧";

}  // namespace Townpass::shell

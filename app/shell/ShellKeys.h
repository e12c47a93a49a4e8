// Settings keys, notification names and fixed names of the application shell.
#pragma once

// Launch options: the payload of the notification that launched the process.
inline constexpr const char* kLaunchOptionsRemoteNotificationKey = "remoteNotification";

inline constexpr const char* kUserLocationUpdatedNotification = "kUserLocationUpdatedNotification";

inline constexpr const char* kCommandRecordFolder = "CommandRecord";
inline constexpr const char* kFirmwareDownloadPath = "/BLEFirmwareDownloadController?action=ade&name=";

// Written from the server configuration.
inline constexpr const char* kSupportEmailKey = "kSupportEmailKey";
inline constexpr const char* kSmartBandFirmwareURLKey = "kSmartBandFirmwareURLKey";
inline constexpr const char* kWatchItemIDKey = "kWatchItemIDKey";
inline constexpr const char* kBandItemIDKey = "kBandItemIDKey";
inline constexpr const char* kPreChargeEnableKey = "kPreChargeEnableKey";
inline constexpr const char* kPreChargeLinkKey = "kPreChargeLinkKey";
inline constexpr const char* kServiceTypeKey = "kServiceTypeKey";
inline constexpr const char* kMacAddressKey = "kMacAddressKey";
inline constexpr const char* kPayModeLstKey = "kPayModeLstKey";
inline constexpr const char* kExpressKey = "kExpressKey";
inline constexpr const char* kMerchantRegionListKey = "kMerchantRegionListKey";
inline constexpr const char* kBranchTypeArrayKey = "kBranchTypeArrayKey";
inline constexpr const char* kCheckUpdateKey = "kCheckUpdateKey";

// The launch advertisement's list of functions.
inline constexpr const char* kFunctionArrayKey = "kFunctionArrayKey";

inline constexpr const char* kUpdatePromptTitle = "有新版本啦，快去更新吧";

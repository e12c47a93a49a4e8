// The band's firmware server: the version check, posted in the band cloud's form to "MyControllerJSON" under the
// settings' firmware base (ServerCall.h, Endpoint::FirmwareServer). The image itself is a download from
// "BLEFirmwareDownloadController?action=ade&name=" and the offer's file name under the same base.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/value.h"

namespace Townpass::band {

// What the firmware update keeps: the release note of the newest firmware; the address of a newer image not yet
// written into the band and the version the server announced for it (four hexadecimal digits), both removed when
// an update fails or finishes.
inline const SettingKey<std::string> kBandFirmwareLogKey{"kBandFirmwareLogKey"};
inline const SettingKey<std::string> kSmartBandFirmwareForceUpdateUrlKey{"kSmartBandFirmwareForceUpdateUrlKey"};
inline const SettingKey<std::string> kSmartBandFirmwareForceUpdateVersionKey{"kSmartBandFirmwareForceUpdateVersionKey"};
// The downloaded image, in the documents folder.
inline constexpr const char* kFirmwareImageFile = "firmware_vx.bin";
inline constexpr const char* kFirmwareDownloadPath = "/BLEFirmwareDownloadController?action=ade&name=";
// What the update shows.
inline constexpr const char* kCheckingFirmwareText = "正在检查固件版本...";
inline constexpr const char* kNewFirmwareOfferText = "检测到新版固件，是否升级？";
inline constexpr const char* kNoNewerFirmwareText = "没有更新版本";
inline constexpr const char* kDownloadingFirmwareText = "正在下载固件...";
inline constexpr const char* kUpdatingFirmwareText = "正在升级固件...";
inline constexpr const char* kFirmwareProgressText =
    "正在升级固件,请稍候。升级过程中请不要离开此页面并保持手表在手机附近";
inline constexpr const char* kFirmwareUpdatedText = "固件升级成功";
inline constexpr const char* kFirmwareFailedText = "固件升级失败，请稍后再试";

// The newest firmware the server has for a kind of device (1018 / 6 / 0). Read whatever "success" says: the
// server has answered when "success" is a number other than 0.
struct FirmwareVersionCheck {
    static constexpr std::string_view name = "MyControllerJSON";
    static constexpr Endpoint endpoint = Endpoint::FirmwareServer;
    static constexpr BandAction action{1018, 6, 0};
    static constexpr bool checksEnvelope = false;
    struct Request {
        bool band = true;  // a band ("device_type" "2"), else a watch ("3")
        std::uint16_t version = 0;  // the band's firmware now
    };
    struct Offer {
        std::string maxVersionCode;  // hexadecimal text as sent ("" when it is not text or a number)
        std::string releaseNote;
        std::string fileName;
    };
    struct Reply {
        std::optional<Offer> offer;  // none: not answered, or no "returnValue" object
    };
    static pf::Dict newData(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

using FirmwareMethods = MethodList<FirmwareVersionCheck>;

}  // namespace Townpass::band

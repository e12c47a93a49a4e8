// The band hub: the one object through which the band screens, the application shell and the watch top-up reach
// the band. It owns the band link, the current band account profile, the image of the last band-information
// reply, the flags and retry budgets of the band procedures, the top-up scratch values and the lists the band
// cloud fills. One per environment: `pf::env().get<SmartBandHandler>()`.
//
// Procedure steps send one command each and end exactly once: with the command's completion, or as failed when
// the link refuses the command or goes down before the command completes (the link drops queued commands without
// completing them, so a step never waits on one). The hub is the main loop's: its procedures start there and
// their outcomes come back there (a call from another thread aborts); bleManager() and sendCmd() take any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Network.h"
#include "app/band/data/RechargeRecord.h"
#include "app/band/data/SmartBandUser.h"
#include "app/band/data/SportData.h"
#include "app/band/link/BandCloudMethods.h"
#include "app/band/link/BTLECentralController.h"
#include "app/band/link/CmdItem.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sequence_checker.h"
#include "platform/foundation/value.h"

namespace Townpass::band {

// "SmartBandNumKey" + user id: the number of the city card inside the watch.
inline const SettingKey<std::string> kSmartBandNumKey{"SmartBandNumKey"};
// Top-up values kept across restarts.
inline const SettingKey<std::string> kSerialNoKey{"kSerialNoKey"};
inline const SettingKey<std::string> kTerminalNumberKey{"kTerminalNumberKey"};
inline const SettingKey<std::string> kTradeMoneyKey{"kTradeMoneyKey"};
// Band settings written by the band-information step: the firmware version as a number, the time as text.
inline const SettingKey<pf::Value> kCurrentBandFirmwareVersionKey{"kCurrentBandFirmwareVersionKey"};
inline const SettingKey<std::string> kLastSyncTimeKey{"LastSyncTime"};
// Notifications. The progress text of a running procedure is under kSyncMessageKey in the user information.
inline constexpr const char* kChangeSyncMSGNotification = "kChangeSyncMSGNotification";
inline constexpr const char* kSyncMessageKey = "object";
inline constexpr const char* kRefreshMainPageNotification = "RefreshMainPageNotification";
// Posted (no sender, no user information) when the band cloud still knows the user by its default nickname.
inline constexpr const char* kModifyUserInfoNotification = "ModifyUserInfoNotification";
inline constexpr const char* kDefaultBandNickName = "quarn_user";
// The band cloud's record of the user, as its last sign-in returned it (its "user_id" is the band user id).
inline const SettingKey<pf::Value> kSmartBandUserDataKey{"kSmartBandUserDataKey"};
inline constexpr const char* kAdvertisementManufacturerData = "kCBAdvDataManufacturerData";
// A band clock at or below this (one year of seconds minus one) has been lost.
inline constexpr std::uint32_t kBandClockLostLimit = 31535999;

// The band's own 44-byte memory record, copied unchanged from bytes 2 to 45 of the band-information reply.
// Multi-byte fields are little-endian.
struct BandDeviceInfo {
    static constexpr std::size_t kSize = 44;
    std::array<std::uint8_t, kSize> bytes{};

    // From a band-information reply payload; none when it is shorter than 46 bytes.
    static std::optional<BandDeviceInfo> fromReply(const pf::Bytes& payload);

    std::uint8_t battery() const { return bytes[0]; }  // tenths of a full charge
    std::uint32_t time() const { return u32(4); }      // the band clock
    std::uint16_t ver() const { return static_cast<std::uint16_t>(bytes[8] | bytes[9] << 8); }
    std::uint32_t todaySteps() const { return u32(12); }
    struct User {
        std::uint8_t packageHeader, gender, age, height, weight, deviceActived;
        std::uint32_t userID;
    };
    User user() const { return {bytes[16], bytes[17], bytes[18], bytes[19], bytes[20], bytes[21], u32(24)}; }
    std::uint8_t devPackageHeader() const { return bytes[28]; }
    std::uint32_t devTime() const { return u32(32); }
    std::array<std::uint8_t, 6> devMacIP() const {
        return {bytes[36], bytes[37], bytes[38], bytes[39], bytes[40], bytes[41]};
    }
    bool clockLost() const { return time() <= kBandClockLostLimit; }

private:
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    }
};

class SmartBandHandler : public std::enable_shared_from_this<SmartBandHandler> {
public:
    using Done = std::function<void(bool ok, const std::optional<pf::Bytes>& reply)>;

    SmartBandHandler();
    ~SmartBandHandler();
    SmartBandHandler(const SmartBandHandler&) = delete;
    SmartBandHandler& operator=(const SmartBandHandler&) = delete;

    // The current band account profile; null when none is loaded. The bound band is its lastSyncDevice.
    std::shared_ptr<SmartBandUser>& curUser;

    // The band link, made on first use and kept for the life of the environment (null once the hub is going).
    // Any thread.
    std::shared_ptr<BTLECentralController> bleManager();

    // ---- band link state (procedures write these one step at a time)
    BandDeviceInfo deviceInfo;
    double timeBaseDelta = 0;  // added to record start times while the band clock is lost
    std::string currentMacAddress;
    std::vector<std::string> dataArray;  // addresses seen by the device scan
    bool isBinded = false;
    bool isTimeout = false;
    std::atomic<bool> isSyncing{false};
    std::atomic<std::int64_t> retryTimes{3};
    std::int64_t connectRetryTimes = 0;
    double connectStartTime = 0;
    bool isUpdating = false;
    Done otaDoneBlock;
    std::string smartBandNum;
    std::uint32_t lastServerTime = 0;

    // ---- lists of the band cloud and the synchronisation
    std::vector<SportData> originSportDataArr;
    std::vector<pf::Dict> originSportDataArrToUpload;
    std::vector<pf::Dict> sportDataArr;
    std::int64_t currentPage = 0;
    pf::Dict myRankDic;
    pf::Array rankListArray;

    // ---- watch top-up scratch values
    std::string orderNo;
    std::int64_t smartBandBalance = 0;
    pf::Dict cardInfoDict;
    // Empty fields fall back to (and keep) the values stored under kSerialNoKey, kTerminalNumberKey and
    // kTradeMoneyKey.
    const std::string& serialNo();
    const std::string& terminalNo();
    const std::string& tradeMoney();
    void setSerialNo(std::string value) { serialNo_ = std::move(value); }
    void setTerminalNo(std::string value) { terminalNo_ = std::move(value); }
    void setTradeMoney(std::string value) { tradeMoney_ = std::move(value); }

    // Bluetooth became powered on while a user is signed in; every tab selection. Neither touches the link.
    void prepare();
    void resetConnection();

    // The address in a scan result's manufacturer data: a 12-character text gets ":" after every pair; bytes
    // give their last six as lower-case pairs joined by ":". None for fewer bytes or another text length.
    static std::optional<std::string> bandMacAddressFromData(const pf::Value& value);
    // "yyyy-MM-dd HH:mm:ss.SSS" at GMT; none when it does not match.
    static std::optional<double> getDateTimeFromStringForServer2(const std::string& text);
    // The charged fraction (1.0 full) from the last band-information reply.
    float batteryLevel() const;
    // Posts kChangeSyncMSGNotification with the text (on the main loop).
    void updateSyncMessage(const std::string& text);

    // ---- procedure steps (each checks nothing of the screens; the link refusing a command fails the step)
    // Main loop only; every outcome is reported on the main loop.
    // Sends a command made by `make` (given the completion it must carry) and reports its outcome once.
    void exchange(const std::function<CmdItemPtr(CmdItem::Callback)>& make, bool immediate, CmdItem::Callback done);
    // Reads the band information and takes it into deviceInfo, timeBaseDelta, the firmware version and the last
    // sync time. A reply time-out takes no try; other failures (a status byte other than 0 included) take one and
    // retry 0.1 s later; with no try left the procedure fails.
    void retrieveBandInfo(Done done, bool silence = false);
    // The user's settings into the band. Each takes a try per failed exchange and repeats while tries are left.
    void saveUserInfoToBand(Done done);  // only when checkUserInfo(); else done(true, none) at once
    void updateBandClock(Done done);     // alarms
    void updateLongSitSettings(Done done);
    void updateLedSettings(Done done);
    void updateANCS(Done done);
    void updateECOSettings(Done done);
    void resetTimeComplete(Done done);
    // The band's stored user block differs from the band user's body data.
    bool checkUserInfo() const;
    // Ends the running procedure as failed: isSyncing off, "RefreshMainPageNotification" {"BindSuccess": "NO"}.
    void syncFailed();

    // ---- band cloud (main thread; every completion runs on the main queue)
    // Signs in to the band cloud as the signed-in user and loads the band user: the cloud's record is stored
    // under kSmartBandUserDataKey and fills the current band user (made when there is none), which is saved.
    // completion(true) then; completion(false) when the cloud refuses, leaving the record and the band user as
    // they were. After a transport failure the common failure handler runs (loading hidden, network toast) and
    // the completion does not. The completion gets the cloud's user record, or the refusal.
    using SignInCompletion = std::function<void(const CallResult<BandSignIn>& signedIn)>;
    void login(SignInCompletion completion);
    // Uploads the results of writing top-ups into the watch ("order.update.for.write").
    void uploadRechargeStatus(const std::vector<RechargeRecord>& records);

    // ---- connection and synchronisation
    // provided by the bandsync work
    void connectBandAndPrepare(std::function<void(bool ok)> done);

private:
    struct Step;
    void runStep(std::shared_ptr<Step> step);
    void stepEnded(const std::shared_ptr<Step>& step, std::uint32_t status, const std::optional<pf::Bytes>& data);
    void acceptBandInfo(const pf::Bytes& payload);

    pf::SequenceChecker sequence_;  // the main loop
    pf::ScheduledTasks retries_;    // band-information tries, 0.1 s apart

    std::mutex bleMutex_;
    std::shared_ptr<BTLECentralController> bleManager_;
    bool closed_ = false;
    std::string serialNo_, terminalNo_, tradeMoney_;
};

// Hands a command to the hub's band link, at the head of the queue when immediate. A command the link refuses
// (it is not ready) ends without a completion.
void sendCmd(const CmdItemPtr& item, bool Immdeiate);

}  // namespace Townpass::band

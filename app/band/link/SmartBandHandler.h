// The band hub: the one object through which the band screens, the application shell and the watch top-up reach
// the band. It owns the band link, the current band account profile, the image of the last band-information
// reply, the flags and retry budgets of the band procedures, the top-up scratch values and the lists the band
// cloud fills. One per environment: `SmartBandHandler::sharedInstance()`.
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
// The watch top-up ordered and not answered paid (per user: read with perUserKey), see unpaidTopUp().
inline const SettingKey<pf::Value> kUnpaidTopUpKey{"kUnpaidTopUpKey"};
// Band settings written by the band-information step: the firmware version as a number, the time as text.
inline const SettingKey<pf::Value> kCurrentBandFirmwareVersionKey{"kCurrentBandFirmwareVersionKey"};
inline const SettingKey<std::string> kLastSyncTimeKey{"LastSyncTime"};
// The account user (the operator's user id) whose band data the band database and kLastSyncTimeKey hold; while a
// user is signed out, "LastSyncTime" + that user's id keeps the user's last sync time.
inline const SettingKey<std::string> kBandDataOwnerKey{"kBandDataOwnerKey"};
// Notifications. The progress text of a running procedure is under kSyncMessageKey in the user information.
inline constexpr const char* kChangeSyncMSGNotification = "kChangeSyncMSGNotification";
inline constexpr const char* kSyncMessageKey = "object";
inline constexpr const char* kRefreshMainPageNotification = "RefreshMainPageNotification";
// Posted on the main loop when a firmware update lets the band link go (it failed, or it succeeded and the band is
// back): what waited for the update may read the band now.
inline constexpr const char* kFirmwareUpdateEndedNotification = "FirmwareUpdateEndedNotification";
inline constexpr const char* kSyncSmartBandSuccessNotification = "kSyncSmartBandSuccessNotification";
inline constexpr const char* kRefreshDeviceListNotification = "RefreshDeviceListNotification";
// Posted (no sender, no user information) when the band cloud still knows the user by its default nickname.
inline constexpr const char* kModifyUserInfoNotification = "ModifyUserInfoNotification";
inline constexpr const char* kDefaultBandNickName = "quarn_user";
// The class name of the band main page, which the hub's procedures look for on screen.
inline constexpr const char* kBandMainPage = "SmartBandMainPageViewController";
inline constexpr const char* kWatchConnectionFailedText = "连接手表失败，请确保手表在手机附近且手机蓝牙处于打开状态后重试。";
// The band cloud's record of the user, as its last sign-in returned it (its "user_id" is the band user id).
inline const SettingKey<pf::Value> kSmartBandUserDataKey{"kSmartBandUserDataKey"};
// The band cloud's and the binding's messages.
inline constexpr const char* kBandOfAnotherUserText = "该设备已经被其他用户绑定";
inline constexpr const char* kBoundToAnotherBandText = "您已经绑定其他设备，请先解除绑定";
inline constexpr const char* kChargeAndBindAgainText = "请保持手环在充电状态后重试绑定";
inline constexpr const char* kUnbindingText = "正在解绑，请稍候...";
inline constexpr const char* kUnbindFailedText = "解绑失败，请稍后再试。";
inline constexpr const char* kUnbindSucceededText =
    "解绑成功！建议去设置界面的蓝牙设置中解除手表的配对，以便手表被其他设备绑定。";
inline constexpr const char* kUnBindSuccessNotification = "UnBindSuccessNotification";
// The account's avatar address (per user), as the account stores it.
inline const SettingKey<std::string> kAvatarPicKey{"kAvatarPicKey"};
// The band settings' texts.
inline constexpr const char* kBandUpdatingText = "正在更新数据...";
inline constexpr const char* kDisplayUpdatedText = "更新勿扰模式成功！";
inline constexpr const char* kDisplayNotUpdatedText = "更新勿扰模式失败！";
inline constexpr const char* kLongSitUpdatedText = "更新久坐提醒成功！";
inline constexpr const char* kLongSitNotUpdatedText = "更新久坐提醒失败！";
inline constexpr const char* kAlarmsUpdatedText = "更新闹钟状态成功！";
inline constexpr const char* kAlarmsNotUpdatedText = "更新闹钟状态失败！";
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

    // The environment's one hub: a test puts another in the environment.
    static SmartBandHandler& sharedInstance();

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
    std::optional<BandOwnRank> ownRank;
    std::vector<BandRankRow> rankRows;

    // ---- watch top-up scratch values
    std::string orderNo;
    // The order whose payment succeeded and whose check has not yet let it go on to the write: paid for the
    // application, never offered for payment again.
    std::string paidOrderNo;
    // The top-up the signed-in user ordered last and that was not (yet) answered paid, kept per user under
    // kUnpaidTopUpKey (across restarts): before another order is made the server is asked about it; a confirm of the
    // same top-up (the watch card and the amount) pays this order again instead of making another, so that one
    // top-up never has two payable orders.
    struct UnpaidTopUp {
        std::string cardNo, orderNo, serialNo, terminalNo;
        std::int64_t amountFen = 0;
    };
    // None without a signed-in user, or when the stored record is damaged.
    std::optional<UnpaidTopUp> unpaidTopUp() const;
    void keepUnpaidTopUp(const std::optional<UnpaidTopUp>& open);
    std::int64_t smartBandBalance = 0;
    pf::Dict cardInfoDict;
    // The initialize-for-load result of the last load into the watch (its kNFCTradNumberKey goes into the record).
    pf::Dict initForLoadDict;
    // Empty fields fall back to (and keep) the values stored under kSerialNoKey, kTerminalNumberKey and
    // kTradeMoneyKey.
    const std::string& serialNo();
    const std::string& terminalNo();
    const std::string& tradeMoney();
    void setSerialNo(std::string value) { serialNo_ = std::move(value); }
    void setTerminalNo(std::string value) { terminalNo_ = std::move(value); }
    void setTradeMoney(std::string value) { tradeMoney_ = std::move(value); }

    // ---- the account user whose band data this is
    // The account user (by the operator's user id) signs out: that user's band database and last sync time are set
    // aside for the user's next sign-in, and everything the hub knew of the user goes (the band user, the band
    // cloud's record, the band's information, the watch card and top-up values, the ranking): the next user's band
    // module opens on none of it.
    void setUserAside(const std::string& accountUserId);
    // The account user signs in: the band data set aside for that user comes back. Band data of another user
    // still here (one signed in before without signing out) is set aside for that user first.
    void takeUserBack(const std::string& accountUserId);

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
    // retry 0.1 s later; with no try left the procedure fails (syncFailed), after done(false, reply) when
    // doneOnFailure.
    void retrieveBandInfo(Done done, bool silence = false, bool doneOnFailure = false);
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
    // Uploads the results of writing top-ups into the watch ("order.update.for.write"). One report is out at a time:
    // records given while one is out (they wait in the band store) go, with every other waiting record, once it has
    // been answered.
    void uploadRechargeStatus(const std::vector<RechargeRecord>& records);
    // Reports every write outcome the band store holds as not reported (a load settled from what the watch holds,
    // after the application ended during its write, among them): one that is, or may be, in the watch is no longer
    // offered for a re-write.
    void reportWaitingWriteOutcomes();
    // Runs `then` once no report of write outcomes is out (at once when none is): what the server lists of the
    // orders afterwards includes what was reported.
    void afterWriteReports(std::function<void()> then);
    // Creates a top-up order of `amountFen` for the watch card ("topup.add.order") and, once the server has it,
    // starts its payment on `channel` (0 Alipay, 1 WeChat Pay). The order's amount, serial and terminal number
    // are kept (also across restarts). While an order of the user is unpaid (unpaidTopUp) the server is asked about
    // it first: paid meanwhile, it goes on to its write (kConfirmPaySuccessNotification); still waiting, the same
    // top-up pays that order by its number; with no answer nothing is made. Only an order the server does not hold
    // as waiting (or another amount or card) lets a new one be made.
    void confirmPay(std::int64_t amountFen, long channel);
    // Records how writing the order `serialNo` into the watch ended (status "1" unsure, "2" written, "3" failed;
    // the TAC is kept for "2" only) as that order's latest outcome, then reports it.
    void rechargeStatus(const std::string& serialNo, const std::string& status, const std::string& tac);

    // The outcome of a binding: bound (with the band's battery level) or not.
    using BindDone = std::function<void(bool ok, float battery)>;
    // Asks the cloud for its time (lastServerTime: that time plus the whole seconds the request took), then sends
    // the bind record with the same done. After a transport failure nothing further runs.
    void requestServerTime(BindDone done);
    // Registers the band at currentMacAddress for the cloud's user (the stored record's "user_id"). The answer
    // "1" makes it the band user's bound band (saved) and completes done(true, battery); "0" shows
    // kBoundToAnotherBandText, a longer text kBandOfAnotherUserText; every other answer completes done(false).
    // After a transport failure done does not run.
    void syncBindDataToServer(BindDone done);
    // Sends the band user's server record; block gets the cloud's reply object. Without a band user block(none)
    // at once and nothing is sent; after a transport failure (network toast) block(none).
    void updateUserInfoToServerSuccess(std::function<void(const std::optional<BandProfileSaved>& reply)> block);
    // Uploads the avatar (JPEG) for the band user: picData, else the picture at the account's stored avatar
    // address. done(false) at once without a picture or a band user; else done(true) when the upload ended without
    // a transport failure. Sent without the operator's session cookie and without the band cloud's keys.
    void uploadUserAvatarDone(std::function<void(bool ok)> done, std::optional<pf::Bytes> picData);
    // The avatar's file name on the cloud: the MD5 hex digest of the account's stored avatar address.
    std::string userAvatarName() const;
    // The address of a user's avatar picture on the band cloud.
    // The avatar's address under the stored band-server base; "" when that base is not https.
    static std::string getUserAvaterUrlWithId(const std::string& userId);

    // Uploads originSportDataArrToUpload, then, batch by batch, every raw record still not uploaded, each batch
    // marked uploaded once the cloud accepts it, until none is left (the three lists are then released). A refused
    // batch ends the upload (the generic failure message) and stays not uploaded. One upload runs at a time: a call
    // meanwhile is carried by the running upload's next look at the store.
    void uploadSportData();
    // Downloads a day's records ("yyyy-MM-dd" in the device's zone) and stores them as uploaded; done runs only
    // after a non-empty day was stored.
    void downloadSportsDataForDate(const std::string& day, std::function<void()> done);
    // Downloads every record of the cloud page by page into sportDataArr, then replaces the local records with them.
    // A page the cloud refuses (or a transport failure) ends the download and replaces nothing.
    void downloadAllSportsData();
    void excuteDownloadAllSportData();

    // ---- firmware (SmartBandFirmware.cpp)
    // Asks the firmware server whether an image newer than the band's version exists; done(newer). While a check
    // or an update runs nothing happens and done is not called. With showHUD the user sees the check and is asked
    // before the download; without it a newer image is downloaded and written without asking. Once an update has
    // failed in this run, whatever ended it (the download, the image refused, the connection, the transfer), a check
    // without showHUD does nothing either (done not called): only the person's own check and 确定 download again.
    void checkVersionShowHUD(bool showHUD, std::function<void(bool newer)> done);
    // Downloads the image at `address` and writes it into the band. Nothing while an update runs, nor for an
    // address whose update failed in this run (until the person accepts its offer again). A failed download ends
    // the update (isUpdating cleared, the screen may sleep again, kFirmwareFailedText); the address stays stored,
    // for the next run.
    void startDownloadBin(const std::string& address);
    // Connects, then writes the downloaded image into the band, once it has passed its check (its length, its
    // header and check value, and the version the server announced): an image that fails it, a failed connection
    // or a missing file end the update with kFirmwareFailedText and nothing written to the band.
    void startOTA();
    // The value of hexadecimal text (leading blanks and "0x" skipped); 0 when it holds no hexadecimal number.
    static std::uint32_t transStrToint32(const std::string& text);
    // The transfer's reports, on the main loop; those of an update that has ended are dropped.
    void OADUpdateError(std::int32_t code, const std::optional<pf::Bytes>& data);
    void OADUpdateDuration(std::int64_t current, std::int64_t total);
    void OADUpdateFinish();
    // The end of a written update, handled once per update: the success alert, the stored address removed, and the
    // post-update action (otaDoneBlock: the day's steps restored, then a synchronisation; dropped after it has run
    // three times) run by a reconnection 0.5 s later.
    void handleOTAFinish();
    // A firmware update holds the band link: from its download through the transfer to its end, and after a
    // success until the band has reconnected. Meanwhile other connection requests wait (they run when it lets go,
    // kFirmwareUpdateEndedNotification), so that nothing tears the transfer's link down or fails for it.
    bool firmwareHoldsLink() const;

    // ---- band settings and the step ranking on the band cloud (SmartBandCloudSettings.cpp; main loop)
    // The goal and the message-reminder mask: sent, and any reply hides the loading indicator. One goal upload
    // runs at a time; of the goals chosen meanwhile only the last goes next, so the cloud keeps the last one.
    void uploadSportTarget(std::int64_t goal);
    void updateMessageSyncSettingsToServer();
    // The display window, the long-sit windows and the alarms: the loading indicator kBandUpdatingText while the
    // cloud is asked; once it accepts, a connection to the bound band (its outcome does not matter) and the band
    // step that writes the setting from the profile, whose outcome shows as the table's success or failure text.
    // A refusal shows the generic failure message and writes nothing to the band.
    void uploadDisplayStartTime(std::int64_t start, std::int64_t end, std::int64_t enable);
    void uploadLongSitInterval(std::int64_t interval, std::int64_t steps, std::int64_t start1, std::int64_t end1,
                               std::int64_t start2, std::int64_t end2);
    void uploadAlarms(const std::vector<AlarmData1>& alarms);
    // Writes the profile's alarms into the band and shows the outcome.
    void updateDeviceAlarm();
    // The user's own rank on a day ("yyyy-MM-dd"): a record is kept as ownRank and handed to done. A failed
    // request or a reply without a record leaves ownRank and gives done none, so that a screen waiting for it
    // can stop waiting.
    void getUserRankForDate(const std::string& day, const std::string& rankingType, const std::string& entId,
                            std::function<void(const std::optional<BandOwnRank>& rank)> done);
    // One page (from 1) of the day's ranking: rankRows is emptied at the reply and then holds the page's rows;
    // done gets them, or none for an empty page or a failed request.
    void getRankListFrom(const std::string& day, const std::string& rankingType, const std::string& entId,
                         std::int32_t page,
                         std::function<void(const std::optional<std::vector<BandRankRow>>& rows)> done);
    // The day's local 00:00:00 and 23:59:59 as "yyyy-MM-dd HH:mm:ss" texts at GMT; none for a day that does not read.
    static std::optional<std::pair<std::string, std::string>> rankDayBoundsUTC(const std::string& day);

    // ---- binding
    // Binds a band (10 02) or a watch (10 00, polled every 0.5 s while it waits for the user's confirmation).
    // A peer the link has not confirmed by its address (a name-prefix candidate) is asked for its band information
    // first, and the bind command goes only to a confirmed peer. A failed exchange is repeated 0.5 s later until
    // isTimeout. done: the band cloud's bind record (syncBindDataToServer), or done(false) once when the device
    // refuses.
    void bindSmartBandDone(BindDone done);
    void bindSmartWatchDone(BindDone done);
    // A bind reply (echo, status, result): type 1 band, 2 watch.
    void handleBindReturnedData(const pf::Bytes& payload, BindDone done, int type);
    void bindSuccessDone(BindDone done);
    // Unbinds: the band cloud first (the profile without its bound band), then the watch's card from the operator's
    // card list, the unbind command to the band, and the local state. A refusal at either server leaves the band
    // bound locally and shows kUnbindFailedText.
    void unBindSmartBand();
    void sendUnBindCommand();
    void deleteCardNoFromServer();
    void unBindSmartBandSuccess();

    // ---- connection and synchronisation
    // One connection request (main loop): connects to the bound band, or to currentMacAddress while none is bound,
    // trying a failing band up to retryTimes + 2 times in all (a negative count: once). Bluetooth off: the alert
    // "蓝牙未打开" and done(false). Once ready inside the band module with a bound band, done(true) follows the band
    // information (whose failure ends the request with done(false), then syncFailed); inside it without one, done(true)
    // at once; outside it, nothing. `done` runs at most once: later link reports (a drop after the connection, an
    // attempt replaced by another request) reach only a request that is still live, and a replaced request ends
    // with done(false). (The sync's own request, syncSmartBand, follows drops while the sync runs.)
    void connectSmartBandDone(std::function<void(bool ok)> done, int retryTimes, bool showHUD);
    void connectSmartBandDone(std::function<void(bool ok)> done, bool showHUD) { connectSmartBandDone(std::move(done), -1, showHUD); }
    // One attempt of the live request.
    void tryConnectSmartBandDone(bool showHUD);
    // A connection without the loading indicator and without reconnection.
    void connectBandAndPrepare(std::function<void(bool ok)> done);
    // The device-list scan, 0.5 s later: every advertisement with manufacturer data adds its address to dataArray
    // (once) and posts kRefreshDeviceListNotification.
    void searchDevices();
    void stopSearchingDevices();

    // The pull-to-refresh of the band main page: syncFailed without a bound band, nothing while a sync runs, else
    // isSyncing and syncSmartBand.
    void syncData();
    // Connects (5 reconnections, no indicator), then syncAllData whatever the connection's outcome. The connection
    // stays with the sync until it ends: a drop of the link meanwhile reconnects (isSyncing kept) while its tries
    // last, and syncAllData runs again once the band is back; with no try left the sync fails, the person told.
    void syncSmartBand();
    // The band information, the user's settings, the record pull, the clock and (for a band that lost its clock)
    // the day's steps; the records stored and handed to the upload; syncSuccess or syncFailed.
    void syncAllData();
    // The record pull: 02 FF 7F, then 02 <count> until two requests for 0 (the second final). The records left
    // never go below 0; a reply without records while some are said to remain takes a try. done(true) once the
    // band has sent everything; the records of a pull cut short are kept and merged, each once, with those of the
    // next pull, which starts over. A page whose records left are fewer than the count asked for tells that the
    // band sent pages whose replies were lost: the pull starts over (at most kPullRestarts times, then syncFailed).
    void updateSportDataLen(Done done);
    void getSportDataLeft(std::uint16_t count, Done done, bool isFinalZero);
    // Decodes a page into the running pull; the records still to fetch after it, at least 0.
    std::int64_t handleSportData(const pf::Bytes& payload);
    // Stores the records of the last pull (each once, marked not uploaded) and adds their server forms to
    // originSportDataArrToUpload for uploadSportData.
    void saveAndUploadedSyncedSportsData();
    // 09 + steps at the head of the queue.
    void restroeDailySteps(std::uint32_t steps, Done done);
    void syncSuccess();
    // Adds the watch's card ("SmartBandNumKey" + user id) to the account unless the cached card list holds it, or
    // it was asked for already in this run (for this user and number).
    void addBandCardNumberToServer();

private:
    bool writeReportOut_ = false;    // an "order.update.for.write" awaits its answer
    bool writeReportAgain_ = false;  // records came meanwhile: the waiting ones go once it is answered
    std::vector<std::function<void()>> afterWriteReports_;
    std::string cardAddAsked_;  // the user and the watch card number whose adding was asked for in this run
    // ---- band cloud and binding
    void sendBindCommand(int type, BindDone done);
    void bindExchangeFailed(int type, BindDone done);
    void uploadBatch(std::vector<pf::Dict> batch);
    void finishFullDownload(bool replace);
    void unbindFailed(const std::optional<std::string>& restoredDevice);
    // The "user_id" of the cloud's user record stored at the last sign-in (null when there is none).
    static pf::Value storedCloudUserID();
    bool uploading_ = false;
    bool downloadingAll_ = false;
    std::optional<std::string> unbindingDevice_;  // the bound band while an unbind runs
    bool goalUploading_ = false;                  // a goal upload awaits its reply
    std::optional<std::int64_t> goalWaiting_;     // the last goal chosen meanwhile, sent next
    pf::ScheduledTasks bindRetries_;              // bind polls and repeats, 0.5 s apart
    pf::ScheduledTask fullDownloadSave_;
    pf::ScheduledTask unbindTail_;

    struct Step;
    void runStep(std::shared_ptr<Step> step);
    void stepEnded(const std::shared_ptr<Step>& step, std::uint32_t status, const std::optional<pf::Bytes>& data);
    void acceptBandInfo(const pf::Bytes& payload);
    struct ConnectRequest;
    struct ConnectAttempt;
    void connectReport(const std::shared_ptr<ConnectAttempt>& attempt, std::int32_t state);
    void endConnectRequest(const std::shared_ptr<ConnectRequest>& request, bool ok);
    bool bluetoothOn();
    void syncSettingsThenPull();
    void syncClockThenSucceed();
    // The band-writing settings' tail: the band connected, then `write`, whose outcome shows as one of the texts.
    void writeSettingToBand(void (SmartBandHandler::*write)(Done), const char* succeeded, const char* failed);

    std::shared_ptr<ConnectRequest> connectRequest_;  // the live connection request
    // A connection asked for; those that wait while a firmware update holds the link, in order.
    struct WaitingConnect {
        std::function<void(bool ok)> done;
        int retryTimes = -1;
        bool showHUD = false;
        bool followsDrops = false;  // the synchronisation's (ConnectRequest)
    };
    void connect(WaitingConnect asked);
    // The synchronisation's connection has answered and stays live: a step that failed because the link dropped is
    // the connection's to take up (it reconnects and synchronises again, or ends the synchronisation as failed).
    bool syncConnectionFollowsDrops() const;
    // The synchronisation ended: its connection request answers no more.
    void endSyncConnection();
    std::vector<WaitingConnect> waitingConnects_;
    bool updateConnecting_ = false;  // the firmware update's own connection request is being made
    // The update has let the link go: what waited runs.
    void firmwareReleasedLink();
    pf::ScheduledTask searchStart_;
    std::vector<SportData> pulled_;  // the running pull's records
    int pullRestarts_ = 0;            // the running pull's starts over
    void pullFromTheStart(Done done);
    std::vector<SportData> lastPull_;  // the records of the last completed pull, not stored yet

    pf::SequenceChecker sequence_;  // the main loop
    pf::ScheduledTasks retries_;    // band-information tries, 0.1 s apart

    struct Firmware;
    std::shared_ptr<Firmware> firmware_;  // the firmware update's state (SmartBandFirmware.cpp)
    std::shared_ptr<Firmware> firmware();
    // Ends the running update: isUpdating cleared, the screen may sleep, the indicator hidden; the failure alert
    // when asked, and the stored offer removed when asked.
    void endUpdate(bool showFailure, bool forgetOffer);
    // Ends the running update as failed: endUpdate, and its offer is not fetched again unasked in this run.
    void failUpdate(bool showFailure, bool forgetOffer);
    // After the connection: checks the downloaded image and starts its transfer, or ends the update.
    void transferImage(bool connected);

    std::mutex bleMutex_;
    std::shared_ptr<BTLECentralController> bleManager_;
    bool closed_ = false;
    std::string serialNo_, terminalNo_, tradeMoney_;
};

// The outcome of a band operation the user started: the loading indicator gives way to a short message with
// the text (success or failure, as the text says). Main loop.
void showBandOutcome(bool success, const std::string& text);

// The city card of the watch as the account gets it: "乐途通手表".
inline constexpr const char* kBandCardNickName = "乐途通手表";

// Hands a command to the hub's band link, at the head of the queue when immediate. A command the link refuses
// (it is not ready) ends without a completion.
void sendCmd(const CmdItemPtr& item, bool Immdeiate);

}  // namespace Townpass::band

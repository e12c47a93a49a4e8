/*
 * Runs the band procedures as steps of one command each and keeps the band data tied to the
 * account user it belongs to. A public step method fills a Step and passes it to runStep, which
 * sends it through exchange; the outcome returns through stepEnded, which finishes the step,
 * repeats it or ends the procedure with syncFailed. All steps share the try budget retryTimes and
 * the last band reply in deviceInfo, so the band information has to be read before anything that
 * compares or corrects against it. At sign-out and sign-in, setUserAside and takeUserBack move the
 * stored data between users.
 */
#include "app/band/link/SmartBandHandler.h"

#include "app/band/link/SmartBandStep.h"

#include <cstdio>

#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/Command.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

// A top-up value: the field, else the stored value, which the field then keeps.
const std::string& withStoredFallback(std::string& field, const SettingKey<std::string>& key) {
    // A value already in the field wins over the stored one. While both are missing the field
    // stays empty and the settings are looked up again on the next call.
    if (field.empty() && TownpassPlartform::isUserDefaultHasValueForKey(key)) field = TownpassPlartform::setting(key);
    return field;
}

// In seconds.
constexpr double kBandInfoRetryDelay = 0.1;

}  // namespace

// The first two bytes are skipped, so 2 + 44 = 46 bytes are the least that will do; bytes beyond
// those are ignored.
std::optional<BandDeviceInfo> BandDeviceInfo::fromReply(const pf::Bytes& payload) {
    if (payload.size() < 2 + kSize) return std::nullopt;
    BandDeviceInfo info;
    std::copy(payload.begin() + 2, payload.begin() + 2 + kSize, info.bytes.begin());
    return info;
}

SmartBandHandler& SmartBandHandler::sharedInstance() { return pf::env().get<SmartBandHandler>(); }

// curUser is a reference to the profile that currentBandUser() returns, so assigning it here or
// elsewhere in the hub changes that shared profile, not a copy. The last user is loaded only when
// no profile is present yet.
SmartBandHandler::SmartBandHandler() : curUser(currentBandUser()), sequence_(pf::env().loopShared()) {
    if (!curUser) curUser = SmartBandUser::lastUser();
    // Band data from before owners were kept is the signed-in user's.
    if (!TownpassPlartform::isUserDefaultHasValueForKey(kBandDataOwnerKey) && isLoginAlready())
        TownpassPlartform::saveSetting(kBandDataOwnerKey, currentUserID());
}

SmartBandHandler::~SmartBandHandler() {
    // The link goes first, while the hub is whole: its queues finish their ready work (completions that may run
    // procedure steps) before they are joined. Steps that start meanwhile find no link and fail.
    std::shared_ptr<BTLECentralController> link;
    {
        // Taking the link and setting closed_ under one lock keeps bleManager() from making a
        // second link while the hub is being destroyed.
        std::lock_guard lock(bleMutex_);
        link = std::move(bleManager_);
        closed_ = true;
    }
    // Released outside the lock: a completion that runs while the queues finish may call
    // bleManager(), which takes the same mutex and would otherwise wait for ever.
    link.reset();
}

void SmartBandHandler::setUserAside(const std::string& accountUserId) {
    const std::string stored = TownpassPlartform::setting(kBandDataOwnerKey);
    // The recorded owner goes before the argument, so data is filed under the user it belongs to
    // even if another id is passed in.
    const std::string owner = stored.empty() ? accountUserId : stored;
    pf::env().get<SmartBandDBHander>().setAsideFor(owner);
    // The user's own copy has the id appended to the key: for the id "42" it is "LastSyncTime42".
    const SettingKey<std::string> ownersSyncTime{kLastSyncTimeKey.name + owner};
    // Copied before the shared key is removed below; without a stored time, an earlier copy for
    // this user stays as it is.
    if (TownpassPlartform::isUserDefaultHasValueForKey(kLastSyncTimeKey))
        TownpassPlartform::saveSetting(ownersSyncTime, TownpassPlartform::setting(kLastSyncTimeKey));
    TownpassPlartform::removeUserDefaultKey(kLastSyncTimeKey);
    TownpassPlartform::removeUserDefaultKey(kBandDataOwnerKey);
    // The band user is not restored at the next start either.
    curUser = nullptr;
    TownpassPlartform::removeUserDefaultKey(kBandUserIDKey);
    TownpassPlartform::removeUserDefaultKey(kSmartBandUserDataKey);
    // An all-zero record reads as battery 0 and a lost clock until the next band-information reply
    // fills it.
    deviceInfo = {};
    timeBaseDelta = 0;
    currentMacAddress.clear();
    dataArray.clear();
    isBinded = false;
    smartBandNum.clear();
    ownRank.reset();
    rankRows.clear();
    orderNo.clear();
    paidOrderNo.clear();
    smartBandBalance = 0;
    cardInfoDict = {};
    initForLoadDict = {};
    cardAddAsked_.clear();
}

// Leaves the database, the last sync time and the owner key all belonging to accountUserId.
// Another owner's data has to be set aside first, because both users' data pass through the same
// database and the same kLastSyncTimeKey.
void SmartBandHandler::takeUserBack(const std::string& accountUserId) {
    const std::string owner = TownpassPlartform::setting(kBandDataOwnerKey);
    // A repeated sign-in of the same user moves nothing and keeps the loaded band user.
    if (owner == accountUserId) return;
    if (!owner.empty()) {
        setUserAside(owner);
    } else {
        // No owner on record (a first sign-in, or a user signed out): the band user loads at the module's sign-in.
        curUser = nullptr;
        TownpassPlartform::removeUserDefaultKey(kBandUserIDKey);
    }
    pf::env().get<SmartBandDBHander>().takeBackFor(accountUserId);
    const SettingKey<std::string> ownSyncTime{kLastSyncTimeKey.name + accountUserId};
    // Moved rather than copied, so the time exists under one key at a time. A user with nothing
    // set aside gets no sync time from here.
    if (TownpassPlartform::isUserDefaultHasValueForKey(ownSyncTime)) {
        TownpassPlartform::saveSetting(kLastSyncTimeKey, TownpassPlartform::setting(ownSyncTime));
        TownpassPlartform::removeUserDefaultKey(ownSyncTime);
    }
    TownpassPlartform::saveSetting(kBandDataOwnerKey, accountUserId);
}

void SmartBandHandler::prepare() {}

void SmartBandHandler::resetConnection() {}

// The returned pointer shares ownership, so a caller can go on using the link after the lock is
// released. Callers must handle null, which is the answer once the destructor has set closed_.
std::shared_ptr<BTLECentralController> SmartBandHandler::bleManager() {
    std::lock_guard lock(bleMutex_);
    if (!bleManager_ && !closed_) bleManager_ = BTLECentralController::make();
    return bleManager_;
}

const std::string& SmartBandHandler::serialNo() { return withStoredFallback(serialNo_, kSerialNoKey); }
const std::string& SmartBandHandler::terminalNo() { return withStoredFallback(terminalNo_, kTerminalNumberKey); }
const std::string& SmartBandHandler::tradeMoney() { return withStoredFallback(tradeMoney_, kTradeMoneyKey); }

std::optional<SmartBandHandler::UnpaidTopUp> SmartBandHandler::unpaidTopUp() const {
    if (currentUserID().empty()) return std::nullopt;
    const pf::Value stored = TownpassPlartform::setting(perUserKey(kUnpaidTopUpKey));
    if (!stored.isDict()) return std::nullopt;
    const pf::Dict& d = stored.asDict();
    // A missing entry and one that is not text both read as "", so of the text fields only an
    // empty order number rejects the record below.
    const auto text = [&d](const char* key) {
        const pf::Value* v = d.find(key);
        return v ? v->stringOr("") : std::string();
    };
    UnpaidTopUp open{text("cardNo"), text("orderNo"), text("serialNo"), text("terminalNo"), 0};
    const pf::Value* amount = d.find("amount");
    // A missing or non-numeric amount becomes -1 and fails the range check below. That check comes
    // before the cast, so the cast cannot overflow, and its negated form also rejects NaN. The
    // last comparison wants whole numbers: 1500 passes, while 1500.5 is cut to 1500 and no longer
    // matches.
    const double fen = amount ? amount->numberOr(-1) : -1;
    // A damaged record names no order that could be paid again.
    if (open.orderNo.empty() || !(fen > 0 && fen <= 1e9) || fen != static_cast<double>(static_cast<std::int64_t>(fen)))
        return std::nullopt;
    open.amountFen = static_cast<std::int64_t>(fen);
    return open;
}

// The entry names must stay the same as those unpaidTopUp() reads. None deletes the record, and
// without a signed-in user nothing is written or deleted.
void SmartBandHandler::keepUnpaidTopUp(const std::optional<UnpaidTopUp>& open) {
    if (currentUserID().empty()) return;
    const auto key = perUserKey(kUnpaidTopUpKey);
    if (!open) return TownpassPlartform::removeUserDefaultKey(key);
    TownpassPlartform::saveSetting(key, pf::Value(pf::Dict{{"cardNo", open->cardNo},
                                                           {"orderNo", open->orderNo},
                                                           {"serialNo", open->serialNo},
                                                           {"terminalNo", open->terminalNo},
                                                           {"amount", open->amountFen}}));
}

std::optional<std::string> SmartBandHandler::bandMacAddressFromData(const pf::Value& value) {
    if (value.isString()) {
        const std::string& text = value.asString();
        if (text.size() != 12) return std::nullopt;
        std::string out;
        // "A1B2C3D4E5F6" becomes "A1:B2:C3:D4:E5:F6". The letters keep their case and are not
        // checked to be hexadecimal.
        for (std::size_t i = 0; i < 12; i += 2) out += (i ? ":" : "") + text.substr(i, 2);
        return out;
    }
    if (!value.isBytes() || value.asBytes().size() < 6) return std::nullopt;
    const pf::Bytes& bytes = value.asBytes();
    std::string out;
    // The size check above keeps this subtraction from wrapping. With 8 bytes the loop starts at
    // index 2 and takes bytes 2 to 7.
    for (std::size_t i = bytes.size() - 6; i < bytes.size(); ++i) {
        // Two digits and the terminating zero.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += (out.empty() ? "" : ":") + std::string(pair);
    }
    return out;
}

std::optional<double> SmartBandHandler::getDateTimeFromStringForServer2(const std::string& text) {
    return pf::parseDate(text, "yyyy-MM-dd HH:mm:ss.SSS", pf::TimeZone::gmt());
}

float SmartBandHandler::batteryLevel() const {
    pf::log("band battery----------" + std::to_string(deviceInfo.battery()));
    // The band reports tenths, so 7 gives 0.7.
    return static_cast<float>(deviceInfo.battery() / 10.0);
}

void SmartBandHandler::updateSyncMessage(const std::string& text) {
    pf::dispatchMain(pf::weakly(this, [text](SmartBandHandler& self) {
        pf::NotificationCenter::defaultCenter().post(kChangeSyncMSGNotification, &self, {{kSyncMessageKey, text}});
    }));
}

// The flag and the synchronisation's connection end at once, while the screen work is handed to
// the main loop. The loading indicator is hidden only inside the band module, but the notification
// is posted in either case.
void SmartBandHandler::syncFailed() {
    isSyncing = false;
    endSyncConnection();
    pf::dispatchMain(pf::weakly(this, [](SmartBandHandler& self) {
        if (sharedState().isInSmartBandModle) hideLoadingView();
        pf::NotificationCenter::defaultCenter().post(kRefreshMainPageNotification, &self, {{"BindSuccess", "NO"}});
    }));
}

// Compares against the last reply in deviceInfo, so it means something only after a
// band-information step. Without a band user it answers false, and saveUserInfoToBand then sends
// nothing.
bool SmartBandHandler::checkUserInfo() const {
    const std::shared_ptr<SmartBandUser> user = curUser;
    if (!user) return false;
    const BandDeviceInfo::User stored = deviceInfo.user();
    return stored.gender != user->gender || stored.age != user->age || stored.height != user->userHeight ||
           stored.weight != user->userWeight;
}

// Several events can end an exchange: the command's completion, a link state other than ready, a
// refused send, or no command made. They all go through finish, which lets the first one report
// and ignores the rest.
void SmartBandHandler::exchange(const std::function<CmdItemPtr(CmdItem::Callback)>& make, bool immediate,
                                CmdItem::Callback done) {
    sequence_.check("SmartBandHandler::exchange");
    const std::shared_ptr<BTLECentralController> link = bleManager();
    if (!link) {
        // Here done runs inside this call, before exchange returns, so a caller must have its own
        // state ready beforehand.
        if (done) done(BLECmd_State_TXD_BLE_ERR, std::nullopt);
        return;
    }
    // Main loop only, as the hub.
    struct Pending {
        bool ended = false;
        pf::Subscription linkState;
        CmdItem::Callback done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    auto finish = [pending](std::uint32_t status, const std::optional<pf::Bytes>& data) {
        // Needs no lock because each call to finish is made on the main loop.
        if (std::exchange(pending->ended, true)) return;
        // The observation ends before done is called, since done may start the next exchange.
        pending->linkState.reset();
        if (pending->done) pending->done(status, data);
    };
    // The command completes on the link's completion queue; its outcome is the hub's, on the main loop.
    const CmdItemPtr item = make([finish](std::uint32_t status, const std::optional<pf::Bytes>& data) {
        // Status and data are copied into the queued call because the reference to the data may
        // not outlive this callback.
        pf::dispatchMain([finish, status, data] { finish(status, data); });
    });
    if (!item) {
        finish(BLECmd_State_Unknow_Error, std::nullopt);
        return;
    }
    // The link drops a command that is still queued or in flight when it goes down, without completing it: the
    // exchange ends as failed then.
    pending->linkState = link->observeState([finish](std::int32_t state) {
        // Observing starts before the command is sent, so a drop right after the send is noticed
        // too.
        if (state != BLEStateReady) pf::dispatchMain([finish] { finish(BLECmd_State_TXD_BLE_ERR, std::nullopt); });
    });
    if (!link->BLE_Send_Cmd(item, immediate)) finish(BLECmd_State_TXD_BLE_ERR, std::nullopt);
}

// Also the entry for a repeated try: the same Step is used again, its start text is posted again
// and its command is made anew.
void SmartBandHandler::runStep(std::shared_ptr<Step> step) {
    sequence_.check("SmartBandHandler::runStep");
    if (!step->startText.empty()) updateSyncMessage(step->startText);
    // A step without its own maker gets the plain command of its type.
    auto make = step->make ? step->make : [type = step->type](CmdItem::Callback cb) { return Command::type(type, std::move(cb)); };
    exchange(make, step->immediate,
             pf::weakly(this, [step](SmartBandHandler& self, std::uint32_t status, const std::optional<pf::Bytes>& data) {
                 self.stepEnded(step, status, data);
             }));
}

// An OK status is not enough for success: a band-information reply must also parse, and a step
// with a usable check must have a reply that passes it. A reply that fails either check is treated
// like a failed exchange and takes a try.
void SmartBandHandler::stepEnded(const std::shared_ptr<Step>& step, std::uint32_t status,
                                 const std::optional<pf::Bytes>& data) {
    bool accepted = status == BLECmd_State_OK;
    if (step->bandInfo && accepted) {
        pf::log("retrieveBandInfo:" + bytesString(data.value_or(pf::Bytes{})));
        updateSyncMessage(step->successText);
        // A reply whose status byte is not 0 carries no band information: a failed try.
        accepted = data && data->size() >= 2 && (*data)[1] == 0 && BandDeviceInfo::fromReply(*data);
        // Stored before done runs, so done already sees the new deviceInfo and timeBaseDelta.
        if (accepted) acceptBandInfo(*data);
    }
    if (accepted && step->usable) accepted = data && step->usable(*data);
    if (accepted) {
        // The budget belongs to the hub, not to the step, so a success gives the next step three
        // tries again. Starting from 3, failures count down to 2 and 1, each followed by a repeat,
        // and the third reaches 0 and ends the procedure: three exchanges in all.
        retryTimes = 3;
        // A band-information step has already posted its text above.
        if (!step->bandInfo && !step->successText.empty()) updateSyncMessage(step->successText);
        if (step->done) step->done(true, data);
        return;
    }
    // Mended fault: one drop of the link in the middle of a synchronisation (its pull) used up the step's tries on
    // a link that was not there and ended the synchronisation as failed. The synchronisation's connection hears
    // the drop: it reconnects and synchronises again, or, its tries used up, ends it as failed.
    if (const auto link = bleManager(); syncConnectionFollowsDrops() && (!link || link->BLEState() != BLEStateReady)) {
        pf::log("band: the link dropped during the synchronisation; its connection takes it up");
        // No try is taken, and neither done nor syncFailed runs for this step.
        return;
    }
    // Every failed exchange takes a try, a reply time-out of the band information included: a band that never
    // answers ends the procedure instead of holding it for ever.
    if (--retryTimes >= 1) {
        // Only the band information waits before its next try; other steps are sent again at once.
        if (step->bandInfo)
            retries_.add(pf::RunLoop::main().after(
                pf::Seconds(kBandInfoRetryDelay),
                pf::weakly(this, [step](SmartBandHandler& self) { self.runStep(step); }), "band information retry"));
        else
            runStep(step);
        return;
    }
    // Only a step that asks for it hears of its final failure through done; for the others
    // syncFailed is the sole report. done comes first, so isSyncing has not yet been cleared by
    // this failure when it runs.
    if (step->doneWhenExhausted && step->done) step->done(false, data);
    syncFailed();
}

void SmartBandHandler::acceptBandInfo(const pf::Bytes& payload) {
    // The payload must already have passed fromReply, as stepEnded makes sure, because the result
    // is dereferenced unchecked.
    deviceInfo = *BandDeviceInfo::fromReply(payload);
    const double now = pf::env().clock().now();
    // The offset shifts times of a lost band clock to the phone's clock. With now at 1700000000
    // and the band at 600 it is 1699999400, so a record started at 300 lands on 1699999700, 300
    // seconds ago. A good clock sets it back to 0.
    timeBaseDelta = deviceInfo.clockLost() ? now - deviceInfo.time() : 0;
    TownpassPlartform::saveSetting(kCurrentBandFirmwareVersionKey, pf::Value(static_cast<std::int64_t>(deviceInfo.ver())));
    const std::string lastSync = pf::formatDate(now, "yyyy.MM.dd HH:mm");
    // This is the time of the band-information reply, not of the end of a synchronisation, so it
    // moves on even if a later step fails.
    TownpassPlartform::saveSetting(kLastSyncTimeKey, lastSync);
    pf::log("lastSyncTime---------" + lastSync);
}

// Without doneOnFailure, done is called only on success, and a caller learns of a failure through
// what syncFailed posts.
void SmartBandHandler::retrieveBandInfo(Done done, bool silence, bool doneOnFailure) {
    (void)silence;  // the Bluetooth switch is the link's to report: a refused command fails the step
    auto step = std::make_shared<Step>();
    step->type = BandCommandInfo;
    step->startText = "通知手表准备传输数据...";
    step->successText = "手表已准备好，信息已返回";
    step->bandInfo = true;
    step->doneWhenExhausted = doneOnFailure;
    step->done = std::move(done);
    runStep(std::move(step));
}

void SmartBandHandler::saveUserInfoToBand(Done done) {
    if (!checkUserInfo()) {
        // Runs inside this call, with no reply, as nothing needed to be sent.
        if (done) done(true, std::nullopt);
        return;
    }
    runStep(std::make_shared<Step>(
        Step{BandCommandUserInfo, "正在同步用户信息...", "用户信息同步成功...", false, false, std::move(done)}));
}

// No alarm list is passed in: the step names its command type, and the command is made when it is
// sent.
void SmartBandHandler::updateBandClock(Done done) {
    runStep(std::make_shared<Step>(
        Step{BandCommandAlarms, "正在同步闹钟...", "闹钟同步成功", false, true, std::move(done)}));
}

void SmartBandHandler::updateLongSitSettings(Done done) {
    runStep(std::make_shared<Step>(
        Step{BandCommandLongSit, "正在同步久坐提醒...", "久坐提醒同步成功", false, true, std::move(done)}));
}

void SmartBandHandler::updateLedSettings(Done done) {
    runStep(std::make_shared<Step>(
        Step{BandCommandDisplay, "正在同步勿扰模式...", "勿扰模式同步成功", false, true, std::move(done)}));
}

void SmartBandHandler::updateANCS(Done done) {
    runStep(std::make_shared<Step>(Step{BandCommandANCS, "正在同步消息提醒设置...", "消息提醒设置同步成功", false,
                                        false, std::move(done)}));
}

void SmartBandHandler::updateECOSettings(Done done) {
    runStep(std::make_shared<Step>(
        Step{BandCommandPowerMode, "正在同步电源模式设置...", "电源模式同步成功", false, false, std::move(done)}));
}

// Belongs after the record pull. A band-information read after the clock is set finds a good clock
// and puts timeBaseDelta to 0, so records still waiting from the lost clock would no longer be
// shifted.
void SmartBandHandler::resetTimeComplete(Done done) {
    runStep(std::make_shared<Step>(
        Step{BandCommandClock, "正在同步时间...", "同步时间成功", false, false, std::move(done)}));
}

void sendCmd(const CmdItemPtr& item, bool Immdeiate) {
    // The send result is dropped, and with no link (the hub is going) the command is too. Callers
    // that need an outcome use exchange().
    if (auto link = SmartBandHandler::sharedInstance().bleManager()) (void)link->BLE_Send_Cmd(item, Immdeiate);
}

}  // namespace Townpass::band

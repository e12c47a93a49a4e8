// Binding a band or a watch to the signed-in user, and unbinding it.
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SmartBandNetwork.h"
#include "app/band/link/Command.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/weak.h"
#include "platform/ui/view.h"

namespace Townpass::band {

// Reads the number of the city card in the watch's card application (the card information's
// "kNFCAppIdentiferKey"); none when it cannot be read. Defined with the watch's card commands.
void readWatchCardNumber(std::function<void(const std::optional<std::string>& cardNo)> done);

namespace {

constexpr double kBindRepeatDelay = 0.5;
constexpr double kUnbindTailDelay = 0.5;
constexpr int kBandBind = 1;
constexpr int kWatchBind = 2;
constexpr std::uint8_t kBindBound = 1;
constexpr std::uint8_t kBindWaiting = 0;
constexpr std::uint8_t kBindRefused = 0xFF;
constexpr const char* kBluetoothSettingsAddress = "prefs:root=Bluetooth";

CmdItemPtr bindCommand(int type, CmdItem::Callback done) {
    if (type == kBandBind) return CmdItem::initWithCommand({0x10, 0x02}, std::move(done));
    return Command::type(BandCommandWatchBind, std::move(done));
}

}  // namespace

// ---- binding

void SmartBandHandler::bindSmartBandDone(BindDone done) {
    sequence_.check("SmartBandHandler::bindSmartBandDone");
    sendBindCommand(kBandBind, std::move(done));
}

void SmartBandHandler::bindSmartWatchDone(BindDone done) {
    sequence_.check("SmartBandHandler::bindSmartWatchDone");
    sendBindCommand(kWatchBind, std::move(done));
}

void SmartBandHandler::sendBindCommand(int type, BindDone done) {
    const std::shared_ptr<BTLECentralController> link = bleManager();
    if (!link || !link->isPeerConfirmed()) {
        // Safe form: a peer found by its name prefix only is a candidate; the bind goes to it only once its band
        // information has carried the address being bound (the link confirms it, or drops a peer that is not it).
        exchange([](CmdItem::Callback cb) { return Command::type(BandCommandInfo, std::move(cb)); }, true,
                 pf::weakly(this, [type, done](SmartBandHandler& self, std::uint32_t status,
                                               const std::optional<pf::Bytes>&) {
                     const auto confirmed = self.bleManager();
                     if (status == BLECmd_State_OK && confirmed && confirmed->isPeerConfirmed())
                         return self.sendBindCommand(type, done);
                     self.bindExchangeFailed(type, done);
                 }));
        return;
    }
    exchange([type](CmdItem::Callback cb) { return bindCommand(type, std::move(cb)); }, true,
             pf::weakly(this, [type, done](SmartBandHandler& self, std::uint32_t status,
                                           const std::optional<pf::Bytes>& data) {
                 if (status != BLECmd_State_OK) return self.bindExchangeFailed(type, done);
                 const pf::Bytes payload = data.value_or(pf::Bytes{});
                 if (type == kWatchBind) return self.handleBindReturnedData(payload, done, type);
                 pf::log("bindSmartBand -- return data---" + bytesString(payload));
                 if (payload.size() < 3 || payload[1] != 0) return;
                 if (payload[2] == kBindBound) return self.handleBindReturnedData(payload, done, type);
                 loadMessage(kChargeAndBindAgainText);
             }));
}

void SmartBandHandler::bindExchangeFailed(int type, BindDone done) {
    if (isTimeout) return;
    bindRetries_.add(pf::RunLoop::main().after(
        pf::Seconds(kBindRepeatDelay), pf::weakly(this, [type, done](SmartBandHandler& self) {
            if (!self.isTimeout) self.sendBindCommand(type, done);
        }),
        "bind repeat"));
}

void SmartBandHandler::handleBindReturnedData(const pf::Bytes& payload, BindDone done, int type) {
    sequence_.check("SmartBandHandler::handleBindReturnedData");
    pf::log("bindSmartBand -- return data---" + bytesString(payload));
    if (payload.size() < 3 || payload[1] != 0) return;
    switch (payload[2]) {
        case kBindBound: {
            const auto eco = perUserKey(kBandECOModelKey);
            if (TownpassPlartform::setting(eco).empty()) TownpassPlartform::saveSetting(eco, std::string("PM0"));
            bindSuccessDone(done);
            if (TownpassPlartform::setting(perUserKey(kSmartBandNumKey)).empty()) {
                readWatchCardNumber(pf::weakly(this, [](SmartBandHandler& self, const std::optional<std::string>& no) {
                    if (!no || no->empty()) return;
                    TownpassPlartform::saveSetting(perUserKey(kSmartBandNumKey), *no);
                    self.addBandCardNumberToServer();
                }));
            }
            return;
        }
        case kBindWaiting:
            if (type == kWatchBind) bindExchangeFailed(type, std::move(done));
            return;
        case kBindRefused:
            if (done) done(false, 0);
            return;
        default: return;
    }
}

void SmartBandHandler::bindSuccessDone(BindDone done) {
    sequence_.check("SmartBandHandler::bindSuccessDone");
    isSyncing = false;
    requestServerTime(std::move(done));
}

// ---- unbinding

void SmartBandHandler::unBindSmartBand() {
    sequence_.check("SmartBandHandler::unBindSmartBand");
    showLoadingView(std::string(kUnbindingText), false);
    const std::shared_ptr<SmartBandUser> user = curUser;
    const std::optional<std::string> bound = user ? user->lastSyncDevice : std::nullopt;
    // The cloud gets the profile without its band; the band stays bound here until the unbind has finished.
    if (user) user->lastSyncDevice = std::string();
    unbindingDevice_ = bound;
    updateUserInfoToServerSuccess(pf::weakly(this, [](SmartBandHandler& self, const std::optional<BandProfileSaved>& reply) {
        pf::log(std::string("解绑--return----") + (!reply ? "(none)" : reply->accepted ? "accepted" : "refused"));
        if (!reply || !reply->accepted) return self.unbindFailed(self.unbindingDevice_);
        self.deleteCardNoFromServer();
    }));
}

void SmartBandHandler::unbindFailed(const std::optional<std::string>& restoredDevice) {
    // Mended: a refused unbind leaves the band bound, here as on the band and (for a refused card removal) in
    // the operator's card list.
    if (curUser) curUser->lastSyncDevice = restoredDevice;
    unbindingDevice_.reset();
    hideLoadingView();
    showToastWithMessage(nullptr, kUnbindFailedText);
}

void SmartBandHandler::sendUnBindCommand() {
    if (auto item = Command::type(BandCommandUnbind, {})) sendCmd(item, true);
}

void SmartBandHandler::deleteCardNoFromServer() {
    sequence_.check("SmartBandHandler::deleteCardNoFromServer");
    const std::string cardNo = TownpassPlartform::setting(perUserKey(kSmartBandNumKey));
    // The band forgets the phone once the account no longer holds its card: connect, then the unbind command
    // whatever the connection's outcome (a link that is not ready refuses it).
    const auto forget = [](SmartBandHandler& self) {
        self.connectBandAndPrepare(pf::weakly(&self, [](SmartBandHandler& hub, bool) { hub.sendUnBindCommand(); }));
        self.unBindSmartBandSuccess();
    };
    // Mended: a watch whose card number was never read (the read after the bind cut short) has no card in the
    // account to remove; the operator refuses an empty number, which made such a band impossible to unbind.
    if (cardNo.empty()) return forget(*this);
    (void)call<RemoveWatchCard>({cardNo}, {}, pf::weakly(this, [cardNo, forget](SmartBandHandler& self,
                                                                                 const CallResult<RemoveWatchCard>& removed) {
        // A refusal has shown the server's message, a transport failure the network toast.
        if (!removed) {
            self.unbindFailed(self.unbindingDevice_);
            // Mended fault: the band cloud has already taken the profile without its band; it gets the band back,
            // so that the next sign-in does not find the band unbound while its card stays on the account.
            self.updateUserInfoToServerSuccess([](const std::optional<BandProfileSaved>& reply) {
                if (!reply || !reply->accepted) pf::log("unbind: the band cloud did not take the band back");
            });
            return;
        }
        const auto key = perUserKey(kCardListKey);
        pf::Array kept;
        for (const pf::Value& card : TownpassPlartform::setting(key))
            if (textMember(card, "cardNo").value_or("") != cardNo) kept.push_back(card);
        TownpassPlartform::saveSetting(key, kept);
        forget(self);
    }));
}

void SmartBandHandler::unBindSmartBandSuccess() {
    sequence_.check("SmartBandHandler::unBindSmartBandSuccess");
    isSyncing = false;
    unbindTail_ = pf::RunLoop::main().after(
        pf::Seconds(kUnbindTailDelay), pf::weakly(this, [](SmartBandHandler& self) {
            self.isBinded = false;
            auto defaults = pf::UserDefaults::standardShared();
            defaults->remove(kBandUserIDKey);
            defaults->setNeedsSynchronize();
            auto& application = pf::ui::Application::shared();
            if (application.canOpenURL(kBluetoothSettingsAddress)) {
                (void)loadMessage(kUnbindSucceededText, "取消", {}, "确定", [] {
                    (void)pf::ui::Application::shared().openURL(kBluetoothSettingsAddress);
                });
            } else {
                loadMessage(kUnbindSucceededText);
            }
            TownpassPlartform::removeUserDefaultKey(perUserKey(kSmartBandNumKey));
            self.currentMacAddress.clear();
            if (self.curUser) self.curUser->lastSyncDevice = std::string();
            self.unbindingDevice_.reset();
            pf::NotificationCenter::defaultCenter().post(kUnBindSuccessNotification);
            hideLoadingView();
        }),
        "unbind finished");
}

}  // namespace Townpass::band

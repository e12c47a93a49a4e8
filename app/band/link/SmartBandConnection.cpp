// The hub's connection to the band and the device-list scan.
#include "app/band/link/SmartBandHandler.h"
#include "app/band/link/FirmwareMethods.h"

#include <algorithm>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/SharedState.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

constexpr double kAlertWindow = 35.0;  // a failure reported later than this after its attempt shows no alert
constexpr double kSearchDelay = 0.5;

}  // namespace

// One request of connectSmartBandDone: its completion runs at most once.
struct SmartBandHandler::ConnectRequest {
    std::function<void(bool ok)> done;
    bool showHUD = false;
    bool ended = false;
    // The synchronisation's: answered, it stays live until the synchronisation ends, so that a drop of the link
    // makes a new attempt while tries are left and the band, back, is answered again (a new synchronisation).
    bool followsDrops = false;
    bool answered = false;  // done(true) was given (followsDrops)
    std::shared_ptr<ConnectAttempt> attempt;  // the current one; reports of others are not this request's
};

struct SmartBandHandler::ConnectAttempt {
    std::weak_ptr<ConnectRequest> request;
    bool readyHandled = false;
};

bool SmartBandHandler::bluetoothOn() {
    const auto link = bleManager();
    if (!link) return false;
    const pf::ble::ManagerState state = link->centralManager()->state();
    // A link made a moment ago has not heard the radio yet (its first report follows): the application delegate's
    // Bluetooth state monitor has. The connection itself waits for the link's power-on.
    if (state == pf::ble::ManagerState::Unknown) return sharedState().isBluetoothOK;
    return state == pf::ble::ManagerState::PoweredOn;
}

void SmartBandHandler::connectSmartBandDone(std::function<void(bool ok)> done, int retryTimes, bool showHUD) {
    sequence_.check("SmartBandHandler::connectSmartBandDone");
    connect({std::move(done), retryTimes, showHUD, false});
}

void SmartBandHandler::connect(WaitingConnect asked) {
    // Mended fault: a connection asked for while a firmware update held the link (a synchronisation started by the
    // main page, the wallet's reads) tore the transfer's link down (the update then never ended, its success never
    // showed) or replaced the update's connection, and the replaced one said 连接手表失败 under the update's box.
    // It waits for the update instead and runs when the update lets the link go (the last one asked for connects;
    // the earlier ones end then, as replaced).
    if (firmwareHoldsLink() && !updateConnecting_) {
        pf::log("connect: a firmware update holds the band link; the connection waits for its end");
        updateSyncMessage(kUpdatingFirmwareText);
        waitingConnects_.push_back(std::move(asked));
        return;
    }
    updateSyncMessage("正在连接手表...");
    // A request still waiting is replaced: it ends as failed, and its attempt's reports no longer reach it.
    if (auto replaced = std::exchange(connectRequest_, nullptr)) endConnectRequest(replaced, false);
    auto request = std::make_shared<ConnectRequest>();
    request->done = std::move(asked.done);
    request->showHUD = asked.showHUD;
    request->followsDrops = asked.followsDrops;
    connectRequest_ = request;
    connectRetryTimes = asked.retryTimes;
    tryConnectSmartBandDone(asked.showHUD);
}

bool SmartBandHandler::syncConnectionFollowsDrops() const {
    return connectRequest_ && connectRequest_->followsDrops && connectRequest_->answered && !connectRequest_->ended;
}

void SmartBandHandler::endSyncConnection() {
    if (!connectRequest_ || !connectRequest_->followsDrops) return;
    connectRequest_->ended = true;
    connectRequest_->attempt.reset();
    connectRequest_.reset();
}

void SmartBandHandler::connectBandAndPrepare(std::function<void(bool ok)> done) {
    connectSmartBandDone(std::move(done), false);
}

void SmartBandHandler::endConnectRequest(const std::shared_ptr<ConnectRequest>& request, bool ok) {
    if (!request || std::exchange(request->ended, true)) return;
    request->attempt.reset();
    if (connectRequest_ == request) connectRequest_.reset();
    if (request->done) request->done(ok);
}

void SmartBandHandler::tryConnectSmartBandDone(bool showHUD) {
    sequence_.check("SmartBandHandler::tryConnectSmartBandDone");
    const std::shared_ptr<ConnectRequest> request = connectRequest_;
    if (!request) return;
    if (!bluetoothOn()) {
        loadMessage("蓝牙未打开");
        endConnectRequest(request, false);
        return;
    }
    connectStartTime = pf::env().clock().now();
    if (showHUD) showLoadingView(std::string("正在连接手表，请稍候..."), false);
    const std::shared_ptr<SmartBandUser> user = curUser;
    const std::string address = user && user->haveBindDevice() ? *user->lastSyncDevice : currentMacAddress;
    auto attempt = std::make_shared<ConnectAttempt>();
    attempt->request = request;
    request->attempt = attempt;
    // The link's report comes on its completion queue; the hub takes it on the main loop.
    const bool started = bleManager()->connectDeviceByMacIP(
        address, [weak = weak_from_this(), attempt](std::int32_t state) {
            pf::dispatchMain([weak, attempt, state] {
                if (auto self = weak.lock()) self->connectReport(attempt, state);
            });
        });
    // An address the link cannot read is a failed attempt, not a request that waits for ever. Its report comes on
    // the main loop like any other: the retry never runs inside the attempt that failed.
    if (!started) {
        pf::log("connect: no band address to connect to");
        pf::dispatchMain([weak = weak_from_this(), attempt] {
            if (auto self = weak.lock()) self->connectReport(attempt, BLEStateIdle);
        });
    }
}

void SmartBandHandler::connectReport(const std::shared_ptr<ConnectAttempt>& attempt, std::int32_t state) {
    sequence_.check("SmartBandHandler::connectReport");
    const std::shared_ptr<ConnectRequest> request = attempt->request.lock();
    // Only the live request's current attempt takes reports: a drop after the connection, or an attempt that was
    // replaced, calls nobody.
    if (!request || request->ended || request->attempt != attempt) return;
    if (state == BLEStateReady) {
        if (std::exchange(attempt->readyHandled, true)) return;
        if (request->showHUD) hideLoadingView();
        // The request is answered from here on; later reports of the link do not reach it, except the
        // synchronisation's (a drop reconnects it while its tries last).
        if (request->followsDrops) {
            request->answered = true;
        } else {
            request->ended = true;
            request->attempt.reset();
            connectRequest_.reset();
        }
        if (!sharedState().isInSmartBandModle) return;
        // A synchronisation's request that ended meanwhile (the synchronisation is over) answers no more.
        auto answer = [request](bool ok) {
            if (request->followsDrops && request->ended) return;
            if (request->done) request->done(ok);
        };
        const std::shared_ptr<SmartBandUser> user = curUser;
        if (user && user->haveBindDevice()) {
            retryTimes = 3;
            // A failure also ends this request (done(false)), so that a caller such as the card mode's entry is
            // never left waiting.
            retrieveBandInfo([answer](bool ok, const std::optional<pf::Bytes>&) { answer(ok); }, false, true);
        } else {
            answer(true);
        }
        return;
    }
    // The synchronisation's connection reconnecting after a drop is the same synchronisation still running.
    if (!request->answered) isSyncing = false;
    hideLoadingView();
    if (connectRetryTimes < 0) {
        const bool alert = request->showHUD && pf::env().clock().now() - connectStartTime < kAlertWindow;
        endConnectRequest(request, false);
        if (alert) loadMessage(kWatchConnectionFailedText);
        return;
    }
    // Mended fault: the count goes down before the next attempt, so that a retry is bounded whenever its attempt
    // reports.
    --connectRetryTimes;
    // The synchronisation's header says what it does after a drop.
    if (request->answered) updateSyncMessage("正在连接手表...");
    tryConnectSmartBandDone(request->showHUD);
}

void SmartBandHandler::searchDevices() {
    sequence_.check("SmartBandHandler::searchDevices");
    searchStart_ = pf::RunLoop::main().after(pf::Seconds(kSearchDelay), [this] {
        const auto link = bleManager();
        if (!link) return;
        // Discoveries come on the main loop.
        link->manualScan(pf::weakly(this, [](SmartBandHandler& self, const pf::ble::PeripheralPtr&, const pf::Dict& ad) {
            const pf::Value* data = ad.find(kAdvertisementManufacturerData);
            if (!data) return;
            if (auto address = bandMacAddressFromData(*data);
                address && std::find(self.dataArray.begin(), self.dataArray.end(), *address) == self.dataArray.end())
                self.dataArray.push_back(*address);
            pf::NotificationCenter::defaultCenter().post(kRefreshDeviceListNotification);
        }));
    }, "band device search");
}

void SmartBandHandler::stopSearchingDevices() {
    sequence_.check("SmartBandHandler::stopSearchingDevices");
    searchStart_.cancel();
    if (const auto link = bleManager()) link->scanManager()->stopScan();
}

}  // namespace Townpass::band

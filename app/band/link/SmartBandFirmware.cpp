// The band's firmware: the version check, the image download, its check and the update over the firmware channel.
#include <algorithm>
#include <cctype>
#include <set>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Tools/Theme.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/link/OADProfile.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/net/url.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view.h"

namespace Townpass::band {

namespace {

constexpr double kOfferDelay = 0.5;        // from the accepted offer to the download
constexpr double kTransferDelay = 0.1;     // from the download to the transfer
constexpr double kFinishDelay = 3.0;       // from a progress report near the end to the finish
constexpr double kReconnectDelay = 0.5;    // from the finish to the reconnection
constexpr double kConnectLimit = 45.0;     // the connection before the transfer answers within this
constexpr int kReconnectTries = 10;
// Every attempt of the reconnection after an update (30 s each), and a margin.
constexpr double kReconnectLimit = (kReconnectTries + 2) * 30.0 + 15.0;
constexpr int kPostUpdateRuns = 3;         // the post-update action runs at most this often
constexpr std::int64_t kBlocksNearEnd = 4;
// An image's length is kept in a 16-bit count of 4-byte words.
constexpr std::uint64_t kMaxImageBytes = 0xFFFF * 4;

void keepScreenOn(bool on) { pf::ui::Application::shared().setIdleTimerDisabled(on); }

// The progress indicator at current / maximum; a maximum of 0 (or less) is an empty bar.
void showProgress(double current, double maximum, const std::string& text, bool userInteraction) {
    const double fraction = maximum > 0 ? current / maximum : 0;
    auto hud = pf::ui::ProgressHUD::shared();
    hud->strokeColor = themeColor();
    hud->showProgress(fraction, text, userInteraction);
}

std::string versionText(std::uint16_t version) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", version);
    return text;
}

void forgetOffer() {
    TownpassPlartform::removeUserDefaultKey(kSmartBandFirmwareForceUpdateUrlKey);
    TownpassPlartform::removeUserDefaultKey(kSmartBandFirmwareForceUpdateVersionKey);
}

std::string imagePath() { return pf::AppPaths::current().inDocuments(kFirmwareImageFile); }

}  // namespace

pf::Dict FirmwareVersionCheck::newData(const Request& r) {
    return pf::Dict{{"device_type", r.band ? "2" : "3"},
                    {"firmware_type", "2"},
                    {"version_int", static_cast<std::int64_t>(r.version)}};
}

pf::Result<FirmwareVersionCheck::Reply> FirmwareVersionCheck::parse(const Townpass::Reply& reply) {
    const auto success = reply.text("success");
    const JSON* value = reply.object("returnValue");
    if (!success || pf::text::integerValue(*success) == 0 || !value) return Reply{};
    const pf::Value offer = valueFromJSON(*value);
    return Reply{Offer{memberText(offer, "max_version_code"), memberText(offer, "release_note"),
                       memberText(offer, "file_name")}};
}

// The update in progress. Each update has its number; the reports of an earlier one are dropped.
struct SmartBandHandler::Firmware {
    // The transfer reports from the link's completion queue; the hub takes them on the main loop.
    struct Reports : OADProfileDelegate {
        std::weak_ptr<SmartBandHandler> hub;
        std::uint64_t update = 0;
        template <class F>
        void toHub(F f) {
            pf::dispatchMain([hub = hub, update = update, f] {
                auto self = hub.lock();
                if (self && self->firmware_ && self->firmware_->update == update) f(*self);
            });
        }
        void OADUpdateError(std::int32_t code, const std::optional<pf::Bytes>& data) override {
            toHub([code, data](SmartBandHandler& h) { h.OADUpdateError(code, data); });
        }
        void OADUpdateDuration(std::int64_t current, std::int64_t total) override {
            toHub([current, total](SmartBandHandler& h) { h.OADUpdateDuration(current, total); });
        }
        void OADUpdateFinish() override {
            toHub([](SmartBandHandler& h) { h.OADUpdateFinish(); });
        }
    };

    std::uint64_t update = 0;    // the running update's number; 0 while none runs
    std::uint64_t numbered = 0;  // the last number given
    std::optional<std::uint16_t> announced;  // the version the server announced for the image
    std::shared_ptr<Reports> reports;
    pf::ScheduledTask step;       // the delayed download, transfer or reconnection
    pf::ScheduledTask finishing;  // the finish, 3 s after a progress report near the end
    pf::ScheduledTask connectLimit;
    bool finished = false;        // the finish of this update was handled
    bool reconnecting = false;    // after a success, until the band has reconnected
    std::string address;          // the running update's image address
    // The offers whose update failed in this run, whatever ended it (the download, the image's check, the
    // connection, the transfer): one download per offer, until the person accepts it again.
    std::set<std::string> failedOffers;
};

std::uint32_t SmartBandHandler::transStrToint32(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    std::uint64_t value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        value = std::min<std::uint64_t>(value, UINT32_MAX);
    }
    return static_cast<std::uint32_t>(value);
}

void SmartBandHandler::checkVersionShowHUD(bool showHUD, std::function<void(bool newer)> done) {
    sequence_.check("SmartBandHandler::checkVersionShowHUD");
    if (isUpdating) return;
    // Mended fault: after a failed update every later silent check (the main page's, after each refresh) fetched
    // the image again and said it failed again, unasked; a refused image too, as its offer is forgotten. As a check
    // left running, the silent ones stop for the run.
    if (!showHUD && !firmware()->failedOffers.empty()) return;
    const std::shared_ptr<SmartBandUser> user = curUser;
    const pf::Value stored = TownpassPlartform::setting(kCurrentBandFirmwareVersionKey);
    if (!user || !user->haveBindDevice() || !stored.isNumber()) {
        if (done) done(false);
        return;
    }
    const auto current = static_cast<std::uint16_t>(static_cast<std::int64_t>(stored.numberOr(0)) & 0xFFFF);
    isUpdating = true;
    if (showHUD) showLoadingView(std::string(kCheckingFirmwareText), false);
    auto nothingNewer = [showHUD, done](SmartBandHandler& self) {
        self.isUpdating = false;
        if (done) done(false);
        if (showHUD) {
            hideLoadingView();
            showToastWithMessage(currentScreen(), kNoNewerFirmwareText);
        }
    };
    call<FirmwareVersionCheck>(
        {.band = TownpassPlartform::isBand(), .version = current}, {},
        pf::weakly(this, [showHUD, done, current, nothingNewer](SmartBandHandler& self,
                                                                const CallResult<FirmwareVersionCheck>& result) {
            if (!result) {
                // The common failure handling has run (the network toast).
                self.isUpdating = false;
                if (showHUD) hideLoadingView();
                if (done) done(false);
                return;
            }
            const auto& offer = result->offer;
            if (!offer) return nothingNewer(self);
            TownpassPlartform::saveSetting(kBandFirmwareLogKey, offer->releaseNote);
            const auto newest = static_cast<std::uint16_t>(transStrToint32(offer->maxVersionCode) & 0xFFFF);
            if (newest <= current) return nothingNewer(self);
            const std::string address = pf::env().get<AppSettings>().firmwareServerBase + kFirmwareDownloadPath +
                                        pf::net::percentEncode(offer->fileName);
            if (done) done(true);
            TownpassPlartform::saveSetting(kSmartBandFirmwareForceUpdateUrlKey, address);
            TownpassPlartform::saveSetting(kSmartBandFirmwareForceUpdateVersionKey, versionText(newest));
            auto download = [weak = self.weak_from_this(), address] {
                if (auto hub = weak.lock()) hub->startDownloadBin(address);
            };
            auto later = [weak = self.weak_from_this(), download] {
                auto hub = weak.lock();
                if (!hub) return;
                hub->firmware()->step = pf::RunLoop::main().after(pf::Seconds(kOfferDelay), download);
            };
            if (!showHUD) return later();
            hideLoadingView();
            // The person's 确定 asks for this image again, even when its update failed before in this run.
            auto accepted = [weak = self.weak_from_this(), address, later] {
                if (auto hub = weak.lock()) hub->firmware()->failedOffers.erase(address);
                later();
            };
            loadMessage(kNewFirmwareOfferText, "取消",
                        [weak = self.weak_from_this()] {
                            if (auto hub = weak.lock()) hub->isUpdating = false;
                        },
                        "确定", accepted);
        }));
}

bool SmartBandHandler::firmwareHoldsLink() const {
    return firmware_ && (firmware_->update != 0 || firmware_->reconnecting);
}

void SmartBandHandler::firmwareReleasedLink() {
    if (firmwareHoldsLink()) return;
    std::vector<WaitingConnect> waiting = std::exchange(waitingConnects_, {});
    pf::NotificationCenter::defaultCenter().post(kFirmwareUpdateEndedNotification, this);
    // Mended fault: a connection asked for as the update ended (the wallet reading the watch again) was replaced at
    // once by one that had waited, which its asker had given up: the new read failed and the wallet said
    // 连接手表失败 beside a watch that was there. The last one asked for connects, whether it waited or not.
    if (connectRequest_) waiting.push_back({});
    if (waiting.empty()) return;
    WaitingConnect last = std::move(waiting.back());
    waiting.pop_back();
    for (auto& earlier : waiting)
        if (earlier.done) earlier.done(false);
    if (last.done) connect(std::move(last));
}

std::shared_ptr<SmartBandHandler::Firmware> SmartBandHandler::firmware() {
    if (!firmware_) firmware_ = std::make_shared<Firmware>();
    return firmware_;
}

void SmartBandHandler::startDownloadBin(const std::string& address) {
    sequence_.check("SmartBandHandler::startDownloadBin");
    auto fw = firmware();
    if (fw->update != 0) return;
    if (fw->failedOffers.contains(address)) {
        pf::log("firmware: this image's update failed in this run; not fetched again unasked");
        return;
    }
    isUpdating = true;
    fw->update = ++fw->numbered;
    fw->address = address;
    fw->finished = false;
    fw->finishing.cancel();
    // The version the image must carry: the one announced with this address.
    fw->announced.reset();
    if (TownpassPlartform::setting(kSmartBandFirmwareForceUpdateUrlKey) == address) {
        const std::string version = TownpassPlartform::setting(kSmartBandFirmwareForceUpdateVersionKey);
        if (!version.empty()) fw->announced = static_cast<std::uint16_t>(transStrToint32(version) & 0xFFFF);
    }
    showProgress(0, 1, kDownloadingFirmwareText, true);
    const std::uint64_t update = fw->update;
    Network::downloadWithURLString(
        address, imagePath(),
        [weak = weak_from_this(), update](const pf::net::DownloadReply&) {
            auto self = weak.lock();
            if (!self || self->firmware_->update != update) return;
            self->firmware_->step = pf::RunLoop::main().after(pf::Seconds(kTransferDelay), [weak] {
                if (auto hub = weak.lock()) hub->startOTA();
            });
        },
        [](std::int64_t, std::int64_t received, std::int64_t expected) {
            pf::dispatchMain([received, expected] {
                showProgress(static_cast<double>(received), static_cast<double>(expected), kDownloadingFirmwareText,
                             true);
            });
        },
        nullptr,
        [weak = weak_from_this(), update](const pf::net::NetError& error) {
            // A failed download (refused, or broken off before its end) ends the update after the common failure
            // handling and says so, as a refused image does. The offer stays stored for the next run; in this run
            // the image is fetched again only when the person accepts its offer again.
            pf::log("firmware: the download failed: " + error.description());
            auto self = weak.lock();
            if (!self || self->firmware_->update != update) return;
            self->failUpdate(true, false);
        });
}

void SmartBandHandler::failUpdate(bool showFailure, bool forget) {
    auto fw = firmware();
    if (fw->update != 0) fw->failedOffers.insert(fw->address);
    endUpdate(showFailure, forget);
}

void SmartBandHandler::endUpdate(bool showFailure, bool forget) {
    auto fw = firmware();
    fw->update = 0;
    fw->reports.reset();
    fw->step.cancel();
    fw->finishing.cancel();
    fw->connectLimit.cancel();
    isUpdating = false;
    if (forget) forgetOffer();
    keepScreenOn(false);
    hideLoadingView();
    // After an alert already up (it would otherwise swallow the outcome).
    if (showFailure) loadMessageAfterAlerts(kFirmwareFailedText);
    firmwareReleasedLink();
}

void SmartBandHandler::startOTA() {
    sequence_.check("SmartBandHandler::startOTA");
    auto fw = firmware();
    if (fw->update == 0) return;
    const std::uint64_t update = fw->update;
    auto connected = std::make_shared<bool>(false);
    auto transfer = [weak = weak_from_this(), update, connected](bool ok) {
        auto self = weak.lock();
        if (!self || self->firmware_->update != update || std::exchange(*connected, true)) return;
        self->firmware_->connectLimit.cancel();
        self->transferImage(ok);
    };
    // The connection answers outside the band module only when it fails: a limit ends the wait.
    fw->connectLimit = pf::RunLoop::main().after(pf::Seconds(kConnectLimit), [transfer] { transfer(false); });
    updateConnecting_ = true;
    connectBandAndPrepare(transfer);
    updateConnecting_ = false;
}

void SmartBandHandler::transferImage(bool connected) {
    auto fw = firmware();
    keepScreenOn(true);
    showLoadingView(std::string(kUpdatingFirmwareText), false);
    // Mended fault: without a connection nothing could be written and no report would ever come.
    if (!connected) {
        pf::log("firmware: the band did not connect; nothing written");
        return failUpdate(true, false);
    }
    const std::string path = imagePath();
    const auto size = pf::fs::fileSize(path);
    if (!size || *size == 0 || *size > kMaxImageBytes) {
        pf::log("firmware: no image to write");
        return failUpdate(true, false);
    }
    auto image = pf::fs::readFile(path);
    if (!image) return failUpdate(true, false);
    // Safe form: the image is checked before anything is written to the band (its length, header and check value,
    // and the version the server announced). No digest or signature comes from the server to check it against.
    if (!fw->announced) {
        pf::log("firmware: no announced version for the image; nothing written");
        (void)pf::fs::removeItem(path);
        return failUpdate(true, true);
    }
    if (auto checked = checkFirmwareImage(*image, *fw->announced); !checked) {
        pf::log("firmware: image refused: " + checked.error().message);
        (void)pf::fs::removeItem(path);
        return failUpdate(true, true);
    }
    fw->reports = std::make_shared<Firmware::Reports>();
    fw->reports->hub = weak_from_this();
    fw->reports->update = fw->update;
    auto oad = OADProfile::initWithDevice(bleManager(), std::move(*image));
    oad->setDelegate(fw->reports);
    oad->startOAD();
}

void SmartBandHandler::OADUpdateDuration(std::int64_t current, std::int64_t total) {
    sequence_.check("SmartBandHandler::OADUpdateDuration");
    auto fw = firmware();
    showProgress(static_cast<double>(current), static_cast<double>(total), kFirmwareProgressText, false);
    // Once: later reports near the end find the finish already scheduled.
    if (total - current <= kBlocksNearEnd && !fw->finishing.isPending())
        fw->finishing = pf::RunLoop::main().after(pf::Seconds(kFinishDelay), pf::weakBind(this, &SmartBandHandler::handleOTAFinish));
}

void SmartBandHandler::OADUpdateFinish() {
    sequence_.check("SmartBandHandler::OADUpdateFinish");
    handleOTAFinish();
}

void SmartBandHandler::OADUpdateError(std::int32_t code, const std::optional<pf::Bytes>& data) {
    sequence_.check("SmartBandHandler::OADUpdateError");
    pf::log("firmware: the transfer ended with error " + std::to_string(code) +
            (data ? " (" + bytesString(*data) + ")" : std::string()));
    auto screen = currentScreen();
    const bool onMainPage = screen && screen->className() == kBandMainPage;
    // The address is removed: the next refresh does not start the same update by itself.
    failUpdate(!onMainPage, true);
}

void SmartBandHandler::handleOTAFinish() {
    sequence_.check("SmartBandHandler::handleOTAFinish");
    auto fw = firmware();
    // Mended fault: one update is finished once, whichever report comes first (the finish, the band's end, the
    // delayed finish after progress near the end).
    if (fw->update == 0 || std::exchange(fw->finished, true)) return;
    fw->finishing.cancel();
    (void)pf::fs::removeItem(imagePath());
    fw->reconnecting = true;  // the link stays the update's until the band is back
    endUpdate(false, true);
    // Mended fault: shown after an alert already up, which used to swallow it.
    loadMessageAfterAlerts(kFirmwareUpdatedText);
    // Mended fault: the post-update action is bounded; it runs at most kPostUpdateRuns times, then is dropped
    // whether or not the day's steps went back into the band.
    auto runs = std::make_shared<int>(0);
    otaDoneBlock = [weak = weak_from_this(), runs](bool, const std::optional<pf::Bytes>&) {
        auto self = weak.lock();
        if (!self) return;
        if (++*runs >= kPostUpdateRuns)
            pf::dispatchMain([weak] {
                if (auto hub = weak.lock()) hub->otaDoneBlock = nullptr;
            });
        const std::string today = pf::formatDate(pf::env().clock().now(), "yyyy-MM-dd");
        const auto& store = pf::env().get<SmartBandDBHander>();
        const std::int64_t steps = store.sumWalkStepsInDate(today) + store.sumRunStepsInDate(today);
        self->restroeDailySteps(static_cast<std::uint32_t>(std::clamp<std::int64_t>(steps, 0, UINT32_MAX)),
                                [weak](bool ok, const std::optional<pf::Bytes>&) {
                                    auto hub = weak.lock();
                                    if (ok && hub) hub->otaDoneBlock = nullptr;
                                });
        pf::dispatchMain([weak] {
            if (auto hub = weak.lock()) hub->syncAllData();
        });
    };
    fw->step = pf::RunLoop::main().after(pf::Seconds(kReconnectDelay), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->updateConnecting_ = true;
        self->connectSmartBandDone(
            [weak](bool ok) {
                auto hub = weak.lock();
                if (!hub) return;
                hub->firmware()->reconnecting = false;
                hub->firmware()->connectLimit.cancel();
                if (ok)
                    if (auto action = hub->otaDoneBlock) action(true, std::nullopt);
                hub->firmwareReleasedLink();
            },
            kReconnectTries, false);
        self->updateConnecting_ = false;
        // Outside the band module a reconnection that succeeds answers nobody: the link is let go at the latest
        // when every attempt would have ended.
        self->firmware()->connectLimit = pf::RunLoop::main().after(pf::Seconds(kReconnectLimit), [weak] {
            auto hub = weak.lock();
            if (!hub || !hub->firmware()->reconnecting) return;
            hub->firmware()->reconnecting = false;
            hub->firmwareReleasedLink();
        });
    });
}

}  // namespace Townpass::band

#include "sim/band_control.h"

#include <sstream>
#include <utility>

#include "app/band/link/SmartBandHandler.h"
#include "app/shell/AppDelegate.h"
#include "platform/ble/radio.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"

using namespace Townpass::shell;

using namespace Townpass;

namespace sim {

namespace {

using Fault = sandbox::SimulatedBand::Fault;
using namespace Townpass::band;

const std::pair<const char*, Fault> kFaults[] = {
    {"write-error", Fault::WriteError},
    {"no-ack", Fault::NoAck},
    {"no-reply", Fault::NoReply},
    {"bad-checksum", Fault::BadChecksum},
    {"notification-error", Fault::NotificationError},
    {"disconnect", Fault::DisconnectOnChunk},
    {"late-reply", Fault::LateReply},
    {"refuse-notifications", Fault::RefuseNotifications},
};

// What the application's band link is doing, in words.
const char* linkDoing(std::int32_t state) {
    switch (state) {
        case BLEStateIdle: return "idle (not looking for a band)";
        case BLEStateScanning: return "looking for the band";
        case BLEStateConnecting: return "connecting";
        case BLEStateConnected: return "connected, finding the band's services";
        case BLEStateServicesDiscovered: return "connected, finding the band's characteristics";
        case BLEStateCharacteristicsDiscovered: return "connected, subscribing to the band's notifications";
        case BLEStateReady: return "ready: connected and talking to the band";
        default: return "in an unknown state";
    }
}

}  // namespace

BandControl& BandControl::shared() { return pf::env().get<BandControl>(); }

sandbox::SimulatedBand& BandControl::band() {
    if (band_) return *band_;
    band_ = sandbox::SimulatedBand::attach(sandbox::SimulatedBand::Options{.advertising = false});
    // The watch's card shares its load key with the operator of the sandbox program (its fixtures).
    if (auto keys = sandbox::CardKeys::fromFile(TOWNPASS_SANDBOX_FIXTURES "/card/keys.json")) {
        card_ = std::make_shared<sandbox::SecureElement>(*keys);
        card_->install(*band_);
    }
    return *band_;
}

void BandControl::history(int days) {
    const pf::TimeZone zone = pf::TimeZone::device();
    pf::DateComponents today = pf::components(pf::env().clock().now(), zone);
    today.hour = today.minute = today.second = 0;
    sandbox::SimulatedBand::History h;
    h.firstDay = static_cast<std::uint32_t>(pf::makeDate(today, zone) - (days - 1) * 86400.0);
    h.days = days;
    band().setHistory(h);
    // Nothing from later today.
    const double now = pf::env().clock().now();
    std::erase_if(band().sportRecords(), [now](const auto& r) { return r.start >= now; });
}

void BandControl::bluetooth(bool on) {
    pf::ble::Radio::shared().setPoweredOn(on);
    pf::env().get<AppDelegate>().centralManagerDidUpdateState(
        static_cast<int>(on ? pf::ble::ManagerState::PoweredOn : pf::ble::ManagerState::PoweredOff));
}

void BandControl::advertise(bool withAddress) {
    auto& b = band();
    if (vanished_) b.vanish(false);
    vanished_ = false;
    b.setManufacturerData(withAddress);
    b.setAdvertising(true);
    advertising_ = true;
    withAddress_ = withAddress;
}

void BandControl::vanish() {
    band().vanish(true);
    vanished_ = true;
}

pf::Result<void> BandControl::fault(const std::string& name, int times) {
    for (const auto& [text, fault] : kFaults) {
        if (name == text) {
            band().inject(fault, times);
            return {};
        }
    }
    std::string names;
    for (const auto& [text, fault] : kFaults) names += std::string(names.empty() ? "" : ", ") + text;
    return pf::makeError("no fault \"" + name + "\" (faults: " + names + ")");
}

std::string BandControl::describe() const {
    std::ostringstream out;
    const auto link = pf::env().get<Townpass::band::SmartBandHandler>().bleManager();
    out << "bluetooth: " << (pf::ble::Radio::shared().poweredOn() ? "on" : "off") << "\n";
    if (!band_) {
        out << "band: none yet (band advertise puts one in range)\n";
    } else {
        out << "band " << band_->macIP() << ": ";
        if (vanished_)
            out << "out of range";
        else if (!advertising_)
            out << "in range, not advertising";
        else
            out << "advertising" << (withAddress_ ? " with its address" : " without its address");
        out << ", " << (band_->isConnected() ? "connected" : "not connected") << "\n";
    }
    out << "link: " << linkDoing(link->BLEState());
    if (auto mac = link->macIP())
        out << ", with the band " << *mac << (link->isPeerConfirmed() ? " (confirmed)" : " (not yet confirmed)");
    const std::size_t queued = link->queuedCount();
    out << ", " << (queued == 0 ? std::string("no commands") : std::to_string(queued) + " commands") << " waiting\n";
    return out.str();
}

}  // namespace sim

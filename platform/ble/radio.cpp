/*
 * Models the Bluetooth link between central managers and simulated devices with timers on the main
 * loop. A connection request waits until its device is reachable, then becomes a link whose queued
 * traffic moves at connection events, evenly spaced instants counted from the moment of
 * connecting. Discovery and notification changes run beside those events on timers of their own. A
 * link that fails is marked lost at once, but the central hears of it only when the supervision
 * timeout ends the link. Delegates and devices may call back into the radio, so state is updated
 * before they are called and looked up again afterwards.
 */
#include "platform/ble/radio.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "platform/foundation/environment.h"

namespace pf::ble {

struct Radio::DeviceEntry {
    std::shared_ptr<Device> device;
    DeviceProfile profile;
    bool advertising = true;
    bool systemConnected = false;
    bool inRange = true;
    // The timer of a connection being made; while it is pending, tryConnect starts no second one.
    ScheduledTask connecting;
};

// One device's connection to one manager. Only a single link per device exists at a time, as links
// are keyed by the device's identifier.
struct Radio::Link {
    struct Write {
        CharacteristicPtr characteristic;
        Bytes value;
    };
    struct Ack {
        // The index of the connection event, counted from the anchor, at which the acknowledgement
        // is delivered.
        long long dueEvent;
        CharacteristicPtr characteristic;
        WriteReply reply;
    };
    struct Note {
        CharacteristicPtr characteristic;
        std::optional<Bytes> value;  // none: an error
    };

    CentralManager* manager = nullptr;
    PeripheralPtr peripheral;
    // Loop time in seconds of event 0; every later event is computed from it, so idle stretches
    // without a timer do not shift the rhythm.
    double anchor = 0;
    // The device is already cut off, but the link stays in the map until the central is told.
    // Until then it carries nothing and blocks a new connection.
    bool lost = false;
    long long scheduledEvent = -1;
    ScheduledTask event;
    // Runs endLink later, either after a cancel or after the supervision timeout of a lost link.
    ScheduledTask ending;
    std::vector<ScheduledTask> operations;
    std::deque<Write> withResponse;
    // At most one write with response is unacknowledged; the next waits in withResponse until this
    // is empty.
    std::optional<Ack> ack;
    std::deque<Write> withoutResponse;
    std::deque<Note> notifications;
};

struct Radio::Scan {
    std::vector<std::string> services;
    // Devices this scan has already reported, which keeps it to one report each until the device
    // starts advertising anew.
    std::set<std::string> reported;
    std::map<std::string, ScheduledTask> pending;
};

namespace {

Error linkError(const std::string& message) { return makeError(message, -1, ErrorDomain::System); }

// An empty wish list matches everything, even a device that offers no service.
bool offersAny(const std::vector<std::string>& offered, const std::vector<std::string>& wanted) {
    if (wanted.empty()) return true;
    for (const auto& w : wanted)
        if (std::find(offered.begin(), offered.end(), w) != offered.end()) return true;
    return false;
}

// The services the device really has, which may differ from those its advertisement names.
std::vector<std::string> serviceUUIDs(const DeviceProfile& profile) {
    std::vector<std::string> out;
    for (const auto& s : profile.services) out.push_back(s.uuid);
    return out;
}

}  // namespace

Radio::Radio(Environment& env) : loop_(env.loopShared()) {}

// Defined here, where the nested structs are complete, because destroying the pointers to them
// needs their full types.
Radio::~Radio() = default;

Radio& Radio::shared() { return env().get<Radio>(); }
std::shared_ptr<Radio> Radio::sharedPtr() { return env().getShared<Radio>(); }

// Once the loop is gone the task is dropped silently.
void Radio::post(std::function<void()> fn) {
    if (auto loop = loop_.lock()) loop->post(std::move(fn));
}

// ---- devices

void Radio::attach(std::shared_ptr<Device> device, DeviceProfile profile) {
    // Copied first, because the profile is moved into the entry below.
    const std::string id = profile.identifier;
    auto entry = std::make_unique<DeviceEntry>();
    entry->device = std::move(device);
    entry->profile = std::move(profile);
    devices_[id] = std::move(entry);
    // Scans already running and a connection request made before the device existed both pick it
    // up now.
    for (auto& [manager, scan] : scans_) scheduleDiscovery(manager, id);
    tryConnect(id);
}

void Radio::detach(const std::string& identifier) {
    // The link ends before the entry is erased, since endLink finds the device through that entry
    // to tell it. The central hears of the loss at once, without the supervision timeout.
    if (linkOf(identifier)) endLink(identifier, false);
    devices_.erase(identifier);
}

Radio::DeviceEntry* Radio::device(const std::string& identifier) {
    auto it = devices_.find(identifier);
    return it == devices_.end() ? nullptr : it->second.get();
}
const Radio::DeviceEntry* Radio::device(const std::string& identifier) const {
    auto it = devices_.find(identifier);
    return it == devices_.end() ? nullptr : it->second.get();
}

Radio::Link* Radio::linkOf(const std::string& identifier) {
    auto it = links_.find(identifier);
    return it == links_.end() ? nullptr : it->second.get();
}

// A device connected to the system can be reached although it no longer advertises, as long as it
// is in range.
bool Radio::reachable(const DeviceEntry& d) const { return d.inRange && (d.advertising || d.systemConnected); }

void Radio::setAdvertising(const std::string& identifier, bool advertising) {
    auto* d = device(identifier);
    if (!d || d->advertising == advertising) return;
    d->advertising = advertising;
    // Stopping needs no more work: an existing link stays up, and a discovery or connection timer
    // already running checks again when it fires.
    if (!advertising) return;
    for (auto& [manager, scan] : scans_) {
        // Forgetting the earlier report lets a running scan report the device once more.
        scan->reported.erase(identifier);
        scheduleDiscovery(manager, identifier);
    }
    tryConnect(identifier);
}

void Radio::setAdvertisement(const std::string& identifier, const Advertisement& advertisement) {
    if (auto* d = device(identifier)) d->profile.advertisement = advertisement;
}

void Radio::setSystemConnected(const std::string& identifier, bool connected) {
    if (auto* d = device(identifier)) {
        d->systemConnected = connected;
        tryConnect(identifier);
    }
}

void Radio::setInRange(const std::string& identifier, bool inRange) {
    auto* d = device(identifier);
    if (!d || d->inRange == inRange) return;
    d->inRange = inRange;
    if (!inRange) {
        // The central keeps believing in the link until the timeout has passed, as it would with a
        // real device that walks away.
        if (linkOf(identifier)) loseLink(identifier, settings_.supervisionTimeout);
        return;
    }
    // Coming back does not clear the scan's report, so a device already reported stays silent in
    // that scan. If the old link is still timing out, tryConnect does nothing here and endLink
    // tries again.
    for (auto& [manager, scan] : scans_) scheduleDiscovery(manager, identifier);
    tryConnect(identifier);
}

void Radio::dropLink(const std::string& identifier) {
    if (linkOf(identifier)) loseLink(identifier, settings_.supervisionTimeout);
}

// False as soon as the link is lost, while the peripheral's own state still reads Connected until
// endLink runs.
bool Radio::isConnected(const std::string& identifier) const {
    auto it = links_.find(identifier);
    return it != links_.end() && !it->second->lost;
}

std::optional<std::string> Radio::nameOf(const std::string& identifier) const {
    const auto* d = device(identifier);
    return d ? d->profile.name : std::nullopt;
}

void Radio::notify(const std::string& identifier, const std::string& characteristic, const Bytes& value) {
    Link* link = linkOf(identifier);
    if (!link || link->lost) return;
    auto ch = link->peripheral->findCharacteristic(characteristic);
    // A value sent before notifications are confirmed on is dropped, not kept for later.
    if (!ch || !ch->isNotifying()) return;
    link->notifications.push_back({ch, value});
    scheduleEvent(*link);
}

void Radio::notifyError(const std::string& identifier, const std::string& characteristic) {
    Link* link = linkOf(identifier);
    if (!link || link->lost) return;
    // Unlike notify, this does not ask whether notifications are on.
    auto ch = link->peripheral->findCharacteristic(characteristic);
    if (!ch) return;
    link->notifications.push_back({ch, std::nullopt});
    scheduleEvent(*link);
}

// ---- power and managers

void Radio::setPoweredOn(bool on) {
    if (poweredOn_ == on) return;
    // Set before any delegate is called, so that a connect made in answer to a disconnection is
    // refused while the power is off.
    poweredOn_ = on;
    if (!on) {
        std::vector<std::string> linked;
        // The identifiers are copied because endLink removes entries from the map being walked.
        for (auto& [id, link] : links_) linked.push_back(id);
        for (const auto& id : linked) endLink(id, false);
        for (auto& [id, manager] : pendingConnects_) {
            if (auto p = peripheralFor(manager, id)) p->state_ = Peripheral::State::Disconnected;
            // This comes after the links have ended, because endLink may just have started a timer
            // for a waiting request.
            if (auto* d = device(id)) d->connecting.cancel();
        }
        pendingConnects_.clear();
        // Scans are not resumed when the power returns; the application has to scan again.
        for (auto& [manager, scan] : scans_) manager->scanning_ = false;
        scans_.clear();
    }
    // Strong pointers are gathered first, because a delegate may make or drop managers while it
    // handles the state change, which would alter the list.
    std::vector<std::shared_ptr<CentralManager>> alive;
    for (auto& weak : managers_)
        if (auto m = weak.lock()) alive.push_back(m);
    for (auto& m : alive) {
        m->state_ = on ? ManagerState::PoweredOn : ManagerState::PoweredOff;
        if (auto d = m->delegate()) d->didUpdateState(*m);
    }
}

void Radio::managerMade(const std::shared_ptr<CentralManager>& manager) {
    managers_.push_back(manager);
    std::weak_ptr<CentralManager> weak = manager;
    // Posted so that on the main loop make() returns before the first state report, and the owner
    // already holds the manager when its delegate is called. The weak reference to the radio is
    // checked before any member is read.
    post([this, self = weak_from_this(), weak] {
        auto alive = self.lock();
        auto m = weak.lock();
        if (!alive || !m) return;
        m->state_ = poweredOn_ ? ManagerState::PoweredOn : ManagerState::PoweredOff;
        if (auto d = m->delegate()) d->didUpdateState(*m);
    });
}

void Radio::managerGone(CentralManager* manager) {
    // This runs from the manager's destructor, when its weak references have already expired, so
    // the sweep removes its own entry too.
    std::erase_if(managers_, [](const auto& w) { return w.expired(); });
    scans_.erase(manager);
    std::erase_if(pendingConnects_, [&](const auto& entry) { return entry.second == manager; });
    for (auto it = links_.begin(); it != links_.end();) {
        if (it->second->manager == manager) {
            // The links go without endLink, as there is no manager left to tell; the device still
            // hears of it.
            if (auto* d = device(it->first)) d->device->disconnected();
            it = links_.erase(it);
        } else {
            ++it;
        }
    }
    peripherals_.erase(manager);
}

// Gives one Peripheral per manager and device, made at first use and the same object from then on.
// The checks that compare a link's peripheral with the caller's by pointer depend on this.
PeripheralPtr Radio::peripheralFor(CentralManager* manager, const std::string& identifier) {
    auto& known = peripherals_[manager];
    auto& p = known[identifier];
    if (!p) {
        p = std::make_shared<Peripheral>(weak_from_this(), identifier, manager);
        p->txCapacity_ = settings_.transmitQueue;
    }
    return p;
}

// ---- scanning and retrieval

void Radio::startScan(CentralManager* manager, std::vector<std::string> services) {
    if (!poweredOn_) {
        manager->scanning_ = false;
        return;
    }
    auto scan = std::make_unique<Scan>();
    scan->services = std::move(services);
    // Replaces any scan this manager had, so its list of reported devices starts empty and each
    // one can be reported again.
    scans_[manager] = std::move(scan);
    for (auto& [id, d] : devices_) scheduleDiscovery(manager, id);
}

void Radio::stopScan(CentralManager* manager) { scans_.erase(manager); }

void Radio::scheduleDiscovery(CentralManager* manager, const std::string& identifier) {
    auto it = scans_.find(manager);
    auto* d = device(identifier);
    if (it == scans_.end() || !d || !d->advertising || !d->inRange) return;
    Scan& scan = *it->second;
    // Either already reported or about to be: a second timer would report the device twice.
    if (scan.reported.count(identifier) || scan.pending.count(identifier)) return;
    if (!offersAny(d->profile.advertisement.serviceUUIDs, scan.services)) return;
    auto loop = loop_.lock();
    if (!loop) return;
    scan.pending[identifier] = loop->after(Seconds(settings_.advertisingInterval), [this, manager, identifier] {
        auto it = scans_.find(manager);
        if (it == scans_.end()) return;
        it->second->pending.erase(identifier);
        // Everything is checked again, because the scan may have stopped or the device gone silent
        // during the interval.
        auto* d = device(identifier);
        if (!d || !d->advertising || !d->inRange) return;
        it->second->reported.insert(identifier);
        std::shared_ptr<CentralManager> m;
        // The raw pointer is only compared, never followed, until a live manager with that address
        // is found; the strong pointer then holds it through the callback.
        for (auto& weak : managers_)
            if (auto candidate = weak.lock(); candidate.get() == manager) m = candidate;
        if (!m) return;
        auto p = peripheralFor(manager, identifier);
        // Copied because the delegate may change the advertisement or detach the device while it
        // reads this.
        const Advertisement advertisement = d->profile.advertisement;
        const int rssi = d->profile.rssi;
        if (auto delegate = m->delegate()) delegate->didDiscover(*m, p, advertisement, rssi);
    });
}

std::vector<PeripheralPtr> Radio::retrieve(CentralManager* manager, const std::vector<std::string>& identifiers) {
    std::vector<PeripheralPtr> out;
    // Unknown identifiers are left out, so the result can be shorter than the request and
    // positions need not match.
    for (const auto& id : identifiers)
        if (device(id)) out.push_back(peripheralFor(manager, id));
    return out;
}

std::vector<PeripheralPtr> Radio::retrieveConnected(CentralManager* manager, const std::vector<std::string>& services) {
    std::vector<PeripheralPtr> out;
    if (!poweredOn_) return out;
    for (auto& [id, d] : devices_) {
        // Counts devices the system holds and those linked through any manager here, provided the
        // link is not lost.
        const bool connected = (d->systemConnected && d->inRange) || isConnected(id);
        if (connected && offersAny(serviceUUIDs(d->profile), services)) out.push_back(peripheralFor(manager, id));
    }
    return out;
}

// ---- connections

void Radio::connect(CentralManager* manager, const PeripheralPtr& peripheral) {
    if (!poweredOn_ || !peripheral) return;
    const std::string id = peripheral->identifier();
    // Already connected through this manager: the request is answered with another didConnect in a
    // later turn of the loop, and the link is left as it is.
    if (Link* link = linkOf(id); link && link->manager == manager && !link->lost) {
        post([this, self = weak_from_this(), manager, peripheral] {
            if (!self.lock()) return;
            for (auto& weak : managers_)
                if (auto m = weak.lock(); m.get() == manager)
                    if (auto d = m->delegate()) d->didConnect(*m, peripheral);
        });
        return;
    }
    // The request stays here, with no time limit, while the device is unknown or out of reach.
    // attach, setAdvertising, setSystemConnected, setInRange and endLink each try it again.
    pendingConnects_[id] = manager;
    peripheral->state_ = Peripheral::State::Connecting;
    tryConnect(id);
}

// May be called at any time: it starts a timer only when a request waits, the device is reachable,
// no link exists (not even a lost one) and no attempt is under way.
void Radio::tryConnect(const std::string& identifier) {
    auto pending = pendingConnects_.find(identifier);
    auto* d = device(identifier);
    if (pending == pendingConnects_.end() || !d || !reachable(*d) || linkOf(identifier) || d->connecting.isPending())
        return;
    auto loop = loop_.lock();
    if (!loop) return;
    CentralManager* manager = pending->second;
    // The central hears an advertisement, then the link's first connection event confirms it.
    d->connecting = loop->after(Seconds(settings_.advertisingInterval + settings_.connectionInterval),
                                [this, manager, identifier] { establish(manager, identifier); });
}

void Radio::establish(CentralManager* manager, const std::string& identifier) {
    auto pending = pendingConnects_.find(identifier);
    auto* d = device(identifier);
    // The request may have been cancelled or the device lost during the delay. If it is merely
    // unreachable, the request stays and a later tryConnect takes it up.
    if (pending == pendingConnects_.end() || pending->second != manager || !d || !reachable(*d)) return;
    pendingConnects_.erase(pending);
    std::shared_ptr<CentralManager> m;
    for (auto& weak : managers_)
        if (auto candidate = weak.lock(); candidate.get() == manager) m = candidate;
    if (!m) return;
    auto link = std::make_unique<Link>();
    link->manager = manager;
    link->peripheral = peripheralFor(manager, identifier);
    link->anchor = loop_.lock()->now();
    link->peripheral->state_ = Peripheral::State::Connected;
    // Discovery starts afresh on every connection; the services of the previous one are kept only
    // until now.
    link->peripheral->services_.clear();
    link->peripheral->txCapacity_ = settings_.transmitQueue;
    auto peripheral = link->peripheral;
    // The link is in the map before the device and the delegate are called, so either may use it
    // at once.
    links_[identifier] = std::move(link);
    // A copy of the pointer keeps the device alive should it be detached during the call.
    auto deviceObject = d->device;
    deviceObject->connected();
    if (auto delegate = m->delegate()) delegate->didConnect(*m, peripheral);
}

void Radio::cancel(CentralManager* manager, const PeripheralPtr& peripheral) {
    if (!peripheral) return;
    const std::string id = peripheral->identifier();
    // A request not yet fulfilled is withdrawn quietly: the delegate hears nothing.
    if (auto pending = pendingConnects_.find(id); pending != pendingConnects_.end() && pending->second == manager) {
        pendingConnects_.erase(pending);
        if (auto* d = device(id)) d->connecting.cancel();
        peripheral->state_ = Peripheral::State::Disconnected;
        return;
    }
    Link* link = linkOf(id);
    // A link already ending keeps its course, so cancelling a lost link still ends in the error of
    // the timeout.
    if (!link || link->manager != manager || link->ending.isPending()) return;
    peripheral->state_ = Peripheral::State::Disconnecting;
    auto loop = loop_.lock();
    if (!loop) return;
    // The link stays live for this last interval, and an event falling within it can still carry
    // traffic.
    link->ending = loop->after(Seconds(settings_.connectionInterval), [this, id] { endLink(id, true); });
}

void Radio::loseLink(const std::string& identifier, double after) {
    Link* link = linkOf(identifier);
    if (!link || link->lost) return;
    link->lost = true;
    link->event.cancel();
    link->operations.clear();
    link->withResponse.clear();
    // What waited in the transmit queue is lost with the link.
    link->peripheral->releaseTransmit(static_cast<int>(link->withoutResponse.size()));
    link->withoutResponse.clear();
    link->notifications.clear();
    link->ack.reset();
    // The device learns at once, the central only after the delay.
    if (auto* d = device(identifier)) d->device->disconnected();
    auto loop = loop_.lock();
    if (!loop) return;
    link->ending = loop->after(Seconds(after), [this, identifier] { endLink(identifier, false); });
}

void Radio::endLink(const std::string& identifier, bool byCentral) {
    auto it = links_.find(identifier);
    if (it == links_.end()) return;
    std::unique_ptr<Link> link = std::move(it->second);
    // Taken out of the map before anyone is told, so that the delegate sees no link and can ask
    // for a new connection straight away.
    links_.erase(it);
    const bool wasLost = link->lost;
    auto peripheral = link->peripheral;
    peripheral->state_ = Peripheral::State::Disconnected;
    // After loseLink the queue is empty and this returns nothing, so no place is given back twice.
    peripheral->releaseTransmit(static_cast<int>(link->withoutResponse.size()));
    for (auto& s : peripheral->services_)
        for (auto& c : s->characteristics_) c->notifying_ = false;
    // A lost link has told its device already.
    if (!wasLost)
        if (auto* d = device(identifier)) d->device->disconnected();
    std::shared_ptr<CentralManager> m;
    for (auto& weak : managers_)
        if (auto candidate = weak.lock(); candidate.get() == link->manager) m = candidate;
    link.reset();
    if (m)
        if (auto delegate = m->delegate())
            delegate->didDisconnect(*m, peripheral,
                                    byCentral ? std::nullopt : std::optional<Error>(linkError("The connection was lost.")));
    // Takes up a request that was made while the old link still stood in the way.
    tryConnect(identifier);
}

// ---- connection events

// Event k falls at anchor + k * interval. Times near 1.7e9 s carry a rounding error of about 2e-7 s, so an
// instant within a thousandth of an interval of an event counts as that event.
double Radio::nextEventTime(const Link& link) const {
    // The result is later than now, even when now is itself an event. With an interval of 0.03 s,
    // 0.045 s after the anchor gives x = 1.5 and k = 2, so 0.06 s; at 0.06 s x is about 2 and k
    // becomes 3, so 0.09 s. Without the tolerance, x = 1.9999999 would round up to 2 and the same
    // event would run again.
    const double now = loop_.lock()->now();
    const double interval = settings_.connectionInterval;
    const double x = (now - link.anchor) / interval;
    const auto nearest = static_cast<long long>(std::llround(x));
    const long long k = std::fabs(x - static_cast<double>(nearest)) < 1e-3 ? nearest + 1 : static_cast<long long>(std::ceil(x));
    return link.anchor + static_cast<double>(k) * interval;
}

void Radio::scheduleEvent(Link& link) {
    if (link.lost || link.event.isPending()) return;
    // An idle link needs no timer. An outstanding acknowledgement counts as work, as it is
    // delivered at an event.
    if (link.withResponse.empty() && link.withoutResponse.empty() && link.notifications.empty() && !link.ack) return;
    auto loop = loop_.lock();
    if (!loop) return;
    const double at = nextEventTime(link);
    const std::string id = link.peripheral->identifier();
    link.event = loop->after(Seconds(at - loop->now()), [this, id] { connectionEvent(id); });
}

void Radio::connectionEvent(const std::string& identifier) {
    Link* link = linkOf(identifier);
    if (!link || link->lost) return;
    const double interval = settings_.connectionInterval;
    // Rounded, because the clock may read a hair before or after the exact instant of the event.
    const long long index = std::llround((loop_.lock()->now() - link->anchor) / interval);
    auto peripheral = link->peripheral;

    // 1: the acknowledgement due.
    if (link->ack && link->ack->dueEvent <= index) {
        auto ack = *link->ack;
        // Cleared before the delegate is called, which also lets step 3 send the next write within
        // this event. A write sent at event 7 is acknowledged at event 8, where the following one
        // goes out.
        link->ack.reset();
        std::optional<Error> error;
        if (ack.reply == WriteReply::Error) error = linkError("The write was refused.");
        if (auto delegate = peripheral->delegate()) delegate->didWriteValue(*peripheral, *ack.characteristic, error);
        // The delegate may have ended the link, leaving the old pointer dangling, so it is looked
        // up again after every call out of the radio.
        if (!(link = linkOf(identifier)) || link->lost) return;
    }
    // 2: notifications, in order.
    for (int n = 0; n < settings_.notificationsPerEvent && !link->notifications.empty(); ++n) {
        // What exceeds the limit waits for the next event: with a limit of 4, ten notifications
        // take three events, as 4, 4 and 2.
        auto note = std::move(link->notifications.front());
        link->notifications.pop_front();
        if (auto delegate = peripheral->delegate()) {
            if (note.value)
                delegate->didUpdateValue(*peripheral, *note.characteristic, Result<Bytes>(*note.value));
            else
                delegate->didUpdateValue(*peripheral, *note.characteristic,
                                         Result<Bytes>(linkError("The notification failed.")));
        }
        if (!(link = linkOf(identifier)) || link->lost) return;
    }
    // 3: one write with response, when none waits for its acknowledgement.
    if (!link->ack && !link->withResponse.empty()) {
        auto write = std::move(link->withResponse.front());
        link->withResponse.pop_front();
        // A value that is too long, or a characteristic without the Write property, never reaches
        // the device; the error comes back as an acknowledgement one event later.
        WriteReply reply = WriteReply::Error;
        if (write.value.size() <= settings_.chunkSize && (write.characteristic->properties() & Property::Write)) {
            // A live link has its device entry, because detach ends the link before it erases the
            // entry.
            auto deviceObject = device(identifier)->device;
            reply = deviceObject->written(write.characteristic->uuid(), write.value, true);
        }
        if (!(link = linkOf(identifier)) || link->lost) return;
        // Without a reply nothing is awaited: the delegate hears nothing of this write, and the
        // next one may go at the following event.
        if (reply != WriteReply::None) link->ack = Link::Ack{index + 1, write.characteristic, reply};
    }
    // 4: writes without response, each leaving the transmit queue.
    int sent = 0;
    for (int n = 0; n < settings_.writesWithoutResponsePerEvent && !link->withoutResponse.empty(); ++n) {
        auto write = std::move(link->withoutResponse.front());
        link->withoutResponse.pop_front();
        // The place is free before the device sees the write, so a sender reacting to it finds
        // room.
        peripheral->releaseTransmit(1);
        ++sent;
        auto deviceObject = device(identifier)->device;
        (void)deviceObject->written(write.characteristic->uuid(), write.value, false);
        if (!(link = linkOf(identifier)) || link->lost) return;
    }
    // 5: a sender that found the queue full hears that it has room.
    if (sent > 0 && peripheral->takeReadySignal()) {
        // Signalled once after the whole batch, not per write, so the sender can fill all the
        // places just freed.
        if (auto delegate = peripheral->delegate()) delegate->isReadyToSendWriteWithoutResponse(*peripheral);
        if (!(link = linkOf(identifier)) || link->lost) return;
    }
    scheduleEvent(*link);
}

void Radio::afterRoundTrip(Link& link, std::function<void(Link&)> fn) {
    auto loop = loop_.lock();
    if (!loop || link.lost) return;
    // The request leaves at the next event and its answer comes one interval later. With 0.03 s
    // intervals, a call 0.045 s after the anchor leaves at 0.06 s and is answered at 0.09 s.
    const double at = nextEventTime(link) + settings_.connectionInterval;
    const std::string id = link.peripheral->identifier();
    // Finished timers are dropped here, which keeps the list from growing over a long connection.
    std::erase_if(link.operations, [](const ScheduledTask& t) { return !t.isPending(); });
    link.operations.push_back(loop->after(Seconds(at - loop->now()), [this, id, fn = std::move(fn)] {
        // Found again by identifier, since the link may have ended during the round trip; then the
        // request goes unanswered.
        Link* link = linkOf(id);
        if (link && !link->lost) fn(*link);
    }));
}

void Radio::discoverServices(const PeripheralPtr& peripheral) {
    Link* link = linkOf(peripheral->identifier());
    // A device may be linked through another manager, whose Peripheral is a different object; this
    // one then has no link to ask over.
    if (!link || link->peripheral != peripheral) return;
    afterRoundTrip(*link, [this](Link& link) {
        auto p = link.peripheral;
        const auto* d = device(p->identifier());
        if (!d) return;
        p->services_.clear();
        // New objects without characteristics replace the old ones. Notifications are looked up
        // through these, so after discovering again the characteristics must be discovered and
        // switched on anew.
        for (const auto& s : d->profile.services) p->services_.push_back(std::make_shared<Service>(s.uuid));
        if (auto delegate = p->delegate()) delegate->didDiscoverServices(*p, std::nullopt);
    });
}

void Radio::discoverCharacteristics(const PeripheralPtr& peripheral, const ServicePtr& service) {
    Link* link = linkOf(peripheral->identifier());
    if (!link || link->peripheral != peripheral || !service) return;
    afterRoundTrip(*link, [this, service](Link& link) {
        auto p = link.peripheral;
        const auto* d = device(p->identifier());
        if (!d) return;
        // Fills the caller's service object in place. A UUID the device does not have leaves it
        // empty, and that is reported as success.
        service->characteristics_.clear();
        for (const auto& s : d->profile.services)
            if (s.uuid == service->uuid())
                for (const auto& c : s.characteristics)
                    service->characteristics_.push_back(std::make_shared<Characteristic>(c.uuid, c.properties));
        if (auto delegate = p->delegate()) delegate->didDiscoverCharacteristics(*p, *service, std::nullopt);
    });
}

void Radio::setNotify(const PeripheralPtr& peripheral, const CharacteristicPtr& characteristic, bool enabled) {
    Link* link = linkOf(peripheral->identifier());
    if (!link || link->peripheral != peripheral || !characteristic) return;
    afterRoundTrip(*link, [this, characteristic, enabled](Link& link) {
        auto p = link.peripheral;
        auto* d = device(p->identifier());
        if (!d) return;
        auto deviceObject = d->device;
        // The device is asked only if the characteristic can notify. The flag changes after its
        // answer, so a value it sends from within this call is still dropped when notifications
        // were off.
        const bool ok = (characteristic->properties() & Property::Notify) &&
                        deviceObject->subscribed(characteristic->uuid(), enabled);
        // On refusal the flag keeps its former value and the delegate gets the error.
        if (ok) characteristic->notifying_ = enabled;
        std::optional<Error> error;
        if (!ok) error = linkError("The notification state could not be changed.");
        if (auto delegate = p->delegate()) delegate->didUpdateNotificationState(*p, *characteristic, error);
    });
}

void Radio::write(const PeripheralPtr& peripheral, const CharacteristicPtr& characteristic, const Bytes& value,
                  WriteType type) {
    const bool withResponse = type == WriteType::WithResponse;
    Link* link = linkOf(peripheral->identifier());
    if (!link || link->lost || link->peripheral != peripheral || !characteristic) {
        // A write without response that cannot go gives its place in the transmit queue back.
        if (!withResponse) peripheral->releaseTransmit(1);
        return;
    }
    if (withResponse) {
        // Queued without checking size or properties, because a refusal has to arrive as this
        // write's acknowledgement, in its turn.
        link->withResponse.push_back({characteristic, value});
    } else {
        // There is no acknowledgement to carry an error, so an unfit write is dropped without a
        // word.
        if (value.size() > settings_.chunkSize || !(characteristic->properties() & Property::WriteWithoutResponse)) {
            peripheral->releaseTransmit(1);
            return;
        }
        link->withoutResponse.push_back({characteristic, value});
    }
    scheduleEvent(*link);
}

}  // namespace pf::ble

/*
 * Carries the application's calls over to the simulated radio, which does its work on the main
 * loop. Actions are posted as tasks that hold the radio weakly, and the central manager too where
 * one is involved, while name lookups and retrievals ask the radio directly. Two things are
 * settled on the calling thread before the task is posted: the scanning flag, and the place a
 * write without response takes in the bounded transmit queue, which the radio gives back later.
 */
#include "platform/ble/ble.h"

#include "platform/ble/radio.h"

namespace pf::ble {

// ---- Peripheral: every call reaches the radio on the main loop.

Peripheral::Peripheral(std::weak_ptr<Radio> radio, std::string identifier, CentralManager* manager)
    : radio_(std::move(radio)), identifier_(std::move(identifier)), manager_(manager) {}

std::optional<std::string> Peripheral::name() const {
    auto radio = radio_.lock();
    return radio ? radio->nameOf(identifier_) : std::nullopt;
}

void Peripheral::setDelegate(std::weak_ptr<PeripheralDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

// The lock covers turning the weak pointer into a strong one, because setDelegate may replace it
// on another thread. The strong pointer returned keeps the delegate alive while an event is
// delivered.
std::shared_ptr<PeripheralDelegate> Peripheral::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

// Searches what has been discovered so far, so it gives null before discovery; the first match
// wins if two services share a UUID.
CharacteristicPtr Peripheral::findCharacteristic(const std::string& uuid) const {
    for (const auto& s : services_)
        for (const auto& c : s->characteristics())
            if (c->uuid() == uuid) return c;
    return nullptr;
}

void Peripheral::discoverServices() {
    if (auto radio = radio_.lock())
        radio->post([weak = radio_, self = shared_from_this()] {
            if (auto r = weak.lock()) r->discoverServices(self);
        });
}

void Peripheral::discoverCharacteristics(const ServicePtr& service) {
    if (auto radio = radio_.lock())
        radio->post([weak = radio_, self = shared_from_this(), service] {
            if (auto r = weak.lock()) r->discoverCharacteristics(self, service);
        });
}

void Peripheral::setNotifyValue(bool enabled, const CharacteristicPtr& characteristic) {
    if (auto radio = radio_.lock())
        radio->post([weak = radio_, self = shared_from_this(), characteristic, enabled] {
            if (auto r = weak.lock()) r->setNotify(self, characteristic, enabled);
        });
}

bool Peripheral::reserveTransmit() {
    // A failed exchange reloads the count, so the capacity is checked again and two threads cannot
    // both take the last place: with 15 of 16 taken, one caller makes it 16 and the other is
    // refused.
    int queued = txQueued_.load();
    do {
        if (queued >= txCapacity_.load()) {
            txWaiting_ = true;
            return false;
        }
    } while (!txQueued_.compare_exchange_weak(queued, queued + 1));
    // Taking the last place also asks for the ready signal. A sender that checks for room before
    // each write never loses one, and would otherwise wait without being told.
    if (queued + 1 >= txCapacity_.load()) txWaiting_ = true;
    return true;
}

void Peripheral::writeValue(const Bytes& value, const CharacteristicPtr& characteristic, WriteType type) {
    auto radio = radio_.lock();
    if (!radio) return;
    // No room in the controller's transmit queue: the write is lost, as on a real controller.
    if (type == WriteType::WithoutResponse && !reserveTransmit()) return;
    radio->post([weak = radio_, self = shared_from_this(), value, characteristic, type] {
        if (auto r = weak.lock()) r->write(self, characteristic, value, type);
    });
}

// ---- CentralManager

std::shared_ptr<CentralManager> CentralManager::make(std::weak_ptr<CentralDelegate> delegate) {
    auto radio = Radio::sharedPtr();
    // The manager must belong to a shared pointer before managerMade, which keeps a weak reference
    // to it.
    std::shared_ptr<CentralManager> manager(new CentralManager(radio, std::move(delegate)));
    radio->managerMade(manager);
    return manager;
}

CentralManager::CentralManager(std::shared_ptr<Radio> radio, std::weak_ptr<CentralDelegate> delegate)
    : radio_(radio), delegate_(std::move(delegate)) {}

CentralManager::~CentralManager() {
    // Called directly, not posted: the radio keys its maps by this raw pointer, so the entries
    // must go before the memory does.
    if (auto radio = radio_.lock()) radio->managerGone(this);
}

void CentralManager::scanForPeripherals(const std::vector<std::string>& services) {
    scanning_ = true;
    if (auto radio = radio_.lock())
        radio->post([weak = radio_, self = weak_from_this(), services] {
            auto r = weak.lock();
            if (auto m = self.lock(); r && m && m->scanning_) r->startScan(m.get(), services);
        });
}

void CentralManager::stopScan() {
    scanning_ = false;
    if (auto radio = radio_.lock())
        radio->post([weak = radio_, self = weak_from_this()] {
            auto r = weak.lock();
            // The flag is read again when the task runs, so the latest call wins: after a quick
            // stop and new scan, this stop finds the flag set and leaves the scan alone.
            if (auto m = self.lock(); r && m && !m->scanning_) r->stopScan(m.get());
        });
}

std::vector<PeripheralPtr> CentralManager::retrievePeripherals(const std::vector<std::string>& identifiers) {
    auto radio = radio_.lock();
    return radio ? radio->retrieve(this, identifiers) : std::vector<PeripheralPtr>{};
}

std::vector<PeripheralPtr> CentralManager::retrieveConnectedPeripherals(const std::vector<std::string>& services) {
    auto radio = radio_.lock();
    return radio ? radio->retrieveConnected(this, services) : std::vector<PeripheralPtr>{};
}

void CentralManager::connect(const PeripheralPtr& peripheral) {
    if (auto radio = radio_.lock())
        radio->post([weak = radio_, self = weak_from_this(), peripheral] {
            auto r = weak.lock();
            if (auto m = self.lock(); r && m) r->connect(m.get(), peripheral);
        });
}

void CentralManager::cancelPeripheralConnection(const PeripheralPtr& peripheral) {
    if (auto radio = radio_.lock())
        radio->post([weak = radio_, self = weak_from_this(), peripheral] {
            auto r = weak.lock();
            if (auto m = self.lock(); r && m) r->cancel(m.get(), peripheral);
        });
}

}  // namespace pf::ble

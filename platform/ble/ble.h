// The Bluetooth Low Energy central role: the only way the application reaches a band.
//
// A `CentralManager` scans for advertising peripherals, retrieves known and system-connected ones, connects and
// cancels connections. A `Peripheral` discovers its services and characteristics, switches notifications on and
// off, and writes values with response (exactly one acknowledgement per write) or without. Every event reaches
// the delegates on the main run loop; the calls themselves may be made from any thread.
//
// Writes without response pass through the link's transmit queue, which is bounded as a real controller's is:
// `canSendWriteWithoutResponse()` tells whether it has room, a write made while it has none is lost, and once
// the queue has room again after being full (or after a loss) the delegate hears
// `isReadyToSendWriteWithoutResponse`. A sender that waits for that loses nothing.
//
// Behind the API sits the in-process radio of radio.h, which models the link on the environment's clock and
// connects the centrals to simulated devices. A back end for real hardware would sit behind the same classes.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf::ble {

class Radio;
class RadioLink;
class CentralManager;
class Peripheral;

// The central role's power state (numbers as the application reads them: 5 is powered on).
enum class ManagerState { Unknown = 0, Resetting = 1, Unsupported = 2, Unauthorized = 3, PoweredOff = 4, PoweredOn = 5 };

enum class WriteType { WithResponse, WithoutResponse };

// Characteristic properties (bits).
enum Property : unsigned {
    Read = 0x02,
    WriteWithoutResponse = 0x04,
    Write = 0x08,
    Notify = 0x10,
};

// What an advertisement carries.
struct Advertisement {
    std::optional<std::string> localName;
    std::optional<Bytes> manufacturerData;
    std::vector<std::string> serviceUUIDs;
};

class Characteristic {
public:
    Characteristic(std::string uuid, unsigned properties) : uuid_(std::move(uuid)), properties_(properties) {}
    const std::string& uuid() const { return uuid_; }
    unsigned properties() const { return properties_; }
    // Notifications are on (as last confirmed by the peripheral).
    bool isNotifying() const { return notifying_.load(); }

private:
    friend class Peripheral;
    friend class Radio;
    std::string uuid_;
    unsigned properties_;
    std::atomic<bool> notifying_{false};
};
using CharacteristicPtr = std::shared_ptr<Characteristic>;

class Service {
public:
    explicit Service(std::string uuid) : uuid_(std::move(uuid)) {}
    const std::string& uuid() const { return uuid_; }
    // Empty until the characteristics are discovered.
    const std::vector<CharacteristicPtr>& characteristics() const { return characteristics_; }

private:
    friend class Peripheral;
    friend class Radio;
    std::string uuid_;
    std::vector<CharacteristicPtr> characteristics_;
};
using ServicePtr = std::shared_ptr<Service>;

// Events of one peripheral, on the main loop. An error is set when the operation failed.
class PeripheralDelegate {
public:
    virtual ~PeripheralDelegate() = default;
    virtual void didDiscoverServices(Peripheral&, const std::optional<Error>&) {}
    virtual void didDiscoverCharacteristics(Peripheral&, Service&, const std::optional<Error>&) {}
    virtual void didUpdateNotificationState(Peripheral&, Characteristic&, const std::optional<Error>&) {}
    // Exactly one per write with response.
    virtual void didWriteValue(Peripheral&, Characteristic&, const std::optional<Error>&) {}
    // A notification: its bytes, or the error the link reported for it.
    virtual void didUpdateValue(Peripheral&, Characteristic&, const Result<Bytes>&) {}
    // The transmit queue of writes without response has room again after it was full or lost a write.
    virtual void isReadyToSendWriteWithoutResponse(Peripheral&) {}
};

class Peripheral : public std::enable_shared_from_this<Peripheral> {
public:
    enum class State { Disconnected, Connecting, Connected, Disconnecting };

    Peripheral(std::weak_ptr<Radio> radio, std::string identifier, CentralManager* manager);
    const std::string& identifier() const { return identifier_; }
    // The device's name; none when it has none.
    std::optional<std::string> name() const;
    State state() const { return state_.load(); }
    // Empty until the services are discovered (main loop only).
    const std::vector<ServicePtr>& services() const { return services_; }

    // Held weakly; events go nowhere without one.
    void setDelegate(std::weak_ptr<PeripheralDelegate> delegate);

    void discoverServices();
    void discoverCharacteristics(const ServicePtr& service);
    void setNotifyValue(bool enabled, const CharacteristicPtr& characteristic);
    // Any thread. Values longer than the link's chunk size are refused with an error (with response) or
    // dropped (without). A write without response made while the transmit queue is full is lost.
    void writeValue(const Bytes& value, const CharacteristicPtr& characteristic, WriteType type);
    // The transmit queue of writes without response has room for one more. Any thread.
    bool canSendWriteWithoutResponse() const { return txQueued_.load() < txCapacity_.load(); }

    CentralManager* manager() const { return manager_; }

private:
    friend class Radio;
    friend class RadioLink;
    std::shared_ptr<PeripheralDelegate> delegate() const;
    CharacteristicPtr findCharacteristic(const std::string& uuid) const;
    // Takes a place in the transmit queue; false when it is full (the write is lost).
    bool reserveTransmit();
    // Gives back `count` places.
    void releaseTransmit(int count) { txQueued_ -= count; }
    // The queue has room after it was full or lost a write: true once, when the sender is to hear so.
    bool takeReadySignal() { return canSendWriteWithoutResponse() && txWaiting_.exchange(false); }

    std::weak_ptr<Radio> radio_;
    std::string identifier_;
    CentralManager* manager_;
    std::atomic<State> state_{State::Disconnected};
    std::atomic<int> txQueued_{0};     // writes without response made and not yet sent over the air
    std::atomic<int> txCapacity_{16};  // the transmit queue's size (the radio's setting)
    std::atomic<bool> txWaiting_{false};  // the queue was full or lost a write: tell the sender when it has room
    std::vector<ServicePtr> services_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<PeripheralDelegate> delegate_;
};
using PeripheralPtr = std::shared_ptr<Peripheral>;

// Events of a central manager, on the main loop.
class CentralDelegate {
public:
    virtual ~CentralDelegate() = default;
    virtual void didUpdateState(CentralManager&) {}
    virtual void didDiscover(CentralManager&, const PeripheralPtr&, const Advertisement&, int rssi) {}
    virtual void didConnect(CentralManager&, const PeripheralPtr&) {}
    virtual void didFailToConnect(CentralManager&, const PeripheralPtr&, const std::optional<Error>&) {}
    virtual void didDisconnect(CentralManager&, const PeripheralPtr&, const std::optional<Error>&) {}
};

// One central manager on the environment's radio. Its first state report follows its making on the main loop.
class CentralManager : public std::enable_shared_from_this<CentralManager> {
public:
    static std::shared_ptr<CentralManager> make(std::weak_ptr<CentralDelegate> delegate);
    ~CentralManager();

    ManagerState state() const { return state_.load(); }
    bool isScanning() const { return scanning_.load(); }

    // Reports each advertising peripheral that offers one of `services` (any when empty) once per scan.
    void scanForPeripherals(const std::vector<std::string>& services);
    void stopScan();
    // Main loop: the peripherals known under these identifiers.
    std::vector<PeripheralPtr> retrievePeripherals(const std::vector<std::string>& identifiers);
    // Main loop: the peripherals connected to the system that offer one of `services`.
    std::vector<PeripheralPtr> retrieveConnectedPeripherals(const std::vector<std::string>& services);
    // A connection request has no time limit of its own: it completes when the device can be reached.
    void connect(const PeripheralPtr& peripheral);
    void cancelPeripheralConnection(const PeripheralPtr& peripheral);

    std::shared_ptr<CentralDelegate> delegate() const { return delegate_.lock(); }

private:
    friend class Radio;
    CentralManager(std::shared_ptr<Radio> radio, std::weak_ptr<CentralDelegate> delegate);
    std::weak_ptr<Radio> radio_;
    std::weak_ptr<CentralDelegate> delegate_;
    std::atomic<ManagerState> state_{ManagerState::Unknown};
    std::atomic<bool> scanning_{false};
};

}  // namespace pf::ble

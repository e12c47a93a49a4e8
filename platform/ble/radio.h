// The in-process radio: the medium between the central managers of ble.h and the simulated devices.
//
// It models the link on the environment's clock. A connected link has connection events every
// `connectionInterval`, counted from the moment it connected. At each event, in this order: the acknowledgements
// due arrive at the central; up to `notificationsPerEvent` queued notifications arrive, in order; the oldest
// write with response waiting goes to the device (one at a time: its acknowledgement comes at the next event, and
// only then may the next one go); up to `writesWithoutResponsePerEvent` writes without response go to the
// device. Whatever is asked between two events waits for the next one, so a write with response and its
// acknowledgement take two intervals: one round trip. Writes without response wait in the link's transmit queue,
// which holds at most `transmitQueue` of them (those asked for and not yet sent at an event): a write made while
// it is full is lost, and once an event makes room in a queue that was full (or lost a write) the peripheral's
// delegate hears `isReadyToSendWriteWithoutResponse` at that event. Values are at most `chunkSize` bytes. Discovery,
// notification switching and connecting take whole round trips too. A device that drops the link, or goes out of
// range, is reported disconnected after `supervisionTimeout`; what was on its way is lost.
//
// Devices (the simulated band of the sandbox) attach with a profile and implement `Device`. Every device call and
// every central event runs on the main loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/ble.h"
#include "platform/foundation/run_loop.h"

namespace pf {
class Environment;
}

namespace pf::ble {

struct GattCharacteristic {
    std::string uuid;
    unsigned properties = 0;
};
struct GattService {
    std::string uuid;
    std::vector<GattCharacteristic> characteristics;
};

// What a device answers to a write with response.
enum class WriteReply { Ack, Error, None };

class Device {
public:
    virtual ~Device() = default;
    virtual void connected() {}
    virtual void disconnected() {}
    // A value written by the central. The reply counts for writes with response only.
    virtual WriteReply written(const std::string& characteristic, const Bytes& value, bool withResponse) = 0;
    // The central switches notifications; false refuses.
    virtual bool subscribed(const std::string& characteristic, bool enabled) { return true; }
};

struct DeviceProfile {
    std::string identifier;           // the peripheral identifier centrals see
    std::optional<std::string> name;  // none: the device has no name
    Advertisement advertisement;
    std::vector<GattService> services;
    int rssi = -60;
};

class Radio : public std::enable_shared_from_this<Radio> {
public:
    struct Settings {
        double connectionInterval = 0.030;  // seconds between connection events
        double advertisingInterval = 0.100;
        double supervisionTimeout = 2.0;    // a lost link is noticed this long after
        std::size_t chunkSize = 20;         // bytes of one value (ATT payload of the default MTU)
        int writesWithoutResponsePerEvent = 4;
        int notificationsPerEvent = 4;
        int transmitQueue = 16;  // writes without response the controller holds at once
    };

    explicit Radio(Environment& env);
    ~Radio();

    // The current environment's radio.
    static Radio& shared();
    static std::shared_ptr<Radio> sharedPtr();

    const Settings& settings() const { return settings_; }
    // Before the first connection: what a link made afterwards uses.
    void setSettings(const Settings& settings) { settings_ = settings; }
    // The time a write with response takes, from the event that carries it to its acknowledgement and the next
    // write's event: two connection intervals.
    double roundTrip() const { return 2 * settings_.connectionInterval; }

    // The handset's Bluetooth switch. Off: every link drops at once and every manager reports the new state.
    void setPoweredOn(bool on);
    bool poweredOn() const { return poweredOn_; }

    // Devices (main loop).
    void attach(std::shared_ptr<Device> device, DeviceProfile profile);
    void detach(const std::string& identifier);
    void setAdvertising(const std::string& identifier, bool advertising);
    void setAdvertisement(const std::string& identifier, const Advertisement& advertisement);
    // Connected to the system (another application holds a link): found by retrieveConnectedPeripherals.
    void setSystemConnected(const std::string& identifier, bool connected);
    // Out of range: no advertising, links lost, connection requests wait for its return.
    void setInRange(const std::string& identifier, bool inRange);
    // A notification (or an error on one) for the connected central.
    void notify(const std::string& identifier, const std::string& characteristic, const Bytes& value);
    void notifyError(const std::string& identifier, const std::string& characteristic);
    // The device ends the link.
    void dropLink(const std::string& identifier);
    bool isConnected(const std::string& identifier) const;

    // Central side, used by ble.cpp.
    void managerMade(const std::shared_ptr<CentralManager>& manager);
    void managerGone(CentralManager* manager);
    void startScan(CentralManager* manager, std::vector<std::string> services);
    void stopScan(CentralManager* manager);
    std::vector<PeripheralPtr> retrieve(CentralManager* manager, const std::vector<std::string>& identifiers);
    std::vector<PeripheralPtr> retrieveConnected(CentralManager* manager, const std::vector<std::string>& services);
    void connect(CentralManager* manager, const PeripheralPtr& peripheral);
    void cancel(CentralManager* manager, const PeripheralPtr& peripheral);
    void discoverServices(const PeripheralPtr& peripheral);
    void discoverCharacteristics(const PeripheralPtr& peripheral, const ServicePtr& service);
    void setNotify(const PeripheralPtr& peripheral, const CharacteristicPtr& characteristic, bool enabled);
    void write(const PeripheralPtr& peripheral, const CharacteristicPtr& characteristic, const Bytes& value,
               WriteType type);
    std::optional<std::string> nameOf(const std::string& identifier) const;

    // Posts `fn` to the main loop (any thread).
    void post(std::function<void()> fn);

private:
    struct DeviceEntry;
    struct Link;
    struct Scan;

    PeripheralPtr peripheralFor(CentralManager* manager, const std::string& identifier);
    DeviceEntry* device(const std::string& identifier);
    const DeviceEntry* device(const std::string& identifier) const;
    Link* linkOf(const std::string& identifier);
    bool reachable(const DeviceEntry& d) const;
    void scheduleDiscovery(CentralManager* manager, const std::string& identifier);
    void tryConnect(const std::string& identifier);
    void establish(CentralManager* manager, const std::string& identifier);
    void loseLink(const std::string& identifier, double after);
    void endLink(const std::string& identifier, bool byCentral);
    void scheduleEvent(Link& link);
    void connectionEvent(const std::string& identifier);
    double nextEventTime(const Link& link) const;
    void afterRoundTrip(Link& link, std::function<void(Link&)> fn);

    std::weak_ptr<RunLoop> loop_;
    Settings settings_;
    bool poweredOn_ = true;
    std::vector<std::weak_ptr<CentralManager>> managers_;
    std::map<CentralManager*, std::map<std::string, PeripheralPtr>> peripherals_;
    std::map<std::string, std::unique_ptr<DeviceEntry>> devices_;
    std::map<std::string, std::unique_ptr<Link>> links_;  // by device identifier
    std::map<CentralManager*, std::unique_ptr<Scan>> scans_;
    std::map<std::string, CentralManager*> pendingConnects_;  // device identifier -> requesting manager
};

}  // namespace pf::ble

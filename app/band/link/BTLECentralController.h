// The band link: the application's one Bluetooth LE central.
//
// Link half: finds the band by its 6-byte address (advertised manufacturer data, a remembered peripheral
// identifier, or the name of a peripheral already connected to the system), connects, discovers the band service
// "FEE1" and its characteristics "FEC7" (commands), "FEC8" (replies and pushes) and "FEC9" (firmware channel),
// and subscribes to replies. Link states: -1 idle, 0 scanning, 1 connecting, 2 connected, 3 services and
// 4 characteristics discovered, 5 ready. A 30 s connection timer ends attempts that stall.
//
// Pipeline half: commands wait in a queue; a worker (a serial queue) takes the head while the link is ready,
// writes its frame to "FEC7" in chunks of at most 20 bytes, each acknowledged before the next (5 s per chunk),
// then waits 5 s for the reply frame on "FEC8". Failed or unacknowledged writes put the command back at the head,
// up to three writes in all. Completions, connection callbacks and observer calls run on the serial completion
// queue "BTLECentral". Bluetooth events and every timer run on the main loop.
//
// Each half checks that it runs on its own sequence (a call from elsewhere aborts): the link's work and the
// platform events on the main loop, the pipeline's step on the worker. The calls marked "any thread" hand their
// work to those sequences.
//
// Every command completes exactly once: a command that has completed is never completed again and its re-queued
// copy is dropped; a reply frame completes a command only while one awaits its reply. The band need not echo
// sequence numbers: once two replies in a row on this connection, to commands of different numbers, carried
// their command's number, a reply with another number is dropped as late; until then (and for a band that
// answers with a constant number) a reply is its command's whatever its number.
//
// The peer is checked: a peripheral chosen without its address in its manufacturer data (an advertisement
// without it, or a system-connected peripheral matched by its name prefix) is a candidate. Only the band
// information request (0x13) is written to a candidate, ahead of what else waits; a command other than 0x13 with
// no band information request queued or in flight fails at once (17, nothing written). When the reply carries
// the address being connected the peripheral is confirmed and remembered, and the commands that waited go out;
// otherwise the request fails, so do the commands that waited, the link is cleaned up, and that peripheral is not
// chosen again for the address.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/band/link/CmdItem.h"
#include "platform/ble/ble.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/sequence_checker.h"
#include "platform/foundation/subscription.h"
#include "platform/foundation/value.h"

namespace Townpass::band {

// The band service and its characteristics.
inline constexpr const char* kBandServiceUUID = "FEE1";
inline constexpr const char* kBandCommandUUID = "FEC7";
inline constexpr const char* kBandReplyUUID = "FEC8";
inline constexpr const char* kBandFirmwareUUID = "FEC9";
// Keys of an advertisement dictionary.
inline constexpr const char* kCBAdvDataManufacturerData = "kCBAdvDataManufacturerData";
inline constexpr const char* kCBAdvDataLocalName = "kCBAdvDataLocalName";
inline constexpr const char* kCBAdvDataServiceUUIDs = "kCBAdvDataServiceUUIDs";
// User default: band address -> peripheral identifier.
inline constexpr const char* kBLEMacIPUUIDKey = "BLE_MACIP_UUID";

// Link states.
enum : std::int32_t {
    BLEStateIdle = -1,
    BLEStateScanning = 0,
    BLEStateConnecting = 1,
    BLEStateConnected = 2,
    BLEStateServicesDiscovered = 3,
    BLEStateCharacteristicsDiscovered = 4,
    BLEStateReady = 5,
};

// The remembered pairing: a dictionary of texts in the user defaults.
namespace BTLEBasicTool {
void saveStringByKey(const std::string& value, const std::string& key, const std::string& libKey);
std::optional<std::string> getStringByKey(const std::string& key, const std::string& libKey);
// The first key whose value is `value`.
std::optional<std::string> getKeyByString(const std::string& value, const std::string& libKey);
}  // namespace BTLEBasicTool

// Observer of the link. All optional.
class BLECentralControllerDelegate {
public:
    virtual ~BLECentralControllerDelegate() = default;
    // Completion queue, after every state change.
    virtual void BLEConnect1State1Change(std::int32_t state) {}
    // Main loop, at every link update, before the connection callback.
    virtual void BLEConnect1ionUpdate(std::int32_t state) {}
    // Main loop, for each discovery while no peripheral is chosen.
    virtual void BleFindPeripheral(const pf::ble::PeripheralPtr& peripheral, const pf::Dict& advertisementData) {}
    // Completion queue, for every push frame whose sum matches.
    virtual void BleDataPushCallback(const pf::Bytes& push) {}
};

class BTLECentralController : public std::enable_shared_from_this<BTLECentralController>,
                              public pf::ble::CentralDelegate,
                              public pf::ble::PeripheralDelegate {
public:
    using ConnectCallback = std::function<void(std::int32_t state)>;
    using ScanCallback = std::function<void(const pf::ble::PeripheralPtr& peripheral, const pf::Dict& advertisementData)>;
    using OADCallback = std::function<void(std::uint32_t status, const std::optional<pf::Bytes>& data)>;

    struct Timing {
        double connection = 30.0;  // connection attempt
        double write = 5.0;        // acknowledgement of one chunk
        double reply = 5.0;        // reply frame after the last chunk or the last reply bytes
        double firmware = 5.0;     // answer to a firmware packet
        double poll = 0.3;         // queued commands waiting for the link
    };
    static constexpr std::size_t kChunkSize = 20;
    static constexpr std::int64_t kMaxRetry = 2;  // a command is written at most three times

    // init: the two central managers, idle state, logging on, the worker and the completion queue.
    static std::shared_ptr<BTLECentralController> make();
    ~BTLECentralController() override;

    // ---- link
    // Starts connecting to the band at `macIP` ("A1:B2:C3:D4:E5:F6"). False, with nothing changed, unless the
    // address has six ":"-separated groups. Empties the command queue (those commands end without completion).
    // Any thread; the link work runs on the main loop.
    bool connectDeviceByMacIP(const std::string& macIP, ConnectCallback callback);
    // The device-list scan. Any thread; the scan runs on the main loop.
    void manualScan(ScanCallback callback);
    // Ends the link (main loop).
    void disconnect();

    std::int32_t BLEState() const { return state_.load(); }
    std::shared_ptr<pf::ble::CentralManager> centralManager() const { return centralManager_; }
    std::shared_ptr<pf::ble::CentralManager> scanManager() const { return scanManager_; }
    std::optional<std::string> macIP() const;
    // The connected peripheral has been confirmed as the band at macIP.
    bool isPeerConfirmed() const;

    // Link-state observers of the band procedures: each runs on the main loop after every state change, until its
    // handle goes. Any thread may add one or drop its handle.
    [[nodiscard]] pf::Subscription observeState(std::function<void(std::int32_t state)> observer);

    void setBLEUIDelegate(std::weak_ptr<BLECentralControllerDelegate> delegate);
    void setBLEDevDelegate(std::weak_ptr<BLECentralControllerDelegate> delegate);
    void setLogging(bool on) { logging_ = on; }

    static std::string getUUID(const pf::ble::PeripheralPtr& peripheral);
    // The last 6 bytes (all of them when shorter).
    static pf::Bytes getMacIPFromManuData(const pf::Bytes& manufacturerData);
    // "A1:B2:C3:D4:E5:F6" -> "E5F6".
    static std::string getMacIpLast2Byte(const std::string& macIP);
    // The six bytes of a six-group address; none otherwise.
    static std::optional<std::array<std::uint8_t, 6>> parseMacIP(const std::string& macIP);

    // ---- pipeline
    // Queues the item (at the head when immediate) while the link is ready; otherwise drops it without calling
    // its completion and returns false.
    bool BLE_Send_Cmd(const CmdItemPtr& item, bool Immdeiate);
    // A firmware packet: the type byte, then the bytes, written without response to "FEC9" while the link is
    // above state 4 and the peer confirmed; the completion gets (0, the answer) or (1, none) after 5 s, also when
    // nothing could be written (no link). A second packet before the answer replaces the first completion. Packets keep to the link's flow control: one the
    // transmit queue has no room for waits, in order, until the peripheral says it has room. Any thread.
    void OADTxd(const pf::Bytes& data, std::uint8_t type, OADCallback callback);
    void wakeupQueue();
    void uninitQueue();
    // Commands waiting (tests, the simulator).
    std::size_t queuedCount() const;

    // ---- platform events (main loop)
    void didUpdateState(pf::ble::CentralManager& manager) override;
    void didDiscover(pf::ble::CentralManager& manager, const pf::ble::PeripheralPtr& peripheral,
                     const pf::ble::Advertisement& advertisement, int rssi) override;
    void didConnect(pf::ble::CentralManager& manager, const pf::ble::PeripheralPtr& peripheral) override;
    void didFailToConnect(pf::ble::CentralManager& manager, const pf::ble::PeripheralPtr& peripheral,
                          const std::optional<pf::Error>& error) override;
    void didDisconnect(pf::ble::CentralManager& manager, const pf::ble::PeripheralPtr& peripheral,
                       const std::optional<pf::Error>& error) override;
    void didDiscoverServices(pf::ble::Peripheral& peripheral, const std::optional<pf::Error>& error) override;
    void didDiscoverCharacteristics(pf::ble::Peripheral& peripheral, pf::ble::Service& service,
                                    const std::optional<pf::Error>& error) override;
    void didUpdateNotificationState(pf::ble::Peripheral& peripheral, pf::ble::Characteristic& characteristic,
                                    const std::optional<pf::Error>& error) override;
    void didWriteValue(pf::ble::Peripheral& peripheral, pf::ble::Characteristic& characteristic,
                       const std::optional<pf::Error>& error) override;
    void didUpdateValue(pf::ble::Peripheral& peripheral, pf::ble::Characteristic& characteristic,
                        const pf::Result<pf::Bytes>& value) override;
    void isReadyToSendWriteWithoutResponse(pf::ble::Peripheral& peripheral) override;

private:
    BTLECentralController();
    void start();

    void diagnostic(const std::string& line) const;
    void runOnMain(std::function<void()> fn);
    pf::ScheduledTask timer(double seconds, void (BTLECentralController::*handler)());

    // link (main loop)
    void setState(std::int32_t state);
    void update();
    void scan();
    void handleSystemConnected(const std::vector<pf::ble::PeripheralPtr>& peripherals);
    void connect(const pf::ble::PeripheralPtr& peripheral, bool confirmed);
    void cleanup();
    void BLE_Connection_Timeout();
    bool isCurrent(const pf::ble::Peripheral& peripheral) const;
    // A discovery step's answer comes in a state outside [first, last]: it answers an earlier connection (said in
    // the diagnostics) and is dropped.
    bool staleStep(std::int32_t first, std::int32_t last, const char* what);
    bool isRejected(const std::string& identifier) const;

    // pipeline
    void step();  // the worker
    void writeNextChunkLocked(std::unique_lock<std::mutex>& lock);
    void requeueOrFailLocked(std::uint32_t finalStatus, bool writeError);
    // Completes every queued command as a failed write (17).
    void failQueuedLocked(const char* why);
    void completeLocked(const CmdItemPtr& item, std::uint32_t status, std::optional<pf::Bytes> data);
    void signalLocked();
    void SendingBLEDataTimer();
    void WaitingBLEDataTimer();
    void BleOADTimeoutHandle();
    void BLERxDDataError();
    void receiveReply(const pf::Bytes& bytes);
    void receiveFirmwareAnswer(const pf::Bytes& bytes);
    // Writes the waiting firmware packets while the transmit queue has room (main loop).
    void flushFirmwarePackets();
    bool confirmPeerLocked(const pf::Bytes& payload);
    std::string frameForLog(const pf::Bytes& frame, std::uint8_t opcode) const;

    std::weak_ptr<pf::RunLoop> loop_;
    std::shared_ptr<pf::ble::CentralManager> centralManager_;
    std::shared_ptr<pf::ble::CentralManager> scanManager_;
    std::unique_ptr<pf::SerialQueue> worker_;
    std::unique_ptr<pf::SerialQueue> callbackQueue_;
    const pf::SequenceChecker mainSequence_;    // the link, the platform events and the timers
    const pf::SequenceChecker workerSequence_;  // the pipeline's step
    pf::ObserverList<std::int32_t> stateObservers_;
    std::atomic<bool> logging_{true};
    std::atomic<std::int32_t> state_{BLEStateIdle};

    mutable std::mutex mutex_;  // everything below
    const Timing timing_;
    // link
    pf::ble::PeripheralPtr mPeripheral_;
    pf::ble::CharacteristicPtr writeCharacteristic_;
    pf::ble::CharacteristicPtr OADCharacteristic_;
    std::optional<std::string> macIP_;
    std::array<std::uint8_t, 6> address_{};
    std::optional<std::string> mUUID_;
    pf::ScheduledTask connectionTimer_;
    ConnectCallback connectCallback_;
    ScanCallback scanCallback_;
    std::weak_ptr<BLECentralControllerDelegate> BLEUIDelegate_;
    std::weak_ptr<BLECentralControllerDelegate> BLEDevDelegate_;
    bool peerConfirmed_ = false;
    std::map<std::string, std::set<std::string>> rejected_;  // address -> peripheral identifiers
    // pipeline
    std::deque<CmdItemPtr> mCmdQueue_;
    bool mbThreadQuit_ = false;
    CmdItemPtr mCurCmd_;
    bool sending_ = false;        // the worker is busy with mCurCmd_
    bool awaitingAck_ = false;    // a chunk other than the last awaits its acknowledgement
    std::int64_t sendData_pointer_ = 0;
    bool bWaitingBleDataResponse_ = false;
    bool pollScheduled_ = false;
    bool peerEchoesSequence_ = false;
    std::optional<std::uint8_t> echoedSequence_;  // the last reply's number, when it was its command's
    BandFrameAssembler assembler_;
    pf::ScheduledTask writeTimer_;
    pf::ScheduledTask replyTimer_;
    pf::ScheduledTask firmwareTimer_;
    OADCallback firmwareCallback_;
    std::deque<pf::Bytes> firmwareTx_;  // firmware packets waiting for room in the transmit queue
};

}  // namespace Townpass::band

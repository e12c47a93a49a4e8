/*
 * Finds a band over Bluetooth LE by its device address, brings the link to the ready state, then
 * sends queued commands one at a time and pairs each with its reply. Discovery and platform events
 * run on the main loop, where setState moves the link state; step drains the command queue on a
 * worker, and completions go to a callback queue. They share the command in flight, the peripheral
 * and the timers under mutex_. BLE_Send_Cmd accepts commands only once reply notifications are on.
 * A peer matched without its address stays a candidate until its band information confirms it;
 * firmware packets take their own path.
 */
#include "app/band/link/BTLECentralController.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "app/band/link/BandCommandLog.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

using pf::ble::CentralManager;
using pf::ble::Characteristic;
using pf::ble::Peripheral;
using pf::ble::PeripheralPtr;

namespace {

// The one command that step will write to a peer not yet confirmed, because its reply carries the
// device address that settles the question.
constexpr std::uint8_t kBandInfoOpcode = 0x13;
// Frames and replies under this opcode never go through the raw byte logging.
constexpr std::uint8_t kCardOpcode = 0x91;
// The band information reply: 13, result, then the band's 44-byte record whose device address sits at record
// offset 36 (payload offset 38).
constexpr std::size_t kBandInfoAddressOffset = 38;

// Builds the dictionary form that scan callbacks and delegates receive. A key is there only if the
// advertisement carried that part, so a reader must test for the key and not for an empty value.
pf::Dict advertisementDictionary(const pf::ble::Advertisement& advertisement) {
    pf::Dict dict;
    if (advertisement.localName) dict[kCBAdvDataLocalName] = *advertisement.localName;
    if (advertisement.manufacturerData) dict[kCBAdvDataManufacturerData] = *advertisement.manufacturerData;
    if (!advertisement.serviceUUIDs.empty()) {
        pf::Array uuids;
        for (const auto& u : advertisement.serviceUUIDs) uuids.push_back(pf::Value(u));
        dict[kCBAdvDataServiceUUIDs] = uuids;
    }
    return dict;
}

std::string removeColons(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ':') out += c;
    return out;
}

}  // namespace

// ---- remembered pairing

namespace BTLEBasicTool {

// Reads the whole dictionary under libKey, changes one entry and writes it back, so the other
// remembered bands survive. If what is stored there is not a dictionary, a fresh one replaces it.
void saveStringByKey(const std::string& value, const std::string& key, const std::string& libKey) {
    auto& defaults = pf::UserDefaults::standard();
    pf::Dict dict;
    if (auto stored = defaults.object(libKey); stored && stored->isDict()) dict = stored->asDict();
    dict[key] = value;
    defaults.set(libKey, dict);
    defaults.setNeedsSynchronize();
}

// Nothing stored, a stored value of another type and a missing key all give nullopt, so a caller
// cannot tell them apart and needs no handling for damaged settings.
std::optional<std::string> getStringByKey(const std::string& key, const std::string& libKey) {
    auto stored = pf::UserDefaults::standard().object(libKey);
    if (!stored || !stored->isDict()) return std::nullopt;
    const pf::Value* value = stored->asDict().find(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->asString();
}

// The reverse lookup, from a peripheral identifier back to the device address. It searches entry
// by entry; if several keys hold the same value, the first in the dictionary's order wins.
std::optional<std::string> getKeyByString(const std::string& value, const std::string& libKey) {
    auto stored = pf::UserDefaults::standard().object(libKey);
    if (!stored || !stored->isDict()) return std::nullopt;
    for (const auto& [key, v] : stored->asDict())
        if (v.isString() && v.asString() == value) return key;
    return std::nullopt;
}

}  // namespace BTLEBasicTool

// ---- construction

BTLECentralController::BTLECentralController()
    : loop_(pf::env().loopShared()),
      worker_(std::make_unique<pf::SerialQueue>("BTLECentral.worker")),
      callbackQueue_(std::make_unique<pf::SerialQueue>("BTLECentral")),
      mainSequence_(pf::env().loopShared()),
      workerSequence_(*worker_) {}

// The managers need a weak pointer to this object, which exists only once a shared_ptr owns it.
// That is why start is a separate step and not part of the constructor.
std::shared_ptr<BTLECentralController> BTLECentralController::make() {
    std::shared_ptr<BTLECentralController> controller(new BTLECentralController());
    controller->start();
    return controller;
}

void BTLECentralController::start() {
    // The first manager carries the link, the second only the device-list scan of manualScan. Both
    // report to this object, so the event handlers below serve either of them.
    centralManager_ = CentralManager::make(weak_from_this());
    scanManager_ = CentralManager::make(weak_from_this());
    diagnostic("thread start");
}

// The lock ends before the queues go: step takes mutex_, so joining the worker while holding it
// could wait for ever.
BTLECentralController::~BTLECentralController() {
    {
        // The worker's waiting steps no longer reach this object; none is asked for.
        std::lock_guard lock(mutex_);
        mbThreadQuit_ = true;
        connectionTimer_.cancel();
        writeTimer_.cancel();
        replyTimer_.cancel();
        firmwareTimer_.cancel();
    }
    // The queues finish what is ready, then their threads are joined.
    worker_.reset();
    // Goes after the worker, since a worker step can still post completions to this queue.
    callbackQueue_.reset();
}

// This delegate hears of state changes, link updates and found peripherals. It is held weakly, so
// its owner must keep it alive. After a replacement the former delegate may still get a state
// change that setState has already queued for it.
void BTLECentralController::setBLEUIDelegate(std::weak_ptr<BLECentralControllerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    BLEUIDelegate_ = std::move(delegate);
}

// This delegate gets only the data the band pushes unasked, passed on by receiveReply.
void BTLECentralController::setBLEDevDelegate(std::weak_ptr<BLECentralControllerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    BLEDevDelegate_ = std::move(delegate);
}

// The address of the band sought or linked, empty again after cleanup. connectDeviceByMacIP sets
// it on the main loop, so a caller on another thread may still read the earlier value just after
// asking for a connection.
std::optional<std::string> BTLECentralController::macIP() const {
    std::lock_guard lock(mutex_);
    return macIP_;
}

// Holds from connect on for a peer matched by its address or remembered identifier, and from the
// band information reply on for a candidate. A disconnect does not clear it, so read it together
// with the state.
bool BTLECentralController::isPeerConfirmed() const {
    std::lock_guard lock(mutex_);
    return peerConfirmed_;
}

void BTLECentralController::diagnostic(const std::string& line) const {
    if (logging_) pf::log("BTLECentralController: " + line);
}

// On the main thread the function runs at once, inside the caller. Since mutex_ is not recursive,
// do not call this with the lock held if the function takes it. When the loop is gone, the
// function is dropped.
void BTLECentralController::runOnMain(std::function<void()> fn) {
    if (pf::isMainThread()) {
        fn();
        return;
    }
    if (auto loop = loop_.lock()) loop->post(std::move(fn));
}

// The handler will run on the main loop. Nothing here takes mutex_, so the methods that hold it
// can start timers. Without a loop the result is an empty task and the time-out does not come.
pf::ScheduledTask BTLECentralController::timer(double seconds, void (BTLECentralController::*handler)()) {
    auto loop = loop_.lock();
    if (!loop) return {};
    return loop->after(pf::Seconds(seconds), pf::weakBind(this, handler));
}

// ---- helpers

std::string BTLECentralController::getUUID(const PeripheralPtr& peripheral) {
    return peripheral ? peripheral->identifier() : std::string();
}

// The address is the tail of the manufacturer data: from the eight bytes 01 02 AA BB CC DD EE 0F
// it takes AA BB CC DD EE 0F. Data of six bytes or fewer comes back unchanged, so the result can
// be shorter than an address.
pf::Bytes BTLECentralController::getMacIPFromManuData(const pf::Bytes& manufacturerData) {
    if (manufacturerData.size() <= 6) return manufacturerData;
    return pf::Bytes(manufacturerData.end() - 6, manufacturerData.end());
}

// Gives the form that handleSystemConnected compares with the start of a peripheral's name. For
// AA:BB:CC:DD:EE:0f the last five characters are EE:0f, which become EE0F. A text of fewer than
// five characters is used whole.
std::string BTLECentralController::getMacIpLast2Byte(const std::string& macIP) {
    if (macIP.size() < 5) return pf::text::toUpperAscii(removeColons(macIP));
    return pf::text::toUpperAscii(removeColons(macIP.substr(macIP.size() - 5)));
}

// Turns six groups parted by colons into bytes in the order written, the order in which
// didDiscover and confirmPeerLocked compare them with the band's own data.
std::optional<std::array<std::uint8_t, 6>> BTLECentralController::parseMacIP(const std::string& macIP) {
    const auto groups = pf::text::split(macIP, ":");
    if (groups.size() != 6) return std::nullopt;
    // Safe form: a group that is not one or two hexadecimal digits makes no address (it read as 0 before, and the
    // link looked for a band that is not there).
    std::array<std::uint8_t, 6> bytes{};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::string& group = groups[i];
        if (group.empty() || group.size() > 2 ||
            !std::all_of(group.begin(), group.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
            return std::nullopt;
        // The checks above leave one or two hexadecimal digits, so the value is at most FF and
        // fits a byte. Both "a" and "0A" give 10.
        bytes[i] = static_cast<std::uint8_t>(std::strtoul(group.c_str(), nullptr, 16));
    }
    return bytes;
}

// ---- link state

void BTLECentralController::setState(std::int32_t state) {
    mainSequence_.check("BTLECentralController::setState");
    const std::int32_t old = state_.load();
    // Asking for the present state again is silent, so callers may set a state repeatedly, as
    // didDiscoverCharacteristics does for each service, without observers hearing it twice.
    if (old == state) return;
    diagnostic("BLEStateChange: Old-> " + std::to_string(old) + ", New->" + std::to_string(state));
    state_ = state;
    std::weak_ptr<BLECentralControllerDelegate> observer;
    {
        std::lock_guard lock(mutex_);
        observer = BLEUIDelegate_;
    }
    // These observers run right here on the main loop, after the lock is released, so they may
    // call methods that take mutex_.
    stateObservers_.notify(state);
    // The delegate is told later, on the callback queue, and gets the state as it is then. If the
    // link goes from connecting to connected before the queue runs, both calls report connected.
    callbackQueue_->async(pf::weakly(this, [observer](BTLECentralController& self) {
        if (auto o = observer.lock()) o->BLEConnect1State1Change(self.state_.load());
    }));
}

pf::Subscription BTLECentralController::observeState(std::function<void(std::int32_t state)> observer) {
    return stateObservers_.add(std::move(observer));
}

// Reports an outcome, as opposed to each step: the link ready, failed, timed out, lost or switched
// off. The delegate is called directly on the main loop, the connect callback on the callback
// queue. Callers must not hold mutex_.
void BTLECentralController::update() {
    mainSequence_.check("BTLECentralController::update");
    std::shared_ptr<BLECentralControllerDelegate> observer;
    {
        std::lock_guard lock(mutex_);
        observer = BLEUIDelegate_.lock();
    }
    if (observer) observer->BLEConnect1ionUpdate(state_.load());
    callbackQueue_->async(pf::weakly(this, [](BTLECentralController& self) {
        ConnectCallback callback;
        {
            std::lock_guard lock(self.mutex_);
            // Copied and not moved: the callback stays in place and is called again at each later
            // update, until another connectDeviceByMacIP replaces it. It must therefore bear more
            // than one call.
            callback = self.connectCallback_;
        }
        if (callback) callback(self.state_.load());
    }));
}

// False means only that the address could not be read, and then nothing has changed. True means
// the attempt is under way or posted to the main loop; its outcome reaches the callback through
// update. The callback replaces the one of an earlier connection.
bool BTLECentralController::connectDeviceByMacIP(const std::string& macIP, ConnectCallback callback) {
    auto address = parseMacIP(macIP);
    if (!address) return false;
    {
        std::lock_guard lock(mutex_);
        connectCallback_ = std::move(callback);
        // Commands queued for an earlier connection end here, without completion.
        mCmdQueue_.clear();
    }
    runOnMain(pf::weakly(this, [macIP, address = *address](BTLECentralController& self) {
        {
            std::lock_guard lock(self.mutex_);
            // Started before the radio's state is looked at, so that an attempt made with the
            // radio off also ends in a time-out and an update.
            self.connectionTimer_ = self.timer(self.timing_.connection, &BTLECentralController::BLE_Connection_Timeout);
            self.address_ = address;
            self.macIP_ = macIP;
            // The peripheral identifier remembered for this address, if this band has been
            // confirmed before. With it scan can connect directly, without waiting for an
            // advertisement.
            self.mUUID_ = BTLEBasicTool::getStringByKey(macIP, kBLEMacIPUUIDKey);
        }
        self.centralManager_->stopScan();
        // If the radio is not on yet, nothing more happens here; since macIP_ is now set,
        // didUpdateState starts the scan when the power comes on.
        if (self.centralManager_->state() == pf::ble::ManagerState::PoweredOn) self.scan();
    }));
    return true;
}

// Looks for the band in three ways at once: by advertisements, by its remembered identifier, and
// among the peripherals the system already holds connected, which may not be advertising. The
// first match wins, because connect ignores further ones while a connection is being made.
void BTLECentralController::scan() {
    mainSequence_.check("BTLECentralController::scan");
    setState(BLEStateScanning);
    std::optional<std::string> known;
    {
        std::lock_guard lock(mutex_);
        connectionTimer_ = timer(timing_.connection, &BTLECentralController::BLE_Connection_Timeout);
        known = mUUID_;
    }
    // The scan stays on while a remembered peripheral is being tried, and didConnect stops it.
    centralManager_->scanForPeripherals({kBandServiceUUID});
    if (known && !known->empty()) {
        auto peripherals = centralManager_->retrievePeripherals({*known});
        diagnostic("peripherals Count=" + std::to_string(peripherals.size()));
        for (const auto& p : peripherals) {
            if (p->identifier() == *known) {
                // Counts as confirmed, because an identifier is saved only for a peer whose
                // address has been verified.
                connect(p, true);
                break;
            }
        }
    }
    handleSystemConnected(centralManager_->retrieveConnectedPeripherals({kBandServiceUUID}));
}

// Serves both the device list and the link: each peripheral with a remembered address is reported
// to the scan callback, up to the first one that is taken for the link, where the loop ends.
void BTLECentralController::handleSystemConnected(const std::vector<PeripheralPtr>& peripherals) {
    mainSequence_.check("BTLECentralController::handleSystemConnected");
    for (const auto& p : peripherals) {
        ScanCallback scanCallback;
        std::optional<std::string> macIP, known;
        {
            // The fields are copied out so that the lock is free during the callback and during
            // connect, which takes mutex_ itself.
            std::lock_guard lock(mutex_);
            scanCallback = scanCallback_;
            macIP = macIP_;
            known = mUUID_;
        }
        // These peripherals come without an advertisement, so the remembered address stands in for
        // the manufacturer data. It is text without colons here, while didDiscover passes bytes
        // under the same key; a scan callback must handle both.
        if (auto address = BTLEBasicTool::getKeyByString(p->identifier(), kBLEMacIPUUIDKey); address && scanCallback)
            scanCallback(p, pf::Dict{{kCBAdvDataManufacturerData, removeColons(*address)}});
        // The name is tried only when no identifier is remembered for the address; with one, only
        // the exact peripheral below will do.
        if (!known || known->empty()) {
            const auto name = p->name();
            if (name && macIP && !isRejected(p->identifier())) {
                // The part before the first dash: "EE0F-1" gives "EE0F", which fits an address
                // ending in EE:0F. In a name without a dash, find returns npos and the whole name
                // is compared.
                const std::string prefix = name->substr(0, name->find('-'));
                if (prefix == getMacIpLast2Byte(*macIP)) {
                    // Matched by name only: a candidate, remembered once its band information confirms it.
                    connect(p, false);
                    return;
                }
            }
        }
        if (known && p->identifier() == *known) {
            connect(p, true);
            return;
        }
    }
}

// Scans to list bands for the caller. The callback stays set until the next manualScan, so scans
// made for a later connection report to it as well.
void BTLECentralController::manualScan(ScanCallback callback) {
    runOnMain(pf::weakly(this, [callback = std::move(callback)](BTLECentralController& self) {
        {
            std::lock_guard lock(self.mutex_);
            // Clears the address sought before, so that an advertisement from that band no longer
            // matches it while the list is being made.
            self.address_ = {};
            self.scanCallback_ = callback;
        }
        self.setState(BLEStateScanning);
        {
            std::lock_guard lock(self.mutex_);
            self.connectionTimer_ = self.timer(self.timing_.connection, &BTLECentralController::BLE_Connection_Timeout);
        }
        // Uses the second manager, so that stopping the link manager's scan does not end the list.
        self.scanManager_->scanForPeripherals({kBandServiceUUID});
        self.handleSystemConnected(self.centralManager_->retrieveConnectedPeripherals({kBandServiceUUID}));
    }));
}

// Rejections are kept for each address: a peripheral that turned out not to be one band may still
// be tried as another. Takes mutex_, so it must not be called with the lock held.
bool BTLECentralController::isRejected(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    if (!macIP_) return false;
    auto it = rejected_.find(*macIP_);
    return it != rejected_.end() && it->second.count(identifier) > 0;
}

// Returns true when the answer is to be ignored; both ends of the range count as valid. The
// notification handler accepts a span up to ready, since the firmware characteristic's answer may
// come after the reply characteristic's has already made the link ready.
bool BTLECentralController::staleStep(std::int32_t first, std::int32_t last, const char* what) {
    // Mended fault: the same peripheral serves every connection, so the answers to a connection given up half-way
    // (a new connection asked for during its discovery) reached the next one: its notification answer made the new
    // link ready before its services were found, and their late discovery took it back, so that the band's first
    // command failed (a firmware update asked for then ended as not connected). A step is taken only in the state
    // that asked for it.
    const std::int32_t state = state_.load();
    if (state >= first && state <= last) return false;
    diagnostic(std::string("ignored: ") + what + " of an earlier connection (state " + std::to_string(state) + ")");
    return true;
}

// Compares the objects, not their identifiers, so the scan manager's own object for the same band
// does not count. Once mPeripheral_ is reset, every peripheral fails the test and late events fall
// away.
bool BTLECentralController::isCurrent(const Peripheral& peripheral) const {
    std::lock_guard lock(mutex_);
    return mPeripheral_ && mPeripheral_.get() == &peripheral;
}

void BTLECentralController::connect(const PeripheralPtr& found, bool confirmed) {
    mainSequence_.check("BTLECentralController::connect");
    // One attempt at a time: scan, handleSystemConnected and didDiscover can all come upon the
    // same band, and the later finds end here.
    if (state_.load() == BLEStateConnecting) return;
    // Peripherals reported by the device-list scan belong to the scan manager: connect the link manager's own.
    PeripheralPtr peripheral = found;
    if (found->manager() != centralManager_.get()) {
        auto mine = centralManager_->retrievePeripherals({found->identifier()});
        // The link manager does not know this peripheral; nothing has been changed yet, so the
        // search simply goes on.
        if (mine.empty()) return;
        peripheral = mine.front();
    }
    {
        // What belonged to an earlier peer is dropped together with the change of peripheral, so
        // that no command or firmware packet meant for the old link can be written through the new
        // one.
        std::lock_guard lock(mutex_);
        mPeripheral_ = peripheral;
        peerConfirmed_ = confirmed;
        writeCharacteristic_.reset();
        OADCharacteristic_.reset();
        firmwareTx_.clear();
    }
    setState(BLEStateConnecting);
    {
        std::lock_guard lock(mutex_);
        // Starts the time afresh, so the connection gets its full period however long the search
        // took.
        connectionTimer_ = timer(timing_.connection, &BTLECentralController::BLE_Connection_Timeout);
    }
    diagnostic("Connecting to peripheral " + peripheral->identifier() + (confirmed ? "" : " (candidate)"));
    centralManager_->connect(peripheral);
}

// Gives up the link or the attempt and returns to idle. It does not call update; callers that must
// report the outcome do so afterwards, and update then shows idle. Takes mutex_, so the lock must
// be free.
void BTLECentralController::cleanup() {
    mainSequence_.check("BTLECentralController::cleanup");
    PeripheralPtr peripheral;
    {
        std::lock_guard lock(mutex_);
        connectionTimer_.cancel();
        // Without an address, a later power-on does not start a scan, and a didConnect that still
        // arrives goes no further than the connected state.
        macIP_.reset();
        peripheral = mPeripheral_;
    }
    diagnostic("cleanup,peripheral=" + (peripheral ? peripheral->identifier() : std::string("(null)")));
    setState(BLEStateIdle);
    if (!peripheral) return;
    if (peripheral->state() == Peripheral::State::Connected) {
        if (peripheral->services().empty()) return;
        for (const auto& service : peripheral->services())
            for (const auto& c : service->characteristics())
                if (c->uuid() == kBandReplyUUID && c->isNotifying()) peripheral->setNotifyValue(false, c);
        // mPeripheral_ is left set on purpose: didDisconnect checks it with isCurrent, and would
        // ignore the event that finishes this step if it were already gone.
        centralManager_->cancelPeripheralConnection(peripheral);
        return;
    }
    // There is no established link whose disconnect event could clear the peripheral later, so it
    // is forgotten now. Left set, it would make didDiscover pass over every further advertisement.
    std::lock_guard lock(mutex_);
    mPeripheral_.reset();
}

// Ends a stage that took too long; scan, connect and didConnect each restart the timer for theirs.
// Only a link past the connecting state is cleaned up. Before that, the address and the state stay
// as they are, and update reports that state to the caller.
void BTLECentralController::BLE_Connection_Timeout() {
    mainSequence_.check("BTLECentralController::BLE_Connection_Timeout");
    diagnostic(" timeout, state->" + std::to_string(state_.load()));
    {
        std::lock_guard lock(mutex_);
        connectionTimer_.cancel();
    }
    centralManager_->stopScan();
    if (state_.load() > BLEStateConnecting) cleanup();
    update();
}

void BTLECentralController::disconnect() { cleanup(); }

// ---- platform events (main loop)

void BTLECentralController::didUpdateState(CentralManager& manager) {
    mainSequence_.check("BTLECentralController::didUpdateState");
    switch (manager.state()) {
        case pf::ble::ManagerState::PoweredOff:
            diagnostic("BLE OFF");
            setState(BLEStateIdle);
            update();
            break;
        case pf::ble::ManagerState::PoweredOn: {
            diagnostic("BLE ON");
            bool known = false;
            {
                std::lock_guard lock(mutex_);
                known = macIP_.has_value();
            }
            // Picks up a connection that was asked for while the radio was off. Without an address
            // nobody is waiting for a band, and no scan starts.
            if (known) scan();
            break;
        }
        case pf::ble::ManagerState::Unsupported: diagnostic("BLE NOT SUPPORTED"); break;
        case pf::ble::ManagerState::Resetting:
        case pf::ble::ManagerState::Unauthorized: break;
        default: diagnostic("NOT RECOGNIZED"); break;
    }
}

// First reports the advertisement to the device list, then decides whether it is the band sought.
// The two are independent: with a peripheral already chosen for the link, the list is still
// served.
void BTLECentralController::didDiscover(CentralManager&, const PeripheralPtr& peripheral,
                                        const pf::ble::Advertisement& advertisement, int rssi) {
    mainSequence_.check("BTLECentralController::didDiscover");
    const pf::Dict dict = advertisementDictionary(advertisement);
    ScanCallback scanCallback;
    std::shared_ptr<BLECentralControllerDelegate> observer;
    std::array<std::uint8_t, 6> address{};
    std::string macText;
    {
        // A snapshot, so that the callback and the delegate below run without the lock and may
        // call back into this object.
        std::lock_guard lock(mutex_);
        scanCallback = scanCallback_;
        observer = BLEUIDelegate_.lock();
        address = address_;
        macText = macIP_.value_or("(null)");
    }
    if (scanCallback && advertisement.manufacturerData) scanCallback(peripheral, dict);
    {
        std::lock_guard lock(mutex_);
        // Looked up after the scan callback and not with the snapshot, since the callback itself
        // may have started a connection.
        if (mPeripheral_) return;
    }
    if (observer) observer->BleFindPeripheral(peripheral, dict);
    const std::string name = peripheral->name().value_or("(null)");
    diagnostic("Discovered Name= " + name + " at RSSI= " + std::to_string(rssi) + ",macIP= " + macText);
    bool confirmed = false;
    // With manufacturer data, the last six bytes must equal the address sought, and a match counts
    // as confirmed. For AA:BB:CC:DD:EE:0F the data must end in AA BB CC DD EE 0F. Without it the
    // peripheral is known only to offer the band's service, so it is tried as a candidate unless
    // it was rejected for this address before.
    if (advertisement.manufacturerData) {
        const pf::Bytes& data = *advertisement.manufacturerData;
        // Shorter data cannot hold an address, and the iterator six before the end would lie
        // outside the buffer.
        if (data.size() < 6) return;
        if (!std::equal(address.begin(), address.end(), data.end() - 6)) return;
        confirmed = true;
    } else if (isRejected(peripheral->identifier())) {
        return;
    }
    diagnostic("------>>>>>>find the ble target, Name= " + name + " at RSSI= " + std::to_string(rssi) +
               ",macIP= " + macText);
    centralManager_->stopScan();
    connect(peripheral, confirmed);
}

void BTLECentralController::didConnect(CentralManager&, const PeripheralPtr& peripheral) {
    mainSequence_.check("BTLECentralController::didConnect");
    if (!isCurrent(*peripheral)) return;
    centralManager_->stopScan();
    setState(BLEStateConnected);
    std::optional<std::string> macIP;
    bool confirmed = false;
    {
        std::lock_guard lock(mutex_);
        macIP = macIP_;
        confirmed = peerConfirmed_;
        // A new link: no frame under way, nothing learned about the band's replies yet.
        assembler_.reset();
        // Whether replies can be filtered by sequence number is learned anew on each link, since
        // the peer may be a different one.
        peerEchoesSequence_ = false;
        echoedSequence_.reset();
    }
    // cleanup has cleared the address while the connection was being made: nobody wants this link
    // any more, so discovery does not begin.
    if (!macIP) return;
    // Only a confirmed peer is remembered here; a candidate is saved by confirmPeerLocked once its
    // reply has proved the address.
    if (confirmed) BTLEBasicTool::saveStringByKey(peripheral->identifier(), *macIP, kBLEMacIPUUIDKey);
    {
        std::lock_guard lock(mutex_);
        connectionTimer_ = timer(timing_.connection, &BTLECentralController::BLE_Connection_Timeout);
    }
    // Must come before the discovery, whose answers arrive through this delegate.
    peripheral->setDelegate(std::weak_ptr<pf::ble::PeripheralDelegate>(shared_from_this()));
    diagnostic("Peripheral Connected,peripheral=" + peripheral->identifier());
    peripheral->discoverServices();
}

void BTLECentralController::didFailToConnect(CentralManager&, const PeripheralPtr& peripheral,
                                             const std::optional<pf::Error>& error) {
    mainSequence_.check("BTLECentralController::didFailToConnect");
    if (!isCurrent(*peripheral)) return;
    diagnostic("Failed to connect to " + peripheral->identifier() + ". (" + (error ? error->message : "") + ")");
    // Comes before update, so that the connect callback is told idle and not connecting.
    cleanup();
    update();
}

// Reached both when the link is lost and when cleanup has cancelled it. The command in flight is
// not completed here: its next chunk finds the link not ready, or its write or reply time-out ends
// it. The address stays unless cleanup cleared it.
void BTLECentralController::didDisconnect(CentralManager&, const PeripheralPtr& peripheral,
                                          const std::optional<pf::Error>&) {
    mainSequence_.check("BTLECentralController::didDisconnect");
    if (!isCurrent(*peripheral)) return;
    {
        std::lock_guard lock(mutex_);
        mPeripheral_.reset();
        writeCharacteristic_.reset();
        OADCharacteristic_.reset();
        firmwareTx_.clear();
    }
    diagnostic("Peripheral Disconnected");
    setState(BLEStateIdle);
    update();
}

void BTLECentralController::didDiscoverServices(Peripheral& peripheral, const std::optional<pf::Error>& error) {
    mainSequence_.check("BTLECentralController::didDiscoverServices");
    if (!isCurrent(peripheral) || staleStep(BLEStateConnected, BLEStateConnected, "services")) return;
    diagnostic("service count=" + std::to_string(peripheral.services().size()) +
               ",error= " + (error ? error->message : "(null)"));
    if (error || peripheral.services().empty()) {
        cleanup();
        update();
        return;
    }
    setState(BLEStateServicesDiscovered);
    // Each service is asked separately, so didDiscoverCharacteristics answers once for each of
    // them.
    for (const auto& service : peripheral.services()) peripheral.discoverCharacteristics(service);
}

// When a second service answers, the first has already moved the state on, so both the services
// and the characteristics state are accepted here.
void BTLECentralController::didDiscoverCharacteristics(Peripheral& peripheral, pf::ble::Service& service,
                                                       const std::optional<pf::Error>& error) {
    mainSequence_.check("BTLECentralController::didDiscoverCharacteristics");
    if (!isCurrent(peripheral) ||
        staleStep(BLEStateServicesDiscovered, BLEStateCharacteristicsDiscovered, "characteristics"))
        return;
    diagnostic("Characteristics count=" + std::to_string(service.characteristics().size()) +
               ",error= " + (error ? error->message : "(null)"));
    if (error) {
        cleanup();
        update();
        return;
    }
    setState(BLEStateCharacteristicsDiscovered);
    for (const auto& c : service.characteristics()) {
        diagnostic("char : " + c->uuid());
        // Only this characteristic's notification answer makes the link ready, since without it no
        // reply could be received. The command characteristic is just kept for writing, and the
        // firmware one is both written to and listened to.
        if (c->uuid() == kBandReplyUUID) {
            peripheral.setNotifyValue(true, c);
        } else if (c->uuid() == kBandCommandUUID) {
            std::lock_guard lock(mutex_);
            writeCharacteristic_ = c;
        } else if (c->uuid() == kBandFirmwareUUID) {
            peripheral.setNotifyValue(true, c);
            std::lock_guard lock(mutex_);
            OADCharacteristic_ = c;
        }
    }
}

void BTLECentralController::didUpdateNotificationState(Peripheral& peripheral, Characteristic& characteristic,
                                                       const std::optional<pf::Error>& error) {
    mainSequence_.check("BTLECentralController::didUpdateNotificationState");
    if (!isCurrent(peripheral) || staleStep(BLEStateCharacteristicsDiscovered, BLEStateReady, "notification state"))
        return;
    if (error) diagnostic("Error changing notification state: " + error->message);
    const bool isReply = characteristic.uuid() == kBandReplyUUID;
    if (!isReply) diagnostic("characteristic.UUID mismatch, UUID= " + characteristic.uuid());
    if (characteristic.isNotifying()) {
        {
            std::lock_guard lock(mutex_);
            connectionTimer_.cancel();
        }
        if (isReply) {
            // The state changes before update, so that a connect callback that sends a command at
            // once finds the link ready and BLE_Send_Cmd accepts it.
            setState(BLEStateReady);
            update();
            // Taken only now, because update locks mutex_ itself.
            std::lock_guard lock(mutex_);
            signalLocked();
        }
    } else if (isReply) {
        // With notifications off, no command could get its reply, so the link is given up rather
        // than kept half usable.
        diagnostic("Notification stopped on " + characteristic.uuid() + ".  Disconnecting");
        cleanup();
        update();
    }
}

// ---- pipeline

std::size_t BTLECentralController::queuedCount() const {
    std::lock_guard lock(mutex_);
    // Waiting commands only; the one in flight has already left the queue.
    return mCmdQueue_.size();
}

// False means the link is not ready: the command was not queued and its completion will not be
// called, so the caller must deal with it. A null item on a ready link is accepted and does
// nothing. An immediate command goes ahead of the waiting ones but does not interrupt the one in
// flight.
bool BTLECentralController::BLE_Send_Cmd(const CmdItemPtr& item, bool Immdeiate) {
    if (state_.load() != BLEStateReady) return false;
    if (!item) return true;
    std::lock_guard lock(mutex_);
    if (Immdeiate)
        mCmdQueue_.push_front(item);
    else
        mCmdQueue_.push_back(item);
    signalLocked();
    return true;
}

void BTLECentralController::wakeupQueue() {
    std::lock_guard lock(mutex_);
    signalLocked();
}

// Stops the worker for good: nothing here clears the flag again. Commands still waiting stay in
// the queue and are not completed.
void BTLECentralController::uninitQueue() {
    std::lock_guard lock(mutex_);
    mbThreadQuit_ = true;
    signalLocked();
}

// Call with mutex_ held. The step is only posted, so it cannot run inside the caller's lock. An
// extra signal does no harm, because step decides from the shared fields what there is to do and
// may find nothing.
void BTLECentralController::signalLocked() {
    if (!worker_) return;
    worker_->async(pf::weakBind(this, &BTLECentralController::step));
}

std::string BTLECentralController::frameForLog(const pf::Bytes& frame, std::uint8_t opcode) const {
    if (opcode != kCardOpcode) return bytesString(frame);
    // A card command's data stays out of the console, as out of the command log.
    return loggedReply(opcode, frame, true);
}

// The worker: takes the next command while the link is ready, and carries the one in flight chunk by chunk.
void BTLECentralController::step() {
    workerSequence_.check("BTLECentralController::step");
    // One pass does a single piece of work and returns, without waiting. Progress lives in
    // sending_, awaitingAck_, bWaitingBleDataResponse_ and sendData_pointer_; whatever changes
    // these calls signalLocked to get the next pass.
    std::unique_lock lock(mutex_);
    if (mbThreadQuit_) {
        diagnostic("thread quit");
        return;
    }
    // A command is under way. The pass leaves it alone while a chunk is unacknowledged, writes the
    // next chunk if some are left, and otherwise leaves it until the reply wait is over. Only then
    // is the next command taken.
    if (sending_) {
        if (awaitingAck_) return;
        // An offset of -1 marks a command that has completed or been given up: its remaining
        // chunks are not written.
        if (sendData_pointer_ != -1 && mCurCmd_ && sendData_pointer_ < static_cast<std::int64_t>(mCurCmd_->cmdData().size())) {
            writeNextChunkLocked(lock);
            return;
        }
        if (sendData_pointer_ == -1) diagnostic("thread: (sendData_pointer == -1)");
        if (bWaitingBleDataResponse_) return;
        sending_ = false;
    }
    // A copy re-queued after a write failure whose command has meanwhile completed is not sent again.
    std::erase_if(mCmdQueue_, [](const CmdItemPtr& item) { return item->isFinished(); });
    if (mCmdQueue_.empty()) {
        diagnostic("thread: (mCmdQueue.count ==0)");
        return;
    }
    auto next = mCmdQueue_.end();
    if (state_.load() == BLEStateReady) {
        if (peerConfirmed_) {
            next = mCmdQueue_.begin();
        } else {
            // A candidate peer gets the band information request only; the other commands wait for its answer.
            next = std::find_if(mCmdQueue_.begin(), mCmdQueue_.end(),
                                [](const CmdItemPtr& item) { return item->opcode() == kBandInfoOpcode; });
            // With none asked for, nothing can confirm the peer: they fail now instead of waiting for ever.
            if (next == mCmdQueue_.end()) {
                // Failing them gives each its completion. Left waiting, they would depend on a
                // band information request that nobody has queued.
                failQueuedLocked("thread: not written to an unconfirmed peer");
                return;
            }
        }
    }
    // Commands wait but the link is not ready. The pass looks again after the poll interval, and
    // the flag keeps repeated signals from piling up several polls.
    if (next == mCmdQueue_.end()) {
        if (!pollScheduled_) {
            pollScheduled_ = true;
            worker_->asyncAfter(pf::Seconds(timing_.poll), pf::weakly(this, [](BTLECentralController& self) {
                {
                    std::lock_guard lock(self.mutex_);
                    self.pollScheduled_ = false;
                }
                // Called after the lock above is released, since step takes it again.
                self.step();
            }));
        }
        return;
    }
    // Kept before the erase, which makes the iterator invalid.
    mCurCmd_ = *next;
    mCmdQueue_.erase(next);
    sending_ = true;
    awaitingAck_ = false;
    sendData_pointer_ = 0;
    bWaitingBleDataResponse_ = false;
    diagnostic("thread: len =" + std::to_string(mCurCmd_->cmdData().size()) +
               ", send data: " + frameForLog(mCurCmd_->cmdData(), mCurCmd_->opcode()) +
               ", retry = " + std::to_string(mCurCmd_->retry()));
    writeNextChunkLocked(lock);
}

// Call with mutex_ held. When a chunk is written the lock is released before returning, so the
// caller must not touch shared fields afterwards. With a chunk size of 20, for example, a frame of
// 44 bytes would go out as 20, 20 and 4.
void BTLECentralController::writeNextChunkLocked(std::unique_lock<std::mutex>& lock) {
    const pf::Bytes& frame = mCurCmd_->cmdData();
    const auto begin = static_cast<std::size_t>(sendData_pointer_);
    const std::size_t length = std::min(kChunkSize, frame.size() - begin);
    auto peripheral = mPeripheral_;
    auto characteristic = writeCharacteristic_;
    if (state_.load() != BLEStateReady || !characteristic || !peripheral) {
        // The chunk cannot be written: as a failed write.
        requeueOrFailLocked(BLECmd_State_TXD_BLE_ERR, true);
        return;
    }
    pf::Bytes chunk(frame.begin() + static_cast<std::ptrdiff_t>(begin),
                    frame.begin() + static_cast<std::ptrdiff_t>(begin + length));
    writeTimer_ = timer(timing_.write, &BTLECentralController::SendingBLEDataTimer);
    // Moved on before the write is acknowledged. That loses nothing: a failed write sets the
    // offset to -1, and a retry starts again from the first byte.
    sendData_pointer_ += static_cast<std::int64_t>(length);
    const bool last = sendData_pointer_ >= static_cast<std::int64_t>(frame.size());
    // The reply may arrive before the last chunk's acknowledgement, so the assembler is emptied
    // and the reply wait and its timer are set up before the write. The command then waits for the
    // reply and not for the acknowledgement.
    if (last) {
        assembler_.reset();
        bWaitingBleDataResponse_ = true;
        awaitingAck_ = false;
        diagnostic("thread: waiting recieve data");
        replyTimer_ = timer(timing_.reply, &BTLECentralController::WaitingBLEDataTimer);
    } else {
        awaitingAck_ = true;
        diagnostic("thread: waiting sending " + std::to_string(length) + " bytes");
    }
    // Released before calling into the platform, whose events come back to handlers that take
    // mutex_.
    lock.unlock();
    peripheral->writeValue(chunk, characteristic, pf::ble::WriteType::WithResponse);
}

// The single way a command ends; call with mutex_ held. If finish reports that this call did not
// end it, nothing more happens, so a time-out and a reply that both get here do not complete it
// twice. The callback is posted, not called, because the lock is held.
void BTLECentralController::completeLocked(const CmdItemPtr& item, std::uint32_t status, std::optional<pf::Bytes> data) {
    if (!item) return;
    bool ended = false;
    auto callback = item->finish(ended);
    if (!ended) return;
    // failQueuedLocked also ends commands that were never started, and those must not disturb the
    // progress of the one in flight.
    if (item == mCurCmd_) {
        // Its remaining chunks are not written, and nothing more is awaited for it.
        sendData_pointer_ = -1;
        awaitingAck_ = false;
        bWaitingBleDataResponse_ = false;
        writeTimer_.cancel();
        replyTimer_.cancel();
    }
    if (callback) callbackQueue_->async([callback, status, data = std::move(data)] { callback(status, data); });
}

// Ends every waiting command as a failed write, each with its completion. The command in flight is
// not in the queue and is not touched.
void BTLECentralController::failQueuedLocked(const char* why) {
    std::deque<CmdItemPtr> queued;
    queued.swap(mCmdQueue_);
    if (!queued.empty()) diagnostic(why);
    for (const auto& item : queued) completeLocked(item, BLECmd_State_TXD_BLE_ERR, std::nullopt);
}

// Handles a chunk that was refused (writeError) or not acknowledged in time. After a refusal no
// reply is expected. After a time-out on the last chunk the band may have received it all, so the
// reply wait goes on: if the reply comes, it completes the command and step throws the re-queued
// copy away. Call with mutex_ held.
void BTLECentralController::requeueOrFailLocked(std::uint32_t finalStatus, bool writeError) {
    const char* name = finalStatus == BLECmd_State_TXD_Timeout ? "SendingBLEDataTimer" : "BLETxDDataError";
    sendData_pointer_ = -1;
    awaitingAck_ = false;
    if (writeError) {
        bWaitingBleDataResponse_ = false;
        replyTimer_.cancel();
    }
    if (!mCurCmd_ || mCurCmd_->isFinished()) {
        signalLocked();
        return;
    }
    // A frame cut off half-way by a lost link cannot be finished on it, and the next connection empties the
    // queue without completing what waits there: it ends now, as a failed write, instead of being re-queued.
    const bool cutOff = !bWaitingBleDataResponse_ && state_.load() != BLEStateReady;
    // A command that starts with a retry count of 0 would, with a limit of 2, be written three
    // times at most. It goes back to the front so that it keeps its place before the commands
    // queued after it.
    if (mCurCmd_->retry() < kMaxRetry && !cutOff) {
        mCurCmd_->setRetry(mCurCmd_->retry() + 1);
        mCmdQueue_.push_front(mCurCmd_);
        diagnostic(std::string("thread: ") + name + " 2");
    } else {
        completeLocked(mCurCmd_, cutOff ? BLECmd_State_TXD_BLE_ERR : finalStatus, std::nullopt);
        diagnostic(std::string("thread: ") + name + " 1");
    }
    signalLocked();
}

// No acknowledgement came for the chunk in time. The wait for a reply is left as it is, hence
// false.
void BTLECentralController::SendingBLEDataTimer() {
    mainSequence_.check("BTLECentralController::SendingBLEDataTimer");
    std::lock_guard lock(mutex_);
    writeTimer_.cancel();
    requeueOrFailLocked(BLECmd_State_TXD_Timeout, false);
}

void BTLECentralController::didWriteValue(Peripheral& peripheral, Characteristic&, const std::optional<pf::Error>& error) {
    mainSequence_.check("BTLECentralController::didWriteValue");
    if (!isCurrent(peripheral)) return;
    std::lock_guard lock(mutex_);
    writeTimer_.cancel();
    if (error) {
        diagnostic("error= " + error->message);
        requeueOrFailLocked(BLECmd_State_TXD_BLE_ERR, true);
        return;
    }
    // Lets step write the next chunk. After the last one step finds the reply still awaited and
    // does nothing, so an acknowledgement alone does not complete a command.
    awaitingAck_ = false;
    signalLocked();
}

// Ends the command in flight with a receive error and does not retry it. Takes mutex_ itself, so
// it must be called without the lock.
void BTLECentralController::BLERxDDataError() {
    std::lock_guard lock(mutex_);
    diagnostic("thread: BLERxDDataError");
    bWaitingBleDataResponse_ = false;
    assembler_.reset();
    replyTimer_.cancel();
    completeLocked(mCurCmd_, BLECmd_State_RXD_BLE_ERR, std::nullopt);
    signalLocked();
}

// The frame was written but no complete reply came. Unlike a write time-out, this ends the command
// at once with a time-out status; what was received so far is discarded, so that it cannot mix
// with the next reply.
void BTLECentralController::WaitingBLEDataTimer() {
    mainSequence_.check("BTLECentralController::WaitingBLEDataTimer");
    std::lock_guard lock(mutex_);
    if (mCurCmd_) diagnostic("reply timed out: " + frameForLog(mCurCmd_->cmdData(), mCurCmd_->opcode()));
    bWaitingBleDataResponse_ = false;
    assembler_.reset();
    completeLocked(mCurCmd_, BLECmd_State_RXD_Timeout, std::nullopt);
    signalLocked();
}

void BTLECentralController::didUpdateValue(Peripheral& peripheral, Characteristic& characteristic,
                                           const pf::Result<pf::Bytes>& value) {
    mainSequence_.check("BTLECentralController::didUpdateValue");
    if (!isCurrent(peripheral)) return;
    if (!value) {
        diagnostic("Error= " + value.error().message);
        BLERxDDataError();
        return;
    }
    if (characteristic.uuid() == kBandReplyUUID)
        receiveReply(*value);
    else if (characteristic.uuid() == kBandFirmwareUUID)
        receiveFirmwareAnswer(*value);
}

// Feeds one notification to the assembler and acts on what it makes of it. cleanup, update and the
// delegate's call need the lock free, so the block under the lock only notes them in the locals
// above it.
void BTLECentralController::receiveReply(const pf::Bytes& bytes) {
    std::shared_ptr<BLECentralControllerDelegate> pushObserver;
    pf::Bytes push;
    bool cleanUp = false;
    {
        std::lock_guard lock(mutex_);
        const std::uint8_t opcode = mCurCmd_ ? mCurCmd_->opcode() : 0;
        if (opcode != kCardOpcode)
            diagnostic("UUID=" + std::string(kBandReplyUUID) + "; data: " + bytesString(bytes));
        const bool wasReceiving = assembler_.isReceiving();
        // A push from the band may come while a reply is awaited. It is no answer, so the waiting
        // command gets its reply time afresh.
        if (!wasReceiving && !bytes.empty() && bytes[0] == kBandPushStart && bWaitingBleDataResponse_)
            replyTimer_ = timer(timing_.reply, &BTLECentralController::WaitingBLEDataTimer);
        BandAssembly got = assembler_.feed(bytes);
        switch (got.kind) {
            case BandAssembly::Kind::Ignored: return;
            case BandAssembly::Kind::Push:
                if (!got.pushValid) return;
                diagnostic("BLEDataPush: " + bytesString(got.data));
                pushObserver = BLEDevDelegate_.lock();
                push = std::move(got.data);
                break;
            case BandAssembly::Kind::Progress:
                if (got.began) diagnostic("thread: begin recieved data, len = " + std::to_string(bytes.size()));
                // The reply time runs from piece to piece: a long reply may take longer than
                // timing_.reply in all, as long as no single gap does.
                replyTimer_.cancel();
                if (bWaitingBleDataResponse_) replyTimer_ = timer(timing_.reply, &BTLECentralController::WaitingBLEDataTimer);
                return;
            case BandAssembly::Kind::Complete: {
                replyTimer_.cancel();
                const bool ok = got.status == BLECmd_State_OK;
                const std::string shown = loggedReply(opcode, got.data, !ok);
                diagnostic(ok ? "BLECmdCompleted: " + shown : "BLECmdCompleted: chksum error: " + shown);
                // A reply that comes after its command has timed out or failed ends here, so it
                // cannot be taken for the answer to another.
                if (!bWaitingBleDataResponse_ || !mCurCmd_ || mCurCmd_->isFinished()) {
                    diagnostic("reply dropped: no command awaits one");
                    return;
                }
                // The band is taken to echo sequence numbers once two replies in a row, to commands of different
                // numbers, carried their command's number: a band that answers with a constant byte matches one
                // command by chance at most, and its replies are never filtered.
                if (ok && !peerEchoesSequence_) {
                    // If commands 5 and 6 are answered with 5 and 6, the first match stores 5 and
                    // the second, being different, turns the filter on. A band that always answers
                    // 5 matches the first, misses the second and clears the memory. The same
                    // number twice, as after a retry, proves nothing.
                    if (got.sequence == mCurCmd_->sequence()) {
                        if (echoedSequence_ && *echoedSequence_ != got.sequence) peerEchoesSequence_ = true;
                        echoedSequence_ = got.sequence;
                    } else {
                        echoedSequence_.reset();
                    }
                }
                if (ok && peerEchoesSequence_ && got.sequence != mCurCmd_->sequence()) {
                    diagnostic("reply dropped: sequence " + std::to_string(got.sequence) + " is not the command's " +
                               std::to_string(mCurCmd_->sequence()));
                    // The command's own reply may still come, so it gets the full time again.
                    replyTimer_ = timer(timing_.reply, &BTLECentralController::WaitingBLEDataTimer);
                    return;
                }
                if (ok && !peerConfirmed_ && mCurCmd_->opcode() == kBandInfoOpcode && !confirmPeerLocked(got.data)) {
                    // The reply was well formed but came from another device, so the command ends
                    // as a receive error. A reply with a wrong checksum does not get here: it
                    // neither confirms nor rejects the peer.
                    completeLocked(mCurCmd_, BLECmd_State_RXD_BLE_ERR, std::nullopt);
                    // What waited for the confirmation is never written to this peer.
                    failQueuedLocked("thread: the peer is not the band");
                    cleanUp = true;
                } else {
                    completeLocked(mCurCmd_, got.status, std::move(got.data));
                }
                bWaitingBleDataResponse_ = false;
                signalLocked();
                break;
            }
        }
    }
    // Both calls take mutex_, which is why they wait until the block above has ended.
    if (cleanUp) {
        cleanup();
        update();
        return;
    }
    if (pushObserver && !push.empty())
        callbackQueue_->async([pushObserver, push] { pushObserver->BleDataPushCallback(push); });
}

// Compares payload bytes 38 to 43 with the address sought, so the payload needs at least 38 + 6 =
// 44 bytes; a shorter one counts as another device. Call with mutex_ held and only for a reply
// whose checksum was right, since a mismatch rejects the peripheral.
bool BTLECentralController::confirmPeerLocked(const pf::Bytes& payload) {
    const bool matches = payload.size() >= kBandInfoAddressOffset + 6 &&
                         std::equal(address_.begin(), address_.end(), payload.begin() + kBandInfoAddressOffset);
    const std::string id = mPeripheral_ ? mPeripheral_->identifier() : std::string();
    if (!matches) {
        diagnostic("peripheral " + id + " is not the band at " + macIP_.value_or("(null)"));
        // From now on isRejected keeps this peripheral from being tried again as a candidate for
        // this address. The set is held in memory only.
        if (macIP_) rejected_[*macIP_].insert(id);
        return false;
    }
    peerConfirmed_ = true;
    diagnostic("peripheral " + id + " confirmed as " + macIP_.value_or("(null)"));
    // Lets the next connection to this address go straight to the peripheral by its identifier.
    if (macIP_ && !id.empty()) BTLEBasicTool::saveStringByKey(id, *macIP_, kBLEMacIPUUIDKey);
    return true;
}

// Sends one firmware packet and waits for one answer. There is a single callback, so a second call
// before the answer replaces the first one's, which is then not called: send the next packet only
// after the completion.
void BTLECentralController::OADTxd(const pf::Bytes& data, std::uint8_t type, OADCallback callback) {
    {
        std::lock_guard lock(mutex_);
        firmwareCallback_ = std::move(callback);
        firmwareTimer_ = timer(timing_.firmware, &BTLECentralController::BleOADTimeoutHandle);
        // Mended fault: a packet for a link that is not there (the band went out of range during an update) was
        // dropped with its completion, so the transfer waited for an answer for ever and the update's box never
        // went. Nothing is written, and the packet is unanswered: its completion comes with the time-out.
        if (state_.load() <= BLEStateCharacteristicsDiscovered || !OADCharacteristic_ || !mPeripheral_ ||
            !peerConfirmed_) {
            diagnostic("type:" + std::to_string(type) + ": no firmware channel, nothing written");
            return;
        }
        pf::Bytes packet;
        // The type goes in front as one byte, so 16 bytes of data make a packet of 17.
        packet.reserve(data.size() + 1);
        packet.push_back(type);
        packet.insert(packet.end(), data.begin(), data.end());
        firmwareTx_.push_back(std::move(packet));
    }
    diagnostic("type:" + std::to_string(type) + ",oadData:" + bytesString(data));
    // Called after the block has released the lock, since on the main thread the flush runs at
    // once and takes it.
    runOnMain(pf::weakBind(this, &BTLECentralController::flushFirmwarePackets));
}

// Writes waiting packets in order until none is left or the peripheral has no room. Each pass
// takes one under the lock and writes it without the lock. These writes are not acknowledged, so
// canSendWriteWithoutResponse is what keeps packets from being sent too fast.
void BTLECentralController::flushFirmwarePackets() {
    mainSequence_.check("BTLECentralController::flushFirmwarePackets");
    for (;;) {
        PeripheralPtr peripheral;
        pf::ble::CharacteristicPtr characteristic;
        pf::Bytes packet;
        {
            std::lock_guard lock(mutex_);
            if (firmwareTx_.empty()) return;
            peripheral = mPeripheral_;
            characteristic = OADCharacteristic_;
            if (!peripheral || !characteristic || state_.load() <= BLEStateCharacteristicsDiscovered) {
                // The link has gone since the packets were queued. They are dropped without a word
                // to the caller, whose completion comes from the firmware timer.
                firmwareTx_.clear();
                return;
            }
            // No room: the rest waits for the peripheral to say it has some.
            if (!peripheral->canSendWriteWithoutResponse()) return;
            packet = std::move(firmwareTx_.front());
            firmwareTx_.pop_front();
        }
        peripheral->writeValue(packet, characteristic, pf::ble::WriteType::WithoutResponse);
    }
}

void BTLECentralController::isReadyToSendWriteWithoutResponse(Peripheral& peripheral) {
    mainSequence_.check("BTLECentralController::isReadyToSendWriteWithoutResponse");
    if (!isCurrent(peripheral)) return;
    // Goes on with the packets that flushFirmwarePackets left when there was no room.
    flushFirmwarePackets();
}

// Any value on the firmware characteristic is taken as the answer to the packet waiting for one; a
// further value with no callback set is ignored.
void BTLECentralController::receiveFirmwareAnswer(const pf::Bytes& bytes) {
    std::lock_guard lock(mutex_);
    firmwareTimer_.cancel();
    if (!firmwareCallback_) return;
    auto callback = std::move(firmwareCallback_);
    // A moved-from std::function has no defined content, so it is emptied explicitly. That must
    // happen before the callback runs, because it may send the next packet and set a new one.
    firmwareCallback_ = nullptr;
    callbackQueue_->async([callback, bytes] { callback(BLECmd_State_OK, bytes); });
}

void BTLECentralController::BleOADTimeoutHandle() {
    mainSequence_.check("BTLECentralController::BleOADTimeoutHandle");
    std::lock_guard lock(mutex_);
    // The answer was handled first and took the callback with it, so a time-out that was already
    // on its way does nothing.
    if (!firmwareCallback_) return;
    auto callback = std::move(firmwareCallback_);
    firmwareCallback_ = nullptr;
    callbackQueue_->async([callback] { callback(BLECmd_State_RXD_Timeout, std::nullopt); });
}

}  // namespace Townpass::band

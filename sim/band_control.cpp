/*
 * Drives a simulated band and the application's own band code against each other: it gives the
 * band records, pairs, syncs, unbinds and updates its firmware, injects faults, and carries the
 * band over from run to run in a file. The long operations return a Procedure at once and reach
 * their end later, through notifications, the hub's callbacks or the `settled` check stored in it.
 * Those callbacks write to the caller's stream by reference, so the stream must outlive them. The
 * band is made on first need by band(), while saving and describing work only with one that
 * exists. keep() names the file, so it must run before save() has anything to write.
 */
#include "sim/band_control.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <utility>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/data/SportData.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/shell/AppDelegate.h"
#include "platform/ble/radio.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/owner_only.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/stored_files.h"
#include "platform/foundation/text.h"
#include "platform/ui/driver.h"
#include "platform/ui/overlays.h"
#include "sim/band_state.h"

using namespace Townpass::shell;

using namespace Townpass;

namespace sim {

namespace {

using Fault = sandbox::SimulatedBand::Fault;
using namespace Townpass::band;

// Both the lookup in fault() and the list of names in its error come from this table, so a new
// entry is accepted and listed at once. "drop-after-credit" is handled apart, because it is set on
// the watch's card and not injected into the band.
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
    // The state arrives as a plain integer, so a value outside these cases is possible and gets
    // words too.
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

SmartBandHandler& hub() { return SmartBandHandler::sharedInstance(); }

// The local midnight `days` days before today's.
double midnightBefore(int days) {
    // Clears the time of day in the device's zone, then takes off 86400 seconds for each day. With
    // 0 the result is today's midnight, with 2 it is 172800 seconds earlier.
    const pf::TimeZone zone = pf::TimeZone::device();
    pf::DateComponents today = pf::components(pf::env().clock().now(), zone);
    today.hour = today.minute = today.second = 0;
    return pf::makeDate(today, zone) - days * 86400.0;
}

// Prints the hub's progress texts while the procedure runs, each change once.
void printProgress(const std::shared_ptr<BandControl::Procedure>& procedure, std::ostream& out) {
    // Shared with the callback, which goes on running after this function has returned.
    auto last = std::make_shared<std::string>();
    procedure->subscriptions.push_back(pf::NotificationCenter::defaultCenter().subscribe(
        kChangeSyncMSGNotification, [&out, last](const pf::Notification& n) {
            const pf::Value* text = n.userInfo.find(kSyncMessageKey);
            const std::string words = text ? text->stringOr() : std::string();
            // A notification without the text counts as empty and is passed over. Only a direct
            // repeat is dropped: the texts A, A, B, A print as A, B, A.
            if (words.empty() || words == *last) return;
            *last = words;
            out << "  " << words << "\n" << std::flush;
        }));
}

}  // namespace

void BandControl::Procedure::end(bool success, std::string words) {
    // The first end stands. Several ways can lead here, such as a notification and a later
    // `settled` check, and a late one must not overwrite the outcome already given.
    if (std::exchange(ended, true)) return;
    ok = success;
    outcome = std::move(words);
}

BandControl& BandControl::shared() { return pf::env().get<BandControl>(); }

// Makes the band on the first call and returns the same one afterwards. It starts without
// advertising, so advertise() must be called before a scan can list it. card_ stays null when the
// key file does not load, which is why the other methods test it before use.
sandbox::SimulatedBand& BandControl::band() {
    if (band_) return *band_;
    band_ = sandbox::SimulatedBand::attach(sandbox::SimulatedBand::Options{.advertising = false});
    // The watch's card shares its load key with the operator of the sandbox program (its fixtures).
    if (auto keys = sandbox::CardKeys::fromFile(TOWNPASS_SANDBOX_FIXTURES "/card/keys.json")) {
        card_ = std::make_shared<sandbox::SecureElement>(*keys);
        card_->install(*band_);
    }
    firmware_ = sandbox::FirmwareReceiver::install(*band_);
    return *band_;
}

void BandControl::history(int days) {
    sandbox::SimulatedBand::History h;
    // Today is one of the days, hence the 1 taken off: with 3 days the history starts at the
    // midnight two days before today's.
    h.firstDay = static_cast<std::uint32_t>(midnightBefore(days - 1));
    h.days = days;
    band().setHistory(h);
    // Nothing from later today.
    const double now = pf::env().clock().now();
    std::erase_if(band().sportRecords(), [now](const auto& r) { return r.start >= now; });
    // Comes after the trimming, so that days() does not expect steps from records the band no
    // longer holds.
    given();
}

void BandControl::week(std::uint32_t seed) {
    // Starts at the midnight seven days before today's. The band's clock is set after the history,
    // so the present time stands whatever the history left there.
    band().setHistory(sandbox::SimulatedBand::week(seed, static_cast<std::uint32_t>(midnightBefore(7))));
    band().info().clock = static_cast<std::uint32_t>(pf::env().clock().now());
    given();
}

void BandControl::given() {
    // Keyed by start time, so a record given again replaces its earlier self and is not counted
    // twice. Records from an earlier history stay in the map even when the band's own list has
    // been replaced, so days() goes on counting them.
    for (const auto& record : band().sportRecords()) given_[record.start] = record;
}

std::vector<BandControl::Day> BandControl::days() const {
    // Keyed by the date as text, year first, so going through the map gives the days in order of
    // time.
    std::map<std::string, std::int64_t> held;
    for (const auto& [start, record] : given_) {
        // The entry is made before the state is looked at, so a day whose records do not count
        // still appears, with 0 steps.
        auto& steps = held[pf::formatDate(start, "yyyy-MM-dd")];
        if (record.state == 1 || record.state == 2) steps += record.steps;
    }
    // A check reads: the day's stored records are summed here, not through the store's day sums, which keep what
    // they sum as the day's summary (a summary of steps alone, which the month view would then trust).
    const auto& store = pf::env().get<SmartBandDBHander>();
    std::vector<Day> out;
    for (const auto& [date, steps] : held) {
        std::int64_t stored = 0;
        for (const auto& row : store.allDataForDate(date)) {
            const std::int64_t state = sportMapInteger(row.find("state"));
            // The same two states count here as in the sum of given records above, or the two
            // figures could not be compared. A record of 300 steps in state 1 and one of 50 in
            // state 3 make 300 on either side.
            if (state == 1 || state == 2) stored += sportMapInteger(row.find("step"));
        }
        out.push_back({date, steps, stored});
    }
    return out;
}

pf::Result<std::shared_ptr<BandControl::Procedure>> BandControl::pair(std::ostream& out) {
    // Both checks come before band() is called, so a refused pairing does not bring a band into
    // being. After them the work runs in stages, each started by the one before: scan, listing,
    // connection, bind, and the reading of the card's number.
    if (!sharedState().isInSmartBandModle) return pf::makeError("the band module is not open (tab 智能手表)");
    if (!hub().curUser) return pf::makeError("no band user yet (sign in, then tab 智能手表)");
    const std::string address = band().macIP();
    auto procedure = std::make_shared<Procedure>();
    procedure->limit = 60;
    printProgress(procedure, out);
    // The device list: the band's address once the scan lists it, as the person picks it.
    const std::weak_ptr<Procedure> weak = procedure;
    // Shared by the listing callback and `expire`: it lets the connection start only once, however
    // often the list is refreshed, and tells `expire` whether the scan is still on. The callbacks
    // hold the procedure weakly because it stores them itself, and a shared pointer would keep it
    // alive in a circle.
    auto found = std::make_shared<bool>(false);
    procedure->subscriptions.push_back(pf::NotificationCenter::defaultCenter().subscribe(
        kRefreshDeviceListNotification, [weak, found, address, &out](const pf::Notification&) {
            auto& h = hub();
            // Only the listed address is put in upper case, so the comparison relies on macIP()
            // giving upper case already. The hub is later handed the address just as it was
            // listed.
            const auto listed = std::find_if(h.dataArray.begin(), h.dataArray.end(), [&](const std::string& a) {
                return pf::text::toUpperAscii(a) == address;
            });
            if (*found || listed == h.dataArray.end() || weak.expired()) return;
            *found = true;
            h.stopSearchingDevices();
            out << "  found the band " << *listed << "\n" << std::flush;
            h.currentMacAddress = *listed;
            // `expire` sets this flag to stop a bind from repeating, so one left over from an
            // earlier pairing must be cleared before this one connects.
            h.isTimeout = false;
            h.connectBandAndPrepare([weak, &out](bool connected) {
                auto p = weak.lock();
                if (!p) return;
                if (!connected) return p->end(false, "not bound: the band did not connect");
                out << "  connected\n" << std::flush;
                hub().bindSmartBandDone([weak, &out](bool bound, float) {
                    auto p = weak.lock();
                    if (!p) return;
                    if (!bound) return p->end(false, "not bound: the band or the band cloud refused");
                    // The binding goes on to read the watch card's number; pairing has ended once it has.
                    out << "  the band cloud recorded the bind\n" << std::flush;
                    // Set only once the bind is recorded. From then on `settled` being present
                    // also tells `expire` that the bind itself succeeded and just the card's
                    // number is outstanding.
                    p->settled = [weak] {
                        auto p = weak.lock();
                        if (p && !TownpassPlartform::setting(perUserKey(kSmartBandNumKey)).empty())
                            p->end(true, "bound, with the watch card's number");
                        return p && p->ended;
                    };
                });
            });
        }));
    // For when the time is up. With the bind recorded, the pairing still ends as a success,
    // without the number. If it never got that far, the procedure is not ended here and has no
    // outcome of its own.
    procedure->expire = [weak, found] {
        auto& h = hub();
        if (!*found) h.stopSearchingDevices();
        h.isTimeout = true;  // the bind stops repeating
        auto p = weak.lock();
        if (p && p->settled) p->end(true, "bound, without the watch card's number (its read did not end)");
    };
    out << "  scanning for bands\n" << std::flush;
    // Emptied so that an address left from an earlier scan cannot match before this scan has seen
    // the band. The subscription is already in place by now, so the first refresh is not missed.
    hub().dataArray.clear();
    hub().searchDevices();
    return procedure;
}

pf::Result<std::shared_ptr<BandControl::Procedure>> BandControl::sync(std::ostream& out) {
    if (!sharedState().isInSmartBandModle) return pf::makeError("the band module is not open (tab 智能手表)");
    auto procedure = std::make_shared<Procedure>();
    procedure->limit = 300;
    printProgress(procedure, out);
    const std::weak_ptr<Procedure> weak = procedure;
    // Subscribed before syncData() is called, so that even a result posted during that call is
    // caught.
    procedure->subscriptions.push_back(pf::NotificationCenter::defaultCenter().subscribe(
        kRefreshMainPageNotification, [weak](const pf::Notification& n) {
            auto p = weak.lock();
            if (!p) return;
            // The sync's result comes under this key in spite of its name. Only the text "YES" is
            // a success; another text or no value at all ends the sync as failed.
            const pf::Value* result = n.userInfo.find("BindSuccess");
            if (result && result->stringOr() == "YES") p->end(true, "sync done");
            else p->end(false, "sync failed");
        }));
    hub().syncData();
    return procedure;
}

std::shared_ptr<BandControl::Procedure> BandControl::unbind(std::ostream& out) {
    auto procedure = std::make_shared<Procedure>();
    procedure->limit = 30;
    printProgress(procedure, out);
    const std::weak_ptr<Procedure> weak = procedure;
    procedure->subscriptions.push_back(pf::NotificationCenter::defaultCenter().subscribe(
        kUnBindSuccessNotification, [weak](const pf::Notification&) {
            if (auto p = weak.lock()) p->end(true, "unbound");
        }));
    // A refused unbind puts the bound band back, with a toast and no notification.
    procedure->settled = [weak] {
        // A user who still has a bound device is taken as a refusal, so this check must not run
        // before unBindSmartBand() below has been called. Without a user it decides nothing. Where
        // the success notification came first, end() keeps that outcome.
        auto p = weak.lock();
        const auto& user = hub().curUser;
        if (p && user && user->haveBindDevice()) p->end(false, std::string("unbind failed: ") + kUnbindFailedText);
        return p && p->ended;
    };
    hub().unBindSmartBand();
    return procedure;
}

// Runs in two parts. The version check at the bottom only notes that an offer was made; the
// `settled` check does the rest each time it is called: it confirms the offer, waits out the
// update and judges the result. `refusalExpected` turns the judgement round, so that a clean
// refusal is the success and an update the failure.
std::shared_ptr<BandControl::Procedure> BandControl::firmware(std::ostream& out, bool refusalExpected) {
    auto procedure = std::make_shared<Procedure>();
    procedure->limit = 300;
    auto& b = band();
    // The version and packet count before the start, to measure against. If 120 packets were there
    // already and 170 are there at the end, 50 are reported. Calling band() above also makes sure
    // that band_ is set, which the check below uses directly.
    const std::uint16_t before = b.info().version;
    const std::size_t packetsBefore = b.firmwarePackets().size();
    const std::weak_ptr<Procedure> weak = procedure;
    auto offered = std::make_shared<bool>(false);
    auto shown = std::make_shared<std::string>();
    procedure->settled = [this, weak, offered, shown, before, packetsBefore, refusalExpected, &out] {
        auto p = weak.lock();
        if (!p) return true;
        // The indicator's texts, each change once.
        auto hud = pf::ui::ProgressHUD::shared();
        if (hud->isVisible() && hud->status() != *shown) {
            *shown = hud->status();
            out << "  " << *shown << "\n" << std::flush;
        }
        // Before an offer there is nothing to judge, and a failure alert still on the screen from
        // earlier must not be taken for this update's.
        if (p->ended || !*offered) return p->ended;
        const auto alerts = pf::ui::AlertView::visibleAlerts();
        const std::string alert = alerts.empty() ? std::string() : alerts.back()->message();
        // Presses the button as a person would. The alert read above is out of date after that, so
        // the result is left to a later call.
        if (alert == kNewFirmwareOfferText) {
            out << "  " << alert << " 确定\n" << std::flush;
            (void)pf::ui::Driver().tapAlertButton("确定");
            return false;
        }
        // While the hub is updating, neither the version nor the alerts are final.
        if (hub().isUpdating) return false;
        const std::size_t written = band_->firmwarePackets().size() - packetsBefore;
        if (alert == kFirmwareFailedText) {
            const std::string words = std::string("refused: ") + alert + ", " +
                                      (written == 0 ? "nothing written to the band"
                                                    : std::to_string(written) + " packets written to the band");
            // An expected refusal counts only if the band was left untouched. A failure after even
            // one packet is a failure in either case.
            p->end(refusalExpected && written == 0, words);
            return true;
        }
        const pf::Value stored = TownpassPlartform::setting(kCurrentBandFirmwareVersionKey);
        const std::uint16_t now = band_->info().version;
        // Done only when both sides agree: the band reports a version other than the one before,
        // and the application has stored that same number. A setting without a number reads as -1,
        // which no 16-bit version can equal.
        if (now != before && stored.numberOr(-1) == now) {
            char version[8];
            // Four hexadecimal digits with leading zeros, so 258 is shown as "0102"; with the
            // closing null that takes 5 of the 8 bytes.
            std::snprintf(version, sizeof version, "%04x", now);
            p->end(!refusalExpected, std::string("updated: ") + kFirmwareUpdatedText + ", the band reports firmware " +
                                         version + " (" + std::to_string(written) + " packets written)");
        }
        return p->ended;
    };
    hub().checkVersionShowHUD(true, [weak, offered, &out](bool newer) {
        auto p = weak.lock();
        if (!p) return;
        if (!newer) return p->end(false, std::string("no newer firmware: ") + kNoNewerFirmwareText);
        *offered = true;
        out << "  a newer firmware is offered\n" << std::flush;
    });
    return procedure;
}

void BandControl::bluetooth(bool on) {
    // Every central manager of the application hears the change, its delegate's Bluetooth state monitor too.
    pf::ble::Radio::shared().setPoweredOn(on);
}

void BandControl::advertise(bool withAddress) {
    auto& b = band();
    // A band out of range is brought back first. The data to advertise is set before advertising
    // starts, so that the first advertisement already carries it.
    if (vanished_) b.vanish(false);
    vanished_ = false;
    b.setManufacturerData(withAddress);
    b.setAdvertising(true);
    advertising_ = true;
    withAddress_ = withAddress;
}

void BandControl::vanish() {
    // advertising_ is left as it was: it is kept apart from the range, and save() writes both.
    band().vanish(true);
    vanished_ = true;
}

pf::Result<void> BandControl::fault(const std::string& name, int times) {
    // The watch card's: its next CREDIT FOR LOAD is carried out, then the link drops before its answer and the watch
    // goes out of reach.
    if (name == "drop-after-credit") {
        // Called for its effect: the card is made along with the band, so without this call card_
        // would be null on a first use. `times` plays no part in this fault.
        band();
        if (!card_) return pf::makeError("the watch has no card");
        card_->dropLinkAfterCredit = true;
        card_->afterDrop = [this] { vanish(); };  // and the watch is out of reach until `band advertise`
        return {};
    }
    for (const auto& [text, fault] : kFaults) {
        if (name == text) {
            band().inject(fault, times);
            return {};
        }
    }
    std::string names;
    for (const auto& [text, fault] : kFaults) names += std::string(names.empty() ? "" : ", ") + text;
    names += ", drop-after-credit";
    return pf::makeError("no fault \"" + name + "\" (faults: " + names + ")");
}

pf::Result<void> BandControl::keep(const std::string& file) {
    // Set before the reading, so that save() has its file even when this call returns an error. An
    // unreadable file is moved aside where possible, and the error is returned whether or not that
    // worked.
    file_ = file;
    // Its folder and file are the owner's only, as the application's are at every start, and read as the
    // application's files are (pf::fs: no link on the way, a mode taken away made right).
    pf::fs::keepOwnerOnly(std::filesystem::path(file).parent_path().string());
    const auto text = pf::fs::readFileWithin(file, kMaxBandStateBytes);
    // No file yet is the normal first run and no error; the band then starts fresh when it is
    // first needed.
    if (!text && text.error().code == ENOENT) return {};
    const auto setAside = [&file](const std::string& why) -> pf::Result<void> {
        auto aside = pf::fs::setAside(file);
        return pf::makeError(why + (aside ? " (set aside as " + *aside + ")" : " (cannot be set aside: " + aside.error().message + ")"));
    };
    if (!text) return setAside("cannot read the band kept in " + file + ": " + text.error().message);
    auto kept = readBandState(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!kept) return setAside("the band kept in " + file + " does not read: " + kept.error().message);
    // Touched only after the whole file has been read and understood, so a failed read changes
    // neither the band nor the given records.
    auto& b = band();
    b.info() = kept->info;
    b.sportRecords() = kept->records;
    b.restoreMemory(kept->memory);
    // The kept records replace those of this run and are not merged with them.
    given_.clear();
    for (const auto& record : kept->given) given_[record.start] = record;
    // Needs a card on both sides. Without one in the file, the card keeps the values it was made
    // with.
    if (card_ && kept->card) {
        card_->balance = kept->card->balance;
        card_->onlineSerial = kept->card->serial;
        std::copy(kept->card->info.begin(), kept->card->info.end(), card_->info.begin());
        card_->records.clear();
        for (const auto& bytes : kept->card->records) {
            sandbox::SecureElement::Record record{};
            std::copy(bytes.begin(), bytes.end(), record.begin());
            card_->records.push_back(record);
        }
    }
    // The order matters: advertise() brings the band back into range, so vanish() must come second
    // for a band that was kept advertising but out of reach.
    if (kept->advertising) advertise(kept->withAddress);
    if (!kept->inRange) vanish();
    return {};
}

pf::Result<void> BandControl::save() const {
    // With no file named or no band made there is nothing to keep, and that counts as success.
    if (file_.empty() || !band_) return {};
    BandState state;
    state.info = band_->info();
    state.memory = band_->memory();
    state.records = band_->sportRecords();
    // Kept beside the band's own records, which may differ from them, so that days() can still
    // compare after a restart.
    for (const auto& [start, record] : given_) state.given.push_back(record);
    if (card_) {
        BandState::Card card;
        card.balance = card_->balance;
        card.serial = card_->onlineSerial;
        card.info.assign(card_->info.begin(), card_->info.end());
        for (const auto& record : card_->records) card.records.emplace_back(record.begin(), record.end());
        state.card = std::move(card);
    }
    state.advertising = advertising_;
    state.withAddress = withAddress_;
    state.inRange = !vanished_;
    // The simulator's own folder, its owner's only, as the handset's files are.
    if (auto made = pf::fs::createDirectories(std::filesystem::path(file_).parent_path().string()); !made)
        return made.error();
    // 0600 lets the owner alone read and write the file, in line with what keep() sets up for its
    // folder.
    return pf::fs::writeFileAtomic(file_, std::string_view(writeBandState(state)), 0600);
}

std::string BandControl::describe() const {
    std::ostringstream out;
    const auto link = pf::env().get<Townpass::band::SmartBandHandler>().bleManager();
    out << "bluetooth: " << (pf::ble::Radio::shared().poweredOn() ? "on" : "off") << "\n";
    // Looks at band_ directly and does not call band(), so that asking for a description never
    // makes a band.
    if (!band_) {
        out << "band: none yet (band advertise puts one in range)\n";
    } else {
        out << "band " << band_->macIP() << ": ";
        // Tested first, because a band that has vanished may still be marked as advertising.
        if (vanished_)
            out << "out of range";
        else if (!advertising_)
            out << "in range, not advertising";
        else
            out << "advertising" << (withAddress_ ? " with its address" : " without its address");
        out << ", " << (band_->isConnected() ? "connected" : "not connected");
        char firmware[8];
        std::snprintf(firmware, sizeof firmware, "%04x", band_->info().version);
        out << "; firmware " << firmware << ", " << band_->sportRecords().size() << " records";
        if (card_) {
            char balance[32];
            // The balance is held in hundredths of a yuan: 1205 gives 12 and 5, and the padding to
            // two digits makes it "12.05" and not "12.5".
            std::snprintf(balance, sizeof balance, "%u.%02u", card_->balance / 100, card_->balance % 100);
            out << ", its watch card holds " << balance << " yuan";
        }
        out << "\n";
    }
    out << "link: " << linkDoing(link->BLEState());
    // The address is added only when the link has one, and being confirmed is a separate matter
    // from having it.
    if (auto mac = link->macIP())
        out << ", with the band " << *mac << (link->isPeerConfirmed() ? " (confirmed)" : " (not yet confirmed)");
    const std::size_t queued = link->queuedCount();
    out << ", " << (queued == 0 ? std::string("no commands") : std::to_string(queued) + " commands") << " waiting\n";
    return out.str();
}

}  // namespace sim

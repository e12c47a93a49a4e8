/*
 * Plays a Bluetooth LE wristband on pf::ble::Radio, from its advertisement to its answers to
 * framed commands, with faults that can be injected on the way. A command goes through written(),
 * which joins chunks into a frame, frameReceived(), which checks the sum and applies faults,
 * answer(), which carries the command out, and sendReply(), which notifies the reply in pieces.
 * What the setting commands write comes back in bandInfo(), and sport records leave page by page,
 * with sportSent_ marking how far the phone has got. The radio and the loop are locked at each
 * use, so without them nothing is sent.
 */
#include "sandbox/simulated_band.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/foundation/environment.h"

namespace sandbox {

namespace {

constexpr const char* kService = "FEE1";
constexpr const char* kCommand = "FEC7";
constexpr const char* kReply = "FEC8";
// Used in both directions: packets written here reach the firmware handler, and answerFirmware()
// notifies on it.
constexpr const char* kFirmware = "FEC9";
constexpr std::size_t kNotificationSize = 20;
// A full page is a payload of 2 + 2 + 4 + 20 * 6 + 2 = 130 bytes, 135 as a frame, which the
// frame's single length byte can still hold.
constexpr std::size_t kRecordsPerPage = 20;
// Manufacturer data: a company prefix, then the address.
constexpr std::uint8_t kCompany[] = {0x5D, 0x02};
// Reply statuses (reply byte 1) of refused commands.
constexpr std::uint8_t kStatusUnknown = 0x01;
constexpr std::uint8_t kStatusBadLength = 0x02;

// Sums modulo 65536. A `count` beyond the end stops at the last byte.
std::uint16_t sum16(const pf::Bytes& bytes, std::size_t count) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < count && i < bytes.size(); ++i) sum = static_cast<std::uint16_t>(sum + bytes[i]);
    return sum;
}

// Least significant byte first: 0x1234 in 2 bytes goes out as 34 12. Bytes of the value above
// `bytes` are dropped.
void putLE(pf::Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::string hexGroup(std::uint8_t b) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

}  // namespace

// The length byte counts the whole frame: marker, length, sequence, payload and the two sum bytes.
// The sum covers all that precedes it and goes high byte first, unlike the little-endian fields
// inside payloads. Payload 5E 00 with sequence 1 becomes AF 07 01 5E 00 01 15, as AF + 07 + 01 +
// 5E is 0x0115.
pf::Bytes SimulatedBand::replyFrame(const pf::Bytes& payload, std::uint8_t sequence) {
    pf::Bytes frame{0xAF, static_cast<std::uint8_t>((payload.size() + 5) & 0xFF), sequence};
    frame.insert(frame.end(), payload.begin(), payload.end());
    const std::uint16_t sum = sum16(frame, frame.size());
    frame.push_back(static_cast<std::uint8_t>(sum >> 8));
    frame.push_back(static_cast<std::uint8_t>(sum));
    return frame;
}

SimulatedBand::SimulatedBand(Options options) : options_(std::move(options)) {
    const Address& a = options_.address;
    std::string hex;
    for (auto b : a) hex += hexGroup(b);
    // The address's twelve hex digits fill the identifier's last group, so bands with different
    // addresses get different identifiers unless the options name one.
    identifier_ = options_.identifier.value_or("B0A1D000-0000-4000-8000-" + hex);
    name_ = options_.name.value_or(hexGroup(a[4]) + hexGroup(a[5]) + "-BAND");
}

std::shared_ptr<SimulatedBand> SimulatedBand::attach(Options options) {
    std::shared_ptr<SimulatedBand> band(new SimulatedBand(std::move(options)));
    auto radio = pf::ble::Radio::sharedPtr();
    // Set before the radio learns of the band, so a callback made during the attach already finds
    // the radio and the loop.
    band->radio_ = radio;
    band->loop_ = pf::env().loopShared();
    pf::ble::DeviceProfile profile;
    profile.identifier = band->identifier_;
    profile.name = band->name_;
    profile.advertisement = band->advertisement();
    const unsigned notify = pf::ble::Property::Notify;
    profile.services = {{kService,
                         {{kCommand, pf::ble::Property::Write},
                          {kReply, notify},
                          {kFirmware, notify | pf::ble::Property::WriteWithoutResponse}}}};
    radio->attach(band, profile);
    // These two states are addressed by identifier, so they follow the attach that makes it known.
    radio->setAdvertising(band->identifier_, band->options_.advertising);
    radio->setSystemConnected(band->identifier_, band->options_.systemConnected);
    return band;
}

SimulatedBand::~SimulatedBand() = default;

pf::ble::Advertisement SimulatedBand::advertisement() const {
    pf::ble::Advertisement ad;
    ad.localName = name_;
    ad.serviceUUIDs = {kService};
    if (options_.manufacturerData) {
        pf::Bytes data(std::begin(kCompany), std::end(kCompany));
        data.insert(data.end(), options_.address.begin(), options_.address.end());
        ad.manufacturerData = data;
    }
    return ad;
}

std::string SimulatedBand::macIP() const {
    std::string text;
    // The separator goes before each group but the first, for which the text is still empty.
    for (auto b : options_.address) text += (text.empty() ? "" : ":") + hexGroup(b);
    return text;
}

void SimulatedBand::setAdvertising(bool on) {
    options_.advertising = on;
    if (auto radio = radio_.lock()) radio->setAdvertising(identifier_, on);
}

void SimulatedBand::setManufacturerData(bool on) {
    options_.manufacturerData = on;
    // The advertisement is built anew after the option changes, as advertisement() reads the
    // option.
    if (auto radio = radio_.lock()) radio->setAdvertisement(identifier_, advertisement());
}

void SimulatedBand::setSystemConnected(bool on) {
    options_.systemConnected = on;
    if (auto radio = radio_.lock()) radio->setSystemConnected(identifier_, on);
}

void SimulatedBand::vanish(bool gone) {
    // The radio is told the opposite of `gone`: whether the band is in range.
    if (auto radio = radio_.lock()) radio->setInRange(identifier_, !gone);
}

void SimulatedBand::dropLink() {
    if (auto radio = radio_.lock()) radio->dropLink(identifier_);
}

bool SimulatedBand::isConnected() const {
    auto radio = radio_.lock();
    return radio && radio->isConnected(identifier_);
}

// Repeated calls for one fault add their times but keep only the larger skip: from zeros, (1, 2)
// and then (2, 1) leave 3 times with a skip of 2.
void SimulatedBand::inject(Fault fault, int times, int skip) {
    Pending& pending = faults_[fault];
    pending.times += times;
    pending.skip = std::max(pending.skip, skip);
}
void SimulatedBand::clearFaults() { faults_.clear(); }

bool SimulatedBand::take(Fault fault) {
    auto it = faults_.find(fault);
    return it != faults_.end() && it->second.take();
}

// Gives back the whole payload of the last such setting, opcode byte included, or nothing when
// none was applied.
std::optional<pf::Bytes> SimulatedBand::setting(std::uint8_t opcode) const {
    auto it = settings_.find(opcode);
    if (it == settings_.end()) return std::nullopt;
    return it->second;
}

// A handler takes the place of the built-in answer for its opcode, and of its length check. An
// empty one brings the built-in answer back.
void SimulatedBand::setHandler(std::uint8_t opcode, CommandHandler handler) { handlers_[opcode] = std::move(handler); }
void SimulatedBand::setFirmwareHandler(FirmwareHandler handler) { firmwareHandler_ = std::move(handler); }

void SimulatedBand::answerFirmware(const pf::Bytes& answer) {
    if (auto radio = radio_.lock()) radio->notify(identifier_, kFirmware, answer);
}

// Unasked notifications have a frame of their own: marker A0, no length or sequence byte, then the
// same sum. Pushing the single byte 01 sends A0 01 00 A1. It goes out as one notification, is not
// split as replies are, and is not recorded in replies_.
void SimulatedBand::push(const pf::Bytes& bytes) {
    pf::Bytes frame{0xA0};
    frame.insert(frame.end(), bytes.begin(), bytes.end());
    const std::uint16_t sum = sum16(frame, frame.size());
    frame.push_back(static_cast<std::uint8_t>(sum >> 8));
    frame.push_back(static_cast<std::uint8_t>(sum));
    if (auto radio = radio_.lock()) radio->notify(identifier_, kReply, frame);
}

// Forgets only what was observed. Settings, sport records, handlers and pending faults stay.
void SimulatedBand::clearRecords() {
    received_.clear();
    chunks_.clear();
    chunkTimes_.clear();
    replies_.clear();
    firmwarePackets_.clear();
    badSums_ = 0;
}

// A frame cut short on an earlier link must not be joined to the first chunk of this one.
void SimulatedBand::connected() { assembling_.clear(); }

void SimulatedBand::disconnected() {
    assembling_.clear();
    // Delayed replies belong to the link their commands came on, so their tasks are let go with
    // it.
    late_.clear();
}

bool SimulatedBand::subscribed(const std::string& characteristic, bool enabled) {
    // The fault is asked for last, so that turning notifications off or subscribing to another
    // characteristic does not use it up.
    if (characteristic == kReply && enabled && take(Fault::RefuseNotifications)) return false;
    return true;
}

pf::ble::WriteReply SimulatedBand::written(const std::string& characteristic, const pf::Bytes& value, bool withResponse) {
    // Firmware packets are not framed: they skip the chunk joining and the chunk faults, and are
    // acknowledged whether or not a handler is set.
    if (characteristic == kFirmware) {
        firmwarePackets_.push_back(value);
        if (firmwareHandler_) firmwareHandler_(value);
        return pf::ble::WriteReply::Ack;
    }
    if (characteristic != kCommand) return pf::ble::WriteReply::Error;
    // Recorded ahead of the faults, so refused and unacknowledged chunks are in the record too.
    chunks_.push_back(value);
    if (auto loop = loop_.lock()) chunkTimes_.push_back(loop->now());
    // Each fault returns at once, so the ones after it are not asked for on this chunk and wait
    // for a later one.
    if (take(Fault::DisconnectOnChunk)) {
        dropLink();
        return pf::ble::WriteReply::None;
    }
    // A refused or unacknowledged chunk drops the frame under way: the central starts it over.
    if (take(Fault::WriteError)) {
        assembling_.clear();
        return pf::ble::WriteReply::Error;
    }
    if (take(Fault::NoAck)) {
        assembling_.clear();
        return pf::ble::WriteReply::None;
    }

    // Chunks join by the frame's length byte; anything that does not start a frame is dropped.
    if (assembling_.empty() && (value.size() < 2 || value[0] != 0xAF)) return pf::ble::WriteReply::Ack;
    // A first chunk has at least two bytes, so the length byte is there to read. A 27-byte frame
    // sent as 20 + 7 waits after the first chunk (20 < 27) and is complete after the second.
    assembling_.insert(assembling_.end(), value.begin(), value.end());
    const std::size_t length = assembling_[1];
    if (assembling_.size() >= length) {
        pf::Bytes frame(assembling_.begin(), assembling_.begin() + static_cast<std::ptrdiff_t>(length));
        // Emptied before the frame is handled, so whatever the handling sets off finds no old
        // bytes. Bytes past the frame's length are dropped here as well.
        assembling_.clear();
        // The command is carried out, and an undelayed reply notified, before the chunk that
        // completed it is acknowledged.
        frameReceived(frame);
    }
    return pf::ble::WriteReply::Ack;
}

void SimulatedBand::frameReceived(const pf::Bytes& frame) {
    // Marker, length, sequence and two sum bytes are the least a frame can have. This also guards
    // the indexing from the end below, as a length byte under 5 gives a shorter frame.
    if (frame.size() < 5) return;
    const std::uint16_t stored = static_cast<std::uint16_t>(frame[frame.size() - 2] << 8 | frame[frame.size() - 1]);
    // A frame with a wrong sum is counted and gets no reply, nor does it enter received_.
    if (sum16(frame, frame.size() - 2) != stored) {
        ++badSums_;
        return;
    }
    pf::Bytes payload(frame.begin() + 3, frame.end() - 2);
    received_.push_back(payload);
    // The command takes effect before any fault is looked at, so a dropped or silent reply still
    // leaves its setting applied or its sport page counted as sent.
    auto reply = answer(payload);
    const bool occasion = !faultFrames || faultFrames(payload);
    // When faultFrames turns a payload down the fault is not asked for, so it stays for a frame
    // that matches.
    const auto takeHere = [this, occasion](Fault fault) { return occasion && take(fault); };
    if (takeHere(Fault::ExecuteThenDrop)) {
        dropLink();
        return;
    }
    // With no reply to hold back, NoReply is not used up.
    if (!reply || takeHere(Fault::NoReply)) return;
    // The reply carries the command's own sequence byte unless constantSequence overrides it.
    pf::Bytes replyBytes = replyFrame(*reply, constantSequence.value_or(frame[2]));
    // One more in the low sum byte is wrong for certain, even when FF wraps to 00.
    if (takeHere(Fault::BadChecksum)) replyBytes.back() = static_cast<std::uint8_t>(replyBytes.back() + 1);
    // Decided now and not when the reply is sent, so it can be combined with LateReply on the same
    // frame.
    const bool asError = takeHere(Fault::NotificationError);
    if (takeHere(Fault::LateReply)) {
        auto loop = loop_.lock();
        if (!loop) return;
        // Tasks that have already run are cleared out first, so the list does not grow with each
        // late reply.
        std::erase_if(late_, [](const pf::ScheduledTask& t) { return !t.isPending(); });
        late_.push_back(loop->after(pf::Seconds(lateReplyDelay),
                                    [this, replyBytes, asError] { sendReply(replyBytes, asError); }));
        return;
    }
    sendReply(replyBytes, asError);
}

void SimulatedBand::sendReply(const pf::Bytes& frame, bool asError) {
    auto radio = radio_.lock();
    if (!radio) return;
    if (asError) {
        radio->notifyError(identifier_, kReply);
        return;
    }
    // Only replies really sent are recorded: a late one when its delay is over, one turned into an
    // error not at all.
    replies_.push_back(frame);
    // A band information reply of 51 bytes goes out as 20, 20 and 11.
    for (std::size_t at = 0; at < frame.size(); at += kNotificationSize) {
        const std::size_t end = std::min(frame.size(), at + kNotificationSize);
        radio->notify(identifier_, kReply,
                      pf::Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at), frame.begin() + static_cast<std::ptrdiff_t>(end)));
    }
}

// The payload starts with the opcode, and a built-in reply repeats it, followed by a status byte,
// 0 for success in the fixed replies. Nothing returned means that no reply is sent.
std::optional<pf::Bytes> SimulatedBand::answer(const pf::Bytes& payload) {
    if (payload.empty()) return std::nullopt;
    const std::uint8_t opcode = payload[0];
    if (auto handler = handlers_.find(opcode); handler != handlers_.end() && handler->second)
        return handler->second(payload);
    // The length of each command's payload.
    static const std::map<std::uint8_t, std::size_t> kLengths = {
        {0x13, 1}, {0x07, 13}, {0x03, 6}, {0x09, 5}, {0x0C, 10}, {0x0F, 11}, {0x11, 9}, {0x12, 3},
        {0x18, 2}, {0x02, 3},  {0x10, 2}, {0x5E, 2}, {0x90, 2},
    };
    // Lengths include the opcode. This check is what lets the cases below, and applySetting(),
    // index the payload without checking again, so a new command that reads its arguments needs an
    // entry in the table. An opcode without one passes at any length.
    if (auto length = kLengths.find(opcode); length != kLengths.end() && payload.size() != length->second)
        return pf::Bytes{opcode, kStatusBadLength};
    switch (opcode) {
        case 0x13: return bandInfo();
        case 0x07: case 0x0C: case 0x0F: case 0x11: case 0x12: case 0x18: case 0x03: case 0x09:
            return applySetting(payload);
        case 0x02: {
            // Bytes FF 7F, a count of 0x7FFF, start over from the first record still held.
            if (payload[1] == 0xFF && payload[2] == 0x7F) sportSent_ = 0;
            const std::uint16_t wanted = static_cast<std::uint16_t>(payload[1] | payload[2] << 8);
            // Asked for no more, the band forgets what it has sent: the phone has it all.
            if (wanted == 0) {
                // With 50 short records, the requests FF 7F, 20 and 20 send 20, 20 and 10. A
                // request for 0 then erases those 50 and is answered with an empty page. Until
                // that request, the phone can start over and lose nothing.
                sport_.erase(sport_.begin(), sport_.begin() + static_cast<std::ptrdiff_t>(std::min(sportSent_, sport_.size())));
                sportSent_ = 0;
            }
            return sportPage(wanted);
        }
        case 0x10:
            if (payload.size() >= 2 && payload[1] == 0x02) return pf::Bytes{0x10, 0x00, bindResult};
            // The watch's binding is polled: with watchBindPendingPolls at 2, two polls answer 0,
            // the third gives watchBindResult, and the count starts again.
            if (watchBindPolls_ < watchBindPendingPolls) {
                ++watchBindPolls_;
                return pf::Bytes{0x10, 0x00, 0x00};
            }
            watchBindPolls_ = 0;
            return pf::Bytes{0x10, 0x00, watchBindResult};
        case 0x5E: return pf::Bytes{0x5E, 0x00};
        case 0x90:
            if (payload[1] > 1) return pf::Bytes{0x90, kStatusUnknown};
            // Kept only from a valid mode, 0 or 1. Anything else was refused above and leaves the
            // mode as it was.
            cardMode_ = payload[1] == 1;
            return pf::Bytes{0x90, 0x00};
        case 0x91: return pf::Bytes{0x91, 0x00, 0x6D, 0x00};  // no card application here
        default: return pf::Bytes{opcode, kStatusUnknown};
    }
}

// Relies on answer() having checked the length: the user id of 0x07 ends at byte 12 of 13.
std::optional<pf::Bytes> SimulatedBand::applySetting(const pf::Bytes& p) {
    const std::uint8_t opcode = p[0];
    const auto u32 = [&p](std::size_t at) {
        // Each byte is widened before its shift, so a high top byte cannot run into the sign of an
        // int.
        return static_cast<std::uint32_t>(p[at]) | static_cast<std::uint32_t>(p[at + 1]) << 8 |
               static_cast<std::uint32_t>(p[at + 2]) << 16 | static_cast<std::uint32_t>(p[at + 3]) << 24;
    };
    switch (opcode) {
        case 0x07:  // 07, header, gender, age, height, weight, activated, two reserved, user id
            info_.gender = p[2];
            info_.age = p[3];
            info_.height = p[4];
            info_.weight = p[5];
            info_.userID = u32(9);
            break;
        case 0x03:
            info_.clock = u32(1);
            // Read as signed: F8 means -8.
            zoneHours_ = static_cast<std::int8_t>(p[5]);
            break;
        case 0x09: info_.todaySteps = u32(1); break;
        default: break;
    }
    // Every accepted setting is kept whole, also those with no field in info_, and replaces the
    // one before it with the same opcode.
    settings_[opcode] = p;
    return pf::Bytes{opcode, 0x00};
}

// The fields sit at fixed places, so a change must keep each block's size: 16 bytes of state, 12
// of user data, 16 of device data. With the opcode and status the payload is 46 bytes.
pf::Bytes SimulatedBand::bandInfo() const {
    pf::Bytes out{0x13, info_.status};
    // The 44-byte record.
    out.push_back(info_.batteryTenths);
    out.insert(out.end(), 3, 0);  // battery bytes 1-2, padding
    putLE(out, info_.clock, 4);
    putLE(out, info_.version, 2);
    out.insert(out.end(), 2, 0);
    putLE(out, info_.todaySteps, 4);
    out.push_back(0);  // user block header
    out.push_back(info_.gender);
    out.push_back(info_.age);
    out.push_back(info_.height);
    out.push_back(info_.weight);
    out.push_back(1);  // activated
    out.insert(out.end(), 2, 0);
    putLE(out, info_.userID, 4);
    out.push_back(0);             // device block header
    out.insert(out.end(), 3, 0);  // customer
    putLE(out, info_.clock, 4);
    // The address told here can be made to differ from the advertised one.
    const Address& reported = info_.reportedAddress.value_or(options_.address);
    out.insert(out.end(), reported.begin(), reported.end());
    out.insert(out.end(), 2, 0);
    return out;
}

pf::Bytes SimulatedBand::sportPage(std::uint16_t wanted) {
    // Counted before this page is taken off. The inner minimum keeps the subtraction from going
    // below zero.
    const std::size_t left = sport_.size() - std::min(sportSent_, sport_.size());
    const std::size_t limit = std::min({left, kRecordsPerPage, static_cast<std::size_t>(wanted)});
    // The page's base is its first record's start; with nothing left to send, the band's clock.
    const std::uint32_t base = left ? sport_[sportSent_].start : info_.clock;
    // Every offset of the page, the closing one included, is counted from its base in 16 bits.
    const auto fits = [base](std::uint64_t at) { return at >= base && at - base <= 0xFFFF; };
    // A record ends where the next one starts. Only the last, with none after it, uses its own
    // duration.
    const auto endOf = [this](std::size_t i) {
        return i + 1 < sport_.size() ? std::uint64_t{sport_[i + 1].start}
                                     : std::uint64_t{sport_[i].start} + sport_[i].duration;
    };
    std::size_t count = 0;
    while (count < limit && fits(sport_[sportSent_ + count].start) && fits(endOf(sportSent_ + count))) ++count;
    pf::Bytes out{0x02, 0x00};
    // The page's head: how many records were left, this page included, and the base its offsets
    // count from.
    putLE(out, left, 2);
    putLE(out, base, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& r = sport_[sportSent_ + i];
        putLE(out, r.start - base, 2);
        out.push_back(r.state);
        out.push_back(r.steps);
        out.push_back(r.distance);
        out.push_back(0);
    }
    // Closes the last record, as the entries hold only starts. Records starting at 1000 and 1060,
    // the last 60 long, give the offsets 0 and 60 and a closing 120.
    putLE(out, count ? endOf(sportSent_ + count - 1) - base : 0, 2);
    sportSent_ += count;
    return out;
}

SimulatedBand::History SimulatedBand::week(std::uint32_t seed, std::uint32_t firstDay) {
    History history;
    history.firstDay = firstDay;
    history.days = 7;
    // Seed 0 would make makeHistory() use the fixed walk and run hours, so it becomes 1.
    history.seed = seed ? seed : 1;
    return history;
}

// Lays records end to end from firstDay, each starting where the one before it ends, which
// sportPage() relies on when it takes a record's end from its successor's start.
std::vector<SimulatedBand::SportRecord> SimulatedBand::makeHistory(const History& h) {
    std::vector<SportRecord> out;
    const std::int64_t first = static_cast<std::int64_t>(h.firstDay);
    std::int64_t at = first;
    // One record from `at`, `seconds` long; the callers move `at` on.
    const auto add = [&](std::uint8_t state, std::uint8_t steps, std::uint8_t distance, std::int64_t seconds) {
        out.push_back({static_cast<std::uint32_t>(at), state, steps, distance, static_cast<std::uint16_t>(seconds)});
        return seconds;
    };
    const auto restUntil = [&](std::int64_t until) {
        while (at < until) at += add(0, 0, 0, std::min<std::int64_t>(1800, until - at));
    };
    // Alternates 600 seconds of state 2 with 1200 of state 3, the last piece cut to fit. Seven
    // hours, 25200 seconds, make 14 such pairs, or 28 records.
    const auto sleepUntil = [&](std::int64_t until) {
        for (int i = 0; at < until; ++i) {
            const std::int64_t length = std::min<std::int64_t>(i % 2 ? 1200 : 600, until - at);
            at += add(0, static_cast<std::uint8_t>(i % 2 ? 3 : 2), 0, length);
        }
    };
    // The seed's numbers: the generator's raw output, the same on every platform.
    std::mt19937 random(h.seed);
    // Both ends are included. The order of the calls is part of the result: one draw added or
    // moved changes everything a seed gives after it.
    const auto pick = [&random](int low, int high) { return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1)); };
    for (int day = 0; day < h.days; ++day) {
        const std::int64_t midnight = first + std::int64_t{day} * 86400;
        if (h.nights) sleepUntil(midnight + 7 * 3600);
        struct Outing {
            int hour;
            std::uint8_t state, steps, distance;
            int minutes;
        };
        std::vector<Outing> outings;
        if (h.seed) {
            // Walks in the morning, at noon and in the evening, a run on some days.
            for (int hour : {pick(7, 9), pick(11, 14), pick(16, 18)})
                outings.push_back({hour, 1, static_cast<std::uint8_t>(pick(60, 120)), 70, pick(5, 30)});
            // Two of the three values drawn give a run. A day without one draws fewer numbers, so
            // the following days continue from another place in the sequence.
            if (pick(0, 2) > 0) outings.push_back({pick(19, 21), 2, static_cast<std::uint8_t>(pick(140, 190)), 200, pick(10, 40)});
        } else {
            for (int hour : h.walkHours) outings.push_back({hour, 1, h.walkSteps, 70, h.walkMinutes});
            for (int hour : h.runHours) outings.push_back({hour, 2, h.runSteps, 200, h.runMinutes});
        }
        // `at` only moves forward, so outings have to come in order of their hour.
        std::sort(outings.begin(), outings.end(), [](const Outing& a, const Outing& b) { return a.hour < b.hour; });
        for (const Outing& o : outings) {
            // Does nothing when the hour has already passed: an outing that overlaps the one
            // before it starts where that one ended, at its full length.
            restUntil(midnight + o.hour * 3600);
            // At least one second, since a record of no length would never bring the loop below to
            // its end.
            const std::int64_t seconds = std::max(1, h.outingRecordSeconds);
            for (std::int64_t end = at + o.minutes * 60; at < end;)
                at += add(o.state, o.steps, o.distance, std::min(seconds, end - at));
        }
        // Fills the rest of the day, up to the night's sleep at 23:00 or to midnight, so that the
        // next day starts without a gap.
        restUntil(midnight + (h.nights ? 23 : 24) * 3600);
        if (h.nights) sleepUntil(midnight + 24 * 3600);
    }
    return out;
}

void SimulatedBand::restoreMemory(const Memory& memory) {
    settings_ = memory.settings;
    cardMode_ = memory.cardMode;
    zoneHours_ = memory.zoneHours;
    // The sport records themselves are not restored here, so they must be in place first. A mark
    // of 40 over 30 records becomes 30, and over none 0.
    sportSent_ = std::min(memory.sportSent, sport_.size());
}

}  // namespace sandbox

/*
 * Simulates a city card that answers card commands, from selection and PIN to a MAC-protected
 * load. install() hooks the element to a band; a payload then passes through answer(), which
 * checks its frame and any forced failure, and run(), which picks the command by CLA and INS. The
 * commands depend on each other through shared state: a load needs SELECT down to DF01, then
 * VERIFY, INITIALIZE FOR LOAD and CREDIT FOR LOAD, in that order. A 61xx status leaves its data
 * waiting for the GET RESPONSE that must follow at once.
 */
#include "sandbox/secure_element.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/foundation/environment.h"
#include "sandbox/simulated_band.h"

namespace sandbox {

namespace {

constexpr std::uint16_t kOK = 0x9000;
constexpr std::uint16_t kWrongLength = 0x6700;
constexpr std::uint16_t kSecurityNotSatisfied = 0x6982;
constexpr std::uint16_t kKeyLocked = 0x6983;
constexpr std::uint16_t kConditionsNotSatisfied = 0x6985;
constexpr std::uint16_t kWrongData = 0x6A80;
constexpr std::uint16_t kFileNotFound = 0x6A82;
constexpr std::uint16_t kRecordNotFound = 0x6A83;
constexpr std::uint16_t kWrongP1P2 = 0x6A86;
constexpr std::uint16_t kInsNotSupported = 0x6D00;
constexpr std::uint16_t kMacError = 0x9302;

// The high byte of the status word goes out first: 0x9000 with no data gives 91 00 90 00.
pf::Bytes status(std::uint16_t sw, const pf::Bytes& data = {}) {
    pf::Bytes out{0x91, 0x00, static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Writes the low `bytes` bytes of the value, highest first: 10000 in 4 bytes becomes 00 00 27 10.
void putBE(pf::Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The caller must have checked that `bytes` bytes exist from `at` on. More than four would push
// the first ones out of the 32-bit result.
std::uint32_t readBE(const pf::Bytes& in, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | in[at + static_cast<std::size_t>(i)];
    return value;
}

// Decimal digits two to a byte; none when a character is not a digit.
std::optional<pf::Bytes> bcd(const std::string& digits) {
    // Two digits share a byte, so an odd count is refused rather than padded. "2016" gives 20 16,
    // and an empty text gives empty bytes, not a failure.
    if (digits.size() % 2) return std::nullopt;
    pf::Bytes out;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (!std::isdigit(static_cast<unsigned char>(digits[i])) || !std::isdigit(static_cast<unsigned char>(digits[i + 1])))
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>((digits[i] - '0') << 4 | (digits[i + 1] - '0')));
    }
    return out;
}

// The reverse of bcd() for decimal input. A half-byte above 9 comes out as a letter A to F, which
// bcd() would refuse again.
std::string digitsOf(const pf::Bytes& bcdBytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (auto b : bcdBytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

// The label goes in front of the fields, so MAC1 and MAC2 differ under the same key even if their
// fields should coincide. Of the 32-byte HMAC the first four bytes are kept.
pf::Bytes mac(const std::string& key, const std::string& label, const pf::Bytes& fields) {
    pf::Bytes message(label.begin(), label.end());
    message.insert(message.end(), fields.begin(), fields.end());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), digest, &length);
    return pf::Bytes(digest, digest + 4);
}

}  // namespace

pf::Result<CardKeys> CardKeys::fromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return pf::makeError("cannot read card keys " + path);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, text that does not parse yields a discarded value, which is not
    // an object and so ends in the error below.
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object()) return pf::makeError("card keys are not a JSON object: " + path);
    CardKeys keys;
    // Pairs each member name with the field it fills, so the check and its error are written once.
    // An empty text passes as present.
    for (const auto& [name, target] : {std::pair{"loadKey", &keys.loadKey}, std::pair{"pin", &keys.pin}}) {
        const auto it = json.find(name);
        if (it == json.end() || !it->is_string())
            return pf::makeError(std::string("card keys lack the text member \"") + name + "\": " + path);
        *target = it->get<std::string>();
    }
    return keys;
}

// The order and width of the fields are part of the protocol: whoever checks this MAC must build
// the same bytes. With a 4-byte random number that is 4 + 4 + 2 + 4 after the label.
pf::Bytes loadMac1(const std::string& key, std::uint32_t oldBalance, std::uint32_t amount, std::uint16_t serial,
                   const pf::Bytes& random) {
    pf::Bytes fields;
    putBE(fields, oldBalance, 4);
    putBE(fields, amount, 4);
    putBE(fields, serial, 2);
    fields.insert(fields.end(), random.begin(), random.end());
    return mac(key, "MAC1", fields);
}

// Unlike MAC1 this binds no balance, but the host's date and time as text digits, not as packed
// BCD. creditForLoad() uses it twice: to check the MAC2 it is given, and to make the TAC.
pf::Bytes loadMac2(const std::string& key, std::uint16_t serial, std::uint32_t amount, const pf::Bytes& random,
                   const std::string& hostDate, const std::string& hostTime) {
    pf::Bytes fields;
    putBE(fields, serial, 2);
    putBE(fields, amount, 4);
    fields.insert(fields.end(), random.begin(), random.end());
    fields.insert(fields.end(), hostDate.begin(), hostDate.end());
    fields.insert(fields.end(), hostTime.begin(), hostTime.end());
    return mac(key, "MAC2", fields);
}

SecureElement::Record SecureElement::makeRecord(std::uint16_t serial, std::uint32_t amount, std::uint8_t type,
                                                const std::string& date, const std::string& time) {
    pf::Bytes out;
    putBE(out, serial, 2);
    out.insert(out.end(), 3, 0);  // overdraft limit
    putBE(out, amount, 4);
    out.push_back(type);
    out.insert(out.end(), {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F});  // terminal
    // A date or time that is not clean digits is written as zeros, so the record is still made.
    const pf::Bytes d = bcd(date).value_or(pf::Bytes(4, 0)), t = bcd(time).value_or(pf::Bytes(3, 0));
    out.insert(out.end(), d.begin(), d.end());
    out.insert(out.end(), t.begin(), t.end());
    // The fields add up to 2 + 3 + 4 + 1 + 6 + 4 + 3 = 23 bytes. Should the date or time have
    // another length, this pads or cuts, so that the copy below cannot run past the record.
    out.resize(kRecordSize, 0);
    Record record{};
    std::copy(out.begin(), out.end(), record.begin());
    return record;
}

SecureElement::SecureElement(CardKeys keys) : keys_(std::move(keys)) {
    pf::Bytes made{0x31, 0x50, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};  // issuer identifier
    made.push_back(0x12);                                             // application type
    made.push_back(0x01);                                             // version
    for (std::uint8_t i = 0; i < 10; ++i) made.push_back(static_cast<std::uint8_t>(0x10 + i));  // serial number
    // Start date 2016-01-01, end date 2034-12-31, then two spare bytes. This brings the total to 8
    // + 1 + 1 + 10 + 10 = 30, which must stay within kInfoSize because the copy below has no bound
    // of its own.
    made.insert(made.end(), {0x20, 0x16, 0x01, 0x01, 0x20, 0x34, 0x12, 0x31, 0x00, 0x00});
    std::copy(made.begin(), made.end(), info.begin());
}

void SecureElement::install(SimulatedBand& band) {
    band_ = band.weak_from_this();
    loop_ = pf::env().loopShared();
    // The element must already be owned by a shared_ptr: without one weak_from_this() is empty and
    // the handler answers 6D00 to everything, as it does once the element is gone.
    band.setHandler(0x91, [weak = weak_from_this()](const pf::Bytes& payload) -> std::optional<pf::Bytes> {
        if (auto self = weak.lock()) return self->answer(payload);
        return status(kInsNotSupported);
    });
}

void SecureElement::failWith(std::uint8_t ins, std::uint16_t statusWord, int times) {
    // Replaces an earlier setting for the same INS, its remaining count included. A count of zero
    // or less forces nothing.
    failures_[ins] = {statusWord, times};
}

// A xorshift generator with a fixed starting state, so a new element repeats the same sequence
// from run to run. Each step gives its lowest byte.
pf::Bytes SecureElement::nextRandom() {
    pf::Bytes out;
    for (int i = 0; i < 4; ++i) {
        randomState_ ^= randomState_ << 13;
        randomState_ ^= randomState_ >> 17;
        randomState_ ^= randomState_ << 5;
        out.push_back(static_cast<std::uint8_t>(randomState_));
    }
    return out;
}

std::optional<pf::Bytes> SecureElement::answer(const pf::Bytes& payload) {
    // Seven bytes are the whole header up to Le; the check must come first, since the fields below
    // are read by position.
    if (payload.size() < 7 || payload[0] != 0x91) return status(kWrongLength);
    const std::uint8_t ins = payload[2];
    // Only the commands that carry data are held to their Lc (the second READ BINARY has 40 there and no data).
    const bool carriesData = ins == 0xA4 || ins == 0x20 || ins == 0x50 || ins == 0x52;
    // A SELECT with its two-byte identifier, for example, must be exactly 9 bytes long.
    if (carriesData && payload.size() != 7u + payload[5]) return status(kWrongLength);
    // A forced failure returns before run(), so apart from the load closed below the card's state
    // stays as it was: a response waiting for GET RESPONSE is still there for the next try.
    if (auto it = failures_.find(ins); it != failures_.end() && it->second.second > 0) {
        --it->second.second;
        // A refused load command closes the load, as a card does.
        if (ins == 0x52) load_.reset();
        return status(it->second.first);
    }
    return run(payload[1], ins, payload[3], payload[4], payload[6], pf::Bytes(payload.begin() + 7, payload.end()));
}

std::optional<pf::Bytes> SecureElement::run(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                                            std::uint8_t le, const pf::Bytes& data) {
    // Whatever waits for GET RESPONSE is handed out by the next command only.
    std::optional<pf::Bytes> waiting = std::exchange(pendingResponse_, std::nullopt);
    if (cla == 0x00 && ins == 0xC0) {
        if (!waiting) return status(kConditionsNotSatisfied);
        // Put back because getResponse() takes it from the member. Any other command reaching this
        // method has already discarded it by the exchange above.
        pendingResponse_ = waiting;
        return getResponse(le);
    }
    if (cla == 0x00 && ins == 0xA4) return select(data);
    if (cla == 0x00 && ins == 0x20) return verify(data);
    if (cla == 0x00 && ins == 0xB0) return readBinary(p1, p2, le);
    if (cla == 0x00 && ins == 0xB2) return readRecord(p1, p2);
    if (cla == 0x80 && ins == 0x5C) {
        // Levels are compared by their order in the enum, so having 0015 selected also counts as
        // being inside DF01.
        if (selected_ < Level::DF01) return status(kConditionsNotSatisfied);
        if (!pinVerified_) return status(kSecurityNotSatisfied);
        pf::Bytes out;
        putBE(out, balance, 4);
        return status(kOK, out);
    }
    if (cla == 0x80 && ins == 0x50) return initializeForLoad(data);
    if (cla == 0x80 && ins == 0x52) return creditForLoad(data);
    return status(kInsNotSupported);
}

pf::Bytes SecureElement::select(const pf::Bytes& data) {
    if (data.size() != 2) return status(kWrongLength);
    const std::uint16_t id = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    // Going back to the master file starts a new session: the PIN must be verified again and an
    // open load is lost. The count of PIN tries is kept, so selecting again gives no new tries.
    if (id == 0x3F00) {
        selected_ = Level::MF;
        pinVerified_ = false;
        load_.reset();
    } else if (id == 0xDF01 && selected_ >= Level::MF) {
        selected_ = Level::DF01;
    } else if (id == 0x0015 && selected_ >= Level::DF01) {
        selected_ = Level::EF0015;
    } else {
        return status(kFileNotFound);
    }
    return status(kOK);
}

pf::Bytes SecureElement::verify(const pf::Bytes& data) {
    if (data.size() != 3) return status(kWrongLength);
    if (selected_ < Level::DF01) return status(kConditionsNotSatisfied);
    // Tested before the comparison, so once the tries are used up even the right PIN is refused.
    // Data of the wrong length has returned earlier and costs no try.
    if (pinTriesLeft_ == 0) return status(kKeyLocked);
    // A configured PIN that bcd() refuses gives an empty optional, which equals no data, so every
    // try then counts as wrong.
    if (data != bcd(keys_.pin)) {
        pinVerified_ = false;
        --pinTriesLeft_;
        // From three tries, wrong PINs answer 63C2, 63C1 and then 6983.
        return status(pinTriesLeft_ ? static_cast<std::uint16_t>(0x63C0 | pinTriesLeft_) : kKeyLocked);
    }
    pinTriesLeft_ = 3;
    pinVerified_ = true;
    return status(kOK);
}

pf::Bytes SecureElement::readBinary(std::uint8_t p1, std::uint8_t p2, std::uint8_t le) {
    // P1 with its top bit set names the file by short identifier; P2 is the offset.
    if (!(p1 & 0x80) || (p1 & 0x1F) != 0x15) return status(kFileNotFound);
    if (selected_ < Level::DF01) return status(kConditionsNotSatisfied);
    // Must come before the subtraction below, which is unsigned and would wrap for an offset past
    // the end.
    if (p2 >= kInfoSize) return status(0x6B00);
    // Le 0 asks for everything from the offset on. Offset 28 with Le 30 gives the last 2 bytes.
    std::size_t count = std::min<std::size_t>(le ? le : kInfoSize, kInfoSize - p2);
    if (shortReadBinary) count = std::min(count, *std::exchange(shortReadBinary, std::nullopt));
    return status(kOK, pf::Bytes(info.begin() + p2, info.begin() + p2 + static_cast<std::ptrdiff_t>(count)));
}

pf::Bytes SecureElement::readRecord(std::uint8_t p1, std::uint8_t p2) {
    // C4 is the log's short identifier 0x18 shifted left by three, plus 4, which says that P1 is a
    // record number.
    if (p2 != 0xC4) return status(kWrongP1P2);
    if (selected_ < Level::DF01) return status(kConditionsNotSatisfied);
    if (p1 < 1 || p1 > kRecordCount) return status(kRecordNotFound);
    pf::Bytes record(kRecordSize, 0);
    // P1 counts from 1, the newest record. A slot not yet written is answered as 23 zero bytes
    // with success, not as a missing record.
    if (p1 <= records.size()) std::copy(records[p1 - 1].begin(), records[p1 - 1].end(), record.begin());
    if (recordsThroughGetResponse) {
        pendingResponse_ = record;
        return status(static_cast<std::uint16_t>(0x6100 | kRecordSize));
    }
    return status(kOK, record);
}

pf::Bytes SecureElement::initializeForLoad(const pf::Bytes& data) {
    if (data.size() != 11) return status(kWrongLength);
    if (selected_ < Level::DF01) return status(kConditionsNotSatisfied);
    if (!pinVerified_) return status(kSecurityNotSatisfied);
    if (data[0] != 0x01) return status(0x9403);  // key not found
    const std::uint32_t amount = readBE(data, 1, 4);
    // Added in 64 bits, so the sum cannot wrap before it is compared. With a balance of 10000 the
    // largest amount accepted is 4294957295.
    if (std::uint64_t{balance} + amount > 0xFFFFFFFFu) return status(kWrongData);
    const pf::Bytes random = nextRandom();
    // Replaces a load still open, whose MAC2 was bound to the earlier random number. The checks
    // above return before this, so a refused command leaves the earlier load open.
    load_ = Load{amount, random};
    pf::Bytes out;
    putBE(out, balance, 4);
    putBE(out, onlineSerial, 2);
    out.push_back(keyVersion);
    out.push_back(algorithm);
    out.insert(out.end(), random.begin(), random.end());
    const pf::Bytes mac1 = loadMac1(keys_.loadKey, balance, amount, onlineSerial, random);
    out.insert(out.end(), mac1.begin(), mac1.end());
    if (initWithout61) return status(kOK, out);
    pendingResponse_ = out;
    // The answer is 4 + 2 + 1 + 1 + 4 + 4 = 16 bytes, hence 61 10.
    return status(static_cast<std::uint16_t>(0x6100 | out.size()));
}

pf::Bytes SecureElement::getResponse(std::uint8_t le) {
    // run() calls this with a response waiting, which the dereference relies on. Taking it here
    // means it is handed out once; bytes cut off by a smaller Le are lost.
    pf::Bytes out = *std::exchange(pendingResponse_, std::nullopt);
    if (le && le < out.size()) out.resize(le);
    return status(kOK, out);
}

std::optional<pf::Bytes> SecureElement::creditForLoad(const pf::Bytes& data) {
    if (data.size() != 11) return status(kWrongLength);
    // The load is closed by this command, whatever comes of it: a MAC2 opens one credit at most.
    const std::optional<Load> load = std::exchange(load_, std::nullopt);
    // There is no PIN check here because a load is opened only by initializeForLoad(), which
    // demands the PIN.
    if (!load) return status(kConditionsNotSatisfied);
    const std::string date = digitsOf(pf::Bytes(data.begin(), data.begin() + 4));
    const std::string time = digitsOf(pf::Bytes(data.begin() + 4, data.begin() + 7));
    const pf::Bytes given(data.begin() + 7, data.end());
    // Amount and random number come from the open load, not from the command, so a MAC2 made for
    // another amount does not match.
    if (given != loadMac2(keys_.loadKey, onlineSerial, load->amount, load->random, date, time)) return status(kMacError);
    if (!balanceUnchangedAfterCredit) {
        balance += load->amount;
        // Written before the serial moves on, so the record carries the serial its load was made
        // under. Inserting in front keeps the newest first, and an eleventh record pushes out the
        // oldest.
        records.insert(records.begin(), makeRecord(onlineSerial, load->amount, 0x01, date, time));
        if (records.size() > kRecordCount) records.resize(kRecordCount);
        ++onlineSerial;
        ++credited_;
    }
    if (std::exchange(dropLinkAfterCredit, false)) {
        // Executed; the link goes before the answer leaves.
        if (auto loop = loop_.lock())
            drop_ = loop->after(pf::Seconds(0), [this, band = band_] {
                if (auto b = band.lock()) b->dropLink();
                if (afterDrop) afterDrop();
            });
        return std::nullopt;
    }
    // The accepted MAC2 stands in the random number's place, and the serial has already moved on:
    // a load made under serial 5 gets a TAC over 6, or over 5 when the credit was not carried out.
    const pf::Bytes tac = loadMac2(keys_.loadKey, onlineSerial, load->amount, given, date, time);
    return status(kOK, tac);
}

}  // namespace sandbox

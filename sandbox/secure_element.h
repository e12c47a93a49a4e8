// The watch's secure element with its city-card e-purse, behind the simulated band's card command (0x91).
//
// A card command's payload is 91, CLA, INS, P1, P2, Lc, Le, then Lc bytes of data; the answer is 91, 00, SW1,
// SW2, then the response data. The card holds the master file 3F00 with the e-purse application DF01 under it,
// and in DF01 the card information file 0015 (30 bytes: issuer identifier 8, application type 1, version 1,
// serial number 10, start and end dates in BCD 4 + 4, 2 spare) and the transaction log (short identifier 0x18,
// ten records of 23 bytes, newest first, an all-zero record an empty slot).
//
// Commands: SELECT (A4) by file identifier; VERIFY (20) of the PIN, three wrong tries lock it (63Cx, then 6983);
// READ BINARY (B0) of 0015 by short identifier; READ RECORD (B2); GET BALANCE (80 5C) after VERIFY; INITIALIZE FOR
// LOAD (80 50) after VERIFY, answered 61 10, whose 16 bytes GET RESPONSE (C0) hands out: the balance, the online
// transaction serial, the key version, the algorithm, a fresh pseudo-random number and MAC1; CREDIT FOR LOAD
// (80 52) with the host date, time and MAC2, which must match the load the last INITIALIZE FOR LOAD opened: then
// the amount is added, the serial moves on, a load record is written and the answer carries a 4-byte TAC. The load
// is closed by its CREDIT whatever the outcome, so a MAC2 is good for one CREDIT only (a replay is refused).
//
// MAC1 and MAC2 are the first four bytes of an HMAC-SHA256 under the load key that the card and the operator's
// server share (CardKeys: sandbox configuration, fixtures/card/keys.json), over a label and the values the MAC
// binds (loadMac1, loadMac2).
//
// Main loop only (the band's).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"

namespace sandbox {

class SimulatedBand;

// The watch's city card as the sandbox makes it: its number (the issuer identifier of its card information) and the
// e-purse balance it opens with. The operator knows the same card with the same balance, and moves it by each load
// written into the watch, so that the watch and the operator show one balance.
inline constexpr const char* kWatchCardNumber = "3150000012345678";
inline constexpr std::uint32_t kWatchCardOpeningBalance = 10000;  // fen

// The card's secrets as the sandbox is configured with them.
struct CardKeys {
    std::string loadKey;  // shared with the operator's server ("card.topup.online")
    std::string pin;      // six decimal digits

    // Reads the text members "loadKey" and "pin" of a JSON file; a missing one is an error.
    static pf::Result<CardKeys> fromFile(const std::string& path);
};

// MAC1: the card's proof of the load it was asked for.
pf::Bytes loadMac1(const std::string& key, std::uint32_t oldBalance, std::uint32_t amount, std::uint16_t serial,
                   const pf::Bytes& random);
// MAC2: the operator's permission for exactly that load, on the host's date and time.
pf::Bytes loadMac2(const std::string& key, std::uint16_t serial, std::uint32_t amount, const pf::Bytes& random,
                   const std::string& hostDate, const std::string& hostTime);

class SecureElement : public std::enable_shared_from_this<SecureElement> {
public:
    static constexpr std::size_t kInfoSize = 30;
    static constexpr std::size_t kRecordSize = 23;
    static constexpr std::size_t kRecordCount = 10;
    using Record = std::array<std::uint8_t, kRecordSize>;

    explicit SecureElement(CardKeys keys);
    // Answers the band's card commands from now on (the band keeps the element only weakly).
    void install(SimulatedBand& band);

    // One card command payload in, its answer out; none when the link drops before the answer.
    std::optional<pf::Bytes> answer(const pf::Bytes& payload);

    // ---- the card's content
    std::array<std::uint8_t, kInfoSize> info{};  // made from the defaults below
    std::uint32_t balance = kWatchCardOpeningBalance;  // fen
    std::uint16_t onlineSerial = 5;
    std::uint8_t keyVersion = 1;
    std::uint8_t algorithm = 0;
    std::vector<Record> records;  // newest first, at most ten
    // A record as the card writes it.
    static Record makeRecord(std::uint16_t serial, std::uint32_t amount, std::uint8_t type, const std::string& date,
                             const std::string& time);
    int loadsCredited() const { return credited_; }

    // ---- configuration
    // The next `times` commands with this INS are answered with the status word alone.
    void failWith(std::uint8_t ins, std::uint16_t statusWord, int times = 1);
    std::optional<std::size_t> shortReadBinary;  // the next READ BINARY gives only this many bytes
    bool recordsThroughGetResponse = false;      // READ RECORD answers 61 17, GET RESPONSE the record
    bool initWithout61 = false;                  // INITIALIZE FOR LOAD answers its data with 90 00 at once
    bool balanceUnchangedAfterCredit = false;    // CREDIT answered 90 00 but not carried out
    bool dropLinkAfterCredit = false;            // CREDIT executed, then the link drops before the answer (once)
    std::function<void()> afterDrop;             // runs once that drop is made (e.g. the watch goes out of reach)

private:
    std::optional<pf::Bytes> run(std::uint8_t cla, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                                 std::uint8_t le, const pf::Bytes& data);
    pf::Bytes select(const pf::Bytes& data);
    pf::Bytes verify(const pf::Bytes& data);
    pf::Bytes readBinary(std::uint8_t p1, std::uint8_t p2, std::uint8_t le);
    pf::Bytes readRecord(std::uint8_t p1, std::uint8_t p2);
    pf::Bytes initializeForLoad(const pf::Bytes& data);
    pf::Bytes getResponse(std::uint8_t le);
    std::optional<pf::Bytes> creditForLoad(const pf::Bytes& data);
    pf::Bytes nextRandom();

    CardKeys keys_;
    std::weak_ptr<SimulatedBand> band_;
    std::weak_ptr<pf::RunLoop> loop_;
    pf::ScheduledTask drop_;
    enum class Level { None, MF, DF01, EF0015 } selected_ = Level::None;
    bool pinVerified_ = false;
    int pinTriesLeft_ = 3;
    std::optional<pf::Bytes> pendingResponse_;
    struct Load {
        std::uint32_t amount;
        pf::Bytes random;
    };
    std::optional<Load> load_;
    std::map<std::uint8_t, std::pair<std::uint16_t, int>> failures_;
    std::uint32_t randomState_ = 0x2545F491;
    int credited_ = 0;
};

}  // namespace sandbox

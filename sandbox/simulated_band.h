// The simulated band: a Bluetooth LE peripheral on the in-process radio that speaks the band protocol.
//
// It advertises the band service "FEE1" with its 6-byte address at the end of its manufacturer data (or without
// manufacturer data), may be connected to the system already (then its name starts with the last two address
// bytes, "E5F6-BAND"), acknowledges each chunk written to "FEC7", puts the chunks back together by the frame's
// length byte and checks the sum, and answers each whole frame with a reply frame on "FEC8" (start byte AF, its
// length, the command's sequence number, the reply payload, the 16-bit sum high byte first), split into
// notifications of at most 20 bytes. It can send push frames (A0 ..., sum) at any time.
//
// Its command set, each payload's length checked (a wrong length is answered with the opcode and status 02, an
// unknown opcode with status 01, and changes nothing): 13 band information (13, status, the 44-byte record); the
// settings, kept as last written and read back through the band information where it carries them: 07 the user
// block (gender, age, height, weight, user id), 03 the clock (it holds what was set; it does not run), 09 today's
// steps, 0C the three alarms, 0F the long-sit reminder with its step goal, 11 the display window, 12 the message
// reminders, 18 the power mode (each answered echo, 00); 02 sport record pages (02, 00, records left, base time,
// 6-byte records, the closing offset: each page's base is its first record's start, and a page ends before an
// offset would pass 16 bits; 02 FF 7F starts over; 02 00 00 makes it forget the records it has sent); 10 02 band bind (10 00 r); 10 00 watch bind (10 00 00 while
// pending, then 10 00 01); 5E 00 unbind; 90 01 / 90 00 card mode on and off. Card commands (91 ...) and the firmware
// channel "FEC9" go to handlers that the secure element and the firmware receiver install; without them a card
// command answers the status word 6D00 and firmware packets get no answer.
//
// A chunk it refuses or leaves unacknowledged drops the frame being put together: the central writes the frame
// again from its first chunk.
//
// Faults are injected for a number of occurrences; every frame received is kept so that tests can check bytes.
// Main loop only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/radio.h"
#include "platform/foundation/run_loop.h"

namespace sandbox {

// A fault's occasions: `skip` pass without it, then `times` have it.
struct FaultOccasions {
    int skip = 0;
    int times = 0;
    // This occasion has the fault (and is counted).
    bool take() {
        if (times <= 0) return false;
        if (skip > 0) {
            --skip;
            return false;
        }
        --times;
        return true;
    }
};

class SimulatedBand : public pf::ble::Device, public std::enable_shared_from_this<SimulatedBand> {
public:
    using Address = std::array<std::uint8_t, 6>;

    struct Options {
        Address address{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
        bool manufacturerData = true;  // the address in the advertisement
        bool advertising = true;
        bool systemConnected = false;
        std::optional<std::string> identifier;  // default: made from the address
        std::optional<std::string> name;        // default: "E5F6-BAND" from the address
    };

    enum class Fault {
        WriteError,            // the chunk's acknowledgement carries an error (the chunk is dropped)
        NoAck,                 // the chunk is dropped without acknowledgement
        NoReply,               // a whole frame gets no reply
        BadChecksum,           // the reply's sum is off by one
        NotificationError,     // the reply arrives as a notification error
        DisconnectOnChunk,     // the band drops the link when the chunk arrives, before acknowledging it
        LateReply,             // the reply comes `lateReplyDelay` seconds later
        RefuseNotifications,   // the switch of "FEC8" notifications is refused
        ExecuteThenDrop,       // a whole frame is carried out, then the band drops the link before replying
    };

    // The band's memory record, as the band information reply carries it.
    struct Info {
        std::uint8_t status = 0;          // reply byte 1
        std::uint8_t batteryTenths = 8;
        std::uint32_t clock = 1700000000;  // <= 31535999: the band lost its clock
        std::uint16_t version = 0x0105;
        std::uint32_t todaySteps = 0;
        std::uint8_t gender = 1, age = 30, height = 175, weight = 70;
        std::uint32_t userID = 0;
        std::optional<Address> reportedAddress;  // default: its own address
    };

    // One stored sport record: its start on the band clock (seconds since 1970) and what it counted. A record
    // lasts until the next one starts; the last lasts `duration`.
    struct SportRecord {
        std::uint32_t start = 0;
        std::uint8_t state = 1;  // 0 rest, 1 walk, 2 run
        std::uint8_t steps = 0;
        std::uint8_t distance = 0;  // metres (sixteenths of the distance for rest records)
        std::uint16_t duration = 60;
    };

    // A history of days as the band records them, hours counted from each day's local midnight: a night of sleep
    // from 23:00 to 07:00 (quiet stretches of 10 and 20 minutes with a few steps), walks and runs of short records
    // (a minute each unless said otherwise) starting at the given hours, and rest (half-hour stretches without
    // steps) in between.
    struct History {
        std::uint32_t firstDay = 1699977600;  // the instant of the first day's local midnight (GMT+8 here)
        int days = 1;
        bool nights = true;
        std::vector<int> walkHours{7, 12, 18};
        int walkMinutes = 10;
        std::uint8_t walkSteps = 100;
        std::vector<int> runHours{19};
        int runMinutes = 10;
        std::uint8_t runSteps = 160;
        int outingRecordSeconds = 60;  // walks and runs are records of this length
        // Not 0: each day's walks and run vary from this seed (their hours, lengths and steps per record), the
        // same for the same seed.
        std::uint32_t seed = 0;
    };
    // A week of nights, walks, runs and rest from a seed, starting at the local midnight `firstDay`.
    static History week(std::uint32_t seed, std::uint32_t firstDay = 1699977600);
    static std::vector<SportRecord> makeHistory(const History& history);

    using CommandHandler = std::function<std::optional<pf::Bytes>(const pf::Bytes& payload)>;
    using FirmwareHandler = std::function<void(const pf::Bytes& packet)>;

    // Makes a band and puts it on the environment's radio.
    static std::shared_ptr<SimulatedBand> attach(Options options);
    static std::shared_ptr<SimulatedBand> attach() { return attach(Options{}); }
    ~SimulatedBand() override;

    const std::string& identifier() const { return identifier_; }
    const Address& address() const { return options_.address; }
    // "A1:B2:C3:D4:E5:F6".
    std::string macIP() const;
    const std::string& name() const { return name_; }

    void setAdvertising(bool on);
    void setManufacturerData(bool on);
    void setSystemConnected(bool on);
    // Out of range (or back).
    void vanish(bool gone);
    // The band ends the link.
    void dropLink();
    bool isConnected() const;

    // The fault for the next `times` occasions, after `skip` occasions pass without it (an occasion: a chunk for
    // the chunk faults, a whole frame for the others).
    void inject(Fault fault, int times = 1, int skip = 0);
    void clearFaults();
    // When set, the whole-frame faults are occasions only of the frames whose payload it accepts (a fault at one
    // request of a procedure: the pull's first, its last).
    std::function<bool(const pf::Bytes& payload)> faultFrames;
    double lateReplyDelay = 6.0;

    Info& info() { return info_; }
    // The records the band holds, oldest first; pages go out from the first not yet sent (02 FF 7F starts over,
    // 02 00 00 forgets those sent).
    std::vector<SportRecord>& sportRecords() { return sport_; }
    void setHistory(const History& history) { sport_ = makeHistory(history); }
    // Replies carry this sequence number instead of the command's (a band that does not echo it).
    std::optional<std::uint8_t> constantSequence;
    // What the settings commands last wrote: the whole payload by opcode (0C, 0F, 11, 12, 18; 07, 03 and 09 also
    // change the band information).
    std::optional<pf::Bytes> setting(std::uint8_t opcode) const;
    // What else the band keeps in its memory beside its information and records: a band made anew with it is the
    // same band (the simulator keeps the watch from one start of the application to the next).
    struct Memory {
        std::map<std::uint8_t, pf::Bytes> settings;  // by opcode, as setting() gives them
        bool cardMode = false;
        std::int8_t zoneHours = 0;
        std::size_t sportSent = 0;  // the records sent since the band last forgot them
    };
    Memory memory() const { return {settings_, cardMode_, zoneHours_, sportSent_}; }
    void restoreMemory(const Memory& memory);
    bool cardMode() const { return cardMode_; }
    std::int8_t zoneHours() const { return zoneHours_; }
    std::uint8_t bindResult = 1;    // 10 02: 1 bound, 0 refused, FF failed
    int watchBindPendingPolls = 0;  // 10 00 answers "pending" this many times first
    std::uint8_t watchBindResult = 1;

    // A push frame: A0, the bytes, the sum.
    void push(const pf::Bytes& bytes);

    // Room for the secure element (0x91) and other commands, and for the firmware receiver.
    void setHandler(std::uint8_t opcode, CommandHandler handler);
    void setFirmwareHandler(FirmwareHandler handler);
    // A notification on the firmware channel.
    void answerFirmware(const pf::Bytes& answer);

    // Payloads of the whole frames received with a good sum, in order.
    const std::vector<pf::Bytes>& received() const { return received_; }
    // Every chunk written to "FEC7", acknowledged or not, and when it arrived.
    const std::vector<pf::Bytes>& chunks() const { return chunks_; }
    const std::vector<double>& chunkTimes() const { return chunkTimes_; }
    // Every reply frame it notified on "FEC8", in order.
    const std::vector<pf::Bytes>& replies() const { return replies_; }
    // Every packet written to "FEC9".
    const std::vector<pf::Bytes>& firmwarePackets() const { return firmwarePackets_; }
    int framesWithBadSum() const { return badSums_; }
    void clearRecords();

    // pf::ble::Device
    void connected() override;
    void disconnected() override;
    pf::ble::WriteReply written(const std::string& characteristic, const pf::Bytes& value, bool withResponse) override;
    bool subscribed(const std::string& characteristic, bool enabled) override;

    // The reply frame for a payload (tests build expectations with it).
    static pf::Bytes replyFrame(const pf::Bytes& payload, std::uint8_t sequence);

private:
    explicit SimulatedBand(Options options);
    bool take(Fault fault);
    void frameReceived(const pf::Bytes& frame);
    std::optional<pf::Bytes> answer(const pf::Bytes& payload);
    std::optional<pf::Bytes> applySetting(const pf::Bytes& payload);
    pf::Bytes bandInfo() const;
    pf::Bytes sportPage(std::uint16_t wanted);
    void sendReply(const pf::Bytes& frame, bool asError);
    pf::ble::Advertisement advertisement() const;

    Options options_;
    std::string identifier_;
    std::string name_;
    std::weak_ptr<pf::ble::Radio> radio_;
    std::weak_ptr<pf::RunLoop> loop_;
    using Pending = FaultOccasions;
    std::map<Fault, Pending> faults_;
    std::map<std::uint8_t, pf::Bytes> settings_;
    bool cardMode_ = false;
    std::int8_t zoneHours_ = 0;
    Info info_;
    std::vector<SportRecord> sport_;
    std::size_t sportSent_ = 0;
    std::map<std::uint8_t, CommandHandler> handlers_;
    FirmwareHandler firmwareHandler_;
    pf::Bytes assembling_;
    std::vector<pf::Bytes> received_;
    std::vector<pf::Bytes> chunks_;
    std::vector<double> chunkTimes_;
    std::vector<pf::Bytes> replies_;
    std::vector<pf::Bytes> firmwarePackets_;
    std::vector<pf::ScheduledTask> late_;
    int badSums_ = 0;
    int watchBindPolls_ = 0;
};

}  // namespace sandbox

// The band frame and one band command on its way through the pipeline.
//
// Phone to band: AF, length (payload + 5, low 8 bits), sequence number, payload, 16-bit sum of the bytes before
// it, high byte first. Band to phone: a reply frame of the same shape, possibly spread over several
// notifications, or a push frame (first byte A0, the notification's last two bytes the sum of the others).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace Townpass::band {

// Completion statuses of a band command.
enum BLECmdState : std::uint32_t {
    BLECmd_State_OK = 0,
    BLECmd_State_RXD_Timeout = 1,
    BLECmd_State_RXD_Mismatch_Seq = 2,
    BLECmd_State_RXD_ChkSum_Err = 3,
    BLECmd_State_RXD_BLE_ERR = 4,
    BLECmd_State_TXD_BLE_ERR = 17,
    BLECmd_State_TXD_Timeout = 18,
    BLECmd_State_Unknow_Error = 255,
};

// The longest payload a frame carries (its length byte holds payload + 5).
inline constexpr std::size_t kBandMaxPayload = 250;
inline constexpr std::uint8_t kBandFrameStart = 0xAF;
inline constexpr std::uint8_t kBandPushStart = 0xA0;

// The bytes as upper-case hexadecimal text without separators.
std::string bytesString(const pf::Bytes& bytes);

namespace BandFrame {
// The 16-bit sum of the bytes, each unsigned.
std::uint16_t checksum(const std::uint8_t* data, std::size_t size);
// The framed payload with the given sequence number.
pf::Bytes frame(const pf::Bytes& payload, std::uint8_t sequence);
// Takes the program's sequence number (0 first, 255 followed by 0).
std::uint8_t takeSequence();
}  // namespace BandFrame

// What the assembler makes of one notification of the reply characteristic.
struct BandAssembly {
    enum class Kind {
        Ignored,   // no frame under way and not the start of one
        Push,      // a push frame, handled whole; `pushValid` tells whether its sum matched
        Progress,  // bytes of a reply frame that is not complete yet
        Complete,  // a reply frame completed: `status` 0 with the payload, or 3 with every byte received
    };
    Kind kind = Kind::Ignored;
    bool began = false;  // this notification started a reply frame
    bool pushValid = false;
    std::uint32_t status = BLECmd_State_OK;
    pf::Bytes data;  // Push: the push frame; Complete: the payload, or the whole buffer for status 3
    std::uint8_t sequence = 0;  // Complete: the frame's sequence byte
};

// Puts reply frames back together from notifications. Not thread safe: its owner serialises the calls.
class BandFrameAssembler {
public:
    BandAssembly feed(const pf::Bytes& notification);
    // Forgets a frame under way.
    void reset();
    bool isReceiving() const { return received_ != 0; }

private:
    pf::Bytes buffer_;
    std::int64_t received_ = 0;
    std::int64_t expected_ = 10000;  // not yet known
};

// One framed command, its retry count and its completion. Built only through initWithCommand (or the plain
// WRSW_initWithCommand); the completion runs at most once.
class CmdItem {
public:
    // Status and the data listed with it; none where the status carries no data.
    using Callback = std::function<void(std::uint32_t status, const std::optional<pf::Bytes>& data)>;

    // The construction every caller uses: the command is recorded in the band command log when it is built,
    // and its outcome when its completion runs. Null for a payload longer than kBandMaxPayload.
    static std::shared_ptr<CmdItem> initWithCommand(const pf::Bytes& payload, Callback callback);
    // The plain construction: frames the payload with the next sequence number, retry 0.
    static std::shared_ptr<CmdItem> WRSW_initWithCommand(const pf::Bytes& payload, Callback callback);

    const pf::Bytes& cmdData() const { return cmdData_; }
    std::int64_t retry() const { return retry_.load(); }
    void setRetry(std::int64_t retry) { retry_ = retry; }
    Callback callback() const;
    void setCallback(Callback callback);

    std::uint8_t sequence() const { return cmdData_.size() > 2 ? cmdData_[2] : 0; }
    std::uint8_t opcode() const { return cmdData_.size() > 3 ? cmdData_[3] : 0; }
    pf::Bytes payload() const;

    // Marks the command ended and hands over its completion: the first call only, later calls get nothing and
    // `ended` false. A command completes once, whatever the link does afterwards.
    Callback finish(bool& ended);
    bool isFinished() const { return finished_.load(); }

private:
    explicit CmdItem(pf::Bytes frame, Callback callback) : cmdData_(std::move(frame)), callback_(std::move(callback)) {}

    const pf::Bytes cmdData_;
    std::atomic<std::int64_t> retry_{0};
    mutable std::mutex mutex_;
    Callback callback_;
    std::atomic<bool> finished_{false};
};
using CmdItemPtr = std::shared_ptr<CmdItem>;

}  // namespace Townpass::band

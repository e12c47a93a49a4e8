// The firmware image transfer: writes an image into the band over the link's firmware channel ("FEC9").
//
// The image is a 16-byte header followed by the body. The header goes first (type 0x11, the 16 bytes unchanged);
// the band answers with a request for block 0. The body then goes in numbered 16-byte blocks (type 0x10, the block
// number as unsigned 16-bit little-endian, the 16 bytes at 16 + 16 * b; the last block filled up with zero
// bytes), in bursts of at most four written without waiting, each burst started by the band's answer to the last
// block of the one before. An answer is a code byte and a value v (unsigned 16-bit little-endian): 0xFFF1 to 0xFFFA
// are the band's errors (reported with v as the code), 0xFFFE an error (code 3), 0xFFFF the end, and anything
// else with the code 0x10 a request for block v (0xFFFB to 0xFFFD too, which lie beyond the blocks sent).
//
// Error codes: 1 no answer to the header, or to a block after three retries; 2 the header answer is not the
// request for block 0; 3 a block beyond those sent is asked for, or the band answers 0xFFFE; 4 the image has no
// body (it is not sent); 5 an answer that is neither a block request nor an error value (or too short to read).
// A time-out retries from the start of the current group of 64 blocks; a request at or beyond the next block to
// send resets the retries.
//
// The transfer reports to its delegate (held weakly) on the link's completion queue: progress after each block
// request, then exactly one end: the finish or one error; nothing is written after it. Nothing but the completions
// it hands to the link holds it. Started once; not reused.
//
// The image header, as this system's firmware server builds it (all little-endian): bytes 0-1 a CRC-16 (XMODEM,
// platform/crypto) of every image byte from offset 4 to the end, 2-3 0xFFFF, 4-5 the firmware version, 6-7 the
// image length in 4-byte words, 8-15 the image's identification. `checkFirmwareImage` refuses an image whose
// length, header or check value do not hold, or whose version is not the one announced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "app/band/link/BTLECentralController.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace Townpass::band {

class OADProfileDelegate {
public:
    virtual ~OADProfileDelegate() = default;
    virtual void OADUpdateError(std::int32_t code, const std::optional<pf::Bytes>& data) {}
    virtual void OADUpdateDuration(std::int64_t current, std::int64_t total) {}
    virtual void OADUpdateFinish() {}
};

// The header fields of an image (none when it is shorter than its header).
struct OADImageHeader {
    static constexpr std::size_t kSize = 16;
    std::uint16_t crc = 0, crcShadow = 0, version = 0, lengthWords = 0;
    static std::optional<OADImageHeader> read(const pf::Bytes& image);
};

// The image may be written into the band: longer than its header, its length field equal to its length, its
// check value right, and its version `announced`. The error says which does not hold.
pf::Result<void> checkFirmwareImage(const pf::Bytes& image, std::uint16_t announced);

class OADProfile : public std::enable_shared_from_this<OADProfile> {
public:
    static constexpr std::uint8_t kHeaderType = 0x11;
    static constexpr std::uint8_t kBlockType = 0x10;
    static constexpr std::uint8_t kBlockRequest = 0x10;
    static constexpr std::int64_t kBlockSize = 16;
    static constexpr int kBurst = 4;
    static constexpr int kMaxRetry = 2;  // three retries of a time-out, the fourth ends the transfer
    enum : std::int32_t { kNoAnswer = 1, kBadHeaderAnswer = 2, kBlockBeyondSent = 3, kNoBody = 4, kBadAnswer = 5 };

    static std::shared_ptr<OADProfile> initWithDevice(std::shared_ptr<BTLECentralController> device, pf::Bytes oadData);

    void setDelegate(std::weak_ptr<OADProfileDelegate> delegate) { delegate_ = std::move(delegate); }
    // Sends the header.
    void startOAD();
    // Sends a burst from block n.
    void sendBlockData(std::uint16_t n);

    std::int64_t oadTotalBlk() const { return oadTotalBlk_; }
    std::int64_t curBlockNum() const { return curBlockNum_; }
    std::uint8_t oadRetryCnt() const { return oadRetryCnt_; }

private:
    OADProfile(std::shared_ptr<BTLECentralController> device, pf::Bytes oadData);
    void headerAnswered(std::uint32_t status, const std::optional<pf::Bytes>& answer);
    void blockAnswered(std::uint32_t status, const std::optional<pf::Bytes>& answer);
    void error(std::int32_t code, const std::optional<pf::Bytes>& data);
    void finish();
    std::shared_ptr<OADProfileDelegate> delegate() const { return ended_ ? nullptr : delegate_.lock(); }

    pf::Bytes oadData_;
    std::shared_ptr<BTLECentralController> mBleDevice_;
    std::weak_ptr<OADProfileDelegate> delegate_;
    std::uint8_t oadRetryCnt_ = 0;
    std::int64_t oadTotalBlk_ = 0;
    std::int64_t curBlockNum_ = 0;
    bool ended_ = false;  // the finish or an error was reported
};

}  // namespace Townpass::band

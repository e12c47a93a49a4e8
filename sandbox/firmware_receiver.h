// The simulated band's firmware receiver, behind its firmware channel ("FEC9"), and the firmware images the
// sandbox makes.
//
// An image is a 16-byte header and its body. The header (little-endian): a CRC-16 (XMODEM) of every byte from
// offset 4 to the end, 0xFFFF, the firmware version, the image's length in 4-byte words, then 8 bytes naming the
// image.
//
// The receiver takes the header (type 0x11, 16 bytes) and answers 10 00 00, asking for block 0; then blocks (type
// 0x10, the block number little-endian, 16 bytes). A block at or before the one it waits for is kept (an earlier one
// is a resend: it waits for the next after it); after every fourth block kept since its last answer it asks for the
// next block (10, the number little-endian); once every block of the image is in it checks the image against its
// header and answers FF FF (end) and from then on reports the image's version in its band information, or, for an
// image that does not check, 10 F3 FF and keeps its version. A block beyond the one it waits for means one was lost
// on the way: it asks once for the one it waits for, and takes nothing until that comes.
//
// Faults, each for a number of occasions (an occasion: a block for LoseBlock; an answer for the others):
// LoseBlock (the block never arrives), RefuseHeader (the header is answered 10 01 00), Silence (no answer),
// ErrorAnswer (10 and the fault's value, e.g. 0xFFF1..0xFFFA or 0xFFFE, in place of the answer), AskAgain (in place
// of the next request it asks for the first block of the burst it just got).
//
// Main loop only, as the band.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/value.h"
#include "sandbox/simulated_band.h"

namespace sandbox {

// Firmware images as the sandbox's firmware server serves them.
namespace firmware_image {
constexpr std::size_t kHeaderSize = 16;
// A good image of `version` with `bodyBytes` of body (rounded up to whole 4-byte words) made from `seed`.
pf::Bytes make(std::uint16_t version, std::size_t bodyBytes, std::uint32_t seed = 1);
// The image cut short: its header says it is longer than it is.
pf::Bytes truncated(const pf::Bytes& image);
// One byte of the body changed: the header is unchanged, its check value no longer matches.
pf::Bytes corrupted(const pf::Bytes& image);
// The image's version when it checks against its header (length and check value); none otherwise.
std::optional<std::uint16_t> check(const pf::Bytes& image);
}  // namespace firmware_image

class FirmwareReceiver : public std::enable_shared_from_this<FirmwareReceiver> {
public:
    enum class Fault { LoseBlock, RefuseHeader, Silence, ErrorAnswer, AskAgain };

    // Plugs a receiver into the band's firmware channel.
    static std::shared_ptr<FirmwareReceiver> install(SimulatedBand& band);

    void inject(Fault fault, int times = 1, int skip = 0, std::uint16_t value = 0);
    void clearFaults() { faults_.clear(); }

    // The image as received: the header and every block kept (each 16 bytes, the last as sent, zero-filled);
    // empty before a header.
    const pf::Bytes& image() const { return image_; }
    // Every block number received (kept or not), in order.
    const std::vector<std::uint16_t>& blocks() const { return blocks_; }
    // Every answer it sent, in order.
    const std::vector<pf::Bytes>& answers() const { return answers_; }
    int headers() const { return headers_; }
    // The whole image is in and checked.
    bool complete() const { return complete_; }
    // Updates written whole into the band.
    int updates() const { return updates_; }

private:
    explicit FirmwareReceiver(std::weak_ptr<SimulatedBand> band) : band_(std::move(band)) {}
    void packet(const pf::Bytes& packet);
    void header(const pf::Bytes& bytes);
    void block(std::uint16_t number, const pf::Bytes& bytes);
    void answer(pf::Bytes bytes);
    void request(std::uint16_t number);
    bool take(Fault fault);
    std::uint16_t takeValue(Fault fault) const;

    struct Pending : FaultOccasions {
        std::uint16_t value = 0;
    };
    std::weak_ptr<SimulatedBand> band_;
    std::map<Fault, Pending> faults_;
    pf::Bytes image_;
    std::size_t imageLength_ = 0;  // from the header
    std::int64_t totalBlocks_ = 0;
    std::vector<bool> kept_;
    std::int64_t waiting_ = 0;   // the block it waits for
    std::int64_t burstStart_ = 0;
    int sinceAnswer_ = 0;
    bool askedForGap_ = false;
    bool complete_ = false;
    std::vector<std::uint16_t> blocks_;
    std::vector<pf::Bytes> answers_;
    int headers_ = 0;
    int updates_ = 0;
};

}  // namespace sandbox

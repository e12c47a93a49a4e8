/*
 * Checks a firmware image and then sends it to the band as a chain of link completions, with no
 * loop or thread of its own. Sending the header leads to its answer, which starts the first burst;
 * each usable block answer starts the next burst through sendBlockData. curBlockNum_ holds the
 * block after the last one written, and requests, progress and retries are measured against it.
 * Setting ended_ closes the chain: completions that arrive later return at once, so late answers
 * from a burst cannot report a second end.
 */
#include "app/band/link/OADProfile.h"

#include <algorithm>

#include "app/band/link/CmdItem.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/log.h"

namespace Townpass::band {

namespace {

std::uint16_t u16At(const pf::Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

std::optional<OADImageHeader> OADImageHeader::read(const pf::Bytes& image) {
    if (image.size() < kSize) return std::nullopt;
    return OADImageHeader{u16At(image, 0), u16At(image, 2), u16At(image, 4), u16At(image, 6)};
}

// lengthWords has 16 bits, so an accepted image has at most 65535 * 4 = 262140 bytes, or 16383
// blocks. Block numbers therefore stay far below the answer values from 0xFFF1 up, which carry
// errors and the end.
pf::Result<void> checkFirmwareImage(const pf::Bytes& image, std::uint16_t announced) {
    const auto header = OADImageHeader::read(image);
    if (!header || image.size() <= OADImageHeader::kSize) return pf::makeError("the image has no body");
    if (static_cast<std::size_t>(header->lengthWords) * 4 != image.size())
        return pf::makeError("the image is " + std::to_string(image.size()) + " bytes, its header says " +
                             std::to_string(header->lengthWords * 4));
    if (header->crcShadow != 0xFFFF) return pf::makeError("the image header is not one of a firmware image");
    if (pf::crypto::crc16(image.data() + 4, image.size() - 4) != header->crc)
        return pf::makeError("the image does not match its check value");
    if (header->version != announced)
        return pf::makeError("the image is version " + std::to_string(header->version) + ", the server announced " +
                             std::to_string(announced));
    return {};
}

std::shared_ptr<OADProfile> OADProfile::initWithDevice(std::shared_ptr<BTLECentralController> device, pf::Bytes oadData) {
    return std::shared_ptr<OADProfile>(new OADProfile(std::move(device), std::move(oadData)));
}

OADProfile::OADProfile(std::shared_ptr<BTLECentralController> device, pf::Bytes oadData)
    : oadData_(std::move(oadData)), mBleDevice_(std::move(device)) {}

void OADProfile::error(std::int32_t code, const std::optional<pf::Bytes>& data) {
    // The delegate is fetched before ended_ is set, because delegate() gives null from then on and
    // the end would go unreported.
    auto d = delegate();
    ended_ = true;
    if (d) d->OADUpdateError(code, data);
}

void OADProfile::finish() {
    auto d = delegate();
    ended_ = true;
    if (d) d->OADUpdateFinish();
}

void OADProfile::startOAD() {
    // The count is the body length divided by 16, rounded up: an image of 50 bytes has a body of
    // 34, and 49 / 16 gives 3 blocks.
    oadTotalBlk_ = oadData_.empty() ? 0 : static_cast<std::int64_t>((oadData_.size() - 1) / kBlockSize);
    // An image without a body (the header alone, or less) is not sent.
    if (oadData_.size() <= OADImageHeader::kSize) return error(kNoBody, std::nullopt);
    const pf::Bytes header(oadData_.begin(), oadData_.begin() + OADImageHeader::kSize);
    mBleDevice_->OADTxd(header, kHeaderType, [self = shared_from_this()](std::uint32_t status, const std::optional<pf::Bytes>& answer) {
        self->headerAnswered(status, answer);
    });
}

void OADProfile::headerAnswered(std::uint32_t status, const std::optional<pf::Bytes>& answer) {
    if (ended_) return;
    pf::log("OADProfile: state:" + std::to_string(status) + ",data:" + (answer ? bytesString(*answer) : "(null)"));
    if (status != BLECmd_State_OK) return error(kNoAnswer, std::nullopt);
    if (answer && answer->size() >= 3 && (*answer)[0] == kBlockRequest && u16At(*answer, 1) == 0) {
        curBlockNum_ = 0;
        return sendBlockData(0);
    }
    error(kBadHeaderAnswer, answer);
}

void OADProfile::sendBlockData(std::uint16_t n) {
    if (ended_) return;
    // A request equal to curBlockNum_ is the normal next block, and a lower one sends blocks
    // again; only a higher one is refused.
    if (n > curBlockNum_) return error(kBlockBeyondSent, std::nullopt);
    const auto length = static_cast<std::int64_t>(oadData_.size());
    for (std::int64_t b = n; b < static_cast<std::int64_t>(n) + kBurst; ++b) {
        const std::int64_t offset = OADImageHeader::kSize + kBlockSize * b;
        if (offset >= length) return finish();
        // The last block is filled up with zero bytes.
        pf::Bytes block(2 + kBlockSize, 0);
        block[0] = static_cast<std::uint8_t>(b & 0xFF);
        block[1] = static_cast<std::uint8_t>(b >> 8 & 0xFF);
        const std::int64_t take = std::min(kBlockSize, length - offset);
        std::copy(oadData_.begin() + offset, oadData_.begin() + offset + take, block.begin() + 2);
        // Going back to an earlier block also moves this back: after a repeat from block 64 it is
        // 65, whatever was sent before.
        curBlockNum_ = b + 1;
        mBleDevice_->OADTxd(block, kBlockType, [self = shared_from_this()](std::uint32_t status, const std::optional<pf::Bytes>& answer) {
            self->blockAnswered(status, answer);
        });
        if (take < kBlockSize) return;
    }
}

void OADProfile::blockAnswered(std::uint32_t status, const std::optional<pf::Bytes>& answer) {
    if (ended_) return;
    if (status != BLECmd_State_OK) {
        // With the last block already written, silence counts as the finish and not as a time-out
        // to retry.
        if (curBlockNum_ >= oadTotalBlk_) return finish();
        if (oadRetryCnt_ > kMaxRetry) return error(kNoAnswer, std::nullopt);
        ++oadRetryCnt_;
        // Clearing the low six bits gives the group start: with 70 as the next block, sending
        // resumes at 64.
        return sendBlockData(static_cast<std::uint16_t>(curBlockNum_ & ~std::int64_t{63}));
    }
    if (!answer || answer->size() < 3) return error(kBadAnswer, answer);
    const std::uint8_t code = (*answer)[0];
    const std::uint16_t v = u16At(*answer, 1);
    // The value is judged before the code byte, so the error and end values count whatever code
    // comes with them.
    if (v >= 0xFFF1 && v <= 0xFFFA) return error(v, answer);
    if (v == 0xFFFE) return error(kBlockBeyondSent, std::nullopt);
    if (v == 0xFFFF) return finish();
    if (code != kBlockRequest) return error(kBadAnswer, answer);
    if (auto d = delegate()) d->OADUpdateDuration(curBlockNum_, oadTotalBlk_);
    if (v >= curBlockNum_) oadRetryCnt_ = 0;
    sendBlockData(v);
}

}  // namespace Townpass::band

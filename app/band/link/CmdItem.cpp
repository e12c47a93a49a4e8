/*
 * Builds the frames sent to the band, reassembles its replies and holds a command until it
 * completes. Sending takes a sequence number and wraps the payload in a header and a sum;
 * receiving goes through BandFrameAssembler::feed, which collects notifications until the stated
 * length is reached, checks the sum and hands back the bare payload. The assembler reports the
 * sequence byte without comparing it with a command's, so matching a reply to its command is left
 * to the caller.
 */
#include "app/band/link/CmdItem.h"

#include "platform/crypto/crypto.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"

namespace Townpass::band {

namespace {

// The program's sequence counter.
struct SequenceState {
    std::atomic<std::uint8_t> next{0};
};

}  // namespace

std::string bytesString(const pf::Bytes& bytes) {
    return pf::text::toUpperAscii(pf::crypto::hex(bytes));
}

namespace BandFrame {

std::uint16_t checksum(const std::uint8_t* data, std::size_t size) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum = static_cast<std::uint16_t>(sum + data[i]);
    return sum;
}

// Payload 13 with sequence 0 becomes AF 06 00 13 00 C8: the length is 1 + 5 = 6 and the sum AF +
// 06 + 00 + 13 = C8. The size limit is not checked here; at 251 bytes the length byte would wrap
// to 0.
pf::Bytes frame(const pf::Bytes& payload, std::uint8_t sequence) {
    pf::Bytes out;
    out.reserve(payload.size() + 5);
    out.push_back(kBandFrameStart);
    out.push_back(static_cast<std::uint8_t>((payload.size() + 5) & 0xFF));
    out.push_back(sequence);
    out.insert(out.end(), payload.begin(), payload.end());
    const std::uint16_t sum = checksum(out.data(), out.size());
    out.push_back(static_cast<std::uint8_t>(sum >> 8));
    out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return out;
}

std::uint8_t takeSequence() { return pf::env().get<SequenceState>().next.fetch_add(1); }

}  // namespace BandFrame

// ---- assembler

namespace {

bool sumMatches(const pf::Bytes& bytes, std::size_t length) {
    if (length < 2 || bytes.size() < length) return false;
    const std::uint16_t stored = static_cast<std::uint16_t>(bytes[length - 2] << 8 | bytes[length - 1]);
    return BandFrame::checksum(bytes.data(), length - 2) == stored;
}

}  // namespace

void BandFrameAssembler::reset() {
    buffer_.clear();
    received_ = 0;
    expected_ = 10000;
}

BandAssembly BandFrameAssembler::feed(const pf::Bytes& notification) {
    BandAssembly out;
    if (received_ != 0) {
        // While a frame is under way a notification is appended whatever its first byte, so one
        // starting with A0 counts as reply data then, not as a push.
        buffer_.insert(buffer_.end(), notification.begin(), notification.end());
    } else if (!notification.empty() && notification[0] == kBandPushStart) {
        out.kind = BandAssembly::Kind::Push;
        out.pushValid = notification.size() >= 2 && sumMatches(notification, notification.size());
        out.data = notification;
        return out;
    } else if (notification.size() >= 2 && notification[0] == kBandFrameStart && notification[1] > 4) {
        // The first notification must hold both the start and the length byte. Lengths below 5 are
        // refused because header and sum alone take 5 bytes; this keeps buffer_[2] and the payload
        // slice below in range.
        buffer_ = notification;
        expected_ = notification[1];
        out.began = true;
    } else {
        return out;
    }
    received_ = static_cast<std::int64_t>(buffer_.size());
    if (received_ < expected_) {
        out.kind = BandAssembly::Kind::Progress;
        return out;
    }
    const auto length = static_cast<std::size_t>(expected_);
    out.kind = BandAssembly::Kind::Complete;
    out.sequence = buffer_[2];
    if (sumMatches(buffer_, length)) {
        out.status = BLECmd_State_OK;
        out.data.assign(buffer_.begin() + 3, buffer_.begin() + static_cast<std::ptrdiff_t>(length - 2));
    } else {
        out.status = BLECmd_State_RXD_ChkSum_Err;
        out.data = buffer_;
    }
    buffer_.clear();
    received_ = 0;
    expected_ = 10000;
    return out;
}

// ---- command item

std::shared_ptr<CmdItem> CmdItem::WRSW_initWithCommand(const pf::Bytes& payload, Callback callback) {
    if (payload.size() > kBandMaxPayload) return nullptr;
    // Plain `new`, because std::make_shared cannot reach the private constructor. The sequence
    // number is taken after the size check, so a refused payload uses none up.
    return std::shared_ptr<CmdItem>(new CmdItem(BandFrame::frame(payload, BandFrame::takeSequence()), std::move(callback)));
}

CmdItem::Callback CmdItem::callback() const {
    std::lock_guard lock(mutex_);
    return callback_;
}

void CmdItem::setCallback(Callback callback) {
    std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

pf::Bytes CmdItem::payload() const {
    if (cmdData_.size() < 5) return {};
    return pf::Bytes(cmdData_.begin() + 3, cmdData_.end() - 2);
}

CmdItem::Callback CmdItem::finish(bool& ended) {
    // exchange returns the old flag, so of several racing callers just one sees false. Callers
    // should test `ended` rather than the returned callback, which may itself be empty.
    ended = !finished_.exchange(true);
    if (!ended) return {};
    std::lock_guard lock(mutex_);
    return callback_;
}

}  // namespace Townpass::band

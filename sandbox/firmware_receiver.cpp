/*
 * Plays the band's end of a firmware transfer and makes images to feed it. A header packet sets
 * the expected length and clears the block state; blocks are then copied into image_ and answered
 * in bursts with the number of the block wanted next. Once no block is missing, the image is
 * checked and either the band's version changes or the image is refused. Injected faults are taken
 * at fixed points on this path to drop or replace blocks and answers.
 */
#include "sandbox/firmware_receiver.h"

#include <algorithm>

#include "platform/crypto/crypto.h"

namespace sandbox {

namespace {

constexpr std::uint8_t kHeaderType = 0x11;
constexpr std::uint8_t kBlockType = 0x10;
// First byte of an answer; a 16-bit little-endian value follows: a block number, 0xFFFF for a
// finished update, or a refusal code.
constexpr std::uint8_t kRequest = 0x10;
constexpr std::size_t kBlockBytes = 16;
constexpr int kBurst = 4;
constexpr std::uint16_t kImageRefused = 0xFFF3;  // the image does not check against its header
constexpr std::uint16_t kHeaderRefused = 0xFFF2;  // the header names no body

void putLE16(pf::Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t le16(const pf::Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

namespace firmware_image {

// The header gives the length in 4-byte words, so the body is rounded up: 10 bytes become 13 / 4 *
// 4 = 12. The word count must fit 16 bits, which limits an image to 262140 bytes. Equal seeds give
// equal bodies, and seed 0 counts as 1.
pf::Bytes make(std::uint16_t version, std::size_t bodyBytes, std::uint32_t seed) {
    const std::size_t body = (bodyBytes + 3) / 4 * 4;
    pf::Bytes image(kHeaderSize + body, 0);
    std::uint32_t state = seed ? seed : 1;
    for (std::size_t i = kHeaderSize; i < image.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        image[i] = static_cast<std::uint8_t>(state >> 24);
    }
    putLE16(image, 2, 0xFFFF);
    putLE16(image, 4, version);
    putLE16(image, 6, static_cast<std::uint16_t>(image.size() / 4));
    const char name[] = "FEE1BAND";
    std::copy(name, name + 8, image.begin() + 8);
    // Written last, because the CRC covers everything from byte 4 on: version, length, name and
    // body.
    putLE16(image, 0, pf::crypto::crc16(image.data() + 4, image.size() - 4));
    return image;
}

// Keeps the header and half the body, so the length in the header no longer matches and check()
// fails.
pf::Bytes truncated(const pf::Bytes& image) {
    if (image.size() <= kHeaderSize) return image;
    return pf::Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + (image.size() - kHeaderSize) / 2));
}

// Size and header stay as they were, so in check() it is left to the CRC to notice the changed
// byte.
pf::Bytes corrupted(const pf::Bytes& image) {
    pf::Bytes out = image;
    if (out.size() > kHeaderSize) out[kHeaderSize + (out.size() - kHeaderSize) / 2] ^= 0x5A;
    return out;
}

std::optional<std::uint16_t> check(const pf::Bytes& image) {
    if (image.size() <= kHeaderSize) return std::nullopt;
    if (static_cast<std::size_t>(le16(image, 6)) * 4 != image.size() || le16(image, 2) != 0xFFFF) return std::nullopt;
    if (pf::crypto::crc16(image.data() + 4, image.size() - 4) != le16(image, 0)) return std::nullopt;
    return le16(image, 4);
}

}  // namespace firmware_image

// Both sides hold each other weakly: the caller must keep the returned pointer, or packets are
// dropped. The band must itself be owned by a shared_ptr, or weak_from_this() is empty and no
// answer reaches it.
std::shared_ptr<FirmwareReceiver> FirmwareReceiver::install(SimulatedBand& band) {
    std::shared_ptr<FirmwareReceiver> receiver(new FirmwareReceiver(band.weak_from_this()));
    band.setFirmwareHandler([weak = std::weak_ptr<FirmwareReceiver>(receiver)](const pf::Bytes& packet) {
        if (auto self = weak.lock()) self->packet(packet);
    });
    return receiver;
}

void FirmwareReceiver::inject(Fault fault, int times, int skip, std::uint16_t value) {
    Pending pending;
    pending.skip = skip;
    pending.times = times;
    pending.value = value;
    faults_[fault] = pending;
}

bool FirmwareReceiver::take(Fault fault) {
    auto it = faults_.find(fault);
    return it != faults_.end() && it->second.take();
}

// Still readable after take(), which leaves the entry in the map; 0 for a fault that was never
// injected.
std::uint16_t FirmwareReceiver::takeValue(Fault fault) const {
    auto it = faults_.find(fault);
    return it == faults_.end() ? 0 : it->second.value;
}

void FirmwareReceiver::packet(const pf::Bytes& packet) {
    if (packet.empty()) return;
    const pf::Bytes data(packet.begin() + 1, packet.end());
    if (packet[0] == kHeaderType) return header(data);
    // A block packet is 19 bytes: type, two of number, 16 of data. Other lengths are dropped
    // without an answer.
    if (packet[0] == kBlockType && data.size() == 2 + kBlockBytes)
        return block(le16(data, 0), pf::Bytes(data.begin() + 2, data.end()));
}

void FirmwareReceiver::answer(pf::Bytes bytes) {
    // Tested before ErrorAnswer, so a silenced answer does not use up that fault, and it is not
    // recorded in answers_.
    if (take(Fault::Silence)) return;
    if (take(Fault::ErrorAnswer)) {
        const std::uint16_t value = takeValue(Fault::ErrorAnswer);
        bytes = {kRequest, static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
    }
    answers_.push_back(bytes);
    if (auto band = band_.lock()) band->answerFirmware(bytes);
}

void FirmwareReceiver::request(std::uint16_t number) {
    answer({kRequest, static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8)});
}

void FirmwareReceiver::header(const pf::Bytes& bytes) {
    ++headers_;
    if (bytes.size() != firmware_image::kHeaderSize) return;
    // Returns before any transfer state changes, so blocks taken under an earlier header stay.
    if (take(Fault::RefuseHeader)) return answer({kRequest, 0x01, 0x00});
    imageLength_ = static_cast<std::size_t>(le16(bytes, 6)) * 4;
    if (imageLength_ <= firmware_image::kHeaderSize) {
        imageLength_ = 0;
        return answer({kRequest, kHeaderRefused & 0xFF, kHeaderRefused >> 8});
    }
    // Rounds so that a partly filled last block counts: a length of 100 gives 99 / 16 = 6 blocks.
    totalBlocks_ = static_cast<std::int64_t>((imageLength_ - 1) / kBlockBytes);
    image_ = bytes;
    image_.resize(firmware_image::kHeaderSize + kBlockBytes * static_cast<std::size_t>(totalBlocks_), 0);
    kept_.assign(static_cast<std::size_t>(totalBlocks_), false);
    waiting_ = 0;
    sinceAnswer_ = 0;
    askedForGap_ = false;
    complete_ = false;
    request(0);
}

void FirmwareReceiver::block(std::uint16_t number, const pf::Bytes& bytes) {
    if (imageLength_ == 0 || complete_) return;
    // A lost block is not noted in blocks_; one past the end is noted there but not stored.
    if (take(Fault::LoseBlock)) return;
    blocks_.push_back(number);
    if (number >= totalBlocks_) return;
    if (number > waiting_) {
        // One was lost on the way: asked for once, nothing taken until it comes.
        if (!std::exchange(askedForGap_, true)) {
            // The burst restarts at the requested block: with waiting_ at 5, block 7 asks for 5,
            // and after 5 to 8 have come the next request is 9.
            sinceAnswer_ = 0;
            request(static_cast<std::uint16_t>(waiting_));
        }
        return;
    }
    askedForGap_ = false;
    std::copy(bytes.begin(), bytes.end(), image_.begin() + static_cast<std::ptrdiff_t>(firmware_image::kHeaderSize + kBlockBytes * number));
    kept_[number] = true;
    // A repeated block is taken again and moves waiting_ back: block 2 anew makes it 3. Completion
    // rests on kept_, so it is not undone by this.
    waiting_ = number + 1;
    if (sinceAnswer_++ == 0) burstStart_ = number;
    if (std::all_of(kept_.begin(), kept_.end(), [](bool k) { return k; })) {
        // Set before the check, so after a refused image further blocks are ignored until a new
        // header comes.
        complete_ = true;
        // Cut to the announced length first: image_ is padded to whole blocks, and check() wants
        // the exact size.
        const auto version = firmware_image::check(pf::Bytes(image_.begin(), image_.begin() + static_cast<std::ptrdiff_t>(imageLength_)));
        auto band = band_.lock();
        if (!version || !band) return answer({kRequest, kImageRefused & 0xFF, kImageRefused >> 8});
        band->info().version = *version;
        ++updates_;
        return answer({kRequest, 0xFF, 0xFF});
    }
    if (sinceAnswer_ < kBurst) return;
    sinceAnswer_ = 0;
    // Blocks 0 to 3 lead to request 4, or with AskAgain to request 0, the start of the burst just
    // taken.
    request(static_cast<std::uint16_t>(take(Fault::AskAgain) ? burstStart_ : waiting_));
}

}  // namespace sandbox

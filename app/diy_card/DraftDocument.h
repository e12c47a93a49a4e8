// The card draft file: a plain sequence of parts, each a 4-byte big-endian byte count and that many bytes: the
// header (UTF-8 JSON), the background picture (PNG; an empty part for none), then each sticker from the bottom
// one up as its record (UTF-8 JSON) and its content (PNG for a picture, Base64 of the UTF-8 text for a text).
//
// The reader is the one parser of draft files, which come from the handset and from the server (shared designs):
// it checks every count against the bytes remaining, and refuses a file that is cut short, whose count is negative
// or runs past the end, or whose header announces more stickers than it holds (read in part, it gives what comes
// before the fault). It also refuses, as damaged, a draft
// holding more than the designer itself makes (the limits below): every picture is a PNG no larger than the card's
// photo, the stickers are few, their pictures together no larger than a few photos, their texts short and their
// numbers within what the designer's drags and sliders reach. A draft within the limits opens about as quickly as
// one the designer made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace Townpass::diy_card {

// What the designer makes, and so all a draft may hold: a draft within these opens and saves again at most about
// half as slowly again as an everyday one (a photo, a few materials, a line of text).
struct DraftLimits {
    static constexpr std::size_t kBytes = 16u << 20;
    static constexpr std::size_t kStickers = 20;
    // The background at most this many pixels on either side: the card's photo width. The designer fits larger
    // pictures (a downloaded background) into it before using them.
    static constexpr std::uint32_t kPictureSide = 1024;
    // A sticker's picture at most this many pixels on either side (more than the largest sticker shows on the
    // rendered card), and the pixels of all sticker pictures together: two of the largest.
    static constexpr std::uint32_t kStickerSide = 512;
    static constexpr std::uint64_t kStickerPixels = 2ull * kStickerSide * kStickerSide;
    // The texts of all text stickers together, in UTF-8 bytes (the designer's text entry takes no more).
    static constexpr std::size_t kTextBytes = 300;
    // The edges, in card widths: a new text sticker starts at the card's left edge as wide as its text (the longest
    // text reaches some sixteen card widths), and a drag moves a sticker no further than the screen reaches.
    static constexpr float kEdge = 32;
    // A picture sticker's scale runs over the size slider's range; a text sticker's is its text's width at 17
    // points over a quarter of the card, times the slider.
    static constexpr float kMinScale = 0.01f;
    static constexpr float kMaxPictureScale = 3.01f;
    static constexpr float kMaxTextScale = 400;
    static constexpr float kRotation = 180.01f;
};
inline constexpr std::size_t kMaxDraftBytes = DraftLimits::kBytes;
inline constexpr std::size_t kMaxDraftStickers = DraftLimits::kStickers;

// The pixel size a PNG's header announces; none for bytes that are not a PNG.
struct PixelSize {
    std::uint32_t width = 0, height = 0;
};
std::optional<PixelSize> pngSize(std::string_view png);

// One sticker's place, size and turn, normalised: an unturned sticker a quarter of the card wide. The four edges
// are fractions of the card width W (the vertical ones too); `scale` is the sticker's unturned width ÷ (W ÷ 4);
// `rotation` in degrees from −180 to 180. Every number single precision, written with "%f".
struct StickerRecord {
    enum class Kind { Image, Text };
    Kind kind = Kind::Image;
    float left = 0, top = 0, right = 0, bottom = 0;
    float scale = 1;
    float rotation = 0;
    std::string textColor;  // "#RRGGBB" (upper case), or "" for none
    bool operator==(const StickerRecord&) const = default;
};

struct DraftSticker {
    StickerRecord record;
    pf::Bytes content;  // the PNG of a picture sticker; the UTF-8 text of a text sticker
    bool operator==(const DraftSticker&) const = default;
};

struct DraftDocument {
    std::optional<pf::Dict> reference;  // the template reference ("refDic"), when the design started from one
    pf::Bytes background;               // PNG, empty for none
    std::vector<DraftSticker> stickers; // bottom first
    bool operator==(const DraftDocument&) const = default;
};

pf::Bytes writeDraft(const DraftDocument& draft);
// A header that is not a JSON object gives no reference and no stickers (the background is still read).
pf::Result<DraftDocument> readDraft(const pf::Bytes& data);

// A draft read as far as it is whole: what its parts before the first fault hold (the header's reference, the
// background, the stickers before the fault), and the fault; none for a draft that readDraft reads.
struct DraftReading {
    DraftDocument draft;
    std::optional<pf::Error> fault;
};
DraftReading readDraftInPart(const pf::Bytes& data);

// The JSON texts of the two records, as the file holds them.
std::string headerText(const DraftDocument& draft);
std::string recordText(const StickerRecord& record);

}  // namespace Townpass::diy_card

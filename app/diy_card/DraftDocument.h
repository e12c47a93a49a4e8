// The card draft file: a plain sequence of parts, each a 4-byte big-endian byte count and that many bytes: the
// header (UTF-8 JSON), the background picture (PNG; an empty part for none), then each sticker from the bottom
// one up as its record (UTF-8 JSON) and its content (PNG for a picture, Base64 of the UTF-8 text for a text).
//
// The reader is the one parser of draft files, which come from the handset and from the server (shared designs):
// it takes at most kMaxDraftBytes, checks every count against the bytes remaining, and refuses a file that is cut
// short, whose count is negative or runs past the end, or whose header announces more stickers than it holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace Townpass::diy_card {

inline constexpr std::size_t kMaxDraftBytes = 64u << 20;
inline constexpr std::size_t kMaxDraftStickers = 1000;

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

// The JSON texts of the two records, as the file holds them.
std::string headerText(const DraftDocument& draft);
std::string recordText(const StickerRecord& record);

}  // namespace Townpass::diy_card

/*
 * Turns a card draft into length-prefixed parts and back. Writing makes the JSON texts first and
 * frames them together with the picture and text bytes. Reading goes the other way through one
 * cursor: each part is cut off the front, parsed or measured, held against DraftLimits, and only
 * then put into the result. The sticker count in the header decides how many pairs of parts are
 * read, so writer and reader must agree on the order of parts and on the member names. The first
 * fault ends the reading and keeps what was accepted before it.
 */
#include "app/diy_card/DraftDocument.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Reply.h"
#include "platform/crypto/crypto.h"

namespace Townpass::diy_card {
namespace {

// Writes the size high byte first whatever the machine's byte order, then the bytes: a part of 300
// bytes starts 00 00 01 2C. PartReader::next undoes exactly this.
void appendPart(pf::Bytes& out, const void* data, std::size_t size) {
    const auto n = static_cast<std::uint32_t>(size);
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}
void appendPart(pf::Bytes& out, std::string_view text) { appendPart(out, text.data(), text.size()); }

std::string number(float v) {
    // The largest finite float takes 39 digits before the point; with a sign, the point, six
    // decimals and the closing null it still fits. 0.25 becomes "0.250000".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v));
    return buffer;
}

// Reads parts off the front of the data; every count is checked against what remains.
class PartReader {
public:
    // Keeps a reference and hands out views into the same bytes, so the data must outlive the
    // reader and every part taken from it, unchanged.
    explicit PartReader(const pf::Bytes& data) : data_(data) {}
    pf::Result<std::string_view> next() {
        if (data_.size() - at_ < 4) return pf::makeError("the draft is cut short");
        // Each byte is widened before its shift, so the top one lands in unsigned bits. A count
        // with the top bit set, from 80 00 00 00 up, turns negative here and is refused below.
        const std::int32_t n = static_cast<std::int32_t>((std::uint32_t{data_[at_]} << 24) | (std::uint32_t{data_[at_ + 1]} << 16) |
                                                         (std::uint32_t{data_[at_ + 2]} << 8) | std::uint32_t{data_[at_ + 3]});
        at_ += 4;
        // The sign is tested first, because a negative count cast to size_t would be a huge
        // number. A count of 0 passes and gives an empty part.
        if (n < 0 || static_cast<std::size_t>(n) > data_.size() - at_)
            return pf::makeError("a part of the draft runs past its end");
        std::string_view part(reinterpret_cast<const char*>(data_.data()) + at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        return part;
    }

private:
    const pf::Bytes& data_;
    // Never beyond data_.size(), since it moves only after a check; the subtractions in next()
    // rely on that, as they would wrap round otherwise.
    std::size_t at_ = 0;
};

// Numbers are kept as text in the record, so they are parsed here, and an absent or empty member
// is an error rather than 0.
pf::Result<float> numberMember(const JSON& record, std::string_view name) {
    const auto text = textMember(record, name);
    if (!text || text->empty()) return pf::makeError("a sticker record has no " + std::string(name));
    char* end = nullptr;
    const float v = std::strtof(text->c_str(), &end);
    // strtof leaves end at the start when it converts nothing. It also accepts "nan" and "inf" and
    // gives infinity for "1e60", which isfinite turns away.
    if (end == text->c_str() || !std::isfinite(v)) return pf::makeError("a sticker record's " + std::string(name) + " is no number");
    return v;
}

// The caller makes sure that at + 4 bytes exist. The cast to unsigned char matters where char is
// signed: 0x89 would otherwise fill the upper bits with ones. 00 00 04 00 gives 1024.
std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A picture part: a PNG at most `side` pixels on either side; its pixel count.
pf::Result<std::uint64_t> checkedPicture(std::string_view png, std::uint32_t side) {
    const auto size = pngSize(png);
    if (!size) return pf::makeError("a picture of the draft is no PNG");
    if (size->width == 0 || size->height == 0 || size->width > side || size->height > side)
        return pf::makeError("a picture of the draft is larger than it may be");
    // Widened before multiplying, so the product is made in 64 bits. 512 by 512 gives 262144.
    return std::uint64_t{size->width} * size->height;
}

// Both ends count as inside; a NaN fails both comparisons and so is outside.
bool within(float v, float low, float high) { return v >= low && v <= high; }

pf::Result<void> checkedNumbers(const StickerRecord& r) {
    for (float edge : {r.left, r.top, r.right, r.bottom})
        if (!within(edge, -DraftLimits::kEdge, DraftLimits::kEdge)) return pf::makeError("a sticker lies off the card");
    // The range depends on the kind, which must be set before this runs: a scale of 5 passes for a
    // text and is refused for a picture.
    const float maxScale = r.kind == StickerRecord::Kind::Text ? DraftLimits::kMaxTextScale : DraftLimits::kMaxPictureScale;
    if (!within(r.scale, DraftLimits::kMinScale, maxScale)) return pf::makeError("a sticker's scale is out of range");
    if (!within(r.rotation, -DraftLimits::kRotation, DraftLimits::kRotation))
        return pf::makeError("a sticker's turn is out of range");
    return {};
}

pf::Result<StickerRecord> parseRecord(std::string_view text) {
    const auto json = jsonFromData(text);
    if (!json || !json->is_object()) return pf::makeError("a sticker record is not a JSON object");
    StickerRecord r;
    const std::string type = memberText(*json, "type");
    if (type == "text") r.kind = StickerRecord::Kind::Text;
    else if (type == "image") r.kind = StickerRecord::Kind::Image;
    else return pf::makeError("a sticker record has no known type");
    // Paired with the names by index, so both arrays need the same order and length, and the loop
    // the same count.
    float* fields[] = {&r.left, &r.top, &r.right, &r.bottom, &r.scale, &r.rotation};
    const char* names[] = {"left", "top", "right", "bottom", "scale", "rotation"};
    for (std::size_t i = 0; i < 6; ++i) {
        auto v = numberMember(*json, names[i]);
        if (!v) return v.error();
        *fields[i] = *v;
    }
    r.textColor = memberText(*json, "textColor");
    PF_TRY(checkedNumbers(r));
    return r;
}

}  // namespace

std::optional<PixelSize> pngSize(std::string_view png) {
    // The signature, then the first chunk: its length (13), "IHDR", the width and the height.
    static constexpr std::string_view kStart("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // 24 bytes are the 16 fixed ones plus two 4-byte numbers, the width at 16 and the height at
    // 20. Nothing after them is examined, so a match does not prove that the picture decodes.
    if (png.size() < 24 || png.substr(0, 16) != kStart) return std::nullopt;
    return PixelSize{bigEndian32(png, 16), bigEndian32(png, 20)};
}

std::string headerText(const DraftDocument& draft) {
    JSON header = JSON::object();
    header["clazz"] = "CardBackGroundMo";
    header["background"] = "image";
    header["content"] = "";
    // Must equal the number of record and content pairs that writeDraft appends, as the reader
    // takes exactly that many.
    header["materialcount"] = std::to_string(draft.stickers.size());
    if (draft.reference) header["refDic"] = jsonFromValue(pf::Value(*draft.reference));
    else header[""] = "";
    return jsonStringWithDictionary(header);
}

std::string recordText(const StickerRecord& r) {
    JSON record = JSON::object();
    record["clazz"] = "ContentMo";
    record["left"] = number(r.left);
    record["top"] = number(r.top);
    record["right"] = number(r.right);
    record["bottom"] = number(r.bottom);
    record["scale"] = number(r.scale);
    record["rotation"] = number(r.rotation);
    record["type"] = r.kind == StickerRecord::Kind::Text ? "text" : "image";
    record["textColor"] = r.textColor;
    return jsonStringWithDictionary(record);
}

// Checks none of the limits: the draft must already be within them, or readDraft refuses the
// result, for instance one with 21 stickers.
pf::Bytes writeDraft(const DraftDocument& draft) {
    pf::Bytes out;
    appendPart(out, headerText(draft));
    appendPart(out, draft.background.data(), draft.background.size());
    for (const DraftSticker& s : draft.stickers) {
        appendPart(out, recordText(s.record));
        if (s.record.kind == StickerRecord::Kind::Text) appendPart(out, pf::crypto::base64Encode(s.content));
        else appendPart(out, s.content.data(), s.content.size());
    }
    return out;
}

DraftReading readDraftInPart(const pf::Bytes& data) {
    DraftReading out;
    // Moves the draft gathered so far out of this function's result, so each call has to be
    // returned at once and out not used afterwards.
    const auto fault = [&out](pf::Error error) {
        out.fault = std::move(error);
        return std::move(out);
    };
    if (data.size() > kMaxDraftBytes) return fault(pf::makeError("the draft is larger than it may be"));
    PartReader parts(data);
    auto headerPart = parts.next();
    if (!headerPart) return fault(headerPart.error());
    const auto header = jsonFromData(*headerPart);
    const bool object = header && header->is_object();
    if (object)
        if (const JSON* ref = objectMember(*header, "refDic")) {
            const pf::Value value = valueFromJSON(*ref);
            // A reference that is not a dictionary is passed over without a fault.
            if (value.isDict()) out.draft.reference = value.asDict();
        }
    auto backgroundPart = parts.next();
    if (!backgroundPart) return fault(backgroundPart.error());
    if (!backgroundPart->empty())
        if (auto checked = checkedPicture(*backgroundPart, DraftLimits::kPictureSide); !checked)
            return fault(checked.error());
    // Assigned only after the check, so a refused background leaves this empty while the reference
    // read before it stays.
    out.draft.background.assign(backgroundPart->begin(), backgroundPart->end());
    if (!object) return out;
    const std::string countText = memberText(*header, "materialcount");
    char* end = nullptr;
    const long count = countText.empty() ? 0 : std::strtol(countText.c_str(), &end, 10);
    // The whole text has to be digits as strtol reads them: "3x" stops at the x and is refused. An
    // absent count means no stickers.
    if (!countText.empty() && (end == countText.c_str() || *end != '\0'))
        return fault(pf::makeError("the draft's sticker count is no number"));
    // strtol returns the largest long for a number too big for it, which this refuses as well.
    // Negative values are caught before the cast to unsigned.
    if (count < 0 || static_cast<unsigned long>(count) > kMaxDraftStickers)
        return fault(pf::makeError("the draft's sticker count is out of range"));
    std::uint64_t stickerPixels = 0;
    std::size_t textBytes = 0;
    for (long i = 0; i < count; ++i) {
        auto recordPart = parts.next();
        if (!recordPart) return fault(recordPart.error());
        auto contentPart = parts.next();
        if (!contentPart) return fault(contentPart.error());
        auto record = parseRecord(*recordPart);
        if (!record) return fault(record.error());
        DraftSticker sticker{*record, {}};
        if (record->kind == StickerRecord::Kind::Text) {
            // Bounds the work before decoding. 300 bytes of text encode to 400 characters, so the
            // 600 allowed here leave room, and the exact limit is applied to the decoded size.
            if (contentPart->size() > 2 * DraftLimits::kTextBytes)
                return fault(pf::makeError("a text sticker's text is too long"));
            auto text = pf::crypto::base64Decode(*contentPart);
            if (!text) return fault(pf::makeError("a text sticker's content is not Base64"));
            textBytes += text->size();
            // A running total over all texts: 200 bytes and then 150 fail at the second, and the
            // first sticker is kept.
            if (textBytes > DraftLimits::kTextBytes) return fault(pf::makeError("the draft's texts are too long"));
            sticker.content.assign(text->begin(), text->end());
        } else {
            auto pixels = checkedPicture(*contentPart, DraftLimits::kStickerSide);
            if (!pixels) return fault(pixels.error());
            stickerPixels += *pixels;
            if (stickerPixels > DraftLimits::kStickerPixels) return fault(pf::makeError("the draft's pictures are too large"));
            sticker.content.assign(contentPart->begin(), contentPart->end());
        }
        // Reached only when record and content have both passed, so a fault in the third sticker
        // leaves two whole ones.
        out.draft.stickers.push_back(std::move(sticker));
    }
    return out;
}

// All or nothing: any fault drops the partial draft that readDraftInPart would give.
pf::Result<DraftDocument> readDraft(const pf::Bytes& data) {
    DraftReading read = readDraftInPart(data);
    if (read.fault) return *read.fault;
    return std::move(read.draft);
}

}  // namespace Townpass::diy_card

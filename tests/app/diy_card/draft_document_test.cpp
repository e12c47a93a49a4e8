/*
 * Checks the byte layout of a card draft and what its two readers accept. A draft is a run of
 * parts, each a four-byte count followed by that many bytes: a JSON header, the background
 * picture, then a record and a content for each sticker. Round trips go through writeDraft and
 * readDraft, while damaged or oversized files are put together by hand from part and join, so they
 * can hold what the writer would not produce. readDraft refuses a broken file as a whole;
 * readDraftInPart keeps what came before the break and reports a fault. The tests share helpers
 * and constants but no state.
 */
#include "app/diy_card/DraftDocument.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"

namespace Townpass::diy_card {
namespace {

pf::Bytes bytes(std::string_view s) { return pf::Bytes(s.begin(), s.end()); }

// The count goes first, highest byte first: part("abc") gives 00 00 00 03 61 62 63, and part("")
// gives four zero bytes, which is how an absent background is stored.
pf::Bytes part(std::string_view s) {
    pf::Bytes out;
    out.reserve(4 + s.size());
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(s.size() >> shift));
    for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}
pf::Bytes join(std::initializer_list<pf::Bytes> parts) {
    pf::Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A real PNG of the size.
std::string png(int width, int height) {
    // A picture that really decodes, for cases where the content should be sound and something
    // else is under test.
    auto canvas = pf::gfx::Canvas::create({static_cast<double>(width), static_cast<double>(height)}).value();
    canvas.fillRect({0, 0, static_cast<double>(width), static_cast<double>(height)}, {1, 0, 0, 1});
    const pf::Bytes b = pf::gfx::encodePng(canvas.makeImage()).value();
    return std::string(b.begin(), b.end());
}
// Only a PNG's signature and header chunk announcing the size: what the reader looks at before any decoding.
std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    // The length of 16 is passed because the literal holds zero bytes, at the first of which a
    // plain C string would end. It covers the 8-byte signature, the chunk's length of 13 and its
    // type.
    std::string out("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t v : {width, height})
        for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>(v >> shift));
    // Bit depth 8, colour type 6 and three zero method bytes complete the 13 bytes of the header
    // chunk; the last four zeros stand in the checksum's place. No pixel data follows, so huge
    // dimensions cost the test no memory.
    return out + std::string("\x08\x06\0\0\0\0\0\0\0", 9);
}

// The header announces one sticker, and its count is text rather than a JSON number. Files built
// on it need exactly one record and one content after the background.
constexpr std::string_view kOneSticker =
    R"({"clazz":"CardBackGroundMo","background":"image","content":"","materialcount":"1","":""})";
constexpr std::string_view kTextRecord =
    R"({"clazz":"ContentMo","left":"0.1","top":"0.1","right":"0.5","bottom":"0.3","scale":"1","rotation":"0","type":"text","textColor":""})";

TEST(DraftDocument, AnEmptyCardIsTheHeaderAndAnEmptyBackgroundPart) {
    const pf::Bytes file = writeDraft({});
    const std::string header = headerText({});
    // Two counts of four bytes each and the header's text: with no stickers, nothing may follow
    // the background's count.
    ASSERT_EQ(file.size(), 4 + header.size() + 4);
    EXPECT_EQ(pf::Bytes(file.end() - 4, file.end()), (pf::Bytes{0, 0, 0, 0}));
    EXPECT_NE(header.find(R"("materialcount":"0")"), std::string::npos);
    EXPECT_NE(header.find(R"("":"")"), std::string::npos);  // no template reference
    // Without a reference the key is left out altogether, not written with an empty value.
    EXPECT_EQ(header.find("refDic"), std::string::npos);
    const auto read = readDraft(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, DraftDocument{});
}

TEST(DraftDocument, ReferenceBackgroundAndStickersSurviveAWriteAndARead) {
    DraftDocument draft;
    draft.reference = pf::Dict{{"clazz", pf::Value("CardRefDicMo")}, {"id", pf::Value("d1")}, {"productCost", pf::Value("5.00")}};
    draft.background = bytes(png(8, 5));
    // The numbers are written with six decimals, so the test uses values that come back as the
    // same float. A value such as 0.1234567 would return as 0.123457 and fail the equality below.
    StickerRecord picture{StickerRecord::Kind::Image, 0.4f, 0.2f, 0.35f, 0.18f, 1.5f, -30.5f, "#FFFFFF"};
    StickerRecord text{StickerRecord::Kind::Text, 0.1f, 0.05f, 0.65f, 0.4f, 2, 179, "#FF0000"};
    draft.stickers = {{picture, bytes(png(4, 4))}, {text, bytes("城市之光")}};  // the bottom one first
    const pf::Bytes file = writeDraft(draft);
    const auto read = readDraft(file);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, draft);
    EXPECT_NE(recordText(text).find(R"("rotation":"179.000000")"), std::string::npos);  // "%f"
    EXPECT_NE(recordText(picture).find(R"("left":"0.400000")"), std::string::npos);
}

TEST(DraftDocument, AHeaderThatIsNotJSONGivesTheBackgroundOnly) {
    // The last two parts would be a sticker if the header announced one, and "x" is no JSON
    // record, so reading them would refuse the file. The success shows that an unreadable header
    // counts as no stickers and that what follows the background is left alone.
    const auto read = readDraft(join({part("not json"), part(png(2, 2)), part("x"), part("y")}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->background, bytes(png(2, 2)));
    EXPECT_TRUE(read->stickers.empty());
    EXPECT_FALSE(read->reference);
}

// Safe form: every count is checked against the bytes remaining; a short or overrunning file is corrupt, never read
// out of bounds.
TEST(DraftDocument, CorruptFilesAreRefusedWhole) {
    // The control: these parts are accepted as they stand, an empty background included, so a
    // refusal below comes from what that case changes. The "1x" case also carries a whole sticker,
    // so a parser that stopped after the digit 1 would wrongly accept it.
    const pf::Bytes good = join({part(kOneSticker), part(""), part(kTextRecord), part("5Z+O")});
    ASSERT_TRUE(readDraft(good));
    struct Case {
        const char* what;
        pf::Bytes file;
    } cases[] = {
        {"nothing", {}},
        {"a count cut short", {0, 0, 0}},
        {"no background part", part(kOneSticker)},
        {"a count past the end", join({part(kOneSticker), pf::Bytes{0, 0, 0, 9, 'a'}})},
        {"a negative count", join({part(kOneSticker), pf::Bytes{0xFF, 0xFF, 0xFF, 0xFE}})},
        {"fewer stickers than announced", join({part(kOneSticker), part("")})},
        {"a record without its content", join({part(kOneSticker), part(""), part(kTextRecord)})},
        {"a record that is not JSON", join({part(kOneSticker), part(""), part("{"), part("")})},
        {"a record without a number", join({part(kOneSticker), part(""), part(R"({"type":"text","left":"x"})"), part("")})},
        {"an unknown sticker type", join({part(kOneSticker), part(""), part(R"({"type":"video"})"), part("")})},
        {"a count that is no number",
         join({part(R"({"materialcount":"1x"})"), part(""), part(kTextRecord), part("5Z+O")})},
        {"a huge count", join({part(R"({"materialcount":"99999999999"})"), part("")})},
        {"a negative sticker count", join({part(R"({"materialcount":"-1"})"), part("")})},
    };
    for (const Case& c : cases) EXPECT_FALSE(readDraft(c.file)) << c.what;
}

// Read in part, a draft cut short anywhere gives what it holds before the cut, and says it is damaged: the reference
// once the header is whole, the background once its part is, then each sticker whose record and content are whole.
TEST(DraftDocument, ADraftCutShortReadsInPartUpToTheCut) {
    DraftDocument draft;
    draft.reference = pf::Dict{{"id", pf::Value("d1")}};
    draft.background = bytes(png(8, 5));
    draft.stickers = {{{StickerRecord::Kind::Image, 0.4f, 0.2f, 0.35f, 0.18f, 1.5f, 0, ""}, bytes(png(4, 4))},
                      {{StickerRecord::Kind::Text, 0.1f, 0.05f, 0.65f, 0.4f, 2, 0, "#FF0000"}, bytes("城市")}};
    const pf::Bytes file = writeDraft(draft);
    // Each end is the length at which that piece is complete: its bytes plus four for every count
    // before them.
    const std::size_t headerEnd = 4 + headerText(draft).size(), backgroundEnd = headerEnd + 4 + draft.background.size();
    // Eight bytes for two counts, the record's and the content's. The content's size can be used
    // directly because a picture is stored as it is; a text's would have to be its base64 length.
    const std::size_t firstEnd = backgroundEnd + 8 + recordText(draft.stickers[0].record).size() + draft.stickers[0].content.size();
    EXPECT_FALSE(readDraftInPart(file).fault);
    // Every length from nothing to one byte short of the whole is tried, so the exact boundaries
    // and the middle of each count are covered too.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        SCOPED_TRACE(cut);
        const DraftReading read = readDraftInPart(pf::Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
        // A cut exactly between two parts is damage as well, since the header still announces two
        // stickers.
        EXPECT_TRUE(read.fault);
        EXPECT_EQ(read.draft.reference.has_value(), cut >= headerEnd);
        EXPECT_EQ(read.draft.background.empty(), cut < backgroundEnd);
        // Never two: the second sticker ends with the file's last byte, which every cut removes.
        EXPECT_EQ(read.draft.stickers.size(), cut < firstEnd ? 0u : 1u);
        if (!read.draft.stickers.empty()) EXPECT_EQ(read.draft.stickers[0], draft.stickers[0]);
    }
}

std::string header(long stickers) {
    return R"({"clazz":"CardBackGroundMo","background":"image","content":"","materialcount":")" +
           std::to_string(stickers) + R"(","":""})";
}
// The numbers are passed as text so that a case can write what no float would print in "%f" form,
// such as "1e30". The top, right and bottom edges stay fixed, so one value at a time is put to the
// test.
std::string record(const char* type, const char* left, const char* scale, const char* rotation) {
    return std::string(R"({"clazz":"ContentMo","left":")") + left + R"(","top":"0.1","right":"0.5","bottom":"0.3","scale":")" +
           scale + R"(","rotation":")" + rotation + R"(","type":")" + type + R"(","textColor":"#FF0000"})";
}
// The draft of `count` stickers, all the same: the record and its content.
pf::Bytes draftOf(const std::string& background, long count, const std::string& rec, const std::string& content) {
    // The header announces exactly the stickers the loop appends, so a refusal is not due to a
    // count that disagrees with the content.
    pf::Bytes out = join({part(header(count)), part(background)});
    for (long i = 0; i < count; ++i) out = join({out, part(rec), part(content)});
    return out;
}

// Mended: a draft (the working one, a shared design from the server, a design ordered again) holding more than the
// designer makes is damaged and refused, so it can neither take seconds to open and to save again nor cover the
// card with one sticker: pictures, counts, texts and numbers are bounded to what the designer reaches.
TEST(DraftDocument, AHostileDraftIsRefusedAndTheDesignersLargestIsRead) {
    const std::string photo = png(1024, 650), material = png(120, 120);
    const std::string picture = record("image", "0.1", "1.0", "0.0"), text = record("text", "0.1", "1.0", "0.0");
    const std::string base64Text = "5Z+O";  // "城"
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* what;
        pf::Bytes file;
        // The result expected of readDraft. Several limits are tried from both sides: 20 stickers
        // are read and 21 refused, a background of 1024 by 1024 is read and one 1025 high refused.
        // Two stickers of 512 by 512 are read but three are not, so the pictures are bounded
        // together as well as singly. For the texts together, 136 base64 characters are 34 groups
        // of three bytes, 102 a text and 306 in three.
        bool read;
    } cases[] = {
        {"a photo, three materials and a text", join({draftOf(photo, 3, picture, material), part(text), part(base64Text)}), true},
        {"the largest the designer makes",
         join({draftOf(pngHeader(1024, 1024), 2, picture, pngHeader(512, 512)), part(text), part(std::string(400, 'A'))}),
         true},
        {"a 7000 x 7000 background", draftOf(pngHeader(7000, 7000), 0, "", ""), false},
        {"a background 1025 pixels high", draftOf(pngHeader(10, 1025), 0, "", ""), false},
        {"a background that is no PNG", draftOf("GIF89a", 0, "", ""), false},
        {"a sticker picture that is no PNG", draftOf("", 1, picture, "\xff\xd8\xff\xe0 JFIF"), false},
        {"a huge sticker picture", draftOf("", 1, picture, pngHeader(4096, 4096)), false},
        {"a sticker picture 513 pixels wide", draftOf("", 1, picture, pngHeader(513, 10)), false},
        {"three stickers of the largest picture", draftOf("", 3, picture, pngHeader(512, 512)), false},
        {"1000 stickers", draftOf("", 1000, text, base64Text), false},
        {"21 stickers", draftOf("", 21, text, base64Text), false},
        {"20 stickers", draftOf("", 20, text, base64Text), true},
        {"a text of 301 bytes", draftOf("", 1, text, std::string(404, 'A')), false},
        {"texts of 306 bytes together", draftOf("", 3, text, std::string(136, 'A')), false},
        {"a scale of 1e30", draftOf("", 1, record("image", "0.1", "1e30", "0"), material), false},
        {"a picture scaled past the slider", draftOf("", 1, record("image", "0.1", "3.5", "0"), material), false},
        {"a negative scale", draftOf("", 1, record("text", "0.1", "-2", "0"), base64Text), false},
        {"a scale of nothing", draftOf("", 1, record("text", "0.1", "0", "0"), base64Text), false},
        {"a NaN edge", draftOf("", 1, record("text", "nan", "1", "0"), base64Text), false},
        {"an infinite edge", draftOf("", 1, record("text", "inf", "1", "0"), base64Text), false},
        {"a huge edge", draftOf("", 1, record("text", "1e9", "1", "0"), base64Text), false},
        {"a negative edge far off the card", draftOf("", 1, record("text", "-50", "1", "0"), base64Text), false},
        {"a turn of 720 degrees", draftOf("", 1, record("text", "0.1", "1", "720"), base64Text), false},
        {"a NaN turn", draftOf("", 1, record("text", "0.1", "1", "nan"), base64Text), false},
    };
    for (const Case& c : cases) {
        const auto draft = readDraft(c.file);
        // The error is asked for only when the read failed, so a case refused by mistake shows the
        // reader's reason.
        EXPECT_EQ(static_cast<bool>(draft), c.read) << c.what << (draft ? "" : ": " + draft.error().message);
    }

    // Deep nesting in the header is no JSON the reader takes: the card opens without stickers.
    const auto nested = readDraft(join({part(R"({"refDic":)" + deep + "}"), part(photo)}));
    // The 100000 nested arrays sit in the reference, where a parser recursing once a level could
    // run out of stack. The header is then treated like one that is not JSON, and the background
    // is still read.
    ASSERT_TRUE(nested);
    EXPECT_FALSE(nested->reference);
    EXPECT_TRUE(nested->stickers.empty());
}

TEST(DraftDocument, TextIsBase64OfItsUTF8) {
    DraftDocument draft;
    draft.stickers = {{{StickerRecord::Kind::Text}, bytes("城")}};
    const pf::Bytes file = writeDraft(draft);
    // The content is the last part of the file. The character is three bytes in UTF-8, E5 9F 8E,
    // which make exactly four base64 characters without padding, so the last four bytes are the
    // whole content.
    const std::string tail(file.end() - 4, file.end());
    EXPECT_EQ(tail, "5Z+O");
}

}  // namespace
}  // namespace Townpass::diy_card

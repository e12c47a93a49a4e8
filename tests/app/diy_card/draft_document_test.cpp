#include "app/diy_card/DraftDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace Townpass::diy_card {
namespace {

pf::Bytes bytes(std::string_view s) { return pf::Bytes(s.begin(), s.end()); }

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

constexpr std::string_view kOneSticker =
    R"({"clazz":"CardBackGroundMo","background":"image","content":"","materialcount":"1","":""})";
constexpr std::string_view kTextRecord =
    R"({"clazz":"ContentMo","left":"0.1","top":"0.1","right":"0.5","bottom":"0.3","scale":"1","rotation":"0","type":"text","textColor":""})";

TEST(DraftDocument, AnEmptyCardIsTheHeaderAndAnEmptyBackgroundPart) {
    const pf::Bytes file = writeDraft({});
    const std::string header = headerText({});
    ASSERT_EQ(file.size(), 4 + header.size() + 4);
    EXPECT_EQ(pf::Bytes(file.end() - 4, file.end()), (pf::Bytes{0, 0, 0, 0}));
    EXPECT_NE(header.find(R"("materialcount":"0")"), std::string::npos);
    EXPECT_NE(header.find(R"("":"")"), std::string::npos);  // no template reference
    EXPECT_EQ(header.find("refDic"), std::string::npos);
    const auto read = readDraft(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, DraftDocument{});
}

TEST(DraftDocument, ReferenceBackgroundAndStickersSurviveAWriteAndARead) {
    DraftDocument draft;
    draft.reference = pf::Dict{{"clazz", pf::Value("CardRefDicMo")}, {"id", pf::Value("d1")}, {"productCost", pf::Value("5.00")}};
    draft.background = bytes("\x89PNG not really");
    StickerRecord picture{StickerRecord::Kind::Image, 0.4f, 0.2f, 0.35f, 0.18f, 1.5f, -30.5f, "#FFFFFF"};
    StickerRecord text{StickerRecord::Kind::Text, 0.1f, 0.05f, 0.65f, 0.4f, 2, 179, "#FF0000"};
    draft.stickers = {{picture, bytes("picture bytes")}, {text, bytes("城市之光")}};  // the bottom one first
    const pf::Bytes file = writeDraft(draft);
    const auto read = readDraft(file);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, draft);
    EXPECT_NE(recordText(text).find(R"("rotation":"179.000000")"), std::string::npos);  // "%f"
    EXPECT_NE(recordText(picture).find(R"("left":"0.400000")"), std::string::npos);
}

TEST(DraftDocument, AHeaderThatIsNotJSONGivesTheBackgroundOnly) {
    const auto read = readDraft(join({part("not json"), part("bg"), part("x"), part("y")}));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->background, bytes("bg"));
    EXPECT_TRUE(read->stickers.empty());
    EXPECT_FALSE(read->reference);
}

// Safe form: every count is checked against the bytes remaining; a short or overrunning file is corrupt, never read
// out of bounds.
TEST(DraftDocument, CorruptFilesAreRefusedWhole) {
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

TEST(DraftDocument, TextIsBase64OfItsUTF8) {
    DraftDocument draft;
    draft.stickers = {{{StickerRecord::Kind::Text}, bytes("城")}};
    const pf::Bytes file = writeDraft(draft);
    const std::string tail(file.end() - 4, file.end());
    EXPECT_EQ(tail, "5Z+O");
}

}  // namespace
}  // namespace Townpass::diy_card

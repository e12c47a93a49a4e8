/*
 * Draws the card designer's pictures in memory, packs them into zip archives and draft files, and
 * answers the two methods that list them. A drawing function fills a canvas, png encodes it,
 * storedZip or designDraft may wrap the bytes, and text hands them to the server as a string. The
 * picture and archive addresses in the JSON lists are the served paths without the leading slash,
 * so both must be changed together.
 */
#include "sandbox/design_service.h"

#include <array>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/crypto/crypto.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"

namespace sandbox {
namespace {

// The CRC-32 that zip uses, one table lookup per byte. The nine bytes "123456789" give 0xCBF43926,
// a handy check after a change.
std::uint32_t crc32(const pf::Bytes& data) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // One bit at a time, lowest first: shift right, and fold in the reflected polynomial
            // when the bit shifted out was 1.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Starting from all ones makes leading zero bytes count. The inversion at the end completes
    // the standard, and empty data comes out as 0.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Low byte first, as zip requires; bits above the sixteenth are dropped. Through put32, 0x04034b50
// becomes 50 4B 03 04, the bytes "PK" and 3, 4.
void put16(pf::Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(pf::Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

pf::Bytes png(const pf::gfx::Canvas& canvas) { return pf::gfx::encodePng(canvas.makeImage()).value(); }

// A sticker picture: a coloured shape on a clear ground.
pf::Bytes stickerPicture(int which) {
    auto canvas = pf::gfx::Canvas::create({120, 120}).value();
    const pf::gfx::Rgba colours[] = {{0.90, 0.20, 0.25, 1}, {1.0, 0.75, 0.10, 1}, {0.15, 0.55, 0.90, 1}};
    const pf::gfx::Rgba& c = colours[which % 3];
    if (which == 0) {
        // Two circles make the lobes, and the triangle below overlaps them to close the heart down
        // to its point at (60, 106).
        canvas.fillCircle({42, 48}, 26, c);
        canvas.fillCircle({78, 48}, 26, c);
        pf::gfx::Path heart;
        heart.moveTo({18, 58});
        heart.lineTo({60, 106});
        heart.lineTo({102, 58});
        heart.close();
        canvas.fill(heart, c);
    } else if (which == 1) {
        pf::gfx::Path star;
        for (int i = 0; i < 10; ++i) {
            // Ten corners 36 degrees apart, alternating between radius 55 for the tips and 22 for
            // the notches. Corner 0 is at (60, 7), corner 1 at about (72.9, 44.2).
            const double r = i % 2 ? 22 : 55, a = -M_PI / 2 + i * M_PI / 5;
            const pf::gfx::Point p{60 + r * std::cos(a), 62 + r * std::sin(a)};
            if (i == 0) star.moveTo(p);
            else star.lineTo(p);
        }
        star.close();
        canvas.fill(star, c);
    } else {
        canvas.fillCircle({60, 60}, 50, c);
        // The middle is painted opaque white, so the ring has no see-through hole.
        canvas.fillCircle({60, 60}, 25, {1, 1, 1, 1});
    }
    return png(canvas);
}

// A background: bands of colour across a 512 x 325 picture.
pf::Bytes backgroundPicture(int which) {
    auto canvas = pf::gfx::Canvas::create({512, 325}).value();
    const pf::gfx::Rgba top = which == 0 ? pf::gfx::Rgba{0.55, 0.80, 0.95, 1} : pf::gfx::Rgba{0.98, 0.72, 0.45, 1};
    const pf::gfx::Rgba bottom = which == 0 ? pf::gfx::Rgba{0.20, 0.55, 0.30, 1} : pf::gfx::Rgba{0.60, 0.20, 0.35, 1};
    // The two bands must add up to the picture's height: 200 + 125 = 325.
    canvas.fillRect({0, 0, 512, 200}, top);
    canvas.fillRect({0, 200, 512, 125}, bottom);
    canvas.fillCircle({400, 80}, 40, {1, 1, 0.85, 1});
    return png(canvas);
}

// A group's picture: a rounded plate with the pack's colour.
pf::Bytes groupPicture(const pf::gfx::Rgba& colour) {
    auto canvas = pf::gfx::Canvas::create({124, 80}).value();
    canvas.fillRoundedRect({0, 0, 124, 80}, 10, colour);
    canvas.fillCircle({62, 40}, 22, {1, 1, 1, 0.85});
    return png(canvas);
}

void appendPart(pf::Bytes& out, const std::string& bytes) {
    // The length goes first as four bytes, high byte first, the reverse of the zip fields above:
    // 300 bytes are announced as 00 00 01 2C. A reader needs it to find the next part, as nothing
    // else separates them.
    const auto n = static_cast<std::uint32_t>(bytes.size());
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(n >> shift));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A shared design's draft file: its background and one line of text.
std::string designDraft(int which, const std::string& text) {
    // Four parts in pairs: the background's description and its PNG, then the text's description
    // and its content. Each description must come directly before what it describes.
    pf::Bytes out;
    appendPart(out, R"({"clazz":"CardBackGroundMo","background":"image","content":"","materialcount":"1","":""})");
    const pf::Bytes bg = backgroundPicture(which);
    // The string is built from a range, so zero bytes inside the PNG survive.
    appendPart(out, std::string(bg.begin(), bg.end()));
    appendPart(out, R"({"clazz":"ContentMo","left":"0.100000","top":"0.080000","right":"0.650000","bottom":"0.490000",)"
                    R"("scale":"2.000000","rotation":"0.000000","type":"text","textColor":"#FFFFFF"})");
    // The part's length counts the encoded characters: 海风 is 6 bytes in UTF-8 and 8 in base64.
    appendPart(out, pf::crypto::base64Encode(text));
    return std::string(out.begin(), out.end());
}

std::string text(const pf::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// Writes each entry's local header, name and data while collecting its directory record in
// central, then appends the directory and the end record. Nothing is compressed. The fields are
// the plain 32-bit and 16-bit ones, so sizes and offsets must stay below 4 GiB and the entries
// below 65535. An empty list gives just the 22-byte end record, a valid empty archive.
pf::Bytes storedZip(const std::vector<std::pair<std::string, pf::Bytes>>& entries) {
    // Zip packs a date as years since 1980, month and day: (46 << 9) | (1 << 5) | 1 is 1 January
    // 2026. Being fixed, it makes equal entries give equal bytes.
    constexpr std::uint32_t kTime = 0, kDate = ((2026 - 1980) << 9) | (1 << 5) | 1;
    pf::Bytes out, central;
    for (const auto& [name, data] : entries) {
        // Taken before the header is written, because the directory must point at the header's
        // first byte.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size()), crc = crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto nameSize = static_cast<std::uint32_t>(name.size());
        put32(out, 0x04034b50);
        // Version 2.0 to extract, then flag 0x0800, which marks the name as UTF-8; the Chinese
        // file names need it. Method 0 means stored, which is why the same size is written twice
        // below.
        put16(out, 20), put16(out, 0x0800), put16(out, 0), put16(out, kTime), put16(out, kDate);
        put32(out, crc), put32(out, size), put32(out, size), put16(out, nameSize), put16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        put32(central, 0x02014b50);
        put16(central, 20), put16(central, 20), put16(central, 0x0800), put16(central, 0), put16(central, kTime);
        put16(central, kDate), put32(central, crc), put32(central, size), put32(central, size);
        put16(central, nameSize), put16(central, 0), put16(central, 0), put16(central, 0), put16(central, 0);
        // Zero attributes, then the position of the local header noted above.
        put32(central, 0), put32(central, offset);
        central.insert(central.end(), name.begin(), name.end());
    }
    // Must be read before the directory is appended, since the end record gives where it starts.
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054b50);
    // Two zero disk numbers, then the entry count twice, for this disk and for the whole archive.
    put16(out, 0), put16(out, 0), put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size())), put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset), put16(out, 0);
    return out;
}

// Matches the exact identifier. An unknown one gives an empty string, which stays distinct from
// "0", the free design.
std::string DesignService::productCost(const std::string& designId) {
    if (designId == "d1") return "0";
    if (designId == "d2") return "5.00";
    return "";
}

// The order is tied to stickerPicture: 0 draws the heart, 1 the star, 2 the ring. install pairs
// them by index and counts to three, so a new name needs a new drawing and a new limit.
std::vector<std::string> DesignService::materialPictures() { return {"红心.png", "星星.png", "圆环.png"}; }

DesignService::DesignService() = default;
DesignService::DesignService(Options options) : options_(std::move(options)) {}

void DesignService::install(OperatorServer& server) {
    // The pictures, packs and drafts are made at their first request and kept, so the server starts at once.
    server.serveMade("/design/material-1.zip", [] {
        std::vector<std::pair<std::string, pf::Bytes>> stickers;
        const auto names = materialPictures();
        for (int i = 0; i < 3; ++i) stickers.emplace_back(names[static_cast<std::size_t>(i)], stickerPicture(i));
        return text(storedZip(stickers));
    });
    server.serveMade("/design/background-1.zip", [] {
        return text(storedZip({{"晴空.png", backgroundPicture(0)}, {"晚霞.png", backgroundPicture(1)}}));
    });
    server.serveMade("/design/material-1.png", [] { return text(groupPicture({0.90, 0.35, 0.40, 1})); });
    server.serveMade("/design/background-1.png", [] { return text(groupPicture({0.30, 0.60, 0.85, 1})); });
    server.serveMade("/design/d1.png", [] { return text(backgroundPicture(0)); });
    server.serveMade("/design/d2.png", [] { return text(backgroundPicture(1)); });
    server.serveMade("/design/d1.card", [] { return designDraft(0, "城市之光"); });
    server.serveMade("/design/d2.card", [] { return designDraft(1, "海风"); });

    const Json materials = Json::array({Json{{"title", kMaterialPack}, {"picUrl", "design/material-1.png"},
                                             {"zipUrl", "design/material-1.zip"},
                                             {"materialVersion", options_.materialVersion}}});
    const Json backgrounds = Json::array({Json{{"title", kBackgroundPack}, {"picUrl", "design/background-1.png"},
                                               {"zipUrl", "design/background-1.zip"}, {"materialVersion", "1.0"}}});
    // The lists are copied into the handler, so it does not depend on this object afterwards. Type
    // "2" gets the backgrounds; any other value, or none, gets the stickers.
    server.on("card.material", [materials, backgrounds](const Received& r) {
        return Reply::ok(Json{{"cardMaterialDtlLst", parameter(r, "materialType") == "2" ? backgrounds : materials}});
    });
    const Json designs = Json::array(
        {Json{{"id", "d1"}, {"title", "城市之光"}, {"userName", "小林"}, {"productCost", productCost("d1")},
              {"createdDate", "1765699200000"}, {"picUrl", "design/d1.png"}, {"vectorUrl", "design/d1.card"}},
         Json{{"id", "d2"}, {"title", "海风"}, {"userName", "阿青"}, {"productCost", productCost("d2")},
              {"createdDate", "1765785600000"}, {"picUrl", "design/d2.png"}, {"vectorUrl", "design/d2.card"}}});
    server.on("card.diy.open", [designs, pages = options_.designPages](const Received& r) {
        const std::string index = parameter(r, "pageIndex");
        int page = -1;
        // Compares with the decimal text of each valid page, so "01", "-1" or an empty index
        // matches nothing and leaves -1. With designPages at 0 not even "0" matches.
        for (int p = 0; p < pages; ++p)
            if (index == std::to_string(p)) page = p;
        // Covers two cases: page 0 returns the designs unchanged, and -1 returns an empty list as
        // a success.
        if (page <= 0) return Reply::ok(Json{{"cardProdDtlLst", page == 0 ? designs : Json::array()}});
        // Works on a copy, as the captured list serves later requests too. Page index 1 turns "d1"
        // into "d1-2" and its title into "城市之光 2", which keeps identifiers distinct across pages
        // while pictures, drafts and prices stay the same.
        Json numbered = designs;
        for (Json& d : numbered) {
            d["id"] = d["id"].get<std::string>() + "-" + std::to_string(page + 1);
            d["title"] = d["title"].get<std::string>() + " " + std::to_string(page + 1);
        }
        return Reply::ok(Json{{"cardProdDtlLst", numbered}});
    });
}

}  // namespace sandbox

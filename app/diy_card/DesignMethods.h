// The designer's server methods (app/Classes/Common/ServerCall.h), each with its one parser, and the records they
// read. Every record field is text, "" when absent.
#pragma once

#include <string>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "platform/foundation/result.h"

namespace Townpass::diy_card {

// A downloadable pack of stickers or backgrounds ("cardMaterialDtlLst").
struct PackRecord {
    std::string title, picUrl, zipUrl, materialVersion;
    bool operator==(const PackRecord&) const = default;
};

// A design users have shared ("cardProdDtlLst").
struct DesignRecord {
    std::string id, title, userName, productCost, createdDate, picUrl, vectorUrl;
    bool operator==(const DesignRecord&) const = default;
};

enum class PackKind { Material, Background };

// "card.material": the list of sticker packs (materialType "1") or background packs ("2").
struct CardMaterialList {
    static constexpr std::string_view name = "card.material";
    struct Request {
        PackKind kind = PackKind::Material;
    };
    using Reply = std::vector<PackRecord>;
    static Parameters parameters(const Request& request);
    // A "msg" without "cardMaterialDtlLst" is an empty list; entries that are not objects are skipped.
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

// "card.diy.open": a page of the designs users have shared.
struct PublicDesigns {
    static constexpr std::string_view name = "card.diy.open";
    struct Request {
        long pageIndex = 0;
    };
    using Reply = std::vector<DesignRecord>;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};

using DiyCardMethods = MethodList<CardMaterialList, PublicDesigns>;

}  // namespace Townpass::diy_card

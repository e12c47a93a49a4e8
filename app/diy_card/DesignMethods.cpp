/*
 * Turns the designer's two list requests into text parameters and their replies into records that
 * own their strings, so a result may outlive the reply it was read from.
 */
#include "app/diy_card/DesignMethods.h"

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Settings.h"

namespace Townpass::diy_card {

Parameters CardMaterialList::parameters(const Request& r) {
    // Every value goes out as text, numbers included; the page is fixed at "0", so only
    // materialType tells the two lists apart.
    return JSON{{"uuid", UUIDFromVendor()},
                {"clazz", "CardMaterialObj"},
                {"materialType", r.kind == PackKind::Material ? "1" : "2"},
                {"pageIndex", "0"}};
}

pf::Result<CardMaterialList::Reply> CardMaterialList::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    Reply out;
    // The braces fill PackRecord by position and all its fields are strings: a changed order would
    // still compile and swap values silently.
    if (const JSON* list = listMember(*msg, "cardMaterialDtlLst"))
        for (const auto& item : *list)
            if (item.is_object())
                out.push_back({memberText(item, "title"), memberText(item, "picUrl"), memberText(item, "zipUrl"),
                               memberText(item, "materialVersion")});
    return out;
}

Parameters PublicDesigns::parameters(const Request& r) {
    // The page is passed on as given, in decimal text: pageIndex 2 becomes "2".
    return JSON{{"uuid", UUIDFromVendor()},
                {"clazz", "CommonIdPage"},
                {"id", currentUserID()},
                {"pageIndex", std::to_string(r.pageIndex)}};
}

pf::Result<PublicDesigns::Reply> PublicDesigns::parse(const Townpass::Reply& reply) {
    // A failure from msgOf returns here, so an empty result means no designs, not an error.
    const JSON* msg = PF_TRY(msgOf(reply, name));
    Reply out;
    if (const JSON* list = listMember(*msg, "cardProdDtlLst"))
        for (const auto& item : *list)
            if (item.is_object())
                out.push_back({memberText(item, "id"), memberText(item, "title"), memberText(item, "userName"),
                               memberText(item, "productCost"), memberText(item, "createdDate"),
                               memberText(item, "picUrl"), memberText(item, "vectorUrl")});
    return out;
}

}  // namespace Townpass::diy_card

/*
 * Enters the mall, order and designer screens in the route table, with the action codes that open
 * some of them from a link.
 */
#include "app/diy_card/CardMallScreens.h"

namespace Townpass::diy_card {

void registerDiyCard(Routes& routes) {
    routes.screen<ShopViewController>({"Shop", "ShopViewController"});
    routes.screen<CardDetailViewController>({"Shop", "CardDetailViewController"});
    routes.screen<OrderViewController>({"CustomCard", "OrderViewController"});
    routes.screen<OrderConfirmViewController>({"CustomCard", "OrderConfirmViewController"});
    registerDesigner(routes);
    // The actions hold this table by reference and build their screens from it when they run, so
    // it must outlive them.
    const Routes& table = routes;
    routes.action("CARD", [&table](const std::string& ID) -> pf::ui::ViewControllerPtr {
        if (ID.empty()) return table.make<ShopViewController>();
        return table.make<CardDetailViewController>({.cardID = ID});
    });
    routes.action("CARDPRODUCT", [&table](const std::string& ID) -> pf::ui::ViewControllerPtr {
        // An identifier is refused with null, not ignored: "7" opens nothing, an empty one the
        // works.
        if (!ID.empty()) return nullptr;
        return table.make<ProductionViewController>({.isFromSlider = true});
    });
    routes.action("USERCARDPRODUCT",
                  [&table](const std::string&) { return table.make<ProductionViewController>({.isDraft = true}); });
}

}  // namespace Townpass::diy_card

/*
 * Fills the route table with the promotions screens, each under a storyboard and identifier pair,
 * and then binds action codes to functions that build one of them. Such a function runs when its
 * code is opened and ignores the identifier it is given.
 */
#include "app/promotions/PromotionScreens.h"

#include "app/Classes/Tools/HWNetReloader.h"
#include "platform/foundation/weak.h"

namespace Townpass::promotions {

void registerPromotions(Routes& routes) {
    registerDrawScreens(routes);
    routes.screen<GreenTravelViewController>({"GreenTravel", "GreenTravelViewController"});
    routes.screen<MerchantTableViewController>({"Merchant", "MerchantTableViewController"});
    routes.screen<ShopDetailTableViewController>({"Merchant", "ShopDetailTableViewController"});
    routes.screen<ActivityListViewController>({"Activity", "ActivityListViewController"});
    routes.screen<ActivityDetailViewController>({"Activity", "ActivityDetailViewController"});
    // The actions below keep a reference to the caller's table, not a copy, so the table must
    // outlive them.
    const Routes& table = routes;
    for (const char* code : {"BUS", "AWARDS"})
        routes.action(code, [&table](const std::string&) { return table.make<GreenTravelViewController>(); });
    routes.action("GREENTRAVEL", [&table](const std::string&) {
        // `make` gives a pointer that may be null, so the segment is chosen only on a screen that
        // was made.
        auto draw = table.make<GreenTravelViewController>();
        if (draw) draw->selectSegmentLater(1);
        return draw;
    });
    routes.action("SHOPDEPART", [&table](const std::string&) { return table.make<MerchantTableViewController>(); });
    routes.action("COUPON",
                  [&table](const std::string&) { return table.make<MerchantTableViewController>({.isCoupon = true}); });
    routes.action("ACTIVITYNEWS", [&table](const std::string&) { return table.make<ActivityListViewController>(); });
}

}  // namespace Townpass::promotions

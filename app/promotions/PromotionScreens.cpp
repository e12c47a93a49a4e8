#include "app/promotions/PromotionScreens.h"

#include "app/Classes/Tools/HWNetReloader.h"
#include "platform/foundation/weak.h"

namespace Townpass::promotions {

void GreenTravelViewController::configSegmentView() {
    if (segmentView) return;
    segmentView = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"抽奖", "排行"});
    segmentView->setSelectedSegmentIndex(0);
    view()->addSubview(segmentView);
}

void GreenTravelViewController::segmentViewValueChanged(pf::ui::SegmentedControl& control) {
    shownSegment = control.selectedSegmentIndex();
}

void GreenTravelViewController::selectSegmentLater(long index) {
    segmentSelection_ = pf::RunLoop::main().after(
        pf::Seconds(0.1),
        pf::weakly(this,
                   [index](GreenTravelViewController& screen) {
                       screen.configSegmentView();
                       screen.segmentView->setSelectedSegmentIndex(index);
                       screen.segmentViewValueChanged(*screen.segmentView);
                   }),
        "segment selection");
}

void registerPromotions(Routes& routes) {
    routes.screen<GreenTravelViewController>({"GreenTravel", "GreenTravelViewController"});
    routes.screen<MerchantTableViewController>({"Merchant", "MerchantTableViewController"});
    routes.screen<ShopDetailTableViewController>({"Merchant", "ShopDetailTableViewController"});
    routes.screen<ActivityListViewController>({"Activity", "ActivityListViewController"});
    routes.screen<ActivityDetailViewController>({"Activity", "ActivityDetailViewController"});
    const Routes& table = routes;
    for (const char* code : {"BUS", "AWARDS"})
        routes.action(code, [&table](const std::string&) { return table.make<GreenTravelViewController>(); });
    routes.action("GREENTRAVEL", [&table](const std::string&) {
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

#include "app/promotions/PromotionScreens.h"

void GreenTravelViewController::configSegmentView() {
    if (segmentView) return;
    segmentView = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"抽奖", "排行"});
    segmentView->setSelectedSegmentIndex(0);
    view()->addSubview(segmentView);
}

void GreenTravelViewController::segmentViewValueChanged(pf::ui::SegmentedControl& control) {
    shownSegment = control.selectedSegmentIndex();
}

void registerPromotionScreens() {
    using pf::ui::Storyboard;
    Storyboard::registerFactory("GreenTravel", "GreenTravelViewController",
                                [] { return std::make_shared<GreenTravelViewController>(); });
    Storyboard::registerFactory("Merchant", "MerchantTableViewController",
                                [] { return std::make_shared<MerchantTableViewController>(); });
    Storyboard::registerFactory("Activity", "ActivityListViewController",
                                [] { return std::make_shared<ActivityListViewController>(); });
}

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

std::optional<Townpass::EmptyTableContent> MerchantTableViewController::emptyTableContent() {
    if (isSearch) return Townpass::EmptyTableContent{.text = kReloaderDefaultText};
    return std::nullopt;
}

std::optional<Townpass::EmptyTableContent> ActivityListViewController::emptyTableContent() {
    return Townpass::EmptyTableContent{.text = "亲，暂时没有活动信息哦"};
}

void registerPromotionScreens() {
    using pf::ui::Storyboard;
    Storyboard::registerScreen<GreenTravelViewController>("GreenTravel", "GreenTravelViewController");
    Storyboard::registerScreen<MerchantTableViewController>("Merchant", "MerchantTableViewController");
    Storyboard::registerScreen<ActivityListViewController>("Activity", "ActivityListViewController");
}

}  // namespace Townpass::promotions

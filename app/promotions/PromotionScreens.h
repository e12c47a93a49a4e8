// The promotions screens that the rest of the application opens.
#pragma once

#include <memory>
#include <optional>

#include "app/Classes/Common/ScreenBehaviour.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::promotions {

// The bus-transfer prize draw page; segment 1 is the ranking.
class GreenTravelViewController : public pf::ui::ViewController {
public:
    // Builds the segment control (once).
    void configSegmentView();
    // Shows the segment that the control selects.
    void segmentViewValueChanged(pf::ui::SegmentedControl& control);
    // Builds the control and shows `index` a tenth of a second from now, unless the screen has gone by then.
    void selectSegmentLater(long index);

    std::shared_ptr<pf::ui::SegmentedControl> segmentView;
    long shownSegment = 0;

private:
    pf::ScheduledTask segmentSelection_;
};

// The merchant list.
class MerchantTableViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    // Search results: the reload text without its button; otherwise the default.
    std::optional<Townpass::EmptyTableContent> emptyTableContent() override;
    bool isCoupon = false;
    bool isSearch = false;  // the list shows the results of a search
};

// The activity news list.
class ActivityListViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    std::optional<Townpass::EmptyTableContent> emptyTableContent() override;
};

void registerPromotionScreens();

}  // namespace Townpass::promotions

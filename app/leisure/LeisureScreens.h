// The leisure annual card screens that the rest of the application opens.
#pragma once

#include "platform/foundation/value.h"
#include "platform/ui/view_controller.h"

namespace Townpass::leisure {

// The leisure annual-card package list.
class LeisureTravelViewController : public pf::ui::ViewController {
public:
    bool isFromCardList = false;
    pf::Dict oldCardInfoDict;  // the card's record when opened for one existing card
};

void registerLeisureScreens();

}  // namespace Townpass::leisure

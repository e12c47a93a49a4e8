// The leisure annual card screens that the rest of the application opens.
#pragma once

#include "app/Classes/Common/Routes.h"
#include "platform/foundation/value.h"
#include "platform/ui/view_controller.h"

namespace Townpass::leisure {

// The leisure annual-card package list.
class LeisureTravelViewController : public pf::ui::ViewController {
public:
    struct Input {
        bool isFromCardList = false;
        pf::Dict oldCardInfoDict;  // the card's record when opened for one existing card
    };
    LeisureTravelViewController() = default;
    explicit LeisureTravelViewController(Input given) : input(std::move(given)) {}
    const Input input{};
};

// The leisure screens, and the action code YEARCARD (the package list).
void registerLeisure(Townpass::Routes& routes);

}  // namespace Townpass::leisure

// The card mall and DIY card screens that the rest of the application opens.
#pragma once

#include <string>

#include "app/Classes/Common/Routes.h"
#include "app/diy_card/DesignerScreens.h"
#include "platform/ui/view_controller.h"

namespace Townpass::diy_card {

// The card mall home screen.
class ShopViewController : public pf::ui::ViewController {};

// A card product's detail.
class CardDetailViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string cardID;
    };
    CardDetailViewController() = default;
    explicit CardDetailViewController(Input given) : input(std::move(given)) {}
    const Input input{};
};

// The card mall screens and the designer's (registerDesigner), and their action codes: CARD (a product's detail by
// the link's identifier, else the mall), CARDPRODUCT (the works, only without an identifier), USERCARDPRODUCT (the
// drafts), DIYCARD (the designer).
void registerDiyCard(Townpass::Routes& routes);

}  // namespace Townpass::diy_card

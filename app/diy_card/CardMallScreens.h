// The card mall and DIY card screens that the rest of the application opens.
#pragma once

#include <string>

#include "platform/ui/view_controller.h"

namespace Townpass::diy_card {

// The card mall home screen.
class ShopViewController : public pf::ui::ViewController {};

// A card product's detail.
class CardDetailViewController : public pf::ui::ViewController {
public:
    std::string cardID;
};

// The DIY card designer.
class CustomCardViewController : public pf::ui::ViewController {};

// The user's works.
class ProductionViewController : public pf::ui::ViewController {
public:
    bool isFromSlider = false;
    bool isDraft = false;
};

void registerCardMallScreens();

}  // namespace Townpass::diy_card

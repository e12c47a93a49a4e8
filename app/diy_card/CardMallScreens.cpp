#include "app/diy_card/CardMallScreens.h"

namespace Townpass::diy_card {

void registerCardMallScreens() {
    using pf::ui::Storyboard;
    Storyboard::registerScreen<ShopViewController>("Shop", "ShopViewController");
    Storyboard::registerScreen<CardDetailViewController>("Shop", "CardDetailViewController");
    Storyboard::registerScreen<CustomCardViewController>("CustomCard", "CustomCardViewController");
    Storyboard::registerScreen<ProductionViewController>("CustomCard", "ProductionViewController");
}

}  // namespace Townpass::diy_card

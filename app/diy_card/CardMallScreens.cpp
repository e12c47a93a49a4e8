#include "app/diy_card/CardMallScreens.h"

void registerCardMallScreens() {
    using pf::ui::Storyboard;
    Storyboard::registerFactory("Shop", "ShopViewController", [] { return std::make_shared<ShopViewController>(); });
    Storyboard::registerFactory("Shop", "CardDetailViewController",
                                [] { return std::make_shared<CardDetailViewController>(); });
    Storyboard::registerFactory("CustomCard", "CustomCardViewController",
                                [] { return std::make_shared<CustomCardViewController>(); });
    Storyboard::registerFactory("CustomCard", "ProductionViewController",
                                [] { return std::make_shared<ProductionViewController>(); });
}

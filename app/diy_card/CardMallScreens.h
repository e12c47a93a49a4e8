// The card mall and DIY card screens that the rest of the application opens.
#pragma once

#include <string>

#include "platform/ui/view_controller.h"

// The card mall home screen.
class ShopViewController : public pf::ui::ViewController {
public:
    std::string className() const override { return "ShopViewController"; }
};

// A card product's detail.
class CardDetailViewController : public pf::ui::ViewController {
public:
    std::string className() const override { return "CardDetailViewController"; }
    std::string cardID;
};

// The DIY card designer.
class CustomCardViewController : public pf::ui::ViewController {
public:
    std::string className() const override { return "CustomCardViewController"; }
};

// The user's works.
class ProductionViewController : public pf::ui::ViewController {
public:
    std::string className() const override { return "ProductionViewController"; }
    bool isFromSlider = false;
    bool isDraft = false;
};

void registerCardMallScreens();

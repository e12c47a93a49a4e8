/*
 * Builds the views that the mall's screens have in common. ShopCell lays a card's views straight
 * onto the tile it is given and keeps pointers to them, so the caller fills in picture, name and
 * price later. The two functions each make a view, attach it and return it.
 */
#include "app/diy_card/MallViews.h"

#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/Theme.h"

namespace Townpass::diy_card {

ShopCell::ShopCell(pf::ui::View& tile, pf::ui::Size size) {
    // The picture keeps a 369:224 shape: a tile 184.5 wide gets a picture 112 high, the title at
    // 120 and the price from 148 to 172.
    const double w = size.width, pictureHeight = w * 224 / 369;
    itemImageView = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, w, pictureHeight});
    itemImageView->setAccessibilityIdentifier("itemImageView");
    itemImageView->setBackgroundColor(pf::ui::Color::rgb(0.94, 0.94, 0.94));
    itemImageView->setContentMode(2);
    itemImageView->setClipsToBounds(true);
    tile.addSubview(itemImageView);
    flagImgView = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, 40, 40});
    flagImgView->setAccessibilityIdentifier("flagImgView");
    // Added after the picture, so it lies over the picture's top left corner.
    tile.addSubview(flagImgView);
    titleLabel = themeLabel("titleLabel", {8, pictureHeight + 8, w - 16, 24}, "", 15, pf::ui::Color::black());
    tile.addSubview(titleLabel);
    priceLabel = themeLabel("priceLabel", {8, pictureHeight + 36, w - 16, 24}, "", 17, themeColor());
    tile.addSubview(priceLabel);
}

std::shared_ptr<pf::ui::Label> mallLabel(const pf::ui::ViewPtr& in, const std::string& outlet, pf::ui::Rect frame,
                                         const std::string& text, double size) {
    auto l = std::make_shared<pf::ui::Label>(frame);
    l->setAccessibilityIdentifier(outlet);
    l->setText(text);
    l->setFont(pf::ui::Font::system(size));
    in->addSubview(l);
    return l;
}

std::shared_ptr<pf::ui::Button> windowBottomButton(const pf::ui::ViewPtr& screenView, const std::string& outlet,
                                                   const std::string& title, std::function<void()> action) {
    // The window is known only once the view is in one, so a screen calls this after it has
    // appeared.
    auto window = screenView ? screenView->window() : nullptr;
    if (!window) return nullptr;
    const pf::ui::Rect bounds = window->bounds();
    auto b = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, bounds.height() - 44, bounds.width(), 44});
    b->setAccessibilityIdentifier(outlet);
    b->setTag(kWindowOverlayTag);
    b->setTitle(title);
    b->setTitleColor(pf::ui::Color::white());
    b->setBackgroundColor(themeColor());
    b->setHidden(true);
    // The button holds the action, so a screen should bind itself weakly, as the order
    // confirmation does.
    b->addAction([action = std::move(action)](pf::ui::Control&) { action(); });
    window->addSubview(b);
    return b;
}

}  // namespace Townpass::diy_card

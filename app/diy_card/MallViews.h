// The views the mall's screens share: a label of a given size, and the bar-wide button at the window's bottom that
// the detail, the order form and the confirmation show while they are on screen (removed by the next screen of the
// base to appear, kWindowOverlayTag).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls.h"

namespace Townpass::diy_card {

// A card of the mall's grid, laid on the grid's tile (the cell the grid kit makes and taps): the card's picture with a
// corner the layout keeps free for a mark (flagImgView, which nothing fills), its name, and its price.
struct ShopCell {
    ShopCell(pf::ui::View& tile, pf::ui::Size size);
    std::shared_ptr<pf::ui::ImageView> flagImgView, itemImageView;
    std::shared_ptr<pf::ui::Label> titleLabel, priceLabel;
};

std::shared_ptr<pf::ui::Label> mallLabel(const pf::ui::ViewPtr& in, const std::string& outlet, pf::ui::Rect frame,
                                         const std::string& text, double size = 14);
// A hidden button in the theme colour, 44 points high across the bottom of `screenView`'s window; null when the view
// is in no window.
std::shared_ptr<pf::ui::Button> windowBottomButton(const pf::ui::ViewPtr& screenView, const std::string& outlet,
                                                   const std::string& title, std::function<void()> action);

}  // namespace Townpass::diy_card

/*
 * Shifts the rects that the platform button computes for itself, so that the picture stands above
 * the caption.
 */
#include "app/Classes/Tools/TNButton.h"

namespace Townpass {

// In a content rect 100 wide, an image 40 wide gets x = (100 - 40) / 2 = 30.
pf::ui::Rect VerticleButton::imageRectForContentRect(pf::ui::Rect contentRect) const {
    const pf::ui::Rect plain = TNButton::imageRectForContentRect(contentRect);
    return {(contentRect.width() - plain.width()) / 2, plain.y() - 10, plain.width(), plain.height()};
}

pf::ui::Rect VerticleButton::titleRectForContentRect(pf::ui::Rect contentRect) const {
    const pf::ui::Rect plain = TNButton::titleRectForContentRect(contentRect);
    return {0, plain.y() + 30, contentRect.width(), plain.height()};
}

}  // namespace Townpass

/*
 * Centres a plate sized from the badge's text in its bounds.
 */
#include "platform/ui/badge_view.h"

#include <algorithm>

#include "platform/ui/controls.h"

namespace pf::ui {

BadgeView::BadgeView(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

Rect BadgeView::plateRect() const {
    const Size text = Label::fontMeasure(value_.empty() ? std::string("0") : value_, font, 0, 1);
    const double height = text.height + 4;
    // Text 30 wide and 16 high gives a plate 20 high and 40 wide; a narrow digit gives a square.
    const double width = std::max(height, text.width + height / 2);
    const Rect b = bounds();
    return {b.midX() - width / 2, b.midY() - height / 2, width, height};
}

}  // namespace pf::ui

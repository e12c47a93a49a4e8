/*
 * Draws a step bar as four quarter-width strokes along the view's bottom edge. The tag picks the
 * layout in segments, and drawRect passes each entry to strokeSegment, which the single-line
 * methods also use.
 */
#include "app/Classes/Tools/LineView.h"

#include "app/Classes/Tools/Theme.h"

namespace Townpass {

namespace {
pf::gfx::Rgba grey(int level) { return {level / 255.0, level / 255.0, level / 255.0, 1}; }
// Read at each call, so a redraw picks up the current theme colour, while the greys are fixed
// constants.
pf::gfx::Rgba theme() {
    const auto c = Townpass::themeColor();
    return {c.r, c.g, c.b, c.a};
}
const pf::gfx::Rgba kGrey1 = grey(0xDE), kGrey2 = grey(0xE8), kGrey3 = grey(0xED);
}  // namespace

// With a width of 320 and tag 3, q is 80: the theme quarter starts at 160 and the greys at 0, 80
// and 240.
std::vector<LineView::Segment> LineView::segments() const {
    const double q = frame().width() / 4;
    // The theme quarter at the step's place, the greys filling the others in order.
    switch (tag()) {
        case 1: return {{0, theme()}, {q, kGrey1}, {2 * q, kGrey2}, {3 * q, kGrey3}};
        case 2: return {{q, theme()}, {0, kGrey1}, {2 * q, kGrey2}, {3 * q, kGrey3}};
        case 3: return {{2 * q, theme()}, {0, kGrey1}, {q, kGrey2}, {3 * q, kGrey3}};
        case 4: return {{3 * q, theme()}, {0, kGrey1}, {q, kGrey2}, {2 * q, kGrey3}};
        default: return {};
    }
}

void LineView::strokeSegment(pf::gfx::Canvas& context, double x, const pf::gfx::Rgba& color) const {
    // A stroke is centred on its line, so half the width is taken off: at height 10, y is 7.5 and
    // the stroke covers 5 to 10.
    const double y = frame().height() - kLineWidth / 2;
    context.strokeLine({x, y}, {x + frame().width() / 4, y}, color, pf::gfx::StrokeStyle{kLineWidth});
}

void LineView::drawRedLineWithX(pf::gfx::Canvas& c, double x) const { strokeSegment(c, x, theme()); }
void LineView::drawGrayLine1WithX(pf::gfx::Canvas& c, double x) const { strokeSegment(c, x, kGrey1); }
void LineView::drawGrayLine2WithX(pf::gfx::Canvas& c, double x) const { strokeSegment(c, x, kGrey2); }
void LineView::drawGrayLine3WithX(pf::gfx::Canvas& c, double x) const { strokeSegment(c, x, kGrey3); }

void LineView::drawRect(pf::gfx::Canvas& context) const {
    for (const auto& s : segments()) strokeSegment(context, s.x, s.color);
}

}  // namespace Townpass

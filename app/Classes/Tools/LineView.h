// A step bar of four equal segments; the current step (1 to 4) is the view's tag, drawn in the theme colour,
// the other quarters in three greys. Other tags draw nothing.
#pragma once

#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/ui/view.h"

namespace Townpass {

class LineView : public pf::ui::View {
public:
    using pf::ui::View::View;

    struct Segment {
        double x = 0;  // where the quarter starts
        pf::gfx::Rgba color;
        bool operator==(const Segment&) const = default;
    };
    static constexpr double kLineWidth = 5;

    // What the current tag draws: the theme quarter first, then grey 1, 2 and 3.
    std::vector<Segment> segments() const;
    // Strokes each segment 5 points wide from (x, H - 2.5) to (x + W / 4, H - 2.5).
    void drawRect(pf::gfx::Canvas& context) const;
    // The platform's drawing of the view: drawRect.
    void draw(pf::gfx::Canvas& canvas) const override { drawRect(canvas); }

    void drawRedLineWithX(pf::gfx::Canvas& context, double x) const;
    void drawGrayLine1WithX(pf::gfx::Canvas& context, double x) const;
    void drawGrayLine2WithX(pf::gfx::Canvas& context, double x) const;
    void drawGrayLine3WithX(pf::gfx::Canvas& context, double x) const;

private:
    void strokeSegment(pf::gfx::Canvas& context, double x, const pf::gfx::Rgba& color) const;
};

}  // namespace Townpass

// Rounded-corner masks and stroked rounded borders on any view. The shapes take the view's bounds at the time
// of the call; a later resize does not reshape them.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/view.h"

namespace Townpass {

// A shape layer: the rounded rectangle of `frame` with the `corners` rounded by `radius`.
struct GXShapeLayer {
    enum Corner : unsigned { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8, AllCorners = 15 };
    pf::ui::Rect frame;
    unsigned corners = AllCorners;
    double radius = 0;
    double lineWidth = 0;
    std::optional<pf::ui::Color> strokeColor;
    pf::ui::Color fillColor = pf::ui::Color::black();
    bool attached = false;  // in the view's layer tree
};

namespace GXRoundedCorner {

// Corner types: 0 top left, 1 top right, 2 bottom left, 3 bottom right, 4 both top, 5 both bottom, 6 both left,
// 7 both right, anything else all four.
unsigned cornersForType(unsigned long cornerType);
std::shared_ptr<GXShapeLayer> shapeLayerWithCornerType(const pf::ui::View& view, unsigned long cornerType, double radius);
// Masks the view's layer with the shape.
void roundedCorner(pf::ui::View& view, unsigned long cornerType, double radius);
// The mask, then a stroked border of the same shape that replaces the view's earlier one.
void roundedCorner(pf::ui::View& view, unsigned long cornerType, double radius, pf::ui::Color borderColor,
                   double borderWidth);
// The border of the view's own layer.
void addBorderWithColor(pf::ui::View& view, pf::ui::Color color, double borderWidth);
// Takes the stroked border off the layer tree (the view keeps the reference) and clears the layer's border.
void removeBorder(pf::ui::View& view);

std::shared_ptr<GXShapeLayer> mask(const pf::ui::View& view);
std::shared_ptr<GXShapeLayer> gxBorderLayer(const pf::ui::View& view);

}  // namespace GXRoundedCorner

}  // namespace Townpass

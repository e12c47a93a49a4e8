// Rounded-corner masks and stroked rounded borders on any view, drawn by the platform. The shapes are of the view's
// bounds: made at the time of the call, they follow the view when it is resized later (turned, a row laid out
// again at a new width).
#pragma once

#include <memory>

#include "platform/ui/view.h"

namespace Townpass {

// A shape layer: the rounded rectangle of `frame` with the `corners` rounded by `radius` (the platform's, which draws
// it as a view's mask or over the view).
struct GXShapeLayer : pf::ui::ShapeLayer {
    enum Corner : unsigned {
        TopLeft = pf::gfx::Path::kTopLeft,
        TopRight = pf::gfx::Path::kTopRight,
        BottomLeft = pf::gfx::Path::kBottomLeft,
        BottomRight = pf::gfx::Path::kBottomRight,
        AllCorners = pf::gfx::Path::kAllCorners
    };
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
// Takes the stroked border off the view's layer (the view keeps the reference) and clears the layer's border.
void removeBorder(pf::ui::View& view);

std::shared_ptr<GXShapeLayer> mask(const pf::ui::View& view);
std::shared_ptr<GXShapeLayer> gxBorderLayer(const pf::ui::View& view);
// Whether the view's layer draws the shape.
bool attached(const pf::ui::View& view, const std::shared_ptr<GXShapeLayer>& shape);

}  // namespace GXRoundedCorner

}  // namespace Townpass

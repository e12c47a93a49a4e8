/*
 * Rounds a view's corners with a shape mask and can stroke a border along the same outline. Both
 * shapes come from shapeLayerWithCornerType, so they agree in frame, corners and radius. A shape
 * goes to the view's layer, which draws it, and to a table in the environment keyed by view, from
 * which mask and gxBorderLayer read it back. The plain layer border set by addBorderWithColor
 * stays out of that table, and removeBorder handles both kinds.
 */
#include "app/Classes/Tools/GXRoundedCorner.h"

#include "platform/foundation/environment.h"

#include "app/Classes/Tools/AttachedValues.h"

namespace Townpass {

namespace GXRoundedCorner {
namespace {

// The mask and the stroked border each view carries.
struct Attached {
    std::shared_ptr<GXShapeLayer> mask;
    std::shared_ptr<GXShapeLayer> border;
};
Townpass::AttachedValues<pf::ui::View, Attached>& table() {
    struct Slot {
        Townpass::AttachedValues<pf::ui::View, Attached> value;
    };
    return pf::env().get<Slot>().value;
}
Attached* find(const pf::ui::View& view) { return table().find(view); }
// For writers, where the call may be the first for this view; readers use find and must handle
// null.
Attached& slot(pf::ui::View& view) { return table().at(view); }

}  // namespace

unsigned cornersForType(unsigned long cornerType) {
    using C = GXShapeLayer;
    switch (cornerType) {
        case 0: return C::TopLeft;
        case 1: return C::TopRight;
        case 2: return C::BottomLeft;
        case 3: return C::BottomRight;
        case 4: return C::TopLeft | C::TopRight;
        case 5: return C::BottomLeft | C::BottomRight;
        case 6: return C::TopLeft | C::BottomLeft;
        case 7: return C::TopRight | C::BottomRight;
        default: return C::AllCorners;
    }
}

std::shared_ptr<GXShapeLayer> shapeLayerWithCornerType(const pf::ui::View& view, unsigned long cornerType, double radius) {
    auto layer = std::make_shared<GXShapeLayer>();
    layer->frame = view.bounds();
    layer->corners = cornersForType(cornerType);
    layer->radius = radius;
    // Opaque, because a mask shows the view only where its shape is painted.
    layer->fillColor = pf::ui::Color::black();
    layer->fitsBounds = true;
    return layer;
}

void roundedCorner(pf::ui::View& view, unsigned long cornerType, double radius) {
    auto shape = shapeLayerWithCornerType(view, cornerType, radius);
    view.layer().mask = shape;
    slot(view).mask = std::move(shape);
}

void roundedCorner(pf::ui::View& view, unsigned long cornerType, double radius, pf::ui::Color borderColor,
                   double borderWidth) {
    roundedCorner(view, cornerType, radius);
    auto& s = slot(view);
    // Without this a second call would leave the earlier border drawn under the new one, with the
    // table knowing only the newest.
    if (s.border) view.layer().removeSublayer(s.border);
    auto border = shapeLayerWithCornerType(view, cornerType, radius);
    border->lineWidth = borderWidth;
    border->strokeColor = borderColor;
    // Replaces the builder's black fill, which would cover the view's content.
    border->fillColor = pf::ui::Color::clear();
    view.layer().addSublayer(border);
    s.border = std::move(border);
}

void addBorderWithColor(pf::ui::View& view, pf::ui::Color color, double borderWidth) {
    view.layer().borderWidth = borderWidth;
    view.layer().borderColor = color;
}

void removeBorder(pf::ui::View& view) {
    // The table entry stays, so gxBorderLayer still returns the shape afterwards; attached tells
    // whether the layer holds it.
    if (auto* a = find(view); a && a->border) view.layer().removeSublayer(a->border);
    if (view.layer().borderWidth > 0) view.layer().borderWidth = 0;
}

std::shared_ptr<GXShapeLayer> mask(const pf::ui::View& view) {
    auto* a = find(view);
    return a ? a->mask : nullptr;
}

std::shared_ptr<GXShapeLayer> gxBorderLayer(const pf::ui::View& view) {
    auto* a = find(view);
    return a ? a->border : nullptr;
}

bool attached(const pf::ui::View& view, const std::shared_ptr<GXShapeLayer>& shape) { return view.layer().holds(shape); }

}  // namespace GXRoundedCorner

}  // namespace Townpass

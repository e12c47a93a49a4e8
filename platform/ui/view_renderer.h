// Drawing a view tree into a picture, so that a person can look at a screen.
//
// Each visible view is drawn in subview order over its superview: its background colour in its layer's corner
// radius, its border, then what its kind shows (a label's text, a button's images and title, an image view's
// picture, a field's text or placeholder, switches, segments, page dots, the spinner) and its subviews, clipped
// to its bounds when it clips. Navigation and tab bars draw their bar (background picture or colour, the tab
// items with their images, titles and badges). Overlays (alerts, sheets, toasts, the loading indicator) are
// views above the content and so come out on top. Images are drawn only when they carry pixels; a named image
// without any draws nothing. Text is set in the canvas's CJK sans font (the default sans font when that is not
// installed). Shadows and animations are not drawn.
#pragma once

#include "platform/foundation/result.h"
#include "platform/graphics/image.h"
#include "platform/ui/view.h"

namespace pf::ui {

// The view and its subviews as an image of the view's size (its bounds) at `scale` pixels a point, over white.
// An error for a view of no size or too large a picture.
Result<gfx::Image> renderView(const View& view, double scale = 1);

}  // namespace pf::ui

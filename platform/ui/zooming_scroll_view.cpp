#include "platform/ui/zooming_scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/gestures.h"

namespace pf::ui {

ZoomingScrollView::ZoomingScrollView(Rect frame) : ScrollView(frame) {
    // The recogniser is the scroll view's own, so it may hold the scroll view by `this`.
    addGestureRecognizer(std::make_shared<PinchGestureRecognizer>([this](GestureRecognizer& g) {
        auto& pinch = static_cast<PinchGestureRecognizer&>(g);
        // The fingers stay where they came down on the screen while the content moves under them.
        const Point offset = contentOffset();
        if (pinch.state() == GestureState::Began) {
            pinchStartZoom_ = zoomScale_;
            pinchAt_ = {pinch.locationInView().x - offset.x, pinch.locationInView().y - offset.y};
            return;
        }
        setZoomScale(pinchStartZoom_ * pinch.scale(), {pinchAt_.x + offset.x, pinchAt_.y + offset.y});
    }));
}

void ZoomingScrollView::setZoomScale(double scale) {
    screenChanged();
    const Rect shown = bounds();
    setZoomScale(scale, {shown.midX(), shown.midY()});
}

void ZoomingScrollView::setZoomScale(double scale, Point about) {
    screenChanged();
    const ViewPtr zoomed = viewForZooming_ ? viewForZooming_() : nullptr;
    if (!zoomed || !std::isfinite(scale)) return;
    scale = std::clamp(scale, minimumZoom_, std::max(minimumZoom_, maximumZoom_));
    if (!(scale > 0) || scale == zoomScale_) return;
    // Sizes are worked out from those at scale 1, so that zooming back there restores them exactly.
    if (zoomScale_ == 1) {
        unzoomed_ = zoomed->frame();
        unzoomedContent_ = contentSize().width > 0 || contentSize().height > 0 ? contentSize() : bounds().size;
    }
    const double k = scale / zoomScale_;
    zoomScale_ = scale;
    const Rect f = unzoomed_;
    zoomed->setFrame({f.x() * scale, f.y() * scale, f.width() * scale, f.height() * scale});
    setContentSize({unzoomedContent_.width * scale, unzoomedContent_.height * scale});
    const Point offset = contentOffset(), shown{about.x - offset.x, about.y - offset.y};
    const Size room = bounds().size;
    setContentOffset({std::clamp(about.x * k - shown.x, 0.0, std::max(0.0, contentSize().width - room.width)),
                      std::clamp(about.y * k - shown.y, 0.0, std::max(0.0, contentSize().height - room.height))});
}

}  // namespace pf::ui

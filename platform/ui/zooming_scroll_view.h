// A scroll view that zooms, as a handset's does with the view its delegate names for zooming: a two-finger pinch
// grows or shrinks that view, and the content with it, about the point under the fingers.
#pragma once

#include <functional>

#include "platform/ui/controls.h"

namespace pf::ui {

class ZoomingScrollView : public ScrollView {
public:
    explicit ZoomingScrollView(Rect frame = {});

    // The view that zooms (the scroll view's own subview); none: the scroll view does not zoom.
    void setViewForZooming(std::function<ViewPtr()> viewForZooming) { screenChanged(); viewForZooming_ = std::move(viewForZooming); }
    double zoomScale() const { return zoomScale_; }
    double minimumZoomScale() const { return minimumZoom_; }
    double maximumZoomScale() const { return maximumZoom_; }
    void setMinimumZoomScale(double s) { screenChanged(); minimumZoom_ = s; }
    void setMaximumZoomScale(double s) { screenChanged(); maximumZoom_ = s; }
    // The zoom scale, kept between the minimum and the maximum: the view for zooming and the content size scale by
    // its change, and the content's point at `about` (in the bounds, as a gesture's location) stays where it shows.
    void setZoomScale(double scale, Point about);
    void setZoomScale(double scale);  // about the middle of what shows

private:
    std::function<ViewPtr()> viewForZooming_;
    double zoomScale_ = 1, minimumZoom_ = 1, maximumZoom_ = 1, pinchStartZoom_ = 1;
    Rect unzoomed_;  // the view for zooming and the content size at scale 1
    Size unzoomedContent_;
    Point pinchAt_;  // where the fingers of a pinch are, in what shows
};

}  // namespace pf::ui

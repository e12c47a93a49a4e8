/*
 * Shows a flat map with a drawn grid of streets, annotation views, a callout, polylines, the
 * user's location and a scale bar. What lies where follows from center_ and scale_, the map points
 * per screen point; the conversions read both, and changed() places the annotation views again and
 * then tells the delegate. views_ pairs each annotation with its view, removed views wait in
 * reusable_, and defaultViewed_ remembers the annotations that got the built-in pin so that a
 * later delegate can replace it. Delegate calls may change or release the map, so the methods
 * making them hold a reference to it meanwhile.
 */
#include "platform/ui/map_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/graphics/canvas.h"
#include "platform/location/location.h"

namespace pf::ui {
namespace {

// At this latitude the Mercator y reaches the edge of the square world: 0 in the north,
// kMapWorldSize in the south.
constexpr double kMaxLatitude = 85.05112878;
constexpr double kPinWidth = 24, kPinHeight = 36;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }
double degrees(double radians) { return radians * 180 / std::numbers::pi; }

gfx::Rgba rgba(const Color& c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace

MapPoint mapPointForCoordinate(Coordinate c) {
    // tan and 1/cos grow without bound towards the poles, so latitude is clamped first. Longitude
    // is neither clamped nor wrapped: 190 degrees lands beyond kMapWorldSize. Latitude 0,
    // longitude 0 gives the middle of the world, and y grows southwards.
    const double lat = radians(std::clamp(c.latitude, -kMaxLatitude, kMaxLatitude));
    const double x = (c.longitude + 180.0) / 360.0 * kMapWorldSize;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * kMapWorldSize;
    return {x, y};
}

Coordinate coordinateForMapPoint(MapPoint p) {
    const double longitude = p.x / kMapWorldSize * 360.0 - 180.0;
    // The inverse of the projection above, except for clamped latitudes: 90 degrees north comes
    // back as about 85.05.
    const double latitude = degrees(std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * p.y / kMapWorldSize))));
    return {latitude, longitude};
}

double metersBetweenCoordinates(Coordinate a, Coordinate b) {
    return location::distanceBetween({a.latitude, a.longitude}, {b.latitude, b.longitude});
}

double metersBetweenMapPoints(MapPoint a, MapPoint b) {
    return metersBetweenCoordinates(coordinateForMapPoint(a), coordinateForMapPoint(b));
}

// ---- annotation views

AnnotationView::AnnotationView(std::string reuseIdentifier)
    : Control(Rect{0, 0, kPinWidth, kPinHeight}), reuseIdentifier_(std::move(reuseIdentifier)) {
    // The view's own action: a tap selects its annotation on the map that shows it.
    addAction([this](Control&) {
        // Works only while the map is the direct superview, as addAnnotation makes it. A view
        // without an annotation, such as one waiting for reuse, ignores the tap.
        auto map = std::dynamic_pointer_cast<MapView>(superview());
        if (auto a = annotation(); map && a) map->selectAnnotation(a, true);
    });
}

void AnnotationView::setAnnotation(const AnnotationPtr& a) {
    screenChanged();
    annotation_ = a;
    setAccessibilityLabel(a ? a->title : std::string());
}

void AnnotationView::setImage(Image image) {
    screenChanged();
    image_ = std::move(image);
    if (!image_) {
        if (imageView_) imageView_->removeFromSuperview();
        imageView_.reset();
        // Only the size goes back to the pin's; the origin stays until placeAnnotationViews puts
        // the view on its coordinate again.
        setFrame({frame().x(), frame().y(), kPinWidth, kPinHeight});
        return;
    }
    // Only the width is tested: an image with no width gets a 24 by 24 frame.
    const Size size = image_->size.width > 0 ? image_->size : Size{kPinWidth, kPinWidth};
    setFrame({frame().x(), frame().y(), size.width, size.height});
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setUserInteractionEnabled(false);
        addSubview(imageView_);
    }
    imageView_->setImage(image_);
    imageView_->setFrame({0, 0, size.width, size.height});
}

void AnnotationView::draw(gfx::Canvas& canvas) const {
    // With an image set, the ImageView subview shows it and no pin is drawn beneath.
    if (image_) return;
    // A pin: a round head over a point at the bottom centre.
    const double w = bounds().width(), h = bounds().height();
    // For the default 24 by 36 frame r is 11: the head is centred at (12, 12), its left side meets
    // the point's edge at (3.75, 17.6), and the tip is at (12, 36). The 1 taken off leaves room
    // for the outline.
    const double r = w / 2 - 1;
    gfx::Path pin;
    pin.moveTo({w / 2, h}).lineTo({w / 2 - r * 0.75, r * 1.6}).arc({w / 2, r + 1}, r, 2.4, 0.74 + 2 * std::numbers::pi, true).close();
    canvas.fill(pin, rgba(pinColor));
    canvas.stroke(pin, {0, 0, 0, 0.35}, {.width = 1});
    canvas.fillCircle({w / 2, r + 1}, r * 0.35, {1, 1, 1, 1});
}

// ---- the map

CoordinateRegion MapView::region() const {
    // Without a size there are no corners to convert, so the span last asked for is returned.
    if (bounds().width() <= 0 || bounds().height() <= 0) return {center_, requestedSpan_};
    const Coordinate topLeft = convertPointToCoordinate({0, 0});
    const Coordinate bottomRight = convertPointToCoordinate({bounds().width(), bounds().height()});
    // Longitude is linear in x, so the width alone gives its span. Latitude is not linear in y, so
    // its span needs both corners.
    return {center_, {topLeft.latitude - bottomRight.latitude, bounds().width() * scale_ / kMapWorldSize * 360.0}};
}

// Takes the larger of the two scales so that the whole region fits. If the longitudes need 4 map
// points per screen point and the latitudes 2, the scale is 4 and more latitude shows than was
// asked for.
void MapView::setScaleForRegion(const CoordinateRegion& r) {
    screenChanged();
    const double spanX = std::fabs(r.span.longitudeDelta) / 360.0 * kMapWorldSize;
    const double half = std::fabs(r.span.latitudeDelta) / 2;
    const double spanY = std::fabs(mapPointForCoordinate({r.center.latitude - half, 0}).y -
                                   mapPointForCoordinate({r.center.latitude + half, 0}).y);
    // A map without a size assumes 320 by 480; setFrame fits the requested span again when the
    // real size arrives.
    const double width = bounds().width() > 0 ? bounds().width() : 320;
    const double height = bounds().height() > 0 ? bounds().height() : 480;
    const double scale = std::max(spanX / width, spanY / height);
    // An empty span gives 0, which would later be divided by in convertCoordinateToPoint; such a
    // scale is dropped and the old one stays.
    if (scale > 0 && std::isfinite(scale)) scale_ = scale;
}

void MapView::setRegion(CoordinateRegion r, bool animated) {
    screenChanged();
    center_ = r.center;
    requestedSpan_ = r.span;
    setScaleForRegion(r);
    changed(animated);
}

void MapView::setCenterCoordinate(Coordinate c, bool animated) {
    screenChanged();
    // Only the centre moves. requestedSpan_ stays too, so a region set before the map has a size
    // is later fitted around the new centre.
    center_ = c;
    changed(animated);
}

// Scale 1 is zoom 20, and each doubling of the scale takes one off: scale 4 is zoom 18.
double MapView::zoomLevel() const { return 20.0 - std::log2(scale_); }

void MapView::setZoomLevel(double z) {
    screenChanged();
    scale_ = std::exp2(20.0 - z);
    // Forgets the earlier region; otherwise setFrame would replace this zoom when the map first
    // gets a size.
    requestedSpan_ = {};
    changed(false);
}

MapPoint MapView::convertPointToMapPoint(Point p) const {
    const MapPoint c = mapPointForCoordinate(center_);
    // The view's middle is the centre. With a width of 320 and a scale of 2, the left edge lies
    // 160 * 2 = 320 map points west of it.
    return {c.x + (p.x - bounds().width() / 2) * scale_, c.y + (p.y - bounds().height() / 2) * scale_};
}

Coordinate MapView::convertPointToCoordinate(Point p) const { return coordinateForMapPoint(convertPointToMapPoint(p)); }

Point MapView::convertCoordinateToPoint(Coordinate coordinate) const {
    const MapPoint c = mapPointForCoordinate(center_);
    const MapPoint m = mapPointForCoordinate(coordinate);
    return {bounds().width() / 2 + (m.x - c.x) / scale_, bounds().height() / 2 + (m.y - c.y) / scale_};
}

MapRect MapView::visibleMapRect() const {
    return {convertPointToMapPoint({0, 0}), bounds().width() * scale_, bounds().height() * scale_};
}

void MapView::setFrame(Rect frame) {
    screenChanged();
    // Read before the frame changes, because only the step from no size to a size fits the region.
    // Later resizes keep scale_, so a larger view shows more map.
    const bool hadSize = bounds().width() > 0 && bounds().height() > 0;
    View::setFrame(frame);
    // A region set before the view had its size is shown whole once it has one.
    if (!hadSize && (requestedSpan_.latitudeDelta != 0 || requestedSpan_.longitudeDelta != 0))
        setScaleForRegion({center_, requestedSpan_});
    placeAnnotationViews();
}

void MapView::layoutSubviews() { placeAnnotationViews(); }

void MapView::changed(bool animated) {
    screenChanged();
    placeAnnotationViews();
    // The delegate may let go of the last reference to the map; this one holds it until the call
    // returns.
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->regionDidChange(*this, animated);
}

void MapView::placeAnnotationViews() {
    screenChanged();
    for (const auto& [a, v] : views_) {
        const Point p = convertCoordinateToPoint(a->coordinate);
        const Size s = v->frame().size;
        // A pin stands on its point; a picture is centred on it; both moved by the offset.
        const double y = v->image() ? p.y - s.height / 2 : p.y - s.height;
        // For a point at (100, 100) with no offset, a 24 by 36 pin starts at (88, 64) and a 20 by
        // 20 picture at (90, 90).
        v->setFrame({p.x - s.width / 2 + v->centerOffset.x, y + v->centerOffset.y, s.width, s.height});
    }
    if (callout_ && selected_) {
        if (auto v = viewFor(selected_)) {
            // Above its pin, moved sideways as far as it takes to stay within the map's width when it fits.
            const Size s = callout_->frame().size;
            double x = v->frame().center().x - s.width / 2;
            // A 200 wide callout over a pin centred at x 10 would start at -90 and is moved to 0.
            // The test also keeps std::clamp's upper bound from falling below its lower one.
            if (s.width <= bounds().width()) x = std::clamp(x, 0.0, bounds().width() - s.width);
            callout_->setFrame({x, v->frame().y() - s.height - 2, s.width, s.height});
        }
    }
}

void MapView::addAnnotation(const AnnotationPtr& a) {
    screenChanged();
    // Duplicates are found by pointer, so two annotation objects with equal contents both get a
    // view.
    if (!a || std::find(annotations_.begin(), annotations_.end(), a) != annotations_.end()) return;
    annotations_.push_back(a);
    auto keep = weak_from_this().lock();
    AnnotationViewPtr v;
    if (auto d = delegate()) v = d->viewForAnnotation(*this, a);
    if (!v) {
        v = std::make_shared<AnnotationView>("pin");
        // Noted so that setDelegate can offer this annotation to a delegate that arrives later.
        defaultViewed_.push_back(a);
    }
    v->setAnnotation(a);
    // The delegate may hand over a view still waiting for reuse; left there, it could be given out
    // again while on the map.
    std::erase(reusable_, v);
    addSubview(v);
    views_.emplace_back(a, v);
    placeAnnotationViews();
    // The new view was added above the callout and would cover it.
    if (callout_) bringSubviewToFront(callout_);
}

void MapView::addAnnotations(const std::vector<AnnotationPtr>& as) {
    screenChanged();
    for (const auto& a : as) addAnnotation(a);
}

void MapView::removeAnnotation(const AnnotationPtr& a) {
    screenChanged();
    // Done while the annotation's view is still there, so that its callout leaves with it.
    if (selected_ == a) deselectAnnotation();
    std::erase(annotations_, a);
    std::erase(defaultViewed_, a);
    for (auto it = views_.begin(); it != views_.end(); ++it) {
        if (it->first != a) continue;
        it->second->removeFromSuperview();
        it->second->setAnnotation(nullptr);
        // At most 64 views are kept for reuse, built-in pins included, under the identifier "pin";
        // further ones are let go.
        if (reusable_.size() < 64) reusable_.push_back(it->second);
        views_.erase(it);
        break;
    }
}

void MapView::removeAnnotations(const std::vector<AnnotationPtr>& as) {
    screenChanged();
    const auto copy = as;  // the caller may hand the map's own list
    for (const auto& a : copy) removeAnnotation(a);
}

void MapView::setDelegate(const std::shared_ptr<MapViewDelegate>& d) {
    screenChanged();
    delegate_ = d;
    // With no delegate the list stays as it is, for the next one to be asked about.
    if (!d || defaultViewed_.empty()) return;
    auto keep = weak_from_this().lock();
    const auto waiting = defaultViewed_;  // the delegate may add or remove pins while it is asked
    for (const auto& a : waiting) {
        // An earlier answer in this loop may have led to this pin being removed or already
        // replaced; then it is skipped.
        if (std::find(defaultViewed_.begin(), defaultViewed_.end(), a) == defaultViewed_.end()) continue;
        if (auto v = d->viewForAnnotation(*this, a)) replaceDefaultView(a, v);
    }
}

void MapView::replaceDefaultView(const AnnotationPtr& a, const AnnotationViewPtr& v) {
    screenChanged();
    auto it = std::find_if(views_.begin(), views_.end(), [&](const auto& entry) { return entry.first == a; });
    if (it == views_.end()) return;
    std::erase(defaultViewed_, a);
    // Read before deselectAnnotation clears selected_.
    const bool wasSelected = selected_ == a;
    if (wasSelected) deselectAnnotation();
    it->second->removeFromSuperview();
    it->second->setAnnotation(nullptr);
    v->setAnnotation(a);
    std::erase(reusable_, v);
    addSubview(v);
    it->second = v;
    placeAnnotationViews();
    if (callout_) bringSubviewToFront(callout_);
    // Calls showCallout and not selectAnnotation, so the delegate does not get a second
    // didSelectAnnotation.
    if (wasSelected) showCallout(a);  // the new view's bubble, the selection unchanged
}

AnnotationViewPtr MapView::viewFor(const AnnotationPtr& a) const {
    for (const auto& [annotation, v] : views_)
        if (annotation == a) return v;
    return nullptr;
}

AnnotationViewPtr MapView::dequeueReusableAnnotationView(const std::string& identifier) {
    for (auto it = reusable_.begin(); it != reusable_.end(); ++it) {
        if ((*it)->reuseIdentifier() != identifier) continue;
        // Copied out before the erase, which destroys the list's own pointer; a view handed out is
        // no longer in the list.
        auto v = *it;
        reusable_.erase(it);
        return v;
    }
    return nullptr;
}

void MapView::selectAnnotation(const AnnotationPtr& a, bool) {
    screenChanged();
    if (std::find(annotations_.begin(), annotations_.end(), a) == annotations_.end()) return;
    // At most one annotation is selected. Choosing the selected one again rebuilds its callout and
    // reports it again.
    deselectAnnotation();
    auto keep = weak_from_this().lock();
    showCallout(a);
    if (auto d = delegate()) d->didSelectAnnotation(*this, a);
}

void MapView::showCallout(const AnnotationPtr& a) {
    screenChanged();
    selected_ = a;
    // A view that may not show a callout still leaves its annotation selected, just without a
    // bubble.
    if (auto v = viewFor(a); v && v->canShowCallout) {
        // The view's own callout is preferred; the label is built only when there is none.
        callout_ = v->calloutView;
        if (!callout_) {
            auto bubble = std::make_shared<Label>(Rect{0, 0, 200, 44});
            bubble->setText(a->subtitle.empty() ? a->title : a->title + "\n" + a->subtitle);
            bubble->setNumberOfLines(2);
            bubble->setFont(Font::system(13));
            bubble->setTextAlignment(TextAlignment::Center);
            bubble->setBackgroundColor(Color::white());
            bubble->layer().cornerRadius = 6;
            callout_ = bubble;
        }
        addSubview(callout_);
        // Needs selected_ and callout_ set already, as it places the callout from both and keeps
        // the size the callout has.
        placeAnnotationViews();
    }
}

void MapView::deselectAnnotation() {
    screenChanged();
    if (callout_) callout_->removeFromSuperview();
    callout_.reset();
    selected_.reset();
}

void MapView::addOverlay(const PolylinePtr& o) {
    screenChanged();
    if (o) overlays_.push_back(o);
}

void MapView::removeOverlays() { screenChanged(); overlays_.clear(); }

void MapView::setUserLocation(std::optional<Coordinate> c) {
    screenChanged();
    user_ = c;
    // The location is stored even while it is not shown, but then neither moves the map nor
    // reaches the delegate.
    if (!c || !showsUser_) return;
    auto keep = weak_from_this().lock();
    // Goes through changed(), so while following, the delegate gets regionDidChange before
    // didUpdateUserLocation.
    if (tracking_ == UserTrackingMode::Follow) setCenterCoordinate(*c);
    if (auto d = delegate()) d->didUpdateUserLocation(*this, *c);
}

void MapView::setUserTrackingMode(UserTrackingMode mode) {
    screenChanged();
    tracking_ = mode;
    // Centres at once on the last stored location instead of waiting for the next update.
    if (mode == UserTrackingMode::Follow && showsUser_ && user_) setCenterCoordinate(*user_);
}

void MapView::draw(gfx::Canvas& canvas) const {
    const double w = bounds().width(), h = bounds().height();
    canvas.fillRect({0, 0, w, h}, {0.949, 0.937, 0.914, 1});
    // Streets every power of two of map points that falls 90 to 180 points apart on screen; every fourth a main
    // road. They move with the map.
    const MapRect visible = visibleMapRect();
    // At scale 1, log2(90) is about 6.5 and rounds up to 7, so streets are 128 map points and 128
    // screen points apart. At scale 2 the step is 256 map points, again 128 on screen.
    const double step = std::exp2(std::ceil(std::log2(90 * scale_)));
    // Main roads come in a second pass so that they cover the side streets they cross and the
    // narrower line drawn in the same place.
    for (int pass = 0; pass < 2; ++pass) {
        const bool main = pass == 1;
        const double every = main ? step * 4 : step;
        const gfx::StrokeStyle style{.width = main ? 7.0 : 4.0};
        const gfx::Rgba colour = main ? gfx::Rgba{1, 0.85, 0.55, 1} : gfx::Rgba{1, 1, 1, 1};
        // Starts at the multiple at or left of the edge: with an edge at 1000 and a spacing of
        // 512, the first line is 512. Counting from the edge itself would make the streets stick
        // to the screen.
        for (double x = std::floor(visible.origin.x / every) * every; x <= visible.origin.x + visible.width; x += every) {
            const double px = (x - visible.origin.x) / scale_;
            canvas.strokeLine({px, 0}, {px, h}, colour, style);
        }
        for (double y = std::floor(visible.origin.y / every) * every; y <= visible.origin.y + visible.height; y += every) {
            const double py = (y - visible.origin.y) / scale_;
            canvas.strokeLine({0, py}, {w, py}, colour, style);
        }
    }
    // The delegate takes a non-const map while draw is const. shared_from_this throws
    // std::bad_weak_ptr unless a shared_ptr owns the map, even when there are no overlays.
    auto self = std::const_pointer_cast<MapView>(std::static_pointer_cast<const MapView>(shared_from_this()));
    auto d = delegate();
    for (const auto& line : overlays_) {
        if (line->points.size() < 2) continue;
        // The default style stays when there is no delegate or it returns none for this line.
        OverlayStyle style;
        if (d)
            if (auto own = d->styleForOverlay(*self, line)) style = *own;
        gfx::Path path;
        path.moveTo(convertCoordinateToPoint(line->points.front()));
        for (std::size_t i = 1; i < line->points.size(); ++i) path.lineTo(convertCoordinateToPoint(line->points[i]));
        canvas.stroke(path, rgba(style.stroke), {.width = style.lineWidth, .cap = gfx::LineCap::Round,
                                                 .join = gfx::LineJoin::Round});
    }
    if (showsUser_ && user_) {
        const Point p = convertCoordinateToPoint(*user_);
        canvas.fillCircle(p, 9, {1, 1, 1, 1});
        canvas.fillCircle(p, 6.5, {0.0, 0.48, 1.0, 1});
    }
    // Measured across one point at the map's centre, because a map point covers less ground
    // towards the poles; the bar therefore holds for the middle of the view.
    if (showsScale_ && w > 0 && h > 0) {
        // The largest round distance (1, 2 or 5 times a power of ten metres) at most 80 points long here.
        const double metresPerPoint =
            metersBetweenCoordinates(convertPointToCoordinate({w / 2, h / 2}), convertPointToCoordinate({w / 2 + 1, h / 2}));
        if (metresPerPoint > 0 && std::isfinite(metresPerPoint)) {
            // At 3 metres per point, 80 points are 240 metres and power is 100; 200 fits and 500
            // does not, so the bar reads 200 and is about 67 points long.
            const double most = 80 * metresPerPoint;
            const double power = std::pow(10.0, std::floor(std::log10(most)));
            double metres = power;
            // Tried in rising order, so the last one that fits is the largest.
            for (double m : {2 * power, 5 * power})
                if (m <= most) metres = m;
            const double length = metres / metresPerPoint;
            const gfx::Rgba ink{0.2, 0.2, 0.2, 1};
            canvas.strokeLine({10, h - 12}, {10 + length, h - 12}, ink, {.width = 2});
            const std::string text = metres >= 1000 ? std::to_string(static_cast<long>(metres / 1000)) + " 公里"
                                                    : std::to_string(static_cast<long>(metres)) + " 米";
            canvas.drawText(text, {10, h - 30, 100, 16}, 11, false, ink);
        }
    }
}

}  // namespace pf::ui

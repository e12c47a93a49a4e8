#include "platform/ui/map_view.h"

#include <algorithm>

namespace pf::ui {

void MapView::setRegion(CoordinateRegion r, bool animated) {
    region_ = r;
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->regionDidChange(*this, animated);
}

void MapView::setCenterCoordinate(Coordinate c, bool animated) {
    CoordinateRegion r = region_;
    r.center = c;
    setRegion(r, animated);
}

void MapView::addAnnotation(const AnnotationPtr& a) {
    if (a && std::find(annotations_.begin(), annotations_.end(), a) == annotations_.end()) annotations_.push_back(a);
}

void MapView::addAnnotations(const std::vector<AnnotationPtr>& as) {
    for (const auto& a : as) addAnnotation(a);
}

void MapView::removeAnnotation(const AnnotationPtr& a) {
    std::erase(annotations_, a);
    if (selected_ == a) selected_.reset();
}

void MapView::removeAnnotations(const std::vector<AnnotationPtr>& as) {
    for (const auto& a : as) removeAnnotation(a);
}

void MapView::selectAnnotation(const AnnotationPtr& a, bool) {
    if (std::find(annotations_.begin(), annotations_.end(), a) == annotations_.end()) return;
    selected_ = a;
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->didSelectAnnotation(*this, a);
}

void MapView::setUserLocation(std::optional<Coordinate> c) {
    user_ = c;
    if (!c || !showsUser_) return;
    auto keep = weak_from_this().lock();
    if (auto d = delegate()) d->didUpdateUserLocation(*this, *c);
}

}  // namespace pf::ui

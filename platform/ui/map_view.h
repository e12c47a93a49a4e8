// A map view stand-in: region, annotations and the user's location.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace pf::ui {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    bool operator==(const CoordinateSpan&) const = default;
};

struct CoordinateRegion {
    Coordinate center;
    CoordinateSpan span;
    bool operator==(const CoordinateRegion&) const = default;
};

class Annotation {
public:
    virtual ~Annotation() = default;
    Coordinate coordinate;
    std::string title;
    std::string subtitle;
};
using AnnotationPtr = std::shared_ptr<Annotation>;

class MapView;

class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    virtual void regionDidChange(MapView&, bool animated) {}
    virtual void didSelectAnnotation(MapView&, const AnnotationPtr&) {}
    virtual void didUpdateUserLocation(MapView&, Coordinate) {}
};

class MapView : public View {
public:
    using View::View;

    std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<MapViewDelegate>& d) { delegate_ = d; }

    CoordinateRegion region() const { return region_; }
    void setRegion(CoordinateRegion r, bool animated = false);
    Coordinate centerCoordinate() const { return region_.center; }
    void setCenterCoordinate(Coordinate c, bool animated = false);
    double zoomLevel() const { return zoom_; }
    void setZoomLevel(double z) { zoom_ = z; }

    const std::vector<AnnotationPtr>& annotations() const { return annotations_; }
    void addAnnotation(const AnnotationPtr& a);
    void addAnnotations(const std::vector<AnnotationPtr>& as);
    void removeAnnotation(const AnnotationPtr& a);
    void removeAnnotations(const std::vector<AnnotationPtr>& as);
    void selectAnnotation(const AnnotationPtr& a, bool animated = false);
    AnnotationPtr selectedAnnotation() const { return selected_; }

    bool showsUserLocation() const { return showsUser_; }
    void setShowsUserLocation(bool s) { showsUser_ = s; }
    // The location the platform's location service reports; nullopt before the first fix.
    std::optional<Coordinate> userLocation() const { return user_; }
    void setUserLocation(std::optional<Coordinate> c);

private:
    std::weak_ptr<MapViewDelegate> delegate_;
    CoordinateRegion region_;
    double zoom_ = 0;
    std::vector<AnnotationPtr> annotations_;
    AnnotationPtr selected_;
    bool showsUser_ = false;
    std::optional<Coordinate> user_;
};

}  // namespace pf::ui

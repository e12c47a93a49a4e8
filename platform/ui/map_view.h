// The map view: a Web Mercator map of the world shown around a centre at a scale, with the conversions between
// view points, coordinates and planar map points, ground distances, annotations with their views and callouts,
// polyline overlays and the user's location. It draws itself (a street grid, the overlays, the user's dot; the
// annotation views are its subviews), so a picture of a screen shows the map.
//
// Map points: the world is kMapWorldSize points square, x growing east from longitude -180, y growing south from
// the projection's northern edge (latitude about 85.05). At zoom level z one view point covers 2^(20 - z) map
// points. A region (centre and span in degrees) is shown whole: the scale is the larger of the two the span needs
// across the view's width and height, so region() reads back the span actually shown.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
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

struct MapPoint {
    double x = 0;
    double y = 0;
    bool operator==(const MapPoint&) const = default;
};

struct MapRect {
    MapPoint origin;
    double width = 0, height = 0;
    bool contains(MapPoint p) const {
        return p.x >= origin.x && p.x <= origin.x + width && p.y >= origin.y && p.y <= origin.y + height;
    }
};

inline constexpr double kMapWorldSize = 268435456.0;  // 2^28
inline constexpr double kEarthRadius = 6378137.0;     // metres, the projection's sphere

// The planar map point of a coordinate (latitude clamped to the projection's +-85.05112878 degrees).
MapPoint mapPointForCoordinate(Coordinate c);
Coordinate coordinateForMapPoint(MapPoint p);
// The great-circle distance in metres on the projection's sphere.
double metersBetweenCoordinates(Coordinate a, Coordinate b);
double metersBetweenMapPoints(MapPoint a, MapPoint b);

class Annotation {
public:
    virtual ~Annotation() = default;
    Coordinate coordinate;
    std::string title;
    std::string subtitle;
};
using AnnotationPtr = std::shared_ptr<Annotation>;

// A line through coordinates, drawn over the map.
class Polyline {
public:
    explicit Polyline(std::vector<Coordinate> points) : points(std::move(points)) {}
    std::vector<Coordinate> points;
};
using PolylinePtr = std::shared_ptr<Polyline>;

// How an overlay is drawn.
struct OverlayStyle {
    Color fill = Color::clear();
    Color stroke = Color::blue();
    double lineWidth = 1;
};

// The view of one annotation: a red pin unless it has an image; `centerOffset` moves it from the annotation's point
// (a negative y lifts it). A tap selects its annotation; a selected annotation whose view can show a callout shows
// `calloutView` (the view's own bubble) above it.
class AnnotationView : public Control {
public:
    explicit AnnotationView(std::string reuseIdentifier);
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    AnnotationPtr annotation() const { return annotation_.lock(); }
    void setAnnotation(const AnnotationPtr& a);

    Point centerOffset;
    bool canShowCallout = false;
    bool animatesDrop = false;
    Color pinColor = Color::red();
    // The picture in place of the pin (none: the pin), at its size, centred on the view.
    void setImage(Image image);
    Image image() const { return image_; }
    // The bubble shown while its annotation is selected (none: a bubble of the title and subtitle).
    ViewPtr calloutView;

    void draw(gfx::Canvas& canvas) const override;

private:
    std::string reuseIdentifier_;
    std::weak_ptr<Annotation> annotation_;
    Image image_;
    std::shared_ptr<ImageView> imageView_;
};
using AnnotationViewPtr = std::shared_ptr<AnnotationView>;

class MapView;

class MapViewDelegate {
public:
    virtual ~MapViewDelegate() = default;
    virtual void regionDidChange(MapView&, bool animated) {}
    virtual void didSelectAnnotation(MapView&, const AnnotationPtr&) {}
    virtual void didUpdateUserLocation(MapView&, Coordinate) {}
    // The view of an annotation (none: a red pin).
    virtual AnnotationViewPtr viewForAnnotation(MapView&, const AnnotationPtr&) { return nullptr; }
    // How a polyline is drawn (none: a blue line of width 1).
    virtual std::optional<OverlayStyle> styleForOverlay(MapView&, const PolylinePtr&) { return std::nullopt; }
    // A tap on the map's own point of interest.
    virtual void didTapPointOfInterest(MapView&, Coordinate) {}
};

class MapView : public View {
public:
    // A map shows nothing beyond its bounds (it clips its drawing and its pins).
    explicit MapView(Rect frame = {}) : View(frame) { setClipsToBounds(true); }

    std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }
    // A delegate set while pins stand on the map with the map's own view (none was asked, or it gave none) is
    // asked for their views then: which comes first, the pins or the delegate, makes no difference.
    void setDelegate(const std::shared_ptr<MapViewDelegate>& d);

    // The region shown (the one set, while the view has no size).
    CoordinateRegion region() const;
    void setRegion(CoordinateRegion r, bool animated = false);
    Coordinate centerCoordinate() const { return center_; }
    void setCenterCoordinate(Coordinate c, bool animated = false);
    double zoomLevel() const;
    void setZoomLevel(double z);
    // Map points per view point.
    double mapPointsPerPoint() const { return scale_; }

    // Conversions between the view's points and the world.
    Coordinate convertPointToCoordinate(Point p) const;
    Point convertCoordinateToPoint(Coordinate c) const;
    MapPoint convertPointToMapPoint(Point p) const;
    MapRect visibleMapRect() const;

    const std::vector<AnnotationPtr>& annotations() const { return annotations_; }
    void addAnnotation(const AnnotationPtr& a);
    void addAnnotations(const std::vector<AnnotationPtr>& as);
    void removeAnnotation(const AnnotationPtr& a);
    void removeAnnotations(const std::vector<AnnotationPtr>& as);
    void selectAnnotation(const AnnotationPtr& a, bool animated = false);
    void deselectAnnotation();
    AnnotationPtr selectedAnnotation() const { return selected_; }
    // The view shown for an annotation on the map (none for one not on it).
    AnnotationViewPtr viewFor(const AnnotationPtr& a) const;
    // A view kept for reuse under the identifier, or none.
    AnnotationViewPtr dequeueReusableAnnotationView(const std::string& identifier);

    const std::vector<PolylinePtr>& overlays() const { return overlays_; }
    void addOverlay(const PolylinePtr& o);
    void removeOverlays();

    bool showsUserLocation() const { return showsUser_; }
    void setShowsUserLocation(bool s) { screenChanged(); showsUser_ = s; }
    // The location the platform's location service reports; nullopt before the first fix.
    std::optional<Coordinate> userLocation() const { return user_; }
    // A new location; a map that follows the user is centred on it.
    void setUserLocation(std::optional<Coordinate> c);

    // Following the user: the map is centred on each location shown (at once when one is known).
    enum class UserTrackingMode { None, Follow };
    UserTrackingMode userTrackingMode() const { return tracking_; }
    void setUserTrackingMode(UserTrackingMode mode);
    // The scale bar at the bottom left (a round distance and its length on the map); not shown by default.
    bool showsScale() const { return showsScale_; }
    void setShowsScale(bool s) { screenChanged(); showsScale_ = s; }
    // Where the compass goes, its top left in the view's points (none: the top right). The map never turns, so
    // the compass, which shows only on a turned map, is never drawn.
    std::optional<Point> compassPosition() const { return compassPosition_; }
    void setCompassPosition(std::optional<Point> p) { screenChanged(); compassPosition_ = p; }

    // The map's lifecycle calls of its screen, counted (a map told it will disappear lets go of its delegate's
    // work only when the screen clears it).
    void viewWillAppear() { ++appearances_; }
    void viewWillDisappear() { --appearances_; }
    int appearances() const { return appearances_; }

    void setFrame(Rect frame) override;
    void layoutSubviews() override;
    void draw(gfx::Canvas& canvas) const override;

private:
    void changed(bool animated);
    void placeAnnotationViews();
    // The delegate's view of `a`, put in place of the map's own pin.
    void replaceDefaultView(const AnnotationPtr& a, const AnnotationViewPtr& v);
    // Selects `a` and shows its view's bubble, telling no one.
    void showCallout(const AnnotationPtr& a);
    void setScaleForRegion(const CoordinateRegion& r);

    std::weak_ptr<MapViewDelegate> delegate_;
    Coordinate center_;
    CoordinateSpan requestedSpan_;
    double scale_ = 1;  // map points per view point
    std::vector<AnnotationPtr> annotations_;
    std::vector<std::pair<AnnotationPtr, AnnotationViewPtr>> views_;
    std::vector<AnnotationPtr> defaultViewed_;  // shown with the map's own pin
    std::vector<AnnotationViewPtr> reusable_;
    ViewPtr callout_;
    AnnotationPtr selected_;
    std::vector<PolylinePtr> overlays_;
    bool showsUser_ = false;
    std::optional<Coordinate> user_;
    UserTrackingMode tracking_ = UserTrackingMode::None;
    bool showsScale_ = false;
    std::optional<Point> compassPosition_;
    int appearances_ = 0;
};

}  // namespace pf::ui

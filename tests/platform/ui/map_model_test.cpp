// The map's arithmetic against known coordinates, its regions, conversions, annotation views, callouts, overlays
// and its picture.
#include <cmath>
#include <numbers>

#include "ui_fixture.h"

#include "platform/ui/map_view.h"
#include "platform/ui/render.h"

namespace pf::ui::test {
namespace {

using MapModel = UiTest;

TEST_F(MapModel, ProjectionOfKnownCoordinates) {
    struct Case {
        Coordinate c;
        MapPoint p;
    };
    const Case cases[] = {
        {{0, 0}, {kMapWorldSize / 2, kMapWorldSize / 2}},
        {{85.05112878, -180}, {0, 0}},
        {{-85.05112878, 180}, {kMapWorldSize, kMapWorldSize}},
        {{0, 90}, {kMapWorldSize * 0.75, kMapWorldSize / 2}},
        // 45 degrees north: y = (1 - ln(tan 45 + sec 45) / pi) / 2 of the world.
        {{45, 0}, {kMapWorldSize / 2, (1 - std::log(1 + std::sqrt(2.0)) / std::numbers::pi) / 2 * kMapWorldSize}},
    };
    for (const auto& [c, p] : cases) {
        const MapPoint got = mapPointForCoordinate(c);
        EXPECT_NEAR(got.x, p.x, 1e-3) << c.latitude << "," << c.longitude;
        EXPECT_NEAR(got.y, p.y, 1e-2) << c.latitude << "," << c.longitude;
        const Coordinate back = coordinateForMapPoint(got);
        EXPECT_NEAR(back.latitude, c.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, c.longitude, 1e-9);
    }
    // Beyond the projection's edge the latitude is held at the edge.
    EXPECT_NEAR(mapPointForCoordinate({89.9, 0}).y, 0, 1e-2);
}

TEST_F(MapModel, DistancesOfKnownCoordinates) {
    const double degree = kEarthRadius * std::numbers::pi / 180;  // 111319.49 m
    struct Case {
        Coordinate a, b;
        double metres, tolerance;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, degree, 1e-6},
        {{0, 0}, {0, 1}, degree, 1e-6},
        {{60, 10}, {60, 11}, 55659.22, 0.01},  // a degree of longitude at 60 degrees: about half of one at the equator
        {{24.48, 118.09}, {24.48, 118.09}, 0, 1e-9},
        // Two cities about 1068 km apart on this sphere.
        {{39.9042, 116.4074}, {31.2304, 121.4737}, 1068505.8, 0.1},
    };
    for (const auto& [a, b, metres, tolerance] : cases) {
        EXPECT_NEAR(metersBetweenCoordinates(a, b), metres, tolerance);
        EXPECT_NEAR(metersBetweenMapPoints(mapPointForCoordinate(a), mapPointForCoordinate(b)), metres, tolerance);
    }
}

TEST_F(MapModel, ARegionIsShownWholeAndReadBackAsShown) {
    auto map = std::make_shared<MapView>(Rect{0, 0, 320, 480});
    const Coordinate centre{24.48, 118.09};
    map->setRegion({centre, {0.02, 0.02}});
    // The width is what the span needs most: 0.02 degrees of longitude across 320 points.
    const CoordinateRegion shown = map->region();
    EXPECT_NEAR(shown.span.longitudeDelta, 0.02, 1e-12);
    EXPECT_GT(shown.span.latitudeDelta, 0.02);  // the taller view shows more latitude
    EXPECT_NEAR(map->mapPointsPerPoint(), 0.02 / 360 * kMapWorldSize / 320, 1e-9);
    // The centre is the view's middle; points and coordinates convert both ways.
    const Point middle = map->convertCoordinateToPoint(centre);
    EXPECT_NEAR(middle.x, 160, 1e-6);
    EXPECT_NEAR(middle.y, 240, 1e-6);
    const Coordinate corner = map->convertPointToCoordinate({0, 0});
    EXPECT_NEAR(corner.longitude, 118.08, 1e-9);
    const Point back = map->convertCoordinateToPoint(corner);
    EXPECT_NEAR(back.x, 0, 1e-6);
    EXPECT_NEAR(back.y, 0, 1e-6);
    const MapRect visible = map->visibleMapRect();
    EXPECT_TRUE(visible.contains(mapPointForCoordinate(centre)));
    EXPECT_FALSE(visible.contains(mapPointForCoordinate({24.48, 118.2})));

    // Zoom level 19: two map points a view point; the centre stays.
    map->setZoomLevel(19);
    EXPECT_NEAR(map->mapPointsPerPoint(), 2, 1e-12);
    EXPECT_NEAR(map->zoomLevel(), 19, 1e-12);
    EXPECT_EQ(map->centerCoordinate(), centre);

    // A region set before the view has its size is read back as set, and shown whole once it has one.
    auto unsized = std::make_shared<MapView>();
    unsized->setRegion({centre, {0.04, 0.04}});
    EXPECT_EQ(unsized->region().span.latitudeDelta, 0.04);
    unsized->setFrame({0, 0, 320, 480});
    EXPECT_NEAR(unsized->region().span.longitudeDelta, 0.04, 1e-12);
}

TEST_F(MapModel, AnnotationViewsCalloutsAndReuse) {
    struct Views : MapViewDelegate {
        std::vector<std::string> selected;
        AnnotationViewPtr viewForAnnotation(MapView& map, const AnnotationPtr& a) override {
            auto v = map.dequeueReusableAnnotationView("shop");
            if (!v) v = std::make_shared<AnnotationView>("shop");
            v->canShowCallout = true;
            auto bubble = std::make_shared<Label>(Rect{0, 0, 120, 40});
            bubble->setText(a->title);
            v->calloutView = bubble;
            return v;
        }
        void didSelectAnnotation(MapView&, const AnnotationPtr& a) override { selected.push_back(a->title); }
    };
    auto map = std::make_shared<MapView>(Rect{0, 0, 320, 480});
    auto views = std::make_shared<Views>();
    map->setDelegate(views);
    map->setRegion({{24.48, 118.09}, {0.02, 0.02}});
    auto a = std::make_shared<Annotation>();
    a->coordinate = {24.48, 118.09};
    a->title = "中心网点";
    map->addAnnotation(a);
    auto pin = map->viewFor(a);
    ASSERT_TRUE(pin);
    // A pin stands on its point: its bottom centre is the view's middle.
    EXPECT_NEAR(pin->frame().center().x, 160, 1e-6);
    EXPECT_NEAR(pin->frame().y() + pin->frame().height(), 240, 1e-6);
    EXPECT_EQ(pin->accessibilityLabel(), "中心网点");

    // A tap on the pin selects it and shows its bubble above it.
    pin->simulateTap();
    EXPECT_EQ(views->selected, (std::vector<std::string>{"中心网点"}));
    auto bubble = pin->calloutView;
    ASSERT_TRUE(bubble->superview());
    EXPECT_LE(bubble->frame().y() + bubble->frame().height(), pin->frame().y());

    // Panning moves the pin with its point; its bubble stays whole within the map, its own centre as near the
    // pin's as that allows.
    map->setCenterCoordinate(map->convertPointToCoordinate({260, 240}));
    EXPECT_NEAR(pin->frame().center().x, 60, 1e-6);
    map->setCenterCoordinate(map->convertPointToCoordinate({200, 240}));  // the pin at x 20
    EXPECT_NEAR(bubble->frame().x(), 0, 1e-6);
    map->setCenterCoordinate(map->convertPointToCoordinate({-120, 240}));  // at x 300
    EXPECT_NEAR(bubble->frame().maxX(), 320, 1e-6);
    map->setCenterCoordinate(map->convertPointToCoordinate({300, 240}));  // at x 160
    EXPECT_NEAR(bubble->frame().center().x, 160, 1e-6);

    // A removed annotation's view is kept for reuse, its bubble gone.
    map->removeAnnotation(a);
    EXPECT_FALSE(bubble->superview());
    EXPECT_EQ(map->selectedAnnotation(), nullptr);
    auto b = std::make_shared<Annotation>();
    b->title = "另一网点";
    map->addAnnotation(b);
    EXPECT_EQ(map->viewFor(b), pin);
    EXPECT_EQ(pin->accessibilityLabel(), "另一网点");
}

// A pin added before the map has its delegate takes the delegate's view once it has one, in place of the map's
// own (a screen that adds its pins first then showed plain pins without their bubbles).
TEST_F(MapModel, ADelegateSetAfterThePinsGivesThemTheirViews) {
    struct Views : MapViewDelegate {
        AnnotationViewPtr viewForAnnotation(MapView&, const AnnotationPtr&) override {
            return std::make_shared<AnnotationView>("shop");
        }
    };
    auto map = std::make_shared<MapView>(Rect{0, 0, 320, 480});
    map->setRegion({{24.48, 118.09}, {0.02, 0.02}});
    auto a = std::make_shared<Annotation>();
    a->coordinate = {24.48, 118.09};
    a->title = "中心网点";
    map->addAnnotation(a);
    auto own = map->viewFor(a);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->reuseIdentifier(), "pin");

    auto views = std::make_shared<Views>();
    map->setDelegate(views);
    auto given = map->viewFor(a);
    ASSERT_TRUE(given);
    EXPECT_EQ(given->reuseIdentifier(), "shop");
    EXPECT_EQ(given->superview().get(), map.get());
    EXPECT_EQ(given->accessibilityLabel(), "中心网点");
    EXPECT_FALSE(own->superview()) << "the map's own pin is taken off";
    EXPECT_NEAR(given->frame().center().x, 160, 1e-6);
}

TEST_F(MapModel, ThePictureShowsTheStreetsTheRouteTheUserAndThePins) {
    struct Blue : MapViewDelegate {
        std::optional<OverlayStyle> styleForOverlay(MapView&, const PolylinePtr&) override {
            return OverlayStyle{Color::rgb(0, 1, 1), Color::rgb(0, 0, 1), 6};
        }
    };
    auto map = std::make_shared<MapView>(Rect{0, 0, 200, 200});
    auto style = std::make_shared<Blue>();
    map->setDelegate(style);
    const Coordinate centre{24.48, 118.09};
    map->setRegion({centre, {0.01, 0.01}});
    map->addOverlay(std::make_shared<Polyline>(std::vector<Coordinate>{
        map->convertPointToCoordinate({20, 170}), map->convertPointToCoordinate({180, 170})}));
    map->setShowsUserLocation(true);
    map->setUserLocation(map->convertPointToCoordinate({40, 40}));
    auto a = std::make_shared<Annotation>();
    a->coordinate = map->convertPointToCoordinate({150, 100});
    map->addAnnotation(a);

    auto picture = renderView(*map, 1);
    ASSERT_TRUE(picture);
    auto pixel = [&](int x, int y) { return picture.value().bitmap().pixelAt(x, y).value(); };
    const auto route = pixel(100, 170);
    EXPECT_LT(route.r, 40);
    EXPECT_GT(route.b, 200);
    const auto user = pixel(40, 40);
    EXPECT_LT(user.r, 40);
    EXPECT_GT(user.b, 200);
    const auto head = pixel(150, 100 - 36 + 6);  // the pin's red head above its point
    EXPECT_GT(head.r, 200);
    EXPECT_LT(head.g, 60);
}

// Following the user centres the map on each location shown; the scale bar and the compass's place are the
// screen's to set.
TEST_F(MapModel, AMapFollowingTheUserKeepsItCentred) {
    auto map = std::make_shared<MapView>(Rect{0, 0, 320, 480});
    map->setRegion({{24.48, 118.09}, {0.02, 0.02}});
    map->setShowsUserLocation(true);
    map->setUserLocation(Coordinate{24.49, 118.10});
    EXPECT_EQ(map->centerCoordinate(), (Coordinate{24.48, 118.09})) << "not following yet";
    map->setUserTrackingMode(MapView::UserTrackingMode::Follow);
    EXPECT_EQ(map->centerCoordinate(), (Coordinate{24.49, 118.10}));
    map->setUserLocation(Coordinate{24.50, 118.11});
    EXPECT_EQ(map->centerCoordinate(), (Coordinate{24.50, 118.11}));
    map->setUserTrackingMode(MapView::UserTrackingMode::None);
    map->setUserLocation(Coordinate{24.51, 118.12});
    EXPECT_EQ(map->centerCoordinate(), (Coordinate{24.50, 118.11}));

    // The scale bar inks the bottom left only while shown.
    auto bottomLeftInk = [&] {
        auto image = renderView(*map, 1);
        EXPECT_TRUE(image.ok());
        int n = 0;
        for (int y = 450; y < 470; ++y)
            for (int x = 10; x < 90; ++x) {
                const auto p = image->bitmap().pixelAt(x, y).value_or(gfx::Pixel{});
                if (p.r < 100 && p.g < 100 && p.b < 100) ++n;
            }
        return n;
    };
    EXPECT_EQ(bottomLeftInk(), 0);
    map->setShowsScale(true);
    EXPECT_GT(bottomLeftInk(), 20);
}

}  // namespace
}  // namespace pf::ui::test

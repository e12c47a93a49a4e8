// The branch map: the branches around its centre as it moves and zooms, or points handed in.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/SharedState.h"
#include "app/branches/BranchLayout.h"
#include "app/branches/BranchScreens.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak.h"

namespace Townpass::branches {
namespace {

// addAnnotations cuts the list to this length before it skips points already shown or off the map,
// so skipped points use up the quota: of 140 points, the last 40 are not looked at.
constexpr std::size_t kMostPoints = 100;
constexpr double kNearbyRetry = 1.0;
constexpr const char* kNoPositionText = "暂时无法获取您的位置，请开启定位服务，获取位置后将为您显示附近的网点";

// The pattern must take exactly one double. Text beyond 63 characters is cut off, not overrun.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Text that does not start with a number gives 0.
float single(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

// The coordinate goes through float on purpose: addAnnotations casts a pin's coordinate back to
// float for its key, and a float widened to double comes back unchanged. Parsed straight to
// double, a point could still match, but the pin would stand at a slightly different place from
// its key.
pf::ui::Coordinate coordinateOf(const MapPoint& point) {
    return {static_cast<double>(single(point.latitude)), static_cast<double>(single(point.longitude))};
}

}  // namespace

void NearbyViewController::loadView() {
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    mapView_ = std::make_shared<pf::ui::MapView>(root->bounds());
    root->addSubview(mapView_);
    auto locate = std::make_shared<pf::ui::Button>(pf::ui::Rect{10, root->bounds().height() - 60, 40, 40});
    locate->setImage(pf::ui::imageNamed("my_location"));
    locate->setAccessibilityLabel("我的位置");
    locate->setBackgroundColor(pf::ui::Color::white());
    locate->layer().cornerRadius = 4;
    locate->addAction(pf::weakly(this, [](NearbyViewController& self, pf::ui::Control&) { self.myLocationPressed(); }));
    root->addSubview(locate);
    // While the handset's position is unknown the nearby map has nothing to ask for: it says so over the map.
    locationHint_ = themeLabel("locationHint", {0, 0, root->bounds().width(), 44}, kNoPositionText, 14,
                               pf::ui::Color::white());
    locationHint_->setBackgroundColor(pf::ui::Color::rgb(0.2, 0.2, 0.2, 0.8));
    locationHint_->setTextAlignment(pf::ui::TextAlignment::Center);
    locationHint_->setNumberOfLines(2);
    locationHint_->setHidden(true);
    root->addSubview(locationHint_);
    // Repeats the frames given at creation for the view's current bounds, so a change to a
    // position or size here has to be made above as well.
    root->setLayout([this, locate](pf::ui::View& view) {
        mapView_->setFrame(view.bounds());
        locate->setFrame({10, view.bounds().height() - 60, 40, 40});
        locationHint_->setFrame({0, 0, view.bounds().width(), 44});
    });
    setView(root);
}

void NearbyViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    // The title also picks the mode: givenPoints() compares it with two fixed texts, so changing
    // the wording of a title can turn a map of given points into a nearby map.
    if (!title_.empty()) setTitle(title_);
}

void NearbyViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    appear();
}

// Sets the map up anew at each appearance, in one of two modes. Given points are pinned at once
// and the map centres on the first; otherwise the map goes around the user and requestBranchesData
// fetches the branches. Given points with an empty list take neither branch below and stay at the
// city's default centre.
void NearbyViewController::appear() {
    checkLocationService();
    throttle_.reset();
    // bubblePressed may have cleared this before the screen was left; the next disappearance tears
    // down again unless another bubble is tapped.
    tearDown_ = true;
    mapView_->setFrame(view()->bounds());
    mapView_->viewWillAppear();
    mapView_->setZoomLevel(19);
    mapView_->setShowsUserLocation(true);
    if (const auto& user = sharedState().currentUserLocation) mapView_->setUserLocation(pf::ui::Coordinate{user->latitude, user->longitude});
    const auto centre = cityDefault();
    mapView_->setCenterCoordinate({centre.latitude, centre.longitude});
    if (givenPoints() && !dataArray_.empty()) {
        const MapPoint& first = dataArray_.front();
        currentShopLocation_ = pf::location::Coordinate{std::strtod(first.latitude.c_str(), nullptr),
                                                       std::strtod(first.longitude.c_str(), nullptr)};
        const auto& user = sharedState().currentUserLocation;
        // Without a known position the user's latitude counts as 0 when the span is worked out.
        const float userLatitude = user ? static_cast<float>(user->latitude) : 0.0f;
        setupReginForMapView(mapView_, givenPointSpan(userLatitude, single(first.latitude)));
        addAnnotations();
        // Centred last, after the region has been set, so the first point ends up in the middle.
        mapView_->setCenterCoordinate({currentShopLocation_->latitude, currentShopLocation_->longitude});
    } else if (!givenPoints()) {
        // Around the user; without a position yet, the first request after one has come places the map.
        regionAroundUser_ = sharedState().currentUserLocation.has_value();
        setupReginForMapView(mapView_, std::string("0.02"));
    }
    // Map events reach the screen once it is set up: the first request follows the region around the user.
    mapView_->setDelegate(pf::retained(this));
    locationUpdates_ = pf::NotificationCenter::defaultCenter().subscribe(
        kUserLocationUpdatedNotification, pf::weakly(this, [](NearbyViewController& self, const pf::Notification&) {
            if (const auto& user = sharedState().currentUserLocation)
                self.mapView_->setUserLocation(pf::ui::Coordinate{user->latitude, user->longitude});
            // With points already listed, a new position just moves the user's marker. A request
            // goes out from here when the list is empty and no answer is awaited.
            if (self.dataArray_.empty() && !self.requesting_) self.requestBranchesData();
        }));
    requestBranchesData();
}

void NearbyViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    // Retries for a location end when the map leaves the screen.
    retry_ = {};
    // When a bubble has opened a detail, the map keeps its delegate and its location updates while
    // it is covered; the pending retry has ended either way.
    if (!tearDown_) return;
    mapView_->viewWillDisappear();
    mapView_->setDelegate(nullptr);
    locationUpdates_ = {};
}

void NearbyViewController::myLocationPressed() {
    // On a map of given points this is the button's entire effect, as the request below returns at
    // once.
    setupReginForMapView(mapView_, std::string("0.02"));
    requestBranchesData();
}

// Region changes, retries, position updates and the locate button all come through here. Points
// from the last answer are pinned first, then the position, the region and the throttle are
// checked in turn, and each can end the call before a request is sent. The pins therefore follow
// the map even when nothing is sent.
void NearbyViewController::requestBranchesData() {
    if (givenPoints() || !mapView_) return;
    // The shared array is the source here, so whatever dataArray_ held is replaced. An answer that
    // was not stored there would vanish at the next region change.
    dataArray_ = pointsFrom(sharedState().nearbyArray);
    addAnnotations();
    locationHint_->setHidden(sharedState().currentUserLocation.has_value());
    if (!sharedState().currentUserLocation) {
        // Only while the map is on screen (the task goes when the map leaves).
        retry_ = pf::RunLoop::main().after(pf::Seconds(kNearbyRetry), pf::weakBind(this, &NearbyViewController::requestBranchesData),
                                           "nearby retry");
        return;
    }
    if (!regionAroundUser_) {
        // The position has come since the map appeared: the map shows the region around it before it asks (it
        // asked around the city's default point at the closest zoom, found nothing there, and the region change
        // that followed fell within the 0.3 s spacing: no branch at the handset's location). The region change
        // asks in turn.
        regionAroundUser_ = true;
        // The flag is set before this call, so a region event delivered during it, which leads
        // back into this method, does not place the map a second time.
        setupReginForMapView(mapView_, std::string("0.02"));
    }
    // The radius is the distance in metres from the map's top edge to its middle: a map showing
    // 1200 m from top to bottom asks with a radius of 600.
    const double half = mapView_->bounds().height() / 2;
    const double radius = pf::ui::metersBetweenCoordinates(mapView_->convertPointToCoordinate({0, 0}),
                                                           mapView_->convertPointToCoordinate({0, half}));
    if (!throttle_.shouldSend(radius, pf::RunLoop::main().now())) return;
    // A centre within 0.0001 degrees of the equator is taken as a map not yet placed, and the
    // user's position is used instead. The dereference relies on the position check above.
    if (std::fabs(mapView_->centerCoordinate().latitude) <= 1e-4) {
        const auto& user = *sharedState().currentUserLocation;
        mapView_->setCenterCoordinate({user.latitude, user.longitude});
    }
    throttle_.sent(radius);
    const auto centre = mapView_->centerCoordinate();
    ++requestCount_;
    // Read by the position update handler alone; requests from region changes are spaced by
    // throttle_.
    requesting_ = true;
    (void)call<NearbyBranches>(*this,
                               {format("%lf", centre.latitude), format("%lf", centre.longitude), category_,
                                format("%0.0lf", radius)},
                               {}, [](NearbyViewController& self, const CallResult<NearbyBranches>& r) {
                                   // Cleared before the result is looked at, so after a failure a
                                   // position update can ask again. A failed answer leaves the
                                   // pins and the shared array as they were.
                                   self.requesting_ = false;
                                   if (!r) return;
                                   self.dataArray_ = r.value();
                                   pf::Array kept;
                                   for (const auto& point : self.dataArray_) kept.push_back(pointValue(point));
                                   sharedState().nearbyArray = std::move(kept);
                                   self.addAnnotations();
                               });
}

// Brings the pins in line with dataArray_: those outside the visible box go, those inside stay,
// and missing ones are added. Pins that stay are not recreated, so they do not drop in again at
// each small move.
void NearbyViewController::addAnnotations() {
    if (!mapView_) return;
    shownKeys_.clear();
    // The visible box: under the bars when the map is tall enough to have them.
    const double h = mapView_->bounds().height(), w = mapView_->bounds().width();
    const double top = h >= 320 ? 64 : 0, bottom = h >= 320 ? 48 : 0;
    const auto a = pf::ui::mapPointForCoordinate(mapView_->convertPointToCoordinate({0, top}));
    const auto b = pf::ui::mapPointForCoordinate(mapView_->convertPointToCoordinate({w, h - top - bottom}));
    const pf::ui::MapRect box{{std::min(a.x, b.x), std::min(a.y, b.y)}, std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
    // Collected first and removed after the loop, so the map's list does not change while it is
    // being walked.
    std::vector<pf::ui::AnnotationPtr> outside;
    for (const auto& annotation : mapView_->annotations()) {
        const auto& c = annotation->coordinate;
        const std::string key = coordinateKey(static_cast<float>(c.latitude), static_cast<float>(c.longitude));
        if (!box.contains(pf::ui::mapPointForCoordinate(c))) outside.push_back(annotation);
        else shownKeys_.insert(key);
    }
    mapView_->removeAnnotations(outside);
    const std::size_t count = std::min(dataArray_.size(), kMostPoints);
    for (std::size_t i = 0; i < count; ++i) {
        const MapPoint& point = dataArray_[i];
        const auto coordinate = coordinateOf(point);
        // Given points are pinned wherever they lie. Nearby points must be inside the box and have
        // a coordinate not yet shown, so of two branches at the same coordinate the earlier one
        // gets the pin.
        if (!givenPoints()) {
            const std::string key = coordinateKey(single(point.latitude), single(point.longitude));
            if (shownKeys_.count(key) || !box.contains(pf::ui::mapPointForCoordinate(coordinate))) continue;
            shownKeys_.insert(key);
        }
        auto annotation = std::make_shared<pf::ui::Annotation>();
        annotation->coordinate = coordinate;
        // Title and subtitle joined are the key into idDict_, which viewForAnnotation and
        // bubblePressed rebuild from the pin. Entries are not cleared, so a pin that stays keeps
        // its record after dataArray_ is replaced.
        annotation->title = point.name;
        annotation->subtitle = point.address;
        // The record first: the pin's bubble looks its picture up there as the map asks for the pin's view.
        idDict_[point.name + point.address] = point;
        mapView_->addAnnotation(annotation);
    }
}

void NearbyViewController::didSelectAnnotation(pf::ui::MapView& map, const pf::ui::AnnotationPtr& a) {
    // Moving the centre changes the region, so on a nearby map selecting a pin can also lead to a
    // new request.
    map.setCenterCoordinate(a->coordinate, true);
}

pf::ui::AnnotationViewPtr NearbyViewController::viewForAnnotation(pf::ui::MapView&, const pf::ui::AnnotationPtr& a) {
    auto pin = std::make_shared<pf::ui::AnnotationView>("myAnnotation");
    pin->pinColor = pf::ui::Color::red();
    pin->animatesDrop = true;
    pin->canShowCallout = true;
    // The bubble: picture, title and address on a dark plate; a tap opens the branch.
    auto bubble = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, 310, 65});
    bubble->setBackgroundColor(pf::ui::Color::rgb(0.2, 0.2, 0.2, 0.9));
    bubble->layer().cornerRadius = 6;
    bubble->setAccessibilityLabel(a->title + " 详情");
    // Held weakly, so the bubble's action does not keep a removed pin alive; a tap after that does
    // nothing.
    std::weak_ptr<pf::ui::Annotation> weakAnnotation = a;
    bubble->addAction(pf::weakly(this, [weakAnnotation](NearbyViewController& self, pf::ui::Control&) {
        if (auto annotation = weakAnnotation.lock()) self.bubblePressed(annotation);
    }));
    auto picture = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{10, 7, 40, 40});
    picture->setAccessibilityIdentifier("bubblePicture");
    picture->setBackgroundColor(pf::ui::Color::white());
    picture->layer().cornerRadius = 4;
    picture->setClipsToBounds(true);
    picture->setImage(pf::ui::imageNamed("icon120_PH"));
    // The picture and the labels take no touches, so a tap on them reaches the button beneath.
    picture->setUserInteractionEnabled(false);
    // The placeholder set above stays when the pin has no record, the record has no picture, or
    // the checked address comes out empty.
    if (auto found = idDict_.find(a->title + a->subtitle); found != idDict_.end() && !found->second.picUrl.empty())
        if (const std::string url = checkURLStringForString(branchPicturePath(found->second.picUrl)); !url.empty())
            RetinaImage::setRetinaImageWithUrlString(picture, url);
    bubble->addSubview(picture);
    auto title = themeLabel("bubbleTitle", {60, 0, 240, 25}, a->title, 15, pf::ui::Color::white());
    auto subtitle = themeLabel("bubbleSubtitle", {60, 25, 240, 25}, a->subtitle, 14, pf::ui::Color::white());
    for (const auto& label : {title, subtitle}) {
        label->setAdjustsFontSizeToFitWidth(true);
        label->setUserInteractionEnabled(false);
        bubble->addSubview(label);
    }
    pin->calloutView = bubble;
    return pin;
}

void NearbyViewController::bubblePressed(const pf::ui::AnnotationPtr& annotation) {
    if (!isNearby_) return;
    // Set before the detail is pushed, because viewWillDisappear reads it to decide whether the
    // map is taken down.
    tearDown_ = false;
    std::string id;
    if (auto found = idDict_.find(annotation->title + annotation->subtitle); found != idDict_.end()) id = found->second.id;
    auto detail = routes().make<BranchDetailViewController>({id});
    // A map shown inside the branch list leaves the push to that list, and the size test below is
    // not reached.
    if (auto list = delegate_.lock()) return list->paopaoViewPressedAndNeedPushVC(detail);
    // A map that is a screen of its own (taller than 320 points, a height) pushes the detail itself.
    if (view()->bounds().height() > 320)
        if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

}  // namespace Townpass::branches

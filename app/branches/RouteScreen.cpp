// The route to a branch: walking, driving or transit from the user's position or a place searched by name; transit
// routes summarised, paged and listed step by step. And the bus guide.
#include <algorithm>
#include <cmath>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Theme.h"
#include "app/branches/BranchLayout.h"
#include "app/branches/BranchScreens.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak.h"

namespace Townpass::branches {
namespace {

using pf::location::Travel;

// Both a text the user sees and a mark the code tests: while the start field holds exactly this,
// drawRoute starts from the user's position and searchPressed has nothing to look up. Text put in
// the field to mean that position must be this constant.
constexpr const char* kMyPosition = "我的位置";
// Scope of a search by name: the place search and a start given only by name are both looked up in
// this city. Transit queries carry the longer form below instead.
constexpr const char* kCity = "白湾";
constexpr const char* kTransitCity = "白湾市";
// Sent as the query's policy for transit alone; walking and driving send 0.
constexpr int kAvoidSubway = 6;
// Panel heights in points, the retry delay in seconds and the height of the strip with the two
// ends. The summary and buttons take the panel's first 120 points, so the expanded panel leaves
// 330 - 120 = 210 for the table and the collapsed one 10.
constexpr double kCollapsed = 130, kExpanded = 330, kRouteRetry = 0.5, kEndsHeight = 84;
// What the route waits for while the user's position is unknown.
constexpr const char* kNoPositionText = "暂时无法获取您的位置，请开启定位服务，获取位置后将为您规划路线";

std::shared_ptr<pf::ui::Button> panelButton(const std::string& title, pf::ui::Rect frame) {
    auto b = std::make_shared<pf::ui::Button>(frame);
    b->setTitle(title);
    b->setTitleColor(themeColor());
    b->setFont(pf::ui::Font::system(14));
    return b;
}

// The search service and the map have separate coordinate types, so points from an answer pass
// through here before they reach an annotation or a line. Latitude comes first in both.
pf::ui::Coordinate uiCoordinate(const pf::location::Coordinate& c) { return {c.latitude, c.longitude}; }

// The type is an index into the identifier and picture tables of viewForAnnotation: 0 is the
// start, 1 the end, 3 a transit step, 4 a walking or driving step, 5 a waypoint. The degree has an
// effect for types 4 and 5 only, whose pictures are turned.
std::shared_ptr<RouteAnnotation> marker(int type, const pf::location::Coordinate& at, const std::string& title,
                                        int degree = 0) {
    auto a = std::make_shared<RouteAnnotation>();
    a->type = type;
    a->degree = degree;
    a->coordinate = uiCoordinate(at);
    a->title = title;
    return a;
}

}  // namespace

// Builds the view tree back to front: the map first, then the ends, the hint and the panel, so
// that these lie over it. The frames given here are starting values; the layout closure at the end
// sets the outer ones again for the view's real size, and layOutPanel those inside the panel.
void BranchRouteViewController::loadView() {
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(pf::ui::Color::white());
    const double w = root->bounds().width();
    mapView_ = std::make_shared<pf::ui::MapView>(root->bounds());
    root->addSubview(mapView_);

    // The ends: the start field and its search button, the destination.
    auto ends = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, 84});
    ends->setBackgroundColor(pf::ui::Color::white(1, 0.95));
    ends->addSubview(themeLabel("startCaption", {10, 6, 40, 32}, "起点", 14, pf::ui::Color::gray()));
    startTF_ = std::make_shared<pf::ui::TextField>(pf::ui::Rect{50, 6, w - 120, 32});
    startTF_->setAccessibilityIdentifier("startTF");
    startTF_->setPlaceholder("输入起点");
    startTF_->setBorderStyle(pf::ui::BorderStyle::RoundedRect);
    startTF_->setReturnKeyType(pf::ui::ReturnKeyType::Search);
    ends->addSubview(startTF_);
    auto search = panelButton("搜索", {w - 64, 6, 54, 32});
    search->addAction(pf::weakly(this, [](BranchRouteViewController& self, pf::ui::Control&) { self.searchPressed(); }));
    ends->addSubview(search);
    ends->addSubview(themeLabel("endCaption", {10, 46, 40, 32}, "终点", 14, pf::ui::Color::gray()));
    destinationLabel_ = themeLabel("destinationLabel", {50, 46, w - 60, 32}, "", 14, pf::ui::Color::black());
    ends->addSubview(destinationLabel_);
    root->addSubview(ends);
    locationHint_ = themeLabel("locationHint", {0, 84, w, 44}, kNoPositionText, 14, pf::ui::Color::white());
    locationHint_->setBackgroundColor(pf::ui::Color::rgb(0.2, 0.2, 0.2, 0.8));
    locationHint_->setTextAlignment(pf::ui::TextAlignment::Center);
    locationHint_->setNumberOfLines(2);
    // drawRoute decides when the hint shows: it appears while the shared state holds no user
    // position and goes once there is one.
    locationHint_->setHidden(true);
    root->addSubview(locationHint_);

    // The transit panel at the bottom: summary, pager, previous, expand, next, and the table.
    lineInfoView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, root->bounds().height() - kCollapsed, w, kCollapsed});
    lineInfoView_->setBackgroundColor(pf::ui::Color::white());
    // The table starts at 120 and is 210 high, while the collapsed panel is only 130. Without
    // clipping, its rows could be drawn past the panel's foot.
    lineInfoView_->setClipsToBounds(true);
    lineInfoView_->setHidden(true);  // a bus route's search shows it
    lineInfoLabel_ = themeLabel("lineInfoLabel", {10, 6, w - 20, 48}, "", 14, pf::ui::Color::black());
    lineInfoLabel_->setNumberOfLines(2);
    lineInfoView_->addSubview(lineInfoLabel_);
    pageControl_ = std::make_shared<pf::ui::PageControl>(pf::ui::Rect{0, 58, w, 16});
    pageControl_->setAccessibilityIdentifier("routePager");
    pageControl_->setPageIndicatorTintColor(pf::ui::Color::white(0.868));
    pageControl_->setCurrentPageIndicatorTintColor(themeColor());
    pageControl_->setHidesForSinglePage(true);
    // It only shows which route is on the map: the routes turn by 上一条 and 下一条, so it takes no taps.
    pageControl_->setEnabled(false);
    lineInfoView_->addSubview(pageControl_);
    previousButton_ = panelButton("上一条", {10, 80, 70, 36});
    previousButton_->addAction(pf::weakly(this, [](BranchRouteViewController& self, pf::ui::Control&) { self.previousPressed(); }));
    nextButton_ = panelButton("下一条", {w - 80, 80, 70, 36});
    nextButton_->addAction(pf::weakly(this, [](BranchRouteViewController& self, pf::ui::Control&) { self.nextPressed(); }));
    detailButton_ = panelButton("线路详情", {w / 2 - 45, 80, 90, 36});
    // The button has a title for each state, and its selected state is what lineDetailPressed
    // reads to know whether the panel is open. Setting that state changes the title with it.
    detailButton_->setTitle("收起详情", pf::ui::ControlState::Selected);
    detailButton_->addAction(pf::weakly(this, [](BranchRouteViewController& self, pf::ui::Control&) { self.lineDetailPressed(); }));
    for (const auto& b : {previousButton_, detailButton_, nextButton_}) lineInfoView_->addSubview(b);
    auto table = attachTable(std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 120, w, 210}), pf::retained(this));
    table->setBackgroundColor(pf::ui::Color::white());
    table->setHidden(true);
    lineInfoView_->addSubview(table);
    root->addSubview(lineInfoView_);
    // Set before any layout can run, as layOutPanel takes the panel's height from this field.
    panelHeight_ = kCollapsed;
    // The map gets its frame before layOutPanel is called, because that ends in fitShownRoute,
    // which reads the map's bounds. In the other order the route would be fitted to the size
    // before a turn.
    root->setLayout([this, ends](pf::ui::View& view) {
        mapView_->setFrame(view.bounds());
        ends->setFrame({0, 0, view.bounds().width(), kEndsHeight});
        locationHint_->setFrame({0, kEndsHeight, view.bounds().width(), 44});
        mapView_->setCompassPosition(pf::ui::Point{5, view.bounds().height() - 120});
        layOutPanel();
    });
    setView(root);
}

void BranchRouteViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle(input_.title);
    // Both kinds of transit get the guide button; walking and driving have no use for a guide to
    // riding.
    if (input_.routeType == RouteType::Bus || input_.routeType == RouteType::Subway)
        navigationItem().setRightBarButtonItem(
            pf::ui::BarButtonItem::withTitle("乘车指南", pf::weakBind(this, &BranchRouteViewController::showBusGuide)));
}

// Sets the map up again on each appearance and puts the start back to the user's position, so a
// start picked earlier does not outlive a visit to another screen. The delegates are set before
// drawRoute, since the map asks its delegate for the views of markers and lines.
void BranchRouteViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    mapView_->setFrame(view()->bounds());
    mapView_->viewWillAppear();
    mapView_->setZoomLevel(17);
    mapView_->setShowsUserLocation(true);
    // A first view for the time before an answer: drawRoute centres on the start when it knows its
    // coordinate, and fitShownRoute then frames the whole line.
    const auto centre = cityDefault();
    mapView_->setCenterCoordinate({centre.latitude, centre.longitude});
    mapView_->setShowsScale(false);
    mapView_->setUserTrackingMode(pf::ui::MapView::UserTrackingMode::Follow);
    mapView_->setCompassPosition(pf::ui::Point{5, view()->bounds().height() - 120});
    mapView_->setDelegate(pf::retained(this));
    startTF_->setDelegate(pf::retained(this));
    // A new position moves the user's dot and nothing else. The route is not planned again as the
    // user walks; drawRoute reads the shared position itself when it runs.
    locationUpdates_ = pf::NotificationCenter::defaultCenter().subscribe(
        kUserLocationUpdatedNotification, pf::weakly(this, [](BranchRouteViewController& self, const pf::Notification&) {
            if (const auto& user = sharedState().currentUserLocation)
                self.mapView_->setUserLocation(pf::ui::Coordinate{user->latitude, user->longitude});
        }));
    // A position known before the screen appeared is applied at once, since the subscription above
    // reports only updates that come later.
    if (const auto& user = sharedState().currentUserLocation) {
        mapView_->setUserLocation(pf::ui::Coordinate{user->latitude, user->longitude});
        startLocation_ = {user->latitude, user->longitude};
    }
    tableView()->setHidden(true);
    startTF_->setText(kMyPosition);
    destinationLabel_->setText(input_.title);
    drawRoute();
}

// Undoes what viewWillAppear set up: the map is told, both delegates are cleared and the position
// subscription is dropped. A delegate or token added there needs its counterpart here.
void BranchRouteViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    mapView_->viewWillDisappear();
    mapView_->setDelegate(nullptr);
    startTF_->setDelegate(nullptr);
    locationUpdates_ = {};
    retry_ = {};  // no retries once the screen has left
}

// Plans the route from the present start to the destination and is the one place a route query is
// sent. It runs on appearing, after a start is chosen, after an edit left empty, and again from
// its own retry while the position is unknown.
void BranchRouteViewController::drawRoute() {
    const auto& user = sharedState().currentUserLocation;
    locationHint_->setHidden(user.has_value());
    lineInfoView_->setHidden(input_.routeType != RouteType::Bus);
    // No query goes out without a position, even if a start was searched by name. The method books
    // itself again after half a second, and the retry that finds a position carries on below. The
    // token is kept in a field so that leaving the screen can drop it.
    if (!user) {
        retry_ = pf::RunLoop::main().after(pf::Seconds(kRouteRetry), pf::weakBind(this, &BranchRouteViewController::drawRoute),
                                           "route retry");
        return;
    }
    showLoadingView(std::string("正在查找路线..."));
    // The position is read afresh for each query, so a retry or a return to 我的位置 starts from where
    // the user is now rather than from a coordinate stored earlier.
    if (startTF_->text() == kMyPosition) startLocation_ = {user->latitude, user->longitude};
    pf::location::RouteEnd start;
    // A latitude of zero means that no coordinate is known, which is how searchPressed leaves it.
    // With {0, 0} the start goes out as the typed name and the city; with a picked place at, say,
    // 30.5 it goes out as a point and the map moves there.
    if (startLocation_.latitude > 1e-4) {
        start.point = startLocation_;
        mapView_->setCenterCoordinate(uiCoordinate(startLocation_));
    } else {
        start.name = startTF_->text();
        start.city = kCity;
    }
    // The destination is given by coordinate alone; its name and city stay empty. The title shown
    // in the destination label plays no part in the query.
    const pf::location::RouteEnd end{input_.destCoordinate, {}, {}};
    // The panel belongs to bus routes. Set here too because a search for a start opens it for any
    // kind of route, and walking, driving or subway must close it again.
    lineInfoView_->setHidden(input_.routeType != RouteType::Bus);
    // Hidden while the query runs, so that an earlier summary is not read as the answer to this
    // one. routeAnswered shows it again when there are transit routes.
    lineInfoLabel_->setHidden(true);
    // Bus and subway both stay at this default; only walking and driving replace it.
    Travel travel = Travel::Transit;
    if (input_.routeType == RouteType::Walking) travel = Travel::Walking;
    if (input_.routeType == RouteType::Driving) travel = Travel::Driving;
    pf::location::RouteQuery query{travel, start, end, travel == Travel::Transit ? kTransitCity : "",
                                   travel == Travel::Transit ? kAvoidSubway : 0};
    const bool started = pf::location::GeoSearch::shared().searchRoute(
        query, pf::weakly(this, [](BranchRouteViewController& self, const pf::location::RouteAnswer& answer) {
            self.routeAnswered(answer);
        }));
    // A search that did not start takes its indicator down here; otherwise routeAnswered does so
    // as its first step.
    if (!started) hideLoadingView();
}

// Clears the map before it looks at the answer, so a failed query leaves no earlier route that
// could be taken for the new one. Transit answers are kept for paging; a walking or driving answer
// is drawn once and not stored, apart from its line.
void BranchRouteViewController::routeAnswered(const pf::location::RouteAnswer& answer) {
    hideLoadingView();
    mapView_->removeAnnotations(mapView_->annotations());
    mapView_->removeOverlays();
    if (input_.routeType == RouteType::Bus || input_.routeType == RouteType::Subway) {
        // A message means there is nothing to show: its text goes up and the method ends, with the
        // stored routes left as they were. Whether the summary and the details button go too is
        // for the message to say.
        if (auto message = transitMessage(answer.error, !answer.routes.empty())) {
            loadMessage(message->text);
            if (message->hidesSummary) {
                lineInfoLabel_->setHidden(true);
                detailButton_->setHidden(true);
            }
            return;
        }
        lineInfoLabel_->setHidden(false);
        detailButton_->setHidden(false);
        // The answer and the summaries made from it run in the same order and have the same
        // length, and currentIndex_ points into both. They must be replaced together, or the text
        // and the line on the map would belong to different routes.
        lastTransit_ = answer;
        busLineArray_.clear();
        for (const auto& route : answer.routes) busLineArray_.push_back(transitSummary(route));
        // The index may come from an earlier, longer answer. If the fourth route was shown (index
        // 3) and the new answer has 3 routes, it goes back to 0; an index still in range is kept.
        if (currentIndex_ >= busLineArray_.size()) currentIndex_ = 0;
        updateLineInfo();
        // updateLineInfo draws only when the summary's text has changed. The map was cleared
        // above, so the same text for a new answer would leave it empty without this call. Drawing
        // twice adds no doubles, since drawTransitRoute clears first.
        drawTransitRoute();
        return;
    }
    // Walking and driving end here on an error or an empty answer, without a message; the map
    // stays cleared.
    if (answer.error != pf::location::SearchError::None || answer.routes.empty()) return;
    const auto& route = answer.routes.front();
    std::vector<pf::ui::Coordinate> line;
    // The points of all steps are joined into one line in travel order, with a marker at each
    // step's entrance. The start and end markers are added inside the loop, so a route without
    // steps gets no markers from it.
    for (std::size_t i = 0; i < route.steps.size(); ++i) {
        const auto& step = route.steps[i];
        if (i == 0) mapView_->addAnnotation(marker(0, route.start, "起点"));
        if (i + 1 == route.steps.size() && route.steps.size() > 1) mapView_->addAnnotation(marker(1, route.end, "终点"));
        // The direction counts in twelfths of a full turn, so a direction of 3 turns the arrow by
        // 90 degrees and 11 by 330.
        mapView_->addAnnotation(marker(4, step.entrance, step.entranceInstruction, step.direction * 30));
        for (const auto& p : step.points) line.push_back(uiCoordinate(p));
    }
    if (input_.routeType == RouteType::Driving)
        for (const auto& waypoint : route.waypoints) mapView_->addAnnotation(marker(5, waypoint.coordinate, waypoint.name));
    // A copy is kept for fitting again after a layout change. It has to be taken before the
    // overlay below moves the points out of the local vector.
    shownLine_ = line;
    // Forgets the part of the map last fitted. fitShownRoute skips a part it has already fitted,
    // so a new line in an unchanged layout would otherwise not be framed.
    fittedInto_ = {};
    fitShownRoute();
    mapView_->addOverlay(std::make_shared<pf::ui::Polyline>(std::move(line)));
}

// Draws the stored route at currentIndex_ without a new query, which lets the user turn between
// routes at once. An index past the stored answer, as before any answer has come, leaves the map
// untouched.
void BranchRouteViewController::drawTransitRoute() {
    if (currentIndex_ >= lastTransit_.routes.size()) return;
    mapView_->removeAnnotations(mapView_->annotations());
    mapView_->removeOverlays();
    const auto& route = lastTransit_.routes[currentIndex_];
    std::vector<pf::ui::Coordinate> line;
    for (std::size_t i = 0; i < route.steps.size(); ++i) {
        const auto& step = route.steps[i];
        if (i == 0) mapView_->addAnnotation(marker(0, route.start, "起点"));
        if (i + 1 == route.steps.size() && route.steps.size() > 1) mapView_->addAnnotation(marker(1, route.end, "终点"));
        // Each transit step gets the same marker type, whether ridden or walked; the text of the
        // callout tells them apart.
        mapView_->addAnnotation(marker(3, step.entrance, step.instruction));
        for (const auto& p : step.points) line.push_back(uiCoordinate(p));
    }
    shownLine_ = line;
    fittedInto_ = {};
    fitShownRoute();
    mapView_->addOverlay(std::make_shared<pf::ui::Polyline>(std::move(line)));
}

// The whole line with a margin around it, in the middle of the part of the map that shows it: under the ends and
// above the panel (upright), or beside the panel (turned). Fitted again when that part changes, not on every layout
// (a person's pan stays).
void BranchRouteViewController::fitShownRoute() {
    if (shownLine_.empty() || !isViewLoaded()) return;
    const pf::ui::Rect b = mapView_->bounds();
    // Begins as everything below the ends. On an upright map of 390 by 844 with the collapsed
    // panel at 714, it ends up 390 wide and 714 - 84 = 630 high.
    pf::ui::Rect room{0, kEndsHeight, b.width(), std::max(0.0, b.height() - kEndsHeight)};
    if (!lineInfoView_->isHidden()) {
        const pf::ui::Rect panel = lineInfoView_->frame();
        // A panel that does not start at the left edge stands beside the map. Half a point of
        // slack keeps rounding in the frame from counting as that. Turned to 844 wide with a 300
        // point panel, the room is the 544 points to its left.
        if (panel.x() > 0.5) room = {0, room.y(), panel.x(), room.height()};
        else room = {0, room.y(), b.width(), std::max(0.0, panel.y() - room.y())};
    }
    // When the panel and the ends leave less than a point, the whole map is used instead, because
    // the spans below are divided by the room's sides.
    if (room.width() < 1 || room.height() < 1 || b.width() < 1 || b.height() < 1) room = b;
    if (room == fittedInto_) return;
    fittedInto_ = room;
    // Finds the box around the line, starting from its first point, which the check for an empty
    // line guarantees. The region takes 1.6 times the box's height and 1.4 times its width as
    // margin, and at least 0.004 degrees, so that a route of a few steps is not enlarged without
    // limit.
    double south = shownLine_.front().latitude, north = south, west = shownLine_.front().longitude, east = west;
    for (const auto& c : shownLine_) {
        south = std::min(south, c.latitude);
        north = std::max(north, c.latitude);
        west = std::min(west, c.longitude);
        east = std::max(east, c.longitude);
    }
    // The map's whole view spans more than the room by the ratio of their sides.
    mapView_->setRegion({{(south + north) / 2, (west + east) / 2},
                         {std::max(0.004, (north - south) * 1.6) * b.height() / room.height(),
                          std::max(0.004, (east - west) * 1.4) * b.width() / room.width()}});
    // The line's middle moved from the view's middle to the room's.
    const pf::ui::Point middle = room.center();
    // The point asked for mirrors the room's middle through the view's middle; centring on it
    // shifts the line the opposite way. In a view of 844 by 390 with the room's middle at (272,
    // 237), the point is (572, 153), and the line moves from (422, 195) to (272, 237). It needs
    // the region set just before.
    mapView_->setCenterCoordinate(mapView_->convertPointToCoordinate({b.width() - middle.x, b.height() - middle.y}));
}

// Brings the pager, summary, map and rows into line with currentIndex_. With no routes stored it
// leaves the first three alone but still refreshes the rows.
void BranchRouteViewController::updateLineInfo() {
    if (currentIndex_ < busLineArray_.size()) {
        pageControl_->setNumberOfPages(static_cast<long>(busLineArray_.size()));
        pageControl_->setCurrentPage(static_cast<long>(currentIndex_));
        const std::string text = summaryText(busLineArray_[currentIndex_], currentIndex_, busLineArray_.size());
        // The text serves as the sign that another route is shown, so a refresh that changes
        // nothing does not draw the map again.
        if (text != lineInfoLabel_->text()) {
            lineInfoLabel_->setText(text);
            drawTransitRoute();
        }
    }
    showRows();
}

void BranchRouteViewController::previousPressed() {
    // Stops at the first route instead of going round to the last, and keeps the index from
    // dropping below zero.
    if (currentIndex_ == 0) return;
    --currentIndex_;
    updateLineInfo();
    Animations::moveInTransitionForView(lineInfoLabel_, 0.5, "fromLeft");
}

void BranchRouteViewController::nextPressed() {
    // Written as index + 1 rather than size - 1 because the list may be empty: the unsigned size
    // would wrap round to a huge number, while 0 + 1 >= 0 simply returns.
    if (currentIndex_ + 1 >= busLineArray_.size()) return;
    ++currentIndex_;
    updateLineInfo();
    Animations::moveInTransitionForView(lineInfoLabel_, 0.5, "fromRight");
}

// The transit panel at the foot of the view, across it, as high as its state asks and no higher than the room under
// the ends; on a low, wide view (the handset turned), at the foot of the right part, beside the map, so that the
// route shows to its left. Its parts follow its width; its table fills what the summary leaves (under the start
// field's choices, all but a strip at its top). Before, its parts stayed where they were laid out upright and a
// panel higher than the turned view put its buttons under the bar.
void BranchRouteViewController::layOutPanel() {
    const pf::ui::Rect b = view()->bounds();
    // Wider than high counts as turned. The panel then takes half the width, rounded down, but at
    // most 300: a view 568 wide gives 284, one 844 wide gives 300.
    const bool beside = b.width() > b.height();
    const double w = beside ? std::min(300.0, std::floor(b.width() / 2)) : b.width();
    // In a turned view 390 high, the ends leave 306 points, so the expanded panel is cut from 330
    // to 306 and the table shrinks with it, to 186 for the steps.
    const double h = std::min(panelHeight_, std::max(0.0, b.height() - kEndsHeight));
    lineInfoView_->setFrame({b.width() - w, b.height() - h, w, h});
    lineInfoLabel_->setFrame({10, 6, w - 20, 48});
    pageControl_->setFrame({0, 58, w, 16});
    previousButton_->setFrame({10, 80, 70, 36});
    nextButton_->setFrame({w - 80, 80, 70, 36});
    detailButton_->setFrame({w / 2 - 45, 80, 90, 36});
    // While choices are listed the summary and buttons are hidden, so the table can move up over
    // their place.
    const double tableTop = searching_ ? 48 : 120;
    tableView()->setFrame({0, tableTop, w, std::max(0.0, h - tableTop)});
    // Comes last because the fit reads the panel's frame set above. On a layout that leaves the
    // free part of the map unchanged it returns without moving the map.
    fitShownRoute();
}

// Turns the selected state over, then derives the height, the table's visibility and the rows from
// it. The rows are built on opening; while the panel is closed, nothing needs them.
void BranchRouteViewController::lineDetailPressed() {
    detailButton_->setSelected(!detailButton_->isSelected());
    panelHeight_ = detailButton_->isSelected() ? kExpanded : kCollapsed;
    layOutPanel();
    tableView()->setHidden(!detailButton_->isSelected());
    if (detailButton_->isSelected()) showRows();
}

void BranchRouteViewController::showChoicesLayout() {
    // Set before the two calls below that depend on it: layOutPanel places the table by this flag,
    // and showRows picks places instead of steps.
    searching_ = true;
    panelHeight_ = kExpanded;
    // Walking, driving and subway keep the panel hidden otherwise, but the choices need its table
    // whatever the kind of route.
    lineInfoView_->setHidden(false);
    layOutPanel();
    tableView()->setHidden(false);
    for (const auto& v : std::initializer_list<pf::ui::ViewPtr>{pageControl_, lineInfoLabel_, detailButton_, previousButton_, nextButton_})
        v->setHidden(true);
    showRows();
}

// Returns from the choices to the summary and buttons. It leaves the panel itself visible; its
// callers go on to drawRoute, which hides the panel unless the route is by bus.
void BranchRouteViewController::showStepsLayout() {
    searching_ = false;
    tableView()->setHidden(true);
    for (const auto& v : std::initializer_list<pf::ui::ViewPtr>{pageControl_, lineInfoLabel_, detailButton_, previousButton_, nextButton_})
        v->setHidden(false);
    // Marked as open first so that the toggle in the next call lands on closed, whatever state the
    // button was in before the search.
    detailButton_->setSelected(true);
    lineDetailPressed();  // collapses the panel
}

// Empties the field, so that text found at the end of the edit was entered during it, and drops
// the old results. The list then offers just 我的位置 until a search answers.
void BranchRouteViewController::textFieldDidBeginEditing(pf::ui::TextField& field) {
    field.setText("");
    searchArray_.clear();
    showChoicesLayout();
}

void BranchRouteViewController::textFieldDidEndEditing(pf::ui::TextField& field) {
    // Typed text leads to the place search, and the route waits until a place is picked. An edit
    // left empty falls through and goes back to the user's own position.
    if (!field.text().empty()) return searchPressed();
    field.setText(kMyPosition);
    showStepsLayout();
    drawRoute();
}

bool BranchRouteViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    field.resignFirstResponder();  // its edit ends: the search runs
    return true;
}

void BranchRouteViewController::searchPressed() {
    // A field being edited ends its edit first, which runs the search.
    if (startTF_->isFirstResponder()) {
        startTF_->resignFirstResponder();
        return;
    }
    if (startTF_->text() == kMyPosition) return;
    showLoadingView(std::string("正在搜索..."));
    // Drops the earlier start, so that its coordinate cannot be used with the newly typed name.
    // Until a place is picked, drawRoute would plan from the name.
    startLocation_ = {0, 0};
    const bool started = pf::location::GeoSearch::shared().searchPlaces(
        {kCity, startTF_->text(), 50}, pf::weakly(this, [](BranchRouteViewController& self, const pf::location::PlaceAnswer& a) {
            self.placesAnswered(a);
        }));
    if (!started) hideLoadingView();
}

void BranchRouteViewController::placesAnswered(const pf::location::PlaceAnswer& answer) {
    hideLoadingView();
    // A failed search is treated as one that found nothing: the list then holds just the row for
    // the user's position, and no message is shown.
    searchArray_ = answer.error == pf::location::SearchError::None ? answer.places : std::vector<pf::location::Place>{};
    showChoicesLayout();
}

void BranchRouteViewController::showRows() {
    std::vector<RouteRow> rows;
    if (searching_) {
        // The user's position is the first row, ahead of the places, so the place for row n is
        // searchArray_[n - 1]. didSelect counts on this offset; another fixed row here would have
        // to change it there.
        rows.push_back({kMyPosition, ""});
        for (const auto& place : searchArray_) {
            std::string name = place.name;
            // The suffix is for the list alone. didSelect takes the name from searchArray_, so the
            // start field and a search by name get it without the suffix.
            if (place.kind == pf::location::PlaceKind::BusStop) name += "(公交站)";
            if (place.kind == pf::location::PlaceKind::SubwayStation) name += "(地铁站)";
            rows.push_back({name, ""});
        }
    } else if (currentIndex_ < busLineArray_.size()) {
        const TransitSummary& route = busLineArray_[currentIndex_];
        for (const auto& instruction : route.instructions) {
            std::string step = colorInstruction(instruction);
            // Chosen before the row is added, because the step's text is moved into the row on the
            // next line and could not be examined after that.
            const char* picture = stepRides(step, route.vehicle) ? "bus_line_item_bus" : "bus_line_item_walk";
            rows.push_back({std::move(step), picture});
        }
    }
    list().setRows(std::move(rows));
}

pf::ui::TableViewCellPtr BranchRouteViewController::cellFor(pf::ui::TableView& table, const RouteRow& row,
                                                            const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>(searching_ ? "SearchCellIDF" : "RouteCellIDF");
    cell->setBackgroundColor(pf::ui::Color::clear());
    // Rows can be made before the table has a width; the screen's width stands in then, so that
    // the text is not measured against nothing.
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    double x = 15;
    if (!row.picture.empty()) {
        auto picture = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{10, 10, 24, 24});
        picture->setImage(pf::ui::imageNamed(row.picture));
        picture->setContentMode(4);  // centred
        cell->contentView()->addSubview(picture);
        // Past the picture: 10 of margin, 24 of picture and 10 of gap. In a table 390 wide the
        // text then has 390 - 44 - 15 = 331 points.
        x = 44;
    }
    auto text = themeLabel("routeRowText", {x, 10, w - x - 15, 24}, row.text, 15, pf::ui::Color::black());
    text->setNumberOfLines(0);
    // The label is first made one line high, then measured at its final width and set again, so a
    // long instruction wraps in full while a short one keeps 24 points.
    const double height = std::max(24.0, text->sizeThatFits({w - x - 15, 0}).height);
    text->setFrame({x, 10, w - x - 15, height});
    cell->contentView()->addSubview(text);
    return cell;
}

void BranchRouteViewController::didSelect(pf::ui::TableView& table, const RouteRow&, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    // A tapped step only loses its highlight; rows can be chosen only while they are places for
    // the start.
    if (!searching_) return;
    const auto row = static_cast<std::size_t>(ip.row);
    // Only the text is set for the user's position, as drawRoute fills in the coordinate when it
    // finds that text. A place needs both its coordinate and its name set here.
    if (row == 0) {
        startTF_->setText(kMyPosition);
    } else if (row - 1 < searchArray_.size()) {
        startLocation_ = searchArray_[row - 1].coordinate;
        startTF_->setText(searchArray_[row - 1].name);
    } else {
        return;
    }
    showStepsLayout();
    drawRoute();
}

pf::ui::AnnotationViewPtr BranchRouteViewController::viewForAnnotation(pf::ui::MapView& map, const pf::ui::AnnotationPtr& a) {
    auto route = std::dynamic_pointer_cast<RouteAnnotation>(a);
    // Annotations not made by marker get no view from here.
    if (!route) return nullptr;
    static constexpr const char* kIdentifiers[] = {"start_node", "end_node", "bus_node", "rail_node", "route_node", "waypoint_node"};
    static constexpr const char* kPictures[] = {"route_start", "route_end", "route_bus", "route_rail", "route_direction", "route_waypoint"};
    // Keeps the index within the six entries of both tables, which run in the same order as
    // marker's types. A new type needs an entry in each and a new upper limit here.
    const int type = std::clamp(route->type, 0, 5);
    auto v = map.dequeueReusableAnnotationView(kIdentifiers[type]);
    // A reused view of types 0 to 3 already has the right picture, since its identifier stands for
    // one picture. Types 4 and 5 are turned by a degree that differs between annotations, so a
    // reused view must get its picture again or it would point the way of its former step.
    if (!v || type >= 4) {
        if (!v) v = std::make_shared<pf::ui::AnnotationView>(kIdentifiers[type]);
        pf::ui::Image picture = pf::ui::imageNamed(kPictures[type]);
        // The direction arrow and the waypoint turned by the annotation's degree, the picture itself turned.
        if (type >= 4)
            if (const pf::gfx::Image* pixels = pf::ui::imagePixels(picture))
                if (auto turned = imageRotatedByDegrees(*pixels, route->degree)) picture = RetinaImage::uiImage(*turned);
        v->setImage(picture);
        v->canShowCallout = true;
        // The start and end pictures stand on their point with the foot rather than the middle:
        // one 40 points high is moved up by 20.
        if (type <= 1) v->centerOffset = {0, -v->frame().height() / 2};
    }
    return v;
}

std::optional<pf::ui::OverlayStyle> BranchRouteViewController::styleForOverlay(pf::ui::MapView&, const pf::ui::PolylinePtr&) {
    return pf::ui::OverlayStyle{pf::ui::Color::rgb(0, 1, 1), pf::ui::Color::rgb(0, 0, 1, 0.7), 3};
}

void BranchRouteViewController::showBusGuide() { present<BusGuideViewController>(pf::retained(this)); }

// ---- the bus guide

void BusGuideViewController::loadView() {
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(pf::ui::Color::white());
    // The guide scrolls below the strip of the close button, which stays over nothing of it (its texts scrolled
    // across 关闭).
    static constexpr double kCloseStrip = 60;
    // Used for the first frame and for each later layout, so the two cannot drift apart. In a view
    // lower than the strip, the height stops at 0 instead of going negative.
    const auto guideFrame = [](const pf::ui::Rect& b) {
        return pf::ui::Rect{0, kCloseStrip, b.width(), std::max(0.0, b.height() - kCloseStrip)};
    };
    scrollView_ = std::make_shared<pf::ui::ScrollView>(guideFrame(root->bounds()));
    root->addSubview(scrollView_);
    const double w = root->bounds().width();
    // The guide: how to ride with the card, section by section.
    static const std::pair<const char*, const char*> kSections[] = {
        {"乘车指南", ""},
        {"一、上车刷卡", "前门上车，将城市卡贴近刷卡机感应区，听到“嘀”声并看到扣款金额即刷卡成功。"},
        {"二、换乘优惠", "持卡在规定时间内换乘公交或地铁，可享受换乘优惠，优惠金额以刷卡机显示为准。"},
        {"三、余额不足", "余额不足时刷卡机会提示，请到服务网点或自助终端充值后再乘车。"},
        {"四、线路查询", "在网点详情中点“公交”，可查看从您的位置到网点的公交线路及换乘方案。"},
        {"五、失卡处理", "卡片遗失请尽快携带身份证到客服中心办理挂失补卡。"},
    };
    // Runs down the guide as the top of the next label: a heading takes 32 points and a text 70.
    // The first section has no text, so the second heading stands at 32, its text at 64 and the
    // third heading at 134.
    double y = 0;
    for (const auto& [heading, body] : kSections) {
        scrollView_->addSubview(themeLabel("guideHeading", {20, y, w - 40, 28}, heading, 17, pf::ui::Color::black()));
        y += 32;
        if (*body) {
            auto text = themeLabel("guideText", {20, y, w - 40, 60}, body, 14);
            text->setNumberOfLines(3);
            scrollView_->addSubview(text);
            y += 70;
        }
    }
    auto close = std::make_shared<pf::ui::Button>(pf::ui::Rect{w - 70, 24, 56, 30});
    close->setTitle("关闭");
    close->setTitleColor(themeColor());
    close->addAction(pf::weakly(this, [](BusGuideViewController& self, pf::ui::Control&) { self.buttonPressed(); }));
    root->addSubview(close);
    // Keeps the close button at the right edge and the guide at full width after the view changes
    // size.
    root->setLayout([this, close, guideFrame](pf::ui::View& view) {
        scrollView_->setFrame(guideFrame(view.bounds()));
        close->setFrame({view.bounds().width() - 70, 24, 56, 30});
    });
    setView(root);
}

void BusGuideViewController::viewDidLoad() {
    scrollView_->setContentSize({view()->bounds().width(), 1560});
}

void BusGuideViewController::buttonPressed() { dismissViewController(true); }

// Ties the screens of this folder to their route names, and the service codes to functions that
// build a screen from an optional ID.
void registerBranches(Routes& routes) {
    routes.screen<BranchesViewController>({"ServiceCenter", "BranchesViewController"});
    routes.screen<BranchDetailViewController>({"ServiceCenter", "BranchDetailViewController"});
    routes.screen<NearbyViewController>({"ServiceCenter", "NearbyViewController"});
    routes.screen<BranchRouteViewController>({"ServiceCenter", "BranchRouteViewController"});
    routes.screen<BusGuideViewController>({"ServiceCenter", "BusGuideViewController"});
    // The actions below capture this reference and use it when they are called later, so the table
    // passed in must outlive them.
    const Routes& table = routes;
    // An ID leads straight to that branch and the service type is ignored; without one the list
    // opens, narrowed to the type. TOPUPSEROFF with an empty ID gives the list for 现金充值, and with
    // ID "12" the details of 12.
    auto detailOrList = [&table](const std::string& ID, const std::string& serviceType) -> pf::ui::ViewControllerPtr {
        if (ID.empty()) return table.make<BranchesViewController>({serviceType});
        return table.make<BranchDetailViewController>({ID});
    };
    routes.action("SERVICEOFFICE", [detailOrList](const std::string& ID) { return detailOrList(ID, ""); });
    for (const char* code : {"ADVANCESEROFF", "TOPUPSEROFF"})
        routes.action(code, [detailOrList](const std::string& ID) { return detailOrList(ID, "现金充值"); });
    // The ID is ignored here: this code opens the list for 售卡 whatever it is given.
    routes.action("TRANSSEROFF", [&table](const std::string&) { return table.make<BranchesViewController>({"售卡"}); });
}

}  // namespace Townpass::branches

// The branch screens against the sandbox's branches: the list's requests, filters and pages, favourites, the
// detail, the map's requests as it moves and zooms, and the routes.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "branch_fixture.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"

namespace Townpass::branches {
namespace {

// The views under `root` named `identifier`.
std::vector<pf::ui::ViewPtr> named(const pf::ui::ViewPtr& root, const std::string& identifier) {
    std::vector<pf::ui::ViewPtr> out;
    if (!root) return out;
    if (root->accessibilityIdentifier() == identifier) out.push_back(root);
    for (const auto& v : root->subviews()) {
        auto inner = named(v, identifier);
        out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
}

using BranchList = BranchFixture;

TEST_F(BranchList, AFreshListAsksForPageZeroThenPagesOfFifteen) {
    auto list = open<BranchesViewController>();
    ASSERT_TRUE(list);
    const auto sent = lastSent("ser.offices.bytag");
    EXPECT_EQ(sent["pageNum"], "0");
    EXPECT_EQ(sent["clazz"], "SerOfficesReq");
    EXPECT_EQ(sent["latitude"], "24.523400");
    EXPECT_EQ(sent["tagValBusi"], "");
    EXPECT_EQ(list->rows().size(), 15u);
    EXPECT_TRUE(shows("白湾客服中心"));
    // The pull-up: 15 rows held ask for page 1; 18 held ask for page 1 again, which replaces rows 15 to 17.
    ASSERT_TRUE(swipe("白湾客服中心", pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(lastSent("ser.offices.bytag")["pageNum"], "1");
    EXPECT_EQ(list->rows().size(), 18u);
    const std::string first = list->rows().front().id;
    ASSERT_TRUE(swipe("白湾客服中心", pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(lastSent("ser.offices.bytag")["pageNum"], "1");
    EXPECT_EQ(list->rows().size(), 18u);
    EXPECT_EQ(list->rows().front().id, first);
}

// Opened on a turned device and turned back, the list's search field and filter columns follow the screen's width:
// a search field laid out once for the landscape width covered the back item in portrait, leaving no way back.
TEST_F(BranchList, TheSearchFieldAndFilterColumnsFollowTheScreenWhenItTurns) {
    auto& application = pf::ui::Application::shared();
    application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    window_->setFrame({{0, 0}, application.screenSize()});
    auto list = open<BranchesViewController>();
    ASSERT_TRUE(list);
    application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
    window_->setFrame({{0, 0}, application.screenSize()});
    list->view()->setFrame({{0, 0}, application.screenSize()});
    window_->layoutIfNeeded();
    const double width = application.screenSize().width;
    // The filter columns' titles, each as wide as its column.
    const auto frameOf = [](const std::string& text) {
        auto found = pf::ui::Driver().find(text);
        return found ? found.value()->frameInWindow() : pf::ui::Rect{};
    };
    EXPECT_EQ(frameOf("请输入网点关键字").width(), width - 100);
    EXPECT_EQ(frameOf("全部类型").width(), width / 3);
    EXPECT_EQ(frameOf("全部服务").x(), width / 3);
    EXPECT_EQ(frameOf("全部距离").maxX(), width);
}

TEST_F(BranchList, TheFilterMenuSendsItsChoicesFromPageZero) {
    auto list = open<BranchesViewController>();
    ASSERT_TRUE(swipe("白湾客服中心", pf::ui::SwipeUp));  // a second page held
    settle();
    auto tapped = tap("全部服务");
    ASSERT_TRUE(tapped) << tapped.error().message << "\n" << screenText();
    loop_->advance(0.3);
    ASSERT_TRUE(tap("售卡"));
    settle();
    auto sent = lastSent("ser.offices.bytag");
    EXPECT_EQ(sent["tagValBusi"], "售卡");
    EXPECT_EQ(sent["pageNum"], "0");
    for (const auto& b : list->rows()) EXPECT_NE(b.serviceDetails.find("售卡"), std::string::npos) << b.name;
    loop_->advance(0.5);
    ASSERT_TRUE(tap("全部距离"));
    loop_->advance(0.3);
    ASSERT_TRUE(tap("2000米"));
    settle();
    sent = lastSent("ser.offices.bytag");
    EXPECT_EQ(sent["tagValNb"], "2000");
    EXPECT_EQ(sent["tagValBusi"], "售卡");
    for (const auto& b : list->rows()) EXPECT_LE(std::stod(b.dis), 2000) << b.name;
    loop_->advance(0.5);
    // Without the server's categories the built-in ones: "客服中心" is code "2".
    ASSERT_TRUE(tap("全部类型"));
    loop_->advance(0.3);
    ASSERT_TRUE(tap("客服中心"));
    settle();
    EXPECT_EQ(lastSent("ser.offices.bytag")["tagValCate"], "2");
}

TEST_F(BranchList, OpenedForWritingTopUpsTheFilterIsPresetFromTheFirstRequest) {
    open<BranchesViewController>({"补登充值"});
    EXPECT_EQ(lastSent("ser.offices.bytag")["tagValBusi"], "补登充值");
    EXPECT_FALSE(shows("全部服务")) << "the service column shows the preset";
    EXPECT_TRUE(pf::ui::Driver().find("补登充值"));
    // Without a stored service list the column has no rows and nothing is preset.
    TownpassPlartform::saveSetting(kServiceTypeKey, pf::Array{});
    open<BranchesViewController>({"售卡"});
    EXPECT_TRUE(shows("全部服务"));
}

TEST_F(BranchList, FavouritesAskWithoutPositionPageOrFilter) {
    user_ = "u1";
    TownpassPlartform::saveSetting(kUserIDKey, std::string("u1"));
    service_.setFavourites("u1", {"SO02"});
    auto favourites = open<BranchesViewController>({"", true});
    const auto sent = lastSent("ser.offices.fav.list");
    EXPECT_EQ(sent["userId"], "u1");
    EXPECT_EQ(sent["clazz"], "SerOfficeFavObj");
    EXPECT_FALSE(sent.contains("pageNum"));
    EXPECT_FALSE(sent.contains("latitude"));
    EXPECT_EQ(favourites->title(), "收藏网点");
    EXPECT_TRUE(shows("湖心营业厅"));
    EXPECT_FALSE(shows("全部服务")) << "no filter columns";
}

// A keyword that finds nothing: the empty list says so, without the reload button of the default.
TEST_F(BranchList, AnEmptySearchSaysSoWithoutAnOffer) {
    open<BranchesViewController>();
    ASSERT_TRUE(type("请输入网点关键字", "没有这个网点"));
    ASSERT_TRUE(pf::ui::Driver().pressReturn());
    settle();
    loop_->advance(1);
    settle();
    EXPECT_EQ(lastSent("ser.offices.bytag")["keywords"], "没有这个网点");
    EXPECT_TRUE(shows(kReloaderDefaultText)) << screenText();
    EXPECT_FALSE(shows(kReloaderDefaultButton)) << "nothing to reload";
}

using BranchDetail = BranchFixture;

TEST_F(BranchDetail, TheDetailShowsTheBranchItsServicesAndItsMap) {
    auto detail = open<BranchDetailViewController>({"SO04"});
    const auto sent = lastSent("ser.offices.detail");
    EXPECT_EQ(sent["serOfficeId"], "SO04");
    EXPECT_EQ(sent["clazz"], "SerOfficeDtlObj");
    EXPECT_TRUE(shows("渔港码头自助终端"));
    // No telephone: no call button. Of the stored services only "充值" is offered.
    auto view = detail->view();
    ASSERT_EQ(named(view, "phoneButton").size(), 1u);
    EXPECT_TRUE(named(view, "phoneButton")[0]->isHidden());
    EXPECT_EQ(named(view, "ticked").size(), 1u);
    EXPECT_EQ(named(view, "unticked").size(), 2u);

    ASSERT_TRUE(tap("查看地图"));
    settle();
    auto map = top<NearbyViewController>();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->title(), "网点地图");
    auto mapView = shownMap();
    ASSERT_TRUE(mapView);
    EXPECT_EQ(mapView->annotations().size(), 1u);
    EXPECT_EQ(mapView->annotations()[0]->title, "渔港码头自助终端");
    EXPECT_EQ(sentCount("ser.offices.map.list"), 0u);
    // The pin, added before the map had its delegate, still has the screen's bubble (the map asks for a pin's
    // view whichever comes first; it was a plain pin with no name or address): the name and the address, and a
    // tap on it opens nothing, the point being given.
    ASSERT_TRUE(tap("渔港码头自助终端"));
    ASSERT_EQ(named(mapView, "bubbleTitle").size(), 1u);
    EXPECT_TRUE(shows("白湾市望海区渔港路码头")) << screenText();
    ASSERT_TRUE(tap("渔港码头自助终端 详情"));
    settle();
    EXPECT_EQ(top<NearbyViewController>(), map);
    EXPECT_EQ(sentCount("ser.offices.detail"), 1u);
}

using BranchMap = BranchFixture;

TEST_F(BranchMap, ZoomingOutAsksAgainAPanOfTheSameRadiusDoesNotAndRequestsAreSpaced) {
    ASSERT_TRUE(open<NearbyViewController>({{}, "附近网点", true}));
    auto mapView = shownMap();
    ASSERT_TRUE(mapView);
    ASSERT_EQ(sentCount("ser.offices.map.list"), 1u);
    const double first = std::stod(std::string(lastSent("ser.offices.map.list")["radius"]));
    EXPECT_GT(first, 0);
    EXPECT_FALSE(mapView->annotations().empty());

    // Zooming out: twice the span, about twice the radius, around the current centre.
    loop_->advance(0.5);
    const auto region = mapView->region();
    auto radius = [&] {
        return pf::ui::metersBetweenCoordinates(mapView->convertPointToCoordinate({0, 0}),
                                                mapView->convertPointToCoordinate({0, mapView->bounds().height() / 2}));
    };
    const double before = radius();
    mapView->setRegion({region.center, {region.span.latitudeDelta * 2, region.span.longitudeDelta * 2}});
    settle();
    ASSERT_EQ(sentCount("ser.offices.map.list"), 2u);
    const auto zoomed = lastSent("ser.offices.map.list");
    EXPECT_NEAR(std::stod(std::string(zoomed["radius"])), 2 * before, 0.005 * before);
    EXPECT_EQ(zoomed["latitude"], std::to_string(region.center.latitude).substr(0, 9));

    // A pan along the parallel keeps the radius: no request (the 0.1 m rule).
    loop_->advance(0.5);
    const auto centre = mapView->centerCoordinate();
    mapView->setCenterCoordinate({centre.latitude, centre.longitude + 0.002});
    settle();
    EXPECT_EQ(sentCount("ser.offices.map.list"), 2u);

    // Two zooms 0.2 s apart: one request.
    loop_->advance(0.5);
    mapView->setZoomLevel(14);
    settle();
    loop_->advance(0.2);
    mapView->setZoomLevel(13);
    settle();
    EXPECT_EQ(sentCount("ser.offices.map.list"), 3u);
}

TEST_F(BranchMap, WithoutALocationTheMapSaysSoAndItsRetriesStopWhenItLeaves) {
    // The mended fault: the original kept retrying after its screen had gone.
    sharedState().currentUserLocation.reset();
    auto map = open<NearbyViewController>({{}, "附近网点", true});
    loop_->advance(2.5);
    settle();
    EXPECT_EQ(sentCount("ser.offices.map.list"), 0u);
    nav_->popViewController(false);
    map.reset();
    sharedState().currentUserLocation = Coordinate{kUser.latitude, kUser.longitude};
    loop_->advance(3);
    settle();
    EXPECT_EQ(sentCount("ser.offices.map.list"), 0u);

    // While the map is shown it says what it waits for (it stood empty without a word), and asks as soon as a
    // location has come, showing the branches around it.
    sharedState().currentUserLocation.reset();
    auto shown = open<NearbyViewController>({{}, "附近网点", true});
    loop_->advance(1.5);
    EXPECT_TRUE(shows("暂时无法获取您的位置，请开启定位服务，获取位置后将为您显示附近的网点")) << screenText();
    sharedState().currentUserLocation = Coordinate{kUser.latitude, kUser.longitude};
    loop_->advance(1.1);
    settle();
    EXPECT_EQ(sentCount("ser.offices.map.list"), 1u);
    EXPECT_FALSE(shows("暂时无法获取您的位置，请开启定位服务，获取位置后将为您显示附近的网点"));
    // Around the handset: the map centred on it, the request made there, its branches shown (it asked around the
    // city's default point at the closest zoom and showed none).
    EXPECT_NEAR(shownMap()->centerCoordinate().latitude, kUser.latitude, 1e-6);
    EXPECT_EQ(lastSent("ser.offices.map.list")["latitude"], "24.523400");
    EXPECT_FALSE(shownMap()->annotations().empty());
}

// The bubble shows the branch's own picture (the pin's view was asked for before the record was kept where the
// bubble looks it up, and every new pin kept the placeholder), and opens its branch.
TEST_F(BranchMap, ABubbleOfTheNearbyMapShowsItsPictureAndOpensItsBranch) {
    ASSERT_TRUE(open<NearbyViewController>({{}, "附近网点", true}));
    auto mapView = shownMap();
    ASSERT_FALSE(mapView->annotations().empty());
    pf::ui::AnnotationPtr annotation;
    for (const auto& a : mapView->annotations())
        if (a->title == "白湾客服中心") annotation = a;
    ASSERT_TRUE(annotation) << "the nearest branch, which has a picture";
    mapView->selectAnnotation(annotation);
    const auto pictures = named(mapView, "bubblePicture");
    ASSERT_EQ(pictures.size(), 1u);
    const auto picture = std::dynamic_pointer_cast<pf::ui::ImageView>(pictures.front());
    ASSERT_TRUE(picture);
    waitFor([&] { return picture->image() && picture->image()->name != "icon120_PH"; });
    ASSERT_TRUE(tap(annotation->title + " 详情"));
    settle();
    ASSERT_TRUE(top<BranchDetailViewController>());
    ASSERT_EQ(sentCount("ser.offices.detail"), 1u);
    EXPECT_FALSE(std::string(lastSent("ser.offices.detail")["serOfficeId"]).empty());
    EXPECT_TRUE(shows(annotation->title));
}

// The map shows at most 100 records, each place once (the first record of a place), and only those inside the
// visible box; a pin that leaves the box goes with the next records. Records of one name and address share one
// lookup, in which the later record wins: its branch is the one the bubble opens.
TEST_F(BranchMap, ShowsAHundredRecordsInsideTheBoxAndTheLaterRecordOfANameWins) {
    std::vector<sandbox::Json> records;
    for (int i = 0; i < 150; ++i) {
        char lat[32], lng[32];
        std::snprintf(lat, sizeof lat, "%.6f", kUser.latitude + 0.00001 * (i % 10));
        std::snprintf(lng, sizeof lng, "%.6f", kUser.longitude + 0.00001 * (i / 10));
        records.push_back({{"latitude", lat}, {"longitude", lng}, {"name", "网点" + std::to_string(i)},
                           {"address", "地址"}, {"picUrl", ""}, {"id", std::to_string(i)}});
    }
    // The same name and address as record 0, elsewhere: a pin of its own, and the lookup's entry for both.
    records[1]["name"] = "网点0";
    records[1]["id"] = "later";
    // A second record of record 2's place: not shown again.
    records[3]["latitude"] = records[2]["latitude"];
    records[3]["longitude"] = records[2]["longitude"];
    operatorServer().on("ser.offices.map.list", [records](const sandbox::Received&) {
        return sandbox::Reply::ok({{"serOfficelst", records}});
    });
    ASSERT_TRUE(open<NearbyViewController>({{}, "附近网点", true}));
    auto mapView = shownMap();
    ASSERT_TRUE(mapView);
    EXPECT_EQ(mapView->annotations().size(), 99u) << "the first 100 records, one place twice";

    const auto first = mapView->annotations().front();
    ASSERT_EQ(first->title, "网点0");
    mapView->selectAnnotation(first);
    ASSERT_TRUE(tap("网点0 详情"));
    settle();
    ASSERT_TRUE(top<BranchDetailViewController>());
    EXPECT_EQ(lastSent("ser.offices.detail")["serOfficeId"], "later");
    nav_->popViewController(false);
    settle();

    // Moved away, the pins outside the box are taken off.
    loop_->advance(1);
    const auto centre = mapView->centerCoordinate();
    mapView->setCenterCoordinate({centre.latitude + 0.05, centre.longitude});
    settle();
    for (const auto& a : mapView->annotations())
        EXPECT_NE(a->title.rfind("网点", 0), 0u) << a->title << " left the box";
}

// After "我的位置" the chosen pin's bubble stays whole within the map.
TEST_F(BranchMap, TheChosenPinsBubbleStaysWithinTheMap) {
    ASSERT_TRUE(open<NearbyViewController>({{}, "附近网点", true}));
    auto mapView = shownMap();
    ASSERT_TRUE(mapView);
    ASSERT_TRUE(tap("我的位置"));
    settle();
    // The pin nearest the left edge, its bubble wider than twice its distance from that edge.
    pf::ui::AnnotationPtr leftmost;
    double leftX = 1e9;
    for (const auto& a : mapView->annotations()) {
        const double x = mapView->convertCoordinateToPoint(a->coordinate).x;
        if (x >= 0 && x < leftX) leftX = x, leftmost = a;
    }
    ASSERT_TRUE(leftmost);
    ASSERT_LT(leftX, 150);
    mapView->selectAnnotation(leftmost);
    ASSERT_TRUE(tap("我的位置"));
    settle();
    ASSERT_EQ(named(mapView, "bubbleTitle").size(), 1u);
    for (const auto& bubble : named(mapView, "bubbleTitle")) {
        const auto plate = bubble->superview();
        ASSERT_TRUE(plate);
        EXPECT_GE(plate->frame().x(), 0);
        EXPECT_LE(plate->frame().maxX(), mapView->bounds().width());
    }
}

// The map button flips the list over to the nearby map (0.6 s, from the right, after half a second), which shows
// the branches around the handset; the list button flips back (from the left).
TEST_F(BranchList, TheMapButtonFlipsToTheNearbyMapAndTheListButtonBack) {
    auto list = open<BranchesViewController>();
    const auto flips = [&](const std::string& type) {
        long n = 0;
        for (const auto& a : list->view()->layer().history()) n += a.type == type && a.duration == 0.6;
        return n;
    };
    ASSERT_TRUE(tap("附近网点"));
    settle();
    loop_->advance(0.6);
    EXPECT_EQ(flips("flipFromRight"), 1);
    EXPECT_EQ(list->title(), "附近网点");
    auto mapView = shownMap();
    ASSERT_TRUE(mapView);
    EXPECT_FALSE(mapView->annotations().empty()) << "the branches around the handset";
    ASSERT_TRUE(tap("列表"));
    settle();
    EXPECT_EQ(flips("flipFromLeft"), 1);
    EXPECT_EQ(list->title(), "网点");
    EXPECT_FALSE(shownMap());
}

TEST_F(BranchList, TheSearchFieldShowsTheSearchHistoryWhileEdited) {
    open<BranchesViewController>();
    ASSERT_TRUE(tap("请输入网点关键字"));
    EXPECT_TRUE(shows("没有搜索历史"));
    EXPECT_FALSE(tap("白湾客服中心")) << "the history covers the list";
    ASSERT_TRUE(pf::ui::Driver().pressReturn());
    settle();
    EXPECT_FALSE(shows("没有搜索历史"));
    EXPECT_TRUE(shows("白湾客服中心"));

    TownpassPlartform::saveSetting(kCardNumHistoryKey, pf::Array{"3104000000000002", "3104000000000001"});
    ASSERT_TRUE(tap("请输入网点关键字"));
    EXPECT_TRUE(shows("3104000000000002"));
    EXPECT_TRUE(shows("3104000000000001"));
    const auto sent = sentCount("ser.offices.bytag");
    ASSERT_TRUE(pf::ui::Driver().selectRow("清除搜索历史"));
    settle();
    EXPECT_EQ(sentCount("ser.offices.bytag"), sent) << "a history row only loses its highlight";
    EXPECT_EQ(TownpassPlartform::setting(kCardNumHistoryKey).size(), 2u);
}

using BranchRoute = BranchFixture;

// Without the user's position the route says what it waits for, asks again every half second, and draws once a
// position comes. The map hides its scale, puts its compass low on the left and follows the user.
TEST_F(BranchRoute, WithoutAPositionTheRouteSaysWhatIsMissing) {
    sharedState().currentUserLocation.reset();
    auto route = open<BranchRouteViewController>({"灯塔营业厅", {24.5494, 119.6091}, RouteType::Walking});
    ASSERT_TRUE(route);
    auto mapView = shownMap();
    ASSERT_TRUE(mapView);
    EXPECT_TRUE(shows("暂时无法获取您的位置"));
    EXPECT_FALSE(shows("网络不太顺畅"));
    EXPECT_FALSE(shows("上一条")) << "a walk has no transit panel, while waiting too";
    EXPECT_FALSE(mapView->showsScale());
    EXPECT_EQ(mapView->userTrackingMode(), pf::ui::MapView::UserTrackingMode::Follow);
    ASSERT_TRUE(mapView->compassPosition());
    EXPECT_EQ(*mapView->compassPosition(), (pf::ui::Point{5, route->view()->bounds().height() - 120}));
    const auto asked = pf::location::GeoSearch::shared().routeQueries().size();
    sharedState().currentUserLocation = Coordinate{kUser.latitude, kUser.longitude};
    loop_->advance(0.6);
    settle();
    EXPECT_FALSE(shows("暂时无法获取您的位置"));
    EXPECT_EQ(pf::location::GeoSearch::shared().routeQueries().size(), asked + 1);
    EXPECT_EQ(mapView->overlays().size(), 1u);
}

TEST_F(BranchRoute, AWalkIsDrawnWithItsMarkersAndLine) {
    ASSERT_TRUE(open<BranchRouteViewController>({"灯塔营业厅", {24.5494, 119.6091}, RouteType::Walking}));
    auto mapView = shownMap();
    ASSERT_TRUE(mapView);
    // Start, end, one direction marker per step; one line.
    std::vector<int> types;
    for (const auto& a : mapView->annotations())
        if (auto r = std::dynamic_pointer_cast<RouteAnnotation>(a)) types.push_back(r->type);
    EXPECT_EQ(types, (std::vector<int>{0, 4, 1, 4}));
    EXPECT_EQ(mapView->overlays().size(), 1u);
    EXPECT_FALSE(shows("上一条")) << "no transit panel";
}

// The direction markers show the arrow's picture turned by their degree (the view itself used to be turned, the
// corners of its square standing out of its place).
TEST_F(BranchRoute, TheDirectionMarkersShowTheArrowTurned) {
    auto arrow = pf::gfx::Bitmap::make(8, 8).value();
    for (int x = 0; x < 8; ++x) std::fill_n(arrow.row(0) + 4 * x, 4, std::uint8_t{255});  // a white top edge
    pf::ui::provideNamedImage("route_direction", pf::gfx::Image(std::move(arrow)));
    ASSERT_TRUE(open<BranchRouteViewController>({"灯塔营业厅", {24.5494, 119.6091}, RouteType::Walking}));
    auto mapView = shownMap();
    ASSERT_TRUE(mapView);
    const pf::gfx::Image upright = *pf::ui::imagePixels(pf::ui::imageNamed("route_direction"));
    int turned = 0;
    for (const auto& a : mapView->annotations()) {
        auto r = std::dynamic_pointer_cast<RouteAnnotation>(a);
        if (!r || r->type != 4) continue;
        auto v = mapView->viewFor(a);
        ASSERT_TRUE(v);
        EXPECT_TRUE(v->transform().isIdentity());
        const pf::gfx::Image* shown = pf::ui::imagePixels(v->image());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->bitmap().pixels, imageRotatedByDegrees(upright, r->degree).value().bitmap().pixels) << r->degree;
        if (r->degree % 360 != 0) ++turned;
    }
    EXPECT_GT(turned, 0) << "a marker that is turned";
}

TEST_F(BranchRoute, TransitRoutesArePagedAndTooCloseIsSaid) {
    auto route = open<BranchRouteViewController>({"灯塔营业厅", {24.5494, 119.6091}, RouteType::Bus});
    ASSERT_TRUE(route);
    const auto query = pf::location::GeoSearch::shared().routeQueries().back();
    EXPECT_EQ(query.city, "白湾市");
    EXPECT_EQ(query.policy, 6);
    // The summary of the route shown, the pager's dot on it; a tap on the pager turns nothing.
    const auto summary = [&] {
        const auto labels = named(route->view(), "lineInfoLabel");
        return labels.size() == 1 ? std::dynamic_pointer_cast<pf::ui::Label>(labels[0])->text() : std::string();
    };
    EXPECT_EQ(summary().rfind("12路      1/2\n", 0), 0u);
    EXPECT_TRUE(shows("page: 1/2"));
    const auto pager = named(route->view(), "routePager");
    ASSERT_EQ(pager.size(), 1u);
    EXPECT_FALSE(std::dynamic_pointer_cast<pf::ui::Control>(pager[0])->isEnabled());
    ASSERT_TRUE(tap("下一条"));
    EXPECT_EQ(summary().rfind("31路      2/2\n", 0), 0u);
    EXPECT_TRUE(shows("page: 2/2"));
    ASSERT_TRUE(tap("下一条"));  // the last route: nothing
    EXPECT_TRUE(shows("page: 2/2"));
    ASSERT_TRUE(tap("上一条"));
    EXPECT_TRUE(shows("page: 1/2"));
    ASSERT_TRUE(tap("上一条"));  // the first: nothing
    EXPECT_EQ(summary().rfind("12路      1/2\n", 0), 0u);
    // Expanded, the panel lists the route's steps, a ride with the bus picture; collapsed, it hides them.
    ASSERT_TRUE(tap("线路详情"));
    const auto steps = named(route->view(), "routeRowText");
    ASSERT_FALSE(steps.empty());
    bool ride = false;
    for (const auto& step : steps)
        if (std::dynamic_pointer_cast<pf::ui::Label>(step)->text().find("12路") != std::string::npos)
            for (const auto& v : step->superview()->subviews())
                if (auto picture = std::dynamic_pointer_cast<pf::ui::ImageView>(v))
                    ride = ride || (picture->image() && picture->image()->name == "bus_line_item_bus");
    EXPECT_TRUE(ride) << screenText();
    ASSERT_TRUE(tap("收起详情"));
    EXPECT_FALSE(shows(std::dynamic_pointer_cast<pf::ui::Label>(steps.front())->text()));

    open<BranchRouteViewController>({"近处", {kUser.latitude + 0.001, kUser.longitude}, RouteType::Subway});
    EXPECT_EQ(alertText(), "起点终点太近啦，推荐您试试步行路线");
    EXPECT_FALSE(shows("上一条")) << "a subway route keeps the transit panel hidden";
}

// The transit panel leaves the route's start in sight and its buttons in reach, upright and turned, collapsed and
// expanded. Faults mended: turned, the panel kept its parts where they lay upright and, expanded, rose higher than
// the low screen, its buttons under the bar; and the route was fitted to the whole map, its start under the panel.
TEST_F(BranchRoute, ThePanelLeavesTheStartInSightAndItsButtonsInReachTurned) {
    auto route = open<BranchRouteViewController>({"灯塔营业厅", {24.5494, 119.6091}, RouteType::Bus});
    ASSERT_TRUE(route);
    auto mapView = shownMap();
    ASSERT_TRUE(mapView);
    auto summary = namedIn(route->view(), "lineInfoLabel");
    ASSERT_TRUE(summary);
    const auto panel = summary->superview();
    const auto startClear = [&](const char* state) {
        for (const auto& a : mapView->annotations())
            if (auto r = std::dynamic_pointer_cast<RouteAnnotation>(a); r && r->type == 0) {
                auto v = mapView->viewFor(a);
                ASSERT_TRUE(v) << state;
                const pf::ui::Rect marker = v->frameInWindow();
                EXPECT_FALSE(marker.intersects(panel->frameInWindow())) << state << ": the start under the panel";
                EXPECT_TRUE(window_->bounds().contains(marker.center())) << state << ": the start off the screen";
            }
    };
    for (const auto orientation : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft}) {
        (void)turn(orientation);
        const char* state = orientation == pf::ui::DeviceOrientation::Portrait ? "upright" : "turned";
        SCOPED_TRACE(state);
        startClear(state);
        ASSERT_TRUE(tap("下一条"));
        ASSERT_TRUE(tap("上一条"));
        ASSERT_TRUE(tap("线路详情"));
        EXPECT_GE(panel->frameInWindow().y(), route->view()->frameInWindow().y() + 84 - 0.5)
            << "the expanded panel reaches over the ends";
        startClear(state);
        ASSERT_TRUE(tap("收起详情"));
    }
}

TEST_F(BranchRoute, AStartSearchedByNameIsChosenFromThePlacesFound) {
    pf::location::GeoSearch::shared().scriptPlaces(
        "火车站", {pf::location::SearchError::None, {{"白湾火车站", {24.5058, 119.5994}, pf::location::PlaceKind::BusStop}}});
    ASSERT_TRUE(open<BranchRouteViewController>({"灯塔营业厅", {24.5494, 119.6091}, RouteType::Walking}));
    ASSERT_TRUE(type("startTF", "火车站"));
    ASSERT_TRUE(pf::ui::Driver().pressReturn());
    settle();
    EXPECT_TRUE(shows("白湾火车站(公交站)")) << "the start choices";
    ASSERT_TRUE(pf::ui::Driver().selectRow("白湾火车站(公交站)"));
    settle();
    EXPECT_FALSE(shows("白湾火车站(公交站)")) << "the choices have gone";
    EXPECT_TRUE(shows("field 输入起点: 白湾火车站")) << screenText();
    const auto query = pf::location::GeoSearch::shared().routeQueries().back();
    ASSERT_TRUE(query.start.point);
    EXPECT_EQ(*query.start.point, (pf::location::Coordinate{24.5058, 119.5994}));
}

}  // namespace
}  // namespace Townpass::branches

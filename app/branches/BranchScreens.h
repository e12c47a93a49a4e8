// The service branches: the list with its keyword search and three-column filter (the action codes SERVICEOFFICE,
// ADVANCESEROFF, TOPUPSEROFF, TRANSSEROFF; the order list's branch link) or the user's favourite branches, a
// branch's detail, the map (the branches around its centre as it moves and zooms, or points handed in: a branch,
// a merchant), the route to a branch (walking, driving, transit) and the bus guide.
#pragma once

#include <memory>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/ZRComBoxView.h"
#include "app/branches/BranchMethods.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/ui/controls.h"
#include "platform/ui/map_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::branches {

class NearbyViewController;

// ---- the list

class BranchesViewController : public TNViewController,
                               public PagedListScreen<Branch>,
                               public pf::ui::TextFieldDelegate,
                               public ZRComBoxViewDelegate {
public:
    using Input = BranchListInput;
    BranchesViewController() : BranchesViewController(Input{}) {}
    explicit BranchesViewController(Input input);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Favourites: the offer of the nearby branches; search results: the reload text without its button;
    // otherwise the default.
    std::optional<EmptyTableContent> emptyTableContent() override;

    // The map's bubble: the branch detail to push.
    void paopaoViewPressedAndNeedPushVC(const pf::ui::ViewControllerPtr& detail);

    void selectAtIndex(long index, ZRComBoxView& box) override;
    bool textFieldShouldReturn(pf::ui::TextField& field) override;
    void textFieldDidBeginEditing(pf::ui::TextField& field) override;
    void textFieldDidEndEditing(pf::ui::TextField& field) override;

    // What the opener handed: the service the list opens filtered by, and whether it lists the favourites.
    const Input& input() const { return input_; }

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const Branch& branch, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const Branch& branch, const pf::ui::IndexPath& ip) override;

private:
    // While the search field is edited a table over the list shows the search history: the searched card numbers
    // kept by the prize-winner search, newest first, then "清除搜索历史"; or "没有搜索历史". A tap on one of these
    // rows only takes its highlight away (the branch search keeps no history of its own).
    class SearchHistory : public PagedListScreen<std::string> {
    public:
        SearchHistory() : PagedListScreen(0, Paging::OnePage) {}
        void attach(std::shared_ptr<pf::ui::TableView> table, const std::shared_ptr<SearchHistory>& self) {
            attachTable(std::move(table), self);
        }

    protected:
        pf::ui::TableViewCellPtr cellFor(pf::ui::TableView&, const std::string& row, const pf::ui::IndexPath&) override;
        void didSelect(pf::ui::TableView& table, const std::string&, const pf::ui::IndexPath& ip) override;
    };

    std::shared_ptr<ZRComBoxView> makeBox(long column, const pf::Array& titles, double x, double width);
    // The first page: shown anew the first time, refreshed after.
    void loadFirstPage();
    // Empties the list and asks for its first page for the current filter and keyword.
    void reloadFromFirstPage();
    void requestPage(long page, PagedList<Branch>::Completion done);
    void showSearchHistory(bool shown);
    // The map in place of the list, and back.
    void showMapView();
    void listPressed();
    // Column 1 shows the row of `serviceType` (without reporting a choice).
    void showServicePreset();

    // Favourites mode (`isFav`): the personal centre's 收藏网点 opens it.
    const Input input_;
    std::string serviceType_;  // "tagValBusi"; "" all
    bool isSearch_ = false;  // the last request had a keyword
    std::string category_;  // "tagValCate"
    std::string distance_;  // "tagValNb", metres
    bool shown_ = false;
    std::vector<Category> categoryArray_;
    std::vector<std::string> serviceTypeArray_, distanceArray_;
    std::shared_ptr<pf::ui::TextField> searchBar_;
    std::shared_ptr<ZRComBoxView> categoryBox_, serviceBox_, distanceBox_;
    std::shared_ptr<SearchHistory> history_;
    std::shared_ptr<NearbyViewController> nearbyVC_;
    // The list's own views, hidden while the map shows over them (a person sees the map alone).
    std::vector<pf::ui::ViewPtr> underMap_;
    pf::ui::BarButtonItemPtr leftBarButtonItem_;
};

// ---- the detail

class BranchDetailViewController : public TNViewController, public DetailScreen {
public:
    struct Input {
        std::string branchID;
    };
    BranchDetailViewController() = default;
    explicit BranchDetailViewController(Input given) : input_(std::move(given)) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // What the opener handed: the branch shown.
    const Input& input() const { return input_; }

protected:
    void fillDetail(DetailView& detail) override;

private:
    void requestBranchDetails();
    // The map of the branch, and the four routes.
    void showLocation();
    void showRoute(RouteType type);
    void callPressed();

    const Input input_{};
    std::optional<BranchDetail> dataDict_;
};

// ---- the map

class NearbyViewController : public TNViewController, public pf::ui::MapViewDelegate {
public:
    using Input = MapPointsInput;
    NearbyViewController() = default;
    explicit NearbyViewController(Input given)
        : isNearby_(given.isNearby), dataArray_(std::move(given.points)), title_(std::move(given.title)) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    bool givenPoints() const { return title_ == "网点地图" || title_ == "商家地图"; }
    // The list the nearby map is shown in, which a bubble's branch is pushed from.
    void setDelegate(std::weak_ptr<BranchesViewController> list) { delegate_ = std::move(list); }
    void requestBranchesData();
    void addAnnotations();
    void myLocationPressed();
    void bubblePressed(const pf::ui::AnnotationPtr& annotation);

    void regionDidChange(pf::ui::MapView&, bool) override { requestBranchesData(); }
    void didSelectAnnotation(pf::ui::MapView& map, const pf::ui::AnnotationPtr& a) override;
    pf::ui::AnnotationViewPtr viewForAnnotation(pf::ui::MapView&, const pf::ui::AnnotationPtr& a) override;

private:
    void appear();
    bool isNearby_ = false;
    std::vector<MapPoint> dataArray_;
    std::string category_;
    std::shared_ptr<pf::ui::MapView> mapView_;
    std::shared_ptr<pf::ui::Label> locationHint_;  // nearby: shown while the user's position is unknown
    std::weak_ptr<BranchesViewController> delegate_;
    std::map<std::string, MapPoint> idDict_;  // name + address -> point
    std::optional<pf::location::Coordinate> currentShopLocation_;
    int requestCount_ = 0;  // nearby requests sent
    bool tearDown_ = true;
    bool requesting_ = false;
    bool regionAroundUser_ = false;  // nearby: the map has been placed around the user since it appeared
    NearbyThrottle throttle_;
    std::set<std::string> shownKeys_;
    std::string title_;
    pf::Subscription locationUpdates_;
    pf::ScheduledTask retry_;
};

// ---- the route

// A row of the route's table: a start choice, or a step of the transit route shown with its picture (a ride or a
// walk).
struct RouteRow {
    std::string text;
    std::string picture;
};

class BranchRouteViewController : public TNViewController,
                                  public PagedListScreen<RouteRow>,
                                  public pf::ui::MapViewDelegate,
                                  public pf::ui::TextFieldDelegate {
public:
    struct Input {
        std::string title;  // the branch's name
        pf::location::Coordinate destCoordinate;
        RouteType routeType = RouteType::Walking;
    };
    BranchRouteViewController() : BranchRouteViewController(Input{}) {}
    explicit BranchRouteViewController(Input given) : PagedListScreen(0, Paging::OnePage), input_(std::move(given)) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The table lists route steps or start choices; an empty one is no failure to report.
    bool skipsEmptyTableCheck() const override { return true; }

    // Asks for the route; without the user's position it says so and asks again shortly.
    void drawRoute();
    void searchPressed();
    void lineDetailPressed();
    void previousPressed();
    void nextPressed();
    void updateLineInfo();
    void showBusGuide();

    void textFieldDidBeginEditing(pf::ui::TextField& field) override;
    void textFieldDidEndEditing(pf::ui::TextField& field) override;
    bool textFieldShouldReturn(pf::ui::TextField& field) override;
    pf::ui::AnnotationViewPtr viewForAnnotation(pf::ui::MapView&, const pf::ui::AnnotationPtr& a) override;
    std::optional<pf::ui::OverlayStyle> styleForOverlay(pf::ui::MapView&, const pf::ui::PolylinePtr&) override;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const RouteRow& row, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const RouteRow&, const pf::ui::IndexPath& ip) override;

private:
    // The table's rows for its role: "我的位置" and the places found, or the steps of the route shown.
    void showRows();
    const Input input_{};
    pf::location::Coordinate startLocation_;
    std::vector<TransitSummary> busLineArray_;
    std::vector<pf::location::Place> searchArray_;  // after "我的位置" (row 0)
    std::size_t currentIndex_ = 0;
    bool searching_ = false;  // the table shows start choices
    std::shared_ptr<pf::ui::MapView> mapView_;
    std::shared_ptr<pf::ui::TextField> startTF_;
    std::shared_ptr<pf::ui::Label> destinationLabel_, lineInfoLabel_;
    std::shared_ptr<pf::ui::Label> locationHint_;  // shown while the user's position is unknown
    std::shared_ptr<pf::ui::View> lineInfoView_;
    std::shared_ptr<pf::ui::PageControl> pageControl_;
    std::shared_ptr<pf::ui::Button> detailButton_, previousButton_, nextButton_;

    void routeAnswered(const pf::location::RouteAnswer& answer);
    void placesAnswered(const pf::location::PlaceAnswer& answer);
    void drawTransitRoute();
    void showChoicesLayout();
    void showStepsLayout();
    // The panel's parts laid out for the view's bounds and the panel's state (see RouteScreen.cpp).
    void layOutPanel();
    // The route shown, fitted into the part of the map that neither the ends nor the panel cover.
    void fitShownRoute();
    double panelHeight_ = 0;
    std::vector<pf::ui::Coordinate> shownLine_;
    pf::ui::Rect fittedInto_;
    pf::location::RouteAnswer lastTransit_;
    pf::Subscription locationUpdates_;
    pf::ScheduledTask retry_;
};

// An annotation of the route: 0 start, 1 end, 2 bus, 3 rail, 4 direction, 5 waypoint; its picture turned by degree.
class RouteAnnotation : public pf::ui::Annotation {
public:
    int type = 0;
    int degree = 0;
};

// ---- the bus guide

class BusGuideViewController : public pf::ui::ViewController {
public:
    void loadView() override;
    void viewDidLoad() override;
    void buttonPressed();

private:
    std::shared_ptr<pf::ui::ScrollView> scrollView_;
};

// The branch screens and their action codes: SERVICEOFFICE (a branch's detail by the link's identifier, else every
// branch), ADVANCESEROFF and TOPUPSEROFF (the same for cash top-up), TRANSSEROFF (the card sale branches).
void registerBranches(Townpass::Routes& routes);

}  // namespace Townpass::branches

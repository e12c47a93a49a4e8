// The branch list: keyword, three filter columns, pages of 15, favourites, and the map in its place.
#include <cstdio>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/Classes/Tools/Theme.h"
#include "app/branches/BranchLayout.h"
#include "app/branches/BranchScreens.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"

namespace Townpass::branches {
namespace {

// Height of the filter strip. The boxes use it for their frames and the table for its top edge, so
// the two stay flush.
constexpr double kMenuHeight = 40;

// "%lf" prints six decimals, so 30.5 goes out as "30.500000".
std::string coordinateText(double degrees) {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", degrees);
    return text;
}

}  // namespace

// The paging mode is read from the parameter because the base is built before input_ exists.
// Favourites come as one page and need no page size.
BranchesViewController::BranchesViewController(Input input)
    : PagedListScreen(0, input.isFav ? Paging::OnePage : Paging::Pages),
      input_(input),
      serviceType_(std::move(input.serviceType)) {
    // The list asks for the page its rows reach: a short page is asked again and its rows take their place anew.
    if (!input_.isFav) list().setPageSize(kBranchPageSize);
}

void BranchesViewController::loadView() {
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(pf::ui::Color::white());
    auto table = attachTable(screenTable(), pf::retained(this));
    root->addSubview(table);
    // Layout can run with the search field, history table and boxes still null, and in favourites
    // mode they stay null, so each is tested first.
    root->setLayout([this](pf::ui::View& view) {
        const double top = input_.isFav ? 0 : kMenuHeight;
        const double width = view.bounds().width();
        tableView()->setFrame({0, top, width, view.bounds().height() - top});
        if (history_) history_->tableView()->setFrame(tableView()->frame());
        // The search field and the three filter columns follow the screen's width when the device turns.
        if (searchBar_) searchBar_->setFrame({0, 0, width - 100, 30});
        const double third = width / 3;
        if (categoryBox_) categoryBox_->setFrame({0, 0, third, kMenuHeight});
        if (serviceBox_) serviceBox_->setFrame({third, 0, third, kMenuHeight});
        if (distanceBox_) distanceBox_->setFrame({2 * third, 0, width - 2 * third, kMenuHeight});
        // The map covers the whole view, filter strip included. Asking isViewLoaded() first keeps
        // a layout pass from loading the map's view too early.
        if (nearbyVC_ && nearbyVC_->isViewLoaded()) nearbyVC_->view()->setFrame(view.bounds());
    });
    setView(root);
}

// Builds one filter column. The box gets its titles, images, parent view and height before
// defaultSettings() runs. The drop-down is 40 high per title and at least one row: five distances
// give 200, no titles give 40.
std::shared_ptr<ZRComBoxView> BranchesViewController::makeBox(long column, const pf::Array& titles, double x,
                                                               double width) {
    auto box = std::make_shared<ZRComBoxView>(pf::ui::Rect{x, 0, width, kMenuHeight});
    box->titlesList = titles;
    box->arrowImgName = "arrow_down_black";
    box->upArrowImgName = "arrow_up_black";
    box->supView = view();
    box->tableHeight = 40.0 * static_cast<double>(std::max<std::size_t>(1, titles.size()));
    box->delegate = pf::retained(this);
    box->setBackgroundColor(pf::ui::Color::white());
    box->setTag(100 + column);
    view()->addSubview(box);
    box->defaultSettings();
    // Only the service column can lack titles: the categories fall back to a built-in list and the
    // distances are fixed.
    if (titles.empty()) box->setTitle(column == 1 ? "全部服务" : "");
    return box;
}

// Favourites mode returns early, so searchBar_, history_ and the three boxes stay null there.
// Methods shared by both modes must test them before use.
void BranchesViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    if (input_.isFav) {
        setTitle("收藏网点");
        return;
    }
    setTitle("网点");
    searchBar_ = std::make_shared<pf::ui::TextField>(pf::ui::Rect{0, 0, view()->bounds().width() - 100, 30});
    searchBar_->setPlaceholder("请输入网点关键字");
    searchBar_->setBorderStyle(pf::ui::BorderStyle::RoundedRect);
    searchBar_->setReturnKeyType(pf::ui::ReturnKeyType::Search);
    searchBar_->setBackgroundColor(pf::ui::Color::white());
    searchBar_->setDelegate(pf::retained(this));
    navigationItem().setTitleView(searchBar_);
    history_ = std::make_shared<SearchHistory>();
    auto historyTable = std::make_shared<pf::ui::TableView>(tableView()->frame());
    historyTable->setBackgroundColor(pf::ui::Color::white());
    historyTable->setHidden(true);
    history_->attach(historyTable, history_);
    view()->addSubview(historyTable);

    // These arrays are kept beside the titles shown because selectAtIndex() turns a row number
    // back into a code or name through them. Their order must match the titles.
    categoryArray_ = branchCategories(sharedState().serviceList);
    serviceTypeArray_ = branchServiceNames(TownpassPlartform::setting(kServiceTypeKey));
    distanceArray_ = kBranchDistances;
    pf::Array categories, services, distances;
    for (const auto& [code, name] : categoryArray_) categories.emplace_back(name);
    for (const auto& name : serviceTypeArray_) services.emplace_back(name);
    for (const auto& name : distanceArray_) distances.emplace_back(name);
    const double third = view()->bounds().width() / 3;
    categoryBox_ = makeBox(0, categories, 0, third);
    serviceBox_ = makeBox(1, services, third, third);
    distanceBox_ = makeBox(2, distances, 2 * third, view()->bounds().width() - 2 * third);
    // The weak binding keeps the button from holding the controller whose navigation item holds
    // the button.
    navigationItem().setRightBarButtonItem(
        barImageItem("nearby_item", "附近网点", pf::weakBind(this, &BranchesViewController::showMapView)));
}

// Favourites are asked for again on every appearance, so a change made on a pushed screen shows on
// return. The full list keeps its rows.
void BranchesViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    checkLocationService();
    if (input_.isFav) loadFirstPage();
    if (searchBar_) searchBar_->resignFirstResponder();
}

void BranchesViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    if (input_.isFav) {
        setTitle("收藏网点");
        navigationItem().setRightBarButtonItem(nullptr);
    } else if (title() != "附近网点") {
        // The title doubles as the mode flag: showMapView() sets "附近网点" and listPressed() sets
        // "网点" back. While the map is up, the search field must stay hidden, so this branch is
        // skipped.
        if (searchBar_) searchBar_->setHidden(false);
        showServicePreset();
    }
    // Loads only when there are no rows and no request is under way. Coming back from a detail
    // therefore keeps the rows and pages already loaded.
    if (!input_.isFav && rows().empty() && list().state() == ListState::Idle) loadFirstPage();
}

void BranchesViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    if (searchBar_) {
        searchBar_->resignFirstResponder();
    }
    closeComboBoxesIn(*view(), 0.1);
}

// Changes only the box's title; the filter itself is serviceType_, which requestPage() sends. With
// no type set, the first title shows, and a type that matches no stored name leaves the title as
// it was.
void BranchesViewController::showServicePreset() {
    if (!serviceBox_) return;
    if (serviceType_.empty()) {
        if (!serviceTypeArray_.empty()) serviceBox_->setTitle(serviceTypeArray_.front());
        return;
    }
    for (const auto& name : serviceTypeArray_)
        if (name == serviceType_) return serviceBox_->setTitle(name);
}

// The first call must go through show(), which gives the list its page source. Later calls can
// refresh() with the source already in place.
void BranchesViewController::loadFirstPage() {
    if (!shown_) return reloadFromFirstPage();
    list().refresh();
}

void BranchesViewController::reloadFromFirstPage() {
    shown_ = true;
    // The source captures no filter values. requestPage() reads them from the members for each
    // page, so they must be set before this is called. The weak wrapper keeps the list from
    // holding its own controller.
    list().show(pf::weakly(this, [](BranchesViewController& self, long page, PagedList<Branch>::Completion done) {
        self.requestPage(page, std::move(done));
    }));
}

void BranchesViewController::requestPage(long page, PagedList<Branch>::Completion done) {
    // Records whether this request carries a keyword, so the empty table's text fits the request
    // sent and not what is typed afterwards.
    isSearch_ = searchBar_ && !searchBar_->text().empty();
    auto arrived = [done](BranchesViewController& self, pf::Result<std::vector<Branch>> rowsOfPage) {
        // The page is handed over first because the separator style depends on the rows it leaves
        // behind.
        done(std::move(rowsOfPage));
        self.tableView()->setSeparatorStyle(self.rows().empty() ? pf::ui::SeparatorStyle::None
                                                                : pf::ui::SeparatorStyle::SingleLine);
    };
    if (input_.isFav) {
        (void)call<FavouriteBranches>(*this, {}, {}, [arrived](BranchesViewController& self, CallResult<FavouriteBranches> r) {
            arrived(self, pageFrom(std::move(r)));
        });
        return;
    }
    // The position is read anew for each page. An empty distance, service or category means that
    // column does not filter.
    const auto position = positionOrCityDefault();
    BranchList::Request request{coordinateText(position.latitude), coordinateText(position.longitude),
                                std::to_string(page), searchBar_ ? searchBar_->text() : std::string(),
                                distance_, serviceType_, category_};
    (void)call<BranchList>(*this, request, {}, [arrived](BranchesViewController& self, CallResult<BranchList> r) {
        arrived(self, pageFrom(std::move(r)));
    });
}

// An empty favourites table offers a button that pushes a full list, and an empty search gets the
// default text. An empty list without a keyword returns none, leaving the choice to the caller.
std::optional<EmptyTableContent> BranchesViewController::emptyTableContent() {
    if (input_.isFav) {
        return EmptyTableContent{"亲，还没有收藏附近的网点哦", "查看附近网点 >",
                                 pf::weakly(this, [](BranchesViewController& favourites) {
                                     push<BranchesViewController>(pf::retained(&favourites), {});  // every branch
                                 })};
    }
    if (isSearch_) return EmptyTableContent{.text = kReloaderDefaultText};
    return std::nullopt;
}

pf::ui::TableViewCellPtr BranchesViewController::cellFor(pf::ui::TableView& table, const Branch& b,
                                                         const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>("VEXLOBranchCell");
    cell->setAccessoryType(pf::ui::CellAccessory::DisclosureIndicator);
    // A table not laid out yet has width 0, so the screen's width stands in. At 390 the name spans
    // 15 to 295 and the distance 295 to 360, which leaves 30 for the disclosure arrow.
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    auto add = [&](std::shared_ptr<pf::ui::Label> label) {
        cell->contentView()->addSubview(label);
        return label;
    };
    add(themeLabel("nameLabel", {15, 8, w - 110, 22}, b.name, 16, themeColor()));
    auto dis = add(themeLabel("distanceLabel", {w - 95, 8, 65, 22}, branchDistanceText(b.dis), 13, pf::ui::Color::gray()));
    dis->setTag(6);
    dis->setTextAlignment(pf::ui::TextAlignment::Right);
    add(themeLabel("serviceTypeLabel", {15, 32, w - 45, 20}, b.serviceDetails, 13));
    add(themeLabel("workTimeLabel", {15, 54, w - 45, 20}, b.businessHours, 13));
    add(themeLabel("phoneLabel", {15, 76, w - 45, 20}, "联系电话：" + b.telephone, 13));
    return cell;
}

void BranchesViewController::didSelect(pf::ui::TableView& table, const Branch& branch, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, false);
    push<BranchDetailViewController>(pf::retained(this), {branch.id});
}

// ---- the search history

pf::ui::TableViewCellPtr BranchesViewController::SearchHistory::cellFor(pf::ui::TableView&, const std::string& row,
                                                                        const pf::ui::IndexPath&) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "SearchHistory");
    cell->textLabel()->setText(row);
    return cell;
}

void BranchesViewController::SearchHistory::didSelect(pf::ui::TableView& table, const std::string&,
                                                      const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
}

// Rebuilds the rows from the settings at each showing and skips entries that are not text. The
// last row is a footer chosen by whether anything was kept: two kept entries give three rows, none
// gives one.
void BranchesViewController::showSearchHistory(bool shown) {
    if (!history_) return;
    if (shown) {
        std::vector<std::string> rows;
        for (const auto& kept : TownpassPlartform::setting(kCardNumHistoryKey))
            if (kept.isString()) rows.push_back(kept.asString());
        rows.push_back(rows.empty() ? "没有搜索历史" : "清除搜索历史");
        history_->list().setRows(std::move(rows));
    }
    history_->tableView()->setHidden(!shown);
}

// Finds the column by comparing the box's address. Row 0 means "all" and, like a row out of range,
// is stored as "". Category row 1 of the built-in list stores the code "2", a service row stores
// its name, and distance row 1 stores "500". The list then restarts at page one, since pages of
// the old filter no longer fit.
void BranchesViewController::selectAtIndex(long index, ZRComBoxView& box) {
    if (&box == categoryBox_.get()) {
        category_ = index > 0 && index < static_cast<long>(categoryArray_.size())
                       ? categoryArray_[static_cast<std::size_t>(index)].first
                       : std::string();
    } else if (&box == serviceBox_.get()) {
        serviceType_ = index > 0 && index < static_cast<long>(serviceTypeArray_.size())
                          ? serviceTypeArray_[static_cast<std::size_t>(index)]
                          : std::string();
    } else {
        distance_ = distanceFilterValue(distanceArray_, index);
    }
    reloadFromFirstPage();
}

bool BranchesViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    field.resignFirstResponder();
    // Giving up the focus has already run textFieldDidEndEditing(), so reloading here for an empty
    // field would send the same request twice.
    if (!field.text().empty()) reloadFromFirstPage();  // an empty field has asked when its edit ended
    return true;
}

void BranchesViewController::textFieldDidBeginEditing(pf::ui::TextField&) { showSearchHistory(true); }

// Ending the edit with text left does not reload by itself, but requestPage() still reads that
// text for the next page or filter change.
void BranchesViewController::textFieldDidEndEditing(pf::ui::TextField& field) {
    showSearchHistory(false);
    if (field.text().empty()) reloadFromFirstPage();
}

// Puts the map over the list as a child controller. The list's table and filters stay loaded
// underneath, so listPressed() can bring them back as they were.
void BranchesViewController::showMapView() {
    setTitle("附近网点");
    navigationItem().setTitleView(nullptr);
    // Kept before it is cleared, because listPressed() puts this same item back.
    leftBarButtonItem_ = navigationItem().leftBarButtonItem();
    navigationItem().setLeftBarButtonItem(nullptr);
    if (searchBar_) {
        searchBar_->resignFirstResponder();
        searchBar_->setHidden(true);
    }
    closeComboBoxesIn(*view(), 0.1);
    nearbyVC_ = std::make_shared<NearbyViewController>(NearbyViewController::Input{{}, "附近网点", true});
    nearbyVC_->setDelegate(pf::retained(this));
    addChildViewController(nearbyVC_);
    nearbyVC_->view()->setFrame(view()->bounds());
    view()->addSubview(nearbyVC_->view());
    // The child joins a screen that is already visible, so its appearance callbacks are sent by
    // hand. The branches are requested only after its view has a frame and is in place.
    nearbyVC_->beginAppearanceTransition(true, false);
    nearbyVC_->endAppearanceTransition();
    Animations::flipFromRightForView(view(), 0.6, false);
    nearbyVC_->requestBranchesData();
    navigationItem().setRightBarButtonItem(
        barImageItem("icon-list", "列表", pf::weakBind(this, &BranchesViewController::listPressed)));
}

// Undoes showMapView() in the same terms: title, bar items and search field return, and the child
// gets its disappearance calls around the removal of its view.
void BranchesViewController::listPressed() {
    setTitle("网点");
    navigationItem().setLeftBarButtonItem(leftBarButtonItem_);
    navigationItem().setTitleView(searchBar_);
    if (searchBar_) searchBar_->setHidden(false);
    Animations::flipFromLeftForView(view(), 0.6, false);
    if (nearbyVC_) {
        nearbyVC_->beginAppearanceTransition(false, false);
        nearbyVC_->view()->removeFromSuperview();
        nearbyVC_->endAppearanceTransition();
        nearbyVC_->removeFromParentViewController();
        // Dropping the controller makes the layout closure skip it, and the next showMapView()
        // builds a new map.
        nearbyVC_.reset();
    }
    navigationItem().setRightBarButtonItem(
        barImageItem("nearby_item", "附近网点", pf::weakBind(this, &BranchesViewController::showMapView)));
    showServicePreset();
}

// The map runs as a child here, so the detail it offers is pushed on this screen's navigation
// stack. Without a navigation controller nothing happens.
void BranchesViewController::paopaoViewPressedAndNeedPushVC(const pf::ui::ViewControllerPtr& detail) {
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

}  // namespace Townpass::branches

// The branch list: keyword, three filter columns, pages of 15, favourites, and the map in its place.
#include <cstdio>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/Classes/Tools/Theme.h"
#include "app/branches/BranchLayout.h"
#include "app/branches/BranchScreens.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"

namespace Townpass::branches {
namespace {

constexpr double kMenuHeight = 40;

std::string coordinateText(double degrees) {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", degrees);
    return text;
}

}  // namespace

void BranchesViewController::loadView() {
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(pf::ui::Color::white());
    tableView = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 0, root->bounds().width(), root->bounds().height()});
    tableView->setBackgroundColor(pf::ui::Color::white());
    auto self = std::static_pointer_cast<BranchesViewController>(pf::retained(this));
    tableView->setDataSource(self);
    tableView->setDelegate(self);
    root->addSubview(tableView);
    root->setLayout([this](pf::ui::View& view) {
        const double top = isFav ? 0 : kMenuHeight;
        const double width = view.bounds().width();
        tableView->setFrame({0, top, width, view.bounds().height() - top});
        // The search field and the three filter columns follow the screen's width when the device turns.
        if (searchBar) searchBar->setFrame({0, 0, width - 100, 30});
        const double third = width / 3;
        if (categoryBox) categoryBox->setFrame({0, 0, third, kMenuHeight});
        if (serviceBox) serviceBox->setFrame({third, 0, third, kMenuHeight});
        if (distanceBox) distanceBox->setFrame({2 * third, 0, width - 2 * third, kMenuHeight});
        if (nearbyVC && nearbyVC->isViewLoaded()) nearbyVC->view()->setFrame(view.bounds());
    });
    setView(root);
}

std::shared_ptr<ZRComBoxView> BranchesViewController::makeBox(long column, const pf::Array& titles, double x,
                                                               double width) {
    auto box = std::make_shared<ZRComBoxView>(pf::ui::Rect{x, 0, width, kMenuHeight});
    box->titlesList = titles;
    box->arrowImgName = "arrow_down_black";
    box->upArrowImgName = "arrow_up_black";
    box->supView = view();
    box->tableHeight = 40.0 * static_cast<double>(std::max<std::size_t>(1, titles.size()));
    box->delegate = std::static_pointer_cast<BranchesViewController>(pf::retained(this));
    box->setBackgroundColor(pf::ui::Color::white());
    box->setTag(100 + column);
    view()->addSubview(box);
    box->defaultSettings();
    if (titles.empty()) box->setTitle(column == 1 ? "全部服务" : "");
    return box;
}

void BranchesViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    headerPullToRefresh(pf::weakBind(this, &BranchesViewController::reloadFromFirstPage), *tableView);
    footerPullToRefresh(pf::weakBind(this, &BranchesViewController::requestBranchesData), *tableView);
    if (isFav) {
        setTitle("收藏网点");
        return;
    }
    setTitle("网点");
    searchBar = std::make_shared<pf::ui::TextField>(pf::ui::Rect{0, 0, view()->bounds().width() - 100, 30});
    searchBar->setPlaceholder("请输入网点关键字");
    searchBar->setBorderStyle(pf::ui::BorderStyle::RoundedRect);
    searchBar->setReturnKeyType(pf::ui::ReturnKeyType::Search);
    searchBar->setBackgroundColor(pf::ui::Color::white());
    searchBar->setDelegate(std::static_pointer_cast<BranchesViewController>(pf::retained(this)));
    navigationItem().setTitleView(searchBar);

    categoryArray = branchCategories(sharedState().serviceList);
    serviceTypeArray = branchServiceNames(TownpassPlartform::setting(kServiceTypeKey));
    distanceArray = kBranchDistances;
    pf::Array categories, services, distances;
    for (const auto& [code, name] : categoryArray) categories.emplace_back(name);
    for (const auto& name : serviceTypeArray) services.emplace_back(name);
    for (const auto& name : distanceArray) distances.emplace_back(name);
    const double third = view()->bounds().width() / 3;
    categoryBox = makeBox(0, categories, 0, third);
    serviceBox = makeBox(1, services, third, third);
    distanceBox = makeBox(2, distances, 2 * third, view()->bounds().width() - 2 * third);
    navigationItem().setRightBarButtonItem(
        barImageItem("nearby_item", "附近网点", pf::weakBind(this, &BranchesViewController::showMapView)));
}

void BranchesViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    checkLocationService();
    if (isFav && tableView->refreshHeader()) tableView->refreshHeader()->beginRefreshing();
    if (searchBar) searchBar->resignFirstResponder();
}

void BranchesViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    if (isFav) {
        setTitle("收藏网点");
        navigationItem().setRightBarButtonItem(nullptr);
    } else if (title() != "附近网点") {
        if (searchBar) searchBar->setHidden(false);
        showServicePreset();
    }
    if ((!dataArray || dataArray->empty()) && tableView->refreshHeader() && !tableView->refreshHeader()->isRefreshing())
        tableView->refreshHeader()->beginRefreshing();
}

void BranchesViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    if (searchBar) {
        searchBar->resignFirstResponder();
    }
    closeComboBoxesIn(*view(), 0.1);
}

void BranchesViewController::showServicePreset() {
    if (!serviceBox) return;
    if (serviceType.empty()) {
        if (!serviceTypeArray.empty()) serviceBox->setTitle(serviceTypeArray.front());
        return;
    }
    for (const auto& name : serviceTypeArray)
        if (name == serviceType) return serviceBox->setTitle(name);
}

void BranchesViewController::reloadFromFirstPage() {
    dataArray.reset();
    requestBranchesData();
}

void BranchesViewController::showAllBranches() {
    serviceType.clear();
    if (dataArray) reloadFromFirstPage();
}

void BranchesViewController::requestBranchesData() {
    isSearch = searchBar && !searchBar->text().empty();
    tableView->reloadData();
    if (!dataArray || dataArray->empty()) tableView->setSeparatorStyle(pf::ui::SeparatorStyle::None);
    ++requestCount;
    auto arrived = [](BranchesViewController& self, long page, bool repeated, const std::vector<Branch>& rows) {
        if (self.isFav) self.dataArray = rows;
        else self.dataArray = mergeBranchPage(self.dataArray.value_or(std::vector<Branch>{}), page, repeated, rows);
        if (!self.dataArray->empty()) self.tableView->setSeparatorStyle(pf::ui::SeparatorStyle::SingleLine);
        self.tableView->reloadData();
    };
    if (isFav) {
        (void)call<FavouriteBranches>(*this, {}, {.refresh = tableView},
                                      [arrived](BranchesViewController& self, const CallResult<FavouriteBranches>& r) {
                                          if (r) arrived(self, 0, false, r.value());
                                      });
        return;
    }
    const auto position = positionOrCityDefault();
    const long page = branchPageNumber(dataArray ? dataArray->size() : 0);
    const bool repeated = previousPage_ == page;
    previousPage_ = page;
    BranchList::Request request{coordinateText(position.latitude), coordinateText(position.longitude),
                                std::to_string(page), searchBar ? searchBar->text() : std::string(),
                                distance, serviceType, category};
    (void)call<BranchList>(*this, request, {.refresh = tableView},
                           [arrived, page, repeated](BranchesViewController& self, const CallResult<BranchList>& r) {
                               if (r) arrived(self, page, repeated, r.value());
                           });
}

std::optional<EmptyTableContent> BranchesViewController::emptyTableContent() {
    if (isFav) {
        return EmptyTableContent{"亲，还没有收藏附近的网点哦", "查看附近网点 >",
                                 pf::weakly(this, [](BranchesViewController& favourites) {
                                     push<BranchesViewController>(pf::retained(&favourites), {});  // every branch
                                 })};
    }
    if (isSearch) return EmptyTableContent{.text = kReloaderDefaultText};
    return std::nullopt;
}

bool BranchesViewController::showsSearchHistory() const { return searchBar && searchBar->isFirstResponder(); }

std::vector<std::string> BranchesViewController::searchHistoryRows() const {
    std::vector<std::string> rows;
    for (const auto& kept : TownpassPlartform::setting(kCardNumHistoryKey))
        if (kept.isString()) rows.push_back(kept.asString());
    rows.push_back(rows.empty() ? "没有搜索历史" : "清除搜索历史");
    return rows;
}

long BranchesViewController::numberOfRows(pf::ui::TableView&, long) {
    if (showsSearchHistory()) return static_cast<long>(searchHistoryRows().size());
    return dataArray ? static_cast<long>(dataArray->size()) : 0;
}

pf::ui::TableViewCellPtr BranchesViewController::cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    if (showsSearchHistory()) {
        auto row = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "SearchHistory");
        const auto rows = searchHistoryRows();
        if (ip.row >= 0 && ip.row < static_cast<long>(rows.size())) row->textLabel()->setText(rows[static_cast<std::size_t>(ip.row)]);
        return row;
    }
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "VEXLOBranchCell");
    cell->setAccessoryType(pf::ui::CellAccessory::DisclosureIndicator);
    if (!dataArray || ip.row < 0 || ip.row >= static_cast<long>(dataArray->size())) return cell;
    const Branch& b = (*dataArray)[static_cast<std::size_t>(ip.row)];
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    auto add = [&](std::shared_ptr<pf::ui::Label> label) {
        cell->contentView()->addSubview(label);
        return label;
    };
    add(textLabel("nameLabel", {15, 8, w - 110, 22}, b.name, 16, themeColor()));
    auto dis = add(textLabel("distanceLabel", {w - 95, 8, 65, 22}, branchDistanceText(b.dis), 13, pf::ui::Color::gray()));
    dis->setTag(6);
    dis->setTextAlignment(pf::ui::TextAlignment::Right);
    add(textLabel("serviceTypeLabel", {15, 32, w - 45, 20}, b.serviceDetails, 13));
    add(textLabel("workTimeLabel", {15, 54, w - 45, 20}, b.businessHours, 13));
    add(textLabel("phoneLabel", {15, 76, w - 45, 20}, "联系电话：" + b.telephone, 13));
    return cell;
}

void BranchesViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    if (showsSearchHistory()) return table.deselectRow(ip, true);
    table.deselectRow(ip, false);
    if (!dataArray || ip.row < 0 || ip.row >= static_cast<long>(dataArray->size())) return;
    push<BranchDetailViewController>(pf::retained(this), {(*dataArray)[static_cast<std::size_t>(ip.row)].id});
}

void BranchesViewController::selectAtIndex(long index, ZRComBoxView& box) {
    if (&box == categoryBox.get()) {
        category = index > 0 && index < static_cast<long>(categoryArray.size())
                       ? categoryArray[static_cast<std::size_t>(index)].first
                       : std::string();
    } else if (&box == serviceBox.get()) {
        serviceType = index > 0 && index < static_cast<long>(serviceTypeArray.size())
                          ? serviceTypeArray[static_cast<std::size_t>(index)]
                          : std::string();
    } else {
        distance = distanceFilterValue(distanceArray, index);
    }
    reloadFromFirstPage();
}

bool BranchesViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    field.resignFirstResponder();
    if (!field.text().empty()) reloadFromFirstPage();  // an empty field has asked when its edit ended
    return true;
}

void BranchesViewController::textFieldDidBeginEditing(pf::ui::TextField&) { tableView->reloadData(); }

void BranchesViewController::textFieldDidEndEditing(pf::ui::TextField& field) {
    if (field.text().empty()) return reloadFromFirstPage();
    tableView->reloadData();
}

void BranchesViewController::showMapView() {
    setTitle("附近网点");
    navigationItem().setTitleView(nullptr);
    leftBarButtonItem_ = navigationItem().leftBarButtonItem();
    navigationItem().setLeftBarButtonItem(nullptr);
    if (searchBar) {
        searchBar->resignFirstResponder();
        searchBar->setHidden(true);
    }
    closeComboBoxesIn(*view(), 0.1);
    nearbyVC = std::make_shared<NearbyViewController>(NearbyViewController::Input{{}, "附近网点", true});
    nearbyVC->delegate = std::static_pointer_cast<BranchesViewController>(pf::retained(this));
    addChildViewController(nearbyVC);
    nearbyVC->view()->setFrame(view()->bounds());
    view()->addSubview(nearbyVC->view());
    nearbyVC->beginAppearanceTransition(true, false);
    nearbyVC->endAppearanceTransition();
    nearbyVC->requestBranchesData();
    navigationItem().setRightBarButtonItem(
        barImageItem("icon-list", "列表", pf::weakBind(this, &BranchesViewController::listPressed)));
}

void BranchesViewController::listPressed() {
    setTitle("网点");
    navigationItem().setLeftBarButtonItem(leftBarButtonItem_);
    navigationItem().setTitleView(searchBar);
    if (searchBar) searchBar->setHidden(false);
    if (nearbyVC) {
        nearbyVC->beginAppearanceTransition(false, false);
        nearbyVC->view()->removeFromSuperview();
        nearbyVC->endAppearanceTransition();
        nearbyVC->removeFromParentViewController();
        nearbyVC.reset();
    }
    navigationItem().setRightBarButtonItem(
        barImageItem("nearby_item", "附近网点", pf::weakBind(this, &BranchesViewController::showMapView)));
    showServicePreset();
}

void BranchesViewController::paopaoViewPressedAndNeedPushVC(const pf::ui::ViewControllerPtr& detail) {
    if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

}  // namespace Townpass::branches

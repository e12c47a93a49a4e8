// A branch's detail: picture, name, type, hours, description, telephone, address, the service grid, the map and the
// four routes.
#include <cstdlib>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Theme.h"
#include "app/branches/BranchLayout.h"
#include "app/branches/BranchScreens.h"
#include "platform/foundation/weak.h"

namespace Townpass::branches {
namespace {

constexpr double kBannerHeight = 150;
constexpr double kServiceTop = 312;

double gridHeight(const std::vector<GridEntry>& grid) {
    if (grid.empty()) return 0;
    return grid.back().image.y() + 17 + 14;
}

std::shared_ptr<pf::ui::Button> routeButton(const std::string& title, pf::ui::Rect frame) {
    auto b = std::make_shared<pf::ui::Button>(frame);
    b->setTitle(title);
    b->setTitleColor(themeColor());
    b->setFont(pf::ui::Font::system(14));
    b->layer().cornerRadius = 4;
    b->layer().borderWidth = 1;
    b->layer().borderColor = themeColor();
    return b;
}

}  // namespace

void BranchDetailViewController::loadView() {
    tableView = std::make_shared<pf::ui::TableView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    tableView->setBackgroundColor(pf::ui::Color::white());
    tableView->setSeparatorStyle(pf::ui::SeparatorStyle::None);
    auto self = std::static_pointer_cast<BranchDetailViewController>(pf::retained(this));
    tableView->setDataSource(self);
    tableView->setDelegate(self);
    setView(tableView);
}

void BranchDetailViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("网点详情");
}

void BranchDetailViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    requestBranchDetails();
}

void BranchDetailViewController::requestBranchDetails() {
    if (input.branchID.empty()) return;
    (void)call<BranchDetailQuery>(*this, {input.branchID}, {},
                                  [](BranchDetailViewController& self, const CallResult<BranchDetailQuery>& r) {
                                      if (r) self.dataDict = r.value();
                                      self.tableView->reloadData();
                                  });
}

std::optional<double> BranchDetailViewController::heightForRow(pf::ui::TableView& table, const pf::ui::IndexPath&) {
    const auto grid = serviceGrid(TownpassPlartform::setting(kServiceTypeKey),
                                  dataDict ? dataDict->serviceDtl : std::nullopt,
                                  table.bounds().width());
    return kServiceTop + gridHeight(grid) + 100;
}

pf::ui::TableViewCellPtr BranchDetailViewController::cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath&) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "BranchDetailCell");
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    const BranchDetail d = dataDict.value_or(BranchDetail{});
    auto content = cell->contentView();

    auto banner = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, w, kBannerHeight});
    banner->setAccessibilityIdentifier("bannerImgView");
    banner->setBackgroundColor(colorWithHexString("#eeeeee"));
    banner->setContentMode(2);
    banner->setClipsToBounds(true);
    content->addSubview(banner);
    if (const std::string url = checkURLStringForString(branchPicturePath(d.logo)); !url.empty())
        RetinaImage::setRetinaImageWithUrlString(banner, url);

    auto title = textLabel("titleLabel", {15, kBannerHeight + 8, w - 110, 28}, d.name, 20, themeColor());
    content->addSubview(title);
    auto type = textLabel("typeLabel", {w - 85, kBannerHeight + 12, 70, 20}, d.type, 13, pf::ui::Color::white());
    type->setTag(5);
    type->setTextAlignment(pf::ui::TextAlignment::Center);
    type->setBackgroundColor(colorWithHexString("#999999"));
    if (auto colour = branchTypeColour(d.type)) type->setBackgroundColor(colorWithHexString(*colour));
    Animations::roundedCorners(type, 1.5);
    type->setHidden(d.type.empty());
    content->addSubview(type);
    content->addSubview(textLabel("timeLabel", {15, kBannerHeight + 40, w - 30, 20}, d.businessTime, 14, themeColor()));
    auto description = textLabel("descLabel", {15, kBannerHeight + 62, w - 30, 40}, d.descr, 13);
    description->setNumberOfLines(2);
    content->addSubview(description);
    auto phone = textLabel("phoneLabel", {15, kBannerHeight + 104, w - 100, 22}, d.phoneNo, 14);
    content->addSubview(phone);
    auto call = routeButton("拨打电话", {w - 85, kBannerHeight + 102, 70, 26});
    call->setAccessibilityIdentifier("phoneButton");
    call->setHidden(d.phoneNo.empty());
    call->addAction(pf::weakly(this, [](BranchDetailViewController& self, pf::ui::Control&) { self.callPressed(); }));
    content->addSubview(call);
    auto address = textLabel("addressLabel", {15, kBannerHeight + 130, w - 30, 22}, d.address, 14);
    content->addSubview(address);
    auto separate = std::make_shared<pf::ui::View>(pf::ui::Rect{0, kServiceTop - 2, w, 1});
    separate->setAccessibilityIdentifier("separateLabel");
    separate->setBackgroundColor(themeColor());
    content->addSubview(separate);

    // The services: the stored names, ticked where the branch offers them.
    const auto grid = serviceGrid(TownpassPlartform::setting(kServiceTypeKey),
                                  dataDict ? d.serviceDtl : std::nullopt, w);
    auto services = std::make_shared<pf::ui::View>(pf::ui::Rect{0, kServiceTop, w, gridHeight(grid)});
    services->setAccessibilityIdentifier("serviceView");
    if (!grid.empty()) services->addSubview(textLabel("serviceCaption", {15, 14, w - 30, 24}, "服务项目", 15, pf::ui::Color::black()));
    for (const auto& entry : grid) {
        auto check = std::make_shared<pf::ui::ImageView>(entry.image);
        check->setImage(pf::ui::imageNamed(entry.ticked ? "checkbox2" : "checkbox1"));
        check->setContentMode(4);
        check->setAccessibilityIdentifier(entry.ticked ? "ticked" : "unticked");
        services->addSubview(check);
        services->addSubview(textLabel("serviceName", entry.label, entry.name, 14, colorWithHexString("#5F605D")));
    }
    content->addSubview(services);

    // The map and the four routes.
    const double y = kServiceTop + gridHeight(grid) + 12;
    auto map = routeButton("查看地图", {15, y, w - 30, 34});
    map->addAction(pf::weakly(this, [](BranchDetailViewController& self, pf::ui::Control&) { self.showLocation(); }));
    content->addSubview(map);
    const double third = (w - 30 - 3 * 8) / 4;
    const std::pair<const char*, RouteType> routes[] = {
        {"步行", RouteType::Walking}, {"驾车", RouteType::Driving}, {"公交", RouteType::Bus}, {"地铁", RouteType::Subway}};
    for (std::size_t i = 0; i < 4; ++i) {
        auto b = routeButton(routes[i].first, {15 + static_cast<double>(i) * (third + 8), y + 44, third, 34});
        const RouteType type = routes[i].second;
        b->addAction(pf::weakly(this, [type](BranchDetailViewController& self, pf::ui::Control&) { self.showRoute(type); }));
        content->addSubview(b);
    }
    return cell;
}

void BranchDetailViewController::callPressed() {
    if (dataDict && !dataDict->phoneNo.empty()) callWithNumber(dataDict->phoneNo);
}

void BranchDetailViewController::showLocation() {
    const BranchDetail d = dataDict.value_or(BranchDetail{});
    push(pf::retained(this), Route{"ServiceCenter", "NearbyViewController"},
         MapPointsInput{{{d.latitude, d.longitude, d.name, d.address, d.logo, input.branchID}}, "网点地图", false});
}

void BranchDetailViewController::showRoute(RouteType type) {
    const BranchDetail d = dataDict.value_or(BranchDetail{});
    push<BranchRouteViewController>(
        pf::retained(this),
        {d.name, {std::strtod(d.latitude.c_str(), nullptr), std::strtod(d.longitude.c_str(), nullptr)}, type});
}

}  // namespace Townpass::branches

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

// The rest of the head is placed downwards from this height, so changing it moves the labels
// together: at 150 the name starts at 158 and the separator lies at 310.
constexpr double kBannerHeight = 150;

}  // namespace

void BranchDetailViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

void BranchDetailViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("网点详情");
}

void BranchDetailViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    // Asked for at each appearance, so coming back from the map or a route also refreshes the
    // branch.
    requestBranchDetails();
}

void BranchDetailViewController::requestBranchDetails() {
    if (input_.branchID.empty()) return;
    (void)call<BranchDetailQuery>(*this, {input_.branchID}, {},
                                  [](BranchDetailViewController& self, const CallResult<BranchDetailQuery>& r) {
                                      // A failed call leaves the earlier detail in place. The page
                                      // is reloaded either way, with the new data or with what it
                                      // had.
                                      if (r) self.dataDict_ = r.value();
                                      self.reloadDetail();
                                  });
}

void BranchDetailViewController::fillDetail(DetailView& detail) {
    const double w = detail.width();
    // Until a reply has come, a blank detail stands in: the labels are empty, and the type badge
    // and the call button are hidden by their own checks below.
    const BranchDetail d = dataDict_.value_or(BranchDetail{});

    // The picture, the name and type, hours, description, telephone and address.
    auto head = detail.row("branchView", 1);
    auto banner = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, w, kBannerHeight});
    banner->setAccessibilityIdentifier("bannerImgView");
    banner->setBackgroundColor(colorWithHexString("#eeeeee"));
    banner->setContentMode(2);
    // Keeps a picture larger than the banner from drawing over the name beneath it.
    banner->setClipsToBounds(true);
    head->addSubview(banner);
    // Without a usable address no picture is requested, and the grey background stays as the
    // placeholder.
    if (const std::string url = checkURLStringForString(branchPicturePath(d.logo)); !url.empty())
        RetinaImage::setRetinaImageWithUrlString(banner, url);
    // The name stops 10 points short of the type badge: at a width of 320 it runs from 15 to 225,
    // and the badge from 235 to 305.
    head->addSubview(themeLabel("titleLabel", {15, kBannerHeight + 8, w - 110, 28}, d.name, 20, themeColor()));
    auto type = themeLabel("typeLabel", {w - 85, kBannerHeight + 12, 70, 20}, d.type, 13, pf::ui::Color::white());
    type->setTag(5);
    type->setTextAlignment(pf::ui::TextAlignment::Center);
    // Grey is the fallback for a type that has no colour of its own; the next line replaces it
    // when branchTypeColour finds one.
    type->setBackgroundColor(colorWithHexString("#999999"));
    if (auto colour = branchTypeColour(d.type)) type->setBackgroundColor(colorWithHexString(*colour));
    Animations::roundedCorners(type, 1.5);
    // An empty type would otherwise leave a coloured badge with no text.
    type->setHidden(d.type.empty());
    head->addSubview(type);
    head->addSubview(themeLabel("timeLabel", {15, kBannerHeight + 40, w - 30, 20}, d.businessTime, 14, themeColor()));
    auto description = themeLabel("descLabel", {15, kBannerHeight + 62, w - 30, 40}, d.descr, 13);
    description->setNumberOfLines(2);
    head->addSubview(description);
    head->addSubview(themeLabel("phoneLabel", {15, kBannerHeight + 104, w - 100, 22}, d.phoneNo, 14));
    auto call = borderedButton("phoneButton", "拨打电话", {w - 85, kBannerHeight + 102, 70, 26});
    // The button is offered only with a number to call; callPressed checks again before dialling.
    call->setHidden(d.phoneNo.empty());
    call->addAction(pf::weakly(this, [](BranchDetailViewController& self, pf::ui::Control&) { self.callPressed(); }));
    head->addSubview(call);
    head->addSubview(themeLabel("addressLabel", {15, kBannerHeight + 130, w - 30, 22}, d.address, 14));
    head->addSubview(separatorLine("separateLabel", {0, kBannerHeight + 160, w, 1}, themeColor()));

    // The services: the stored names, ticked where the branch offers them.
    auto services = detail.row("serviceView", 12);
    // The names come from the stored setting, the ticks from the branch. Before a reply the
    // branch's services are passed as none, not taken from the blank detail. The caption is added
    // only when the grid has entries.
    const auto grid = serviceGrid(TownpassPlartform::setting(kServiceTypeKey), dataDict_ ? d.serviceDtl : std::nullopt, w);
    if (!grid.empty()) services->addSubview(themeLabel("serviceCaption", {15, 14, w - 30, 24}, "服务项目", 15, pf::ui::Color::black()));
    for (const auto& entry : grid) {
        auto check = std::make_shared<pf::ui::ImageView>(entry.image);
        check->setImage(pf::ui::imageNamed(entry.ticked ? "checkbox2" : "checkbox1"));
        check->setContentMode(4);
        // The identifier tells the two states apart without looking at the image.
        check->setAccessibilityIdentifier(entry.ticked ? "ticked" : "unticked");
        services->addSubview(check);
        services->addSubview(themeLabel("serviceName", entry.label, entry.name, 14, colorWithHexString("#5F605D")));
    }

    // The map and the four routes.
    auto routes = detail.row("routeView");
    auto map = borderedButton("mapButton", "查看地图", {15, 12, w - 30, 34});
    map->addAction(pf::weakly(this, [](BranchDetailViewController& self, pf::ui::Control&) { self.showLocation(); }));
    routes->addSubview(map);
    // Four equal buttons share the width left after the 15-point margins and three gaps of 8. At a
    // width of 320 each is (320 - 30 - 24) / 4 = 66.5 wide, they start at 15, 89.5, 164 and 238.5,
    // and the last ends at 305, level with the map button above.
    const double quarter = (w - 30 - 3 * 8) / 4;
    const std::pair<const char*, RouteType> kinds[] = {
        {"步行", RouteType::Walking}, {"驾车", RouteType::Driving}, {"公交", RouteType::Bus}, {"地铁", RouteType::Subway}};
    for (std::size_t i = 0; i < 4; ++i) {
        auto b = borderedButton("", kinds[i].first, {15 + static_cast<double>(i) * (quarter + 8), 56, quarter, 34});
        // The handler captures its own copy of the kind, because the array is gone once this
        // method returns while the button can be pressed much later.
        const RouteType kind = kinds[i].second;
        b->addAction(pf::weakly(this, [kind](BranchDetailViewController& self, pf::ui::Control&) { self.showRoute(kind); }));
        routes->addSubview(b);
    }
}

void BranchDetailViewController::callPressed() {
    // Does nothing before the detail has arrived or when the branch has no number.
    if (dataDict_ && !dataDict_->phoneNo.empty()) callWithNumber(dataDict_->phoneNo);
}

void BranchDetailViewController::showLocation() {
    const BranchDetail d = dataDict_.value_or(BranchDetail{});
    // The map screen takes a list of points, here this branch alone. Its coordinates go as the
    // text received, and the ID is the one this page was opened with, not one from the reply.
    push(pf::retained(this), Route{"ServiceCenter", "NearbyViewController"},
         MapPointsInput{{{d.latitude, d.longitude, d.name, d.address, d.logo, input_.branchID}}, "网点地图", false});
}

void BranchDetailViewController::showRoute(RouteType type) {
    const BranchDetail d = dataDict_.value_or(BranchDetail{});
    // The route screen wants numbers, latitude first, so the text is converted here. strtod gives
    // 0 for text that holds no number, which is also what a blank detail yields.
    push<BranchRouteViewController>(
        pf::retained(this),
        {d.name, {std::strtod(d.latitude.c_str(), nullptr), std::strtod(d.longitude.c_str(), nullptr)}, type});
}

}  // namespace Townpass::branches

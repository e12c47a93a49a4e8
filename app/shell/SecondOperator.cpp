#include "app/shell/SecondOperator.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Materials.h"
#include "app/shell/HomePageLinks.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"

namespace Townpass::shell {

using pf::ui::Rect;

pf::Result<std::vector<HomeMenuItem>> SecondOperatorHome::parse(const Townpass::Reply& reply) {
    const JSON* msg = reply.msg();
    if (!msg) return Townpass::replyError(kSecondOperatorHomeMethod, "no \"msg\" object");
    const JSON* list = Townpass::listMember(*msg, "bannerLst");
    if (!list || list->empty()) return Townpass::replyError(kSecondOperatorHomeMethod, "no banners");
    std::vector<HomeMenuItem> items;
    for (const auto& entry : *list) {
        if (!entry.is_object()) return Townpass::replyError(kSecondOperatorHomeMethod, "a banner that is not an object");
        items.push_back(homeMenuItemFromJSON(entry));
    }
    return items;
}

UglyHomePageViewController::~UglyHomePageViewController() = default;

const std::vector<std::string>& UglyHomePageViewController::gridActionNames() {
    static const std::vector<std::string> names = {
        "rechargePressed",       "balancePressed",        "serviceCenterPreseed",  "shopListPressed",
        "greenTravelPressed",    "cardShopPressed",       "phoneCaseCardPressed",  "diyCardPressed",
        "watchCardPressed",      "shapeCardPressed",      "lifePressed",           "roamCardPressed",
        "leisureCardPressed",    "hospitalPressed",       "creditPressed",         "financialPressed",
        "financialType1Pressed", "financialType2Pressed", "financialType3Pressed", "financialType4Pressed",
        "announcementPressed"};
    return names;
}

void UglyHomePageViewController::loadView() {
    const double w = pf::Device::screenWidth();
    table_ = std::make_shared<pf::ui::TableView>(Rect{0, 0, w, pf::Device::screenHeight()});
    header_ = std::make_shared<pf::ui::View>(Rect{0, 0, w, bannerRowHeight(w)});
    table_->setTableHeaderView(header_);
    const auto& names = gridActionNames();
    const double cell = w / 3;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto button = std::make_shared<pf::ui::Button>(
            Rect{static_cast<double>(i % 3) * cell, static_cast<double>(i / 3) * cell, cell, cell});
        button->setAccessibilityIdentifier(names[i]);
        button->addAction([](pf::ui::Control&) {});  // the fixed grid's actions do nothing
        grid_.push_back(button);
        table_->addSubview(button);
    }
    setView(table_);
}

void UglyHomePageViewController::viewWillAppear(bool animated) { requestHomeData(); }

void UglyHomePageViewController::requestHomeData() {
    (void)call<SecondOperatorHome>(*this, {}, {}, [](UglyHomePageViewController& self,
                                                     const CallResult<SecondOperatorHome>& banners) {
        if (!banners) return;  // the banner shown stays
        self.bannerArray = *banners;
        self.updateBanner();
    });
}

void UglyHomePageViewController::updateBanner() {
    if (!isViewLoaded()) (void)view();
    if (banner) banner->removeFromSuperview();
    banner = std::make_shared<HomeBannerView>(
        header_->bounds(), bannerImageURLs(bannerArray),
        pf::weakly(this, [](UglyHomePageViewController& page, long index) {
            bannerPressed(pf::retained(&page), page.bannerArray, index);
        }));
    header_->addSubview(banner);
}

}  // namespace Townpass::shell

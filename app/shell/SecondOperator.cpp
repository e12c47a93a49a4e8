/*
 * Builds a page with a banner above a fixed grid of buttons and fills the banner from the server.
 * Each appearance calls requestHomeData; a reply that SecondOperatorHome::parse accepts replaces
 * bannerArray_, and updateBanner then builds a new carousel from it. A refused or failed reply
 * changes neither, so the old pictures stay.
 */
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

// All or nothing: one entry that is not an object refuses the whole reply, so the page never shows
// part of a banner list.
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

// The order here is the order on the page, and loadView reads gridTitles() with the same index.
// Both lists hold 21 entries and must grow together, or a button gets the wrong title or the index
// runs past the end.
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

// What each grid button says, in the order of gridActionNames().
const std::vector<std::string>& UglyHomePageViewController::gridTitles() {
    static const std::vector<std::string> titles = {
        "充值",   "余额查询", "服务网点", "商户优惠", "绿色出行", "卡片商城", "手机壳卡",
        "卡片DIY", "手表卡",   "异形卡",   "生活服务", "漫游卡",   "休闲年卡", "医院挂号",
        "信用",   "理财",     "理财一",   "理财二",   "理财三",   "理财四",   "公告"};
    return titles;
}

void UglyHomePageViewController::loadView() {
    const double w = pf::Device::screenWidth();
    table_ = std::make_shared<pf::ui::TableView>(Rect{0, 0, w, pf::Device::screenHeight()});
    header_ = std::make_shared<pf::ui::View>(Rect{0, 0, w, bannerRowHeight(w)});
    table_->setTableHeaderView(header_);
    // The grid below the banner, three buttons a row, scrolling with the page.
    const auto& names = gridActionNames();
    // Cells are square, and the row count rounds up: 21 names give (21 + 2) / 3 = 7 rows, so on a
    // width of 375 the cell is 125 and the grid 875 high. The button with index 4 lands in column
    // 1 of row 1, at 125, 125.
    const double cell = w / 3;
    auto grid = std::make_shared<pf::ui::View>(
        Rect{0, 0, w, cell * static_cast<double>((names.size() + 2) / 3)});
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto button = std::make_shared<pf::ui::Button>(
            Rect{static_cast<double>(i % 3) * cell, static_cast<double>(i / 3) * cell, cell, cell});
        button->setAccessibilityIdentifier(names[i]);
        button->setTitle(gridTitles()[i]);
        button->setTitleColor(pf::ui::Color::darkGray());
        button->setFont(pf::ui::Font::system(14));
        button->addAction([](pf::ui::Control&) {});  // the fixed grid's actions do nothing
        grid_.push_back(button);
        grid->addSubview(button);
    }
    table_->setTableFooterView(grid);
    setView(table_);
}

void UglyHomePageViewController::viewWillAppear(bool animated) { requestHomeData(); }

void UglyHomePageViewController::requestHomeData() {
    (void)call<SecondOperatorHome>(*this, {}, {}, [](UglyHomePageViewController& self,
                                                     const CallResult<SecondOperatorHome>& banners) {
        if (!banners) return;  // the banner shown stays
        // The array must be replaced before the banner is rebuilt, since updateBanner takes the
        // pictures from it.
        self.bannerArray_ = *banners;
        self.updateBanner();
    });
}

void UglyHomePageViewController::updateBanner() {
    // Asking for the view runs loadView, which makes header_; without it a call before the page
    // was loaded would use a null header below.
    if (!isViewLoaded()) (void)view();
    // The old carousel is taken out first, or each refresh would leave another one lying under the
    // new.
    if (banner_) banner_->removeFromSuperview();
    // The page owns the banner and the banner holds this callback, so the page is held weakly to
    // avoid a cycle that would keep both alive. The index is looked up in bannerArray_ at the time
    // of the tap, which is why the array and the carousel have to change together.
    banner_ = std::make_shared<HomeBannerView>(
        header_->bounds(), bannerImageURLs(bannerArray_),
        pf::weakly(this, [](UglyHomePageViewController& page, long index) {
            bannerPressed(pf::retained(&page), page.bannerArray_, index);
        }));
    header_->addSubview(banner_);
}

}  // namespace Townpass::shell

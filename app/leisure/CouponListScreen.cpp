// The coupon list of the set order form: the applicant's coupons grouped by sales group, the usable ones choosable.
#include <algorithm>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

namespace {
// How a coupon looks: its background and the colours of its texts.
struct CouponLook {
    const char* background;
    double titleGrey, priceGrey;
    bool usable;
};
std::optional<CouponLook> lookOf(const Coupon& coupon) {
    if (coupon.isExpired == "1") return CouponLook{"coupon2", 0.467, 1.0, false};
    if (coupon.isExpired != "0") return std::nullopt;
    if (coupon.status == "0") return CouponLook{"coupon1", 0.29, 0.29, true};
    return CouponLook{"coupon3", 0.345, 0.396, false};
}
}  // namespace

std::vector<std::pair<std::string, std::vector<Coupon>>> PromotionListViewController::grouped(
    const std::vector<Coupon>& coupons) {
    std::vector<std::pair<std::string, std::vector<Coupon>>> out;
    std::optional<std::string> last;
    for (const auto& coupon : coupons) {
        const std::string& group = coupon.salesGroup;
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == group; });
        if (it == out.end()) it = out.insert(out.end(), {group, {}});
        it->second.push_back(coupon);
        if (pf::text::integerValue(coupon.salesType) == 2) last = group;
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (last) {
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == *last; });
        std::rotate(it, it + 1, out.end());
    }
    return out;
}

void PromotionListViewController::loadView() {
    tableView_ = screenTable();
    tableView_->setDataSource(pf::retained(this));
    tableView_->setDelegate(pf::retained(this));
    setView(tableView_);
}

void PromotionListViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle("选择优惠券");
    headerPullToRefresh(pf::weakBind(this, &PromotionListViewController::requestPromotions), *tableView_);
    // The first load runs without a pull.
    if (auto header = tableView_->refreshHeader()) header->beginRefreshing();
}

void PromotionListViewController::requestPromotions() {
    // The pull ends with the request, whatever its outcome: a refused or lost reply leaves what was shown.
    (void)call<DiscountList>(*this, input_.request, {.refresh = tableView_},
                             [](PromotionListViewController& self, const CallResult<DiscountList>& r) {
                                 if (!r) return;
                                 self.groups_ = grouped(r.value().owned);
                                 self.tableView_->reloadData();
                             });
}

const Coupon* PromotionListViewController::couponAt(const pf::ui::IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= static_cast<long>(groups_.size())) return nullptr;
    const auto& coupons = groups_[ip.section].second;
    return ip.row >= 0 && ip.row < static_cast<long>(coupons.size()) ? &coupons[ip.row] : nullptr;
}

long PromotionListViewController::numberOfRows(pf::ui::TableView&, long section) {
    return section >= 0 && section < static_cast<long>(groups_.size()) ? static_cast<long>(groups_[section].second.size())
                                                                      : 0;
}

std::optional<std::string> PromotionListViewController::titleForHeader(pf::ui::TableView&, long section) {
    if (section < 0 || section >= static_cast<long>(groups_.size())) return std::nullopt;
    return groups_[section].first;
}

std::optional<double> PromotionListViewController::heightForRow(pf::ui::TableView& table, const pf::ui::IndexPath&) {
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    return (w - 20) / 3 + 20;
}

pf::ui::TableViewCellPtr PromotionListViewController::cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "PromotionListCell");
    const Coupon* coupon = couponAt(ip);
    if (!coupon) return cell;
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    const double h = (w - 20) / 3 + 20, x = (w - 20) / 3 * 1.25;
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto background = std::make_shared<pf::ui::ImageView>(Rect{10, 10, w - 20, h - 10});
    background->setAccessibilityIdentifier("backgroundImage");
    background->setBackgroundColor(pf::ui::Color::white(0.97));
    background->layer().cornerRadius = 4;
    background->layer().borderWidth = 0.5;
    background->layer().borderColor = pf::ui::Color::lightGray();
    auto label = [](const std::string& outlet, Rect frame, const std::string& value, double size) {
        auto l = std::make_shared<pf::ui::Label>(frame);
        l->setAccessibilityIdentifier(outlet);
        l->setFont(pf::ui::Font::system(size));
        l->setText(value);
        return l;
    };
    auto price = label("promotionPriceLabel", {20, 10, x - 30, h - 10}, "￥" + coupon->price, 24);
    price->setTextAlignment(pf::ui::TextAlignment::Center);
    auto title = label("promotionTypeLabel", {x, 18, w - x - 20, 22}, coupon->salesTitle, 15);
    auto expiry = label("validityPeriodLabel", {x, 44, w - x - 20, 18}, coupon->valDateEnd + "到期", 12);
    auto remarks = label("remarksLabel", {x, 66, w - x - 20, 18}, "仅限休闲年卡套餐使用", 12);
    remarks->setTextColor(colorWithHexString("fe8703"));
    if (const auto look = lookOf(*coupon)) {
        background->setImage(pf::ui::makeImage(look->background));
        title->setTextColor(pf::ui::Color::white(look->titleGrey));
        expiry->setTextColor(pf::ui::Color::white(look->titleGrey));
        price->setTextColor(pf::ui::Color::white(look->priceGrey));
        if (!look->usable) background->setBackgroundColor(pf::ui::Color::white(0.85));
    }
    cell->setUserInteractionEnabled(isUsable(*coupon));
    cell->contentView()->addSubview(background);
    for (const auto& l : {price, title, expiry, remarks}) cell->contentView()->addSubview(l);
    return cell;
}

bool PromotionListViewController::shouldHighlightRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    const Coupon* coupon = couponAt(ip);
    return coupon && isUsable(*coupon);
}

void PromotionListViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    const Coupon* coupon = couponAt(ip);
    if (!coupon || !isUsable(*coupon)) return;
    handBack(*coupon);
    if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace Townpass::leisure

// The coupon list of the set order form: the applicant's coupons grouped by sales group, the usable ones choosable.
#include <algorithm>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

namespace {
// How a coupon looks: its background, the colours of its texts, and on a coupon that cannot be used the stamp that
// says why (the background's own word).
struct CouponLook {
    const char* background;
    // White levels from 0 (black) to 1 (white). The first colours both the title and the expiry
    // date, the second the price alone.
    double titleGrey, priceGrey;
    bool usable;
    const char* stamp;
};
// Expiry is tested before use, so a coupon that is both expired and used shows as expired. An
// isExpired that is neither "0" nor "1" gives no look at all, and the cell then keeps its default
// colours without a picture. Of the coupons not expired, only status "0" is usable; every other
// status counts as used.
std::optional<CouponLook> lookOf(const Coupon& coupon) {
    if (coupon.isExpired == "1") return CouponLook{"coupon2", 0.467, 1.0, false, "已过期"};
    if (coupon.isExpired != "0") return std::nullopt;
    if (coupon.status == "0") return CouponLook{"coupon1", 0.29, 0.29, true, ""};
    return CouponLook{"coupon3", 0.345, 0.396, false, "已使用"};
}
}  // namespace

// Collects the coupons by sales group, keeping their incoming order inside a group, then sorts the
// groups by name and moves one group holding a salesType 2 coupon to the end. For example, groups
// B, A and C with such a coupon in A are sorted to A, B, C and come out as B, C, A.
std::vector<std::pair<std::string, std::vector<Coupon>>> PromotionListViewController::grouped(
    const std::vector<Coupon>& coupons) {
    std::vector<std::pair<std::string, std::vector<Coupon>>> out;
    std::optional<std::string> last;
    for (const auto& coupon : coupons) {
        const std::string& group = coupon.salesGroup;
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == group; });
        // insert may reallocate the vector, so the iterator is taken from its result, which points
        // at the new group.
        if (it == out.end()) it = out.insert(out.end(), {group, {}});
        it->second.push_back(coupon);
        // Overwritten at each match: when several groups hold such a coupon, the group of the last
        // one in the input goes to the end.
        if (pf::text::integerValue(coupon.salesType) == 2) last = group;
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (last) {
        // The search cannot fail, because last is set only to a group already put into out, so it
        // + 1 is a valid position. If the group is already at the end, the rotation changes
        // nothing.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == *last; });
        std::rotate(it, it + 1, out.end());
    }
    return out;
}

// Flattens the groups into one list: two groups with two coupons and one coupon give five rows. A
// row without a coupon is a heading, which is how cellFor, shouldHighlightRow and didSelect tell
// the two kinds apart. The coupons can be moved out because grouped returns its own copies.
std::vector<CouponListRow> PromotionListViewController::rowsOf(const std::vector<Coupon>& coupons) {
    std::vector<CouponListRow> rows;
    for (auto& [group, inGroup] : grouped(coupons)) {
        rows.push_back({group, std::nullopt});
        for (auto& coupon : inGroup) rows.push_back({{}, std::move(coupon)});
    }
    return rows;
}

void PromotionListViewController::loadView() { setView(attachTable(screenTable(), pf::retained(this))); }

// The loader installed here reads input_.request each time it runs, not when it is installed, so
// the request has to be in place before the first load.
void PromotionListViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle("选择优惠券");
    // The first load runs without a pull; a refused or lost reply leaves what was shown, and the pull ends with it.
    list().show(pf::weakly(this, [](PromotionListViewController& self, long, PagedList<CouponListRow>::Completion done) {
        (void)call<DiscountList>(self, self.input_.request, {},
                                 [done](PromotionListViewController&, const CallResult<DiscountList>& r) {
                                     // Both branches must call done, since that is how the list
                                     // learns that the load has ended, with rows or with an error.
                                     if (!r) {
                                         done(pf::makeError("the coupons did not arrive"));
                                         return;
                                     }
                                     done(rowsOf(r.value().owned));
                                 });
    }));
}

pf::ui::TableViewCellPtr PromotionListViewController::cellFor(pf::ui::TableView& table, const CouponListRow& row,
                                                              const pf::ui::IndexPath&) {
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    if (!row.coupon) {
        // A sales group's heading, on the grey of a section's band.
        auto cell = std::make_shared<ListCell>("PromotionListHeader", 0);
        cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
        cell->contentView()->setBackgroundColor(pf::ui::Color::white(0.95));
        cell->contentView()->addSubview(themeLabel("groupLabel", {15, 0, w - 30, 40}, row.heading, 15));
        return cell;
    }
    const Coupon& coupon = *row.coupon;
    auto cell = std::make_shared<ListCell>("PromotionListCell", 0);
    // The sizes follow the width. At w = 320 a third of the inner width is 100, so h is 120 and x
    // is 125: the background is 300 by 110, the price takes 20 to 115 and the texts 125 to 300,
    // inside the background's right edge at 310.
    const double h = (w - 20) / 3 + 20, x = (w - 20) / 3 * 1.25;
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto background = std::make_shared<pf::ui::ImageView>(Rect{10, 10, w - 20, h - 10});
    background->setAccessibilityIdentifier("backgroundImage");
    background->setBackgroundColor(pf::ui::Color::white(0.97));
    background->layer().cornerRadius = 4;
    background->layer().borderWidth = 0.5;
    background->layer().borderColor = pf::ui::Color::lightGray();
    auto price = themeLabel("promotionPriceLabel", {20, 10, x - 30, h - 10}, "￥" + coupon.price, 24, pf::ui::Color::black());
    price->setTextAlignment(pf::ui::TextAlignment::Center);
    auto title = themeLabel("promotionTypeLabel", {x, 18, w - x - 20, 22}, coupon.salesTitle, 15, pf::ui::Color::black());
    auto expiry = themeLabel("validityPeriodLabel", {x, 44, w - x - 20, 18}, coupon.valDateEnd + "到期", 12, pf::ui::Color::black());
    auto remarks = themeLabel("remarksLabel", {x, 66, w - x - 20, 18}, "仅限休闲年卡套餐使用", 12, pf::ui::Color::black());
    remarks->setTextColor(colorWithHexString("fe8703"));
    // Without a look the texts stay black on the light background set above. The orange remark
    // keeps its colour in every case.
    if (const auto look = lookOf(coupon)) {
        background->setImage(pf::ui::makeImage(look->background));
        title->setTextColor(pf::ui::Color::white(look->titleGrey));
        expiry->setTextColor(pf::ui::Color::white(look->titleGrey));
        price->setTextColor(pf::ui::Color::white(look->priceGrey));
        // Under a missing picture, a grey on which the white price, the grey and orange texts and the stamp all
        // read (on white level 0.85 the white price did not).
        if (!look->usable) background->setBackgroundColor(pf::ui::Color::white(0.815));
    }
    // isUsable decides here, in shouldHighlightRow and in didSelect whether the coupon can be
    // chosen; the usable flag of the look only affects the drawing.
    cell->setUserInteractionEnabled(isUsable(coupon));
    cell->contentView()->addSubview(background);
    for (const auto& l : {price, title, expiry, remarks}) cell->contentView()->addSubview(l);
    // The second test reads the first character of the stamp, so a look without a word gets no
    // label. The stamp is added last because its frame lies over the right end of the title's.
    if (const auto look = lookOf(coupon); look && *look->stamp) {
        auto stamp = themeLabel("couponStateLabel", {w - 80, 16, 56, 24}, look->stamp, 14, pf::ui::Color::white(0.55));
        stamp->setTextAlignment(pf::ui::TextAlignment::Center);
        stamp->layer().borderWidth = 1;
        stamp->layer().borderColor = pf::ui::Color::white(0.55);
        stamp->layer().cornerRadius = 4;
        cell->contentView()->addSubview(stamp);
    }
    return cell;
}

// Headings and index paths without a row are not highlighted either.
bool PromotionListViewController::shouldHighlightRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    const CouponListRow* row = rowAt(ip);
    return row && row->coupon && isUsable(*row->coupon);
}

// Tests the coupon again instead of relying on the highlight rule, so a heading or an unusable
// coupon is only deselected. The choice is handed back before the screen is popped, while the
// screen is still on the stack.
void PromotionListViewController::didSelect(pf::ui::TableView& table, const CouponListRow& row,
                                            const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    if (!row.coupon || !isUsable(*row.coupon)) return;
    handBack(*row.coupon);
    if (auto nav = navigationController()) nav->popViewController(true);
}

}  // namespace Townpass::leisure

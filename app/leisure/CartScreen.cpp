// The cart: one row for each application the signed-in user saved, with its set, applicant and price.
#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/Validation.h"
#include "app/leisure/LeisureCart.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/environment.h"

namespace Townpass::leisure {

using pf::ui::Rect;

void PromotionCartViewController::loadView() { setView(attachTable(screenTable(), pf::retained(this))); }

void PromotionCartViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    navigationItem().setTitle("购物车");
    // The rows are read afresh at each appearance: the order form may have added one meanwhile.
    list().show([](long, PagedList<pf::Dict>::Completion done) { done(pf::env().get<CartManager>().items()); });
}

std::optional<EmptyTableContent> PromotionCartViewController::emptyTableContent() {
    return EmptyTableContent{.text = "购物车里还没有套餐"};
}

pf::ui::TableViewCellPtr PromotionCartViewController::cellFor(pf::ui::TableView& table, const pf::Dict& row,
                                                              const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>("PromotionCartCell", 10);
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    // The set as it was saved; a row whose set does not read shows its applicant alone.
    const auto set = jsonFromData(text(row, "datadict"));
    const bool readable = set && set->is_object();
    auto panel = std::make_shared<pf::ui::View>(Rect{10, 10, w - 20, 64});
    panel->setAccessibilityIdentifier("infoBgView");
    panel->layer().borderWidth = 0.5;
    panel->layer().borderColor = colorWithHexString("D8D8D8");
    panel->layer().cornerRadius = 4;
    cell->contentView()->addSubview(panel);
    auto label = [&panel](const std::string& outlet, Rect frame, const std::string& value, double size) {
        auto l = std::make_shared<pf::ui::Label>(frame);
        l->setAccessibilityIdentifier(outlet);
        l->setFont(pf::ui::Font::system(size));
        l->setText(value);
        panel->addSubview(l);
        return l;
    };
    label("nameLabel", {10, 8, w - 130, 22}, readable ? memberText(*set, "typeName") : std::string(), 16);
    auto price =
        label("priceLabel", {w - 120, 8, 90, 22}, readable ? priceText(memberText(*set, "feeSet")) : std::string(), 16);
    price->setTextColor(colorWithHexString("fe8703"));
    price->setTextAlignment(pf::ui::TextAlignment::Right);
    auto applicant = label("userNameLabel", {10, 34, w - 40, 20}, "申请人：" + text(row, "name"), 13);
    applicant->setTextColor(pf::ui::Color::gray());
    return cell;
}

}  // namespace Townpass::leisure

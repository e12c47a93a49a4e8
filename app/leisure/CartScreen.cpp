// The cart: one row for each application the signed-in user saved, with its set, applicant and amount, to order or
// to delete.
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/leisure/LeisureCart.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

void PromotionCartViewController::loadView() { setView(attachTable(screenTable(), pf::retained(this))); }

void PromotionCartViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    navigationItem().setTitle("购物车");
    // The rows are read afresh at each appearance: the order form may have added one meanwhile.
    reloadItems();
}

// The loader ignores its number argument and calls done before it returns, handing over the whole
// cart at once, since the rows come from the local store. It captures nothing, so it stays valid
// however often the list runs it.
void PromotionCartViewController::reloadItems() {
    list().show(
        [](long, PagedList<CartApplication>::Completion done) { done(CartManager::sharedInstance().applications()); });
}

std::optional<EmptyTableContent> PromotionCartViewController::emptyTableContent() {
    return EmptyTableContent{.text = "购物车里还没有套餐"};
}

// Builds a new cell on every call. A row that can be ordered gets the name, applicant, total and
// two buttons; one that cannot stops after the applicant.
pf::ui::TableViewCellPtr PromotionCartViewController::cellFor(pf::ui::TableView& table, const CartApplication& row,
                                                              const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>("PromotionCartCell", 10);
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    // A table that has not been laid out yet has no width, so the screen's width stands in for it.
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    // The set as it was saved; a row whose set does not read shows its applicant alone and cannot be ordered.
    const CartRowModel model = cartRowModel(row);
    // The heights follow the content: the applicant label ends at 34 + 20 = 54, inside 64, and the
    // buttons end at 62 + 30 = 92, inside 100. Moving either needs a new height here.
    auto panel = std::make_shared<pf::ui::View>(Rect{10, 10, w - 20, model.canOrder ? 100.0 : 64.0});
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
    label("nameLabel", {10, 8, w - 130, 22}, model.setName, 16);
    auto applicant = label("userNameLabel", {10, 34, w - 40, 20}, model.applicant, 13);
    applicant->setTextColor(pf::ui::Color::gray());
    if (!model.canOrder) return cell;
    // Frames are relative to the panel, which is w - 20 wide. At w = 375 the total spans 245 to
    // 345, the pay button 270 to 345 and the delete button 185 to 260, so total and pay button
    // share a right edge 10 short of the panel's.
    auto price = label("totalLabel", {w - 130, 8, 100, 22}, model.total, 16);
    price->setTextColor(colorWithHexString("fe8703"));
    price->setTextAlignment(pf::ui::TextAlignment::Right);
    auto button = [&panel](const std::string& outlet, Rect frame, const std::string& title, bool filled,
                           std::function<void()> action) {
        auto b = std::make_shared<pf::ui::Button>(frame);
        b->setAccessibilityIdentifier(outlet);
        b->setTitle(title);
        b->setFont(pf::ui::Font::system(14));
        b->setTitleColor(filled ? pf::ui::Color::white() : colorWithHexString("fe8703"));
        b->setBackgroundColor(filled ? colorWithHexString("fe8703") : pf::ui::Color::white());
        b->layer().borderWidth = filled ? 0 : 0.5;
        b->layer().borderColor = colorWithHexString("fe8703");
        b->layer().cornerRadius = 4;
        b->addAction([action = std::move(action)](pf::ui::Control&) { action(); });
        panel->addSubview(b);
    };
    // The closure holds its own copy of the row, because the reference passed to cellFor need not
    // outlive the call. The screen goes through pf::weakly instead of a captured this.
    button("deleteButton", {w - 190, 62, 75, 30}, "删除", false,
           pf::weakly(this, [row](PromotionCartViewController& self) { self.deleteItem(row); }));
    button("payButton", {w - 105, 62, 75, 30}, "去支付", true,
           pf::weakly(this, [row](PromotionCartViewController& self) { self.payItem(row); }));
    return cell;
}

// On failure the list stays as it is and a message is shown. An id that is no longer in the table
// deletes nothing but is no store error, so the list is simply read again.
void PromotionCartViewController::deleteItem(const CartApplication& row) {
    auto& cart = CartManager::sharedInstance();
    if (!cart.deleteItemFromCartWithID(row.id)) {
        loadMessage("删除失败，请稍后再试");
        return;
    }
    reloadItems();
}

// Works the model out again from the saved row, so what is sent comes from the same function that
// gave the amount shown. Both photos must be in the store before anything is submitted; when both
// are missing, the portrait is the one asked for.
void PromotionCartViewController::payItem(const CartApplication& row) {
    const CartRowModel model = cartRowModel(row);
    if (!model.canOrder) return;
    auto& cart = CartManager::sharedInstance();
    const auto head = cart.photo(row.avatar);
    const auto id = cart.photo(row.icimage);
    if (!head || !id) {
        loadMessage(!head ? "请选择头像" : "请选择身份证图片");
        return;
    }
    // The id and the card number are copied out because the callback below may run after the row
    // reference has gone.
    const long long rowId = row.id;
    showLoadingView(std::string("正在提交订单..."), false);
    const std::string cardNumber = row.cardNumber;
    // The photos go in a fixed order, portrait first and identity card second. The cart row is
    // deleted inside the callback that brings the order, not before submitting, so an application
    // that does not become an order is still in the cart. A card number that is not empty marks an
    // existing card for the confirmation.
    submitLeisureCardWithSetArray(*this, {model.order}, {*head, *id}, "", "",
                                  [rowId, cardNumber](pf::ui::ViewController& screen, const LeisureOrder& order) {
                                      CartManager::sharedInstance().deleteItemFromCartWithID(rowId);
                                      openOrderConfirmation(screen, order, !cardNumber.empty(), cardNumber);
                                  });
}

}  // namespace Townpass::leisure

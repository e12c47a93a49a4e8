// The order's confirmation: where it goes, its set applications with their prices and discounts, the amount to pay,
// a remark and the pay button; and the cells the order's detail shows too.
#include <algorithm>

#include "app/Classes/Common/AccountService.h"
#include "app/leisure/LeisureCart.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "app/leisure/OrderCells.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

namespace {

// Height of one text row in an application's cell. drawApplication adds it to its running y, so
// changing it moves every row beneath: the name sits at y = 8, and the next row starts at 8 + 20 +
// 4 = 32.
constexpr double kLine = 20;

// The label is already in `parent` when it is returned; the pointer only lets the caller restyle
// it or keep it. `outlet` becomes the accessibility identifier, not visible text.
std::shared_ptr<pf::ui::Label> label(pf::ui::View& parent, const std::string& outlet, Rect frame,
                                     const std::string& value, double size = 14,
                                     pf::ui::TextAlignment alignment = pf::ui::TextAlignment::Left) {
    auto l = std::make_shared<pf::ui::Label>(frame);
    l->setAccessibilityIdentifier(outlet);
    l->setFont(pf::ui::Font::system(size));
    l->setText(value);
    l->setTextAlignment(alignment);
    parent.addSubview(l);
    return l;
}

// The action may be empty: the wrapper tests it at the tap, so a button without one simply does
// nothing.
std::shared_ptr<pf::ui::Button> plainButton(pf::ui::View& parent, const std::string& outlet, Rect frame,
                                            const std::string& title, std::function<void()> action) {
    auto b = std::make_shared<pf::ui::Button>(frame);
    b->setAccessibilityIdentifier(outlet);
    b->setTitle(title);
    b->setTitleColor(themeColor());
    b->setFont(pf::ui::Font::system(13));
    b->addAction([action = std::move(action)](pf::ui::Control&) {
        if (action) action();
    });
    parent.addSubview(b);
    return b;
}

// A picture of the order: the one given, else the server's at `path`.
void showPhoto(const std::shared_ptr<pf::ui::ImageView>& view, const std::optional<pf::gfx::Image>& given,
               const std::string& path) {
    // A picture in hand wins, and the early return keeps the server's older photo from being
    // loaded over it. With no picture and an empty path the view keeps only its background.
    if (given) {
        view->setImage(RetinaImage::uiImage(*given));
        return;
    }
    if (!path.empty()) RetinaImage::setRetinaImageWithUrlString(view, checkURLStringForString(path));
}

// Goes back to the first screen in the navigation stack that `wanted` accepts. Without a
// navigation controller or a match the stack stays as it is and the result is false, so the caller
// can choose another way back.
template <class Screen>
bool popTo(pf::ui::ViewController& from, const std::function<bool(const pf::ui::ViewControllerPtr&)>& wanted) {
    auto nav = from.navigationController();
    if (!nav) return false;
    for (const auto& screen : nav->viewControllers()) {
        if (!wanted(screen)) continue;
        nav->popToViewController(screen, true);
        return true;
    }
    return false;
}

}  // namespace

// ---- shared rows

pf::ui::ViewPtr cardNumberHeader(const std::string& cardNumber, double width) {
    auto header = std::make_shared<pf::ui::Label>(Rect{0, 0, width, 44});
    header->setAccessibilityIdentifier("cardNumberHeader");
    header->setFont(pf::ui::Font::system(17));
    header->setBackgroundColor(pf::ui::Color::white());
    // The label starts at x = 0 so that its white background spans the whole row; the leading
    // spaces keep the text off the edge.
    header->setText("  卡号：" + cardNumber);
    return header;
}

// Lays out one application from top to bottom on a plate, moving `y` down as rows are added. The
// closed form ends with the applicant and a button that opens it; the open form adds the identity
// and card numbers and the photos. The returned views exist only in the open form, and warningView
// only if the application is also rejected, so callers must test the pointers before using them.
ApplicationViews drawApplication(pf::ui::View& content, const ApplicationModel& item, long row, bool expanded,
                                 bool existingCard, double w, std::function<void(long)> showDetailPressed,
                                 std::function<void()> hideDetailPressed,
                                 const std::optional<pf::gfx::Image>& avatar,
                                 const std::optional<pf::gfx::Image>& idImage) {
    ApplicationViews out;
    content.setBackgroundColor(pf::ui::Color::white(0.95));
    // The height stays 0 until all rows are placed, because it depends on which of them are drawn;
    // the last setFrame gives the real one.
    auto info = std::make_shared<pf::ui::View>(Rect{8, 6, w - 16, 0});
    info->setAccessibilityIdentifier("infoBgView");
    info->setBackgroundColor(pf::ui::Color::white());
    Animations::roundedCorners(info);
    content.addSubview(info);
    auto& box = *info;
    // Two columns: captions from x = 12, values from `right`, 113 wide. With w = 320, inner is 304
    // and right is 179, so values end at 292, leaving the same 12 margin as on the left.
    const double inner = w - 16, right = inner - 125;
    const ApplicationRow& texts = item.texts;
    label(box, "nameLabel", {12, 8, right - 12, kLine}, item.setName, 15)->setFont(pf::ui::Font::boldSystem(15));
    label(box, "priceLabel2", {right, 8, 113, kLine}, item.feeSet, 14, pf::ui::TextAlignment::Right);
    double y = 8 + kLine + 4;
    // The card's face and fee are shown only for a new card. Without this row everything below
    // starts 24 higher.
    if (!existingCard) {
        label(box, "cardTypeLabel", {12, y, right - 12, kLine}, item.cardFaceName, 13)
            ->setTextColor(pf::ui::Color::gray());
        label(box, "cardPriceLabel", {right, y, 113, kLine}, item.cardFee, 13, pf::ui::TextAlignment::Right);
        y += kLine + 4;
    }
    // Adds a caption and its value, then moves `y` on by one row, so the order of the calls is the
    // order on screen. It holds references to locals and must not outlive this function. The
    // value's label is returned for recolouring.
    auto line = [&box, &y, right](const std::string& captionOutlet, const std::string& caption,
                                  const std::string& outlet, const std::string& value) {
        label(box, captionOutlet, {12, y, right - 12, kLine}, caption, 13)->setTextColor(pf::ui::Color::gray());
        auto v = label(box, outlet, {right, y, 113, kLine}, value, 13, pf::ui::TextAlignment::Right);
        y += kLine;
        return v;
    };
    line("promotionLabel", texts.promotion, "promotionPriceLabel", texts.promotionPrice);
    line("usedScoreCaption", "积分抵扣", "usedScoreLabel", texts.usedScore);
    // The application's own amounts: the set after its discounts, then with the card's fee (the order's 合计, with
    // its postage, is at the foot).
    line("priceCaption", "套餐优惠价", "priceLabel", texts.price);
    line("totalCaption", "小计", "totalLabel", texts.total)->setTextColor(themeColor());
    // With a new card, y was 56 before the four amount rows, is 136 after them and 140 here; for
    // an existing card it is 116.
    y += 4;
    if (!expanded) {
        label(box, "userNameLabel", {12, y, right - 12, kLine}, item.applicant, 13);
        // `row` is captured by value, so the tap reports this application's index after the
        // function has returned.
        auto showButton = plainButton(box, "showDetailButton", {right, y, 113, kLine}, "查看详情 >",
                                      [showDetailPressed, row] {
                                          if (showDetailPressed) showDetailPressed(row);
                                      });
        showButton->setTag(row);
        y += kLine + 8;
    } else {
        // A rejected application says why above its photos, which are taken again.
        if (item.rejected) {
            // Made empty and hidden: the caller fills and shows it. Its 36 of height are taken
            // either way, so the rows below don't shift when it appears.
            out.warningView = std::make_shared<pf::ui::View>(Rect{12, y, inner - 24, 32});
            out.warningView->setAccessibilityIdentifier("warningView");
            out.warningView->setHidden(true);
            box.addSubview(out.warningView);
            y += 36;
        }
        // The two square photos sit at the right edge, 6 apart. With inner = 304 they span 194 to
        // 240 and 246 to 292, while the text beside them is 176 wide and ends at 188, clear of the
        // first photo.
        const double photo = 46;
        label(box, "userNameLabel2", {12, y, inner - 2 * photo - 36, kLine}, item.applicantWithPhone, 13);
        label(box, "icLabel", {12, y + kLine, inner - 2 * photo - 36, kLine}, item.idNo, 13);
        label(box, "cardNumberLabel", {12, y + 2 * kLine, inner - 2 * photo - 36, kLine}, item.cardNo, 13);
        out.avatarImgView = std::make_shared<pf::ui::ImageView>(Rect{inner - 2 * photo - 18, y, photo, photo});
        out.icImgView = std::make_shared<pf::ui::ImageView>(Rect{inner - photo - 12, y, photo, photo});
        out.avatarImgView->setAccessibilityIdentifier("avatarImgView");
        out.icImgView->setAccessibilityIdentifier("icImgView");
        for (const auto& image : {out.avatarImgView, out.icImgView}) {
            image->setBackgroundColor(pf::ui::Color::white(0.93));
            // Photos ignore touches by default; the order's detail turns touches on again for a
            // rejected application, whose photos can be replaced.
            image->setUserInteractionEnabled(false);
            box.addSubview(image);
        }
        showPhoto(out.avatarImgView, avatar, item.headPic);
        showPhoto(out.icImgView, idImage, item.idPic);
        // The three text rows are 60 high and the photos 46, so the text decides how far to move
        // down.
        y += 3 * kLine + 2;
        // Returned so that a caller can hide it when the application has to stay open; its space
        // is kept even then.
        out.hideDetailButton = plainButton(box, "hideDetailButton", {right, y, 113, kLine}, "收起", [hideDetailPressed] {
            if (hideDetailPressed) hideDetailPressed();
        });
        y += kLine + 8;
    }
    // Only now is the height known. A closed application with a new card ends at 140 + 28 = 168,
    // an open one that is not rejected at 140 + 62 + 28 = 230.
    info->setFrame({8, 6, inner, y});
    return out;
}

// Draws the total and the button from `top` down. The remark field is made only when `withRemark`
// is set, otherwise msgTextField stays null. It pushes the button down by 46: with top = 0 the
// button sits at 92 with a remark and at 46 without. The amount comes in fen and is turned into
// text by yuanText.
PaymentViews drawPayment(pf::ui::View& content, double top, long long totalFen, const std::string& title,
                         std::function<void()> action, double w, bool withRemark) {
    PaymentViews out;
    label(content, "totalCaption", {15, top + 12, 60, 26}, "合计：", 15);
    out.totalLabel = label(content, "totalLabel", {75, top + 12, w - 90, 26}, yuanText(totalFen) + "元", 18);
    out.totalLabel->setTextColor(themeColor());
    double y = top + 46;
    if (withRemark) {
        out.msgTextField = std::make_shared<pf::ui::TextField>(Rect{15, y, w - 30, 36});
        out.msgTextField->setAccessibilityIdentifier("msgTextField");
        out.msgTextField->setPlaceholder("备注（选填）");
        out.msgTextField->layer().cornerRadius = 4;
        addBorderToView(*out.msgTextField, 1, colorWithHexString("e9e8e8"));
        content.addSubview(out.msgTextField);
        y += 46;
    }
    out.payButton = std::make_shared<pf::ui::Button>(Rect{15, y, w - 30, 44});
    out.payButton->setAccessibilityIdentifier("payButton");
    out.payButton->setTitle(title);
    out.payButton->setTitleColor(pf::ui::Color::white());
    out.payButton->setBackgroundColor(themeColor());
    Animations::roundedCorners(out.payButton);
    out.payButton->addAction([action = std::move(action)](pf::ui::Control&) {
        if (action) action();
    });
    content.addSubview(out.payButton);
    return out;
}

// Draws the receiver, address, express and address button in a block that reaches from `top` to
// top + 112. Each view is created even if it is to be hidden, so none of the returned pointers is
// null.
DeliveryViews drawDelivery(pf::ui::View& content, const DeliveryModel& model, double w, double top,
                           std::function<void()> chooseAddress) {
    DeliveryViews out;
    out.nameLabel = label(content, "nameLabel", {15, top, w / 2 - 15, 22}, model.receiver, 15);
    out.phoneLabel =
        label(content, "phoneLabel", {w / 2, top, w / 2 - 15, 22}, model.phone, 15, pf::ui::TextAlignment::Right);
    out.addrLabel1 = label(content, "addrLabel1", {15, top + 26, w - 30, 20}, model.addressLine1, 13);
    out.addrLabel2 = label(content, "addrLabel2", {15, top + 46, w - 30, 36}, model.addressLine2, 13);
    out.addrLabel2->setNumberOfLines(2);
    for (const auto& l : {out.addrLabel1, out.addrLabel2}) l->setTextColor(pf::ui::Color::darkGray());
    out.expressLabel = label(content, "expressLabel", {15, top + 88, w / 2 - 15, 22}, model.express, 13);
    out.addressButton = plainButton(content, "addressButton", {w - 135, top + 86, 120, 26}, "选择收货地址 >",
                                    std::move(chooseAddress));
    // This comes before the test of `shown`, which then hides the button together with the rest.
    // In the reverse order the button could reappear in a block that should be hidden.
    out.addressButton->setHidden(!model.canChooseAddress);
    if (!model.shown)
        for (const auto& v : std::initializer_list<pf::ui::ViewPtr>{out.nameLabel, out.phoneLabel, out.addrLabel1,
                                                                    out.addrLabel2, out.expressLabel, out.addressButton})
            v->setHidden(true);
    return out;
}

// Finds the set list by its type, so it works however many screens lie in between. False means
// that the list is not in the stack and nothing was popped.
bool popToSetList(pf::ui::ViewController& from) {
    return popTo<LeisureTravelViewController>(from, [](const pf::ui::ViewControllerPtr& screen) {
        return std::dynamic_pointer_cast<LeisureTravelViewController>(screen) != nullptr;
    });
}

bool popToCardList(pf::ui::ViewController& from) {
    // The account's card list, known here by its route.
    return popTo<pf::ui::ViewController>(from, [](const pf::ui::ViewControllerPtr& screen) {
        // Both names must match the route by which the card list is pushed, as the order's detail
        // does when it goes back; otherwise the list is not found.
        return screen->storyboardName() == "LeisureCard" && screen->storyboardIdentifier() == "CardListViewController";
    });
}

void submitLeisureCardWithSetArray(pf::ui::ViewController& from, std::vector<SetApplication> setArray,
                                   std::vector<pf::Bytes> andImageArray, const std::string& oldHeadUrl,
                                   const std::string& oldIdUrl,
                                   std::function<void(pf::ui::ViewController&, const LeisureOrder&)> success,
                                   std::function<void()> failure) {
    // An order without sets never reaches the server. The loading view is taken down here because
    // the reply that normally does it will not come, and neither `success` nor `failure` runs.
    if (setArray.empty()) {
        hideLoadingView();
        loadMessage("套餐不能为空！");
        return;
    }
    // Makes the two indexed reads below valid for any number of photos: a missing one becomes
    // empty bytes and extra ones are dropped. The old photo URLs go along in the same request.
    andImageArray.resize(2);  // the head photo, then the identity card photo
    OrderSubmit::Request request{std::move(setArray), std::move(andImageArray[0]), std::move(andImageArray[1]),
                                 oldHeadUrl, oldIdUrl};
    (void)call<OrderSubmit>(from, request, {},
                            [success = std::move(success), failure = std::move(failure)](
                                pf::ui::ViewController& screen, const CallResult<OrderSubmit>& order) {
                                // The loading view goes first, so that whatever the callbacks show
                                // is not under it. Either callback may be empty.
                                hideLoadingView();
                                if (!order) {
                                    if (failure) failure();
                                    // The return matters: a failed result holds no order to read
                                    // with value().
                                    return;
                                }
                                if (success) success(screen, order.value());
                            });
}

void openOrderConfirmation(pf::ui::ViewController& from, const LeisureOrder& order, bool isOldCard,
                           const std::string& oldCardNum) {
    push<PromotionOrderConfirmViewController>(pf::retained(&from), {order, isOldCard, oldCardNum});
}

// ---- the confirmation

void PromotionOrderConfirmViewController::loadView() {
    // The model comes before the rows, since fillDetail draws from model_ and not from the order
    // itself.
    update();
    auto detail = screenDetail();
    detail->setBackgroundColor(pf::ui::Color::white(0.95));
    setView(attachDetail(detail, pf::retained(this)));
    navigationItem().setTitle("确认订单");
}

void PromotionOrderConfirmViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // Subscribed only while the screen is showing; viewWillDisappear drops the subscription again.
    // The weak binding keeps the notification centre from holding the screen alive.
    paySuccess_ = pf::NotificationCenter::defaultCenter().subscribe(
        kPaySuccessNotification, pf::weakBind(this, &PromotionOrderConfirmViewController::paySuccessAlready));
}

void PromotionOrderConfirmViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    paySuccess_.reset();
}

void PromotionOrderConfirmViewController::update() {
    // The address picked for this order, none picked on another.
    model_ = confirmationModel(input_.order, chosenAddress(input_.order.orderId), input_.isOldCard);
}

void PromotionOrderConfirmViewController::fillDetail(DetailView& detail) {
    const double w = detail.width();
    if (!input_.oldCardNum.empty()) detail.row("cardNumberRow", 0)->addSubview(cardNumberHeader(input_.oldCardNum, w));
    // An existing card's order goes nowhere: no delivery block.
    if (!input_.isOldCard) {
        auto delivery = detail.row("PromotionExpressCell", 12);
        delivery->setBackgroundColor(pf::ui::Color::white());
        drawDelivery(*delivery, model_.delivery, w, 12,
                     pf::weakBind(this, &PromotionOrderConfirmViewController::addressPressed));
    }
    for (std::size_t i = 0; i < model_.applications.size(); ++i) {
        const long index = static_cast<long>(i);
        // At most one application is open, because a single index is kept. No new pictures are
        // passed here, so the photos come from the server's paths.
        drawApplication(*detail.row(index == currentDetailIndex_ ? "PromotionCartDetailCell" : "PromotionCartCell", 6),
                        model_.applications[i], index, index == currentDetailIndex_, input_.isOldCard, w,
                        pf::weakBind(this, &PromotionOrderConfirmViewController::showDetailPressed),
                        pf::weakBind(this, &PromotionOrderConfirmViewController::hideDetailPressed));
    }
    // Any action other than Pay turns the button into sharing. `pays` is captured by value, so the
    // tap does what the title said when the row was drawn.
    const bool pays = model_.action == OrderAction::Pay;
    auto payment = detail.row("PromotionCartSubmitCell", 20);
    payment->setBackgroundColor(pf::ui::Color::white());
    PaymentViews p = drawPayment(*payment, 0, model_.totalFen, pays ? "支 付" : "分 享",
                                 pf::weakly(this, [pays](PromotionOrderConfirmViewController& self) {
                                     if (pays)
                                         self.payButtonPressed();
                                     else
                                         shareLeisureCard(pf::retained(&self));
                                 }),
                                 w, true);
    // The remark typed so far stays when the rows are made again.
    if (msgTF_) p.msgTextField->setText(msgTF_->text());
    msgTF_ = p.msgTextField;
}

void PromotionOrderConfirmViewController::payButtonPressed() {
    // payTo is empty until there is somewhere to send the order, and payment can't start without
    // it.
    if (!model_.payTo) {
        loadMessage("请选择收货地址");
        return;
    }
    if (!input_.isOldCard) {
        pay();
        return;
    }
    // front() on an empty list is undefined, hence the empty name in that case.
    const std::string setName = model_.applications.empty() ? std::string() : model_.applications.front().setName;
    // For an existing card the user first compares the card number, which can't be changed after
    // payment. Only the second button leads to pay(); the first has no action.
    loadMessage("您正在开通" + setName + ",卡号为:\n" + input_.oldCardNum +
                    "\n请认真核对卡号,一旦订单支付成功，将无法修改卡号。",
                "取消", {}, "支付", pf::weakBind(this, &PromotionOrderConfirmViewController::pay));
}

void PromotionOrderConfirmViewController::pay() {
    // Tested again because pay() can also run later, from the alert's button.
    if (!model_.payTo) return;
    // The remark is read at this moment, so the last text typed is sent. Success is not returned
    // here: it arrives as kPaySuccessNotification and runs paySuccessAlready.
    pf::env().get<PaymentService>().payLeisureOrder(
        leisurePayment(input_.order, model_, msgTF_ ? msgTF_->text() : std::string()));
}

void PromotionOrderConfirmViewController::addressPressed() {
    push<DeliveryAddress>(this, Route{"CustomCard", "AddressViewController"}, {},
                          [](PromotionOrderConfirmViewController& self, const DeliveryAddress& picked) {
                              // The choice is stored under this order's id, where update() looks
                              // it up; storing must therefore come before update(), and the redraw
                              // last.
                              chooseAddress(self.input_.order.orderId, picked);
                              self.update();
                              self.reloadDetail();
                          });
}

void PromotionOrderConfirmViewController::showDetailPressed(long row) {
    // Replacing the index closes the application that was open: with row 0 open, pressing row 2
    // leaves only row 2 open after the reload.
    currentDetailIndex_ = row;
    reloadDetail();
}

void PromotionOrderConfirmViewController::hideDetailPressed() {
    // Rows count from 0, so -1 matches none and all are drawn closed.
    currentDetailIndex_ = -1;
    reloadDetail();
}

void PromotionOrderConfirmViewController::paySuccessAlready() {
    push<ShareViewController>(pf::retained(this), {input_.order.setName});
}

void PromotionOrderConfirmViewController::backToLeisureCardMainPage() { popToSetList(*this); }

void PromotionOrderConfirmViewController::backToCardList() { popToCardList(*this); }

// Both paths return false, which stops the ordinary one-step back; the screen leaves by itself, to
// the card list for an existing card and to the set list otherwise.
bool PromotionOrderConfirmViewController::navigationShouldPopOnBackButton() {
    const auto back = input_.isOldCard ? &PromotionOrderConfirmViewController::backToCardList
                                       : &PromotionOrderConfirmViewController::backToLeisureCardMainPage;
    // Nothing is left to pay, so no question is asked.
    if (model_.status != OrderStatus::Unpaid) {
        (this->*back)();
        return false;
    }
    // The first button has no action and keeps the user here; the second runs the way back chosen
    // above.
    loadMessage("您确定要放弃支付吗？放弃后您可以到订单列表查看订单并完成支付。", "继续支付", {},
                input_.isOldCard ? "返回卡片列表" : "返回年卡主页", pf::weakBind(this, back));
    return false;
}

}  // namespace Townpass::leisure

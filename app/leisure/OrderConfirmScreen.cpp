// The order's confirmation: where it goes, its set applications with their prices and discounts, the amount to pay,
// a remark and the pay button; and the cells the order's detail shows too.
#include <algorithm>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "app/leisure/OrderCells.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

namespace {

constexpr double kLine = 20;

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
    if (given) {
        view->setImage(RetinaImage::uiImage(*given));
        return;
    }
    if (!path.empty()) RetinaImage::setRetinaImageWithUrlString(view, checkURLStringForString(path));
}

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

// ---- shared cells

pf::ui::ViewPtr cardNumberHeader(const std::string& cardNumber, double width) {
    auto header = std::make_shared<pf::ui::Label>(Rect{0, 0, width, 44});
    header->setAccessibilityIdentifier("cardNumberHeader");
    header->setFont(pf::ui::Font::system(17));
    header->setBackgroundColor(pf::ui::Color::white());
    header->setText("  卡号：" + cardNumber);
    return header;
}

ApplicationCell applicationCell(const pf::Dict& item, long row, bool expanded, bool existingCard, double w,
                                std::function<void(long)> show, std::function<void()> hide,
                                const std::optional<pf::gfx::Image>& avatar,
                                const std::optional<pf::gfx::Image>& idImage) {
    ApplicationCell out;
    out.cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default,
                                                       expanded ? "PromotionCartDetailCell" : "PromotionCartCell");
    out.cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto& content = *out.cell->contentView();
    content.setBackgroundColor(pf::ui::Color::white(0.95));
    auto info = std::make_shared<pf::ui::View>(Rect{8, 6, w - 16, 0});
    info->setAccessibilityIdentifier("infoBgView");
    info->setBackgroundColor(pf::ui::Color::white());
    Animations::roundedCorners(info);
    content.addSubview(info);
    auto& box = *info;
    const double inner = w - 16, right = inner - 125;
    const ApplicationRow texts = applicationRow(item);
    label(box, "nameLabel", {12, 8, right - 12, kLine}, text(item, "setName"), 15)->setFont(pf::ui::Font::boldSystem(15));
    label(box, "priceLabel2", {right, 8, 113, kLine}, "￥" + text(item, "feeSet"), 14, pf::ui::TextAlignment::Right);
    double y = 8 + kLine + 4;
    if (!existingCard) {
        label(box, "cardTypeLabel", {12, y, right - 12, kLine}, text(item, "cardFaceName"), 13)
            ->setTextColor(pf::ui::Color::gray());
        label(box, "cardPriceLabel", {right, y, 113, kLine}, "￥" + text(item, "feeMaterial"), 13,
              pf::ui::TextAlignment::Right);
        y += kLine + 4;
    }
    auto line = [&box, &y, right](const std::string& captionOutlet, const std::string& caption,
                                  const std::string& outlet, const std::string& value) {
        label(box, captionOutlet, {12, y, right - 12, kLine}, caption, 13)->setTextColor(pf::ui::Color::gray());
        auto v = label(box, outlet, {right, y, 113, kLine}, value, 13, pf::ui::TextAlignment::Right);
        y += kLine;
        return v;
    };
    line("promotionLabel", texts.promotion, "promotionPriceLabel", texts.promotionPrice);
    line("usedScoreCaption", "积分抵扣", "usedScoreLabel", texts.usedScore);
    line("priceCaption", "套餐小计", "priceLabel", texts.price);
    line("totalCaption", "合计", "totalLabel", texts.total)->setTextColor(themeColor());
    y += 4;
    if (!expanded) {
        label(box, "userNameLabel", {12, y, right - 12, kLine}, text(item, "userName"), 13);
        auto showButton = plainButton(box, "showDetailButton", {right, y, 113, kLine}, "查看详情 >",
                                      [show = std::move(show), row] {
                                          if (show) show(row);
                                      });
        showButton->setTag(row);
        y += kLine + 8;
    } else {
        const double photo = 46;
        label(box, "userNameLabel2", {12, y, inner - 2 * photo - 36, kLine},
              text(item, "userName") + " " + text(item, "mobile"), 13);
        label(box, "icLabel", {12, y + kLine, inner - 2 * photo - 36, kLine}, text(item, "idNo"), 13);
        label(box, "cardNumberLabel", {12, y + 2 * kLine, inner - 2 * photo - 36, kLine}, text(item, "cardNo"), 13);
        out.avatarImgView = std::make_shared<pf::ui::ImageView>(Rect{inner - 2 * photo - 18, y, photo, photo});
        out.icImgView = std::make_shared<pf::ui::ImageView>(Rect{inner - photo - 12, y, photo, photo});
        out.avatarImgView->setAccessibilityIdentifier("avatarImgView");
        out.icImgView->setAccessibilityIdentifier("icImgView");
        for (const auto& image : {out.avatarImgView, out.icImgView}) {
            image->setBackgroundColor(pf::ui::Color::white(0.93));
            image->setUserInteractionEnabled(false);
            box.addSubview(image);
        }
        showPhoto(out.avatarImgView, avatar, text(item, "headPic"));
        showPhoto(out.icImgView, idImage, text(item, "idPic"));
        y += 3 * kLine + 2;
        out.warningView = std::make_shared<pf::ui::View>(Rect{12, y, inner - 24, kLine});
        out.warningView->setAccessibilityIdentifier("warningView");
        out.warningView->setHidden(true);
        box.addSubview(out.warningView);
        out.hideDetailButton = plainButton(box, "hideDetailButton", {right, y, 113, kLine}, "收起", [hide = std::move(hide)] {
            if (hide) hide();
        });
        y += kLine + 8;
    }
    info->setFrame({8, 6, inner, y});
    out.cell->setFrame({0, 0, w, y + 12});
    return out;
}

PaymentCell paymentCell(long long totalFen, const std::string& title, std::function<void()> action, double w,
                        bool withRemark) {
    PaymentCell out;
    out.cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "PromotionCartSubmitCell");
    out.cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto& content = *out.cell->contentView();
    label(content, "totalCaption", {15, 12, 60, 26}, "合计：", 15);
    out.totalLabel = label(content, "totalLabel", {75, 12, w - 90, 26}, yuanText(totalFen) + "元", 18);
    out.totalLabel->setTextColor(themeColor());
    double y = 46;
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

DeliveryCell deliveryCell(double w, double top, std::function<void()> chooseAddress) {
    DeliveryCell out;
    out.cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "PromotionExpressCell");
    auto& content = *out.cell->contentView();
    out.nameLabel = label(content, "nameLabel", {15, top, w / 2 - 15, 22}, "", 15);
    out.phoneLabel = label(content, "phoneLabel", {w / 2, top, w / 2 - 15, 22}, "", 15, pf::ui::TextAlignment::Right);
    out.addrLabel1 = label(content, "addrLabel1", {15, top + 26, w - 30, 20}, "", 13);
    out.addrLabel2 = label(content, "addrLabel2", {15, top + 46, w - 30, 36}, "", 13);
    out.addrLabel2->setNumberOfLines(2);
    for (const auto& l : {out.addrLabel1, out.addrLabel2}) l->setTextColor(pf::ui::Color::darkGray());
    out.expressLabel = label(content, "expressLabel", {15, top + 88, w / 2 - 15, 22}, "", 13);
    out.addressButton = plainButton(content, "addressButton", {w - 135, top + 86, 120, 26}, "选择收货地址 >",
                                    std::move(chooseAddress));
    return out;
}

void fillDelivery(DeliveryCell& d, const pf::Dict& order) {
    if (const auto& picked = pf::env().get<AccountService>().orderAddress()) {
        d.nameLabel->setText(picked->contact);
        d.phoneLabel->setText(picked->mobileNo);
        d.addrLabel1->setText(picked->provinceName + picked->cityName + picked->districtName);
        d.addrLabel2->setText(picked->address);
        return;
    }
    d.nameLabel->setText(text(order, "ogisticsUser"));
    d.phoneLabel->setText(text(order, "contactTel"));
    d.addrLabel2->setText(text(order, "ogisticsAddress"));
}

bool popToSetList(pf::ui::ViewController& from) {
    return popTo<LeisureTravelViewController>(from, [](const pf::ui::ViewControllerPtr& screen) {
        return std::dynamic_pointer_cast<LeisureTravelViewController>(screen) != nullptr;
    });
}

bool popToCardList(pf::ui::ViewController& from) {
    // The account's card list, known here by its route.
    return popTo<pf::ui::ViewController>(from, [](const pf::ui::ViewControllerPtr& screen) {
        return screen->storyboardName() == "LeisureCard" && screen->storyboardIdentifier() == "CardListViewController";
    });
}

void submitLeisureOrder(pf::ui::ViewController& from, OrderSubmit::Request request, bool isOldCard,
                        const std::string& oldCardNum, std::function<void()> accepted) {
    if (request.applications.empty()) {
        hideLoadingView();
        loadMessage("套餐不能为空！");
        return;
    }
    (void)call<OrderSubmit>(from, request, {},
                            [isOldCard, oldCardNum, accepted = std::move(accepted)](
                                pf::ui::ViewController& screen, const CallResult<OrderSubmit>& order) {
                                hideLoadingView();
                                if (!order) return;
                                if (accepted) accepted();
                                push<PromotionOrderConfirmViewController>(pf::retained(&screen),
                                                                          {order.value(), isOldCard, oldCardNum});
                            });
}

// ---- the confirmation

void PromotionOrderConfirmViewController::loadView() {
    tableView = screenTable();
    tableView->setDataSource(std::dynamic_pointer_cast<pf::ui::TableViewDataSource>(pf::retained(this)));
    tableView->setDelegate(std::dynamic_pointer_cast<pf::ui::TableViewDelegate>(pf::retained(this)));
    tableView->setBackgroundColor(pf::ui::Color::white(0.95));
    setView(tableView);
    navigationItem().setTitle("确认订单");
    updateDelivery();
}

void PromotionOrderConfirmViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    paySuccess_ = pf::NotificationCenter::defaultCenter().subscribe(
        kPaySuccessNotification, pf::weakBind(this, &PromotionOrderConfirmViewController::paySuccessAlready));
}

void PromotionOrderConfirmViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    paySuccess_.reset();
}

void PromotionOrderConfirmViewController::updateDelivery() {
    if (input.isOldCard) {
        addressDict = Delivery{};
    } else if (const auto& picked = pf::env().get<AccountService>().orderAddress()) {
        addressDict = deliveryFromAddress(*picked);
    } else if (!text(dataDict, "ogisticsAddress").empty()) {
        addressDict = deliveryFromOrder(dataDict);
    }
    if (addressDict) dataDict.set("postage", pf::Value(addressDict->postage));
    totalMoney = confirmationTotal(dataDict);
}

long PromotionOrderConfirmViewController::numberOfRows(pf::ui::TableView&, long section) {
    return section == 1 ? static_cast<long>(setItems(dataDict).size()) : 1;
}

std::optional<double> PromotionOrderConfirmViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    if (ip.section == 0) return input.isOldCard ? 0.0 : 165.0;
    if (ip.section == 2) return 270.0;
    if (ip.row == currentDetailIndex) return input.isOldCard ? 246.0 : 273.0;
    return input.isOldCard ? 193.0 : 220.0;
}

std::optional<double> PromotionOrderConfirmViewController::heightForHeader(pf::ui::TableView&, long section) {
    return section == 0 && !input.oldCardNum.empty() ? 44.0 : 0.0;
}

pf::ui::ViewPtr PromotionOrderConfirmViewController::viewForHeader(pf::ui::TableView& table, long section) {
    if (section != 0 || input.oldCardNum.empty()) return nullptr;
    return cardNumberHeader(input.oldCardNum, table.bounds().width());
}

pf::ui::TableViewCellPtr PromotionOrderConfirmViewController::cellForRow(pf::ui::TableView& table,
                                                                        const pf::ui::IndexPath& ip) {
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    if (ip.section == 0) {
        DeliveryCell d = deliveryCell(w, 12, pf::weakBind(this, &PromotionOrderConfirmViewController::addressPressed));
        d.cell->setHidden(input.isOldCard);
        if (!input.isOldCard) {
            fillDelivery(d, dataDict);
            d.expressLabel->setText("快递" + yuanText(fenOf(text(dataDict, "postage"))) + "元");
        }
        return d.cell;
    }
    if (ip.section == 1) {
        const auto items = setItems(dataDict);
        if (ip.row < 0 || ip.row >= static_cast<long>(items.size())) return std::make_shared<pf::ui::TableViewCell>();
        return applicationCell(items[ip.row], ip.row, ip.row == currentDetailIndex, input.isOldCard, w,
                               pf::weakly(this, [](PromotionOrderConfirmViewController& self, long row) {
                                   self.currentDetailIndex = row;
                                   self.tableView->reloadData();
                               }),
                               pf::weakly(this, [](PromotionOrderConfirmViewController& self) {
                                   self.currentDetailIndex = -1;
                                   self.tableView->reloadData();
                               }))
            .cell;
    }
    const bool waiting = text(dataDict, "status") == "0";
    PaymentCell p = paymentCell(totalMoney, waiting ? "支 付" : "分 享",
                                pf::weakly(this, [waiting](PromotionOrderConfirmViewController& self) {
                                    if (waiting)
                                        self.payButtonPressed();
                                    else
                                        shareLeisureCard(pf::retained(&self));
                                }),
                                w, true);
    if (msgTF) p.msgTextField->setText(msgTF->text());
    msgTF = p.msgTextField;
    return p.cell;
}

bool PromotionOrderConfirmViewController::isAllFieldsReady() {
    if (addressDict) return true;
    loadMessage("请选择收货地址");
    return false;
}

void PromotionOrderConfirmViewController::payButtonPressed() {
    if (!isAllFieldsReady()) return;
    if (!input.isOldCard) {
        pay();
        return;
    }
    const auto items = setItems(dataDict);
    const std::string setName = items.empty() ? std::string() : text(items.front(), "setName");
    loadMessage("您正在开通" + setName + ",卡号为:\n" + input.oldCardNum +
                    "\n请认真核对卡号,一旦订单支付成功，将无法修改卡号。",
                "取消", {}, "支付", pf::weakBind(this, &PromotionOrderConfirmViewController::pay));
}

void PromotionOrderConfirmViewController::pay() {
    if (!addressDict) return;
    pf::env().get<PaymentService>().payLeisureOrder({paymentTypeFor(totalMoney), dataDict, addressDict->receiver,
                                                     addressDict->address, addressDict->phone, addressDict->postage,
                                                     msgTF ? msgTF->text() : std::string()});
}

void PromotionOrderConfirmViewController::addressPressed() {
    push<DeliveryAddress>(this, Route{"CustomCard", "AddressViewController"}, {},
                          [](PromotionOrderConfirmViewController& self, const DeliveryAddress&) {
                              self.updateDelivery();
                              self.tableView->reloadData();
                          });
}

void PromotionOrderConfirmViewController::paySuccessAlready() {
    push<ShareViewController>(pf::retained(this), {dataDict});
}

bool PromotionOrderConfirmViewController::navigationShouldPopOnBackButton() {
    auto leave = pf::weakly(this, [](PromotionOrderConfirmViewController& self) {
        if (self.input.isOldCard)
            self.backToCardList();
        else
            self.backToLeisureCardMainPage();
    });
    if (text(dataDict, "status") != "0") {
        leave();
        return false;
    }
    loadMessage("您确定要放弃支付吗？放弃后您可以到订单列表查看订单并完成支付。", "继续支付", {},
                input.isOldCard ? "返回卡片列表" : "返回年卡主页", leave);
    return false;
}

void PromotionOrderConfirmViewController::backToLeisureCardMainPage() { popToSetList(*this); }

void PromotionOrderConfirmViewController::backToCardList() { popToCardList(*this); }

}  // namespace Townpass::leisure

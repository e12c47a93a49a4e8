// A card on sale: its faces in the image player (one chosen with the selection button), its price, delivery and
// buyers, the quantity within the stock, the top-up and the description; "立即购买" takes them to the order form.
#include <regex>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/diy_card/MallViews.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::diy_card {

using pf::ui::Color;
using pf::ui::Rect;

namespace {

constexpr const char* kChooseFaceText = "请先选择您要购买的卡片";
constexpr double kMargin = 10;
constexpr double kRowsHeight = 26 + 34 + 34 + 42 + 44;  // face name, title, delivery, quantity, top-up

// The description's text without its markup.
std::string plainDescription(const std::string& html) {
    static const std::regex breaks("<(br|/p|/div|/li)[^>]*>", std::regex::icase), tags("<[^>]*>");
    return pf::text::trim(std::regex_replace(std::regex_replace(html, breaks, "\n"), tags, ""));
}

}  // namespace

void CardDetailViewController::loadView() {
    tableView = std::make_shared<pf::ui::TableView>(Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    tableView->setAccessibilityIdentifier("tableView");
    tableView->setSeparatorStyle(pf::ui::SeparatorStyle::None);
    tableView->setContentInset({0, 0, 50, 0});
    setView(tableView);
    navigationItem().setTitle("卡片详情");
    auto self = std::static_pointer_cast<CardDetailViewController>(pf::retained(this));
    tableView->setDataSource(self);
    tableView->setDelegate(self);
}

void CardDetailViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    selectedIndex = -1;
}

void CardDetailViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    requestCardDetailData();
    if (buyButton) buyButton->removeFromSuperview();
    buyButton = windowBottomButton(view(), "buyButton", "立即购买", pf::weakBind(this, &CardDetailViewController::submitPressed));
    tableView->reloadData();
}

void CardDetailViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    if (buyButton) buyButton->removeFromSuperview();
}

void CardDetailViewController::requestCardDetailData() {
    (void)call<CardDetailQuery>(*this, {input_.cardID}, {},
                                [](CardDetailViewController& self, CallResult<CardDetailQuery> card) {
                                    if (!card) return;
                                    self.dataDict = std::move(card).value();
                                    self.tableView->reloadData();
                                });
}

// The picture, the rows under it, then the description as high as its text.
std::optional<double> CardDetailViewController::heightForRow(pf::ui::TableView& table, const pf::ui::IndexPath&) {
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    const double ph = w * 381 / 600;
    if (!dataDict) return ph + 20;
    pf::ui::Label descr;
    descr.setFont(pf::ui::Font::system(13));
    descr.setNumberOfLines(0);
    descr.setText(plainDescription(dataDict->descr));
    return ph + 20 + kRowsHeight + std::max(15.0, descr.sizeThatFits({w - 2 * kMargin, 1e6}).height) + 20;
}

pf::ui::TableViewCellPtr CardDetailViewController::cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath&) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "cardDetailCell");
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto content = cell->contentView();
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    const double ph = w * 381 / 600;
    auto cardImgView = std::make_shared<pf::ui::ImageView>(Rect{0, 0, w, ph});
    cardImgView->setAccessibilityIdentifier("cardImgView");
    cardImgView->setBackgroundColor(Color::rgb(0.94, 0.94, 0.94));
    cardImgView->setContentMode(2);
    cardImgView->setClipsToBounds(true);
    cardImgView->setUserInteractionEnabled(true);
    content->addSubview(cardImgView);
    if (buyButton) buyButton->setHidden(!dataDict);
    if (!dataDict) return cell;
    const CardProduct& card = *dataDict;

    if (imagePlayer) imagePlayer->removeFromSuperview();
    else {
        imagePlayer = std::make_shared<pf::ui::ImagePlayer>(Rect{0, 0, w, ph});
        imagePlayer->setDelegate(std::static_pointer_cast<CardDetailViewController>(pf::retained(this)));
        imagePlayer->setHidesPageControl(true);
    }
    cardPicUTLStr = card.defaultPic;
    pageControl = std::make_shared<pf::ui::PageControl>(Rect{0, ph + 2, w, 16});
    pageControl->setAccessibilityIdentifier("pageControl");
    content->addSubview(pageControl);
    if (!card.faces.empty()) {
        pageControl->setNumberOfPages(static_cast<long>(card.faces.size()));
        pageControl->setCurrentPageIndicatorTintColor(themeColor());
        pageControl->setPageIndicatorTintColor(Color::rgb(0.941, 0.929, 0.937));
        imagePlayer->setFrame({0, 0, w, ph});
        cardImgView->addSubview(imagePlayer);
        imagePlayer->reloadData();
    } else {
        RetinaImage::setRetinaImageWithUrlString(cardImgView, checkURLStringForString(card.defaultPic));
    }
    // The corner mark: a limited card shows "限量" whether new or not.
    if (input_.isNew || input_.isLimit) {
        auto mark = mallLabel(content, "cardMarkImgView", {8, 8, 44, 20}, input_.isLimit ? "限量" : "新品", 12);
        mark->setBackgroundColor(input_.isLimit ? Color::rgb(0.85, 0.2, 0.2) : themeColor());
        mark->setTextColor(Color::white());
        mark->setTextAlignment(pf::ui::TextAlignment::Center);
    }
    selectionButton = std::make_shared<pf::ui::Button>(Rect{w - 118, ph - 36, 110, 28});
    selectionButton->setAccessibilityIdentifier("selectionButton");
    selectionButton->setBackgroundColor(Color::white(0, 0.12));
    selectionButton->setTitle("选择此卡面");
    selectionButton->setTitleColor(Color::white());
    selectionButton->layer().cornerRadius = 4;
    selectionButton->addAction(pf::weakBind(this, &CardDetailViewController::selectPressed));
    selectionButton->setHidden(card.faces.empty());
    content->addSubview(selectionButton);

    double y = ph + 20;
    currentCardNameLbl = mallLabel(content, "nameLabel", {kMargin, y, w / 2 - kMargin, 22}, card.name, 13);
    currentCardNameLbl->setTextColor(Color::gray());
    selectImgView = mallLabel(content, "selectImgView", {w / 2, y, w / 2 - kMargin, 22}, "", 13);
    selectImgView->setTextAlignment(pf::ui::TextAlignment::Right);
    y += 26;
    mallLabel(content, "titleLabel", {kMargin, y, w - 100 - kMargin, 28}, card.name, 17);
    auto price = mallLabel(content, "priceLabel", {w - 100, y, 100 - kMargin, 28}, "￥" + card.currentCost, 17);
    price->setTextColor(themeColor());
    price->setTextAlignment(pf::ui::TextAlignment::Right);
    y += 34;
    const DeliveryTerms delivery = deliveryTerms(card, TownpassPlartform::setting(kExpressNameKey));
    mallLabel(content, "transAreaLbl", {kMargin, y, w / 3, 22}, "发货地: " + card.province, 13);
    mallLabel(content, "transNameLabel", {kMargin + w / 3, y, w / 3, 22}, delivery.name + delivery.fee, 13);
    auto buyers = mallLabel(content, "buyCountLbl", {w * 2 / 3, y, w / 3 - kMargin, 22}, card.buyPeople + "人已购买", 13);
    buyers->setTextAlignment(pf::ui::TextAlignment::Right);
    y += 34;
    mallLabel(content, "qtyCaption", {kMargin, y, 80, 32}, "购买数量");
    auto minus = std::make_shared<pf::ui::Button>(Rect{w - 130, y, 32, 32});
    minus->setAccessibilityIdentifier("minusButton");
    minus->setTitle("－");
    minus->setTitleColor(Color::darkGray());
    minus->layer().borderWidth = 0.5;
    minus->addAction(pf::weakBind(this, &CardDetailViewController::minusQty));
    content->addSubview(minus);
    qtyTF = std::make_shared<pf::ui::TextField>(Rect{w - 98, y, 56, 32});
    qtyTF->setAccessibilityIdentifier("qtyTf");
    qtyTF->setText("1");
    qtyTF->setTextAlignment(pf::ui::TextAlignment::Center);
    qtyTF->setEnabled(false);
    qtyTF->layer().borderWidth = 0.5;
    content->addSubview(qtyTF);
    auto plus = std::make_shared<pf::ui::Button>(Rect{w - 42, y, 32, 32});
    plus->setAccessibilityIdentifier("plusButton");
    plus->setTitle("＋");
    plus->setTitleColor(Color::darkGray());
    plus->layer().borderWidth = 0.5;
    plus->addAction(pf::weakBind(this, &CardDetailViewController::plusQty));
    content->addSubview(plus);
    y += 42;
    mallLabel(content, "topupCaption", {kMargin, y, 80, 32}, "充值金额");
    const std::string shownTopup = topupLabel ? topupLabel->text() : std::string("￥0");
    auto topupButton = std::make_shared<pf::ui::Button>(Rect{w - 130, y, 120, 32});
    topupButton->setAccessibilityIdentifier("topupButton");
    topupButton->setTitle("选择充值金额");
    topupButton->setTitleColor(themeColor());
    topupButton->addAction(pf::weakBind(this, &CardDetailViewController::topupPressed));
    content->addSubview(topupButton);
    topupLabel = mallLabel(content, "topupLabel", {kMargin + 80, y, w - 220 - kMargin, 32}, shownTopup);
    topupLabel->setTextColor(themeColor());
    y += 44;
    const std::string text = plainDescription(card.descr);
    auto descr = mallLabel(content, "webView", {kMargin, y, w - 2 * kMargin, 15}, text, 13);
    descr->setNumberOfLines(0);
    descr->setFrame({kMargin, y, w - 2 * kMargin, std::max(15.0, descr->sizeThatFits({w - 2 * kMargin, 1e6}).height)});
    if (buyButton) buyButton->setHidden(false);
    selectPressed();  // any reload chooses the face shown
    return cell;
}

long CardDetailViewController::numberOfItems(pf::ui::ImagePlayer&) {
    return dataDict ? static_cast<long>(dataDict->faces.size()) : 0;
}

void CardDetailViewController::loadImageForItem(pf::ui::ImagePlayer&, pf::ui::ImageView& imageView, long index) {
    if (!dataDict || index < 0 || index >= static_cast<long>(dataDict->faces.size())) return;
    imageView.setContentMode(2);
    imageView.setBackgroundColor(Color::rgb(0.94, 0.94, 0.94));
    imageView.setAccessibilityLabel(dataDict->faces[static_cast<std::size_t>(index)].title);
    RetinaImage::setRetinaImageWithUrlString(std::static_pointer_cast<pf::ui::ImageView>(imageView.shared_from_this()),
                                             checkURLStringForString(dataDict->faces[static_cast<std::size_t>(index)].picUrl));
}

void CardDetailViewController::didTapItem(pf::ui::ImagePlayer&, long index) {
    if (dataDict && index >= 0 && index < static_cast<long>(dataDict->faces.size()) && currentCardNameLbl)
        currentCardNameLbl->setText(dataDict->faces[static_cast<std::size_t>(index)].title);
}

void CardDetailViewController::didScrollToItem(pf::ui::ImagePlayer&, long index) {
    if (!pageControl || !dataDict || index < 0 || index >= static_cast<long>(dataDict->faces.size())) return;
    const CardFace& face = dataDict->faces[static_cast<std::size_t>(index)];
    selectedIndex = -1;
    pageControl->setCurrentPage(index);
    if (currentCardNameLbl) currentCardNameLbl->setText(face.title);
    cardPicUTLStr = face.picUrl;
    if (selectImgView) selectImgView->setText("未选择此卡面");
    if (selectionButton) selectionButton->setTitle("选择此卡面");
}

void CardDetailViewController::selectPressed() {
    if (!pageControl) return;
    selectedIndex = pageControl->currentPage();
    if (dataDict && selectedIndex < static_cast<long>(dataDict->faces.size())) {
        const CardFace& face = dataDict->faces[static_cast<std::size_t>(selectedIndex)];
        cardPicUTLStr = face.picUrl;
        if (currentCardNameLbl) currentCardNameLbl->setText(face.title);
    }
    if (selectImgView) selectImgView->setText(dataDict && !dataDict->faces.empty() ? "✓ 已选择此卡面" : "");
    if (selectionButton) selectionButton->setTitle("已选择");
}

long CardDetailViewController::quantity() const {
    return qtyTF ? static_cast<long>(pf::text::integerValue(qtyTF->text())) : 1;
}

void CardDetailViewController::minusQty() {
    if (qtyTF) qtyTF->setText(std::to_string(quantityAfterMinus(quantity())));
}

// The quantity never passes the stock, nor grows from a stock that is not a number of at least 1.
void CardDetailViewController::plusQty() {
    if (!qtyTF || !dataDict) return;
    auto next = quantityAfterPlus(quantity(), dataDict->amount);
    if (!next) return loadMessage(kStockReachedText);
    qtyTF->setText(std::to_string(*next));
}

void CardDetailViewController::topupPressed() {
    if (!dataDict) return;
    const std::vector<std::string> amounts = dataDict->topUpAmounts();
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        std::string("充值金额"), std::string("取消"), std::nullopt, amounts,
        pf::weakly(this, [amounts](CardDetailViewController& self, pf::ui::ActionSheet&, long index) {
            if (index < 0 || index >= static_cast<long>(amounts.size()) || !self.topupLabel) return;
            self.topupLabel->setText("￥" + amounts[static_cast<std::size_t>(index)]);
        }));
    sheet->showInView(view());
}

void CardDetailViewController::submitPressed() {
    if (!checkLogin(pf::retained(this)) || !dataDict) return;
    const CardProduct& card = *dataDict;
    if (!card.faces.empty() && selectedIndex < 0) return loadMessage(kChooseFaceText);
    std::string cardPicID;
    if (!card.faces.empty() && pageControl && pageControl->currentPage() < static_cast<long>(card.faces.size()))
        cardPicID = card.faces[static_cast<std::size_t>(pageControl->currentPage())].id;
    OrderViewController::Input order;
    order.isFromMall = true;
    order.qty = qtyTF ? qtyTF->text() : "1";
    order.topup = pf::text::replaceAll(topupLabel ? topupLabel->text() : std::string(), "￥", "");
    order.cardPicUTLStr = cardPicUTLStr;
    order.cardID = input_.cardID;
    order.cardPicID = cardPicID;
    order.topUpArray = card.topUpAmounts();
    order.cardName = card.name + "(" + (currentCardNameLbl ? currentCardNameLbl->text() : std::string()) + ")";
    order.mallCardPrice = card.currentCost;
    order.mallPostFee = card.cardPost;
    order.mallPostType = card.postType;
    order.stock = card.amount;
    push<OrderViewController>(pf::retained(this), std::move(order));
}

}  // namespace Townpass::diy_card

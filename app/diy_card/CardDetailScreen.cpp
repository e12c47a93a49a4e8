// A card on sale: its faces in the image player (one chosen with the selection button), its price, delivery and
// buyers, the quantity within the stock, the top-up and the description; "立即购买" takes them to the order form.
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/diy_card/MallViews.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"

namespace Townpass::diy_card {

using pf::ui::Color;
using pf::ui::Rect;

namespace {

// Shown by submitPressed when the card has faces and the one in view has not been chosen.
constexpr const char* kChooseFaceText = "请先选择您要购买的卡片";
constexpr double kMargin = 10;
// The marks beside the face's name: not chosen yet, chosen, no longer chosen (another face scrolled to).
constexpr const char* kFaceNotChosen = "address_NonDefault";
constexpr const char* kFaceChosen = "detail_Selection2";
constexpr const char* kFaceUnchosen = "card_unselected";

}  // namespace

void CardDetailViewController::loadView() {
    auto detail = screenDetail();
    detail->setAccessibilityIdentifier("tableView");
    detail->setContentInset({0, 0, 50, 0});  // the description comes out from under the floating "立即购买"
    navigationItem().setTitle("卡片详情");
    // The screen's content is built by fillDetail, which runs again on each reloadDetail. Anything
    // that must last through a reload therefore lives in a field, not in the views.
    setView(attachDetail(detail, pf::retained(this)));
}

void CardDetailViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    // -1 stands for no face chosen. The choice returns when the rows are next filled, as
    // fillDetail ends by choosing the face in view.
    selectedIndex_ = -1;
}

// Asks for the card again on each appearance, and meanwhile fills the rows with what is already
// held. The first time that is only the grey picture area; the answer then fills in the rest.
void CardDetailViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    requestCardDetailData();
    // Three states share this number: -1 is not measured yet, 0 measured without a result, and
    // above 0 the height itself. It must be reset before reloadDetail, which loads the page only
    // while the number is negative.
    webViewHeight_ = -1;  // the description loads and is measured again
    // The button from an earlier appearance is taken away first, or two would lie on top of each
    // other. The new one is made before reloadDetail so that fillDetail can hide it while there is
    // no card.
    if (buyButton_) buyButton_->removeFromSuperview();
    buyButton_ = windowBottomButton(view(), "buyButton", "立即购买", pf::weakBind(this, &CardDetailViewController::submitPressed));
    reloadDetail();
}

void CardDetailViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    if (buyButton_) buyButton_->removeFromSuperview();
    // The page is stopped and dropped along with its view. viewDidAppear resets the height, so
    // coming back makes a new view and loads the description again.
    if (webView_) {
        webView_->stopLoading();
        webView_->removeFromSuperview();
    }
    webView_.reset();
}

void CardDetailViewController::requestCardDetailData() {
    (void)call<CardDetailQuery>(*this, {input_.cardID}, {},
                                [](CardDetailViewController& self, CallResult<CardDetailQuery> card) {
                                    // A failed request leaves the card from an earlier answer in
                                    // place, so the screen keeps showing it; with none, the buy
                                    // button stays hidden.
                                    if (!card) return;
                                    self.dataDict_ = std::move(card).value();
                                    self.reloadDetail();
                                });
}

// Rebuilds the rows from the fields, top to bottom. The labels and buttons are new each time,
// while the image player and the web view are kept and moved into the new row, which spares making
// them again. Later handlers reach the new views through the fields set here.
void CardDetailViewController::fillDetail(DetailView& detail) {
    auto content = detail.row("cardDetailCell", 20);
    const double w = detail.width();
    // The picture keeps a shape of 600 by 381 at any width: 390 wide gives about 248 high.
    const double ph = w * 381 / 600;
    auto cardImgView = std::make_shared<pf::ui::ImageView>(Rect{0, 0, w, ph});
    cardImgView->setAccessibilityIdentifier("cardImgView");
    cardImgView->setBackgroundColor(Color::rgb(0.94, 0.94, 0.94));
    cardImgView->setContentMode(2);
    cardImgView->setClipsToBounds(true);
    cardImgView->setUserInteractionEnabled(true);
    content->addSubview(cardImgView);
    // No card, no buying: the button is hidden until an answer has come, and the rows below the
    // picture are not made.
    if (buyButton_) buyButton_->setHidden(!dataDict_);
    if (!dataDict_) return;
    const CardProduct& card = *dataDict_;

    // The player still belongs to the row of the previous fill and is taken out of it before it
    // goes into the new one.
    if (imagePlayer_) imagePlayer_->removeFromSuperview();
    else {
        imagePlayer_ = std::make_shared<pf::ui::ImagePlayer>(Rect{0, 0, w, ph});
        imagePlayer_->setDelegate(pf::retained(this));
        imagePlayer_->setHidesPageControl(true);
    }
    // A card without faces keeps this picture for the order. With faces, selectPressed at the end
    // of the fill replaces it with the picture of the face in view.
    cardPicUTLStr_ = card.defaultPic;
    pageControl_ = std::make_shared<pf::ui::PageControl>(Rect{0, ph + 2, w, 16});
    pageControl_->setAccessibilityIdentifier("pageControl");
    pageControl_->setUserInteractionEnabled(false);  // it tells which face shows; a swipe turns them
    content->addSubview(pageControl_);
    if (!card.faces.empty()) {
        pageControl_->setNumberOfPages(static_cast<long>(card.faces.size()));
        pageControl_->setCurrentPageIndicatorTintColor(themeColor());
        pageControl_->setPageIndicatorTintColor(Color::rgb(0.941, 0.929, 0.937));
        imagePlayer_->setFrame({0, 0, w, ph});
        cardImgView->addSubview(imagePlayer_);
        imagePlayer_->reloadData();
        // The face the person had turned to stays shown through a new layout (the handset turned, the description
        // measured): the player starts again at the first.
        if (shownFace_ > 0 && shownFace_ < static_cast<long>(card.faces.size())) imagePlayer_->scrollToItem(shownFace_);
    } else {
        // With no faces the player is not added, and the card's default picture fills the area
        // directly.
        RetinaImage::setRetinaImageWithUrlString(cardImgView, checkURLStringForString(card.defaultPic));
    }
    // The corner mark: a limited card shows the limited mark whether new or not.
    auto mark = std::make_shared<pf::ui::ImageView>(Rect{0, 0, 40, 40});
    mark->setAccessibilityIdentifier("cardMarkImgView");
    if (input_.isNew) mark->setImage(pf::ui::imageNamed("newCard"));
    if (input_.isLimit) mark->setImage(pf::ui::imageNamed("limitCard"));
    // The spoken label follows the same precedence as the picture: a card both new and limited is
    // read out as 限量. With neither, there is no image and no label.
    if (mark->image()) mark->setAccessibilityLabel(input_.isLimit ? "限量" : "新品");
    content->addSubview(mark);
    selectionButton_ = std::make_shared<pf::ui::Button>(Rect{w - 118, ph - 36, 110, 28});
    selectionButton_->setAccessibilityIdentifier("selectionButton");
    selectionButton_->setBackgroundColor(Color::white(0, 0.12));
    selectionButton_->setTitle("选择此卡面");
    selectionButton_->setTitleColor(Color::white());
    selectionButton_->layer().cornerRadius = 4;
    selectionButton_->addAction(pf::weakBind(this, &CardDetailViewController::selectPressed));
    selectionButton_->setHidden(card.faces.empty());
    content->addSubview(selectionButton_);

    // The top of the next row from here on; each block adds its height and gap. The first 20
    // points under the picture leave room for the page dots, which take 2 to 18.
    double y = ph + 20;
    selectImgView_ = std::make_shared<pf::ui::ImageView>(Rect{kMargin, y + 1, 20, 20});
    selectImgView_->setAccessibilityIdentifier("selectImgView");
    selectImgView_->setImage(pf::ui::imageNamed(kFaceNotChosen));
    content->addSubview(selectImgView_);
    // Starts with the card's own name and changes to the face's title once one is scrolled to,
    // tapped or chosen. submitPressed reads this label's text for the order, so it is more than
    // decoration.
    currentCardNameLbl_ = mallLabel(content, "nameLabel", {kMargin + 26, y, w - 2 * kMargin - 26, 22}, card.name, 13);
    currentCardNameLbl_->setTextColor(Color::gray());
    y += 26;
    mallLabel(content, "titleLabel", {kMargin, y, w - 100 - kMargin, 28}, card.name, 17);
    auto price = mallLabel(content, "priceLabel", {w - 100, y, 100 - kMargin, 28}, "￥" + card.currentCost, 17);
    price->setTextColor(themeColor());
    price->setTextAlignment(pf::ui::TextAlignment::Right);
    y += 34;
    const DeliveryTerms delivery = deliveryTerms(card, TownpassPlartform::setting(kExpressNameKey));
    mallLabel(content, "transAreaLbl", {kMargin, y, w / 3, 22}, "发货地：" + card.province, 13);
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
    qtyTF_ = std::make_shared<pf::ui::TextField>(Rect{w - 98, y, 56, 32});
    qtyTF_->setAccessibilityIdentifier("qtyTf");
    // Taken from the field, so the quantity survives a reload. The text field is disabled for
    // typing, which leaves the two buttons as the way to change it and keeps text and number
    // equal.
    qtyTF_->setText(std::to_string(quantity_));
    qtyTF_->setTextAlignment(pf::ui::TextAlignment::Center);
    qtyTF_->setEnabled(false);
    qtyTF_->layer().borderWidth = 0.5;
    content->addSubview(qtyTF_);
    auto plus = std::make_shared<pf::ui::Button>(Rect{w - 42, y, 32, 32});
    plus->setAccessibilityIdentifier("plusButton");
    plus->setTitle("＋");
    plus->setTitleColor(Color::darkGray());
    plus->layer().borderWidth = 0.5;
    plus->addAction(pf::weakBind(this, &CardDetailViewController::plusQty));
    content->addSubview(plus);
    y += 42;
    mallLabel(content, "topupCaption", {kMargin, y, 80, 32}, "充值金额");
    auto topupButton = std::make_shared<pf::ui::Button>(Rect{w - 130, y, 120, 32});
    topupButton->setAccessibilityIdentifier("topupButton");
    topupButton->setTitle("选择充值金额");
    topupButton->setTitleColor(themeColor());
    topupButton->addAction(pf::weakBind(this, &CardDetailViewController::topupPressed));
    content->addSubview(topupButton);
    // Fills the gap between the caption and the button: 390 wide, it starts at 90 and is 160 wide,
    // ending 10 points before the button at 260.
    topupLabel_ = mallLabel(content, "topupLabel", {kMargin + 80, y, w - 220 - kMargin, 32}, "￥" + topup_);
    topupLabel_->setTextColor(themeColor());
    y += 44;
    // The description's page, as high as it measured (15 points until then), loaded while it is not measured.
    if (!webView_) {
        webView_ = std::make_shared<pf::ui::WebView>();
        webView_->setAccessibilityIdentifier("webView");
        webView_->setBackgroundColor(Color::white());
    }
    // Moved from the old row to the new one with its page still loaded, so a reload for a new
    // height does not fetch the description again.
    webView_->removeFromSuperview();
    webView_->setFrame({0, y, w, std::max(static_cast<double>(webViewHeight_), 15.0)});
    webView_->setDelegate(pf::retained(this));
    content->addSubview(webView_);
    addGrayBorderToView(*webView_);
    // Loads only while the height is negative. A page that measured 0 is not loaded again, which
    // would repeat without end. Otherwise a width that differs by half a point or more from the
    // measured one, as after turning the handset, asks for a new measurement.
    if (webViewHeight_ < 0) webView_->loadHTMLString(goodHtmlString(card.descr));
    else if (std::abs(w - webViewWidth_) >= 0.5)
        // The width changed, and the lines with it: measured again once these rows are made.
        webView_->runAfter(std::chrono::duration<double>(0), pf::weakly(this, [](CardDetailViewController& self) {
                               self.measureDescription(false);
                           }),
                           "description measured");
    if (buyButton_) buyButton_->setHidden(false);
    // Comes last because it writes to the name label, the mark and the button made above, and
    // reads the page control.
    selectPressed();  // any reload chooses the face shown
}

long CardDetailViewController::numberOfItems(pf::ui::ImagePlayer&) {
    // The player is told of no faces until the card has arrived.
    return dataDict_ ? static_cast<long>(dataDict_->faces.size()) : 0;
}

void CardDetailViewController::loadImageForItem(pf::ui::ImagePlayer&, pf::ui::ImageView& imageView, long index) {
    // The index is checked against the card held now, because a newer answer may have replaced the
    // one the player was loaded from.
    if (!dataDict_ || index < 0 || index >= static_cast<long>(dataDict_->faces.size())) return;
    imageView.setContentMode(2);
    imageView.setBackgroundColor(Color::rgb(0.94, 0.94, 0.94));
    imageView.setAccessibilityLabel(dataDict_->faces[static_cast<std::size_t>(index)].title);
    RetinaImage::setRetinaImageWithUrlString(pf::retained(&imageView),
                                             checkURLStringForString(dataDict_->faces[static_cast<std::size_t>(index)].picUrl));
}

// A tap puts the face's title in the name label and changes nothing else: whether a face is chosen
// stays as it was.
void CardDetailViewController::didTapItem(pf::ui::ImagePlayer&, long index) {
    if (dataDict_ && index >= 0 && index < static_cast<long>(dataDict_->faces.size()) && currentCardNameLbl_)
        currentCardNameLbl_->setText(dataDict_->faces[static_cast<std::size_t>(index)].title);
}

void CardDetailViewController::didScrollToItem(pf::ui::ImagePlayer&, long index) {
    if (!pageControl_ || !dataDict_ || index < 0 || index >= static_cast<long>(dataDict_->faces.size())) return;
    const CardFace& face = dataDict_->faces[static_cast<std::size_t>(index)];
    // Turning to another face withdraws the choice, so the user must confirm the new one before
    // buying. The mark and the button's title below go back with it.
    selectedIndex_ = -1;
    pageControl_->setCurrentPage(index);
    // Remembered for the next fill, whose new page control and reloaded player would otherwise
    // begin at the first face.
    shownFace_ = index;
    if (currentCardNameLbl_) currentCardNameLbl_->setText(face.title);
    cardPicUTLStr_ = face.picUrl;
    if (selectImgView_) selectImgView_->setImage(pf::ui::imageNamed(kFaceUnchosen));
    if (selectionButton_) selectionButton_->setTitle("选择此卡面");
}

void CardDetailViewController::selectPressed() {
    // Before a card has been shown there is no page control, and so no face to choose.
    if (!pageControl_) return;
    selectedIndex_ = pageControl_->currentPage();
    // For a card without faces the page is 0 and the count is 0, so the default picture and the
    // card's name stay, while the marks still change to chosen.
    if (dataDict_ && selectedIndex_ < static_cast<long>(dataDict_->faces.size())) {
        const CardFace& face = dataDict_->faces[static_cast<std::size_t>(selectedIndex_)];
        cardPicUTLStr_ = face.picUrl;
        if (currentCardNameLbl_) currentCardNameLbl_->setText(face.title);
    }
    if (selectImgView_) selectImgView_->setImage(pf::ui::imageNamed(kFaceChosen));
    if (selectionButton_) selectionButton_->setTitle("已选择");
}

bool CardDetailViewController::shouldStartLoad(pf::ui::WebView&, const std::string&, pf::ui::NavigationType) {
    // The indicator raised here goes in didFinishLoad, in the measurement that follows it, or in
    // didFailLoad; a new way for a load to end must take it down too.
    showLoadingView(std::nullopt);
    return true;
}

void CardDetailViewController::didFinishLoad(pf::ui::WebView&) {
    // A height is already known, so only the indicator has to go. Otherwise the page is measured,
    // and the indicator waits for the result.
    if (webViewHeight_ > 0) return hideLoadingView();
    measureDescription(true);
}

// The description's height at the width it has now (laid out for it): its row is made again at that height. Opened
// turned and turned upright, it kept the turned height and cut its last lines; the other way, it left an empty
// stretch below them. `loaded`: the page has just loaded, and its loading indicator goes once it is measured.
void CardDetailViewController::measureDescription(bool loaded) {
    if (!webView_) return;
    // The script's answer depends on how the text wraps, so the view must have its final width
    // first. That width is captured and stored with the height, since the answer comes later.
    webView_->layoutIfNeeded();
    const double width = webView_->bounds().width();
    webView_->evaluateJavaScript("document.body.scrollHeight", pf::weakly(this, [width, loaded](CardDetailViewController& self,
                                                                                                pf::Result<std::string> height) {
        const float before = self.webViewHeight_;
        // A script that fails counts as 0, which ends the unmeasured state and keeps the page from
        // being loaded again.
        self.webViewHeight_ = height ? static_cast<float>(pf::text::doubleValue(*height)) : 0;
        self.webViewWidth_ = width;
        // A page that measures nothing keeps its row as it is; the indicator goes all the same.
        if (loaded) hideLoadingView();
        // Reloads only for a height that is new, which ends the cycle of filling and measuring: a
        // first result of 820 grows the row from 15 points, and a second 820 changes nothing.
        if (self.webViewHeight_ > 0 && self.webViewHeight_ != before) self.reloadDetail();
    }));
}

void CardDetailViewController::didFailLoad(pf::ui::WebView&, const pf::Error&) { hideLoadingView(); }

void CardDetailViewController::minusQty() {
    quantity_ = quantityAfterMinus(quantity_);
    if (qtyTF_) qtyTF_->setText(std::to_string(quantity_));
}

// The quantity never passes the stock, nor grows from a stock that is not a number of at least 1.
void CardDetailViewController::plusQty() {
    if (!dataDict_) return;
    auto next = quantityAfterPlus(quantity_, dataDict_->amount);
    // No next quantity means the stock is reached: the user is told, and the number stays as it
    // is.
    if (!next) return loadMessage(kStockReachedText);
    quantity_ = *next;
    if (qtyTF_) qtyTF_->setText(std::to_string(quantity_));
}

void CardDetailViewController::topupPressed() {
    if (!dataDict_) return;
    // The handler keeps its own copy of the amounts, so the index refers to the list the sheet
    // showed even if a newer card arrives while it is open.
    const std::vector<std::string> amounts = dataDict_->topUpAmounts();
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        std::string("充值金额"), std::string("取消"), std::nullopt, amounts,
        pf::weakly(this, [amounts](CardDetailViewController& self, pf::ui::ActionSheet&, long index) {
            // An index outside the amounts is not a choice, and the top-up stays as it was.
            if (index < 0 || index >= static_cast<long>(amounts.size())) return;
            self.topup_ = amounts[static_cast<std::size_t>(index)];
            if (self.topupLabel_) self.topupLabel_->setText("￥" + self.topup_);
        }));
    sheet->showInView(view());
}

void CardDetailViewController::submitPressed() {
    // Login is checked before anything else, so a user who is not logged in meets that first and
    // not the message about the face.
    if (!checkLogin(pf::retained(this)) || !dataDict_) return;
    const CardProduct& card = *dataDict_;
    if (!card.faces.empty() && selectedIndex_ < 0) return loadMessage(kChooseFaceText);
    std::string cardPicID;
    // The page in view is the chosen face, since turning to another resets the choice and was
    // refused above. A card without faces sends an empty ID.
    if (!card.faces.empty() && pageControl_ && pageControl_->currentPage() < static_cast<long>(card.faces.size()))
        cardPicID = card.faces[static_cast<std::size_t>(pageControl_->currentPage())].id;
    OrderViewController::Input order;
    order.isFromMall = true;
    order.qty = std::to_string(quantity_);
    order.topup = topup_;
    order.cardPicUTLStr = cardPicUTLStr_;
    order.cardID = input_.cardID;
    order.cardPicID = cardPicID;
    order.topUpArray = card.topUpAmounts();
    // The card's name with the label's text in brackets: card A with face B becomes "A(B)".
    order.cardName = card.name + "(" + (currentCardNameLbl_ ? currentCardNameLbl_->text() : std::string()) + ")";
    order.mallCardPrice = card.currentCost;
    order.mallPostFee = card.cardPost;
    order.mallPostType = card.postType;
    order.stock = card.amount;
    push<OrderViewController>(pf::retained(this), std::move(order));
}

}  // namespace Townpass::diy_card

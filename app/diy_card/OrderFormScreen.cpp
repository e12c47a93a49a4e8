// The order form of a mall card or an own design: the card, the delivery address (the default one, or the one
// picked in the address list), the quantity, the top-up, the postage and the totals, the buyer's message, and for a
// design without a template its publication (free or at a price, under a name, the disclaimer accepted). "提交订单"
// checks the form and sends the order: a mall order as one request, a design as an upload of its picture and file.
#include <cstdio>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/TypedText.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/diy_card/DesignFiles.h"
#include "app/diy_card/MallViews.h"
#include "app/diy_card/OrderModels.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/codec.h"

namespace Townpass::diy_card {

using pf::ui::Color;
using pf::ui::Rect;

namespace {

// Inset in points from the left and right edges. A full-width label is therefore w - 2 * kMargin
// wide, 300 on a screen 320 wide.
constexpr double kMargin = 10;
// The form's blocks: the card, the address, the rows from quantity to message, the amounts, the publication. The
// amounts come before the publication, so that the total shows above "提交订单" on the smallest screen too.
constexpr double kRowsHeight = 156, kMoneyHeight = 76, kPublicationClosed = 44, kPublicationOpen = 168;
constexpr const char* kBadPriceText = "请输入合法的公开价格";
constexpr const char* kNoTitleText = "请输入作品名称";
// The work's name is kept to 8 characters.
constexpr std::size_t kProductNameLength = 8;
constexpr const char* kDeclareText = "请勾选我已阅读免责声明";
constexpr const char* kSubmittedText = "订单提交成功，如需查看订单，\n请到订单列表";

// Adds a bordered button to `in` and returns it, so that the caller can still change it, as the
// disclaimer buttons drop their border. The action is stored in the button, which the screen's own
// view holds. Callers therefore pass weakly bound methods, since a strong reference to the screen
// would make a cycle.
std::shared_ptr<pf::ui::Button> button(const pf::ui::ViewPtr& in, const std::string& outlet, Rect frame,
                                       const std::string& title, std::function<void()> action) {
    auto b = std::make_shared<pf::ui::Button>(frame);
    b->setAccessibilityIdentifier(outlet);
    b->setTitle(title);
    b->setTitleColor(themeColor());
    b->layer().cornerRadius = 4;
    b->layer().borderWidth = 0.5;
    b->layer().borderColor = colorWithHexString("d8d7dd");
    b->addAction([action = std::move(action)](pf::ui::Control&) { action(); });
    in->addSubview(b);
    return b;
}

// The run's order address; an empty one, which no order takes, while none is known.
DeliveryAddress orderAddress() { return pf::env().get<AccountService>().orderAddress().value_or(DeliveryAddress{}); }

}  // namespace

// True when the user is logged in. Otherwise it puts up a prompt and returns false at once, so a
// caller must stop there. Nothing resumes the interrupted action after the login; the user has to
// start it again.
bool checkLogin(const pf::ui::ViewControllerPtr& screen) {
    if (isLoginAlready()) return true;
    // The prompt can outlast the screen. Held weakly, a screen that has gone makes "登录" do
    // nothing.
    std::weak_ptr<pf::ui::ViewController> weak = screen;
    loadMessage("您需要登录来继续操作", "取消", {}, "登录", [weak] {
        if (auto s = weak.lock()) push(s, Route{"SignIn", "LoginViewController"});
    });
    return false;
}

void OrderViewController::loadView() {
    auto detail = screenDetail();
    detail->setAccessibilityIdentifier("tableView");
    detail->setContentInset({0, 0, 50, 0});  // the last plate comes out from under the floating "提交订单"
    detail->setBackgroundColor(Color::rgb(0.96, 0.96, 0.96));
    navigationItem().setTitle("填写订单");
    setView(attachDetail(detail, pf::retained(this)));
}

// Reads the design's picture once and keeps it in cardPicture_, because fillDetail() runs again at
// each redraw. A mall card leaves early, as its picture comes from a URL. If the file can't be
// read or decoded, cardPicture_ stays unset and the card row shows its grey background.
void OrderViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    // A design shows the picture its preview left.
    if (input_.isFromMall) return;
    if (auto bytes = pf::fs::readFile(documentPath(kPreviewSmallPicture)))
        if (auto image = pf::gfx::decodePng(*bytes)) cardPicture_ = RetinaImage::uiImage(*image);
}

// The mall's base information and the default address are asked for once each time the form comes up; what
// arrives is shown as it is stored.
void OrderViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    // Without a login nothing is subscribed or requested. The next appearance of the form, such as
    // the return from the login screen, comes through here again.
    if (!checkLogin(pf::retained(this))) return;
    // One handler serves both notifications. The subscriptions are made before
    // requestCardShopBaseInfo(), so that an update posted while that call runs is not missed.
    auto stored = pf::weakly(this, [](OrderViewController& self, const pf::Notification&) { self.refresh(); });
    baseUpdated_ = pf::NotificationCenter::defaultCenter().subscribe(kCardShopBaseUpdatedNotification, stored);
    topupUpdated_ = pf::NotificationCenter::defaultCenter().subscribe(kCardTopupUpdatedNotification, stored);
    requestCardShopBaseInfo(pf::retained(this));
    (void)call<DefaultAddressQuery>(*this, {}, {}, [](OrderViewController& self, CallResult<DefaultAddressQuery> address) {
        if (!address || !address.value()) return;
        auto& account = pf::env().get<AccountService>();
        // The default address fills an empty place only. The test is made when the reply arrives,
        // not when the request goes out, so an address picked in the meantime is not overwritten.
        if (!account.orderAddress()) account.setOrderAddress(*address.value());
        self.refresh();
    });
}

void OrderViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    // Each appearance builds a new button, so one left from an earlier appearance is taken away
    // first. Otherwise two could lie on top of each other.
    if (submitButton_) submitButton_->removeFromSuperview();
    submitButton_ = windowBottomButton(view(), "submitButton", "提交订单", pf::weakBind(this, &OrderViewController::submitPressed));
    // A form shown again after its order went (back from the confirmation) keeps its button disabled: a second
    // press would send the same order twice.
    if (submitButton_) submitButton_->setEnabled(!submitted_);
    // Comes after the button is made, because refresh() also decides whether it is hidden; a new
    // button knows nothing of model_.ready yet.
    refresh();
}

// Undoes what the two appear methods set up: the floating button goes, and assigning empty tokens
// drops the subscriptions. Stored data that changes while the form is covered is picked up by the
// refresh() in viewDidAppear().
void OrderViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    if (submitButton_) submitButton_->removeFromSuperview();
    baseUpdated_ = {};
    topupUpdated_ = {};
}

// Gathers the form's own fields and the stored mall data, settings and address into one value for
// orderFormModel(). The stored parts are read anew at each call, so two calls can differ when a
// reply has arrived between them.
OrderFormFacts OrderViewController::facts() const {
    return {.isFromMall = input_.isFromMall,
            .cardName = input_.cardName,
            .mallCardPrice = input_.mallCardPrice,
            .mallPostType = input_.mallPostType,
            .mallPostFee = input_.mallPostFee,
            .reference = refDict_,
            .bought = userBoughtProductIDSet(),
            .base = storedMallBaseInfo(),
            .topupInfo = storedTopupInfo(),
            .expressSetting = TownpassPlartform::setting(kExpressNameKey),
            .address = pf::env().get<AccountService>().orderAddress(),
            .quantity = qty_,
            .topup = topup_,
            .productPrice = productPrice_,
            .publishing = publishing_,
            .freePublic = isFreePublic_};
}

// The handlers below set a field and then call this, instead of changing views themselves. The
// model must be replaced before the detail is reloaded, since fillDetail() draws from model_.
void OrderViewController::refresh() {
    model_ = orderFormModel(facts());
    if (submitButton_) submitButton_->setHidden(!model_.ready);
    reloadDetail();
}

// Builds the views anew from model_ and from fields such as qty_, msg_ and declareAccepted_.
// Whatever the user typed into a view has to be carried over by hand, as is done for the work's
// name.
void OrderViewController::fillDetail(DetailView& detail) {
    const OrderFormModel& m = model_;
    const double w = detail.width();
    // A white plate of `height` in a row of its own, 8 points below the one before.
    auto block = [&](const std::string& outlet, double height, double bottomMargin = 0) {
        auto v = std::make_shared<pf::ui::View>(Rect{0, 8, w, height});
        v->setBackgroundColor(Color::white());
        addGrayBorderToView(*v);
        detail.row(outlet, bottomMargin)->addSubview(v);
        return v;
    };
    // The card.
    auto cardBlock = block("cardRow", 80);
    auto picture = std::make_shared<pf::ui::ImageView>(Rect{kMargin, 8, 100, 64});
    picture->setAccessibilityIdentifier("cardImageView");
    picture->setBackgroundColor(Color::rgb(0.94, 0.94, 0.94));
    picture->setContentMode(2);
    picture->setClipsToBounds(true);
    picture->layer().cornerRadius = 2;
    if (input_.isFromMall) RetinaImage::setRetinaImageWithUrlString(picture, checkURLStringForString(input_.cardPicUTLStr));
    else if (cardPicture_) picture->setImage(cardPicture_);
    cardBlock->addSubview(picture);
    mallLabel(cardBlock, "cardNameLabel", {120, 10, w - 130, 24}, m.cardName, 15);
    // refresh() hides the submit button on the same flag, so a form without prices can't be sent.
    if (!m.ready) return;  // the rest waits for the mall's base information
    mallLabel(cardBlock, "cardPriceTF", {120, 42, w - 130, 24}, "￥" + m.cardPrice)->setTextColor(themeColor());

    // The address.
    auto addressBlock = block("addressRow", 70);
    // The button fills the whole plate, 70 points high like the block, so a tap anywhere on the
    // address opens the list.
    auto addressButton = std::make_shared<pf::ui::Button>(Rect{0, 0, w, 70});
    addressButton->setAccessibilityIdentifier("addressButton");
    addressButton->setAccessibilityLabel("收货地址");
    addressButton->addAction(pf::weakly(this, [](OrderViewController& self, pf::ui::Control&) {
        // The callback ignores the address it is handed and redraws. The address shown is the one
        // facts() reads from AccountService.
        push<DeliveryAddress>(&self, Route{"CustomCard", "AddressViewController"}, {},
                              [](OrderViewController& form, const DeliveryAddress&) { form.refresh(); });
    }));
    addressBlock->addSubview(addressButton);
    if (!m.address) {
        mallLabel(addressBlock, "nameLabel", {kMargin, 22, w - 40, 24}, "")->setHidden(true);
        mallLabel(addressBlock, "addressHint", {kMargin, 22, w - 40, 24}, "请设置收货地址 >")->setTextColor(Color::gray());
    } else {
        mallLabel(addressBlock, "nameLabel", {kMargin, 6, w / 2 - kMargin, 22}, m.address->name, 15);
        mallLabel(addressBlock, "phoneLabel", {w / 2, 6, w / 2 - kMargin, 22}, m.address->phone, 15)
            ->setTextAlignment(pf::ui::TextAlignment::Right);
        mallLabel(addressBlock, "addrLabel1", {kMargin, 28, w - 2 * kMargin, 18}, m.address->region, 13);
        mallLabel(addressBlock, "addrLabel2", {kMargin, 46, w - 2 * kMargin, 18}, m.address->street, 13);
    }
    // The labels are added after the button and lie over it. With their interaction off, a tap on
    // the text reaches the button beneath.
    for (const auto& v : addressBlock->subviews())
        if (v != addressButton) v->setUserInteractionEnabled(false);

    // Quantity, top-up, delivery and message.
    auto rows = block("choicesRow", kRowsHeight);
    mallLabel(rows, "qtyCaption", {kMargin, 6, 80, 30}, "购买数量");
    // The three parts of the quantity touch and end at the right margin. With w = 320, minus spans
    // 190 to 222, the number 222 to 278 and plus 278 to 310.
    button(rows, "qtyMinusButton", {w - 130, 6, 32, 30}, "－", pf::weakBind(this, &OrderViewController::minusQty));
    auto qtyField = mallLabel(rows, "cardQtyTF", {w - 98, 6, 56, 30}, qty_);
    qtyField->setTextAlignment(pf::ui::TextAlignment::Center);
    button(rows, "qtyPlusButton", {w - 42, 6, 32, 30}, "＋", pf::weakBind(this, &OrderViewController::plusQty));
    mallLabel(rows, "topupCaption", {kMargin, 44, 80, 30}, "充值金额");
    // Starts at 76 and is w - 186 wide, so it ends at w - 110, just where the button "选择金额"
    // begins. Changing one of these numbers means changing the others.
    mallLabel(rows, "topUpLabel", {kMargin + 66, 44, w - 186, 30}, m.topupLine, 12);
    button(rows, "topupButton", {w - 110, 44, 100, 30}, "选择金额", pf::weakBind(this, &OrderViewController::topupPressed));
    mallLabel(rows, "deliveryLabel", {kMargin, 82, w - 2 * kMargin, 30}, m.deliveryLine);
    button(rows, "msgButton", {kMargin, 120, 60, 30}, "留言", pf::weakBind(this, &OrderViewController::leaveMsgPressed));
    mallLabel(rows, "msgLabel", {80, 120, w - 90, 30}, msg_, 13)->setTextColor(Color::gray());

    // The amounts: the card, the top-up and the postage on the left, the total beside them.
    auto money = block("moneyRow", kMoneyHeight);
    mallLabel(money, "moneyLabel1", {kMargin, 4, w / 2 - kMargin, 22}, m.totals.cardLine, 13);
    mallLabel(money, "moneyLabel2", {kMargin, 26, w / 2 - kMargin, 22}, m.totals.topupLine, 13);
    mallLabel(money, "moneyLabel3", {kMargin, 48, w / 2 - kMargin, 22}, m.totals.postageLine, 13);
    auto total = mallLabel(money, "moneyTotalLbl", {w / 2, 16, w / 2 - kMargin, 44}, m.totals.total, 20);
    total->setTextColor(themeColor());
    total->setTextAlignment(pf::ui::TextAlignment::Right);

    // Publication, for a design of the user's own (not from a template).
    if (m.showsPublication) {
        // The open height leaves 10 points under the last row of buttons, which ends at 126 + 32 =
        // 158 of 168. A row added here needs a larger kPublicationOpen.
        const double height = m.showsPriceOptions ? kPublicationOpen : kPublicationClosed;
        auto publicView = block("publicRow", height, 8);
        publicView->setAccessibilityIdentifier("publicView");
        mallLabel(publicView, "publicCaption", {kMargin, 7, 160, 30}, "公开我的作品");
        auto sw = std::make_shared<pf::ui::Switch>(Rect{w - 61, 7, 51, 31});
        sw->setAccessibilityIdentifier("publicSwitch");
        sw->setAccessibilityLabel("公开我的作品");
        sw->setOn(publishing_);
        sw->addAction(pf::weakBind(this, &OrderViewController::publicSwitchPressed), pf::ui::ValueChanged);
        publicView->addSubview(sw);
        if (m.showsPriceOptions) {
            // Each redraw makes a new field, so the text is read from the old one before the
            // member is replaced. The member also keeps the old field while publication is
            // switched off, so a typed name comes back when it is switched on again.
            const std::string shownName = productNameTF_ ? productNameTF_->text() : std::string();
            productNameTF_ = std::make_shared<pf::ui::TextField>(Rect{kMargin, 46, w - 2 * kMargin, 32});
            productNameTF_->setAccessibilityIdentifier("productName");
            productNameTF_->setPlaceholder("作品名称（不超过8个字）");
            productNameTF_->setText(shownName);
            productNameTF_->setMaximumLength(kProductNameLength);
            publicView->addSubview(productNameTF_);
            // Two equal halves with a gap of 10 points. With w = 320 each is 145 wide: this one
            // spans 10 to 155, the free one 165 to 310.
            auto paid = button(publicView, "publicButton", {kMargin, 86, (w - 30) / 2, 32}, m.priceButtonTitle,
                               pf::weakBind(this, &OrderViewController::publicPressed));
            // priceChosen needs an entered price as well as free publication being off. Before a
            // price is entered, neither button may be highlighted.
            paid->setSelected(m.priceChosen);
            auto free = button(publicView, "freePublicButton", {w / 2 + 5, 86, (w - 30) / 2, 32}, "免费公开",
                               pf::weakBind(this, &OrderViewController::freePublicPressed));
            free->setSelected(m.freeChosen);
            for (const auto& b : {paid, free})
                if (b->isSelected()) b->setBackgroundColor(colorWithHexString("fde3cc"));
            // The box and, beside it, the link to the disclaimer itself.
            auto declare = button(publicView, "declareButton", {kMargin, 126, 100, 32},
                                  std::string(declareAccepted_ ? "☑" : "☐") + " 我已阅读",
                                  pf::weakBind(this, &OrderViewController::readDeclarePressed));
            declare->layer().borderWidth = 0;
            auto link = button(publicView, "declareLink", {kMargin + 100, 126, 80, 32}, "免责声明",
                               pf::weakBind(this, &OrderViewController::declarePressed));
            link->layer().borderWidth = 0;
        }
    }
}

// The quantity is kept as text, the form in which the label and the order take it, and is turned
// into a number just for the step. The lower limit is left to quantityAfterMinus().
void OrderViewController::minusQty() {
    qty_ = std::to_string(quantityAfterMinus(pf::text::integerValue(qty_)));
    refresh();
}

// A mall card's quantity stays within its stock, as on its detail.
void OrderViewController::plusQty() {
    if (input_.isFromMall) {
        // No value means the stock allows no further step: the message appears and qty_ stays as
        // it was.
        auto next = quantityAfterPlus(pf::text::integerValue(qty_), input_.stock);
        if (!next) return loadMessage(kStockReachedText);
        qty_ = std::to_string(*next);
    } else {
        // A design has no stock to run out of, so "3" simply becomes "4" with no upper limit here.
        qty_ = std::to_string(pf::text::integerValue(qty_) + 1);
    }
    refresh();
}

void OrderViewController::topupPressed() {
    std::vector<std::string> amounts;
    // A mall card brings its own list of amounts. For a design the list is split from the stored
    // text, with empty pieces dropped: "50,,100" offers 50 and 100. If nothing is stored, the
    // sheet has no amounts to offer.
    if (input_.isFromMall) amounts = input_.topUpArray;
    else if (auto info = storedTopupInfo())
        for (auto& a : pf::text::split(info->topupPrice, ","))
            if (!a.empty()) amounts.push_back(a);
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        std::string("充值金额"), std::string("取消"), std::nullopt, amounts,
        pf::weakly(this, [amounts](OrderViewController& self, pf::ui::ActionSheet&, long index) {
            // The sheet works on its own copy of the amounts, so an index still means the line the
            // user saw even if the stored list has changed since. An index outside the list leaves
            // the top-up as it was.
            if (index < 0 || index >= static_cast<long>(amounts.size())) return;
            self.topup_ = amounts[static_cast<std::size_t>(index)];
            self.refresh();
        }));
    sheet->showInView(view());
}

void OrderViewController::leaveMsgPressed() {
    auto field = loadTextAlert(
        "留言", "取消", pf::weakly(this, [](OrderViewController& self, const std::string&) { self.msgCancelPressed(); }),
        "确定",
        pf::weakly(this, [](OrderViewController& self, const std::string& text) { self.msgConfirmPressed(text); }));
    if (field) {
        field->setPlaceholder("给卖家留言");
        // Starts from the present message, so confirming without typing keeps it.
        field->setText(msg_);
    }
}

void OrderViewController::msgConfirmPressed(const std::string& text) {
    msg_ = text;
    refresh();
}

void OrderViewController::msgCancelPressed() { msg_.clear(); }

void OrderViewController::publicSwitchPressed() {
    // The flag is flipped here, not read from the switch. fillDetail() sets the new switch from
    // publishing_, which keeps the two in step.
    publishing_ = !publishing_;
    refresh();
}

void OrderViewController::publicPressed() {
    // The free choice is dropped as soon as the button is pressed, before a price is entered. If
    // the prompt is then cancelled with no price stored, submitPressed() refuses the order.
    isFreePublic_ = false;
    auto field = loadTextAlert("请输入作品的售价，合法的价格是1-999之间的整数。", "取消", {}, "确定",
                               pf::weakly(this, [](OrderViewController& self, const std::string& text) {
                                   // A refused price leaves the earlier one in productPrice_, and
                                   // the button goes on showing it.
                                   if (!isValidCardPrice(text)) return loadMessage(kBadPriceText);
                                   self.productPrice_ = text;
                                   self.refresh();
                               }));
    if (field) {
        field->setKeyboardType(pf::ui::KeyboardType::NumberPad);
        field->setPlaceholder("售价");
    }
    refresh();
}

void OrderViewController::freePublicPressed() {
    // productPrice_ is kept, so the other button still shows the price in its title, but
    // priceChosen turns false and the highlight moves here.
    isFreePublic_ = true;
    refresh();
}

void OrderViewController::readDeclarePressed() {
    declareAccepted_ = !declareAccepted_;
    refresh();
}

void OrderViewController::declarePressed() { openWebPage(checkURLStringForString("/s/sp.html")); }

// Checks one thing after another and stops at the first that fails, with its message. The login
// and the address concern both kinds of order; the publication checks concern designs alone.
void OrderViewController::submitPressed() {
    if (submitted_) return;
    if (!checkLogin(pf::retained(this))) return;
    const auto& address = pf::env().get<AccountService>().orderAddress();
    if (!address || address->contact.empty()) return loadMessage(kSetAddressText);
    // For a design of the user's own, published at "20", this is true and "20" is sent. With free
    // publication, a template or the switch off, it is false and the price becomes "0".
    const bool publishingForSale = !input_.isFromMall && !refDict_ && publishing_ && !isFreePublic_;
    if (publishingForSale && (!productPrice_ || !isValidCardPrice(*productPrice_))) return loadMessage(kBadPriceText);
    if (input_.isFromMall) return submitMall();
    // The name and the disclaimer are required for free publication too, which is why this does
    // not test publishingForSale.
    if (!refDict_ && publishing_) {
        if (isBlank(productNameTF_ ? productNameTF_->text() : std::string())) return loadMessage(kNoTitleText);
        if (!declareAccepted_) return loadMessage(kDeclareText);
    }
    // Free publication, or none, sends the price 0 (a price typed before choosing free is not sent).
    submitDiy(publishingForSale ? *productPrice_ : std::string("0"));
}

pf::Result<OrderDelivery> OrderViewController::delivery() const {
    // Works out a fresh model instead of using model_, so that postage and totals match the stored
    // data at the moment of sending. For a design, an address with postage "8" gives "8" even if
    // the default fare is "10".
    const OrderFormModel m = orderFormModel(facts());
    return orderDelivery(orderAddress(), m.postage, qty_, topup_, m.totals, msg_);
}

void OrderViewController::showBlackLoadingView() { showLoadingView(std::string("正在提交订单..."), false); }

void OrderViewController::submitMall() {
    // `this->` is needed: the local variable hides the method of the same name from its own
    // initializer on. The loading view comes after the check, so a refused delivery never leaves
    // it on screen.
    auto delivery = this->delivery();
    if (!delivery) return loadMessage(delivery.error().message);
    showBlackLoadingView();
    (void)call<MallOrderSubmit>(*this, {input_.cardID, input_.cardPicID, std::move(delivery).value()}, {},
                                [](OrderViewController& self, CallResult<MallOrderSubmit> order) {
                                    if (order) self.succeeded(order.value());
                                });
}

void OrderViewController::submitDiy(const std::string& price) {
    auto info = storedMallBaseInfo();
    // The design's price comes from the mall's stored base information. Without it there is no
    // amount to send, so the order stops before anything is prepared.
    if (!info || !info->cardDiyPrice || info->cardDiyPrice->empty()) return loadMessage(kNoDiyPriceText);
    auto delivery = this->delivery();
    if (!delivery) return loadMessage(delivery.error().message);
    // The fields go by position, so their order must follow the declaration of Request. The last
    // two, the picture and the design file, stay empty until the queue below fills them. The rest
    // is fixed here, as the form stood when the button was pressed.
    DiyOrderSubmit::Request request{*info->cardDiyPrice,
                                    price,
                                    publishing_ ? "1" : "0",
                                    refDict_ ? memberText(*refDict_, "id") : std::string(),
                                    productNameTF_ ? productNameTF_->text() : std::string(),
                                    std::move(delivery).value(),
                                    {},
                                    {}};
    notifyWifiWithConfirmBlock(pf::weakly(this, [prepared = std::move(request)](OrderViewController& self) {
        // The picture as JPEG (the large one on Wi-Fi) and the design file, each needed whole. The picture is
        // decoded and encoded on the design files' queue (after the preview's writing of them, and away from the
        // main loop: a tenth of a second for the large one), while the loading view holds the screen.
        showBlackLoadingView();
        const char* pictureName = sharedState().isWifi ? kPreviewPicture : kPreviewSmallPicture;
        // The network state was read before this point, on the main loop. The block owns its copy
        // of the request and is mutable so that it can fill it in. It holds the screen weakly,
        // since the user may leave the form while the work runs.
        onDesignFilesQueue([request = prepared, picture = documentPath(pictureName), screen = pf::weakOf(&self)]() mutable {
            auto png = pf::fs::readFile(picture);
            // A failure is passed along as an error: no file gives no image, and no image gives no
            // JPEG. Testing jpeg below therefore covers all three steps.
            auto image = png ? pf::gfx::decodePng(*png) : pf::Result<pf::gfx::Image>(pf::makeError("no picture"));
            auto jpeg = image ? pf::gfx::encodeJpeg(*image, 1.0) : pf::Result<pf::Bytes>(pf::makeError("no picture"));
            auto design = pf::fs::readFile(documentPath(kPreviewDraft));
            // A design file that exists but is empty counts as missing.
            const bool whole = jpeg && design && !design->empty();
            if (whole) {
                request.jpeg = std::move(jpeg).value();
                request.design = std::move(design).value();
            }
            // Back to the main loop, where the screen may be used again. If the form has gone, the
            // order is not sent, but the loading view still has to be taken down.
            pf::dispatchMain([request = std::move(request), screen, whole] {
                auto self = screen.lock();
                if (self && whole) return self->sendDiy(request);
                hideLoadingView();
                if (self) loadMessage(kNoDesignFilesText);
            });
        });
    }));
}

void OrderViewController::sendDiy(const DiyOrderSubmit::Request& request) {
    // Copied before the call, so that the reply works with the template this order was sent with,
    // whatever has become of refDict_ by then.
    const std::optional<pf::Dict> reference = refDict_;
    (void)call<DiyOrderSubmit>(*this, request, {}, [reference](OrderViewController& s, CallResult<DiyOrderSubmit> order) {
        // After a failure the draft and its reference stay on disk and submitted_ stays false, so
        // the same design can be sent again.
        if (!order) return;
        // Stores the template's id under the order number as the key.
        if (reference) TownpassPlartform::saveSetting(SettingKey<std::string>{order.value().orderNo}, memberText(*reference, "id"));
        // Has to come before the two removals: a write still waiting on the design files' queue
        // could otherwise put a file back after it was deleted.
        awaitDesignFiles();
        (void)pf::fs::removeItem(documentPath(kDraftFile));
        (void)pf::fs::removeItem(documentPath(kReferenceFile));
        s.succeeded(order.value());
    });
}

// Both kinds of order end here. The confirmation receives the order record from the server's
// reply, not the values of the form.
void OrderViewController::succeeded(const CardOrderRecord& order) {
    refDict_.reset();
    // The flag is needed besides the disabled button, because viewDidAppear() builds a new button
    // on the way back and sets its state from this flag; submitPressed() tests it as well.
    submitted_ = true;
    if (submitButton_) submitButton_->setEnabled(false);
    push<OrderConfirmViewController>(pf::retained(this), {order});
    loadMessage(kSubmittedText);
}

}  // namespace Townpass::diy_card

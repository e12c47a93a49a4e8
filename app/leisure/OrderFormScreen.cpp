// The set order form. Step 1 takes the applicant (phone, name, identity number) and the two photos and, for an
// existing card, has the server confirm the person; step 2 shows the set, the card, the discounts (a coupon or a
// redeem code, and score points) and the total, and ends in the cart or in the order.
#include <algorithm>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Stores.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureCart.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/codec.h"
#include "platform/net/image_loader.h"
#include "platform/ui/animation.h"

namespace Townpass::leisure {

using pf::ui::Rect;

namespace {

// The one key for the wrong-code records: adding a record, asking whether input is still allowed
// and deleting the records must all use it, or the lock-out of the redeem field would be set under
// one key and cleared under another.
constexpr const char* kCodeTypeRedeem = "kCodeTypeRedeem";
// How long the saving indicator stays up in addToCartPressed before the success prompt takes its
// place.
constexpr pf::Seconds kCartSavedDelay{1.0};
constexpr pf::Seconds kCouponTakeOverDelay{0.5};
constexpr double kSetPictureWidth = 120;
constexpr double kNarrowCartButtonWidth = 120, kSmallPayButtonWidth = 110;
// The discount's view: the two options alone, then grown to show the coupon button or the code field under them.
constexpr double kPromotionClosedHeight = 45, kPromotionOpenHeight = 90;
constexpr double kPromotionAnimation = 0.2;

// The code field shows a code with blanks, while the server, the cart and the order get it without
// them. A code of 19 characters with three blanks comes out as the 16 that isAllFieldsReady
// expects. Only the space character is dropped; tabs and other separators stay.
std::string withoutBlanks(const std::string& code) {
    std::string out;
    for (char c : code)
        if (c != ' ') out += c;
    return out;
}

// The label belongs to the parent view once added, so a caller that never changes it, as for the
// set's name or the total's caption, can drop the returned pointer. A caller that rewrites the
// text later keeps it in a member.
std::shared_ptr<pf::ui::Label> addLabel(pf::ui::View& parent, const std::string& outlet, Rect frame,
                                        const std::string& value = {}, double fontSize = 15) {
    auto label = std::make_shared<pf::ui::Label>(frame);
    label->setAccessibilityIdentifier(outlet);
    label->setFont(pf::ui::Font::system(fontSize));
    label->setText(value);
    parent.addSubview(label);
    return label;
}

// A template so that the score and code fields can be QuarnTextField, whose setPattern limits what
// is typed, while the applicant's fields stay plain text fields. The result keeps its own type,
// which lets the caller set the pattern without a cast.
template <class Field = pf::ui::TextField>
std::shared_ptr<Field> addField(pf::ui::View& parent, const std::string& outlet, Rect frame,
                                const std::string& placeholder) {
    auto field = std::make_shared<Field>(frame);
    field->setAccessibilityIdentifier(outlet);
    field->setPlaceholder(placeholder);
    field->layer().borderWidth = 0.5;
    field->layer().borderColor = pf::ui::Color::white(0.914);
    parent.addSubview(field);
    return field;
}

// The button keeps the action for as long as it lives, and the screen holds the button. Callers
// therefore pass weakly bound methods: a strong reference to the screen in the action would form a
// cycle and keep the closed form in memory.
std::shared_ptr<pf::ui::Button> addButton(pf::ui::View& parent, const std::string& outlet, Rect frame,
                                          const std::string& title, bool filled, std::function<void()> action) {
    auto button = std::make_shared<pf::ui::Button>(frame);
    button->setAccessibilityIdentifier(outlet);
    button->setTitle(title);
    button->setTitleColor(filled ? pf::ui::Color::white() : themeColor());
    if (filled) button->setBackgroundColor(themeColor());
    button->layer().cornerRadius = 5;
    button->layer().borderWidth = filled ? 0 : 0.5;
    button->layer().borderColor = colorWithHexString("E9E9E9");
    button->addAction([action = std::move(action)](pf::ui::Control&) { action(); });
    parent.addSubview(button);
    return button;
}

}  // namespace

// Builds the whole view from top to bottom with y as a running cursor. The step's builder takes y
// by reference and leaves it at the end of its last row, and the scrollable height is that value
// plus 20. A row added in a builder must move y on, or the form cannot be scrolled to its end.
void CardSetOrderViewController::loadView() {
    pf::ui::ViewController::loadView();
    const auto size = pf::ui::Application::shared().screenSize();
    scroll_ = std::make_shared<pf::ui::ScrollView>(Rect{0, 0, size.width, size.height - 64});
    scroll_->setBackgroundColor(pf::ui::Color::white());
    view()->addSubview(scroll_);
    auto& content = *scroll_;
    const double w = size.width;
    double y = 10;
    // The set: its picture, with its name and price beside it, and its introduction below.
    auto picture = std::make_shared<pf::ui::ImageView>(Rect{15, y, kSetPictureWidth, kSetPictureWidth / 2});
    picture->setAccessibilityIdentifier("cardSetImgView");
    picture->setBackgroundColor(pf::ui::Color::rgb(0.94, 0.94, 0.94));
    // A set without a picture keeps the grey background as its placeholder, and no request is made
    // for it.
    if (!input_.dataDict.picUrl.empty())
        RetinaImage::setRetinaImageWithUrlString(picture, checkURLStringForString(input_.dataDict.picUrl));
    content.addSubview(picture);
    const double x = 25 + kSetPictureWidth;
    addLabel(content, "cardsettTitleLabel", {x, y, w - x - 15, 28}, input_.dataDict.typeName, 16);
    addLabel(content, "cardSetPriceLabel", {x, y + 30, w - x - 15, 28}, input_.dataDict.feeSet + "元")
        ->setTextColor(themeColor());
    y += kSetPictureWidth / 2 + 6;
    auto intro = addLabel(content, "cardSetDetailtextView", {15, y, w - 30, 36},
                          plainTextOfHtml(input_.dataDict.intro), 12);
    intro->setTextColor(pf::ui::Color::gray());
    intro->setNumberOfLines(2);
    y += 44;
    if (isStep2())
        buildStep2(content, y);
    else
        buildStep1(content, y);
    content.setContentSize({w, y + 20});
    navigationItem().setTitle(isStep2() ? "卡订单" : "身份确认");
}

// Lays out the applicant's fields, the two photos with their upload buttons, and the next button.
// For an existing card the holder's name and number are then filled in and the photos requested;
// the fields stay editable, and what they show when next is pressed is what gets checked.
void CardSetOrderViewController::buildStep1(pf::ui::View& content, double& y) {
    const double w = content.bounds().size.width;
    phoneTF_ = addField(content, "phoneTF", {15, y, w - 30, 40}, "请输入手机号码");
    nameTF_ = addField(content, "nameTF", {15, y + 48, w - 30, 40}, "请输入姓名");
    icTF_ = addField(content, "icTF", {15, y + 96, w - 30, 40}, "请输入身份证号");
    for (const auto& field : {phoneTF_, nameTF_, icTF_}) {
        field->setDelegate(pf::retained(this));
        field->addAction(pf::weakBind(this, &CardSetOrderViewController::textFieldDidBeginEding), pf::ui::EditingDidBegin);
    }
    y += 146;
    // Two equal photos with 15 points at the left, between them and at the right. On a width of
    // 375 each side is (375 - 45) / 2 = 165, so the second photo starts at 195 and ends at 360.
    const double side = (w - 45) / 2;
    avatarImgView_ = std::make_shared<pf::ui::ImageView>(Rect{15, y, side, side * 0.75});
    icImgView_ = std::make_shared<pf::ui::ImageView>(Rect{30 + side, y, side, side * 0.75});
    avatarImgView_->setAccessibilityIdentifier("avatarImgView");
    icImgView_->setAccessibilityIdentifier("icImgView");
    for (const auto& image : {avatarImgView_, icImgView_}) {
        image->layer().borderWidth = 0.5;
        image->layer().borderColor = pf::ui::Color::lightGray();
        image->setBackgroundColor(pf::ui::Color::rgb(0.97, 0.97, 0.97));
        content.addSubview(image);
    }
    y += side * 0.75 + 6;
    avatarUploadButton_ = addButton(content, "avatarUploadButton", {15, y, side, 36}, "上传头像照片", false,
                                   pf::weakBind(this, &CardSetOrderViewController::avatarUploadButtonPressed));
    icUploadButton_ = addButton(content, "icUploadButton", {30 + side, y, side, 36}, "上传身份证照片", false,
                               pf::weakBind(this, &CardSetOrderViewController::icUploadButtonPressed));
    y += 56;
    nextButton_ = addButton(content, "nextButton", {15, y, w - 30, 44}, "下一步", true,
                           pf::weakBind(this, &CardSetOrderViewController::nextButtonPressed));
    y += 44;

    // The old card's holder, as the server keeps it.
    if (input_.isOldCard) {
        // These fill the fields directly, so nextButtonPressed checks them in the same way as
        // typed values.
        nameTF_->setText(input_.oldCardHolder.userName);
        icTF_->setText(input_.oldCardHolder.idNo);
        loadOldCardPhotos();
    }
    // The number saved by isAllFieldsReady when a form last went to the cart or to payment comes
    // first; the number kept for the signed-in user is the fallback. If neither is set, the field
    // stays empty and shows its placeholder.
    if (phoneTF_->text().empty()) {
        const std::string last = TownpassPlartform::setting(kLeisureCardPhoneNumberKey);
        phoneTF_->setText(!last.empty() ? last : std::string(TownpassPlartform::setting(perUserKey(kPhoneNumKey))));
    }
}

// Starts up to two downloads that end independently and in either order. Each one fills only its
// own image, view and ready flag, so one photo may be ready while the other is still missing.
void CardSetOrderViewController::loadOldCardPhotos() {
    // The helper itself captures this because it runs only within this method. The download's
    // callback outlives the method and therefore holds the form weakly: a reply that comes after
    // the form has closed is dropped.
    auto load = [this](const std::string& path, bool head) {
        if (path.empty()) return;
        pf::net::ImageLoader::shared().load(
            checkURLStringForString(path), 1,
            pf::weakly(this, [head](CardSetOrderViewController& self, const pf::Result<pf::gfx::Image>& loaded) {
                // A photo is in place only when it arrived: a failed download leaves the applicant to take one.
                if (!loaded) return;
                // The three assignments belong together: the image is what step 2 and the order
                // use, the view is what the applicant sees, and the flag is what applicant()
                // reports to the check.
                if (head) {
                    self.avatarImage_ = loaded.value();
                    self.avatarImgView_->setImage(RetinaImage::uiImage(self.avatarImage_));
                    self.isAvatarReady_ = true;
                } else {
                    self.icImage_ = loaded.value();
                    self.icImgView_->setImage(RetinaImage::uiImage(self.icImage_));
                    self.isICImgReady_ = true;
                }
            }));
    };
    load(input_.oldCardHolder.headPic, true);
    load(input_.oldCardHolder.idPic, false);
}

// Needs step1InfoDict to hold a record, as goToStep2 provides. The controls are built in
// dependency order: the discount's view, then the view below it, then the total and the buttons.
// configRedeemCode comes last because it touches the option menu, the code field and the frames of
// both views.
void CardSetOrderViewController::buildStep2(pf::ui::View& content, double& y) {
    const double w = content.bounds().size.width;
    const Step1Record& record = *input_.step1InfoDict;
    // goToStep2 is reached only after isUserInfoReady has passed in step 1, so the flags start as
    // true here. BuyButtonPressed still looks at the images themselves before it sends anything.
    isAvatarReady_ = isICImgReady_ = true;
    avatarImage_ = record.avatar;
    icImage_ = record.idImage;
    // The applicant, as step 1 gave it.
    phoneTF_ = addField(content, "phoneTF", {15, y, (w - 40) / 2, 36}, "请输入手机号码");
    nameTF_ = addField(content, "nameTF", {25 + (w - 40) / 2, y, (w - 40) / 2, 36}, "请输入姓名");
    icTF_ = addField(content, "icTF", {15, y + 40, w - 30, 36}, "请输入身份证号");
    phoneTF_->setText(record.phone);
    nameTF_->setText(record.name);
    icTF_->setText(record.idNo);
    // The fields are read-only here but remain the source of the data: the discount requests, the
    // cart item and the order read the applicant from their texts, so they must exist and be
    // filled even though nobody types in them.
    for (const auto& field : {phoneTF_, nameTF_, icTF_}) field->setEnabled(false);
    y += 84;
    // The card.
    if (input_.isOldCard) {
        // An existing card has no price of its own, so cardPriceLabel_ stays null in this branch.
        // updateCardInfoView keeps to that by returning before it reaches the price label.
        cardNameLabel_ = addLabel(content, "cardNoLabelInBaseInfo", {15, y, w - 30, 30});
    } else {
        cardNameLabel_ = addLabel(content, "cardNameLabel", {15, y, w - 120, 30});
        cardPriceLabel_ = addLabel(content, "cardPriceLabel", {w - 105, y, 90, 30});
        cardPriceLabel_->setTextAlignment(pf::ui::TextAlignment::Right);
    }
    updateCardInfoView();
    y += 38;
    // The discount: the choice of a coupon or a redeem code, and under it, once one is chosen, the coupon button or
    // the code field (the view holding them grows to show them).
    promotionBackgroundView_ = std::make_shared<pf::ui::View>(Rect{15, y, w - 30, kPromotionClosedHeight});
    promotionBackgroundView_->setAccessibilityIdentifier("promotionBackgroundView");
    // The coupon button and the code field are placed at 45 + 5 = 50, below the closed height of
    // 45, with a height of 90 - 50 = 40. Without clipping, one of them could show over the score
    // row before the view has grown.
    promotionBackgroundView_->setClipsToBounds(true);
    content.addSubview(promotionBackgroundView_);
    configSaleTypeOptionView();
    const double fieldY = kPromotionClosedHeight + 5, fieldHeight = kPromotionOpenHeight - fieldY;
    btnToSelectPromotion_ = addButton(*promotionBackgroundView_, "btnToSelectPromotion", {0, fieldY, w - 30, fieldHeight},
                                     "选择优惠券", false,
                                     pf::weakBind(this, &CardSetOrderViewController::selectPromotionPressed));
    btnToSelectPromotion_->setHidden(true);
    // The coupon button's hint, at its right end.
    lblGoChangePromotion_ = addLabel(*promotionBackgroundView_, "lblGoChangePromotion",
                                     {w - 30 - 58, fieldY + (fieldHeight - 20) / 2, 50, 20}, "更换 >", 12);
    lblGoChangePromotion_->setTextColor(colorWithHexString("fe8703"));
    lblGoChangePromotion_->setTextAlignment(pf::ui::TextAlignment::Right);
    lblGoChangePromotion_->setHidden(true);
    Animations::roundedCorners(lblGoChangePromotion_);
    promotionTF_ = addField<QuarnTextField>(*promotionBackgroundView_, "promotionTF", {0, fieldY, w - 30, fieldHeight},
                                            "请输入兑换码");
    promotionTF_->setTag(102);
    promotionTF_->setHidden(true);
    promotionTF_->setDelegate(pf::retained(this));
    promotionTF_->addAction(pf::weakBind(this, &CardSetOrderViewController::textFieldDidBeginEding),
                            pf::ui::EditingDidBegin);
    promotionTF_->addAction(pf::weakly(this, [](CardSetOrderViewController& self, pf::ui::Control&) {
                               self.promotionCodeInputDone();
                           }),
                           pf::ui::EditingChanged);
    y += kPromotionClosedHeight + 8;
    // What lies under the discount moves down with it.
    belowPromotionView_ = std::make_shared<pf::ui::View>(Rect{0, y, w, 0});
    // Its height is 0 until the rows are placed; the real frame is set at the end of the method.
    // The rows inside use their own cursor, by, so that moving this one view moves them all.
    content.addSubview(belowPromotionView_);
    auto& below = *belowPromotionView_;
    double by = 0;
    // Score points.
    scoreTF_ = addField<QuarnTextField>(below, "scoreTF", {15, by, w - 140, 36}, "");
    scoreTF_->setPattern(kScorePattern);
    scoreTF_->setKeyboardType(pf::ui::KeyboardType::NumberPad);
    // Two handlers share the checking of the points. This one runs when editing ends and may show
    // an alert; scoreChanged runs at each change and stays silent, so that a half-typed number
    // does not interrupt the user.
    scoreTF_->addAction(pf::weakly(this, [](CardSetOrderViewController& self, pf::ui::Control&) {
                           self.scoreInputDone();
                       }),
                       pf::ui::EditingDidEnd | pf::ui::EditingDidEndOnExit);
    scoreTF_->addAction(pf::weakly(this, [](CardSetOrderViewController& self, pf::ui::Control&) {
                           self.scoreChanged();
                       }),
                       pf::ui::EditingChanged);
    scoreTF_->setDelegate(pf::retained(this));
    scoreTF_->addAction(pf::weakBind(this, &CardSetOrderViewController::textFieldDidBeginEding), pf::ui::EditingDidBegin);
    ifUseScoreButton_ = std::make_shared<pf::ui::CheckBox>(Rect{w - 115, by, 100, 36});
    ifUseScoreButton_->setAccessibilityIdentifier("ifUseScoreButton");
    ifUseScoreButton_->setTitle("使用积分");
    ifUseScoreButton_->setTitleColor(pf::ui::Color::darkGray());
    ifUseScoreButton_->addAction(pf::weakly(this, [](CardSetOrderViewController& self, pf::ui::Control&) {
        self.useScoreButtonPressed();
    }));
    below.addSubview(ifUseScoreButton_);
    // No discount reply has come yet, so this first call works with a score of 0.
    // requestPromotionsSuccess calls it again with the real numbers.
    configScoreTF();
    by += 44;
    // The total.
    orderSummaryLabel_ = addLabel(below, "orderSummaryLabel", {15, by, w - 30, 24}, "", 13);
    orderSummaryLabel_->setTextColor(pf::ui::Color::gray());
    by += 26;
    addLabel(below, "totalCaption", {15, by, 60, 30}, "合计：");
    totalLabel_ = addLabel(below, "totalLabel", {75, by, w - 90, 30}, "", 18);
    totalLabel_->setTextColor(colorWithHexString("fe8703"));
    by += 40;
    // On the screens of 640 x 1136 and 640 x 960 pixels the cart button is 120 points wide, and on 640 x 960 the pay
    // button 110; elsewhere they share the row.
    const auto screen = pf::ui::Application::shared().screenSize();
    // Points times scale gives pixels: a screen of 320 x 568 points at scale 2 is 640 x 1136.
    // There the cart button takes 120, the pay button starts at 25 + 120 = 145 and gets 320 - 15 -
    // 145 = 160. On 375 points both are 167.5 wide.
    const double scale = pf::Device::scale();
    const bool is640By960 = screen.width * scale == 640 && screen.height * scale == 960;
    const bool is640By1136 = screen.width * scale == 640 && screen.height * scale == 1136;
    const double cart = is640By960 || is640By1136 ? kNarrowCartButtonWidth : (w - 40) / 2;
    if (!input_.isOldCard)
        shopCartButton_ = addButton(below, "shopCartButton", {15, by, cart, 44}, "加入购物车", false,
                                   pf::weakBind(this, &CardSetOrderViewController::addToCartPressed));
    // An existing card gets no cart button, so the pay button moves to the left margin instead of
    // leaving a gap.
    const double payX = input_.isOldCard ? 15 : 25 + cart;
    const double payWidth = is640By960 ? kSmallPayButtonWidth : w - 15 - payX;
    payButton_ = addButton(below, "payButton", {payX, by, payWidth, 44}, "去支付", true,
                           pf::weakBind(this, &CardSetOrderViewController::BuyButtonPressed));
    by += 44;
    // Only now is the height known: 44 + 26 + 40 + 44 = 154. It has to be set before
    // configRedeemCode, because openPromotionBackground moves this frame and computes the
    // scrollable height from its lower edge.
    below.setFrame({0, y, w, by});
    y += by;
    configRedeemCode();
}

// Shows the card and, for a new one, also stores its price in cardPrice_, which pricing() and the
// cart item read. If no card face was chosen, the label falls back to the text for a new card and
// the price stays unset.
void CardSetOrderViewController::updateCardInfoView() {
    if (input_.isOldCard) {
        cardNameLabel_->setText("卡号：" + input_.oldCardNum);
        return;
    }
    const std::string face = input_.cardInfoDict ? input_.cardInfoDict->cardTypeName : std::string();
    cardNameLabel_->setText(face.empty() ? "新卡" : face);
    if (!input_.cardInfoDict) return;
    cardPrice_ = input_.cardInfoDict->currentCost;
    cardPriceLabel_->setText("￥" + *cardPrice_);
    cardPriceLabel_->setTextColor(themeColor());
}

// Builds the choice between coupon (index 0) and redeem code (index 1). The trigger is attached
// after reloadData, so the first load cannot reach the select methods, which would clear the
// discount and open the view before the user has chosen.
void CardSetOrderViewController::configSaleTypeOptionView() {
    const double w = promotionBackgroundView_->bounds().width();
    saleTypeOptionView_ = GXOptionMenu::create(Rect{0, 0, w, kPromotionClosedHeight});
    saleTypeOptionView_->setAccessibilityIdentifier("saleTypeOptionView");
    saleTypeOptionView_->setTopArray({"优惠券", "兑换码"});
    saleTypeOptionView_->setHideTopRightButton(true);
    saleTypeOptionView_->setOptionWidth((pf::ui::Application::shared().screenSize().width - 34) / 2);
    saleTypeOptionView_->setOptionHeight(kPromotionClosedHeight);
    saleTypeOptionView_->setOptionSpecing(0);
    saleTypeOptionView_->highlightColor = colorWithHexString("fe8703");
    saleTypeOptionView_->typeColor = colorWithHexString("fe8703");
    saleTypeOptionView_->bottomMarkNeedConfig = true;
    saleTypeOptionView_->normalColor = pf::ui::Color::white(0.592);
    saleTypeOptionView_->setClickEnabled(true);
    // The first load marks the first option without choosing it: the form starts with nothing chosen.
    saleTypeOptionView_->reloadData();
    saleTypeOptionView_->setTriggerTopBlock(
        pf::weakly(this, [](CardSetOrderViewController& self, const std::string&, long index) {
            if (index == 0)
                self.selectSaleTypePromotion();
            else
                self.selectSaleTypeRedeem();
        }),
        [](const pf::Array&, const std::vector<long>&, const std::vector<std::string>&) {});
    promotionBackgroundView_->addSubview(saleTypeOptionView_);
}

// Sets the score row from the points the user has and the most the order may take. Whether the
// field is enabled matters beyond its look: formModel() passes it on when it works out what the
// form shows.
void CardSetOrderViewController::configScoreTF() {
    const ScoreField field = scoreField(myAllScore_.empty() ? std::string("0") : myAllScore_, maxAvailableScore_);
    scoreTF_->setPlaceholder(field.placeholder);
    scoreTF_->setEnabled(field.enabled);
    ifUseScoreButton_->setHidden(!field.enabled);
}

void CardSetOrderViewController::configRedeemCode() {
    // A redeem code given with the set locks the form to it.
    const std::string& code = input_.redeemCodeDict.code;
    if (code.empty()) return;
    btnToSelectPromotion_->setHidden(true);
    // The menu moves before the values below are stored. Its trigger leads to
    // selectSaleTypeRedeem, which empties the code, the id and the price, so values stored earlier
    // could be lost.
    saleTypeOptionView_->selectTopOptionWithIndex(1);
    mySaleType_ = "1";
    saleCodeID_.clear();
    saleCode_ = withoutBlanks(code);
    promotionPrice_ = input_.redeemCodeDict.price;
    saleCodeExpireDate_ = input_.redeemCodeDict.expireDate;
    // The lock is set once the view is open: the field shows the code but takes no input, and the
    // option menu takes no clicks, so the user cannot switch to a coupon. updateUI leaves a field
    // without user interaction alone, which keeps the lock and its placeholder in place.
    openPromotionBackground(pf::weakly(this, [code](CardSetOrderViewController& self) {
        self.promotionTF_->setHidden(false);
        self.promotionTF_->setUserInteractionEnabled(false);
        self.promotionTF_->setPattern(kRedeemCodePattern);
        self.promotionTF_->setText(code);
        self.promotionTF_->setPlaceholder("请输入兑换码");
        self.saleTypeOptionView_->setClickEnabled(false);
    }));
}

// The target positions are absolute, so calling it again while open changes nothing. With the
// discount's view at y 300, its lower edge goes from 345 to 390 and the view below from 353 to
// 398, 45 points down. Switching between coupon and code therefore reuses it and only `whenOpen`
// differs.
void CardSetOrderViewController::openPromotionBackground(std::function<void()> whenOpen) {
    // Over 0.2 s the discount's view grows to show its button or field, which then shows (`whenOpen`); what lies
    // under it moves down with it.
    pf::ui::animate(
        kPromotionAnimation,
        [this] {
            Rect frame = promotionBackgroundView_->frame();
            frame.size.height = kPromotionOpenHeight;
            promotionBackgroundView_->setFrame(frame);
            Rect below = belowPromotionView_->frame();
            below.origin.y = frame.maxY() + 8;
            belowPromotionView_->setFrame(below);
            // The view below was moved just before, so the scrollable height follows its new lower
            // edge; otherwise the pay button could end up beyond the end of the scroll.
            scroll_->setContentSize({scroll_->contentSize().width, below.maxY() + 20});
        },
        [whenOpen = std::move(whenOpen)](bool) {
            if (whenOpen) whenOpen();
        });
}

void CardSetOrderViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // The subscription lasts from here until viewWillDisappear resets it. A form covered by
    // another screen, such as step 1 under step 2, thus does not take a photo picked elsewhere.
    imageObserver_ = pf::NotificationCenter::defaultCenter().subscribe(
        kImagePickedNotification, pf::weakly(this, [](CardSetOrderViewController& self, const pf::Notification& n) {
            self.imagePicked(ImagePicker::imageFromNotification(n.userInfo));
        }));
    // Coming back to step 2 also asks again whether a redeem code may be entered, since updateUI
    // reads the record of wrong codes.
    if (isStep2()) updateUI();
}

void CardSetOrderViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    if (!isStep2()) return;
    updateFee();
    // The coupons are requested once, and only for a form without a discount decision.
    // promotionPrice_ is tested for being set, not for being non-empty: clearDiscount stores an
    // empty string, so a user who has already picked a mode is not overruled by an automatic
    // coupon.
    if (saleCode_.empty() && !promotionPrice_ && !promotionsRequested_)
        requestPromotionsSuccess(pf::weakBind(this, &CardSetOrderViewController::choosePromotion));
}

void CardSetOrderViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    imageObserver_.reset();
}

namespace {
// Whether the view and every view holding it show.
bool isShown(const pf::ui::ViewPtr& view) {
    // Hiding a parent hides its children without changing their own flag, so the field's isHidden
    // alone is not enough. A null pointer counts as shown because the loop does not run; a caller
    // whose field may not exist has to test the pointer first.
    for (auto v = view; v; v = v->superview())
        if (v->isHidden()) return false;
    return true;
}
}  // namespace

// A field can receive the keyboard while it, or a view around it, is hidden. Such a field gives
// the keyboard up again; a visible one is left alone.
void CardSetOrderViewController::textFieldDidBeginEding(pf::ui::Control& sender) {
    if (isShown(pf::retained(&sender))) return;
    auto hidden = std::dynamic_pointer_cast<pf::ui::TextField>(pf::retained(&sender));
    if (!hidden) return;
    // The keyboard is given up just after the begin-editing event rather than inside it. The timer
    // holds the field itself, so it is still there when the timer runs, and the form only weakly,
    // so nothing happens once the form is gone.
    resign_ = pf::RunLoop::main().after(pf::Seconds{0.01}, pf::weakly(this, [hidden](CardSetOrderViewController&) {
        hidden->resignFirstResponder();
    }));
}

bool CardSetOrderViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    field.resignFirstResponder();
    if (&field == scoreTF_.get()) scoreInputDone();
    return true;
}

// A snapshot of what the form holds now. Fields that have not been built count as empty text,
// which leaves the decision to applicantProblem instead of reading a null pointer.
Applicant CardSetOrderViewController::applicant() const {
    return {phoneTF_ ? phoneTF_->text() : std::string(), nameTF_ ? nameTF_->text() : std::string(),
            icTF_ ? icTF_->text() : std::string(), isAvatarReady_, isICImgReady_};
}

// Returns true if the applicant is complete. Otherwise it moves the keyboard, shows the message if
// there is one, and returns false, so callers just stop without a message of their own.
bool CardSetOrderViewController::isUserInfoReady() {
    const auto problem = applicantProblem(applicant(), !isStep2());
    if (!problem) return true;
    // The keyboard goes to the field that failed, whichever field had it.
    const std::shared_ptr<pf::ui::TextField> fields[] = {nullptr, phoneTF_, nameTF_, icTF_};
    // The value of focus is the index into the array: 0 is no field, 1 the phone, 2 the name, 3
    // the identity number. The enumeration and the array must keep the same order, or the keyboard
    // goes to the wrong field.
    if (const auto& field = fields[static_cast<int>(problem->focus)]) field->becomeFirstResponder();
    if (!problem->message.empty()) loadMessage(problem->message);
    return false;
}

// A new card goes straight to step 2. An existing card must first be matched with its holder by
// the server, and only the reply, or the user's confirmation after a refusal, leads on.
void CardSetOrderViewController::nextButtonPressed() {
    if (!isUserInfoReady()) return;
    if (!input_.isOldCard) {
        goToStep2();
        return;
    }
    showLoadingView(std::string("正在验证用户信息..."), false);
    checkIdCardNo(
        *this, icTF_->text(), input_.oldCardNum, nameTF_->text(), phoneTF_->text(), currentUserID(),
        [](CardSetOrderViewController& self, const CallResult<UserInfoCheck>& checked) {
            // The indicator comes down before the outcome is looked at, so it cannot stay behind
            // on the branches that show an alert or nothing.
            hideLoadingView();
            // On to step 2 once a redeem code (none in step 1) is through its check.
            auto goOn = [](CardSetOrderViewController& form) {
                form.checkSaleCodeJestBeforeSubmitDone(pf::weakly(&form, [](CardSetOrderViewController& f, bool go) {
                    if (go) f.goToStep2();
                }));
            };
            if (checked) {
                goOn(self);
                return;
            }
            // The card's number and the configured prefix decide what a failed check means: a
            // final refusal, a question that lets the user go on anyway, or no message at all. In
            // the last case the form simply stays on step 1.
            switch (identityRefusal(self.input_.oldCardNum, pf::env().get<AppSettings>().oldCardPrefix)) {
                case IdentityRefusal::Stop:
                    loadMessage(kIdentityRefusedText);
                    break;
                case IdentityRefusal::AskToContinue:
                    loadMessage(kIdentityContinueText, "取消", nullptr, "确定", pf::weakly(&self, goOn));
                    break;
                case IdentityRefusal::Nothing:
                    break;
            }
        });
}

// Step 2 is a second form of the same class, pushed on top with a copy of the input plus the
// applicant's record. The step 1 form below keeps its own fields and photos, so going back shows
// them as they were.
void CardSetOrderViewController::goToStep2() {
    Input next = input_;
    next.step1InfoDict = Step1Record{phoneTF_->text(), nameTF_->text(), icTF_->text(), avatarImage_, icImage_};
    push<CardSetOrderViewController>(pf::retained(this), std::move(next));
}

// ---- discounts

void CardSetOrderViewController::requestPromotionsSuccess(std::function<void(const DiscountList::Reply&)> callback) {
    // Set when the request goes out, not when the reply comes, so appearing again while it is
    // still running does not send a second one.
    promotionsRequested_ = true;
    (void)call<DiscountList>(
        *this, {input_.isOldCard ? input_.oldCardNum : std::string(), nameTF_->text(), phoneTF_->text(), icTF_->text()}, {},
        [callback = std::move(callback)](CardSetOrderViewController& self, const CallResult<DiscountList>& r) {
            if (!r || !callback) return;
            // The limits are stored and the score field set up before the callback runs, because
            // the callback may recompute the form from them. After a failed request the callback
            // is not called and the limits stay as they were.
            self.maxAvailableScore_ = r.value().useMaxScore;
            self.myAllScore_ = r.value().userScore;
            self.configScoreTF();
            callback(r.value());
        });
}

// Tells bestCoupon which coupons a cart item already holds, so that the choice can take them into
// account.
bool CardSetOrderViewController::isPromotionInCart(const Coupon& coupon) const {
    return CartManager::sharedInstance().holdsCoupon(coupon.scId);
}

void CardSetOrderViewController::choosePromotion(const DiscountList::Reply& reply) {
    const auto best = bestCoupon(reply.usable, [this](const Coupon& coupon) { return isPromotionInCart(coupon); });
    // A visible code field means the user has gone to the redeem code while the request was
    // running; the reply must not pull the form back to coupons.
    if (!promotionTF_->isHidden()) return;
    saleTypeOptionView_->selectTopOptionWithIndex(0);  // coupon mode
    // The best coupon is taken a moment later, while the form is still in coupon mode with none chosen.
    delayed_.add(pf::RunLoop::main().after(kCouponTakeOverDelay, pf::weakly(this, [best](CardSetOrderViewController& form) {
        // The wait of 0.5 s outlasts the 0.2 s in which the view opens, so the coupon lands after
        // the mode change has cleared the discount. In the meantime the user may have switched to
        // a code or picked a coupon, and either choice wins over the automatic one.
        if (form.mySaleType_ == "1" || form.isPromotionSelected_) return;
        if (best) form.updateFromPromotion(*best);
        form.updateUI();
        form.updateFee();
    })));
}

// Puts the form into a mode with no discount: "1" is the redeem code, "2" the coupon. Id, code,
// points and price go together, because a leftover of the old mode would be priced or sent with
// the new one. The callers refresh the total and the controls afterwards.
void CardSetOrderViewController::clearDiscount(const std::string& saleType) {
    mySaleType_ = saleType;
    saleCodeID_.clear();
    saleCode_.clear();
    useScore_ = false;
    ifUseScoreButton_->setSelected(false);
    myUseScore_.clear();
    // An empty string, not an unset value: it counts as no discount in pricing() but tells
    // viewDidAppear that the discount has already been dealt with.
    promotionPrice_ = std::string();
    // The coupon is gone with the mode's change: its name and price no longer show on the button.
    isPromotionSelected_ = false;
    promotionName_.clear();
}

// Entered when the coupon option is chosen. The old discount is dropped and the total redrawn at
// once, while the button waits for the opened view.
void CardSetOrderViewController::selectSaleTypePromotion() {
    clearDiscount("2");
    updateFee();
    promotionTF_->setHidden(true);
    promotionTF_->setUserInteractionEnabled(false);
    updateUI();
    // The coupon button shows once the view has grown, unless the redeem code was chosen meanwhile.
    openPromotionBackground(pf::weakly(this, [](CardSetOrderViewController& self) {
        // Two quick taps leave two animations running, each with its own ending. The mode is read
        // when the animation ends, so the ending of the abandoned choice does nothing instead of
        // showing the button over the code field.
        if (self.mySaleType_ == "1") return;
        self.btnToSelectPromotion_->setHidden(false);
        self.lblGoChangePromotion_->setHidden(false);
        self.updateUI();
    }));
}

// The counterpart of selectSaleTypePromotion: the coupon button goes before the mode changes, and
// the code field appears empty and enabled once the view is open. The closing updateUI may lock it
// again if too many wrong codes are on record.
void CardSetOrderViewController::selectSaleTypeRedeem() {
    btnToSelectPromotion_->setHidden(true);
    lblGoChangePromotion_->setHidden(true);
    clearDiscount("1");
    updateFee();
    updateUI();
    // The code field shows once the view has grown, unless a coupon was chosen meanwhile.
    openPromotionBackground(pf::weakly(this, [](CardSetOrderViewController& self) {
        if (self.mySaleType_ != "1") return;
        self.promotionTF_->setHidden(false);
        self.promotionTF_->setUserInteractionEnabled(true);
        self.promotionTF_->setEnabled(true);
        self.promotionTF_->setText("");
        self.promotionTF_->setPattern(kRedeemCodePattern);
        self.promotionTF_->setPlaceholder("请输入兑换码");
        self.updateUI();
    }));
}

// Used both for the automatic coupon and for one picked from the list. A coupon travels by its id
// and a redeem code by its text, so the code is emptied here. The mode comes from the coupon
// itself. Controls and total are not touched; callers follow with updateUI and updateFee.
void CardSetOrderViewController::updateFromPromotion(const Coupon& coupon) {
    saleCode_.clear();
    saleCodeID_ = coupon.scId;
    mySaleType_ = coupon.salesType;
    promotionName_ = coupon.salesTitle;
    promotionPrice_ = coupon.price;
    isPromotionSelected_ = true;
    // The end date is stored without its dashes: yyyy-mm-dd becomes yyyymmdd.
    std::string expire;
    for (char c : coupon.valDateEnd)
        if (c != '-') expire += c;
    saleCodeExpireDate_ = expire;
}

void CardSetOrderViewController::updateUI() {
    // The button exists only in step 2; without it there are no discount controls to update.
    if (!btnToSelectPromotion_) return;
    // Score points go with a coupon, never with a redeem code. A score field hidden while it is edited gives the
    // keyboard up once hidden, so its own check stays quiet and the code's answer is the one the user sees.
    const OrderFormModel shown = formModel();
    scoreTF_->setHidden(!shown.showsScore);
    if (scoreTF_->isHidden() && scoreTF_->isFirstResponder()) scoreTF_->resignFirstResponder();
    ifUseScoreButton_->setHidden(!shown.showsScoreBox);
    lblGoChangePromotion_->setHidden(btnToSelectPromotion_->isHidden());
    if (isPromotionSelected_) {
        btnToSelectPromotion_->setTitle(promotionName_ + "   " + promotionPrice_.value_or(""));
        btnToSelectPromotion_->setTitleColor(pf::ui::Color::white(0.29));
    } else {
        btnToSelectPromotion_->setTitle("选择优惠券");
        btnToSelectPromotion_->setTitleColor(colorWithHexString("fe8703"));
    }
    // Only a field the user can type in is looked at. One that is locked, by a code given with the
    // set or by earlier wrong codes, keeps its placeholder; selectSaleTypeRedeem is what makes the
    // field usable again before this test.
    if (!promotionTF_->isHidden() && promotionTF_->isEnabled() && promotionTF_->isUserInteractionEnabled()) {
        if (TownpassPublicDBHandler::canInputForCodeType(kCodeTypeRedeem)) {
            promotionTF_->setPlaceholder("请输入兑换码");
        } else {
            promotionTF_->setUserInteractionEnabled(false);
            promotionTF_->setPlaceholder("您的兑换码输入错误次数过多，请稍候再试。");
        }
    }
}

// Collects the inputs of the total as text. An existing card adds no card price, a new card
// without a chosen face has none either, and an unset discount becomes an empty string.
Pricing CardSetOrderViewController::pricing() const {
    return {input_.dataDict.feeSet, input_.isOldCard ? std::nullopt : cardPrice_, promotionPrice_.value_or(""),
            useScore_, myUseScore_};
}

// Computed afresh at each call and not stored, so updateUI and updateFee work from the current
// fields. A caller that changes the price, the mode or the points must call again rather than
// reuse an older model.
OrderFormModel CardSetOrderViewController::formModel() const {
    return orderFormModel({pricing(), mySaleType_, input_.isOldCard, scoreTF_ && scoreTF_->isEnabled(),
                           promotionTF_ && !promotionTF_->isHidden()});
}

// Redraws the summary and the total, and also enforces that a redeem code has to suit the set. A
// refused code is removed here, so callers that have just stored a code must look at saleCode_
// afterwards: if it is empty, the code was refused.
void CardSetOrderViewController::updateFee() {
    if (!totalLabel_) return;
    OrderFormModel shown = formModel();
    if (shown.codeRefused) {
        loadMessage("此兑换码不适用此套餐，请重新输入！");
        promotionTF_->setText("");
        promotionPrice_ = std::string();
        // The refused code goes too: it must not ride along with the order as a discount of nothing.
        clearSaleCodeAndID();
        // The first model was computed with the refused code's price; without a second one the
        // labels would still show it.
        shown = formModel();
    }
    orderSummaryLabel_->setText(shown.summary);
    totalLabel_->setText(shown.total);
}

// Empties the code, the coupon id and what the controls show of them. The price and the mode stay
// as they are, so a caller that wants the discount out of the total has to empty promotionPrice_
// and call updateFee.
void CardSetOrderViewController::clearSaleCodeAndID() {
    promotionTF_->setText("");
    btnToSelectPromotion_->setTitle("选择优惠券");
    btnToSelectPromotion_->setTitleColor(colorWithHexString("fe8703"));
    saleCode_.clear();
    saleCodeID_.clear();
}

void CardSetOrderViewController::promotionCodeInputDone() {
    const std::string typed = promotionTF_->text();
    // Runs at each change of the field but goes on only when the text is complete: 16 characters
    // and three blanks make 19. Shorter input is ignored without a message, so one full entry
    // leads to one check.
    if (typed.empty() || mySaleType_ != "1" || pf::text::utf16Length(typed) != 19) return;
    checkLeisureCardSaleCode(
        *this, withoutBlanks(typed), mySaleType_,
        [typed](CardSetOrderViewController& self, const CallResult<SaleCodeCheck>& r) {
            // Records the wrong code and then refreshes the controls in that order, so that the
            // attempt which reaches the limit locks the field at once.
            auto failed = [&self, &typed] {
                TownpassPublicDBHandler::addCodeInputRecordWithCode(typed, kCodeTypeRedeem, "0");
                self.updateUI();
            };
            if (!r) {
                // Only an answer from the server counts as a wrong code. When no reply came, the
                // code stays in the field and nothing is recorded, so a bad connection cannot lock
                // the user out.
                if (r.error().replied()) {
                    failed();
                    self.clearSaleCodeAndID();
                }
                return;
            }
            if (!r.value().isWorthSomething()) {
                failed();
                loadMessage("兑换码已失效或使用次数不足，请重新输入兑换码");
                self.clearSaleCodeAndID();
                return;
            }
            // Price and code must both be stored before updateFee, which judges them together and
            // may empty them again. The test below reads saleCode_ after that call for this
            // reason.
            self.promotionPrice_ = r.value().discount;
            self.saleCode_ = withoutBlanks(typed);
            self.saleCodeExpireDate_ = r.value().expireDate;
            self.updateFee();
            // The lock-out clears only once the code is accepted whole (it pays the whole order).
            if (!self.saleCode_.empty() && self.mySaleType_ == "1")
                TownpassPublicDBHandler::deleteRecordsForCodeType(kCodeTypeRedeem);
            else
                failed();
        });
}

void CardSetOrderViewController::scoreInputDone() {
    // A hidden score field (redeem mode) is not the user's concern: its check and alert stay quiet.
    if (!isShown(scoreTF_)) return;
    const std::string typed = scoreTF_->text();
    // An empty or zero entry has nothing to check; the points in use stay as they are.
    if (typed.empty() || amount(typed) <= 0) return;
    if (auto problem = scoreProblem(typed, myAllScore_, maxAvailableScore_)) {
        loadMessage(*problem);
        return;
    }
    // Typed points count only while the box is ticked. Until then the order takes 0, although the
    // field keeps the number for a later tick.
    myUseScore_ = ifUseScoreButton_->isSelected() ? typed : "0";
    updateFee();
}

void CardSetOrderViewController::scoreChanged() {
    // The points the total and the order take are what the field shows (a number the limits refuse takes none, and
    // its message comes when the editing ends): a number typed after ticking is not left out of the order.
    if (!ifUseScoreButton_->isSelected()) return;
    const std::string typed = scoreTF_->text();
    // The condition covers both cases: an empty field and a number scoreProblem refuses both give
    // "0". The total then shows what the order would take at this moment.
    myUseScore_ = typed.empty() || scoreProblem(typed, myAllScore_, maxAvailableScore_) ? "0" : typed;
    updateFee();
}

// The box's state, useScore_ and myUseScore_ are changed together here: pricing() reads the two
// members, while the score handlers read the box. If they came apart, the total and the points
// handling would disagree. Unticking leaves the number in the field, so ticking again picks it up.
void CardSetOrderViewController::useScoreButtonPressed() {
    if (ifUseScoreButton_->isSelected()) {
        ifUseScoreButton_->setSelected(false);
        myUseScore_ = "0";
        useScore_ = false;
        updateFee();
        return;
    }
    const std::string typed = scoreTF_->text();
    // Ticking the box applies the field's limits too: a refused number is not used.
    if (auto problem = scoreProblem(typed, myAllScore_, maxAvailableScore_)) {
        loadMessage(*problem);
        return;
    }
    ifUseScoreButton_->setSelected(true);
    myUseScore_ = typed.empty() ? "0" : typed;
    useScore_ = true;
    updateFee();
}

// ---- leaving step 2

std::vector<SalesEntry> CardSetOrderViewController::salesArray() const {
    // Points are passed on only while useScore_ is set; otherwise the argument is empty, even if
    // myUseScore_ still holds a number.
    return salesEntries(mySaleType_, saleCode_, saleCodeID_, saleCodeExpireDate_, useScore_ ? myUseScore_ : std::string());
}

// The common gate before the cart and the payment. It returns false after giving its own message,
// and it saves the phone number for the next form's step 1 only when the other checks have passed.
bool CardSetOrderViewController::isAllFieldsReady() {
    // A visible code field may be empty, meaning no discount, or hold a whole code of 16
    // characters without blanks. A partly typed code stops the user here instead of being silently
    // left out. In coupon mode the field is hidden and its text does not matter.
    if (isShown(promotionTF_) && !promotionTF_->text().empty() && withoutBlanks(promotionTF_->text()).size() != 16) {
        loadMessage("请输入正确的兑换码");
        promotionTF_->becomeFirstResponder();
        return false;
    }
    if (!isUserInfoReady()) return false;
    TownpassPlartform::saveSetting(kLeisureCardPhoneNumberKey, phoneTF_->text());
    return true;
}

void CardSetOrderViewController::addToCartPressed() {
    if (!signedInOrAsked(pf::retained(this)) || !isAllFieldsReady()) return;
    // A missing photo, or one that cannot be encoded, goes into the cart item as no value and does
    // not stop the saving. Paying is stricter: BuyButtonPressed and submitOrder refuse without
    // both photos.
    auto jpeg = [](const pf::gfx::Image& image) -> std::optional<pf::Bytes> {
        if (!image) return std::nullopt;
        auto encoded = pf::gfx::encodeJpeg(image, 1.0);
        if (!encoded) return std::nullopt;
        return encoded.value();
    };
    CartItem item;
    item.set = input_.dataDict;
    // The redeem code and the points exclude each other in the item: the code is stored only in
    // mode "1", the points only outside it and only while they are in use.
    item.promotionCode = mySaleType_ == "1" ? saleCode_ : std::string();
    item.promotionPrice = promotionPrice_.value_or("");
    item.phone = phoneTF_->text();
    item.name = nameTF_->text();
    item.ic = icTF_->text();
    item.cardNumber = input_.isOldCard ? input_.oldCardNum : std::string();
    item.avatar = jpeg(avatarImage_);
    item.icImage = jpeg(icImage_);
    item.saleType = mySaleType_;
    item.saleCodeID = saleCodeID_;
    item.saleCodeExpireDate = saleCodeExpireDate_;
    // The card's face and price belong to a new card only. Without a chosen face both are stored
    // as empty text.
    if (!input_.isOldCard) {
        item.cardPicId = input_.cardInfoDict ? input_.cardInfoDict->id : std::string();
        item.cardPrice = cardPrice_.value_or("");
    }
    if (mySaleType_ != "1" && useScore_) item.useScore = myUseScore_;
    showLoadingView(std::string("正在保存到购物车..."), false);
    CartManager::sharedInstance().addLesisureCardSetToCartWithDataDict(item);
    delayed_.add(pf::RunLoop::main().after(kCartSavedDelay, pf::weakly(this, [](CardSetOrderViewController& self) {
        hideLoadingView();
        loadMessage(
            "保存到购物车成功！", "继续购买",
            pf::weakly(&self,
                       [](CardSetOrderViewController& form) {
                           // Back to the set list; without one on the stack the form stays.
                           auto nav = form.navigationController();
                           // Both the navigation controller and the list may be absent; then the
                           // pointer is null and nothing is popped.
                           if (auto list = nav ? setListOn(*nav) : nullptr) nav->popToViewController(list, true);
                       }),
            "去支付", pf::weakly(&self, [](CardSetOrderViewController& form) {
                push<PromotionCartViewController>(pf::retained(&form));
            }));
    })));
}

// The picked coupon replaces whichever one was taken automatically and follows the same order as
// in choosePromotion: store it, refresh the controls, then the total. For a new card the list is
// asked with an empty card number.
void CardSetOrderViewController::selectPromotionPressed() {
    push<PromotionListViewController>(
        this, {{input_.isOldCard ? input_.oldCardNum : std::string(), nameTF_->text(), phoneTF_->text(), icTF_->text()}},
        [](CardSetOrderViewController& form, const Coupon& coupon) {
            form.updateFromPromotion(coupon);
            form.updateUI();
            form.updateFee();
        });
}

// The checks run from cheap to costly: sign-in, fields, photos, then the server's check of the
// redeem code. Only if that last one agrees does submitOrder run.
void CardSetOrderViewController::BuyButtonPressed() {
    if (!signedInOrAsked(pf::retained(this)) || !isAllFieldsReady()) return;
    // A missing photo is told before anything is sent: no indicator waits for a reply that will not come.
    if (!avatarImage_) {
        loadMessage("请选择头像");
        return;
    }
    if (!icImage_) {
        loadMessage("请选择身份证图片");
        return;
    }
    showLoadingView(std::string("正在提交订单..."), false);
    // The indicator goes up before the check because the check may wait for the server. On a
    // refusal it has to be taken down here, since the check itself does not touch it.
    checkSaleCodeJestBeforeSubmitDone(pf::weakly(this, [](CardSetOrderViewController& self, bool go) {
        if (go)
            self.submitOrder();
        else
            hideLoadingView();
    }));
}

// Decides whether the form may go on and reports through `done`, at once if there is no redeem
// code to check, otherwise from the server's reply. Step 1 uses it too: it has no code and no code
// field, so it gets true immediately.
void CardSetOrderViewController::checkSaleCodeJestBeforeSubmitDone(std::function<void(bool)> done) {
    // The code the order carries: the one accepted, or a whole code the field shows that no check has accepted yet
    // (its answer lost or still to come); an order never leaves a code it shows behind.
    std::string code = saleCode_;
    // The field does not exist in step 1, so the pointer is tested first; isShown would take a
    // null pointer for a visible view.
    if (code.empty() && mySaleType_ == "1" && promotionTF_ && isShown(promotionTF_)) {
        const std::string shown = promotionTF_->text();
        if (pf::text::InputPattern::compile(kRedeemCodePattern)->matches(shown)) code = withoutBlanks(shown);
    }
    if (mySaleType_ != "1" || code.empty()) {
        done(true);
        return;
    }
    // The code goes to the server once more: one used meanwhile is not sent with the order, and one that does not
    // pay the whole order is refused as the total refuses it.
    checkLeisureCardSaleCode(*this, code, mySaleType_,
                              [done, code](CardSetOrderViewController& self, const CallResult<SaleCodeCheck>& r) {
                                  // The reply's price replaces the earlier one, so the total
                                  // follows if the code's worth has changed. updateFee may then
                                  // refuse the code and empty saleCode_, which is why the result
                                  // depends on saleCode_ and not on the reply alone.
                                  if (r && r.value().isWorthSomething()) {
                                      self.saleCode_ = code;
                                      self.promotionPrice_ = r.value().discount;
                                      // A reply without an expiry date keeps the one stored when
                                      // the code was first accepted.
                                      if (!r.value().expireDate.empty())
                                          self.saleCodeExpireDate_ = r.value().expireDate;
                                      self.updateFee();
                                      done(!self.saleCode_.empty());
                                      return;
                                  }
                                  // A code the network kept from the server stays: the failure handler has
                                  // told the user, and buying again checks it again.
                                  if (!r && !r.error().replied()) {
                                      done(false);
                                      return;
                                  }
                                  // This message is for a reply that came without an error but
                                  // whose code is worth nothing. In both remaining cases the price
                                  // and the code are dropped before updateFee, so the total
                                  // returns to the amount without the discount, and the user has
                                  // to press pay again.
                                  if (r) loadMessage("兑换码已失效或使用次数不足，请重新输入兑换码");
                                  self.promotionPrice_ = std::string();
                                  self.clearSaleCodeAndID();
                                  self.updateFee();
                                  done(false);
                              });
}

// Runs with the indicator still up from BuyButtonPressed, so an early return has to hide it. The
// photos are encoded at quality 0.8, against 1.0 for the cart, and a photo that fails to encode is
// reported like a missing one.
void CardSetOrderViewController::submitOrder() {
    auto head = pf::gfx::encodeJpeg(avatarImage_, 0.8);
    auto id = pf::gfx::encodeJpeg(icImage_, 0.8);
    if (!head || !id) {
        hideLoadingView();
        loadMessage(!head ? "请选择头像" : "请选择身份证图片");
        return;
    }
    SetApplication application = dictionaryWithGroupID(
        input_.dataDict.groupId, phoneTF_->text(), nameTF_->text(), icTF_->text(),
        input_.isOldCard ? input_.oldCardNum : std::string(), salesArray(),
        input_.isOldCard || !input_.cardInfoDict ? std::string() : input_.cardInfoDict->id);
    // The reply handler receives a plain view controller, not this form, so what the confirmation
    // needs is copied into the handler beforehand.
    const bool isOldCard = input_.isOldCard;
    const std::string oldCardNum = input_.oldCardNum;
    // One application in a list, followed by its photos with the portrait first and the identity
    // card second. The stored photo paths are sent along only for an existing card and are empty
    // for a new one.
    submitLeisureCardWithSetArray(*this, {application}, {head.value(), id.value()},
                                  isOldCard ? input_.oldCardHolder.headPic : std::string(),
                                  isOldCard ? input_.oldCardHolder.idPic : std::string(),
                                  [isOldCard, oldCardNum](pf::ui::ViewController& screen, const LeisureOrder& order) {
                                      openOrderConfirmation(screen, order, isOldCard, oldCardNum);
                                  });
}

}  // namespace Townpass::leisure

// The set order form. Step 1 takes the applicant (phone, name, identity number) and the two photos and, for an
// existing card, has the server confirm the person; step 2 shows the set, the card, the discounts (a coupon or a
// redeem code, and score points) and the total, and ends in the cart or in the order.
#include <algorithm>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Stores.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureCart.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/codec.h"
#include "platform/net/image_loader.h"

namespace Townpass::leisure {

using pf::ui::Rect;

namespace {

constexpr const char* kCodeTypeRedeem = "kCodeTypeRedeem";
constexpr pf::Seconds kCartSavedDelay{1.0};

std::string withoutBlanks(const std::string& code) {
    std::string out;
    for (char c : code)
        if (c != ' ') out += c;
    return out;
}

std::shared_ptr<pf::ui::Label> addLabel(pf::ui::View& parent, const std::string& outlet, Rect frame,
                                        const std::string& value = {}, double fontSize = 15) {
    auto label = std::make_shared<pf::ui::Label>(frame);
    label->setAccessibilityIdentifier(outlet);
    label->setFont(pf::ui::Font::system(fontSize));
    label->setText(value);
    parent.addSubview(label);
    return label;
}

std::shared_ptr<pf::ui::TextField> addField(pf::ui::View& parent, const std::string& outlet, Rect frame,
                                            const std::string& placeholder) {
    auto field = std::make_shared<pf::ui::TextField>(frame);
    field->setAccessibilityIdentifier(outlet);
    field->setPlaceholder(placeholder);
    field->layer().borderWidth = 0.5;
    field->layer().borderColor = pf::ui::Color::white(0.914);
    parent.addSubview(field);
    return field;
}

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

void CardSetOrderViewController::loadView() {
    pf::ui::ViewController::loadView();
    const auto size = pf::ui::Application::shared().screenSize();
    scroll_ = std::make_shared<pf::ui::ScrollView>(Rect{0, 0, size.width, size.height - 64});
    scroll_->setBackgroundColor(pf::ui::Color::white());
    view()->addSubview(scroll_);
    auto& content = *scroll_;
    const double w = size.width;
    double y = 10;
    // The set.
    addLabel(content, "cardsettTitleLabel", {15, y, w - 120, 28}, input.dataDict.typeName, 16);
    addLabel(content, "cardSetPriceLabel", {w - 105, y, 90, 28}, input.dataDict.feeSet + "元")
        ->setTextColor(themeColor());
    y += 28;
    auto intro = addLabel(content, "cardSetDetailtextView", {15, y, w - 30, 36},
                          plainTextOfHtml(input.dataDict.intro), 12);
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

void CardSetOrderViewController::buildStep1(pf::ui::View& content, double& y) {
    const double w = content.bounds().size.width;
    phoneTF = addField(content, "phoneTF", {15, y, w - 30, 40}, "请输入手机号码");
    nameTF = addField(content, "nameTF", {15, y + 48, w - 30, 40}, "请输入姓名");
    icTF = addField(content, "icTF", {15, y + 96, w - 30, 40}, "请输入身份证号");
    for (const auto& field : {phoneTF, nameTF, icTF}) field->setDelegate(std::shared_ptr<pf::ui::TextFieldDelegate>(pf::retained(this)));
    y += 146;
    const double side = (w - 45) / 2;
    avatarImgView = std::make_shared<pf::ui::ImageView>(Rect{15, y, side, side * 0.75});
    icImgView = std::make_shared<pf::ui::ImageView>(Rect{30 + side, y, side, side * 0.75});
    avatarImgView->setAccessibilityIdentifier("avatarImgView");
    icImgView->setAccessibilityIdentifier("icImgView");
    for (const auto& image : {avatarImgView, icImgView}) {
        image->layer().borderWidth = 0.5;
        image->layer().borderColor = pf::ui::Color::lightGray();
        image->setBackgroundColor(pf::ui::Color::rgb(0.97, 0.97, 0.97));
        content.addSubview(image);
    }
    y += side * 0.75 + 6;
    avatarUploadButton = addButton(content, "avatarUploadButton", {15, y, side, 36}, "上传头像照片", false,
                                   pf::weakBind(this, &CardSetOrderViewController::avatarUploadButtonPressed));
    icUploadButton = addButton(content, "icUploadButton", {30 + side, y, side, 36}, "上传身份证照片", false,
                               pf::weakBind(this, &CardSetOrderViewController::icUploadButtonPressed));
    y += 56;
    nextButton = addButton(content, "nextButton", {15, y, w - 30, 44}, "下一步", true,
                           pf::weakBind(this, &CardSetOrderViewController::nextButtonPressed));
    y += 44;

    // The old card's holder, as the server keeps it.
    if (input.isOldCard) {
        nameTF->setText(input.oldCardHolder.userName);
        icTF->setText(input.oldCardHolder.idNo);
        loadOldCardPhotos();
    }
    if (phoneTF->text().empty()) {
        const std::string last = TownpassPlartform::setting(kLeisureCardPhoneNumberKey);
        phoneTF->setText(!last.empty() ? last : std::string(TownpassPlartform::setting(perUserKey(kPhoneNumKey))));
    }
}

void CardSetOrderViewController::loadOldCardPhotos() {
    auto load = [this](const std::string& path, bool head) {
        if (path.empty()) return;
        pf::net::ImageLoader::shared().load(
            checkURLStringForString(path), 1,
            pf::weakly(this, [head](CardSetOrderViewController& self, const pf::Result<pf::gfx::Image>& loaded) {
                // A photo is in place only when it arrived: a failed download leaves the applicant to take one.
                if (!loaded) return;
                if (head) {
                    self.avatarImage = loaded.value();
                    self.avatarImgView->setImage(RetinaImage::uiImage(self.avatarImage));
                    self.isAvatarReady = true;
                } else {
                    self.icImage = loaded.value();
                    self.icImgView->setImage(RetinaImage::uiImage(self.icImage));
                    self.isICImgReady = true;
                }
            }));
    };
    load(input.oldCardHolder.headPic, true);
    load(input.oldCardHolder.idPic, false);
}

void CardSetOrderViewController::buildStep2(pf::ui::View& content, double& y) {
    const double w = content.bounds().size.width;
    const Step1Record& record = *input.step1InfoDict;
    isAvatarReady = isICImgReady = true;
    avatarImage = record.avatar;
    icImage = record.idImage;
    // The applicant, as step 1 gave it.
    phoneTF = addField(content, "phoneTF", {15, y, (w - 40) / 2, 36}, "请输入手机号码");
    nameTF = addField(content, "nameTF", {25 + (w - 40) / 2, y, (w - 40) / 2, 36}, "请输入姓名");
    icTF = addField(content, "icTF", {15, y + 40, w - 30, 36}, "请输入身份证号");
    phoneTF->setText(record.phone);
    nameTF->setText(record.name);
    icTF->setText(record.idNo);
    for (const auto& field : {phoneTF, nameTF, icTF}) field->setEnabled(false);
    y += 84;
    // The card.
    if (input.isOldCard) {
        cardNameLabel = addLabel(content, "cardNoLabelInBaseInfo", {15, y, w - 30, 30}, "卡号：" + input.oldCardNum);
    } else {
        const std::string face = input.cardInfoDict ? input.cardInfoDict->cardTypeName : std::string();
        cardNameLabel = addLabel(content, "cardNameLabel", {15, y, w - 120, 30}, face.empty() ? "新卡" : face);
        if (input.cardInfoDict) {
            cardPrice = input.cardInfoDict->currentCost;
            cardPriceLabel = addLabel(content, "cardPriceLabel", {w - 105, y, 90, 30}, "￥" + *cardPrice);
            cardPriceLabel->setTextColor(themeColor());
            cardPriceLabel->setTextAlignment(pf::ui::TextAlignment::Right);
        }
    }
    y += 38;
    // The discount: a coupon or a redeem code.
    saleTypeOptionView = GXOptionMenu::create(Rect{15, y, w - 30, 40});
    saleTypeOptionView->setAccessibilityIdentifier("saleTypeOptionView");
    saleTypeOptionView->setTopArray({"优惠券", "兑换码"});
    saleTypeOptionView->setHideTopRightButton(true);
    saleTypeOptionView->setOptionWidth((w - 34) / 2);
    saleTypeOptionView->setOptionHeight(40);
    saleTypeOptionView->setOptionSpecing(0);
    saleTypeOptionView->highlightColor = colorWithHexString("fe8703");
    saleTypeOptionView->typeColor = colorWithHexString("fe8703");
    saleTypeOptionView->setClickEnabled(true);
    // The first load marks the first option without choosing it: the form starts with nothing chosen.
    saleTypeOptionView->reloadData();
    saleTypeOptionView->setTriggerTopBlock(
        pf::weakly(this, [](CardSetOrderViewController& self, const std::string&, long index) {
            if (index == 0)
                self.selectSaleTypePromotion();
            else
                self.selectSaleTypeRedeem();
        }),
        [](const pf::Array&, const std::vector<long>&, const std::vector<std::string>&) {});
    content.addSubview(saleTypeOptionView);
    y += 46;
    btnToSelectPromotion = addButton(content, "btnToSelectPromotion", {15, y, w - 30, 40}, "选择优惠券", false,
                                     pf::weakBind(this, &CardSetOrderViewController::selectPromotionPressed));
    btnToSelectPromotion->setHidden(true);
    promotionTF = addField(content, "promotionTF", {15, y, w - 30, 40}, "请输入兑换码");
    promotionTF->setTag(102);
    promotionTF->setHidden(true);
    promotionTF->setDelegate(std::shared_ptr<pf::ui::TextFieldDelegate>(pf::retained(this)));
    promotionTF->addAction(pf::weakly(this, [](CardSetOrderViewController& self, pf::ui::Control&) {
                               self.promotionCodeInputDone();
                           }),
                           pf::ui::EditingChanged);
    y += 48;
    // Score points.
    scoreTF = addField(content, "scoreTF", {15, y, w - 140, 36}, "");
    scoreTF->setKeyboardType(pf::ui::KeyboardType::NumberPad);
    scoreTF->addAction(pf::weakly(this, [](CardSetOrderViewController& self, pf::ui::Control&) {
                           self.scoreInputDone();
                       }),
                       pf::ui::EditingDidEnd | pf::ui::EditingDidEndOnExit);
    scoreTF->setDelegate(std::shared_ptr<pf::ui::TextFieldDelegate>(pf::retained(this)));
    ifUseScoreButton = std::make_shared<pf::ui::CheckBox>(Rect{w - 115, y, 100, 36});
    ifUseScoreButton->setAccessibilityIdentifier("ifUseScoreButton");
    ifUseScoreButton->setTitle("使用积分");
    ifUseScoreButton->setTitleColor(pf::ui::Color::darkGray());
    ifUseScoreButton->addAction(pf::weakly(this, [](CardSetOrderViewController& self, pf::ui::Control&) {
        self.useScoreButtonPressed();
    }));
    content.addSubview(ifUseScoreButton);
    const ScoreField none = scoreField("0", "");
    scoreTF->setPlaceholder(none.placeholder);
    scoreTF->setEnabled(false);
    ifUseScoreButton->setHidden(true);
    y += 44;
    // The total.
    orderSummaryLabel = addLabel(content, "orderSummaryLabel", {15, y, w - 30, 24}, "", 13);
    orderSummaryLabel->setTextColor(pf::ui::Color::gray());
    y += 26;
    addLabel(content, "totalCaption", {15, y, 60, 30}, "合计：");
    totalLabel = addLabel(content, "totalLabel", {75, y, w - 90, 30}, "", 18);
    totalLabel->setTextColor(colorWithHexString("fe8703"));
    y += 40;
    const double half = (w - 40) / 2;
    if (!input.isOldCard)
        shopCartButton = addButton(content, "shopCartButton", {15, y, half, 44}, "加入购物车", false,
                                   pf::weakBind(this, &CardSetOrderViewController::addToCartPressed));
    payButton = addButton(content, "payButton", {input.isOldCard ? 15 : 25 + half, y, input.isOldCard ? w - 30 : half, 44},
                          "去支付", true, pf::weakBind(this, &CardSetOrderViewController::payPressed));
    y += 44;

    // A redeem code given with the set locks the form to it.
    if (const std::string& code = input.redeemCodeDict.code; !code.empty()) {
        saleTypeOptionView->selectTopOptionWithIndex(1);
        mySaleType = "1";
        saleCodeID.clear();
        saleCode = withoutBlanks(code);
        promotionPrice = input.redeemCodeDict.price;
        saleCodeExpireDate = input.redeemCodeDict.expireDate;
        promotionTF->setHidden(false);
        promotionTF->setText(code);
        promotionTF->setEnabled(false);
        btnToSelectPromotion->setHidden(true);
        saleTypeOptionView->setClickEnabled(false);
    }
}

void CardSetOrderViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    imageObserver_ = pf::NotificationCenter::defaultCenter().subscribe(
        kImagePickedNotification, pf::weakly(this, [](CardSetOrderViewController& self, const pf::Notification& n) {
            self.imagePicked(ImagePicker::imageFromNotification(n.userInfo));
        }));
    if (isStep2()) updateUI();
}

void CardSetOrderViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    if (!isStep2()) return;
    updateFee();
    if (saleCode.empty() && !promotionPrice && !promotionsRequested_) requestPromotions();
}

void CardSetOrderViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    imageObserver_.reset();
}

namespace {
// Whether the view and every view holding it show.
bool isShown(const pf::ui::ViewPtr& view) {
    for (auto v = view; v; v = v->superview())
        if (v->isHidden()) return false;
    return true;
}
}  // namespace

void CardSetOrderViewController::textFieldDidBeginEditing(pf::ui::TextField& field) {
    if (isShown(pf::retained(&field))) return;
    auto hidden = std::dynamic_pointer_cast<pf::ui::TextField>(pf::retained(&field));
    resign_ = pf::RunLoop::main().after(pf::Seconds{0.01}, pf::weakly(this, [hidden](CardSetOrderViewController&) {
        hidden->resignFirstResponder();
    }));
}

bool CardSetOrderViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    field.resignFirstResponder();
    if (&field == scoreTF.get()) scoreInputDone();
    return true;
}

Applicant CardSetOrderViewController::applicant() const {
    return {phoneTF ? phoneTF->text() : std::string(), nameTF ? nameTF->text() : std::string(),
            icTF ? icTF->text() : std::string(), isAvatarReady, isICImgReady};
}

bool CardSetOrderViewController::isUserInfoReady() {
    const auto problem = applicantProblem(applicant(), !isStep2());
    if (!problem) return true;
    if (!problem->empty()) loadMessage(*problem);
    return false;
}

void CardSetOrderViewController::nextButtonPressed() {
    if (!isUserInfoReady()) return;
    if (!input.isOldCard) {
        goToStep2();
        return;
    }
    showLoadingView(std::string("正在验证用户信息..."), false);
    (void)call<UserInfoCheck>(*this, {icTF->text(), input.oldCardNum, nameTF->text(), phoneTF->text()},
                              {.errors = ErrorDisplay::Silent},
                              [](CardSetOrderViewController& self, const CallResult<UserInfoCheck>& checked) {
                                  hideLoadingView();
                                  if (checked) {
                                      self.goToStep2();
                                      return;
                                  }
                                  // A refused identity check stops here, whatever the card: the holder's identity
                                  // is the server's to confirm, and it checks again when the order is sent.
                                  if (checked.error().replied()) loadMessage(kIdentityRefusedText);
                              });
}

void CardSetOrderViewController::goToStep2() {
    Input next = input;
    next.step1InfoDict = Step1Record{phoneTF->text(), nameTF->text(), icTF->text(), avatarImage, icImage};
    push<CardSetOrderViewController>(pf::retained(this), std::move(next));
}

// ---- discounts

void CardSetOrderViewController::requestPromotions() {
    promotionsRequested_ = true;
    (void)call<DiscountList>(
        *this, {input.isOldCard ? input.oldCardNum : std::string(), nameTF->text(), phoneTF->text(), icTF->text()}, {},
        [](CardSetOrderViewController& self, const CallResult<DiscountList>& r) {
            if (!r) return;
            self.maxAvailableScore = r.value().useMaxScore;
            self.myAllScore = r.value().userScore;
            const ScoreField field = scoreField(self.myAllScore, self.maxAvailableScore);
            self.scoreTF->setPlaceholder(field.placeholder);
            self.scoreTF->setEnabled(field.enabled);
            self.ifUseScoreButton->setHidden(!field.enabled);
            auto& cart = pf::env().get<CartManager>();
            const auto best =
                bestCoupon(r.value().usable, [&cart](const Coupon& coupon) { return cart.holdsCoupon(coupon.scId); });
            if (!self.promotionTF->isHidden()) return;
            self.saleTypeOptionView->selectTopOptionWithIndex(0);  // coupon mode
            if (best) self.updateFromPromotion(*best);
            self.updateUI();
            self.updateFee();
        });
}

void CardSetOrderViewController::clearDiscount(const std::string& saleType) {
    mySaleType = saleType;
    saleCodeID.clear();
    saleCode.clear();
    useScore = false;
    ifUseScoreButton->setSelected(false);
    myUseScore.clear();
    promotionPrice = std::string();
    // The coupon is gone with the mode's change: its name and price no longer show on the button.
    isPromotionSelected = false;
    promotionName.clear();
}

void CardSetOrderViewController::selectSaleTypePromotion() {
    clearDiscount("2");
    promotionTF->setHidden(true);
    promotionTF->setUserInteractionEnabled(false);
    btnToSelectPromotion->setHidden(false);
    updateUI();
    updateFee();
}

void CardSetOrderViewController::selectSaleTypeRedeem() {
    btnToSelectPromotion->setHidden(true);
    clearDiscount("1");
    promotionTF->setHidden(false);
    promotionTF->setUserInteractionEnabled(true);
    promotionTF->setEnabled(true);
    promotionTF->setText("");
    promotionTF->setPlaceholder("请输入兑换码");
    updateFee();
    updateUI();
}

void CardSetOrderViewController::updateFromPromotion(const Coupon& coupon) {
    saleCode.clear();
    saleCodeID = coupon.scId;
    mySaleType = coupon.salesType;
    promotionName = coupon.salesTitle;
    promotionPrice = coupon.price;
    isPromotionSelected = true;
    std::string expire;
    for (char c : coupon.valDateEnd)
        if (c != '-') expire += c;
    saleCodeExpireDate = expire;
}

void CardSetOrderViewController::updateUI() {
    if (!btnToSelectPromotion) return;
    // Score points go with a coupon, never with a redeem code. A score field hidden while it is edited gives the
    // keyboard up once hidden, so its own check stays quiet and the code's answer is the one the user sees.
    const OrderFormModel shown = formModel();
    scoreTF->setHidden(!shown.showsScore);
    if (scoreTF->isHidden() && scoreTF->isFirstResponder()) scoreTF->resignFirstResponder();
    ifUseScoreButton->setHidden(!shown.showsScoreBox);
    if (isPromotionSelected) {
        btnToSelectPromotion->setTitle(promotionName + "   " + promotionPrice.value_or(""));
        btnToSelectPromotion->setTitleColor(pf::ui::Color::white(0.29));
    } else {
        btnToSelectPromotion->setTitle("选择优惠券");
        btnToSelectPromotion->setTitleColor(colorWithHexString("fe8703"));
    }
    if (!promotionTF->isHidden() && promotionTF->isEnabled() && promotionTF->isUserInteractionEnabled()) {
        if (TownpassPublicDBHandler::canInputForCodeType(kCodeTypeRedeem)) {
            promotionTF->setPlaceholder("请输入兑换码");
        } else {
            promotionTF->setUserInteractionEnabled(false);
            promotionTF->setPlaceholder("您的兑换码输入错误次数过多，请稍候再试。");
        }
    }
}

Pricing CardSetOrderViewController::pricing() const {
    return {input.dataDict.feeSet, input.isOldCard ? std::nullopt : cardPrice, promotionPrice.value_or(""),
            useScore, myUseScore};
}

OrderFormModel CardSetOrderViewController::formModel() const {
    return orderFormModel({pricing(), mySaleType, input.isOldCard, scoreTF && scoreTF->isEnabled(),
                           promotionTF && !promotionTF->isHidden()});
}

void CardSetOrderViewController::updateFee() {
    if (!totalLabel) return;
    OrderFormModel shown = formModel();
    if (shown.codeRefused) {
        loadMessage("此兑换码不适用此套餐，请重新输入！");
        promotionTF->setText("");
        promotionPrice = std::string();
        // The refused code goes too: it must not ride along with the order as a discount of nothing.
        clearSaleCodeAndID();
        shown = formModel();
    }
    orderSummaryLabel->setText(shown.summary);
    totalLabel->setText(shown.total);
}

void CardSetOrderViewController::clearSaleCodeAndID() {
    promotionTF->setText("");
    btnToSelectPromotion->setTitle("选择优惠券");
    btnToSelectPromotion->setTitleColor(colorWithHexString("fe8703"));
    saleCode.clear();
    saleCodeID.clear();
}

void CardSetOrderViewController::promotionCodeInputDone() {
    const std::string typed = promotionTF->text();
    if (typed.empty() || mySaleType != "1" || pf::text::utf16Length(typed) != 19) return;
    (void)call<SaleCodeCheck>(
        *this, {withoutBlanks(typed), mySaleType}, {},
        [typed](CardSetOrderViewController& self, const CallResult<SaleCodeCheck>& r) {
            auto failed = [&self, &typed] {
                TownpassPublicDBHandler::addCodeInputRecordWithCode(typed, kCodeTypeRedeem, "0");
                self.updateUI();
            };
            if (!r) {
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
            self.promotionPrice = r.value().discount;
            self.saleCode = withoutBlanks(typed);
            self.saleCodeExpireDate = r.value().expireDate;
            self.updateFee();
            // The lock-out clears only once the code is accepted whole (it pays the whole order).
            if (!self.saleCode.empty() && self.mySaleType == "1")
                TownpassPublicDBHandler::deleteRecordsForCodeType(kCodeTypeRedeem);
            else
                failed();
        });
}

void CardSetOrderViewController::scoreInputDone() {
    // A hidden score field (redeem mode) is not the user's concern: its check and alert stay quiet.
    if (!isShown(scoreTF)) return;
    const std::string typed = scoreTF->text();
    if (typed.empty() || amount(typed) <= 0) return;
    if (auto problem = scoreProblem(typed, myAllScore, maxAvailableScore)) {
        loadMessage(*problem);
        return;
    }
    myUseScore = ifUseScoreButton->isSelected() ? typed : "0";
    updateFee();
}

void CardSetOrderViewController::useScoreButtonPressed() {
    if (ifUseScoreButton->isSelected()) {
        ifUseScoreButton->setSelected(false);
        myUseScore = "0";
        useScore = false;
        updateFee();
        return;
    }
    const std::string typed = scoreTF->text();
    // Ticking the box applies the field's limits too: a refused number is not used.
    if (auto problem = scoreProblem(typed, myAllScore, maxAvailableScore)) {
        loadMessage(*problem);
        return;
    }
    ifUseScoreButton->setSelected(true);
    myUseScore = typed.empty() ? "0" : typed;
    useScore = true;
    updateFee();
}

// ---- leaving step 2

std::vector<SalesEntry> CardSetOrderViewController::salesArray() const {
    return salesEntries(mySaleType, saleCode, saleCodeID, saleCodeExpireDate, useScore ? myUseScore : std::string());
}

bool CardSetOrderViewController::isAllFieldsReady() {
    if (isShown(promotionTF) && !promotionTF->text().empty() && withoutBlanks(promotionTF->text()).size() != 16) {
        loadMessage("请输入正确的兑换码");
        promotionTF->becomeFirstResponder();
        return false;
    }
    if (!isUserInfoReady()) return false;
    TownpassPlartform::saveSetting(kLeisureCardPhoneNumberKey, phoneTF->text());
    return true;
}

namespace {
// The sign-in gate of the form's two foot buttons: without a signed-in user the sign-in screen opens.
bool signedInOrAsked(const pf::ui::ViewControllerPtr& screen) {
    if (isLoginAlready()) return true;
    push(screen, Route{"SignIn", "LoginViewController"});
    return false;
}
}  // namespace

void CardSetOrderViewController::addToCartPressed() {
    if (!signedInOrAsked(pf::retained(this)) || !isAllFieldsReady()) return;
    auto jpeg = [](const pf::gfx::Image& image) -> std::optional<pf::Bytes> {
        if (!image) return std::nullopt;
        auto encoded = pf::gfx::encodeJpeg(image, 1.0);
        if (!encoded) return std::nullopt;
        return encoded.value();
    };
    CartItem item;
    item.set = input.dataDict;
    item.promotionCode = mySaleType == "1" ? saleCode : std::string();
    item.promotionPrice = promotionPrice.value_or("");
    item.phone = phoneTF->text();
    item.name = nameTF->text();
    item.ic = icTF->text();
    item.cardNumber = input.isOldCard ? input.oldCardNum : std::string();
    item.avatar = jpeg(avatarImage);
    item.icImage = jpeg(icImage);
    item.saleType = mySaleType;
    item.saleCodeID = saleCodeID;
    item.saleCodeExpireDate = saleCodeExpireDate;
    if (!input.isOldCard) {
        item.cardPicId = input.cardInfoDict ? input.cardInfoDict->id : std::string();
        item.cardPrice = cardPrice.value_or("");
    }
    if (mySaleType != "1" && useScore) item.useScore = myUseScore;
    showLoadingView(std::string("正在保存到购物车..."), false);
    pf::env().get<CartManager>().add(item);
    delayed_.add(pf::RunLoop::main().after(kCartSavedDelay, pf::weakly(this, [](CardSetOrderViewController& self) {
        hideLoadingView();
        loadMessage(
            "保存到购物车成功！", "继续购买",
            pf::weakly(&self,
                       [](CardSetOrderViewController& form) {
                           // Back to the set list; without one on the stack the form stays.
                           auto nav = form.navigationController();
                           if (auto list = nav ? setListOn(*nav) : nullptr) nav->popToViewController(list, true);
                       }),
            "去支付", pf::weakly(&self, [](CardSetOrderViewController& form) {
                push<PromotionCartViewController>(pf::retained(&form));
            }));
    })));
}

void CardSetOrderViewController::selectPromotionPressed() {
    push<PromotionListViewController>(
        this, {{input.isOldCard ? input.oldCardNum : std::string(), nameTF->text(), phoneTF->text(), icTF->text()}},
        [](CardSetOrderViewController& form, const Coupon& coupon) {
            form.updateFromPromotion(coupon);
            form.updateUI();
            form.updateFee();
        });
}

void CardSetOrderViewController::payPressed() {
    if (!signedInOrAsked(pf::retained(this)) || !isAllFieldsReady()) return;
    // A missing photo is told before anything is sent: no indicator waits for a reply that will not come.
    if (!avatarImage) {
        loadMessage("请选择头像");
        return;
    }
    if (!icImage) {
        loadMessage("请选择身份证图片");
        return;
    }
    showLoadingView(std::string("正在提交订单..."), false);
    checkSaleCodeJestBeforeSubmitDone(pf::weakly(this, [](CardSetOrderViewController& self, bool go) {
        if (go)
            self.submitOrder();
        else
            hideLoadingView();
    }));
}

void CardSetOrderViewController::checkSaleCodeJestBeforeSubmitDone(std::function<void(bool)> done) {
    if (mySaleType != "1" || saleCode.empty()) {
        done(true);
        return;
    }
    // The code goes to the server once more: one used meanwhile is not sent with the order.
    (void)call<SaleCodeCheck>(*this, {saleCode, mySaleType}, {},
                              [done](CardSetOrderViewController& self, const CallResult<SaleCodeCheck>& r) {
                                  if (r && r.value().isWorthSomething()) {
                                      self.saleCode = withoutBlanks(self.promotionTF->text());
                                      self.promotionPrice = r.value().discount;
                                      done(true);
                                      return;
                                  }
                                  // A code the network kept from the server stays: the failure handler has
                                  // told the user, and buying again checks it again.
                                  if (!r && !r.error().replied()) {
                                      done(false);
                                      return;
                                  }
                                  if (r) loadMessage("兑换码已失效或使用次数不足，请重新输入兑换码");
                                  self.promotionPrice = std::string();
                                  self.clearSaleCodeAndID();
                                  self.updateFee();
                                  done(false);
                              });
}

void CardSetOrderViewController::submitOrder() {
    auto head = pf::gfx::encodeJpeg(avatarImage, 0.8);
    auto id = pf::gfx::encodeJpeg(icImage, 0.8);
    if (!head || !id) {
        hideLoadingView();
        loadMessage(!head ? "请选择头像" : "请选择身份证图片");
        return;
    }
    SetApplication application{input.dataDict.groupId, phoneTF->text(), nameTF->text(), icTF->text(),
                               input.isOldCard ? input.oldCardNum : std::string(),
                               input.isOldCard || !input.cardInfoDict ? std::string() : input.cardInfoDict->id,
                               salesArray()};
    OrderSubmit::Request request{{application}, head.value(), id.value(),
                                 input.isOldCard ? input.oldCardHolder.headPic : std::string(),
                                 input.isOldCard ? input.oldCardHolder.idPic : std::string()};
    submitLeisureOrder(*this, std::move(request), input.isOldCard, input.oldCardNum);
}

}  // namespace Townpass::leisure

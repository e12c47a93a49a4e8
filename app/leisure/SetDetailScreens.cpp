// A set's detail with its purchase button, the purchase choice, and the old-card check that opens the order form for
// one of the user's cards.
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

void LeisureCardSetDetailViewController::loadView() {
    scrollView = std::make_shared<pf::ui::ScrollView>(Rect{0, 0, 320, 568});
    scrollView->setBackgroundColor(pf::ui::Color::white());
    setView(scrollView);
    const double w = pf::ui::Application::shared().screenSize().width;
    imgView = std::make_shared<pf::ui::ImageView>(Rect{0, 0, w, w / 2});
    imgView->setAccessibilityIdentifier("imgView");
    imgView->setBackgroundColor(pf::ui::Color::rgb(0.94, 0.94, 0.94));
    scrollView->addSubview(imgView);
    cardSetLabel = std::make_shared<pf::ui::Label>(Rect{15, w / 2 + 6, w - 120, 32});
    cardSetLabel->setAccessibilityIdentifier("cardSetLabel");
    scrollView->addSubview(cardSetLabel);
    cardSetPriceLabel = std::make_shared<pf::ui::Label>(Rect{w - 105, w / 2 + 6, 90, 32});
    cardSetPriceLabel->setAccessibilityIdentifier("cardSetPriceLabel");
    cardSetPriceLabel->setTextColor(themeColor());
    cardSetPriceLabel->setTextAlignment(pf::ui::TextAlignment::Right);
    scrollView->addSubview(cardSetPriceLabel);
    infoLabel = std::make_shared<pf::ui::Label>(Rect{15, w / 2 + 40, w - 30, 40});
    infoLabel->setAccessibilityIdentifier("infoLabel");
    infoLabel->setFont(pf::ui::Font::system(13));
    infoLabel->setTextColor(pf::ui::Color::gray());
    infoLabel->setNumberOfLines(2);
    scrollView->addSubview(infoLabel);
    nextButton = std::make_shared<pf::ui::Button>(Rect{15, w / 2 + 84, w - 30, 44});
    nextButton->setAccessibilityIdentifier("nextButton");
    nextButton->setTitle("我要办理");
    nextButton->setTitleColor(pf::ui::Color::white());
    nextButton->setBackgroundColor(themeColor());
    nextButton->layer().cornerRadius = 5;
    nextButton->addAction(pf::weakly(this, [](LeisureCardSetDetailViewController& self, pf::ui::Control&) {
        self.nextButtonPressed();
    }));
    nextButton->setHidden(input.isCheckDetailOnly);
    scrollView->addSubview(nextButton);
    detailLabel = std::make_shared<pf::ui::Label>(Rect{15, w / 2 + 138, w - 30, 200});
    detailLabel->setAccessibilityIdentifier("detailWebView");
    detailLabel->setFont(pf::ui::Font::system(13));
    detailLabel->setNumberOfLines(0);
    scrollView->addSubview(detailLabel);
    navigationItem().setTitle("套餐详情");
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "分享", pf::weakly(this, [](LeisureCardSetDetailViewController& self, pf::ui::BarButtonItem&) {
            self.sharePressed();
        })));
    showSet();
}

void LeisureCardSetDetailViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    if (!input.isCheckDetailOnly || input.groupID.empty()) return;
    (void)call<GroupDetail>(*this, {input.groupID}, {},
                            [](LeisureCardSetDetailViewController& self, const CallResult<GroupDetail>& set) {
                                if (!set) return;
                                self.dataDict = set.value();
                                self.showSet();
                            });
}

void LeisureCardSetDetailViewController::showSet() {
    if (!isViewLoaded()) return;
    const double w = view()->bounds().size.width;
    cardSetLabel->setText(dataDict.typeName);
    cardSetPriceLabel->setText(dataDict.empty() ? std::string() : priceText(dataDict.feeSet));
    infoLabel->setText(plainTextOfHtml(dataDict.intro));
    detailLabel->setText(plainTextOfHtml(dataDict.description));
    const double height = detailLabel->sizeThatFits({w - 30, 1e6}).height;
    detailLabel->setFrame({15, w / 2 + 138, w - 30, std::max(15.0, height)});
    scrollView->setContentSize({w, w / 2 + 148 + std::max(15.0, height)});
    if (const std::string& url = dataDict.picUrl; !url.empty())
        RetinaImage::setRetinaImageWithUrlString(imgView, checkURLStringForString(url));
}

void LeisureCardSetDetailViewController::nextButtonPressed() {
    if (input.isCheckDetailOnly) return;
    const std::string& sellFlag = dataDict.sellFlag;
    auto self = pf::retained(this);
    if (sellFlag == "1") {
        if (input.isFromCardList)
            checkCardNumber(self, text(input.oldCardInfoDict, "cardNo"), dataDict, RedeemRecord{});
        else
            push<CardSetOperationsVC>(self, {dataDict, RedeemRecord{}});
    } else if (sellFlag == "2") {
        push<RedeemCodeViewController>(
            self, {dataDict, input.isFromCardList,
                   input.isFromCardList ? text(input.oldCardInfoDict, "cardNo") : std::string()});
    }
}

void LeisureCardSetDetailViewController::sharePressed() { shareLeisureCard(pf::retained(this)); }

// ---- the purchase choice

void CardSetOperationsVC::loadView() {
    pf::ui::ViewController::loadView();
    view()->setBackgroundColor(pf::ui::Color::rgb(0.95, 0.95, 0.95));
    navigationItem().setTitle("选择办理方式");
    Column column(view(), 20);
    auto option = [&](const std::string& outlet, const std::string& title, const std::string& hint,
                      std::function<void()> action) {
        auto panel = column.add(std::make_shared<pf::ui::Button>(), outlet, 70);
        panel->setBackgroundColor(pf::ui::Color::white());
        panel->layer().cornerRadius = 5;
        panel->setClipsToBounds(true);
        panel->setTitle(title);
        panel->setTitleColor(colorWithHexString("fe8703"));
        panel->addAction([action = std::move(action)](pf::ui::Control&) { action(); });
        column.label(outlet + "Hint", hint)->setTextColor(pf::ui::Color::gray());
    };
    option("view1", "办理新卡", "新办一张城市卡并开通此套餐", pf::weakBind(this, &CardSetOperationsVC::newCardPressed));
    // A set bought with a redeem code goes on the new card without a face of its own: the code pays the set
    // alone, so a face's fee would leave an amount the code cannot pay.
    if (input.redeemCodeDict.code.empty())
        column.button("cardFaceButton", "先选择新卡卡面", pf::weakBind(this, &CardSetOperationsVC::cardFacePressed));
    column.add(std::make_shared<pf::ui::View>(), "optionGap", 20);
    option("view2", "已有城市卡办理", "在您已绑定的城市卡上开通此套餐",
           pf::weakBind(this, &CardSetOperationsVC::existingCardPressed));
}

void CardSetOperationsVC::newCardPressed() {
    push<CardSetOrderViewController>(pf::retained(this),
                                     {.dataDict = input.dataDict, .isOldCard = false, .redeemCodeDict = input.redeemCodeDict});
}

void CardSetOperationsVC::cardFacePressed() {
    push<SelectNewCardViewController>(pf::retained(this), {input.dataDict, input.redeemCodeDict});
}

void CardSetOperationsVC::existingCardPressed() {
    push(pf::retained(this), Route{"LeisureCard", "CardListViewController"},
         CardListInput{.dataDict = input.dataDict, .shouldHideBanner = true,
                       .redeemCodeDict = input.redeemCodeDict});
}

// ---- the old-card check

void checkCardNumber(const pf::ui::ViewControllerPtr& from, const std::string& cardNumber, const LeisureSet& set,
                     const RedeemRecord& redeemCodeDict) {
    if (!from) return;
    showLoadingView(std::string("正在检查卡号..."), false);
    (void)call<OldCardCheck>(*from, {cardNumber}, {},
                             [cardNumber, set, redeemCodeDict](pf::ui::ViewController& screen,
                                                               const CallResult<OldCardCheck>& record) {
                                 if (!record) return;
                                 push<CardSetOrderViewController>(pf::retained(&screen),
                                                                  {.dataDict = set,
                                                                   .isOldCard = true,
                                                                   .oldCardNum = cardNumber,
                                                                   .oldCardHolder = record.value(),
                                                                   .redeemCodeDict = redeemCodeDict});
                             });
}

}  // namespace Townpass::leisure

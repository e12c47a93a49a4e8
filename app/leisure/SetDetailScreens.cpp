// A set's detail with its purchase button, the purchase choice, and the old-card check that opens the order form for
// one of the user's cards.
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

// Builds the page by hand at the screen's width, everything hanging from the picture's height of w
// / 2. At 320 points the picture ends at 160, the title sits at 166, the intro at 200, the button
// from 244 to 288 and the description at 298. A change to one offset has to be carried to those
// below it, and to layoutDescription, which repeats the 138.
void LeisureCardSetDetailViewController::loadView() {
    scrollView_ = std::make_shared<pf::ui::ScrollView>(Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    scrollView_->setBackgroundColor(pf::ui::Color::white());
    setView(scrollView_);
    const double w = pf::ui::Application::shared().screenSize().width;
    imgView_ = std::make_shared<pf::ui::ImageView>(Rect{0, 0, w, w / 2});
    imgView_->setAccessibilityIdentifier("imgView");
    imgView_->setBackgroundColor(pf::ui::Color::rgb(0.94, 0.94, 0.94));
    scrollView_->addSubview(imgView_);
    cardSetLabel_ = std::make_shared<pf::ui::Label>(Rect{15, w / 2 + 6, w - 120, 32});
    cardSetLabel_->setAccessibilityIdentifier("cardSetLabel");
    scrollView_->addSubview(cardSetLabel_);
    // Starts where the title ends: at 320 points the title spans 15 to 215 and the price 215 to
    // 305, which leaves the same margin of 15 on the right.
    cardSetPriceLabel_ = std::make_shared<pf::ui::Label>(Rect{w - 105, w / 2 + 6, 90, 32});
    cardSetPriceLabel_->setAccessibilityIdentifier("cardSetPriceLabel");
    cardSetPriceLabel_->setTextColor(themeColor());
    cardSetPriceLabel_->setTextAlignment(pf::ui::TextAlignment::Right);
    scrollView_->addSubview(cardSetPriceLabel_);
    infoLabel_ = std::make_shared<pf::ui::Label>(Rect{15, w / 2 + 40, w - 30, 40});
    infoLabel_->setAccessibilityIdentifier("infoLabel");
    infoLabel_->setFont(pf::ui::Font::system(13));
    infoLabel_->setTextColor(pf::ui::Color::gray());
    infoLabel_->setNumberOfLines(2);
    scrollView_->addSubview(infoLabel_);
    nextButton_ = std::make_shared<pf::ui::Button>(Rect{15, w / 2 + 84, w - 30, 44});
    nextButton_->setAccessibilityIdentifier("nextButton");
    nextButton_->setTitle("我要办理");
    nextButton_->setTitleColor(pf::ui::Color::white());
    nextButton_->setBackgroundColor(themeColor());
    nextButton_->layer().cornerRadius = 5;
    nextButton_->addAction(pf::weakly(this, [](LeisureCardSetDetailViewController& self, pf::ui::Control&) {
        self.nextButtonPressed();
    }));
    // A screen opened only to look at a set offers no purchase; updateFloatingButton and
    // nextButtonPressed test the same flag.
    nextButton_->setHidden(input_.isCheckDetailOnly);
    scrollView_->addSubview(nextButton_);
    // The full description is a page of its own, as tall as the page measures once it has loaded.
    webView_ = std::make_shared<pf::ui::WebView>(Rect{0, w / 2 + 138, w, 15});
    webView_->setAccessibilityIdentifier("detailWebView");
    webView_->setBackgroundColor(pf::ui::Color::white());
    webView_->setDelegate(pf::retained(this));
    scrollView_->addSubview(webView_);
    scrollView_->setOnScroll(pf::weakly(this, [](LeisureCardSetDetailViewController& self, pf::ui::ScrollView&) {
        self.updateFloatingButton();
    }));
    navigationItem().setTitle("套餐详情");
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "分享", pf::weakly(this, [](LeisureCardSetDetailViewController& self, pf::ui::BarButtonItem&) {
            self.sharePressed();
        })));
    // Comes last because it fills the views made above. With no set at hand yet it leaves the
    // price blank and loads no description.
    showSet();
}

void LeisureCardSetDetailViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // Only a look-only screen that was given a group id fetches its set, again on each appearance;
    // the others keep what dataDict_ already holds. A failed call leaves the page as it is.
    if (!input_.isCheckDetailOnly || input_.groupID.empty()) return;
    (void)call<GroupDetail>(*this, {input_.groupID}, {},
                            [](LeisureCardSetDetailViewController& self, const CallResult<GroupDetail>& set) {
                                if (!set) return;
                                self.dataDict_ = set.value();
                                self.showSet();
                            });
}

void LeisureCardSetDetailViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    // Done here and not in viewWillAppear, since the floating button needs the view to be in a
    // window. Returning to a page left scrolled down brings the button back without a new scroll.
    updateFloatingButton();
}

void LeisureCardSetDetailViewController::viewDidDisappear(bool animated) {
    pf::ui::ViewController::viewDidDisappear(animated);
    // The button hangs on the window, not in this view, so it would stay above the next screen if
    // it were not taken off here.
    removeFloatingButton();
}

namespace {
// The scroll offset in points up to which there is no floating button: at 145 it is removed, at
// 146 it is shown.
constexpr double kFloatingButtonOffset = 145;
}  // namespace

// Runs on every scroll step, so it has to be cheap to repeat: it creates the button only when
// there is none and removes it only when there is one.
void LeisureCardSetDetailViewController::updateFloatingButton() {
    if (input_.isCheckDetailOnly || !scrollView_) return;
    if (scrollView_->contentOffset().y <= kFloatingButtonOffset) {
        removeFloatingButton();
        return;
    }
    // The first test keeps it to a single button. The second stops a scroll reported while this
    // page is off the window from laying a button over another screen.
    if (floatingButton_ || !view()->window()) return;
    auto window = pf::ui::Window::keyWindow();
    if (!window) return;
    floatingButton_ = std::make_shared<pf::ui::Button>(Rect{0, 64, window->bounds().width(), 44});
    floatingButton_->setAccessibilityIdentifier("floatingNextButton");
    floatingButton_->setTitle("我要办理");
    floatingButton_->setTitleColor(pf::ui::Color::white());
    floatingButton_->setFont(pf::ui::Font::system(17));
    floatingButton_->setBackgroundColor(colorWithHexString("fe8703"));
    floatingButton_->addAction(pf::weakly(this, [](LeisureCardSetDetailViewController& self, pf::ui::Control&) {
        // Removed before the purchase step starts, as viewDidDisappear comes only after the next
        // screen has been pushed and the button would lie over the transition.
        self.removeFloatingButton();
        self.nextButtonPressed();
    }));
    window->addSubview(floatingButton_);
}

void LeisureCardSetDetailViewController::removeFloatingButton() {
    // The member is emptied first, so a repeated call finds null and does nothing, and
    // updateFloatingButton is free to make a new button later.
    if (auto button = std::exchange(floatingButton_, nullptr)) button->removeFromSuperview();
}

// Shows whatever dataDict_ holds; called at the end of loadView and again when a fetched set
// arrives. The guard matters for a caller that comes before the views exist.
void LeisureCardSetDetailViewController::showSet() {
    if (!isViewLoaded()) return;
    cardSetLabel_->setText(dataDict_.typeName);
    cardSetPriceLabel_->setText(dataDict_.empty() ? std::string() : priceText(dataDict_.feeSet));
    infoLabel_->setText(plainTextOfHtml(dataDict_.intro));
    // Laid out before the description is loaded, so the page can already be scrolled over its
    // estimated length. The load below is skipped while one is running, so a second call in the
    // meantime does not start it over.
    layoutDescription();
    // The description loads until its height is measured.
    if (detailHeight_ <= 0 && !dataDict_.empty() && !webView_->isLoading())
        webView_->loadHTMLString(goodHtmlString(dataDict_.description));
    if (const std::string& url = dataDict_.picUrl; !url.empty())
        RetinaImage::setRetinaImageWithUrlString(imgView_, checkURLStringForString(url));
}

// Sets the web view's frame and the length of the scrolled page together. With a width of 320 and
// a measured height of 600 the frame starts at 298 and the content is 298 + 600 + 10 = 908 high.
// Before measuring, the web view is only 15 high while the content already uses the estimate.
void LeisureCardSetDetailViewController::layoutDescription() {
    const double w = view()->bounds().size.width;
    const double top = w / 2 + 138;
    webView_->setFrame({0, top, w, std::max<double>(detailHeight_, 15)});
    // Until the page is measured the page reaches as far as its text laid out at the screen's width.
    double height = detailHeight_;
    if (height <= 0) {
        // A label used only for measuring and never added to the page: no limit on lines, and a
        // height of 1e6 so that the text is bounded by the width alone.
        auto measure = std::make_shared<pf::ui::Label>(Rect{0, 0, w, 0});
        measure->setNumberOfLines(0);
        measure->setText(plainTextOfHtml(dataDict_.description));
        height = std::max(15.0, measure->sizeThatFits({w, 1e6}).height);
    }
    scrollView_->setContentSize({w, top + height + 10});
}

bool LeisureCardSetDetailViewController::shouldStartLoad(pf::ui::WebView&, const std::string&, pf::ui::NavigationType) {
    // Paired with hideLoadingView in didFinishLoad and didFailLoad; both ends of a load have to
    // take the indicator down again. Returning true lets every navigation proceed.
    showLoading();
    return true;
}

void LeisureCardSetDetailViewController::didFinishLoad(pf::ui::WebView& web) {
    hideLoadingView();
    // The first measured height is kept; a later load in the same view does not resize the page.
    if (detailHeight_ > 0) return;
    web.evaluateJavaScript("document.body.scrollHeight",
                           pf::weakly(this, [](LeisureCardSetDetailViewController& self, pf::Result<std::string> height) {
                               // Tested again because the script answers later, and another answer
                               // may have set the height in the meantime.
                               if (!height || self.detailHeight_ > 0) return;
                               self.detailHeight_ = static_cast<float>(pf::text::doubleValue(height.value()));
                               // Without a positive height nothing is laid out again, and the page
                               // keeps its estimated length.
                               if (self.detailHeight_ > 0) self.layoutDescription();
                           }));
}

// The height stays unmeasured after a failed first load, so the next showSet tries the description
// again.
void LeisureCardSetDetailViewController::didFailLoad(pf::ui::WebView&, const pf::Error&) { hideLoadingView(); }

// Chooses the purchase path by the set's sellFlag: "1" goes on directly with an empty redeem
// record, "2" asks for a redeem code first, and any other value, such as that of a set not loaded
// yet, does nothing.
void LeisureCardSetDetailViewController::nextButtonPressed() {
    if (input_.isCheckDetailOnly) return;
    const std::string& sellFlag = dataDict_.sellFlag;
    auto self = pf::retained(this);
    if (sellFlag == "1") {
        // From the card list the card is known, so it is checked and the order form follows;
        // otherwise the user chooses the card on the purchase choice page.
        if (input_.isFromCardList)
            checkCardNumberWithCardNumber(text(input_.oldCardInfoDict, "cardNo"), self, dataDict_, RedeemRecord{});
        else
            push<CardSetOperationsVC>(self, {dataDict_, RedeemRecord{}});
    } else if (sellFlag == "2") {
        // The card number is filled in only together with isFromCardList, and the code screen
        // reads it only under that flag, so the empty string is never checked as a card.
        push<RedeemCodeViewController>(
            self, {dataDict_, input_.isFromCardList,
                   input_.isFromCardList ? text(input_.oldCardInfoDict, "cardNo") : std::string()});
    }
}

void LeisureCardSetDetailViewController::sharePressed() { shareLeisureCard(pf::retained(this)); }

// ---- the purchase choice

void CardSetOperationsVC::loadView() {
    pf::ui::ViewController::loadView();
    navigationItem().setTitle("选择办理方式");
    // The page scrolls down to its second choice where the room is lower (turned).
    auto scrolling = ScrollingPage::install(*this);
    scrolling->setBackgroundColor(pf::ui::Color::rgb(0.95, 0.95, 0.95));
    Column column(scrolling, 20);
    // Adds one choice: a tappable panel 70 high and its hint below, named after the outlet, as in
    // "view1" and "view1Hint". The column is captured by reference, so the helper must not outlive
    // loadView.
    auto option = [&](const std::string& outlet, const std::string& title, const std::string& hint,
                      std::function<void()> action) {
        auto panel = column.add(std::make_shared<pf::ui::Button>(), outlet, 70);
        panel->setBackgroundColor(pf::ui::Color::white());
        panel->layer().cornerRadius = 5;
        panel->setClipsToBounds(true);
        panel->setTitle(title);
        panel->setTitleColor(colorWithHexString("fe8703"));
        // The action is called without a test for an empty function, so each option has to be
        // given one.
        panel->addAction([action = std::move(action)](pf::ui::Control&) { action(); });
        column.label(outlet + "Hint", hint)->setTextColor(pf::ui::Color::gray());
    };
    option("view1", "办理新卡", "新办一张城市卡并开通此套餐", pf::weakBind(this, &CardSetOperationsVC::newCardPressed));
    // A set bought with a redeem code goes on the new card without a face of its own: the code pays the set
    // alone, so a face's fee would leave an amount the code cannot pay.
    if (input_.redeemCodeDict.code.empty())
        column.button("cardFaceButton", "先选择新卡卡面", pf::weakBind(this, &CardSetOperationsVC::cardFacePressed));
    column.add(std::make_shared<pf::ui::View>(), "optionGap", 20);
    option("view2", "已有城市卡办理", "在您已绑定的城市卡上开通此套餐",
           pf::weakBind(this, &CardSetOperationsVC::existingCardPressed));
    scrolling->endAt(column.bottom());
}

void CardSetOperationsVC::newCardPressed() {
    // With isOldCard false the old card's number and holder are left at their defaults. The redeem
    // record goes along in either case, with an empty code for a set sold without one.
    push<CardSetOrderViewController>(pf::retained(this),
                                     {.dataDict = input_.dataDict, .isOldCard = false, .redeemCodeDict = input_.redeemCodeDict});
}

void CardSetOperationsVC::cardFacePressed() {
    // Reached only from the button that is left out when a code was redeemed, so the record passed
    // on here has an empty code.
    push<SelectNewCardViewController>(pf::retained(this), {input_.dataDict, input_.redeemCodeDict});
}

void CardSetOperationsVC::existingCardPressed() {
    // Opened by route instead of by type; the set and the redeem record travel in the input so
    // that the purchase can go on from the card picked there.
    push(pf::retained(this), Route{"LeisureCard", "CardListViewController"},
         CardListInput{.dataDict = input_.dataDict, .shouldHideBanner = true,
                       .redeemCodeDict = input_.redeemCodeDict});
}

// ---- the old-card check

void checkCardNumberWithCardNumber(const std::string& cardNumber, const pf::ui::ViewControllerPtr& from,
                                   const LeisureSet& set, const RedeemRecord& redeemCodeDict) {
    // Leaves before the loading view is shown, as there would be no screen to run the call on or
    // to push from. The reply comes later, so its handler holds copies of the number, the set and
    // the record: the caller's own may be gone by then, the number often being a temporary.
    if (!from) return;
    showLoadingView(std::string("正在检查卡号..."), false);
    (void)call<OldCardCheck>(*from, {cardNumber}, {},
                             [cardNumber, set, redeemCodeDict](pf::ui::ViewController& screen,
                                                               const CallResult<OldCardCheck>& record) {
                                 // A card that does not pass opens no order form.
                                 if (!record) return;
                                 // The reply's record becomes the form's old card holder, so the
                                 // form never opens for an old card without the server's answer
                                 // about it.
                                 push<CardSetOrderViewController>(pf::retained(&screen),
                                                                  {.dataDict = set,
                                                                   .isOldCard = true,
                                                                   .oldCardNum = cardNumber,
                                                                   .oldCardHolder = record.value(),
                                                                   .redeemCodeDict = redeemCodeDict});
                             });
}

}  // namespace Townpass::leisure

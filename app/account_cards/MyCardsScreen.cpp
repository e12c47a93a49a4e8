// My cards: the card faces in their carousel, the card on show's rows and actions.
#include "app/account_cards/CardScreens.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/LeisureService.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/GXRoundedCorner.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/CardCache.h"
#include "app/account_cards/CardScreenParts.h"
#include "app/account_cards/PersonalCentre.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/render.h"
#include "platform/ui/gestures.h"
#include "platform/ui/overlays.h"

namespace Townpass::account_cards {

namespace {

constexpr double kFaceWidthRatio = 285.0 / 186.0;
constexpr double kMaxHeaderHeight = 310;
const pf::ui::Color kHeaderColour = pf::ui::Color::rgb(0.82, 0.835, 0.855);
constexpr long kSampleFaces = 8;
constexpr double kPageDotsRoom = 20;  // below the faces, where the page dots stand
// The operator's brand, which issues the card, as the package's settings name it.
std::string townpassTitle() { return pf::env().get<AppSettings>().operatorName; }
std::string townpassIntroduction() {
    return "乐途通是由" + townpassTitle() +
           "发行的城市多功能智能卡。卡内芯片设有电子钱包，电子钱包内的资金仅用于支付，不计利息，不可提现。乐途通卡片自售出之日起"
           "保修三年。乐途通有普通卡、异形卡，以及学生卡、老人卡等特殊卡种；又分为记名卡和不记名卡，记名卡可选择设置个人密码（PIN）。"
           "乐途通可用于乘坐公交车、在签约商户消费，以及使用卡内加载的各类公共应用。";
}
constexpr const char* kTownpassInfoPath = "/Home/Nav/206";

pf::ui::Rect atX(pf::ui::Rect r, double x) { return {x, r.y(), r.width(), r.height()}; }

// A button sized to its title (12 points each side), at `origin`.
void fitToTitle(pf::ui::Button& button, pf::ui::Point origin, double height = 32) {
    const pf::ui::Size fits = button.sizeThatFits({0, 0});
    button.setFrame({origin.x, origin.y, std::ceil(fits.width) + 24, height});
}

// The sample face `number` (1 to 8): the package's picture "cardN.png", or, when the package has none, one drawn
// here in the card's colours with its kind.
pf::ui::Image sampleCardFace(long number) {
    const std::string name = "card" + std::to_string(number) + ".png";
    pf::ui::Image packaged = pf::ui::imageNamed(name);
    if (pf::ui::imagePixels(packaged)) return packaged;
    static constexpr std::array<std::array<double, 3>, kSampleFaces> kColours{{{0.996, 0.529, 0.027},
                                                                                 {0.153, 0.533, 0.839},
                                                                                 {0.180, 0.631, 0.424},
                                                                                 {0.820, 0.278, 0.357},
                                                                                 {0.427, 0.318, 0.702},
                                                                                 {0.173, 0.243, 0.314},
                                                                                 {0.796, 0.624, 0.180},
                                                                                 {0.078, 0.604, 0.635}}};
    static constexpr std::array<const char*, kSampleFaces> kKinds{"普通卡", "异形卡", "学生卡", "老人卡",
                                                                  "记名卡", "不记名卡", "纪念卡", "旅游卡"};
    const auto index = static_cast<std::size_t>((number - 1 + kSampleFaces) % kSampleFaces);
    auto canvas = pf::gfx::Canvas::create({285, 186}, 2);
    if (!canvas) return packaged;
    const auto& c = kColours[index];
    canvas->fillRoundedRect({0, 0, 285, 186}, 10, {c[0], c[1], c[2], 1});
    canvas->fillRoundedRect({24, 70, 44, 34}, 5, {0.93, 0.80, 0.45, 1});  // the chip
    const pf::gfx::Rgba white{1, 1, 1, 1};
    canvas->drawText(townpassTitle(), {20, 18, 245, 32}, 22, true, white);
    canvas->drawText(kKinds[index], {20, 140, 160, 26}, 16, false, white);
    canvas->drawText("3104 •••• ••••", {86, 76, 185, 24}, 15, false, white, pf::gfx::TextAlign::Left, 1);
    return pf::ui::imageWithPixels(canvas->makeImage(), name);
}

}  // namespace

TownpassView::TownpassView(pf::ui::Rect frame) : pf::ui::View(frame) {
    view_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, frame.width(), frame.height()});
    view_->setBackgroundColor(pf::ui::Color::white());
    addSubview(view_);
    cardTypeBgView_ = std::make_shared<pf::ui::View>();
    cardTypeBgView_->setBackgroundColor(themeColor());
    view_->addSubview(cardTypeBgView_);
    const auto grey = colorWithHexString("9E9E9E");
    cardTypeLabel_ = makeLabel({}, "cardTypeLabel", pf::ui::Font::system(13), pf::ui::Color::white());
    cardTypeLabel_->setHidden(true);
    cardNameLabel_ = makeLabel({}, "cardNameLabel", pf::ui::Font::boldSystem(17), pf::ui::Color::white());
    cardNoTitleLabel_ = makeLabel({}, "cardNoTitleLabel", pf::ui::Font::system(13), grey, "卡号");
    cardNoLabel_ = makeLabel({}, "cardNoLabel", pf::ui::Font::system(17));
    cardMoneyTitleLabel_ = makeLabel({}, "cardMoneyTitleLabel", pf::ui::Font::system(13), grey, "电子钱包余额（元）");
    cardMoneyLabel_ = makeLabel({}, "cardMoneyLabel", pf::ui::Font::boldSystem(20), themeColor());
    awardRecordTitleLabel_ = makeLabel({}, "awardRecordTitleLabel", pf::ui::Font::system(13), grey);
    awardRecordLabel_ = makeLabel({}, "awardRecordLabel", pf::ui::Font::system(13));
    for (const auto& label : {cardTypeLabel_, cardNameLabel_}) cardTypeBgView_->addSubview(label);
    for (const auto& label : {cardNoTitleLabel_, cardNoLabel_, cardMoneyTitleLabel_, cardMoneyLabel_, awardRecordTitleLabel_,
                              awardRecordLabel_})
        view_->addSubview(label);
    modifyCardInfoButton_ = makeButton("modifyCardInfoButton", "修改", pf::ui::Color::white());
    cardTypeBgView_->addSubview(modifyCardInfoButton_);
    tradeRecordButton_ = makeButton("tradeRecordButton", "交易记录", themeColor());
    changePSWButton_ = makeButton("changePSWButton", "修改鸿储密码", themeColor());
    balanceButton_ = makeButton("balanceButton", "查询余额", themeColor());
    for (const auto& button : {tradeRecordButton_, changePSWButton_, balanceButton_}) view_->addSubview(button);
    const auto tellIndex = [this](std::function<void(long)> Actions::*action) {
        return [this, action](pf::ui::Control&) {
            if (actions_.*action) (actions_.*action)(index_);
        };
    };
    tradeRecordButton_->addAction(tellIndex(&Actions::records));
    changePSWButton_->addAction(tellIndex(&Actions::changePassword));
    modifyCardInfoButton_->addAction(tellIndex(&Actions::modify));
    balanceButton_->addAction([this](pf::ui::Control&) {
        if (actions_.balance) actions_.balance();
    });
    Animations::roundedCorners(view_, 5);
    setNeedsLayout();
}

void TownpassView::show(long index, const std::string& nickname, const std::string& cardNo, const std::string& balance) {
    index_ = index;
    cardNameLabel_->setText(nickname);
    cardNoLabel_->setText(cardNo);
    cardMoneyLabel_->setText(balance);
    awardRecordLabel_->setHidden(true);
    awardRecordTitleLabel_->setHidden(true);
    changePSWButton_->setHidden(false);
    // The card list renames a card: the face's nickname button is not offered.
    modifyCardInfoButton_->setHidden(true);
    cardTypeBgView_->setBackgroundColor(themeColor());
}

void TownpassView::layoutSubviews() {
    const double w = bounds().width(), h = bounds().height();
    view_->setFrame({0, 0, w, h});
    cardTypeBgView_->setFrame({0, 0, w, 40});
    cardTypeLabel_->setFrame({w - 90, 10, 75, 20});
    cardNameLabel_->setFrame({17, 10, w - 90, 20});
    fitToTitle(*modifyCardInfoButton_, {0, 4});
    modifyCardInfoButton_->setFrame(atX(modifyCardInfoButton_->frame(), w - modifyCardInfoButton_->frame().width() - 4));
    cardNoTitleLabel_->setFrame({kMargin, 48, 60, 18});
    cardNoLabel_->setFrame({kMargin, 66, w - 2 * kMargin, 22});
    cardMoneyTitleLabel_->setFrame({kMargin, 94, w - 2 * kMargin, 18});
    cardMoneyLabel_->setFrame({kMargin, 112, w - 2 * kMargin, 26});
    awardRecordTitleLabel_->setFrame({w / 2, 94, w / 2 - kMargin, 18});
    awardRecordLabel_->setFrame({w / 2, 112, w / 2 - kMargin, 26});
    // The card's buttons along the bottom edge, each as wide as its title, spread across the face.
    const double y = h - 40;
    double used = 0;
    for (const auto& button : {tradeRecordButton_, changePSWButton_, balanceButton_}) {
        fitToTitle(*button, {0, y});
        used += button->frame().width();
    }
    const double gap = std::max(0.0, (w - used) / 4);
    double x = gap;
    for (const auto& button : {tradeRecordButton_, changePSWButton_, balanceButton_}) {
        button->setFrame(atX(button->frame(), x));
        x += button->frame().width() + gap;
    }
}

CardCarousel::CardCarousel(pf::ui::Rect frame) : pf::ui::View(frame) {
    setClipsToBounds(true);
    auto next = std::make_shared<pf::ui::SwipeGestureRecognizer>([this](pf::ui::GestureRecognizer&) { swiped(1); });
    next->direction = pf::ui::SwipeLeft;
    auto previous = std::make_shared<pf::ui::SwipeGestureRecognizer>([this](pf::ui::GestureRecognizer&) { swiped(-1); });
    previous->direction = pf::ui::SwipeRight;
    addGestureRecognizer(next);
    addGestureRecognizer(previous);
}

void CardCarousel::setSource(std::function<long()> count, ItemView itemView) {
    count_ = std::move(count);
    itemView_ = std::move(itemView);
}

pf::ui::Size CardCarousel::itemSize() const {
    const double h = std::max(0.0, bounds().height() - 30);
    return {h * kFaceWidthRatio, h};
}

void CardCarousel::reloadData() {
    const long n = numberOfItems();
    current_ = n == 0 ? 0 : std::clamp(current_, 0L, n - 1);
    pf::ui::ViewPtr shown = n > 0 && itemView_ ? itemView_(current_, item_) : nullptr;
    if (item_ && item_ != shown) item_->removeFromSuperview();
    item_ = shown;
    if (item_ && item_->superview().get() != this) addSubview(item_);
    setNeedsLayout();
    layoutSubviews();
}

void CardCarousel::scrollToItemAtIndex(long index) {
    const long n = numberOfItems();
    if (n == 0) return;
    current_ = std::clamp(index, 0L, n - 1);
    reloadData();
}

void CardCarousel::swiped(long step) {
    const long n = numberOfItems();
    const long to = current_ + step;
    if (to < 0 || to >= n) return;
    current_ = to;
    reloadData();
    if (changed_) changed_(current_);
}

void CardCarousel::layoutSubviews() {
    if (!item_) return;
    const pf::ui::Size size = itemSize();
    item_->setFrame({(bounds().width() - size.width) / 2, 15, size.width, size.height});
}

void TownpassViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

void TownpassViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("我的卡片");
    const double width = pf::ui::Application::shared().screenSize().width;
    headerView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width, kMaxHeaderHeight});
    headerView_->setAccessibilityIdentifier("headerView");
    headerRoom_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width, kMaxHeaderHeight});
    // The header's background: a gradient of one colour, that is a flat grey blue; the same colour stands behind the
    // see-through bar above it.
    headerGradientView_ = std::make_shared<pf::ui::View>(headerView_->bounds());
    headerGradientView_->setAccessibilityIdentifier("headerGradientView");
    headerGradientView_->setBackgroundColor(kHeaderColour);
    headerGradientView_->setUserInteractionEnabled(false);
    headerView_->addSubview(headerGradientView_);
    barBackdrop_ = std::make_shared<pf::ui::View>();
    barBackdrop_->setAccessibilityIdentifier("barBackdrop");
    barBackdrop_->setBackgroundColor(kHeaderColour);
    barBackdrop_->setUserInteractionEnabled(false);
    turned_ = pf::NotificationCenter::defaultCenter().subscribe(
        pf::ui::kDeviceOrientationDidChangeNotification,
        pf::weakly(this, [](TownpassViewController& self, const pf::Notification&) {
            if (self.barBackdrop_->superview()) self.showBar(true);
        }));
    // The status bar in black over the light header, as the bar's title and items are (white did not read there).
    setPreferredStatusBarStyle(pf::ui::StatusBarStyle::Default);
    // The carousel as high as a face as wide as the upright screen less its margins, and 30 points more.
    const pf::ui::Size screen = pf::ui::Application::shared().screenSize();
    const double carouselHeight = (std::min(screen.width, screen.height) - 2 * kMargin) / kFaceWidthRatio + 30;
    cardsView_ = std::make_shared<CardCarousel>(pf::ui::Rect{0, 0, width, carouselHeight});
    cardsView_->setAccessibilityIdentifier("cardsView");
    cardsView_->setSource([this] { return static_cast<long>(cardList_.size()); },
                         [this](long index, pf::ui::ViewPtr reusing) { return faceFor(index, std::move(reusing)); });
    cardsView_->setOnCurrentItemChanged(pf::weakBind(this, &TownpassViewController::currentItemChanged));
    headerView_->addSubview(cardsView_);
    rechargeButton_ = makeButton("rechargeButton", "立即充值", themeColor());
    rechargeButton_->addAction(pf::weakBind(this, &TownpassViewController::rechargeNow));
    headerView_->addSubview(rechargeButton_);

    tnkTitleLabel_ = makeLabel({}, "tnkTitleLabel", pf::ui::Font::boldSystem(17), pf::ui::Color::black(), townpassTitle());
    tnkDescLabel_ = makeLabel({}, "tnkDescLabel", pf::ui::Font::system(14), colorWithHexString("4A4A4A"),
                             townpassIntroduction());
    tnkDescLabel_->setNumberOfLines(0);
    tnkDescLabel_->setLineBreakMode(pf::ui::LineBreakMode::WordWrapping);
    addCardButton_ = makeButton("addCardButton", "添加卡片", pf::ui::Color::white());
    addCardButton_->setBackgroundColor(themeColor());
    addCardButton_->addAction(pf::weakBind(this, &TownpassViewController::addCard));
    moreInfoButton_ = makeButton("moreInfoButton", "了解更多乐途通信息 >", themeColor());
    moreInfoButton_->addAction(pf::weakBind(this, &TownpassViewController::moreTownpassInfoPressed));
    sampleCardsView_ = std::make_shared<CardCarousel>(pf::ui::Rect{0, 0, width, carouselHeight});
    sampleCardsView_->setAccessibilityIdentifier("sampleCardsView");
    sampleCardsView_->setSource([] { return kSampleFaces; }, [](long index, pf::ui::ViewPtr reusing) {
        auto face = std::dynamic_pointer_cast<pf::ui::ImageView>(reusing);
        if (!face) face = std::make_shared<pf::ui::ImageView>();
        face->setAccessibilityIdentifier("sampleCard" + std::to_string(index + 1));
        face->setImage(sampleCardFace(index + 1));
        Animations::roundedCorners(face, 8);
        return face;
    });
    samplePageControl_ = std::make_shared<pf::ui::PageControl>();
    samplePageControl_->setAccessibilityIdentifier("samplePageControl");
    samplePageControl_->setPageIndicatorTintColor(pf::ui::Color::lightGray());
    samplePageControl_->setCurrentPageIndicatorTintColor(themeColor());
    samplePageControl_->setUserInteractionEnabled(false);  // it tells which sample shows; a swipe turns them
    samplePageControl_->setNumberOfPages(kSampleFaces);
    sampleCardsView_->setOnCurrentItemChanged(
        pf::weakly(this, [](TownpassViewController& self, long index) { self.samplePageControl_->setCurrentPage(index); }));

    for (auto* label : {&VEXLOLeisureCardNameLabel_, &VEXLOLeisureCardIfOpenLabel_, &VEXLOLeisureCardLeftTimesLabel_,
                        &VEXLOLeisureCardDeadlineLabel_})
        *label = std::make_shared<pf::ui::Label>();
    accountBalanceLabel_ = makeLabel({}, "accountBalanceLabel", pf::ui::Font::system(15), pf::ui::Color::black(), "鸿储余额");
    accountBalanceButton_ = makeButton("accountBalanceButton", kAccountPrompt, themeColor());
    accountBalanceButton_->addAction(pf::weakBind(this, &TownpassViewController::requestBalanceNow));
    certificateButton_ = makeButton("certificateButton", "实名认证", themeColor());
    certificateButton_->addAction(pf::weakBind(this, &TownpassViewController::certificate));
    deleteCardButton_ = makeButton("deleteCardButton", "删除此卡", pf::ui::Color::red());
    deleteCardButton_->addAction(pf::weakBind(this, &TownpassViewController::deleteCard));
    buildRows();

    // The segue is this screen's own: it cannot outlive it.
    registerSegue("makeAppointment", SegueFactory([this]() -> pf::ui::ViewControllerPtr {
        const auto card = currentCard();
        if (!card) return nullptr;
        return routes().make(Route{"Townpass", "AppointTourisListViewController"}, std::any(appointmentInputFor(*card)));
    }));

    readCache();
    cardsView_->reloadData();
    currentCardIndex_ = 0;
    cardBalanceDict_.clear();
    detailView()->setBackgroundColor(colorWithHexString("EFEFF4"));
}

// The static rows' content, made once and laid out by layoutRows.
void TownpassViewController::buildRows() {
    introRow_ = std::make_shared<pf::ui::View>();
    for (const auto& v : std::initializer_list<pf::ui::ViewPtr>{sampleCardsView_, samplePageControl_, tnkTitleLabel_,
                                                                tnkDescLabel_, addCardButton_, moreInfoButton_})
        introRow_->addSubview(v);
    Animations::roundedCorners(addCardButton_, 8);

    tourismRow_ = std::make_shared<pf::ui::View>();
    VEXLOLeisureCardIfOpenLabel_->setTextAlignment(pf::ui::TextAlignment::Right);
    VEXLOLeisureCardIfOpenLabel_->setTextColor(themeColor());
    VEXLOLeisureCardDeadlineLabel_->setTextAlignment(pf::ui::TextAlignment::Right);
    for (const auto& label : {VEXLOLeisureCardLeftTimesLabel_, VEXLOLeisureCardDeadlineLabel_}) {
        label->setFont(pf::ui::Font::system(13));
        label->setTextColor(colorWithHexString("9E9E9E"));
    }
    const char* outlets[] = {"VEXLOLeisureCardNameLabel", "VEXLOLeisureCardIfOpenLabel", "VEXLOLeisureCardLeftTimesLabel",
                             "VEXLOLeisureCardDeadlineLabel"};
    std::size_t i = 0;
    for (const auto& label : {VEXLOLeisureCardNameLabel_, VEXLOLeisureCardIfOpenLabel_, VEXLOLeisureCardLeftTimesLabel_,
                              VEXLOLeisureCardDeadlineLabel_}) {
        label->setAccessibilityIdentifier(outlets[i++]);
        tourismRow_->addSubview(label);
    }
    // The card's visits to the tourist spots of its leisure set.
    appointButton_ = makeButton("makeAppointmentButton", "景点预约", themeColor());
    appointButton_->addAction(pf::weakly(this, [](TownpassViewController& self, pf::ui::Control&) {
        (void)self.performSegueWithIdentifier("makeAppointment");
    }));
    tourismRow_->addSubview(appointButton_);

    accountRow_ = std::make_shared<pf::ui::View>();
    for (const auto& v : std::initializer_list<pf::ui::ViewPtr>{accountBalanceLabel_, accountBalanceButton_, certificateButton_})
        accountRow_->addSubview(v);

    manageRow_ = std::make_shared<pf::ui::View>();
    manageRow_->addSubview(deleteCardButton_);
    layoutRows(pf::ui::Application::shared().screenSize().width);
}

// The static rows across `width`, as wide as the rows are now (turned, they are wider): 15-point side margins, a
// caption before each value, buttons sized to their titles.
void TownpassViewController::layoutRows(double width) {
    const double inner = width - 2 * kMargin;

    sampleCardsView_->setFrame({0, 0, width, sampleCardsView_->frame().height()});
    double y = sampleCardsView_->frame().maxY();
    samplePageControl_->setFrame({kMargin, y, inner, 10});
    y += 20;
    // The add button under the faces, where it shows without scrolling; the introduction below it.
    addCardButton_->setFrame({kMargin, y, inner, 44});
    y += 60;
    tnkTitleLabel_->setFrame({kMargin, y, inner, 24});
    y += 30;
    const pf::ui::Size desc = tnkDescLabel_->sizeThatFits({inner, 0});
    tnkDescLabel_->setFrame({kMargin, y, inner, std::ceil(desc.height)});
    y += std::ceil(desc.height) + 10;
    fitToTitle(*moreInfoButton_, {kMargin, y});
    y += 32 + 15;
    introRow_->setFrame({0, 0, width, y});

    VEXLOLeisureCardNameLabel_->setFrame({kMargin, 10, inner * 0.6, 22});
    VEXLOLeisureCardIfOpenLabel_->setFrame({kMargin + inner * 0.6, 10, inner * 0.4, 22});
    VEXLOLeisureCardLeftTimesLabel_->setFrame({kMargin, 40, inner * 0.4, 20});
    VEXLOLeisureCardDeadlineLabel_->setFrame({kMargin + inner * 0.4, 40, inner * 0.6, 20});
    fitToTitle(*appointButton_, {kMargin, 70});
    tourismRow_->setFrame({0, 0, width, appointButton_->frame().maxY() + 8});

    accountBalanceLabel_->setFrame({kMargin, 11, inner / 2, 22});
    fitToTitle(*accountBalanceButton_, {0, 6});
    accountBalanceButton_->setFrame(atX(accountBalanceButton_->frame(), width - kMargin - accountBalanceButton_->frame().width()));
    fitToTitle(*certificateButton_, {kMargin, 50});
    accountRow_->setFrame({0, 0, width, 94});

    fitToTitle(*deleteCardButton_, {kMargin, 9});
    manageRow_->setFrame({0, 0, width, 50});
}

void TownpassViewController::readCache() {
    const pf::Value cached = cachedCardValue();
    isBindedCard_ = hasCachedCards();
    if (isBindedCard_) cardList_ = cached.asArray();
    else cardList_.clear();
}

void TownpassViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    headerView_->setHidden(false);
    updateViews();
    if (!checkLoginForViewController(pf::retained(this), false)) return;
    requestUserCardListWithCompleteBlock(pf::retained(this), pf::weakly(this, [](TownpassViewController& screen) {
        auto self = pf::retained(&screen);
        pf::dispatchMain([self] {
            self->updateViews();
            pf::dispatchMain([self] { self->currentItemChanged(self->cardsView_->currentItemIndex()); });
        });
    }));
    showBar(isBindedCard_);
    cardsView_->scrollToItemAtIndex(currentCardIndex_);
    if (isBindedCard_) updateCardDataWithIndex(currentCardIndex_);
}

void TownpassViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (isObserverAdded_) detailView()->setContentOffset({0, 0});
    // A fixed header stays in front of the screen, which its stack may have put above it while it came in.
    if (auto nav = navigationController(); nav && headerView_->superview() == nav->view())
        nav->view()->insertSubviewBelow(headerView_, nav->navigationBar());
    if (isBindedCard_) pf::ui::Application::shared().setStatusBarStyle(pf::ui::StatusBarStyle::Default, true);
}

void TownpassViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (isObserverAdded_) {
        detailView()->setContentOffset({0, 0});
        detailView()->setOnScroll({});
        isObserverAdded_ = false;
    }
    showBar(false);
    // A fixed header leaves with the screen.
    takeFixedHeaderAway();
    headerView_->setHidden(true);
    // The stack the bar was hidden on (a screen being popped has left it already).
    if (auto nav = barHiddenOn_.lock()) nav->setNavigationBarHidden(false, animated);
    barHiddenOn_.reset();
    pf::ui::Application::shared().setStatusBarStyle(pf::ui::StatusBarStyle::Default, true);
}

void TownpassViewController::showBar(bool bound) {
    // The plain bar goes back on the stack that showed this screen's bar, also when this screen is being popped and
    // has left that stack already: else every later screen of the stack kept the see-through bar's black title
    // over the grey strip behind it.
    auto nav = navigationController();
    if (!nav && !bound) nav = barStyledOn_.lock();
    if (!nav) return;
    if (bound) barStyledOn_ = nav;
    else barStyledOn_.reset();
    auto bar = nav->navigationBar();
    updateNavigationBar(bar.get(), bound ? 1 : 0);
    const pf::ui::Color ink = bound ? pf::ui::Color::black() : pf::ui::Color::white();
    bar->style().titleColor = ink;
    bar->style().tintColor = ink;
    if (!bound) {
        barBackdrop_->removeFromSuperview();
        return;
    }
    // Behind the bar and the status bar, under the screen and the fixed header.
    barBackdrop_->setFrame({0, 0, nav->view()->bounds().width(), bar->frame().maxY()});
    if (barBackdrop_->superview() != nav->view()) nav->view()->insertSubview(barBackdrop_, 0);
}

void TownpassViewController::setupCardsView() {
    auto nav = navigationController();
    // The room the stack gives its screens below its bar (this screen's view may not be placed yet while it is
    // about to appear). A bar this screen's scrolling hid still counts: the room does not grow by it, or a card
    // deleted at the end of the rows would turn a small screen's header into a fixed one.
    // The room as the handset held upright gives it, whichever way it is held (turned, a view is as much lower as the
    // screen is): the header is the one opened upright (opened turned, it was laid out for the turned room and
    // stayed that low upright).
    const pf::ui::Size screen = pf::ui::Application::shared().screenSize();
    const double lower = std::max(screen.width, screen.height) - screen.height;
    double viewHeight = (view()->bounds().height() > 0 ? view()->bounds().height() : screen.height) + lower;
    const bool barHiddenHere = nav && barHiddenOn_.lock() == nav;
    if (nav && nav->view()->bounds().height() > 0)
        viewHeight = nav->view()->bounds().height() + lower -
                     (nav->isNavigationBarHidden() && !barHiddenHere ? 0 : nav->navigationBar()->frame().maxY());
    // Never lower than the faces with the page dots under them.
    const double height =
        std::max(std::min(0.6 * viewHeight, kMaxHeaderHeight), cardsView_->frame().maxY() + kPageDotsRoom);
    const double width = pf::ui::Application::shared().screenSize().width;
    headerView_->setFrame({headerView_->frame().x(), 0, width, height});
    cardsView_->setFrame({0, cardsView_->frame().y(), width, cardsView_->frame().height()});
    if (!pageControl_) {
        pageControl_ = std::make_shared<pf::ui::PageControl>();
        pageControl_->setAccessibilityIdentifier("pageControl");
        pageControl_->setPageIndicatorTintColor(pf::ui::Color::white());
        pageControl_->setCurrentPageIndicatorTintColor(themeColor());
        pageControl_->setUserInteractionEnabled(false);  // it tells which card shows; a swipe turns them
        headerView_->addSubview(pageControl_);
    }
    pageControl_->setFrame({0, height - 30, width, 10});
    // The top-up button between the faces and their page dots.
    fitToTitle(*rechargeButton_, {0, cardsView_->frame().maxY() + 4}, 30);
    rechargeButton_->setFrame(atX(rechargeButton_->frame(), (width - rechargeButton_->frame().width()) / 2));
    rechargeButton_->setHidden(rechargeButton_->frame().maxY() > pageControl_->frame().y());
    // On a small screen the header scrolls with the table: it cannot be pulled down, and the navigation bar goes
    // once the table has scrolled 22 points.
    headerFixed_ = 0.6 * viewHeight >= kMaxHeaderHeight && nav;
    headerGradientView_->setFrame(headerView_->bounds());
    isObserverAdded_ = !headerFixed_;
    if (!headerFixed_) {
        takeFixedHeaderAway();
        detailView()->setOnScroll(pf::weakly(this, [](TownpassViewController& self, pf::ui::ScrollView& scroll) {
            const double y = scroll.contentOffset().y;
            if (y < 0) return scroll.setContentOffset({scroll.contentOffset().x, 0});
            auto nav = self.navigationController();
            if (!nav) return;
            nav->setNavigationBarHidden(y > 22, true);
            self.barHiddenOn_ = nav;
            // The bar gone, the rows' view has grown by its height: rows that rested at their end would now rest
            // past it, the header's top under the status bar. They come back to their end.
            const double end = std::max(0.0, scroll.contentSize().height + scroll.contentInset().bottom -
                                                 scroll.bounds().height());
            if (scroll.contentOffset().y > end) scroll.setContentOffset({scroll.contentOffset().x, end});
        }));
    } else {
        // A tall screen: the header stays in place just below the navigation bar, over the table, which scrolls
        // under it; the table's own header is a spacer as high as the fixed one (the screen's view already begins
        // below the bar).
        detailView()->setOnScroll({});
        headerRoom_->setFrame({0, 0, width, height});
        const auto bar = nav->navigationBar();
        headerView_->setFrame({0, bar->frame().maxY(), width, height});
        nav->view()->insertSubviewBelow(headerView_, bar);
    }
    cardsView_->reloadData();
    reloadDetail();
}

// The introduction has no header that scrolls: the bar a scrolled header hid comes back and the rows start from
// their top (the only card deleted at the end of the scrolled rows left the bar hidden and the introduction scrolled,
// its sample card under the status bar).
void TownpassViewController::leaveScrollingHeader() {
    if (!isObserverAdded_) return;
    isObserverAdded_ = false;
    detailView()->setOnScroll({});
    if (auto nav = barHiddenOn_.lock()) nav->setNavigationBarHidden(false, false);
    barHiddenOn_.reset();
    detailView()->setContentOffset({0, 0});
}

void TownpassViewController::takeFixedHeaderAway() {
    // Anywhere but in the rows (a screen being popped has left its stack already).
    if (headerView_->superview() && !headerView_->isDescendantOf(detailView().get())) headerView_->removeFromSuperview();
}

void TownpassViewController::updateViews() {
    const bool wasBound = isBindedCard_;
    readCache();
    detailView()->setBackgroundColor(isBindedCard_ ? pf::ui::Color::white(0.969) : pf::ui::Color::white());
    pf::ui::BarButtonItemPtr add;
    if (isBindedCard_) {
        // The picture "add", known to a person (and the driver) as 添加.
        auto button = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, 30, 30});
        button->setImage(pf::ui::imageNamed("add"));
        button->setAccessibilityIdentifier("addCardPressed");
        button->setAccessibilityLabel("添加");
        button->addAction(pf::weakly(this, [](TownpassViewController& self, pf::ui::Control&) { self.addCardPressed(); }));
        add = pf::ui::BarButtonItem::withCustomView(button);
    }
    navigationItem().setRightBarButtonItem(add);
    if (isBindedCard_) {
        setupCardsView();
    } else {
        takeFixedHeaderAway();
        leaveScrollingHeader();
    }
    cardsView_->reloadData();
    sampleCardsView_->reloadData();
    if (pageControl_) {
        pageControl_->setNumberOfPages(static_cast<long>(cardList_.size()));
        pageControl_->setCurrentPage(cardsView_->currentItemIndex());
    }
    samplePageControl_->setCurrentPage(sampleCardsView_->currentItemIndex());
    if (preChargeEnabled()) {
        GXRoundedCorner::roundedCorner(*rechargeButton_, 99, 5, themeColor(), 1);
        rechargeButton_->setEnabled(true);
        rechargeButton_->setFont(pf::ui::Font::system(15));
        rechargeButton_->setTitleColor(themeColor());
        rechargeButton_->setTitle(std::string("立即充值"));
    }
    rechargeButton_->setHidden(!preChargeEnabled() || !isBindedCard_);
    reloadDetail();
    // The first card's face from the top, under the bar (added from the scrolled introduction, it stood at the
    // introduction's offset, under the bar).
    if (isBindedCard_ && !wasBound) detailView()->setContentOffset({0, 0});
    // One card on show: the carousel's, which keeps its place within the cards there are.
    if (isBindedCard_) {
        currentCardIndex_ = cardsView_->currentItemIndex();
        updateCardDataWithIndex(currentCardIndex_);
    }
}

std::string TownpassViewController::balanceOf(const std::string& cardNo) const {
    for (const auto& [card, text] : cardBalanceDict_)
        if (card == cardNo) return text;
    return {};
}

void TownpassViewController::setBalance(const std::string& cardNo, const std::string& text) {
    for (auto& [card, value] : cardBalanceDict_)
        if (card == cardNo) {
            value = text;
            return;
        }
    cardBalanceDict_.emplace_back(cardNo, text);
}

pf::ui::ViewPtr TownpassViewController::faceFor(long index, pf::ui::ViewPtr reusing) {
    auto face = std::dynamic_pointer_cast<TownpassView>(reusing);
    if (!face) {
        face = std::make_shared<TownpassView>();
        face->setAccessibilityIdentifier("cardFace");
        face->setActions({.records = pf::weakBind(this, &TownpassViewController::requestTradeRecord),
                          .changePassword = pf::weakBind(this, &TownpassViewController::changePassword),
                          .modify = pf::weakBind(this, &TownpassViewController::modifyCardInfo),
                          .balance = pf::weakBind(this, &TownpassViewController::requestBalanceForVEXLO)});
    }
    if (const auto card = cardAt(index)) face->show(index, card->alias, card->cardNo, balanceOf(card->cardNo));
    return face;
}

void TownpassViewController::currentItemChanged(long index) {
    if (pageControl_) pageControl_->setCurrentPage(index);
    showCard(index);
}

void TownpassViewController::showCard(long index) {
    const auto card = cardAt(index);
    if (!isBindedCard_ || !card) return;
    currentCardIndex_ = index;
    if (cardsView_->currentItemIndex() != index) cardsView_->scrollToItemAtIndex(index);
    const std::string cardNo = card->cardNo;
    (void)call<BalanceQuery>(*this, {cardNo, 1, ""}, {}, [cardNo](TownpassViewController& self,
                                                                  const CallResult<BalanceQuery>& answer) {
        if (!answer) return;
        // An answer without its text shows nothing new: the face keeps what it showed.
        if (answer->succeeded() && answer->balance) self.setBalance(cardNo, *answer->balance);
        else if (!answer->succeeded() && answer->resultMsg) self.setBalance(cardNo, *answer->resultMsg);
        self.updateCardDataWithIndex(self.currentCardIndex_);
    });
    updateCardDataWithIndex(index);
}

void TownpassViewController::updateCardDataWithIndex(long index) {
    const auto card = cardAt(index);
    if (!card) return;
    if (auto face = std::dynamic_pointer_cast<TownpassView>(cardsView_->currentItemView())) {
        for (const auto& [number, text] : cardBalanceDict_)
            if (number == card->cardNo) face->showBalance(text);
    }
    const TourismCardRow row = tourismCardRow(*card);
    VEXLOLeisureCardNameLabel_->setText(row.name);
    VEXLOLeisureCardIfOpenLabel_->setText(row.openState);
    if (row.leftTimesSet) VEXLOLeisureCardLeftTimesLabel_->setText(row.leftTimes);
    VEXLOLeisureCardDeadlineLabel_->setText(row.deadline);
    if (accountBalanceCard_ != card->cardNo) {
        accountBalanceCard_.clear();
        accountBalanceButton_->setTitle(std::string(kAccountPrompt));
        accountBalanceButton_->setUserInteractionEnabled(true);
    }
}

void TownpassViewController::fillDetail(DetailView& detail) {
    if (!headerView_) return;  // the rows are made once the screen has loaded
    layoutRows(detail.width());
    const auto rowOf = [&detail](const std::string& outlet, const pf::ui::ViewPtr& content) {
        auto row = detail.row(outlet, 0);
        row->setBackgroundColor(pf::ui::Color::white());
        row->addSubview(content);
    };
    if (!isBindedCard_) return rowOf("introRow", introRow_);
    // The header scrolls with the rows on a small screen; on a tall one it stays under the bar, over its room.
    detail.row("headerRow", 0)->addSubview(headerFixed_ ? headerRoom_ : headerView_);
    detail.section("functionsCaption", "卡功能");
    rowOf("tourismRow", tourismRow_);
    detail.section("setsCaption", "卡套餐");
    rowOf("accountRow", accountRow_);
    detail.row("manageGap", 0)->addSubview(
        std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, detail.width(), DetailView::kSectionHeight}));
    rowOf("manageRow", manageRow_);
}

TouristSpotListInput appointmentInputFor(const UserCardRecord& card) {
    TouristSpotListInput input{card.cardNo, {}, {}};
    for (const auto& function : card.functions) {
        if (function.funCode != "08" && function.funCode != "8") continue;
        // A card with the tourism annual card: its set, named as the card list names it.
        input.groupID = card.groupId;
        input.groupName = !card.groupName.empty() ? card.groupName : function.funName;
        break;
    }
    return input;
}

void TownpassViewController::addCardPressed() { push<AddCardViewController>(pf::retained(this)); }

void TownpassViewController::addCard() {
    if (!TownpassPlartform::setting(perUserKey(kTrueNameKey)).empty()) return addCardPressed();
    loadMessage("首次添加的乐途通用户信息将显示在“我的”个人中心。", "提醒", "继续添加",
                pf::weakBind(this, &TownpassViewController::addCardPressed));
}

void TownpassViewController::deleteCard() {
    loadMessage("确定要删除该卡吗？", "取消", {}, "确定", pf::weakBind(this, &TownpassViewController::deleteCurrentCard));
}

void TownpassViewController::deleteCurrentCard() {
    account_cards::deleteCard(pf::retained(this), cardList_, static_cast<std::size_t>(currentCardIndex_),
                              [weak = pf::weakOf(this)](bool accepted, const pf::Array& list) {
                                  // The main card moves to the first card left only when the server took the card away.
                                  if (accepted) {
                                      const auto left = cardRecords(pf::Value(list));
                                      TownpassPlartform::saveSetting(perUserKey(kCardNoKey),
                                                                     left.empty() ? std::string() : left.front().cardNo);
                                  }
                                  auto self = weak.lock();
                                  if (!self) return;
                                  // The carousel keeps its place within the cards left: the card it shows now is
                                  // the one the face, the rows and the buttons are about, with its own balance.
                                  self->updateViews();
                                  self->VEXLODeleteCardUpdateView();
                                  self->reloadDetail();
                                  if (self->isBindedCard_ && accepted) {
                                      self->currentItemChanged(self->cardsView_->currentItemIndex());
                                      // From the rows' end, up to the card now on show: its face whole under the
                                      // bar (the rows stayed at their end, the face cut under the status bar).
                                      self->detailView()->setContentOffset({0, 0});
                                  }
                              });
}

void TownpassViewController::VEXLODeleteCardUpdateView() {
    readCache();
    if (isBindedCard_) return;
    showBar(false);
    takeFixedHeaderAway();
    headerView_->setHidden(true);
    pf::ui::Application::shared().setStatusBarStyle(pf::ui::StatusBarStyle::Default, true);
}

void TownpassViewController::rechargeNow() { openActionPage(TownpassPlartform::setting(kPreChargeLinkKey)); }

void TownpassViewController::moreTownpassInfoPressed() { openWebPage(checkURLStringForString(kTownpassInfoPath)); }

std::optional<UserCardRecord> TownpassViewController::cardAt(long index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= cardList_.size()) return std::nullopt;
    return cardRecords(pf::Value(pf::Array{cardList_[static_cast<std::size_t>(index)]})).front();
}

std::optional<UserCardRecord> TownpassViewController::currentCard() const { return cardAt(currentCardIndex_); }

void TownpassViewController::requestBalanceForVEXLO() {
    if (auto card = currentCard())
        push<InquiryBalanceViewController>(pf::retained(this),
                                           {.name = card->alias, .cardNo = card->cardNo, .isFromMyCardsView = true});
}

void TownpassViewController::requestBalanceNow() {
    if (!currentCard()) return;
    askAccountPassword(*this, &TownpassViewController::queryAccountBalance);
}

void TownpassViewController::queryAccountBalance(const std::string& password) {
    const auto card = currentCard();
    if (!card) return;
    const std::string asked = card->cardNo;
    (void)call<BalanceQuery>(*this, {asked, 2, password}, {}, [asked](TownpassViewController& self,
                                                                      const CallResult<BalanceQuery>& answer) {
        const auto shown = self.currentCard();
        if (!answer || !shown || shown->cardNo != asked) return;
        if (answer->succeeded() && answer->balance) {
            self.accountBalanceCard_ = asked;
            self.accountBalanceButton_->setTitle(*answer->balance + " 元");
            self.accountBalanceButton_->setUserInteractionEnabled(false);
        } else if (answer->resultMsg && !answer->resultMsg->empty()) {
            showToastWithMessage(pf::retained(&self), *answer->resultMsg);
        }
    });
}

void TownpassViewController::changePassword(long) {
    if (auto card = cardAt(cardsView_->currentItemIndex()))
        push<ChangeAccountPSWViewController>(pf::retained(this), {card->cardNo});
}

void TownpassViewController::modifyCardInfo(long index) {
    if (auto card = cardAt(index)) push<AddCardViewController>(pf::retained(this), {.cardNumber = card->cardNo});
}

void TownpassViewController::requestTradeRecord(long index) {
    if (auto card = cardAt(index))
        push<TradeRecordViewController>(pf::retained(this), {.cardNumber = card->cardNo, .isFromMyCardView = true});
}

void TownpassViewController::certificate() {
    if (auto card = currentCard()) push<CertificationViewController>(pf::retained(this), {card->cardNo});
}

}  // namespace Townpass::account_cards

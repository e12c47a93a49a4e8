// The prize-draw page (the card panel, this month's winners, the card search, the share and the rules) and the
// green-mobility ranking laid over it, with its ring.
#include "app/promotions/DrawScreens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/promotions/PrizeHistory.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/services/share.h"
#include "platform/ui/animation.h"
#include "platform/ui/render.h"

namespace Townpass::promotions {
namespace {

double widthOf(const pf::ui::ViewController& screen) {
    auto& self = const_cast<pf::ui::ViewController&>(screen);
    const double w = self.view()->bounds().width();
    return w > 0 ? w : pf::ui::Application::shared().screenSize().width;
}

double heightOf(pf::ui::ViewController& screen) {
    const double h = screen.view()->bounds().height();
    return h > 0 ? h : 480;
}

// Slides a row in from the right the first time its number is shown: 0.2 s + 0.05 s a row for the first five,
// 0.4 s for the others.
void slideInOnce(std::set<long>& slid, const pf::ui::ViewPtr& cell, long row, double width) {
    if (!slid.insert(row).second) return;
    const double duration = row <= 4 ? 0.2 + 0.05 * static_cast<double>(row) : 0.4;
    auto frame = cell->frame();
    cell->setFrame({width, frame.y(), frame.width(), frame.height()});
    Animations::moveLeft(cell, static_cast<float>(duration), false, static_cast<float>(width));
}

void shareContent(const std::string& text, const std::string& link, const std::string& image) {
    pf::services::ShareContent content;
    content.appKey = sharedState().shareAppKey;  // the deployment's setting, never a key written here
    content.text = text;
    content.link = link;
    content.imageName = image;
    content.targets = kShareTargets;
    pf::services::ShareService::showShareSheet(content);
}

}  // namespace

void shareDraw(long prizes) {
    const std::string link = shareLink("s/ss.html");
    shareContent(drawShareText(prizes, link), link, "icon120_PH");
}

// ---- the ring

QVCircleChart::QVCircleChart(pf::ui::Rect frame, float totalValue, float currentValue, bool isClockwise,
                             bool withShadow)
    : pf::ui::View(frame), total(totalValue), current(currentValue), clockwise(isClockwise), shadow(withShadow) {}

void QVCircleChart::layoutSubviews() {
    if (centreLabel) centreLabel->setFrame(bounds());
}

void QVCircleChart::strokeChart() {
    if (centreLabel) centreLabel->removeFromSuperview();
    centreLabel = std::make_shared<pf::ui::Label>(pf::ui::Rect{0, 0, bounds().width(), bounds().height()});
    centreLabel->setAccessibilityIdentifier("rankLabel");
    centreLabel->setNumberOfLines(0);
    centreLabel->setTextAlignment(pf::ui::TextAlignment::Center);
    centreLabel->setFont(pf::ui::Font::boldSystem(17));
    centreLabel->setTextColor(labelColor);
    // The view layer runs animations to their end at once: the label shows where its count ends.
    if (shouldCount) {
        percent_ = total > 0 ? static_cast<double>(current / total * 100.0f) : 0;
        char text[64];
        std::snprintf(text, sizeof text, "您打败了\n%0.3f%%\n的用户", percent_);
        centreLabel->setText(text);
    } else {
        centreLabel->setText(msg);
        current = 0;
        percent_ = 0;
    }
    addSubview(centreLabel);
    fraction_ = total > 0 ? static_cast<double>(current / total) : 0;
    setNeedsDisplay();
}

void QVCircleChart::draw(pf::gfx::Canvas& canvas) const {
    const double radius = bounds().height() / 2 - lineWidth / 2;
    const pf::gfx::Point centre{bounds().width() / 2, bounds().height() / 2};
    const pf::gfx::StrokeStyle style{.width = lineWidth, .cap = pf::gfx::LineCap::Round};
    if (shadow) canvas.stroke(pf::gfx::Path::circle(centre, radius), {0.945, 0.941, 0.941, 1}, style);
    const double turn = 2 * 3.14159265358979323846;
    const double end = std::min(fraction_, 1.0);
    if (end <= 0) return;
    const double top = -turn / 4;
    const pf::gfx::Rgba arc{strokeColor.r, strokeColor.g, strokeColor.b, strokeColor.a};
    if (clockwise)
        canvas.strokeArc(centre, radius, top, top + end * turn, true, arc, style);
    else
        canvas.strokeArc(centre, radius, top - end * turn, top, true, arc, style);
}

// ---- the ranking

void RankingViewController::loadView() {
    // Laid out for its bounds each time it gets another size (a turn): the ring, the heading and the list below.
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(pf::ui::Color::white());
    setView(root);
    auto table = attachTable(screenTable(), pf::retained(this));
    table->setAccessibilityIdentifier("ranking");
    root->addSubview(table);
    root->setLayout([this](pf::ui::View&) { layoutInBounds(); });
}

void RankingViewController::viewDidLoad() {
    const double w = widthOf(*this);
    circleChart_ = std::make_shared<QVCircleChart>(pf::ui::Rect{0, 10, w, 130}, 100, 0, false, true);
    circleChart_->setBackgroundColor(pf::ui::Color::clear());
    circleChart_->strokeColor = pf::ui::Color::rgb(0.467, 0.733, 0.196);
    circleChart_->strokeChart();
    circleChart_->labelColor = themeColor();
    view()->addSubview(circleChart_);
    heading_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 150, w, 26});
    heading_->setBackgroundColor(colorWithHexString("#F2F2F2"));
    heading_->addSubview(themeLabel("", {20, 3, 80, 20}, "排名", 14, pf::ui::Color::darkGray()));
    heading_->addSubview(themeLabel("", {110, 3, w - 130, 20}, "卡号", 14, pf::ui::Color::darkGray()));
    view()->addSubview(heading_);
    layoutInBounds();

    std::vector<std::string> items;
    std::vector<std::string> cards;
    for (const auto& card : TownpassPlartform::setting(perUserKey(kCardListKey))) {
        const std::string number = memberText(card, "cardNo");
        if (number.empty()) continue;
        items.push_back(memberText(card, "alias") + " " + number);
        cards.push_back(number);
    }
    auto parent = parentViewController();
    // As wide as the bar leaves between its back and share items, so that both stay in reach.
    menu_ = std::make_shared<pf::ui::DropDownMenu>(pf::ui::Rect{0, 0, std::min(280.0, w - 120), 44},
                                                  items.empty() ? "" : items.front(), items,
                                                  parent ? parent->view() : view());
    menu_->setTitleFont(pf::ui::Font::boldSystem(14));
    menu_->cellHeight = 50;
    menu_->cellColor = themeColor();
    menu_->cellSelectedColor = themeColor();
    menu_->textColor = pf::ui::Color::white();
    menu_->textFont = pf::ui::Font::system(15);
    menu_->arrowGap = 8;
    menu_->animationDuration = 0.5;
    menu_->onWillShow = [faded = input_.fadedByMenu](double d) {
        if (auto bar = faded.lock()) pf::ui::animate(d, [bar] { bar->setAlpha(0); });
    };
    menu_->onWillHide = [faded = input_.fadedByMenu](double d) {
        if (auto bar = faded.lock()) pf::ui::animate(d, [bar] { bar->setAlpha(1); });
    };
    menu_->onChoose = pf::weakly(this, [cards](RankingViewController& self, std::size_t i) {
        if (i >= cards.size()) return;
        self.cardNum_ = cards[i];
        self.requestUserRankWithCardNumber(self.cardNum_);
    });
    if (!cards.empty()) menu_->onChoose(0);
    if (parent) parent->navigationItem().setTitleView(menu_);
}

void RankingViewController::layoutInBounds() {
    if (!circleChart_) return;  // not made yet
    const double w = widthOf(*this), h = heightOf(*this);
    circleChart_->setFrame({0, 10, w, 130});
    circleChart_->strokeChart();
    heading_->setFrame({0, 150, w, 26});
    tableView()->setFrame({0, 176, w, h - 176});
}

void RankingViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    slid_.clear();
    list().show([weak = pf::weakOf(this)](long page, PagedList<RankRow>::Completion done) {
        auto self = weak.lock();
        if (!self) return done(pf::makeError("the ranking has gone"));
        (void)call<GreenTravelTop>(*self, {currentUserID(), std::to_string(page)}, {},
                                   [done](RankingViewController&, const CallResult<GreenTravelTop>& r) {
                                       done(pageFrom(r));
                                   });
        if (page == 0 && !self->cardNum_.empty()) self->requestUserRankWithCardNumber(self->cardNum_);
    });
}

void RankingViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    if (auto p = parentViewController(); p && menu_ && p->navigationItem().titleView() == menu_)
        p->navigationItem().setTitleView(nullptr);
}

void RankingViewController::requestUserRankWithCardNumber(const std::string& cardNo) {
    if (cardNo.empty()) return;
    (void)call<GreenTravelSelf>(*this, {cardNo}, {}, [](RankingViewController& self, const CallResult<GreenTravelSelf>& r) {
        if (!r) return;
        self.myOrder_ = r.value().myOrder;
        if (!self.myOrder_.empty()) {
            const RankShare share = rankShare(self.myOrder_, r.value().myRatio);
            self.circleChart_->shouldCount = true;
            self.circleChart_->msg.clear();
            self.circleChart_->current = share.current;
            self.circleChart_->total = share.total;
        } else {
            self.circleChart_->shouldCount = false;
            self.circleChart_->msg = "尚未发现您的\n绿色出行信息";
        }
        self.circleChart_->strokeChart();
        if (auto table = self.tableView()) table->reloadData();
    });
}

void RankingViewController::sharePressed() {
    const std::string link = shareLink("s/sd.html");
    shareContent(rankingShareText(myOrder_, link), link, "bus_banner");
}

pf::ui::TableViewCellPtr RankingViewController::cellFor(pf::ui::TableView& table, const RankRow& row,
                                                       const pf::ui::IndexPath& ip) {
    auto cell = std::make_shared<ListCell>("greenTravelCell", 12);
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    auto order = themeLabel("", {20, 12, 80, 20}, row.ord, 15, themeColor());
    order->setTag(1);
    auto card = themeLabel("", {110, 12, w - 130, 20}, row.cardNo, 15, pf::ui::Color::black());
    card->setTag(2);
    cell->contentView()->addSubview(order);
    cell->contentView()->addSubview(card);
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    slideInOnce(slid_, cell, ip.row, w);
    return cell;
}

// ---- the prize-draw page

namespace {

constexpr double kSegmentBar = 40;  // the segment bar under the navigation bar
constexpr double kSearchRow = 44;   // the search field and its button, above the page's rows

}  // namespace

void GreenTravelViewController::loadView() {
    // Laid out for its bounds each time they change (a turn, the bars hidden while the search field is edited).
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(colorWithHexString("#F2F2F2"));
    setView(root);
    content_ = std::make_shared<pf::ui::View>();
    root->addSubview(content_);
    rows_ = attachDetail(screenDetail(), pf::retained(this));
    rows_->setBackgroundColor(colorWithHexString("#F2F2F2"));
    content_->addSubview(rows_);
    root->setLayout(pf::weakly(this, [](GreenTravelViewController& self, pf::ui::View& v) { self.layoutPage(v); }));
}

void GreenTravelViewController::layoutPage(pf::ui::View& root) {
    const double w = root.bounds().width(), h = root.bounds().height();
    const double top = barsHidden_ ? 0 : kSegmentBar;
    if (navigationCustomView_) {
        navigationCustomView_->setFrame({0, 0, w, kSegmentBar});
        navigationCustomView_->setHidden(barsHidden_);
        segmentView_->setFrame({32, 5, w - 64, 30});
    }
    content_->setFrame({0, top, w, h - top});
    rows_->setFrame({0, kSearchRow, w, h - top - kSearchRow});
    if (searchBar_) searchBar_->setFrame({10, 6, w - 80, 32});
    if (searchButton_) searchButton_->setFrame({w - 64, 6, 54, 32});
    if (searchHistory_) searchHistory_->setFrame({0, top + kSearchRow, w, h - top - kSearchRow});
    if (rankingVC_ && rankingVC_->view()->superview().get() == &root) {
        rankingVC_->view()->setFrame({0, kSegmentBar, w, h - kSegmentBar});
        rankingVC_->layoutInBounds();
    }
}

void GreenTravelViewController::viewDidLoad() {
    setTitle("公交换乘");
    const double w = widthOf(*this);
    configSegmentView();
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "分享", pf::weakly(this, [](GreenTravelViewController& s, pf::ui::BarButtonItem&) { s.sharePressed(); })));

    searchBar_ = std::make_shared<pf::ui::TextField>();
    searchBar_->setPlaceholder("请输入卡号查询中奖记录");
    searchBar_->setAccessibilityIdentifier("searchBar");
    searchBar_->setBackgroundColor(pf::ui::Color::white());
    searchBar_->setKeyboardType(pf::ui::KeyboardType::NumbersAndPunctuation);
    searchBar_->setReturnKeyType(pf::ui::ReturnKeyType::Search);
    searchBar_->setDelegate(pf::retained(this));
    searchBar_->addTarget(this, [this](pf::ui::Control&) { searchBarTextDidChange(); }, pf::ui::EditingChanged);
    content_->addSubview(searchBar_);
    searchButton_ = std::make_shared<pf::ui::Button>();
    searchButton_->setTitle("搜索");
    searchButton_->setTitleColor(pf::ui::Color::white());
    searchButton_->setBackgroundColor(themeColor());
    searchButton_->addAction(pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control& b) {
        if (static_cast<pf::ui::Button&>(b).currentTitle() == "取消") s.searchBarCancelButtonClicked();
        else s.searchBarSearchButtonClicked();
    }));
    content_->addSubview(searchButton_);

    // The card panel, kept across the rows' rebuilds: the sign-in state and the prize count redraw it.
    userButton_ = std::make_shared<pf::ui::View>(pf::ui::Rect{10, 2, w - 20, 112});
    avatarImgView_ = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{10, 10, 56, 56});
    avatarImgView_->setAccessibilityLabel("头像");
    avatarImgView_->setClipsToBounds(true);
    avatarImgView_->layer().cornerRadius = 28;
    userButton_->addSubview(avatarImgView_);
    userInfoLabel_ = themeLabel("userInfoLabel", {76, 10, w - 200, 22}, "", 15, pf::ui::Color::black());
    userButton_->addSubview(userInfoLabel_);
    userCardNoLabel_ = themeLabel("userCardNoLabel", {76, 34, w - 106, 72}, "", 12, pf::ui::Color::black());
    userCardNoLabel_->setNumberOfLines(0);
    userCardNoLabel_->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
    userButton_->addSubview(userCardNoLabel_);
    awardStatusView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{w - 120, 10, 90, 24});
    awardStatusView_->setAccessibilityIdentifier("awardStatusView");
    awardStatusView_->setBackgroundColor(themeColor());
    awardStatusView_->layer().cornerRadius = 6;
    userButton_->addSubview(awardStatusView_);
    // The prize count over the plate, which shows only under a count of prizes: "您尚未中奖" shows without it.
    awardCountLabel_ = themeLabel("awardCountLabel", {w - 120, 12, 90, 20}, "", 13, pf::ui::Color::white());
    awardCountLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    userButton_->addSubview(awardCountLabel_);
    winnersHeading_ = themeLabel("winnersHeading", {15, 0, w - 30, 20}, "本月中奖名单", 14, pf::ui::Color::darkGray());

    // The numbers searched before, over the page (and a search's prizes) while the search field is edited.
    searchHistory_ = screenDetail();
    searchHistory_->setAccessibilityIdentifier("searchHistory");
    searchHistory_->setFill(pf::weakly(this, [](GreenTravelViewController& s, DetailView& list) { s.fillSearchHistory(list); }));
    searchHistory_->setHidden(true);
    view()->addSubview(searchHistory_);

    for (auto direction : {pf::ui::SwipeLeft, pf::ui::SwipeRight}) {
        auto swipe = std::make_shared<pf::ui::SwipeGestureRecognizer>(
            pf::weakly(this, [direction](GreenTravelViewController& s, pf::ui::GestureRecognizer&) {
                s.swipeGestureHandler(direction);
            }));
        swipe->direction = direction;
        view()->addGestureRecognizer(swipe);
    }
    layoutPage(*view());
    checkBindStatus();
    reloadDetail();
}

void GreenTravelViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    if (rankingVC_ && rankingVC_->view()->superview()) rankingVC_->viewDidAppear(false);
    requestList();
}

void GreenTravelViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    // The next screen has its bars: a search left unfinished ends here.
    if (searchBar_) searchBar_->resignFirstResponder();
    if (barsHidden_) searchBarShouldEndEditing();
}

// The rows: the card panel, its three buttons, the heading of this month's winners and a row per winner (or the
// notice that there is none).
void GreenTravelViewController::fillDetail(DetailView& detail) {
    if (!userButton_) return;  // not made yet
    const double w = detail.width();
    auto panel = detail.row("userButton", 6);
    userButton_->removeFromSuperview();
    // The name and the card numbers keep their room from the panel's right end (as the sign-in state set it) at the
    // width the rows have now: turned, the name kept its upright width, a true name of twenty characters cut with
    // room beside it.
    const double before = userButton_->bounds().width();
    std::vector<std::pair<std::shared_ptr<pf::ui::Label>, double>> texts;
    for (const auto& label : {userInfoLabel_, userCardNoLabel_}) texts.emplace_back(label, before - label->frame().maxX());
    userButton_->setFrame({10, 6, w - 20, 112});
    for (const auto& [label, margin] : texts) {
        pf::ui::Rect f = label->frame();
        f.size.width = std::max(0.0, w - 20 - margin - f.x());
        label->setFrame(f);
    }
    placePanelTexts();
    // The prize count at the panel's right end, at the width the rows have now.
    awardStatusView_->setFrame({w - 120, 10, 90, 24});
    awardCountLabel_->setFrame({w - 120, 12, 90, 20});
    panel->addSubview(userButton_);

    // The panel's buttons: the month's winners, the user's prizes, the rules.
    auto buttons = detail.row("panelButtons", 6);
    const double third = (w - 20) / 3;
    auto panelButton = [&](double x, const std::string& title, pf::ui::Control::Action action) {
        auto b = std::make_shared<pf::ui::Button>(pf::ui::Rect{10 + x, 0, third, 36});
        b->setTitle(title);
        b->setTitleColor(themeColor());
        b->setBackgroundColor(pf::ui::Color::white());
        b->addAction(std::move(action));
        buttons->addSubview(b);
    };
    panelButton(0, "中奖名单", pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control&) { s.winnersPressed(); }));
    panelButton(third, "我的奖品",
                pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control&) { s.awardDetailPressed(); }));
    panelButton(2 * third, "活动规则",
                pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control&) { s.rulePressed(); }));

    auto heading = detail.row("winnersHeadingRow", 4);
    winnersHeading_->removeFromSuperview();
    winnersHeading_->setFrame({15, 0, w - 30, 20});  // at this fill's width: the heading is kept across fills
    heading->addSubview(winnersHeading_);

    if (dataArray_.empty()) {
        auto none = themeLabel("empty", {0, 8, w, 20}, kNoRecordText, 14, pf::ui::Color::lightGray());
        none->setTextAlignment(pf::ui::TextAlignment::Center);
        auto row = detail.row("noWinner", 8);
        row->setBackgroundColor(pf::ui::Color::white());
        row->addSubview(none);
        return;
    }
    for (std::size_t i = 0; i < dataArray_.size(); ++i) {
        const TopWinner& r = dataArray_[i];
        auto row = detail.row("topWinnerCell", 8);
        row->setBackgroundColor(i % 2 == 1 ? colorWithHexString("#f6f6f6") : pf::ui::Color::white());
        row->addSubview(themeLabel("", {12, 8, 56, 20}, r.trueName.value_or("未绑定"), 13, pf::ui::Color::black()));
        row->addSubview(themeLabel("", {70, 8, 126, 20}, r.cardNo, 13, pf::ui::Color::darkGray()));
        auto prize = themeLabel("", {200, 8, w - 208, 20}, r.awardName, 13, themeColor());
        // A prize its line does not hold goes on in a second line, broken between words so that its figures stay
        // together (cut on one line, "乐途通充值卡100元" read as a prize of 10); the row grows to it.
        if (prize->sizeThatFits({0, 0}).width > prize->bounds().width()) {
            prize->setNumberOfLines(0);
            prize->setLineBreakMode(pf::ui::LineBreakMode::WordWrapping);
            prize->setFrame({200, 8, w - 208, std::ceil(prize->sizeThatFits({w - 208, 0}).height)});
        }
        row->addSubview(prize);
        slideInOnce(slid_, row, static_cast<long>(i), w);
    }
}

void GreenTravelViewController::configSegmentView() {
    if (segmentView_) return;
    // The view first: loading it builds the control (viewDidLoad), which must not be built a second time here.
    if (!isViewLoaded()) (void)view();
    if (segmentView_) return;
    const double w = widthOf(*this);
    navigationCustomView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, kSegmentBar});
    navigationCustomView_->setBackgroundColor(themeColor());
    segmentView_ = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"公交抽奖", "绿色出行"},
                                                              pf::ui::Rect{32, 5, w - 64, 30});
    // The bar's items' colour (white on the themed bar): the chosen segment white, the other one the bar's colour.
    std::optional<pf::ui::Color> barTint;
    if (auto nav = navigationController()) barTint = nav->navigationBar()->style().tintColor;
    if (!barTint) barTint = pf::ui::NavigationBar::appearance().tintColor;
    segmentView_->setTintColor(barTint.value_or(pf::ui::Color::white()));
    segmentView_->setSelectedSegmentIndex(0);
    segmentView_->addAction(pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control& c) {
                                s.segmentViewValueChanged(static_cast<pf::ui::SegmentedControl&>(c));
                            }),
                            pf::ui::ValueChanged);
    navigationCustomView_->addSubview(segmentView_);
    view()->addSubview(navigationCustomView_);
}

void GreenTravelViewController::segmentViewValueChanged(pf::ui::SegmentedControl& control) {
    const long shown = control.selectedSegmentIndex();
    if (searchBar_) searchBar_->resignFirstResponder();
    if (rankingVC_) {
        rankingVC_->viewWillDisappear(false);
        rankingVC_->view()->removeFromSuperview();
        rankingVC_->removeFromParentViewController();
    }
    // The page's own rows are hidden while the ranking lies over them: nothing covered is offered to a finger or
    // read out with the screen.
    content_->setHidden(shown == 1);
    if (shown == 1) {
        rankingVC_ = routes().make<RankingViewController>({.fadedByMenu = navigationCustomView_});
        if (!rankingVC_) return;
        addChildViewController(rankingVC_);
        view()->addSubview(rankingVC_->view());
        layoutPage(*view());
        Animations::flipFromRightForView(view(), 0.6, false);
        // Shown at once when the page is on screen, so the ranking's list is asked for now (the page forwards its
        // own appearance otherwise).
        if (view()->window()) rankingVC_->viewDidAppear(false);
    } else {
        rankingVC_.reset();
        Animations::flipFromLeftForView(view(), 0.6, false);
    }
}

void GreenTravelViewController::selectSegmentLater(long index) {
    segmentSelection_ = pf::RunLoop::main().after(
        pf::Seconds(0.1),
        pf::weakly(this,
                   [index](GreenTravelViewController& screen) {
                       screen.configSegmentView();
                       screen.segmentView_->setSelectedSegmentIndex(index);
                       screen.segmentViewValueChanged(*screen.segmentView_);
                   }),
        "segment selection");
}

void GreenTravelViewController::requestList() {
    pf::env().get<PrizeHistory>().updateUserBusDrawData(pf::weakBind(this, &GreenTravelViewController::checkBindStatus));
    (void)call<BusDraw>(*this, {currentUserID()}, {}, [](GreenTravelViewController& self, const CallResult<BusDraw>& r) {
        if (!r) return;
        const DrawPage& page = r.value();
        if (page.avatar) TownpassPlartform::saveSetting(perUserKey(kAvatarPicKey), *page.avatar);
        if (page.trueName) self.userInfoLabel_->setText(*page.trueName);
        if (page.cardNo) self.userCardNoLabel_->setText(*page.cardNo);
        if (page.avatar || page.trueName || page.cardNo) self.checkBindStatus();
        if (page.months) TownpassPlartform::saveSetting(kBusDrawYMList, pf::Value(*page.months));
        if (page.winners) {
            self.dataArray_ = *page.winners;
            if (!self.dataArray_.empty())
                self.winnersHeading_->setText(
                    stringFromTimeIntervalStr(self.dataArray_.front().yearMonth, "yyyy年M月") + "中奖名单");
            self.reloadDetail();
        }
    });
}

void GreenTravelViewController::checkBindStatus() {
    if (!userInfoLabel_) return;
    // The screen's requests still run: the panel is drawn once they have come back.
    if (GXTitleLoading::isAnimating(*this)) {
        bindCheck_ = pf::RunLoop::main().after(pf::Seconds(1.0), pf::weakBind(this, &GreenTravelViewController::checkBindStatus),
                                               "card panel check");
        return;
    }
    bindCheck_ = {};
    awardStatusView_->setHidden(true);
    awardCountLabel_->setHidden(true);
    if (isLoginAlready()) {
        const std::string name = TownpassPlartform::setting(perUserKey(kTrueNameKey));
        const long prizes = pf::env().get<PrizeHistory>().count();
        userInfoLabel_->setText(name);
        // The greeting takes the panel's width unless the prize count stands at its right; the longer one, to a
        // user without prizes, in a smaller font so that it shows whole on a small screen.
        const double panel = userButton_->bounds().width();
        pf::ui::Rect info = userInfoLabel_->frame();
        info.size.width = prizes > 0 ? panel - 180 : panel - info.x() - 10;
        userInfoLabel_->setFrame(info);
        userInfoLabel_->setFont(pf::ui::Font::system(prizes > 0 ? 15 : 13));
        userCardNoLabel_->setText(TownpassPlartform::setting(perUserKey(kCardNoKey)));
        if (prizes > 0) {
            awardStatusView_->setHidden(false);
            awardCountLabel_->setHidden(false);
            awardCountLabel_->setTextColor(pf::ui::Color::white());
            awardCountLabel_->setText("已中奖" + std::to_string(prizes) + "次");
            userButton_->setBackgroundColor(pf::ui::Color::white());
            userInfoLabel_->setTextColor(pf::ui::Color::black());
            userCardNoLabel_->setTextColor(pf::ui::Color::black());
        } else {
            userInfoLabel_->setText("😥" + name + ",您还需要加油多多换乘哦！");
            userCardNoLabel_->setText(
                "白湾每月都有4783人获得换乘奖励，更有每月3个2000元大奖等您哦~！建议您多乘坐一下公共交通工具，不仅增加中奖"
                "几率，还可以为白湾的蓝天做一份贡献！");
            userButton_->setBackgroundColor(themeColor());
            userInfoLabel_->setTextColor(pf::ui::Color::white());
            userCardNoLabel_->setTextColor(colorWithHexString("#771e0e"));
        }
        // The long greeting to a user without prizes in a smaller font, so that it shows whole in the panel.
        userCardNoLabel_->setFont(pf::ui::Font::system(prizes > 0 ? 12 : 10));
        const std::string avatar = checkURLStringForString(TownpassPlartform::setting(perUserKey(kAvatarPicKey)));
        avatarImgView_->setImage(pf::ui::imageNamed("avatar"));
        if (!avatar.empty()) RetinaImage::setRetinaImageWithUrlString(avatarImgView_, avatar);
    } else {
        userInfoLabel_->setText("亲，");
        pf::ui::Rect info = userInfoLabel_->frame();
        info.size.width = userButton_->bounds().width() - 180;
        userInfoLabel_->setFrame(info);
        userInfoLabel_->setFont(pf::ui::Font::system(15));
        userInfoLabel_->setTextColor(pf::ui::Color::black());
        userCardNoLabel_->setText("您还没有登录！");
        userCardNoLabel_->setTextColor(pf::ui::Color::black());
        userButton_->setBackgroundColor(pf::ui::Color::white());
        awardCountLabel_->setHidden(false);
        awardCountLabel_->setTextColor(themeColor());
        awardCountLabel_->setText("您尚未中奖");
        avatarImgView_->setImage(pf::ui::imageNamed("avatar"));
    }
    placePanelTexts();
}

// The name (or the greeting) in the lines it takes, three at most, the card numbers (or the note) below it to the
// panel's foot: upright, a true name of twenty characters was cut in one line with the room for more below it.
void GreenTravelViewController::placePanelTexts() {
    const auto& measure = pf::ui::Label::textMeasurer();
    pf::ui::Rect info = userInfoLabel_->frame();
    const auto& font = userInfoLabel_->font();
    const double line = measure("国", font, 0, 1).height;
    const double needed = measure(userInfoLabel_->text(), font, info.width(), 0).height;
    const int lines = line > 0 ? std::clamp(static_cast<int>(std::ceil(needed / line - 0.01)), 1, 3) : 1;
    userInfoLabel_->setNumberOfLines(lines);
    info.size.height = lines > 1 ? std::max(22.0, lines * line) : 22;
    userInfoLabel_->setFrame(info);
    pf::ui::Rect card = userCardNoLabel_->frame();
    card.origin.y = info.maxY() + 2;
    card.size.height = std::max(0.0, 106 - card.y());
    userCardNoLabel_->setFrame(card);
}

void GreenTravelViewController::sharePressed() {
    if (searchBar_) searchBar_->resignFirstResponder();
    if (rankingVC_ && rankingVC_->view()->superview()) return rankingVC_->sharePressed();
    const bool counted = isLoginAlready() && !awardStatusView_->isHidden();
    shareDraw(counted ? pf::env().get<PrizeHistory>().count() : 0);
}

void GreenTravelViewController::rulePressed() { openWebPage(checkURLStringForString("s/sr.html")); }

void GreenTravelViewController::searchBarSearchButtonClicked() {
    // While a card's search is out, 搜索 again is not a search of the emptied bar (it showed 请输入正确卡号 over the
    // results that came back).
    if (awardsVC_ && awardsVC_->view()->superview() && awardsVC_->searching()) return;
    const std::string text = searchBar_->text();
    if (!isValidCardNumber(text)) {
        hideLoadingView();
        searchBarCancelButtonClicked();
        loadMessage("请输入正确卡号");
        return;
    }
    searchBarCancelButtonClicked();
    if (awardsVC_) awardsVC_->view()->removeFromSuperview();
    if (closeButton_) closeButton_->removeFromSuperview();
    awardsVC_ = routes().make<AwardViewController>({.searchOnly = true, .cardNo = text});
    if (!awardsVC_) return;
    const double w = widthOf(*this), h = heightOf(*this);
    awardsVC_->view()->setFrame({10, kSegmentBar + kSearchRow, w - 20, h - kSegmentBar - kSearchRow - 60});
    awardsVC_->view()->layer().shadow.opacity = 0.3;
    view()->addSubview(awardsVC_->view());
    // In the overlay's top corner, over the band of its first prize, clear of the search button.
    closeButton_ = std::make_shared<pf::ui::Button>(pf::ui::Rect{w - 66, kSegmentBar + kSearchRow + 3, 48, 30});
    closeButton_->setTitle("关闭");
    closeButton_->setTitleColor(themeColor());
    closeButton_->setBackgroundColor(pf::ui::Color::white());
    closeButton_->addAction(pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control&) { s.closePressed(); }));
    view()->addSubview(closeButton_);
    awardsVC_->searchWithText(text);
    Animations::zoomIn(awardsVC_->view(), 0.5f, false);
    Animations::zoomIn(closeButton_, 0.5f, false);
}

bool GreenTravelViewController::searchBarShouldBeginEditing() {
    barsHidden_ = true;
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, true);
    layoutPage(*view());
    searchBarTextDidChange();
    searchHistory_->reload();
    searchHistory_->setHidden(false);
    view()->bringSubviewToFront(searchHistory_);
    historyReload_ = pf::RunLoop::main().after(
        pf::Seconds(0.1), pf::weakly(this, [](GreenTravelViewController& s) { s.searchHistory_->reload(); }),
        "search history reload");
    return true;
}

void GreenTravelViewController::searchBarTextDidChange() {
    const bool cancels = barsHidden_ && searchBar_->text().empty();
    searchButton_->setTitle(cancels ? "取消" : "搜索");
}

void GreenTravelViewController::searchBarCancelButtonClicked() {
    searchBar_->setText("");
    hideLoadingView();
    searchBar_->resignFirstResponder();
    searchBarTextDidChange();
}

bool GreenTravelViewController::searchBarShouldEndEditing() {
    barsHidden_ = false;
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
    layoutPage(*view());
    searchBarTextDidChange();
    return true;
}

void GreenTravelViewController::searchBarTextDidEndEditing() {
    searchHistory_->setHidden(true);
    historyReload_ = {};
    // Editing that ends without a search leaves nothing typed behind.
    if (!searchBar_->text().empty()) searchBarCancelButtonClicked();
}

void GreenTravelViewController::closePressed() {
    if (!awardsVC_ || !awardsVC_->view()->superview()) return;
    overlayClose_ = pf::RunLoop::main().after(
        pf::Seconds(0.5),
        pf::weakly(this,
                   [](GreenTravelViewController& s) {
                       if (s.awardsVC_) s.awardsVC_->view()->removeFromSuperview();
                       if (s.closeButton_) s.closeButton_->removeFromSuperview();
                   }),
        "search overlay close");
}

// The search history's rows: each number searched (newest first) and the row that clears them, or the one row
// saying there is none, which does nothing.
void GreenTravelViewController::fillSearchHistory(DetailView& list) {
    const auto cards = searchedCards();
    const double w = list.width();
    auto line = [&](const std::string& title, long index, pf::ui::Color colour, pf::ui::TextAlignment alignment) {
        auto row = list.row("Search", 0);
        auto text = themeLabel("", {15, 12, w - 30, 20}, title, 15, colour);
        text->setTextAlignment(alignment);
        row->addSubview(text);
        if (index >= 0) {
            auto tap = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, w, 44});
            tap->setAccessibilityLabel(title);
            tap->addAction(pf::weakly(this, [index](GreenTravelViewController& s, pf::ui::Control&) {
                s.searchHistoryPressed(index);
            }));
            row->addSubview(tap);
        }
        row->addSubview(separatorLine("", {15, 43.5, w - 15, 0.5}, colorWithHexString("#dddddd")));
    };
    if (cards.empty()) return line("没有搜索历史", -1, pf::ui::Color::lightGray(), pf::ui::TextAlignment::Center);
    for (std::size_t i = 0; i < cards.size(); ++i)
        line(cards[i], static_cast<long>(i), pf::ui::Color::black(), pf::ui::TextAlignment::Left);
    line("清除搜索历史", static_cast<long>(cards.size()), themeColor(), pf::ui::TextAlignment::Center);
}

void GreenTravelViewController::searchHistoryPressed(long row) {
    const auto cards = searchedCards();
    if (cards.empty() || row < 0) return;
    if (row >= static_cast<long>(cards.size())) {
        TownpassPlartform::removeUserDefaultKey(kCardNumHistoryKey);
        searchHistory_->reload();
        return;
    }
    searchBar_->setText(cards[static_cast<std::size_t>(row)]);
    searchBar_->becomeFirstResponder();
    searchBarTextDidChange();
}

void GreenTravelViewController::swipeGestureHandler(pf::ui::SwipeDirection direction) {
    if (!segmentView_) return;
    const long shown = segmentView_->selectedSegmentIndex();
    if (direction == pf::ui::SwipeRight && shown == 1)
        segmentView_->setSelectedSegmentIndex(0);
    else if (direction == pf::ui::SwipeLeft && shown == 0)
        segmentView_->setSelectedSegmentIndex(1);
    else
        return;
    segmentViewValueChanged(*segmentView_);
}

void GreenTravelViewController::awardDetailPressed() {
    if (!isLoginAlready()) {
        push(pf::retained(this), Route{"SignIn", "LoginViewController"});
        return;
    }
    // With no prize won, the history is not opened, and the person is told why rather than met with nothing.
    if (pf::env().get<PrizeHistory>().count() == 0) return loadMessage(kNoRecordText);
    push<UserAwardDetialViewController>(pf::retained(this));
}

void GreenTravelViewController::winnersPressed() { push<AwardViewController>(pf::retained(this)); }

bool GreenTravelViewController::textFieldShouldBeginEditing(pf::ui::TextField& field) {
    return &field != searchBar_.get() || searchBarShouldBeginEditing();
}

bool GreenTravelViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    if (&field == searchBar_.get()) searchBarSearchButtonClicked();
    return false;
}

bool GreenTravelViewController::textFieldShouldEndEditing(pf::ui::TextField& field) {
    return &field != searchBar_.get() || searchBarShouldEndEditing();
}

void GreenTravelViewController::textFieldDidEndEditing(pf::ui::TextField& field) {
    if (&field == searchBar_.get() && searchHistory_) searchBarTextDidEndEditing();
}

void registerDrawScreens(Routes& routes) {
    routes.screen<RankingViewController>({"GreenTravel", "RankingViewController"});
    routes.screen<AwardViewController>({"GreenTravel", "AwardViewController"});
    routes.screen<UserAwardDetialViewController>({"HomePage", "UserAwardDetialViewController"});
}

}  // namespace Townpass::promotions

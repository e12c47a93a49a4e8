// The prize-draw page (the card panel, this month's winners, the card search, the share and the rules) and the
// green-mobility ranking laid over it, with its ring.
#include "app/promotions/DrawScreens.h"

#include <algorithm>
#include <cstdio>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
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
    return w > 0 ? w : 320;
}

double heightOf(pf::ui::ViewController& screen) {
    const double h = screen.view()->bounds().height();
    return h > 0 ? h : 480;
}

// Slides a row in from the right the first time its number is shown: 0.2 s + 0.05 s a row for the first five,
// 0.4 s for the others.
void slideInOnce(std::set<long>& slid, const pf::ui::TableViewCellPtr& cell, long row, double width) {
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
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 480});
    root->setBackgroundColor(pf::ui::Color::white());
    setView(root);
    auto table = attachTable(screenTable(), pf::retained(this));
    root->addSubview(table);
}

void RankingViewController::viewDidLoad() {
    const double w = widthOf(*this);
    circleChart = std::make_shared<QVCircleChart>(pf::ui::Rect{0, 10, w, 130}, 100, 0, false, true);
    circleChart->setBackgroundColor(pf::ui::Color::clear());
    circleChart->strokeColor = pf::ui::Color::rgb(0.467, 0.733, 0.196);
    circleChart->strokeChart();
    circleChart->labelColor = themeColor();
    view()->addSubview(circleChart);
    heading = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 150, w, 26});
    heading->setBackgroundColor(colorWithHexString("#F2F2F2"));
    heading->addSubview(themeLabel("", {20, 3, 80, 20}, "排名", 14, pf::ui::Color::darkGray()));
    heading->addSubview(themeLabel("", {110, 3, w - 130, 20}, "卡号", 14, pf::ui::Color::darkGray()));
    view()->addSubview(heading);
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
    menu = std::make_shared<pf::ui::DropDownMenu>(pf::ui::Rect{0, 0, std::min(280.0, w - 120), 44},
                                                  items.empty() ? "" : items.front(), items,
                                                  parent ? parent->view() : view());
    menu->setTitleFont(pf::ui::Font::boldSystem(14));
    menu->cellHeight = 50;
    menu->cellColor = themeColor();
    menu->cellSelectedColor = themeColor();
    menu->textColor = pf::ui::Color::white();
    menu->textFont = pf::ui::Font::system(15);
    menu->arrowGap = 8;
    menu->animationDuration = 0.5;
    menu->onWillShow = [faded = input_.fadedByMenu](double d) {
        if (auto bar = faded.lock()) pf::ui::animate(d, [bar] { bar->setAlpha(0); });
    };
    menu->onWillHide = [faded = input_.fadedByMenu](double d) {
        if (auto bar = faded.lock()) pf::ui::animate(d, [bar] { bar->setAlpha(1); });
    };
    menu->onChoose = pf::weakly(this, [cards](RankingViewController& self, std::size_t i) {
        if (i >= cards.size()) return;
        self.cardNum = cards[i];
        self.requestUserRankWithCardNumber(self.cardNum);
    });
    if (!cards.empty()) menu->onChoose(0);
    if (parent) parent->navigationItem().setTitleView(menu);
}

void RankingViewController::layoutInBounds() {
    const double w = widthOf(*this), h = heightOf(*this);
    circleChart->setFrame({0, 10, w, 130});
    circleChart->strokeChart();
    heading->setFrame({0, 150, w, 26});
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
        if (page == 0 && !self->cardNum.empty()) self->requestUserRankWithCardNumber(self->cardNum);
    });
}

void RankingViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    if (auto p = parentViewController(); p && menu && p->navigationItem().titleView() == menu)
        p->navigationItem().setTitleView(nullptr);
}

void RankingViewController::requestUserRankWithCardNumber(const std::string& cardNo) {
    if (cardNo.empty()) return;
    (void)call<GreenTravelSelf>(*this, {cardNo}, {}, [](RankingViewController& self, const CallResult<GreenTravelSelf>& r) {
        if (!r) return;
        self.myOrder = r.value().myOrder;
        if (!self.myOrder.empty()) {
            const RankShare share = rankShare(self.myOrder, r.value().myRatio);
            self.circleChart->shouldCount = true;
            self.circleChart->msg.clear();
            self.circleChart->current = share.current;
            self.circleChart->total = share.total;
        } else {
            self.circleChart->shouldCount = false;
            self.circleChart->msg = "尚未发现您的\n绿色出行信息";
        }
        self.circleChart->strokeChart();
        if (auto table = self.tableView()) table->reloadData();
    });
}

void RankingViewController::sharePressed() {
    const std::string link = shareLink("s/sd.html");
    shareContent(rankingShareText(myOrder, link), link, "bus_banner");
}

pf::ui::TableViewCellPtr RankingViewController::cellFor(pf::ui::TableView& table, const RankRow& row,
                                                       const pf::ui::IndexPath& ip) {
    auto cell = std::make_shared<ListCell>("greenTravelCell", 12);
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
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

void GreenTravelViewController::loadView() {
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 480});
    root->setBackgroundColor(colorWithHexString("#F2F2F2"));
    setView(root);
}

void GreenTravelViewController::viewDidLoad() {
    setTitle("公交换乘");
    const double w = widthOf(*this), h = heightOf(*this);
    configSegmentView();
    auto self = std::static_pointer_cast<GreenTravelViewController>(pf::retained(this));
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "分享", pf::weakly(this, [](GreenTravelViewController& s, pf::ui::BarButtonItem&) { s.sharePressed(); })));

    content = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 40, w, h - 40});
    view()->insertSubview(content, 0);
    searchBar = std::make_shared<pf::ui::TextField>(pf::ui::Rect{10, 6, w - 80, 32});
    searchBar->setPlaceholder("请输入卡号查询中奖记录");
    searchBar->setAccessibilityIdentifier("searchBar");
    searchBar->setBackgroundColor(pf::ui::Color::white());
    searchBar->setKeyboardType(pf::ui::KeyboardType::NumbersAndPunctuation);
    searchBar->setReturnKeyType(pf::ui::ReturnKeyType::Done);
    searchBar->setDelegate(self);
    content->addSubview(searchBar);
    auto search = std::make_shared<pf::ui::Button>(pf::ui::Rect{w - 64, 6, 54, 32});
    search->setTitle("搜索");
    search->setTitleColor(pf::ui::Color::white());
    search->setBackgroundColor(themeColor());
    search->addAction(pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control&) {
        s.searchCard(s.searchBar->text());
    }));
    content->addSubview(search);

    // The card panel.
    userButton = std::make_shared<pf::ui::View>(pf::ui::Rect{10, 46, w - 20, 112});
    userButton->setBackgroundColor(pf::ui::Color::white());
    content->addSubview(userButton);
    avatarImgView = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{10, 10, 56, 56});
    avatarImgView->setAccessibilityLabel("头像");
    avatarImgView->setClipsToBounds(true);
    avatarImgView->layer().cornerRadius = 28;
    userButton->addSubview(avatarImgView);
    userInfoLabel = themeLabel("", {76, 10, w - 200, 22}, "", 15, pf::ui::Color::black());
    userInfoLabel->setAccessibilityIdentifier("userInfoLabel");
    userButton->addSubview(userInfoLabel);
    userCardNoLabel = themeLabel("", {76, 34, w - 106, 72}, "", 12, pf::ui::Color::black());
    userCardNoLabel->setAccessibilityIdentifier("userCardNoLabel");
    userCardNoLabel->setNumberOfLines(0);
    userCardNoLabel->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
    userButton->addSubview(userCardNoLabel);
    awardStatusView = std::make_shared<pf::ui::View>(pf::ui::Rect{w - 120, 10, 90, 24});
    awardStatusView->setBackgroundColor(themeColor());
    awardStatusView->layer().cornerRadius = 6;
    userButton->addSubview(awardStatusView);
    awardCountLabel = themeLabel("", {0, 2, 90, 20}, "", 13, pf::ui::Color::white());
    awardCountLabel->setAccessibilityIdentifier("awardCountLabel");
    awardCountLabel->setTextAlignment(pf::ui::TextAlignment::Center);
    awardStatusView->addSubview(awardCountLabel);

    // The panel's buttons: the month's winners, the user's prizes, the rules.
    const double third = (w - 20) / 3;
    auto panelButton = [&](double x, const std::string& title, pf::ui::Control::Action action) {
        auto b = std::make_shared<pf::ui::Button>(pf::ui::Rect{10 + x, 164, third, 36});
        b->setTitle(title);
        b->setTitleColor(themeColor());
        b->setBackgroundColor(pf::ui::Color::white());
        b->addAction(std::move(action));
        content->addSubview(b);
        return b;
    };
    ymButton = panelButton(0, "中奖名单", pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control&) {
                               s.winnersPressed();
                           }));
    panelButton(third, "我的奖品", pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control&) {
                    s.awardDetailPressed();
                }));
    panelButton(2 * third, "活动规则",
                pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control&) { s.rulePressed(); }));

    winnersHeading = themeLabel("", {15, 206, w - 30, 20}, "本月中奖名单", 14, pf::ui::Color::darkGray());
    content->addSubview(winnersHeading);
    awardTableView = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 230, w, h - 40 - 230});
    awardTableView->setBackgroundColor(pf::ui::Color::white());
    awardTableView->setDataSource(self);
    awardTableView->setDelegate(self);
    content->addSubview(awardTableView);

    // The numbers searched before, over the page (and a search's prizes) while the search field is edited.
    searchHistoryTable = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 40 + 44, w, h - 40 - 44});
    searchHistoryTable->setAccessibilityIdentifier("searchHistory");
    searchHistoryTable->setBackgroundColor(pf::ui::Color::white());
    searchHistoryTable->setTableFooterView(std::make_shared<pf::ui::View>());
    searchHistoryTable->setDataSource(self);
    searchHistoryTable->setDelegate(self);
    searchHistoryTable->setHidden(true);
    view()->addSubview(searchHistoryTable);

    for (auto direction : {pf::ui::SwipeLeft, pf::ui::SwipeRight}) {
        auto swipe = std::make_shared<pf::ui::SwipeGestureRecognizer>(
            pf::weakly(this, [direction](GreenTravelViewController& s, pf::ui::GestureRecognizer&) {
                s.swipeGestureHandler(direction);
            }));
        swipe->direction = direction;
        view()->addGestureRecognizer(swipe);
    }
    checkBindStatus();
}

void GreenTravelViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    if (rankingVC && rankingVC->view()->superview()) rankingVC->viewDidAppear(false);
    requestList();
}

void GreenTravelViewController::configSegmentView() {
    if (segmentView) return;
    const double w = widthOf(*this);
    navigationCustomView = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, 40});
    navigationCustomView->setBackgroundColor(themeColor());
    segmentView = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"公交抽奖", "绿色出行"},
                                                             pf::ui::Rect{32, 5, w - 64, 30});
    // The bar's items' colour (white on the themed bar): the chosen segment white, the other one the bar's colour.
    std::optional<pf::ui::Color> barTint;
    if (auto nav = navigationController()) barTint = nav->navigationBar()->style().tintColor;
    if (!barTint) barTint = pf::ui::NavigationBar::appearance().tintColor;
    segmentView->setTintColor(barTint.value_or(pf::ui::Color::white()));
    segmentView->setSelectedSegmentIndex(0);
    segmentView->addAction(pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control& c) {
                               s.segmentViewValueChanged(static_cast<pf::ui::SegmentedControl&>(c));
                           }),
                           pf::ui::ValueChanged);
    navigationCustomView->addSubview(segmentView);
    view()->addSubview(navigationCustomView);
}

void GreenTravelViewController::segmentViewValueChanged(pf::ui::SegmentedControl& control) {
    shownSegment = control.selectedSegmentIndex();
    if (searchBar) searchBar->resignFirstResponder();
    if (rankingVC) {
        rankingVC->viewWillDisappear(false);
        rankingVC->view()->removeFromSuperview();
        rankingVC->removeFromParentViewController();
    }
    if (shownSegment == 1) {
        rankingVC = routes().make<RankingViewController>({.fadedByMenu = navigationCustomView});
        if (!rankingVC) return;
        addChildViewController(rankingVC);
        const double w = widthOf(*this), h = heightOf(*this);
        rankingVC->view()->setFrame({0, 40, w, h - 40});
        rankingVC->layoutInBounds();
        view()->addSubview(rankingVC->view());
        Animations::flipFromRightForView(view(), 0.6, false);
        // Shown at once when the page is on screen, so the ranking's list is asked for now (the page forwards its
        // own appearance otherwise).
        if (view()->window()) rankingVC->viewDidAppear(false);
    } else {
        rankingVC.reset();
        Animations::flipFromLeftForView(view(), 0.6, false);
    }
}

void GreenTravelViewController::selectSegmentLater(long index) {
    segmentSelection_ = pf::RunLoop::main().after(
        pf::Seconds(0.1),
        pf::weakly(this,
                   [index](GreenTravelViewController& screen) {
                       screen.configSegmentView();
                       screen.segmentView->setSelectedSegmentIndex(index);
                       screen.segmentViewValueChanged(*screen.segmentView);
                   }),
        "segment selection");
}

void GreenTravelViewController::requestList() {
    pf::env().get<PrizeHistory>().refresh(pf::weakBind(this, &GreenTravelViewController::checkBindStatus));
    (void)call<BusDraw>(*this, {currentUserID()}, {}, [](GreenTravelViewController& self, const CallResult<BusDraw>& r) {
        if (!r) return;
        const DrawPage& page = r.value();
        if (page.avatar) TownpassPlartform::saveSetting(perUserKey(kAvatarPicKey), *page.avatar);
        if (page.trueName) self.userInfoLabel->setText(*page.trueName);
        if (page.cardNo) self.userCardNoLabel->setText(*page.cardNo);
        if (page.avatar || page.trueName || page.cardNo) self.checkBindStatus();
        if (page.months) TownpassPlartform::saveSetting(kBusDrawYMList, pf::Value(*page.months));
        if (page.winners) {
            self.dataArray = *page.winners;
            self.awardTableView->reloadData();
        }
    });
}

void GreenTravelViewController::checkBindStatus() {
    if (!userInfoLabel) return;
    awardStatusView->setHidden(true);
    if (isLoginAlready()) {
        const std::string name = TownpassPlartform::setting(perUserKey(kTrueNameKey));
        const long prizes = pf::env().get<PrizeHistory>().count();
        userInfoLabel->setText(name);
        userCardNoLabel->setText(TownpassPlartform::setting(perUserKey(kCardNoKey)));
        if (prizes > 0) {
            awardStatusView->setHidden(false);
            awardCountLabel->setText("已中奖" + std::to_string(prizes) + "次");
            userButton->setBackgroundColor(pf::ui::Color::white());
            userInfoLabel->setTextColor(pf::ui::Color::black());
            userCardNoLabel->setTextColor(pf::ui::Color::black());
        } else {
            userInfoLabel->setText("😥" + name + ",您还需要加油多多换乘哦！");
            userCardNoLabel->setText(
                "白湾每月都有4783人获得换乘奖励，更有每月3个2000元大奖等您哦~！建议您多乘坐一下公共交通工具，不仅增加中奖"
                "几率，还可以为白湾的蓝天做一份贡献！");
            userButton->setBackgroundColor(themeColor());
            userInfoLabel->setTextColor(pf::ui::Color::white());
            userCardNoLabel->setTextColor(colorWithHexString("#771e0e"));
        }
        const std::string avatar = checkURLStringForString(TownpassPlartform::setting(perUserKey(kAvatarPicKey)));
        avatarImgView->setImage(pf::ui::imageNamed("avatar"));
        if (!avatar.empty()) RetinaImage::setRetinaImageWithUrlString(avatarImgView, avatar);
    } else {
        userInfoLabel->setText("亲，");
        userInfoLabel->setTextColor(pf::ui::Color::black());
        userCardNoLabel->setText("您还没有登录！");
        userCardNoLabel->setTextColor(pf::ui::Color::black());
        userButton->setBackgroundColor(pf::ui::Color::white());
        awardCountLabel->setText("您尚未中奖");
        avatarImgView->setImage(pf::ui::imageNamed("avatar"));
    }
}

void GreenTravelViewController::sharePressed() {
    if (searchBar) searchBar->resignFirstResponder();
    if (rankingVC && rankingVC->view()->superview()) return rankingVC->sharePressed();
    const bool counted = isLoginAlready() && !awardStatusView->isHidden();
    shareDraw(counted ? pf::env().get<PrizeHistory>().count() : 0);
}

void GreenTravelViewController::rulePressed() { openWebPage(checkURLStringForString("s/sr.html")); }

void GreenTravelViewController::searchCard(std::string text) {
    searchBar->resignFirstResponder();
    if (!isValidCardNumber(text)) {
        hideLoadingView();
        loadMessage("请输入正确卡号");
        return;
    }
    searchBar->setText("");
    if (awardsVC) awardsVC->view()->removeFromSuperview();
    if (closeButton) closeButton->removeFromSuperview();
    awardsVC = routes().make<AwardViewController>({.searchOnly = true, .cardNo = text});
    if (!awardsVC) return;
    const double w = widthOf(*this), h = heightOf(*this);
    awardsVC->view()->setFrame({10, 84, w - 20, h - 84 - 60});
    awardsVC->tableView->setFrame({0, 0, w - 20, h - 84 - 60});
    awardsVC->view()->layer().shadow.opacity = 0.3;
    view()->addSubview(awardsVC->view());
    closeButton = std::make_shared<pf::ui::Button>(pf::ui::Rect{w - 58, 48, 48, 31});
    closeButton->setTitle("关闭");
    closeButton->setTitleColor(themeColor());
    closeButton->setBackgroundColor(pf::ui::Color::white());
    closeButton->addAction(pf::weakly(this, [](GreenTravelViewController& s, pf::ui::Control&) { s.closePressed(); }));
    view()->addSubview(closeButton);
    awardsVC->searchWithText(text);
    Animations::zoomIn(awardsVC->view(), 0.5f, false);
    Animations::zoomIn(closeButton, 0.5f, false);
}

void GreenTravelViewController::closePressed() {
    if (!awardsVC || !awardsVC->view()->superview()) return;
    overlayClose_ = pf::RunLoop::main().after(
        pf::Seconds(0.5),
        pf::weakly(this,
                   [](GreenTravelViewController& s) {
                       if (s.awardsVC) s.awardsVC->view()->removeFromSuperview();
                       if (s.closeButton) s.closeButton->removeFromSuperview();
                   }),
        "search overlay close");
}

void GreenTravelViewController::searchHistoryPressed(long row) {
    const auto cards = searchedCards();
    if (cards.empty() || row < 0) return;
    if (row >= static_cast<long>(cards.size())) {
        TownpassPlartform::removeSetting(kCardNumHistoryKey);
        searchHistoryTable->reloadData();
        return;
    }
    searchBar->setText(cards[static_cast<std::size_t>(row)]);
    searchBar->becomeFirstResponder();
}

void GreenTravelViewController::swipeGestureHandler(pf::ui::SwipeDirection direction) {
    if (!segmentView) return;
    const long shown = segmentView->selectedSegmentIndex();
    if (direction == pf::ui::SwipeRight && shown == 1)
        segmentView->setSelectedSegmentIndex(0);
    else if (direction == pf::ui::SwipeLeft && shown == 0)
        segmentView->setSelectedSegmentIndex(1);
    else
        return;
    segmentViewValueChanged(*segmentView);
}

void GreenTravelViewController::awardDetailPressed() {
    if (!isLoginAlready()) {
        push(pf::retained(this), Route{"SignIn", "LoginViewController"});
        return;
    }
    if (pf::env().get<PrizeHistory>().count() == 0) return;
    push<UserAwardDetialViewController>(pf::retained(this));
}

void GreenTravelViewController::winnersPressed() { push<AwardViewController>(pf::retained(this)); }

long GreenTravelViewController::numberOfRows(pf::ui::TableView& table, long) {
    if (&table == searchHistoryTable.get()) {
        const auto cards = searchedCards();
        return cards.empty() ? 1 : static_cast<long>(cards.size()) + 1;
    }
    return dataArray.empty() ? 1 : static_cast<long>(dataArray.size());
}

std::optional<double> GreenTravelViewController::heightForRow(pf::ui::TableView& table, const pf::ui::IndexPath&) {
    return &table == searchHistoryTable.get() ? 44 : 36;
}

pf::ui::TableViewCellPtr GreenTravelViewController::cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    if (&table == searchHistoryTable.get()) {
        const auto cards = searchedCards();
        auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "Search");
        auto* label = cell->textLabel().get();
        if (cards.empty()) {
            label->setText("没有搜索历史");
            label->setTextAlignment(pf::ui::TextAlignment::Center);
            label->setTextColor(pf::ui::Color::lightGray());
            cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
        } else if (ip.row >= static_cast<long>(cards.size())) {
            label->setText("清除搜索历史");
            label->setTextAlignment(pf::ui::TextAlignment::Center);
            label->setTextColor(themeColor());
        } else if (ip.row >= 0) {
            label->setText(cards[static_cast<std::size_t>(ip.row)]);
        }
        return cell;
    }
    if (dataArray.empty() || ip.row < 0 || ip.row >= static_cast<long>(dataArray.size())) return placeholderCell(kNoRecordText);
    const TopWinner& r = dataArray[static_cast<std::size_t>(ip.row)];
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "topWinnerCell");
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto name = themeLabel("", {12, 8, 56, 20}, r.trueName.value_or("未绑定"), 13, pf::ui::Color::black());
    name->setTag(1);
    auto card = themeLabel("", {70, 8, 126, 20}, r.cardNo, 13, pf::ui::Color::darkGray());
    card->setTag(2);
    auto prize = themeLabel("", {200, 8, w - 208, 20}, r.awardName, 13, themeColor());
    prize->setTag(3);
    prize->setAdjustsFontSizeToFitWidth(true);
    for (const auto& l : {name, card, prize}) cell->contentView()->addSubview(l);
    winnersHeading->setText(stringFromTimeIntervalStr(r.yearMonth, "yyyy年M月") + "中奖名单");
    if (ip.row % 2 == 1) cell->contentView()->setBackgroundColor(colorWithHexString("#f6f6f6"));
    slideInOnce(slid_, cell, ip.row, w);
    return cell;
}

bool GreenTravelViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    // The return key closes the keyboard; "搜索" searches.
    field.resignFirstResponder();
    return false;
}

void GreenTravelViewController::textFieldDidBeginEditing(pf::ui::TextField& field) {
    if (&field != searchBar.get() || !searchHistoryTable) return;
    searchHistoryTable->reloadData();
    searchHistoryTable->setHidden(false);
    view()->bringSubviewToFront(searchHistoryTable);
}

void GreenTravelViewController::textFieldDidEndEditing(pf::ui::TextField& field) {
    if (&field == searchBar.get() && searchHistoryTable) searchHistoryTable->setHidden(true);
}

void GreenTravelViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    if (&table != searchHistoryTable.get()) return;
    table.deselectRow(ip, false);
    searchHistoryPressed(ip.row);
}

void registerDrawScreens(Routes& routes) {
    routes.screen<RankingViewController>({"GreenTravel", "RankingViewController"});
    routes.screen<AwardViewController>({"GreenTravel", "AwardViewController"});
    routes.screen<UserAwardDetialViewController>({"HomePage", "UserAwardDetialViewController"});
}

}  // namespace Townpass::promotions

// The winners of a month (a row per prize grade with its cards, page by page; the month picker; the card search)
// and the user's prize history by month.
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/promotions/DrawScreens.h"
#include "app/promotions/PrizeHistory.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"

namespace Townpass::promotions {
namespace {

constexpr double kHeaderHeight = 40;  // the chosen month, above the list
constexpr double kBandHeight = 36;    // a grade's or a month's band over its lines
constexpr double kLineHeight = 44;    // a card's or a prize's line

// A grade's or a month's band on `row`, `width` wide: light grey, its texts placed by the caller.
std::shared_ptr<pf::ui::View> band(pf::ui::View& row, double width) {
    auto header = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width, kBandHeight});
    header->setBackgroundColor(colorWithHexString("#F2F2F2"));
    row.addSubview(header);
    return header;
}

// A prize's name on its grade's band, whose one line it keeps: its font as large as the line takes it whole, down to
// 10 points (a prize of two things runs longer than the line at the band's 15).
void shrinkToFit(pf::ui::Label& label) {
    for (double size = label.font().size; size > 10 && label.sizeThatFits({0, 0}).width > label.bounds().width();)
        label.setFont(pf::ui::Font::system(size -= 0.5));
}

// A prize's name that its one line does not hold goes on in lines under it, the label as high as they are; the lines
// break between words, so that a figure stays whole ("100元" is never split into "10" and "0元").
void wrapLines(pf::ui::Label& label) {
    const pf::ui::Rect f = label.frame();
    if (label.sizeThatFits({0, 0}).width <= f.width()) return;
    label.setNumberOfLines(0);
    label.setLineBreakMode(pf::ui::LineBreakMode::WordWrapping);
    label.setFrame({f.x(), f.y(), f.width(), std::ceil(label.sizeThatFits({f.width(), 0}).height)});
}

// The lines under a band: `texts` one a line, in `colour`, each from its left margin, a hairline between them; a text
// its line does not hold (a card's prize, searched) goes on in lines under it, its line as high as they need.
void lines(pf::ui::View& row, double width, const std::vector<std::string>& texts, pf::ui::Color colour) {
    double y = kBandHeight;
    for (const auto& text : texts) {
        auto line = themeLabel("", {20, y + 12, width - 40, 20}, text, 15, colour);
        wrapLines(*line);
        row.addSubview(line);
        const double height = std::max(kLineHeight, line->frame().height() + 24);
        row.addSubview(separatorLine("", {15, y + height - 0.5, width - 15, 0.5}, colorWithHexString("#dddddd")));
        y += height;
    }
}

}  // namespace

// ---- the winners

void AwardViewController::loadView() {
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(pf::ui::Color::white());
    setView(root);
    auto table = attachTable(screenTable(), pf::retained(this));
    table->setAccessibilityIdentifier("winners");
    table->setSeparatorStyle(pf::ui::SeparatorStyle::None);
    table->setTableFooterView(std::make_shared<pf::ui::View>());
    root->addSubview(table);
}

void AwardViewController::viewDidLoad() {
    setTitle("中奖名单");
    const double w = view()->bounds().width(), h = view()->bounds().height();
    list().setEndsOnEmptyPage();
    // A later page's grades fold into those shown: one row per grade, its cards in the order they came.
    list().setJoin([](std::vector<PrizeEntry>& rows, std::vector<PrizeEntry> page) {
        rows = mergeGradeGroups(std::move(rows), page);
    });
    if (input_.searchOnly) {
        // Laid over the prize-draw page: the card's prizes only, with nothing to pull.
        tableView()->setRefreshHeader(nullptr);
        tableView()->setRefreshFooter(nullptr);
        tableView()->setFrame({0, 0, w, h});
        return;
    }
    headerView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, kHeaderHeight});
    headerView_->setBackgroundColor(colorWithHexString("#F2F2F2"));
    headerView_->addSubview(themeLabel("headerLabel", {15, 10, 80, 20}, "中奖时间", 15, pf::ui::Color::darkGray()));
    monthLabel_ = themeLabel("monthLabel", {95, 10, w - 180, 20}, "", 17, pf::ui::Color::black());
    monthLabel_->setFont(pf::ui::Font::boldSystem(17));
    headerView_->addSubview(monthLabel_);
    auto cover = std::make_shared<pf::ui::Button>(pf::ui::Rect{w - 85, 5, 75, 30});
    cover->setTitle("选择月份");
    cover->setTitleColor(themeColor());
    cover->addAction(pf::weakly(this, [](AwardViewController& s, pf::ui::Control&) { s.yMPressed(); }));
    headerView_->addSubview(cover);
    view()->addSubview(headerView_);
    tableView()->setFrame({0, kHeaderHeight, w, h - kHeaderHeight});
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "搜索", pf::weakly(this, [](AwardViewController& s, pf::ui::BarButtonItem&) {
            if (s.searchShown())
                s.searchWithText(s.searchField_->text());
            else
                s.showSearchView();
        })));
}

std::optional<EmptyTableContent> AwardViewController::emptyTableContent() {
    return EmptyTableContent{.text = kNoRecordText};
}

void AwardViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    if (input_.searchOnly) return;
    monthArray_ = storedDrawMonths();
    if (monthArray_.empty()) return;
    monthLabel_->setText(drawMonthTitle(monthArray_.front().yearMonth));
    monthID_ = monthArray_.front().id;
}

void AwardViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    if (input_.searchOnly || searchShown()) return;
    restartList();
}

void AwardViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    if (searchView_) hideSearchView();
}

void AwardViewController::restartList() {
    list().show([weak = pf::weakOf(this)](long page, PagedList<PrizeEntry>::Completion done) {
        auto self = weak.lock();
        if (!self) return done(pf::makeError("the winners have gone"));
        self->requestDrawListData(page, std::move(done));
    });
}

// The month's page `page`; a page that does not arrive stays the next one to ask for, an empty page is the last.
void AwardViewController::requestDrawListData(long page, PagedList<PrizeEntry>::Completion done) {
    (void)call<BusGradeItem>(*this, {std::to_string(page), monthIDText(monthID_)}, {},
                             [done](AwardViewController& self, const CallResult<BusGradeItem>& r) {
                                 // A refused page is the last too: it ends the list as an empty one.
                                 if (!r && r.error().replied()) return done(std::vector<PrizeEntry>{});
                                 done(pageFrom(r));
                                 // A month just chosen shows from its top.
                                 if (self.newMonth_ && !self.rows().empty()) {
                                     self.tableView()->scrollToRow({0, 0}, true);
                                     self.newMonth_ = false;
                                 }
                             });
}

void AwardViewController::yMPressed() {
    if (monthArray_.empty()) return;
    std::vector<std::string> titles;
    for (const auto& m : monthArray_) titles.push_back(drawMonthTitle(m.yearMonth));
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        "中奖时间", "取消", std::nullopt, titles,
        pf::weakly(this, [](AwardViewController& s, pf::ui::ActionSheet& sheet, long index) {
            if (index == sheet.cancelButtonIndex()) return;
            s.chooseMonth(index);
        }));
    sheet->showInView(view());
}

void AwardViewController::chooseMonth(long index) {
    if (index < 0 || index >= static_cast<long>(monthArray_.size())) return;
    monthLabel_->setText(drawMonthTitle(monthArray_[static_cast<std::size_t>(index)].yearMonth));
    monthID_ = monthArray_[static_cast<std::size_t>(index)].id;
    newMonth_ = true;
    monthRequest_ = pf::RunLoop::main().after(pf::Seconds(0.1), pf::weakBind(this, &AwardViewController::restartList),
                                              "month's winners");
}

void AwardViewController::showSearchView() {
    if (searchView_) return;
    const double w = view()->bounds().width();
    headerView_->setHidden(true);
    searchView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, kHeaderHeight + 4});
    searchView_->setBackgroundColor(pf::ui::Color::white());
    searchField_ = std::make_shared<pf::ui::TextField>(pf::ui::Rect{20, 6, w - 80, 32});
    searchField_->setPlaceholder("输入完整卡号进行查询");
    searchField_->setKeyboardType(pf::ui::KeyboardType::NumbersAndPunctuation);
    searchField_->setReturnKeyType(pf::ui::ReturnKeyType::Search);
    searchField_->setDelegate(pf::retained(this));
    searchView_->addSubview(searchField_);
    auto cancel = std::make_shared<pf::ui::Button>(pf::ui::Rect{w - 50, 0, 40, 44});
    cancel->setTitle("取消");
    cancel->setTitleColor(themeColor());
    cancel->addAction(pf::weakly(this, [](AwardViewController& s, pf::ui::Control&) { s.searchDonePressed(); }));
    searchView_->addSubview(cancel);
    view()->addSubview(searchView_);
    // Nothing pages while the panel shows (the pulls end at once), and what shows stays until a search brings more.
    Rows shown = rows();
    list().show({});
    list().setRows(std::move(shown));
    // A card's prizes are not pulled again: the pulls come back with the month's list.
    tableView()->setRefreshHeader(nullptr);
    tableView()->setRefreshFooter(nullptr);
    searchField_->becomeFirstResponder();
}

void AwardViewController::searchDonePressed() { hideSearchView(); }

void AwardViewController::hideSearchView() {
    if (!searchView_) return;
    searchField_->resignFirstResponder();
    searchView_->removeFromSuperview();
    searchView_.reset();
    searchField_.reset();
    headerView_->setHidden(false);
    attachPulls(*tableView(), list(), Paging::Pages);
    restartList();
}

void AwardViewController::searchWithText(std::string text) {
    if (searching_) return;  // one search at a time: a second tap is not a second search
    if (searchField_) searchField_->resignFirstResponder();
    if (!isValidCardNumber(text)) {
        loadMessage("请输入正确卡号");
        hideLoadingView();
        return;
    }
    rememberSearchedCard(text);
    showLoadingView("正在搜索，请稍候...");
    searching_ = true;
    // The card's prizes replace what shows when they arrive; a search that brings no answer (a failure, or a reply
    // without a list) leaves the entries shown, and one that comes back after the panel has closed is not shown.
    (void)call<BusSearchByCard>(*this, {text}, {}, [](AwardViewController& self, const CallResult<BusSearchByCard>& r) {
        self.searching_ = false;
        hideLoadingView();
        if (!r || !r.value() || !(self.input_.searchOnly || self.searchShown())) return;
        self.list().setRows(*r.value());
    });
}

bool AwardViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    searchWithText(field.text());
    return false;
}

// A grade: its band (grade, number of winners, prize) over its cards. A card's prize (a search's): its band with
// the month over one line with the grade and the prize.
pf::ui::TableViewCellPtr AwardViewController::cellFor(pf::ui::TableView& table, const PrizeEntry& e,
                                                      const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>("BusDrawCell", 0);
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    auto& row = *cell->contentView();
    auto header = band(row, w);
    if (e.isRecord()) {
        auto month = themeLabel("", {20, 8, 163, 20}, drawMonthTitle(e.time), 15, pf::ui::Color::black());
        month->setAdjustsFontSizeToFitWidth(true);
        header->addSubview(month);
        lines(row, w, {e.awardGrade + "  " + e.awardName}, pf::ui::Color::black());
        return cell;
    }
    header->addSubview(themeLabel("", {20, 8, 52, 20}, e.awardGrade, 15, themeColor()));
    auto count = themeLabel("", {65, 8, 60, 20}, e.itemNum + "名", 15, themeColor());
    count->setTextAlignment(pf::ui::TextAlignment::Center);
    count->setAdjustsFontSizeToFitWidth(true);
    header->addSubview(count);
    auto prize = themeLabel("", {135, 8, w - 150, 20}, e.awardName, 15, themeColor());
    prize->setAdjustsFontSizeToFitWidth(true);
    shrinkToFit(*prize);  // (it was cut short upright)
    header->addSubview(prize);
    lines(row, w, e.cards, pf::ui::Color::black());
    return cell;
}

// ---- the prize history

void UserAwardDetialViewController::loadView() {
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    root->setBackgroundColor(pf::ui::Color::white());
    setView(root);
    setTitle("我的奖品");
    const double w = root->bounds().width(), h = root->bounds().height();
    auto header = std::make_shared<LayoutView>(pf::ui::Rect{0, 0, w, 90});
    header->setBackgroundColor(themeColor());
    userImgView_ = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{15, 15, 60, 60});
    userImgView_->setAccessibilityLabel("头像");
    userImgView_->setClipsToBounds(true);
    userImgView_->layer().cornerRadius = 30;
    header->addSubview(userImgView_);
    nameLabel_ = themeLabel("nameLabel", {88, 12, w - 100, 22}, "", 16, pf::ui::Color::white());
    cardNoLabel_ = themeLabel("cardNoLabel", {88, 36, w - 100, 20}, "", 14, pf::ui::Color::white());
    awardCountLabel_ = themeLabel("awardCountLabel", {88, 58, w - 100, 20}, "", 14, pf::ui::Color::white());
    for (const auto& l : {nameLabel_, cardNoLabel_, awardCountLabel_}) header->addSubview(l);
    // The texts beside the picture run to the header's right margin at whatever width it has: turned, a true name
    // of twenty characters shows whole (it kept the upright width, cut with half the header empty beside it).
    header->setLayout([labels = std::vector{nameLabel_, cardNoLabel_, awardCountLabel_}](pf::ui::View& v) {
        for (const auto& l : labels) {
            pf::ui::Rect f = l->frame();
            f.size.width = v.bounds().width() - 100;
            l->setFrame(f);
        }
    });
    root->addSubview(header);
    auto rows = attachDetail(screenDetail(), pf::retained(this));
    rows->setFrame({0, 90, w, h - 90});
    root->addSubview(rows);
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "分享", pf::weakly(this, [](UserAwardDetialViewController& s, pf::ui::BarButtonItem&) { s.sharePressed(); })));
}

void UserAwardDetialViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    header_ = pf::RunLoop::main().after(pf::Seconds(0), pf::weakBind(this, &UserAwardDetialViewController::fillHeader),
                                        "prize history header");
    // The history is the signed-in user's only: nobody else's prizes are listed.
    std::map<std::string, std::vector<Win>> months;
    if (isLoginAlready())
        for (const auto& record : pf::env().get<PrizeHistory>().userBusDrawHistoryArray())
            months[drawMonthTitle(record.time)].push_back({record.cards.empty() ? "" : record.cards.front(),
                                                           record.awardName});
    months_.assign(months.begin(), months.end());  // ascending by the title's text, which is the months' order
    reloadDetail();
}

void UserAwardDetialViewController::fillHeader() {
    shownWins_ = 0;
    if (isLoginAlready()) {
        nameLabel_->setText(TownpassPlartform::setting(perUserKey(kTrueNameKey)));
        cardNoLabel_->setText(TownpassPlartform::setting(perUserKey(kCardNoKey)));
        shownWins_ = pf::env().get<PrizeHistory>().count();
        awardCountLabel_->setText(shownWins_ > 0 ? "您已中奖" + std::to_string(shownWins_) + "次" : "您尚未中奖");
        userImgView_->setImage(pf::ui::imageNamed("avatar"));
        const std::string avatar = checkURLStringForString(TownpassPlartform::setting(perUserKey(kAvatarPicKey)));
        if (!avatar.empty()) RetinaImage::setRetinaImageWithUrlString(userImgView_, avatar);
    } else {
        nameLabel_->setText("亲，");
        cardNoLabel_->setText("您还没有登录！");
        awardCountLabel_->setText("您尚未中奖");
        userImgView_->setImage(pf::ui::imageNamed("avatar"));
    }
}

void UserAwardDetialViewController::sharePressed() { shareDraw(shownWins_); }

// A band per month with its wins under it (card and prize), then how to collect the prizes; or the one notice.
void UserAwardDetialViewController::fillDetail(DetailView& detail) {
    const double w = detail.width();
    if (months_.empty()) {
        auto none = themeLabel("empty", {0, 12, w, 20}, kNoRecordText, 14, pf::ui::Color::lightGray());
        none->setTextAlignment(pf::ui::TextAlignment::Center);
        detail.row("noRecord", 12)->addSubview(none);
        return;
    }
    for (const auto& [title, wins] : months_) {
        detail.section("AwardDetailHeaderCell", title)->setTextColor(pf::ui::Color::black());
        for (const Win& win : wins) {
            auto row = detail.row("AwardDetailCell", 0);
            row->addSubview(themeLabel("", {20, 12, 170, 20}, win.cardNum, 15, pf::ui::Color::black()));
            auto prize = themeLabel("", {195, 12, w - 210, 20}, win.awardName, 15, themeColor());
            prize->setAdjustsFontSizeToFitWidth(true);
            wrapLines(*prize);
            row->addSubview(prize);
            // The row as high as the prize's lines (it stayed one line high, the prize cut short upright).
            const double height = std::max(kLineHeight, prize->frame().maxY() + 12);
            row->addSubview(separatorLine("", {15, height - 0.5, w - 15, 0.5}, colorWithHexString("#dddddd")));
        }
    }
    auto footer = detail.row("AwardDetailFooterCell", 10);
    footer->addSubview(themeLabel("", {15, 10, w - 30, 18}, "领奖说明", 14, pf::ui::Color::black()));
    auto notice = themeLabel("", {15, 28, w - 30, 33}, "请凭身份证和卡号到附近网点领取，有效期12个月，过期视为放弃。", 11,
                             pf::ui::Color::darkGray());
    notice->setNumberOfLines(2);
    notice->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
    footer->addSubview(notice);
}

}  // namespace Townpass::promotions

// The winners of a month (by prize grade, page by page; the month picker; the card search) and the user's prize
// history by month.
#include <algorithm>
#include <map>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/promotions/DrawScreens.h"
#include "app/promotions/PrizeHistory.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"

namespace Townpass::promotions {
namespace {

constexpr double kHeaderHeight = 40;

std::shared_ptr<pf::ui::View> sectionHeader() {
    auto header = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 36});
    header->setBackgroundColor(colorWithHexString("#F2F2F2"));
    return header;
}

}  // namespace

// ---- the winners

void AwardViewController::loadView() {
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 480});
    root->setBackgroundColor(pf::ui::Color::white());
    setView(root);
    tableView = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, kHeaderHeight, 320, 480 - kHeaderHeight});
    auto self = std::static_pointer_cast<AwardViewController>(pf::retained(this));
    tableView->setDataSource(self);
    tableView->setDelegate(self);
    tableView->setTableFooterView(std::make_shared<pf::ui::View>());
    root->addSubview(tableView);
}

void AwardViewController::viewDidLoad() {
    setTitle("中奖名单");
    const double w = view()->bounds().width(), h = view()->bounds().height();
    headerView = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, kHeaderHeight});
    headerView->setBackgroundColor(colorWithHexString("#F2F2F2"));
    headerLabel = themeLabel("", {15, 10, 80, 20}, "中奖时间", 15, pf::ui::Color::darkGray());
    headerView->addSubview(headerLabel);
    monthLabel = themeLabel("", {95, 10, w - 180, 20}, "", 17, pf::ui::Color::black());
    monthLabel->setFont(pf::ui::Font::boldSystem(17));
    headerView->addSubview(monthLabel);
    auto cover = std::make_shared<pf::ui::Button>(pf::ui::Rect{w - 85, 5, 75, 30});
    cover->setTitle("选择月份");
    cover->setTitleColor(themeColor());
    cover->addAction(pf::weakly(this, [](AwardViewController& s, pf::ui::Control&) { s.yMPressed(); }));
    headerView->addSubview(cover);
    view()->addSubview(headerView);
    tableView->setFrame({0, kHeaderHeight, w, h - kHeaderHeight});
    if (searchOnly) {
        headerView->setHidden(true);
        tableView->setFrame({0, 0, w, h});
        return;
    }
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "搜索", pf::weakly(this, [](AwardViewController& s, pf::ui::BarButtonItem&) {
            if (s.searchShown())
                s.searchWithText(s.searchField->text());
            else
                s.showSearchView();
        })));
    pages_.setEndsOnEmptyPage();
    attachPulls(*tableView, pages_, Paging::Pages);
    pages_.setOnChange(pf::weakly(this, [](AwardViewController& s) {
        endPulls(*s.tableView, s.pages_);
        if (s.searchShown()) return;  // the card's prizes stay
        s.dataArray = mergeGradeGroups({}, s.pages_.rows());
        s.tableView->setSeparatorStyle(s.dataArray.empty() ? pf::ui::SeparatorStyle::None
                                                           : pf::ui::SeparatorStyle::SingleLine);
        s.tableView->reloadData();
        if (s.newMonth_ && !s.dataArray.empty()) {
            s.tableView->scrollToRow({0, 0}, true);
            s.newMonth_ = false;
        }
    }));
}

void AwardViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    if (searchOnly) return;
    dataArray.clear();
    tableView->reloadData();
    monthArray = storedDrawMonths();
    if (monthArray.empty()) return;
    monthLabel->setText(drawMonthTitle(monthArray.front().yearMonth));
    monthID = monthArray.front().id;
}

void AwardViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    if (searchOnly) return;
    restartList();
}

void AwardViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    if (searchView) hideSearchView();
}

void AwardViewController::restartList() {
    dataArray.clear();
    // The month's first page; a page that does not arrive stays the next one to ask for, an empty page is the last.
    pages_.show([weak = pf::weakOf(this)](long page, PagedList<PrizeEntry>::Completion done) {
        auto self = weak.lock();
        if (!self) return done(pf::makeError("the winners have gone"));
        (void)call<BusGradeItem>(*self, {std::to_string(page), monthIDText(self->monthID)}, {},
                                 [done](AwardViewController&, const CallResult<BusGradeItem>& r) {
                                     // A refused page is the last too: it ends the list as an empty one.
                                     if (!r && r.error().replied()) return done(std::vector<PrizeEntry>{});
                                     done(pageFrom(r));
                                 });
    });
}

void AwardViewController::requestDrawListData() {
    if (!searchShown()) pages_.loadMore();
}

void AwardViewController::yMPressed() {
    if (monthArray.empty()) return;
    std::vector<std::string> titles;
    for (const auto& m : monthArray) titles.push_back(drawMonthTitle(m.yearMonth));
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        "中奖时间", "取消", std::nullopt, titles,
        pf::weakly(this, [](AwardViewController& s, pf::ui::ActionSheet& sheet, long index) {
            if (index == sheet.cancelButtonIndex()) return;
            s.chooseMonth(index);
        }));
    sheet->showInView(view());
}

void AwardViewController::chooseMonth(long index) {
    if (index < 0 || index >= static_cast<long>(monthArray.size())) return;
    monthLabel->setText(drawMonthTitle(monthArray[static_cast<std::size_t>(index)].yearMonth));
    monthID = monthArray[static_cast<std::size_t>(index)].id;
    newMonth_ = true;
    monthRequest_ = pf::RunLoop::main().after(pf::Seconds(0.1), pf::weakBind(this, &AwardViewController::restartList),
                                              "month's winners");
}

void AwardViewController::showSearchView() {
    if (searchView) return;
    const double w = view()->bounds().width();
    headerView->setHidden(true);
    searchView = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, 44});
    searchView->setBackgroundColor(pf::ui::Color::white());
    searchField = std::make_shared<pf::ui::TextField>(pf::ui::Rect{20, 6, w - 80, 32});
    searchField->setPlaceholder("输入完整卡号进行查询");
    searchField->setKeyboardType(pf::ui::KeyboardType::NumbersAndPunctuation);
    searchField->setReturnKeyType(pf::ui::ReturnKeyType::Search);
    searchField->setDelegate(std::static_pointer_cast<AwardViewController>(pf::retained(this)));
    searchView->addSubview(searchField);
    auto cancel = std::make_shared<pf::ui::Button>(pf::ui::Rect{w - 50, 0, 40, 44});
    cancel->setTitle("取消");
    cancel->setTitleColor(themeColor());
    cancel->addAction(pf::weakly(this, [](AwardViewController& s, pf::ui::Control&) { s.hideSearchView(); }));
    searchView->addSubview(cancel);
    view()->addSubview(searchView);
    pages_.show({});  // nothing to page while a card's prizes show: the pulls end at once
    dataArray.clear();
    tableView->reloadData();
    searchField->becomeFirstResponder();
}

void AwardViewController::hideSearchView() {
    if (!searchView) return;
    searchField->resignFirstResponder();
    searchView->removeFromSuperview();
    searchView.reset();
    searchField.reset();
    headerView->setHidden(false);
    tableView->reloadData();
    restartList();
}

void AwardViewController::searchWithText(std::string text) {
    if (searchField) searchField->resignFirstResponder();
    if (!isValidCardNumber(text)) {
        loadMessage("请输入正确卡号");
        hideLoadingView();
        return;
    }
    rememberSearchedCard(text);
    showLoadingView("正在搜索，请稍候...");
    (void)call<BusSearchByCard>(*this, {text}, {}, [](AwardViewController& s, const CallResult<BusSearchByCard>& r) {
        hideLoadingView();
        if (!r || !r.value()) return;
        s.dataArray = *r.value();
        s.tableView->reloadData();
    });
}

bool AwardViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    searchWithText(field.text());
    return false;
}

long AwardViewController::numberOfSections(pf::ui::TableView&) {
    return dataArray.empty() ? 1 : static_cast<long>(dataArray.size());
}

long AwardViewController::numberOfRows(pf::ui::TableView&, long section) {
    if (dataArray.empty()) return 1;
    if (section < 0 || section >= static_cast<long>(dataArray.size())) return 0;
    return static_cast<long>(dataArray[static_cast<std::size_t>(section)].cards.size());
}

std::optional<double> AwardViewController::heightForHeader(pf::ui::TableView&, long) {
    return dataArray.empty() ? 0 : 37;
}

pf::ui::ViewPtr AwardViewController::viewForHeader(pf::ui::TableView&, long section) {
    if (section < 0 || section >= static_cast<long>(dataArray.size())) return nullptr;
    const PrizeEntry& e = dataArray[static_cast<std::size_t>(section)];
    auto header = sectionHeader();
    if (e.isRecord()) {
        auto month = themeLabel("", {20, 8, 163, 20}, drawMonthTitle(e.time), 15, pf::ui::Color::black());
        month->setAdjustsFontSizeToFitWidth(true);
        header->addSubview(month);
        return header;
    }
    header->addSubview(themeLabel("", {20, 8, 52, 20}, e.awardGrade, 15, themeColor()));
    auto count = themeLabel("", {65, 8, 60, 20}, e.itemNum + "名", 15, themeColor());
    count->setTextAlignment(pf::ui::TextAlignment::Center);
    count->setAdjustsFontSizeToFitWidth(true);
    header->addSubview(count);
    auto prize = themeLabel("", {135, 8, 160, 20}, e.awardName, 15, themeColor());
    prize->setAdjustsFontSizeToFitWidth(true);
    header->addSubview(prize);
    return header;
}

pf::ui::TableViewCellPtr AwardViewController::cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    if (dataArray.empty() || ip.section < 0 || ip.section >= static_cast<long>(dataArray.size())) return placeholderCell(kNoRecordText);
    const PrizeEntry& e = dataArray[static_cast<std::size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= static_cast<long>(e.cards.size())) return placeholderCell(kNoRecordText);
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "BusDrawCell");
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    std::string text = e.cards[static_cast<std::size_t>(ip.row)];
    if ((searchShown() || searchOnly) && e.isRecord()) text = e.awardGrade + "  " + e.awardName;
    auto label = themeLabel("", {20, 12, w - 40, 20}, text, 15, pf::ui::Color::black());
    label->setTag(2);
    cell->contentView()->addSubview(label);
    return cell;
}

// ---- the prize history

void UserAwardDetialViewController::loadView() {
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 480});
    root->setBackgroundColor(pf::ui::Color::white());
    setView(root);
    setTitle("我的奖品");
    const double w = root->bounds().width(), h = root->bounds().height();
    auto header = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, 90});
    header->setBackgroundColor(themeColor());
    userImgView = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{15, 15, 60, 60});
    userImgView->setAccessibilityLabel("头像");
    userImgView->setClipsToBounds(true);
    userImgView->layer().cornerRadius = 30;
    header->addSubview(userImgView);
    nameLabel = themeLabel("", {88, 12, w - 100, 22}, "", 16, pf::ui::Color::white());
    cardNoLabel = themeLabel("", {88, 36, w - 100, 20}, "", 14, pf::ui::Color::white());
    awardCountLabel = themeLabel("", {88, 58, w - 100, 20}, "", 14, pf::ui::Color::white());
    for (const auto& l : {nameLabel, cardNoLabel, awardCountLabel}) header->addSubview(l);
    root->addSubview(header);
    tableView = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 90, w, h - 90});
    auto self = std::static_pointer_cast<UserAwardDetialViewController>(pf::retained(this));
    tableView->setDataSource(self);
    tableView->setDelegate(self);
    root->addSubview(tableView);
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
        for (const auto& record : pf::env().get<PrizeHistory>().records())
            months[drawMonthTitle(record.time)].push_back({record.cards.empty() ? "" : record.cards.front(),
                                                           record.awardName});
    dataArray.clear();
    dataDict.clear();
    for (auto& [title, wins] : months) {  // ascending by the title's text, which is the months' order
        dataArray.push_back(title);
        dataDict.emplace_back(title, std::move(wins));
    }
    tableView->setSeparatorStyle(dataArray.empty() ? pf::ui::SeparatorStyle::None : pf::ui::SeparatorStyle::SingleLine);
    tableView->reloadData();
}

void UserAwardDetialViewController::fillHeader() {
    shownWins_ = 0;
    if (isLoginAlready()) {
        nameLabel->setText(TownpassPlartform::setting(perUserKey(kTrueNameKey)));
        cardNoLabel->setText(TownpassPlartform::setting(perUserKey(kCardNoKey)));
        shownWins_ = pf::env().get<PrizeHistory>().count();
        awardCountLabel->setText(shownWins_ > 0 ? "您已中奖" + std::to_string(shownWins_) + "次" : "您尚未中奖");
        userImgView->setImage(pf::ui::imageNamed("avatar"));
        const std::string avatar = checkURLStringForString(TownpassPlartform::setting(perUserKey(kAvatarPicKey)));
        if (!avatar.empty()) RetinaImage::setRetinaImageWithUrlString(userImgView, avatar);
    } else {
        nameLabel->setText("亲，");
        cardNoLabel->setText("您还没有登录！");
        awardCountLabel->setText("您尚未中奖");
        userImgView->setImage(pf::ui::imageNamed("avatar"));
    }
}

void UserAwardDetialViewController::sharePressed() { shareDraw(shownWins_); }

long UserAwardDetialViewController::numberOfSections(pf::ui::TableView&) {
    return dataArray.empty() ? 1 : static_cast<long>(dataArray.size());
}

long UserAwardDetialViewController::numberOfRows(pf::ui::TableView&, long section) {
    if (dataDict.empty()) return 1;
    if (section < 0 || section >= static_cast<long>(dataDict.size())) return 0;
    return static_cast<long>(dataDict[static_cast<std::size_t>(section)].second.size());
}

std::optional<double> UserAwardDetialViewController::heightForHeader(pf::ui::TableView&, long) {
    return dataArray.empty() ? 0 : 37;
}

std::optional<double> UserAwardDetialViewController::heightForFooter(pf::ui::TableView&, long section) {
    return !dataArray.empty() && section == static_cast<long>(dataArray.size()) - 1 ? 54 : 0;
}

pf::ui::ViewPtr UserAwardDetialViewController::viewForHeader(pf::ui::TableView&, long section) {
    if (section < 0 || section >= static_cast<long>(dataArray.size())) return nullptr;
    auto header = sectionHeader();
    auto title = themeLabel("", {20, 8, 200, 20}, dataArray[static_cast<std::size_t>(section)], 15, pf::ui::Color::black());
    title->setTag(1);
    header->addSubview(title);
    return header;
}

pf::ui::ViewPtr UserAwardDetialViewController::viewForFooter(pf::ui::TableView& table, long section) {
    if (dataArray.empty() || section != static_cast<long>(dataArray.size()) - 1) return nullptr;
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    auto footer = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, w, 54});
    footer->addSubview(themeLabel("", {15, 4, w - 30, 18}, "领奖说明", 14, pf::ui::Color::black()));
    auto detail = themeLabel("", {15, 21, w - 30, 33}, "请凭身份证和卡号到附近网点领取，有效期12个月，过期视为放弃。", 11,
                            pf::ui::Color::darkGray());
    detail->setNumberOfLines(2);
    detail->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
    footer->addSubview(detail);
    return footer;
}

pf::ui::TableViewCellPtr UserAwardDetialViewController::cellForRow(pf::ui::TableView& table,
                                                                  const pf::ui::IndexPath& ip) {
    if (dataDict.empty() || ip.section < 0 || ip.section >= static_cast<long>(dataDict.size())) return placeholderCell(kNoRecordText);
    const auto& wins = dataDict[static_cast<std::size_t>(ip.section)].second;
    if (ip.row < 0 || ip.row >= static_cast<long>(wins.size())) return placeholderCell(kNoRecordText);
    const Win& win = wins[static_cast<std::size_t>(ip.row)];
    const double w = table.bounds().width() > 0 ? table.bounds().width() : 320;
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "AwardDetailCell");
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto card = themeLabel("", {20, 12, 170, 20}, win.cardNum, 15, pf::ui::Color::black());
    card->setTag(1);
    auto prize = themeLabel("", {195, 12, w - 210, 20}, win.awardName, 15, themeColor());
    prize->setTag(2);
    prize->setAdjustsFontSizeToFitWidth(true);
    cell->contentView()->addSubview(card);
    cell->contentView()->addSubview(prize);
    return cell;
}

}  // namespace Townpass::promotions

// A card's transaction records, page by page, of the e-purse or of the account.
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

// Shown by viewForFooter() under the rows, as long as there are no more than kNoteRecordLimit of
// them.
constexpr const char* kRecordsNote = "仅显示最近一个月内最后十笔交易记录";
constexpr std::size_t kNoteRecordLimit = 10;
// The records' table begins below the list types (40 points) and the card's row.
constexpr double kRecordsTableTop = 104;

// The disclosure arrow of a record row: a grey chevron pointing right, 8 by 13 points.
pf::ui::Image disclosureArrow() {
    auto canvas = pf::gfx::Canvas::create({8, 13}, 2);
    // Without a canvas the rows simply carry an empty image.
    if (!canvas) return {};
    pf::gfx::Path chevron;
    // The points keep 1.5 from the edges because the stroke is 2 wide and reaches 1 point beyond
    // them: it covers 0.5 to 7.5 across and 0.5 to 12.5 down, so the round ends are not clipped in
    // the 8 by 13 image.
    chevron.moveTo({1.5, 1.5}).lineTo({6.5, 6.5}).lineTo({1.5, 11.5});
    canvas->stroke(chevron, {0.78, 0.78, 0.8, 1},
                   {.width = 2, .cap = pf::gfx::LineCap::Round, .join = pf::gfx::LineJoin::Round});
    return pf::ui::imageWithPixels(canvas->makeImage(), "recordArrow");
}

}  // namespace

TradeRecordCell::TradeRecordCell() : ListCell("TradeRecordCell") {
    // The column creates and names the views; the frames that count are those layOut() sets at the
    // end of the constructor.
    Column column(contentView(), 0);
    tradeTypeLabel_ = column.label("tradeTypeLabel");
    dateLabel_ = column.label("dateLabel");
    tradeAddressLabel_ = column.label("tradeAddressLabel");
    tradeMoneyLabel_ = column.label("tradeMoneyLabel");
    noAddressTradeMoneyLabel_ = column.label("noAddressTradeMoneyLabel");
    arrowImage_ = column.add(std::make_shared<pf::ui::ImageView>(), "arrowImage", 10);
    arrowImage_->setImage(disclosureArrow());
    dateLabel_->setFont(pf::ui::Font::system(13));
    dateLabel_->setTextColor(pf::ui::Color::gray());
    for (const auto& amount : {tradeMoneyLabel_, noAddressTradeMoneyLabel_})
        amount->setTextAlignment(pf::ui::TextAlignment::Right);
    // A first layout by the screen's width, until layoutSubviews() knows the width of the row
    // itself.
    layOut(pf::ui::Application::shared().screenSize().width);
}

// Two lines in the row's 64 points: the type and the place above the date, the amount at the right before the
// arrow.
void TradeRecordCell::layOut(double w) {
    tradeTypeLabel_->setFrame({15, 12, 44, 20});
    dateLabel_->setFrame({15, 36, w - 150, 18});
    // At a width of 375 the place runs from 62 to 245, the amount from 247 to 342 and the arrow
    // from 352 to 360. A change to one of these offsets has to be carried to its neighbours.
    tradeAddressLabel_->setFrame({62, 12, w - 62 - 130, 20});
    // Both amount labels share one frame, which works because show() hides one of them.
    for (const auto& amount : {tradeMoneyLabel_, noAddressTradeMoneyLabel_}) amount->setFrame({w - 128, 12, 95, 20});
    arrowImage_->setFrame({w - 23, 25, 8, 13});
}

void TradeRecordCell::layoutSubviews() {
    ListCell::layoutSubviews();
    // A row not yet given a width keeps its earlier frames; with w = 0 the widths computed from it
    // would be negative.
    if (const double w = contentView()->bounds().width(); w > 0) layOut(w);
}

// Fills the cell from one record. The amount goes to tradeMoneyLabel_ when the record has a place
// and to noAddressTradeMoneyLabel_ when it has none; the other label is emptied and hidden, so the
// amount never appears twice.
void TradeRecordCell::show(const TradeRecord& record) {
    const auto type = leadingInteger(record.tradeType);
    // A type that is neither 1 nor 2 leaves the label blank, and the row still shows its date and
    // amount.
    tradeTypeLabel_->setText(type == 1 ? "消费" : type == 2 ? "充值" : "");
    dateLabel_->setText(record.tradeTime);
    const bool hasPlace = !record.tradeUnit.empty();
    tradeAddressLabel_->setText(hasPlace ? record.tradeUnit : "");
    tradeMoneyLabel_->setText(hasPlace ? record.tradeMoney : "");
    noAddressTradeMoneyLabel_->setText(hasPlace ? "" : record.tradeMoney);
    tradeAddressLabel_->setHidden(!hasPlace);
    tradeMoneyLabel_->setHidden(!hasPlace);
    noAddressTradeMoneyLabel_->setHidden(hasPlace);
    arrowImage_->setHidden(false);
}

std::optional<EmptyTableContent> TradeRecordViewController::emptyTableContent() {
    return EmptyTableContent{.text = "亲,仅支持查询一个月内最后10笔交易记录哦！"};
}

void TradeRecordViewController::loadView() {
    // The list types and the card above the table, which begins 104 points down: the empty list's placeholder
    // lies within the table, below them.
    const auto screen = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{{0, 0}, screen});
    root->setBackgroundColor(pf::ui::Color::white());
    recordsHeader_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, screen.width, kRecordsTableTop});
    root->addSubview(recordsHeader_);
    root->addSubview(attachTable(screenTable(), pf::retained(this)));
    // Runs with the root's current bounds, so header and table follow a change of size. The screen
    // is held weakly, since it owns the root that keeps this function.
    root->setLayout(pf::weakly(this, [](TradeRecordViewController& self, pf::ui::View& v) {
        const pf::ui::Rect b = v.bounds();
        self.recordsHeader_->setFrame({0, 0, b.width(), kRecordsTableTop});
        // A root 600 high leaves 496 for the table; one lower than the header gives 0 and not a
        // negative height.
        self.tableView()->setFrame({0, kRecordsTableTop, b.width(), std::max(0.0, b.height() - kRecordsTableTop)});
    }));
    setView(root);
}

void TradeRecordViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("交易记录");
    auto header = recordsHeader_;
    Column column(header, 0);
    optionView_ = column.add(GXOptionMenu::create(), "optionView", 40);
    // The list types' strip spans the screen, its two tabs each half of it: the menu keeps tabs that fill its strip
    // filling it whenever its width changes (the handset turned).
    optionView_->setFrame({0, 0, header->bounds().width(), 40});
    auto cardRow = column.labelWithChoice("cardNoLabel", "sepLabel", "changeCardButton", "切换卡片",
                                          pf::weakBind(this, &TradeRecordViewController::changeCard));
    cardNoLabel_ = cardRow.label;
    sepLabel_ = cardRow.separator;
    changeCardButton_ = cardRow.button;
    // Opened from the card's own view, the screen stays with that card: the button and its
    // separator are both hidden.
    changeCardButton_->setHidden(input_.isFromMyCardView);
    sepLabel_->setHidden(input_.isFromMyCardView);
    // The sender has to carry a TradeRecord, as didSelect() passes it; with anything else there is
    // no input for the detail screen. The record is copied into the input.
    segue<TradeRecordDetailViewController>(
        *this, "goToRecordDetail",
        [](const pf::ui::SegueSender& sender) -> std::optional<TradeRecordDetailViewController::Input> {
            const auto* record = sender.as<TradeRecord>();
            if (!record) return std::nullopt;
            return TradeRecordDetailViewController::Input{*record};
        });
    // The leisure card's visit record page, handed nothing (the identifier ends in two blanks).
    registerSegue(kLeisureVisitRecordSegue, SegueFactory([]() -> pf::ui::ViewControllerPtr {
                      return routes().make(Route{"Townpass", "LeisureCardRecordDetailViewController"}, std::any());
                  }));

    // Has to follow the strip's setFrame() above, because the tab width is computed from that
    // frame, and precede the selection below, because it installs the callback that the selection
    // reports to.
    orderTypeInfoUpdated();
    tableView()->setClipsToBounds(true);  // the refresh header above the rows lies outside it
    // This selection leads through topOptionChosen() to the first showRecords(), unless the reload
    // has already reported the same choice.
    optionView_->selectTopOptionWithIndex(listType_);
}

void TradeRecordViewController::orderTypeInfoUpdated() {
    optionView_->setTopArray({"电子钱包", "鸿储"});
    optionView_->setHideTopRightButton(true);
    // Half of the strip for each of the two tabs, 187.5 points of 375. Another tab in
    // setTopArray() would need another divisor.
    optionView_->setOptionWidth(optionView_->frame().width() / 2);
    optionView_->setOptionHeight(40);
    optionView_->setOptionSpecing(0);
    optionView_->setClickEnabled(true);
    optionView_->setTriggerTopBlock(
        pf::weakly(this, [](TradeRecordViewController& self, const std::string&, long index) { self.topOptionChosen(index); }),
        [](const pf::Array&, const std::vector<long>&, const std::vector<std::string>&) {});
    optionView_->reloadData();
}

void TradeRecordViewController::topOptionChosen(long index) {
    // The menu tells its choice when it is reloaded and again when it is selected: one list asked for a choice.
    if (index == listType_ && !shownCard_.empty() && shownCard_ == cardNumber_) return;
    // With tab 0 and card A, the first report finds shownCard_ empty and loads; a second report of
    // 0 is dropped. Tab 1, or tab 0 after a change of card, loads again. listType_ is set first
    // because showRecords() derives the query type from it.
    listType_ = index;
    showRecords();
}

void TradeRecordViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    cardNoLabel_->setText(cardNumber_);
    // The card changed since the list was last asked for: showRecords() starts a new list, and
    // returning here keeps refresh() from asking for page 1 a second time.
    if (shownCard_ != cardNumber_) return showRecords();
    // Each return reloads page 1; the first appearance's page 1 is the one the list type's choice asked for.
    if (appeared_) refresh();
    appeared_ = true;
}

// Starts the list anew for the present card and list type. The loader keeps its own copies of
// both, so later pages are asked for the same card and type as page 1, even if the members have
// changed meanwhile. Tab 0 asks with query type "1", tab 1 with "2".
void TradeRecordViewController::showRecords() {
    // Noted before the request goes out, so that a repeated report of the same tab is dropped
    // while the answer is still awaited.
    shownCard_ = cardNumber_;
    list().show([weak = pf::weakOf(this), card = cardNumber_, queryType = std::string(listType_ == 0 ? "1" : "2")](
                    long page, PagedList<TradeRecord>::Completion done) {
        auto self = weak.lock();
        // When the screen is gone no request is made and `done` is not called.
        if (!self) return;
        call<TradeLogQuery>(*self, {.cardNo = card, .queryType = queryType, .pageNo = page}, {},
                            [done](TradeRecordViewController&, CallResult<TradeLogQuery> records) {
                                // Successes and failures alike go through pageFrom(), so the list
                                // hears of a failed page too.
                                done(pageFrom(std::move(records)));
                            });
    });
}

pf::ui::TableViewCellPtr TradeRecordViewController::cellFor(pf::ui::TableView&, const TradeRecord& record,
                                                            const pf::ui::IndexPath&) {
    // A new cell for each row, so nothing of another record can linger in it.
    auto cell = std::make_shared<TradeRecordCell>();
    cell->show(record);
    return cell;
}

std::optional<double> TradeRecordViewController::heightForFooter(pf::ui::TableView&, long) {
    // Must agree with viewForFooter(): practically no height where that gives no view, and the 30
    // points of its label where it does.
    return rows().empty() ? 0.0001 : 30.0;
}

pf::ui::ViewPtr TradeRecordViewController::viewForFooter(pf::ui::TableView&, long) {
    if (rows().empty()) return nullptr;
    const double width = pf::ui::Application::shared().screenSize().width;
    auto footer = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width, 30});
    auto note = std::make_shared<pf::ui::Label>(pf::ui::Rect{0, 0, width, 30});
    note->setAccessibilityIdentifier("recordsNote");
    note->setFont(pf::ui::Font::system(13));
    note->setTextColor(colorWithHexString("9E9E9E"));
    note->setTextAlignment(pf::ui::TextAlignment::Center);
    // With 10 rows the note shows; with 11 its text is empty, but the footer keeps its 30 points.
    note->setText(rows().size() <= kNoteRecordLimit ? kRecordsNote : "");
    footer->addSubview(note);
    return footer;
}

void TradeRecordViewController::didSelect(pf::ui::TableView& table, const TradeRecord& record, const pf::ui::IndexPath& ip) {
    // Deselected before the transition, so the row is not still highlighted on return.
    table.deselectRow(ip, true);
    (void)performSegueWithIdentifier("goToRecordDetail", pf::ui::SegueSender(record));
}

// Opens the card choice with the index chosen last. The handler stores the new number before
// showRecords(), which reads it, and sets the label itself, as only viewWillAppear() does so
// otherwise. Choosing the same card again also reloads the list.
void TradeRecordViewController::changeCard() {
    chooseCard(selectedCardIndex_, pf::weakly(this, [](TradeRecordViewController& self, long index, const UserCardRecord& card) {
                   self.selectedCardIndex_ = index;
                   self.cardNumber_ = card.cardNo;
                   self.cardNoLabel_->setText(card.cardNo);
                   self.showRecords();
               }));
}

}  // namespace Townpass::account_cards

/*
 * Builds the screens where a user looks up balances, reads transaction records, changes the
 * account password, and adds, renames or deletes cards. The cached card list is the state they
 * share: My cards and the card list keep it as a raw array, turn entries into records with
 * cardRecords, and ask for a new list when they appear while logged in. A screen that opens
 * another one for a given card sets the number and flags on it before the push, because the new
 * screen reads them while it loads or appears. Balance, record, password and rename requests go
 * out through call<> with the screen that receives the answer. After an accepted deletion the
 * saved main card number is rewritten from the cards that are left.
 */
#include "app/account_cards/CardScreens.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/Theme.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/CardCache.h"
#include "app/account_cards/PersonalCentre.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/ui/gestures.h"
#include "platform/ui/overlays.h"

namespace Townpass::account_cards {
namespace {

// Doubles as the sign that the account balance has not been asked for: the balance screen starts
// its button with this title and puts it back when another card is chosen.
constexpr const char* kAccountPrompt = "点击查询 >";
constexpr const char* kAccountDescription =
    "鸿储为电子钱包的后台账户，充值金额不写入卡内。若需对电子钱包充值，请使用支持NFC功能的手机并选择电子钱包充值，或使用自助设备"
    "将鸿储金额圈存至电子钱包内。";
constexpr const char* kRecordsNote = "仅显示最近一个月内最后十笔交易记录";
// The footer note is shown up to and including this many rows: with 10 records it appears, with 11
// the footer stays but its text is empty.
constexpr std::size_t kNoteRecordLimit = 10;

// The card choice of the balance and record screens: the cached cards' numbers in a string picker.
void chooseCard(long initial, std::function<void(long index, const UserCardRecord& card)> chosen) {
    // Without a cached array there is nothing to choose from, so no picker opens and `chosen` is
    // not called.
    const pf::Value cached = cachedCardValue();
    if (!cached.isArray()) return;
    // The records are copied into the picker's callback below, so an index always refers to the
    // same list the numbers were taken from, even if the cache is replaced while the picker is
    // open.
    const auto cards = cardRecords(cached);
    std::vector<std::string> numbers;
    for (const auto& card : cards) numbers.push_back(card.cardNo);
    pf::ui::StringPickerSheet::show(
        "请选择一个卡号", numbers, initial,
        [cards, chosen = std::move(chosen)](long index, const std::string&) {
            // The sign is tested before the cast to size_t; a negative index would otherwise turn
            // into a huge unsigned number.
            if (index >= 0 && static_cast<std::size_t>(index) < cards.size()) chosen(index, cards[static_cast<std::size_t>(index)]);
        },
        [] { pf::log("Block Picker Canceled"); });
}

// Gives nullptr in two cases that callers handle alike: the storyboard could not make the screen,
// or it made one of a class other than T.
template <class T>
std::shared_ptr<T> instantiate(const std::string& storyboard, const std::string& identifier) {
    auto made = pf::ui::Storyboard::instantiate(storyboard, identifier);
    return made ? std::dynamic_pointer_cast<T>(made.value()) : nullptr;
}

// The screen's return, `delay` seconds from now; the screen keeps the task.
[[nodiscard]] pf::ScheduledTask popLater(const pf::ui::ViewControllerPtr& screen, double delay) {
    // Bound weakly, so the waiting task does not keep the screen alive; a screen that is gone, or
    // has no navigation controller by then, is not popped.
    return pf::RunLoop::main().after(pf::Seconds(delay), pf::weakly(screen, [](pf::ui::ViewController& self) {
                                         if (auto nav = self.navigationController()) nav->popViewController(true);
                                     }),
                                     "pop");
}

pf::ui::TableViewCellPtr textCell(const std::string& text, const std::string& detail = {}) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Value1);
    cell->textLabel()->setText(text);
    cell->detailTextLabel()->setText(detail);
    return cell;
}

}  // namespace

// ---- balance inquiry

void InquiryBalanceViewController::loadView() {
    // The labels and buttons are made here because viewDidLoad and viewWillAppear write to them
    // without checking for null. The two lookups differ: the wallet balance is requested on
    // appearing, the account balance only after its button is pressed and a password is given.
    ViewController::loadView();
    Column column(view());
    nameLabel = column.label("nameLabel");
    cardLabel = column.label("cardLabel");
    sepLabel = column.label("sepLabel", "|");
    changeCardButton = column.button("changeCardButton", "切换卡片", pf::weakBind(this, &InquiryBalanceViewController::changeCard));
    eWalletBalanceLabel = column.label("eWalletBalanceLabel");
    eWalletBalanceTimeLabel = column.label("eWalletBalanceTimeLabel");
    accountDescLabel = column.button("accountDescLabel", "鸿储",
                                     pf::weakBind(this, &InquiryBalanceViewController::showProyAccDescription));
    accountBalanceButton = column.button("accountBalanceButton", kAccountPrompt,
                                         pf::weakBind(this, &InquiryBalanceViewController::requestProyAccBalance));
}

void InquiryBalanceViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("余额查询");
    // Name and number are copied to the labels once, so whoever opens the screen must set them
    // before its view loads. Later changes go through changeCard, which writes both labels itself.
    nameLabel->setText(name);
    cardLabel->setText(cardNo);
    accountDescLabel->setTitleColor(themeColor());
}

void InquiryBalanceViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // A screen opened from My cards is tied to the card it was given, so the switch button and the
    // separator beside it disappear together.
    changeCardButton->setHidden(isFromMyCardsView);
    sepLabel->setHidden(isFromMyCardsView);
    // Asked on each appearance, not just on loading, so coming back to the screen fetches the
    // wallet balance again.
    requestBalance();
}

void InquiryBalanceViewController::requestBalance() {
    // The number is copied for the callback, because `cardNo` may have changed by the time the
    // answer arrives. Query type 1 is the electronic wallet and goes out with an empty password;
    // queryAccount sends type 2 with the password the user typed.
    const std::string asked = cardNo;
    (void)call<BalanceQuery>(*this, {asked, 1, ""}, {}, [asked](InquiryBalanceViewController& self,
                                                                const CallResult<BalanceQuery>& answer) {
        // A late answer for a card chosen earlier does not show under the card now on screen.
        if (!answer || asked != self.cardNo) return;
        // Both the success flag and a balance are needed. A success without a balance falls
        // through to the message branch, and with no message either the labels keep what they
        // showed.
        if (answer->succeeded() && answer->balance) {
            self.eWalletBalanceLabel->setText(*answer->balance);
            // Keeps the first ten UTF-16 units of the time: for text that starts with a four-digit
            // year, two-digit month and two-digit day with separators, that is 4+1+2+1+2 = 10, the
            // day without the clock time. A missing time leaves just the prefix.
            self.eWalletBalanceTimeLabel->setText("截止 " + pf::text::utf16Prefix(answer->quyTime.value_or(""), 10));
        } else if (answer->resultMsg && !answer->resultMsg->empty()) {
            showToastWithMessage(pf::retained(&self), *answer->resultMsg);
        }
    });
}

void InquiryBalanceViewController::requestProyAccBalance() {
    auto field = loadTextAlert("请输入鸿储密码", "取消", {}, "确定",
                               pf::weakly(this, [](InquiryBalanceViewController& self, const std::string& password) {
                                   // An empty entry ends here with a message: queryAccount is not
                                   // reached, so no request goes out and the user has to press the
                                   // balance button again.
                                   if (password.empty()) return loadMessage("密码不可以为空！");
                                   self.queryAccount(password);
                               }));
    // The alert may give no field back, hence the test; when there is one, what is typed into it
    // is masked.
    if (field) field->setSecureTextEntry(true);
}

void InquiryBalanceViewController::queryAccount(const std::string& password) {
    // Same guard as in requestBalance: the answer counts only if the card it was asked for is
    // still the one on screen. Otherwise the account balance of the earlier card would appear
    // under the new card's number.
    const std::string asked = cardNo;
    (void)call<BalanceQuery>(*this, {asked, 2, password}, {}, [asked](InquiryBalanceViewController& self,
                                                                      const CallResult<BalanceQuery>& answer) {
        if (!answer || asked != self.cardNo) return;
        if (answer->succeeded() && answer->balance) {
            self.accountBalanceButton->setTitle(*answer->balance);
            // Once the amount has replaced the prompt the button acts as a plain label, so the
            // password is not asked for again. changeCard makes it pressable again for the next
            // card.
            self.accountBalanceButton->setUserInteractionEnabled(false);
        } else if (answer->resultMsg && !answer->resultMsg->empty()) {
            showToastWithMessage(pf::retained(&self), *answer->resultMsg);
        }
    });
}

void InquiryBalanceViewController::showProyAccDescription() { loadMessage(kAccountDescription, "鸿储", "我知道了", {}); }

void InquiryBalanceViewController::changeCard() {
    // Runs when the picker reports a choice. The index is kept so that the next picker opens at
    // the card chosen last.
    chooseCard(selectedCardIndex, pf::weakly(this, [](InquiryBalanceViewController& self, long index, const UserCardRecord& card) {
                   self.selectedCardIndex = index;
                   // Must be set before requestBalance below, which copies it as the card being
                   // asked about. From this line on, answers still under way for the previous card
                   // no longer match and are dropped.
                   self.cardNo = card.cardNo;
                   self.name = card.alias;
                   self.nameLabel->setText(self.name);
                   self.cardLabel->setText(self.cardNo);
                   // The account amount belonged to the previous card and was opened with its
                   // password, so the button returns to the prompt and accepts presses again.
                   self.accountBalanceButton->setTitle(std::string(kAccountPrompt));
                   self.accountBalanceButton->setUserInteractionEnabled(true);
                   // Cleared before the request, so that the old card's balance does not stand
                   // under the new number while the answer is awaited or if it fails.
                   self.eWalletBalanceLabel->setText("");
                   self.requestBalance();
               }));
}

// ---- transaction records

TradeRecordCell::TradeRecordCell() : ListCell("TradeRecordCell") {
    // The column creates and adds the subviews; the frames set afterwards give the positions that
    // count. From left to right the top line holds the type at 15 to 75, the place at 80 to 210
    // and the amount at 210 to 295, with the arrow at 300 to 310.
    Column column(contentView(), 0);
    tradeTypeLabel = column.label("tradeTypeLabel");
    dateLabel = column.label("dateLabel");
    tradeAddressLabel = column.label("tradeAddressLabel");
    tradeMoneyLabel = column.label("tradeMoneyLabel");
    noAddressTradeMoneyLabel = column.label("noAddressTradeMoneyLabel");
    arrowImage = column.add(std::make_shared<pf::ui::ImageView>(), "arrowImage", 10);
    // Two lines a record: its type and place above its date, the amount on the right.
    tradeTypeLabel->setFrame({15, 8, 60, 20});
    dateLabel->setFrame({15, 32, 180, 18});
    tradeAddressLabel->setFrame({80, 8, 130, 20});
    // Both amount labels get the same frame on purpose: show() hides one of them, so the amount
    // sits in the same spot whether or not the record has a place.
    for (const auto& amount : {tradeMoneyLabel, noAddressTradeMoneyLabel}) {
        amount->setFrame({210, 8, 85, 20});
        amount->setTextAlignment(pf::ui::TextAlignment::Right);
    }
    arrowImage->setFrame({300, 22, 10, 14});
}

void TradeRecordCell::show(const TradeRecord& record) {
    // The type arrives as text and is compared by its leading integer: 1 is a purchase, 2 a
    // top-up, and anything else leaves the type label blank.
    const auto type = leadingInteger(record.tradeType);
    tradeTypeLabel->setText(type == 1 ? "消费" : type == 2 ? "充值" : "");
    dateLabel->setText(record.tradeTime);
    // The place decides which amount label is used. A record with a place fills tradeMoneyLabel
    // and hides the other; a record with an empty tradeUnit hides the place and shows its amount
    // in noAddressTradeMoneyLabel. The unused labels are emptied as well as hidden.
    const bool hasPlace = !record.tradeUnit.empty();
    tradeAddressLabel->setText(hasPlace ? record.tradeUnit : "");
    tradeMoneyLabel->setText(hasPlace ? record.tradeMoney : "");
    noAddressTradeMoneyLabel->setText(hasPlace ? "" : record.tradeMoney);
    tradeAddressLabel->setHidden(!hasPlace);
    tradeMoneyLabel->setHidden(!hasPlace);
    noAddressTradeMoneyLabel->setHidden(hasPlace);
    arrowImage->setHidden(false);
}

std::optional<EmptyTableContent> TradeRecordViewController::emptyTableContent() {
    return EmptyTableContent{.text = "亲,仅支持查询一个月内最后10笔交易记录哦！"};
}

void TradeRecordViewController::loadView() { setView(attachTable(screenTable(), pf::retained(this))); }

void TradeRecordViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("交易记录");
    // The header has to be complete before it is given to the table: its 104 points take the 40
    // point option menu, the card number and the switch button.
    auto header = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 104});
    Column column(header, 0);
    optionView = column.add(GXOptionMenu::create(), "optionView", 40);
    cardNoLabel = column.label("cardNoLabel");
    sepLabel = column.label("sepLabel", "|");
    changeCardButton = column.button("changeCardButton", "切换卡片", pf::weakBind(this, &TradeRecordViewController::changeCard));
    changeCardButton->setHidden(isFromMyCardView);
    sepLabel->setHidden(isFromMyCardView);
    tableView()->setTableHeaderView(header);
    // Supplies the destination of the segue that didSelect performs. If the storyboard cannot make
    // the screen the result is nullptr, which the cast in prepareForSegue tolerates.
    registerSegue("goToRecordDetail", [] {
        return pf::ui::Storyboard::instantiate("Townpass", "TradeRecordDetailViewController").valueOr(nullptr);
    });

    optionView->setTopArray({"电子钱包", "鸿储"});
    optionView->setHideTopRightButton(true);
    // Two options share the 320 point width, so each is 160 wide with no spacing between them.
    optionView->setOptionWidth(320.0 / 2);
    optionView->setOptionHeight(40);
    optionView->setOptionSpecing(0);
    optionView->setClickEnabled(true);
    // The index reported here becomes listType: 0 is the electronic wallet, 1 the card account, in
    // the order of setTopArray. The second block is empty because only the top options are used.
    optionView->setTriggerTopBlock(
        pf::weakly(this, [](TradeRecordViewController& self, const std::string&, long index) { self.topOptionChosen(index); }),
        [](const pf::Array&, const std::vector<long>&, const std::vector<std::string>&) {});
    optionView->reloadData();
    tableView()->setClipsToBounds(true);  // the refresh header above the rows lies outside it
    // Comes last, when the options are loaded and the choice block is in place, and takes listType
    // as the starting option.
    optionView->selectTopOptionWithIndex(listType);
}

void TradeRecordViewController::topOptionChosen(long index) {
    // Stored before showRecords, which reads listType to work out the query type of the new list.
    listType = index;
    showRecords();
}

void TradeRecordViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    cardNoLabel->setText(cardNumber);
    // shownCard_ is the card the present list was built for. A different number needs a new list;
    // the same number, as after returning from a record's detail, only needs a refresh of the one
    // already there.
    if (shownCard_ != cardNumber) return showRecords();
    refresh();
}

void TradeRecordViewController::showRecords() {
    // Recorded first, so the next viewWillAppear can tell that the list already belongs to this
    // card. changeCard and topOptionChosen come through here too, which keeps the two in step.
    shownCard_ = cardNumber;
    // Hands the list a loader that it calls with a page number. Card and query type are copied in,
    // so later pages continue the same query even if the fields change meanwhile. The query type
    // is text counted from 1: listType 0 sends "1", anything else sends "2".
    list().show([weak = pf::weakOf(this), card = cardNumber, queryType = std::string(listType == 0 ? "1" : "2")](
                    long page, PagedList<TradeRecord>::Completion done) {
        // The loader holds the screen weakly, because the screen owns the list and a strong
        // pointer here could keep both alive. With the screen gone no request is made.
        auto self = weak.lock();
        if (!self) return;
        call<TradeLogQuery>(*self, {.cardNo = card, .queryType = queryType, .pageNo = page}, {},
                            [done](TradeRecordViewController&, CallResult<TradeLogQuery> records) {
                                // The result is passed on whether the call succeeded or not;
                                // pageFrom turns either outcome into what the list's completion
                                // takes.
                                done(pageFrom(std::move(records)));
                            });
    });
}

pf::ui::TableViewCellPtr TradeRecordViewController::cellFor(pf::ui::TableView&, const TradeRecord& record,
                                                            const pf::ui::IndexPath&) {
    auto cell = std::make_shared<TradeRecordCell>();
    cell->show(record);
    return cell;
}

std::optional<double> TradeRecordViewController::heightForFooter(pf::ui::TableView&, long) {
    // With no rows the footer shrinks to a height that is tiny but not zero, and viewForFooter
    // gives no view. Both methods test rows().empty() and must keep agreeing.
    return rows().empty() ? 0.0001 : 30.0;
}

pf::ui::ViewPtr TradeRecordViewController::viewForFooter(pf::ui::TableView&, long) {
    if (rows().empty()) return nullptr;
    auto footer = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 30});
    auto note = std::make_shared<pf::ui::Label>(pf::ui::Rect{0, 0, 320, 30});
    note->setAccessibilityIdentifier("recordsNote");
    note->setFont(pf::ui::Font::system(13));
    note->setTextColor(colorWithHexString("9E9E9E"));
    note->setTextAlignment(pf::ui::TextAlignment::Center);
    // Beyond the limit only the text is dropped: the view is still returned, so it matches the 30
    // points that heightForFooter reports for a list with rows.
    note->setText(rows().size() <= kNoteRecordLimit ? kRecordsNote : "");
    footer->addSubview(note);
    return footer;
}

void TradeRecordViewController::didSelect(pf::ui::TableView& table, const TradeRecord& record, const pf::ui::IndexPath& ip) {
    // The row is released before the detail opens, so it is not still highlighted on return. The
    // record itself travels as the segue's sender and is picked up in prepareForSegue.
    table.deselectRow(ip, true);
    (void)performSegueWithIdentifier("goToRecordDetail", pf::ui::SegueSender(record));
}

void TradeRecordViewController::prepareForSegue(Segue& segue) {
    auto detail = std::dynamic_pointer_cast<TradeRecordDetailViewController>(segue.destination);
    const auto* record = segue.sender.as<TradeRecord>();
    // Copied only if the destination is the detail screen and the sender really carries a record.
    // The copy is by value, so a refresh of the list does not disturb the detail on show.
    if (detail && record) detail->dataDict = *record;
}

void TradeRecordViewController::changeCard() {
    chooseCard(selectedCardIndex, pf::weakly(this, [](TradeRecordViewController& self, long index, const UserCardRecord& card) {
                   // No comparison with the old card is made here: choosing the same card again
                   // also builds a fresh list through showRecords.
                   self.selectedCardIndex = index;
                   self.cardNumber = card.cardNo;
                   self.cardNoLabel->setText(card.cardNo);
                   self.showRecords();
               }));
}

void TradeRecordDetailViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    setTitle("交易详情");
    // The screen's own numbering differs from the record's: record type "1", a purchase, becomes
    // 1, while "2", a top-up, becomes 0. Other types leave tradeType as it was. This has to happen
    // before reloadData, since the row counts depend on it.
    if (dataDict.tradeType == "1") tradeType = 1;
    if (dataDict.tradeType == "2") tradeType = 0;
    tableView()->reloadData();
}

long TradeRecordDetailViewController::numberOfRows(pf::ui::TableView&, long section) {
    // Section 0 is common to both kinds, then one of the next two is filled. A top-up gives 2, 5
    // and 0 rows, a purchase 2, 0 and 3. These counts must match the row tables in cellForRow.
    if (section == 0) return 2;
    if (section == 1) return tradeType == 0 ? 5 : 0;
    return tradeType == 1 ? 3 : 0;
}

pf::ui::TableViewCellPtr TradeRecordDetailViewController::cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    const TradeRecord& r = dataDict;
    if (ip.section == 0) return ip.row == 0 ? textCell("卡号", r.cardNo) : textCell("金额", r.tradeMoney);
    if (ip.section == 1) {
        const std::pair<const char*, std::string> rows[] = {{"充值流水号", r.traderSerialNum}, {"充值方式", r.topupType},
                                                            {"充值金额", r.tradeMoney},       {"充值时间", r.tradeTime},
                                                            {"充值状态", r.topupStatus.value_or("")}};
        // For rows 0 to 4 the remainder changes nothing; it keeps the index inside the array. A
        // line added to the table needs both this 5 and the count in numberOfRows raised.
        const auto& row = rows[ip.row % 5];
        return textCell(row.first, row.second);
    }
    const std::pair<const char*, std::string> rows[] = {
        {"消费金额", r.tradeMoney}, {"消费地点", r.tradeUnit}, {"消费时间", r.tradeTime}};
    // Same arrangement for the three purchase lines: the 3 here belongs with the 3 in
    // numberOfRows.
    const auto& row = rows[ip.row % 3];
    return textCell(row.first, row.second);
}

// ---- the card account password

void ChangeAccountPSWViewController::loadView() {
    ViewController::loadView();
    setTitle("修改鸿储密码");
    // Fields come first, because the rules below refer to them, and the submit button last. The
    // masked fields are the three passwords; the repeated one must be filled in and also equal the
    // new one.
    form_ = Form::make(view());
    cardNumTF = form_->field({.outlet = "cardNumTF", .placeholder = "卡号"});
    oldPSWTF = form_->field({.outlet = "oldPSWTF", .placeholder = "请输入旧密码", .secure = true});
    changeNewPSWTF = form_->field({.outlet = "changeNewPSWTF", .placeholder = "请输入新密码", .secure = true});
    againNewPSWTF = form_->field({.outlet = "againNewPSWTF", .placeholder = "请再次输入新密码", .secure = true});
    form_->require(cardNumTF, "请输入正确卡号");
    form_->require(oldPSWTF, "请输入旧密码");
    form_->require(changeNewPSWTF, "请输入密码");
    form_->require(againNewPSWTF, "请输入确认密码");
    form_->same(againNewPSWTF, changeNewPSWTF, "密码和确认密码不一致");
    submitButton = form_->submitButton("submitButton", "提交", pf::weakBind(this, &ChangeAccountPSWViewController::submit));
    submitButton->setBackgroundColor(themeColor());
    Animations::roundedCorners(submitButton);
    // The card is fixed by whoever opened the screen, which must have set cardNum before the view
    // loads. The field shows it and is locked, but submit still reads the number from the field.
    cardNumTF->setText(cardNum);
    cardNumTF->setUserInteractionEnabled(false);
}

// Goes through the form and does not call submit directly, because submit needs the Sending value
// that the form hands over.
void ChangeAccountPSWViewController::submitPressed() { form_->submit(); }

void ChangeAccountPSWViewController::submit(Form::Sending sending) {
    showLoadingView(std::string("正在提交..."), false);
    // The request takes its values from the fields now, before the call starts, so edits made
    // while it is under way are not sent. The callback holds a copy of `sending`, which therefore
    // lives as long as the callback does.
    const ChangeAccountPassword::Request change{cardNumTF->text(), oldPSWTF->text(), changeNewPSWTF->text(),
                                                againNewPSWTF->text()};
    (void)call<ChangeAccountPassword>(*this, change, {}, [sending](ChangeAccountPSWViewController& screen,
                                                            const CallResult<ChangeAccountPassword>& done) {
        // After a failed call there is no success toast and no return: the screen stays open with
        // the fields as they were.
        if (!done) return;
        auto self = pf::retained(&screen);
        showToastWithMessage(self, "密码修改成功!");
        // The half second leaves the toast readable before the screen goes. The task is stored in
        // the screen, as popLater's result must not be discarded.
        self->pop_ = popLater(self, 0.5);
    });
}

// ---- My cards

TownpassView::TownpassView() : pf::ui::View(pf::ui::Rect{0, 0, 320, 264}) {
    // Only the card's face is laid out here. Its three buttons get no actions, as the view does
    // not know the current card; TownpassViewController connects them when it loads.
    view = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 264});
    addSubview(view);
    Column column(view, 0);
    cardNameLabel = column.label("cardNameLabel");
    cardNoLabel = column.label("cardNoLabel");
    cardMoneyLabel = column.label("cardMoneyLabel");
    tradeRecordButton = column.add(std::make_shared<pf::ui::Button>(), "tradeRecordButton");
    tradeRecordButton->setTitle(std::string("交易记录"));
    changePSWButton = column.add(std::make_shared<pf::ui::Button>(), "changePSWButton");
    changePSWButton->setTitle(std::string("修改鸿储密码"));
    balanceButton = column.add(std::make_shared<pf::ui::Button>(), "balanceButton");
    balanceButton->setTitle(std::string("查询余额"));
    Animations::roundedCorners(view, 5);
}

void TownpassViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    setTitle("我的卡片");
    // Built once and kept in a member: updateViews attaches it while there are cards and detaches
    // it when there are none. The 310 points are the 264 of the card face plus room for the page
    // label.
    headerView = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 310});
    Column column(headerView, 0);
    cardFace = column.add(std::make_shared<TownpassView>(), "cardFace", 264);
    cardFace->balanceButton->addAction(
        pf::weakBind(this, &TownpassViewController::requestBalanceForVEXLO));
    cardFace->tradeRecordButton->addAction(
        pf::weakBind(this, &TownpassViewController::requestTradeRecord));
    cardFace->changePSWButton->addAction(
        pf::weakBind(this, &TownpassViewController::changePassword));
    pageLabel = column.label("pageLabel");
    // Swiping left asks for the next card and swiping right for the previous one. There is no
    // limit here because showCard ignores an index outside the list, so a swipe at either end
    // changes nothing.
    auto next = std::make_shared<pf::ui::SwipeGestureRecognizer>(
        pf::weakly(this, [](TownpassViewController& self, pf::ui::GestureRecognizer&) { self.showCard(self.currentCardIndex + 1); }));
    next->direction = pf::ui::SwipeLeft;
    auto previous = std::make_shared<pf::ui::SwipeGestureRecognizer>(
        pf::weakly(this, [](TownpassViewController& self, pf::ui::GestureRecognizer&) { self.showCard(self.currentCardIndex - 1); }));
    previous->direction = pf::ui::SwipeRight;
    cardFace->addGestureRecognizer(next);
    cardFace->addGestureRecognizer(previous);
    // These labels and the button are members, made once and placed in whichever cell cellForRow
    // builds, so reloading the table does not lose their text.
    tnkTitleLabel = std::make_shared<pf::ui::Label>();
    tnkTitleLabel->setText("青屿乐途通");
    tnkDescLabel = std::make_shared<pf::ui::Label>();
    tnkDescLabel->setText("青屿乐途通是由运营方发行的城市多功能智能卡，卡内电子钱包仅用于支付，不计利息，不可提现。");
    addCardButton = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, 320, 44});
    addCardButton->setTitle(std::string("添加卡片"));
    addCardButton->setAccessibilityIdentifier("addCardButton");
    addCardButton->setBackgroundColor(themeColor());
    addCardButton->addAction(pf::weakBind(this, &TownpassViewController::addCard));
    // The loop runs over addresses because it has to assign the member pointers themselves; a loop
    // over copies would leave the members null for updateCardDataWithIndex.
    for (auto* label : {&VEXLOLeisureCardNameLabel, &VEXLOLeisureCardIfOpenLabel, &VEXLOLeisureCardLeftTimesLabel,
                        &VEXLOLeisureCardDeadlineLabel})
        *label = std::make_shared<pf::ui::Label>();
    // A newly loaded screen starts at the first card with no remembered balances, whatever the
    // fields held before.
    readCache();
    currentCardIndex = 0;
    cardBalanceDict.clear();
}

void TownpassViewController::readCache() {
    const pf::Value cached = cachedCardValue();
    // isBindedCard and cardList are refreshed together and must stay in step, since the table's
    // sections, the header and the bar button all depend on the flag.
    isBindedCard = hasCachedCards();
    if (isBindedCard) cardList = cached.asArray();
    else cardList.clear();
    // A list that became shorter may leave the index past its end: with index 2 and two cards left
    // it returns to 0. An empty list gives 0 as well, so users of the index still have to check
    // the size.
    if (currentCardIndex >= static_cast<long>(cardList.size())) currentCardIndex = 0;
}

void TownpassViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    // The cached cards are drawn first, so the screen has content before the login check and the
    // request for a new list. Without a login it stops at what the cache holds.
    readCache();
    updateViews();
    if (!checkLoginForViewController(pf::retained(this), false)) return;
    requestUserCardList(pf::retained(this), pf::weakly(this, [](TownpassViewController& screen) {
                            auto self = pf::retained(&screen);
                            // Two turns of the main queue: the first rebuilds header, rows and
                            // index from the new cache, the second queries the balance of the card
                            // that index now points to. The strong `self` keeps the screen alive
                            // until both have run.
                            pf::dispatchMain([self] {
                                self->updateViews();
                                pf::dispatchMain([self] { self->showCard(self->currentCardIndex); });
                            });
                        }));
    // The balance of the cached card is requested right away, without waiting for the new list;
    // showCard runs again once that list is in.
    if (isBindedCard) showCard(currentCardIndex);
}

void TownpassViewController::updateViews() {
    // Read again here so that callers need not do it themselves, and so the button, header and
    // rows below are based on one state.
    readCache();
    // The add button sits in the bar only while there are cards. Without any, the table's single
    // row offers its own button, which goes through addCard.
    navigationItem().setRightBarButtonItem(
        isBindedCard ? pf::ui::BarButtonItem::withTitle("添加", pf::weakly(this, [](TownpassViewController& self, pf::ui::BarButtonItem&) {
                           self.addCardPressed();
                       }))
                     : nullptr);
    tableView()->setTableHeaderView(isBindedCard ? headerView : nullptr);
    tableView()->reloadData();
    if (isBindedCard) updateCardDataWithIndex(currentCardIndex);
}

std::string TownpassViewController::balanceOf(const std::string& cardNo) const {
    // A search by card number, not by position, so balances survive a change in the order of the
    // list. Empty text means that nothing has been stored for the card yet.
    for (const auto& [card, text] : cardBalanceDict)
        if (card == cardNo) return text;
    return {};
}

void TownpassViewController::setBalance(const std::string& cardNo, const std::string& text) {
    // An existing entry is overwritten in place, which keeps one entry per card; balanceOf returns
    // the first match and would otherwise go on giving the old value.
    for (auto& [card, value] : cardBalanceDict)
        if (card == cardNo) {
            value = text;
            return;
        }
    cardBalanceDict.emplace_back(cardNo, text);
}

void TownpassViewController::showCard(long index) {
    // The callers rely on this check: swipes pass the index plus or minus one. With three cards,
    // -1 and 3 are ignored and the current card stays.
    if (!isBindedCard || index < 0 || index >= static_cast<long>(cardList.size())) return;
    currentCardIndex = index;
    // cardRecords takes a whole list, so the single raw entry is wrapped in an array of one and
    // the first record taken out again.
    const std::string cardNo = cardRecords(pf::Value(pf::Array{cardList[static_cast<std::size_t>(index)]})).front().cardNo;
    (void)call<BalanceQuery>(*this, {cardNo, 1, ""}, {}, [cardNo](TownpassViewController& self,
                                                                  const CallResult<BalanceQuery>& answer) {
        if (!answer) return;
        // An answer without its text shows nothing new: the face keeps what it showed.
        if (answer->succeeded() && answer->balance) self.setBalance(cardNo, *answer->balance);
        else if (!answer->succeeded() && answer->resultMsg) self.setBalance(cardNo, *answer->resultMsg);
        // The answer was filed under the card it was asked for, but the face is redrawn for the
        // card now current. A late answer for a card already swiped away is thus remembered
        // without being shown on the wrong face.
        self.updateCardDataWithIndex(self.currentCardIndex);
    });
    // Does not wait for the answer: the new card appears with the balance remembered from earlier,
    // or with none, and is redrawn when the query returns.
    updateCardDataWithIndex(index);
}

void TownpassViewController::updateCardDataWithIndex(long index) {
    // Converts the whole list, so the same index serves as position in cardList, in these records
    // and, plus one, on the page label: index 0 of three cards reads "1/3".
    const auto cards = cardRecords(pf::Value(cardList));
    if (index < 0 || static_cast<std::size_t>(index) >= cards.size()) return;
    const UserCardRecord& card = cards[static_cast<std::size_t>(index)];
    cardFace->cardNameLabel->setText(card.alias);
    cardFace->cardNoLabel->setText(card.cardNo);
    cardFace->cardMoneyLabel->setText(balanceOf(card.cardNo));
    pageLabel->setText(std::to_string(index + 1) + "/" + std::to_string(cards.size()));
    const TourismCardRow row = tourismCardRow(card);
    VEXLOLeisureCardNameLabel->setText(row.name);
    VEXLOLeisureCardIfOpenLabel->setText(row.openState);
    if (row.leftTimesSet) VEXLOLeisureCardLeftTimesLabel->setText(row.leftTimes);
    VEXLOLeisureCardDeadlineLabel->setText(row.deadline);
    // The labels set just above sit inside a table row, so the table is laid out again for their
    // new texts.
    tableView()->reloadData();
}

long TownpassViewController::numberOfRows(pf::ui::TableView&, long section) {
    // The section numbers are a fixed scheme shared with titleForHeader and cellForRow. Without
    // cards only section 1 has a row, the introduction with its add button; with cards sections 4,
    // 5 and 6 have one each: leisure card, certification and deletion.
    if (!isBindedCard) return section == 1 ? 1 : 0;
    return section >= 4 && section <= 6 ? 1 : 0;
}

std::optional<std::string> TownpassViewController::titleForHeader(pf::ui::TableView&, long section) {
    if (!isBindedCard) return std::string();
    return std::string(section == 4 ? "卡功能" : section == 5 ? "卡套餐" : "");
}

pf::ui::TableViewCellPtr TownpassViewController::cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Subtitle);
    // Without cards a single section has a row, so the section number is not looked at.
    if (!isBindedCard) {
        Column column(cell->contentView(), 0);
        column.add(tnkTitleLabel, "tnkTitleLabel");
        column.add(tnkDescLabel, "tnkDescLabel");
        column.add(addCardButton, "addCardButton");
        return cell;
    }
    if (ip.section == 4) {
        Column column(cell->contentView(), 0);
        column.add(VEXLOLeisureCardNameLabel, "VEXLOLeisureCardNameLabel");
        column.add(VEXLOLeisureCardIfOpenLabel, "VEXLOLeisureCardIfOpenLabel");
        column.add(VEXLOLeisureCardLeftTimesLabel, "VEXLOLeisureCardLeftTimesLabel");
        column.add(VEXLOLeisureCardDeadlineLabel, "VEXLOLeisureCardDeadlineLabel");
        return cell;
    }
    Column column(cell->contentView(), 0);
    if (ip.section == 5) {
        column.button("certificateButton", "实名认证", pf::weakBind(this, &TownpassViewController::certificate));
        return cell;
    }
    // What remains after sections 4 and 5 is section 6, the delete button.
    column.button("deleteCardButton", "删除此卡", pf::weakBind(this, &TownpassViewController::deleteCard));
    return cell;
}

void TownpassViewController::addCardPressed() {
    // Nothing is handed over, in contrast to renameRow: AddCardViewController takes an empty
    // cardNumber to mean that a card is being added.
    pushCardScreen("Townpass", "AddCardViewController", [](pf::ui::ViewController&) {});
}

void TownpassViewController::addCard() {
    // The notice about the personal centre is for users without a stored true name. Once there is
    // one, the add screen opens directly; otherwise it opens from the notice's button.
    if (!TownpassPlartform::setting(perUserKey(kTrueNameKey)).empty()) return addCardPressed();
    loadMessage("首次添加的乐途通用户信息将显示在“我的”个人中心。", "提醒", "继续添加",
                pf::weakBind(this, &TownpassViewController::addCardPressed));
}

void TownpassViewController::deleteCard() {
    // Only asks. The deletion itself hangs on the second button, and cancelling has no action
    // attached.
    loadMessage("确定要删除该卡吗？", "取消", {}, "确定", pf::weakBind(this, &TownpassViewController::deleteCurrentCard));
}

void TownpassViewController::deleteCurrentCard() {
    // The namespace must be written out: inside this class plain `deleteCard` would find the
    // member that asks for confirmation, not the function that deletes.
    account_cards::deleteCard(pf::retained(this), cardList, static_cast<std::size_t>(currentCardIndex),
                              [weak = pf::weakOf(this)](bool accepted, const pf::Array& list) {
                                  // The main card moves to the first card left only when the server took the card away.
                                  if (accepted) {
                                      // Done before the screen is locked, so the setting is
                                      // brought up to date even if the user has left meanwhile.
                                      // With no card left an empty number is stored.
                                      const auto left = cardRecords(pf::Value(list));
                                      TownpassPlartform::saveSetting(perUserKey(kCardNoKey),
                                                                     left.empty() ? std::string() : left.front().cardNo);
                                  }
                                  auto self = weak.lock();
                                  if (!self) return;
                                  // Back to the first card, the same one just saved as the main
                                  // card. After a refused deletion the index stays, and the views
                                  // are redrawn in both cases.
                                  if (accepted) self->currentCardIndex = 0;
                                  self->updateViews();
                              });
}

void TownpassViewController::pushCardScreen(const std::string& storyboard, const std::string& identifier,
                                            const std::function<void(pf::ui::ViewController&)>& give) {
    auto made = pf::ui::Storyboard::instantiate(storyboard, identifier);
    // With no screen made or no navigation controller nothing happens, and `give` is not called.
    if (!made || !navigationController()) return;
    // Has to run before the push: the new screen copies its card number and flags into its views
    // while loading and appearing, and values set later would not be shown.
    give(*made.value());
    navigationController()->pushViewController(made.value(), true);
}

std::optional<UserCardRecord> TownpassViewController::currentCard() const {
    const auto cards = cardRecords(pf::Value(cardList));
    // Gives no record when the index lies outside the list, in particular when there are no cards;
    // the four button handlers below then do nothing.
    if (currentCardIndex < 0 || static_cast<std::size_t>(currentCardIndex) >= cards.size()) return std::nullopt;
    return cards[static_cast<std::size_t>(currentCardIndex)];
}

void TownpassViewController::requestBalanceForVEXLO() {
    if (auto card = currentCard())
        pushCardScreen("VEXLO_Differences", "InquiryBalanceViewController", [&card](pf::ui::ViewController& vc) {
            // The cast to a reference throws std::bad_cast if the storyboard makes another class,
            // so identifier and type must be changed together. Capturing `card` by reference works
            // because pushCardScreen calls the function before it returns.
            auto& balance = dynamic_cast<InquiryBalanceViewController&>(vc);
            balance.name = card->alias;
            balance.cardNo = card->cardNo;
            // Makes the balance screen hide its switch button, so it stays with the card chosen
            // here.
            balance.isFromMyCardsView = true;
        });
}

void TownpassViewController::changePassword() {
    if (auto card = currentCard())
        pushCardScreen("VEXLO_Differences", "ChangeAccountPSWViewController", [&card](pf::ui::ViewController& vc) {
            // The number alone is passed on; the password screen shows it in a locked field and
            // sends it with the change.
            dynamic_cast<ChangeAccountPSWViewController&>(vc).cardNum = card->cardNo;
        });
}

void TownpassViewController::requestTradeRecord() {
    if (auto card = currentCard())
        pushCardScreen("Townpass", "TradeRecordViewController", [&card](pf::ui::ViewController& vc) {
            auto& records = dynamic_cast<TradeRecordViewController&>(vc);
            // Set before the push because the record screen reads it on appearing and compares it
            // with the card its list was built for.
            records.cardNumber = card->cardNo;
            records.isFromMyCardView = true;
        });
}

void TownpassViewController::certificate() {
    if (auto card = currentCard())
        pushCardScreen("Townpass", "CertificationViewController", [&card](pf::ui::ViewController& vc) {
            dynamic_cast<CertificationViewController&>(vc).cardNumber = card->cardNo;
        });
}

// ---- the card list

void CardListViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    tableView()->setScrollEnabled(true);
    // Logged out, the screen is emptied and neither the cache nor the server is asked.
    // numberOfSections gives 0 in that state, so the table has no rows.
    if (!isLoginAlready()) {
        tableView()->setScrollEnabled(false);
        dataArray.clear();
        tableView()->reloadData();
        return;
    }
    // Shows the cached cards while the request below is under way. If the cache holds no array the
    // rows stay as they were; once the request is done, a missing array empties them.
    if (const pf::Value cached = cachedCardValue(); cached.isArray()) dataArray = cached.asArray();
    tableView()->reloadData();
    requestUserCardList(pf::retained(this), pf::weakly(this, [](CardListViewController& self) {
                            const pf::Value list = cachedCardValue();
                            self.dataArray = list.isArray() ? list.asArray() : pf::Array{};
                            self.tableView()->reloadData();
                        }));
}

long CardListViewController::numberOfSections(pf::ui::TableView&) { return isLoginAlready() ? 3 : 0; }

long CardListViewController::numberOfRows(pf::ui::TableView&, long section) {
    // Section 1 has a row per card; the add button before it and the banner after it have one row
    // each.
    return section == 1 ? static_cast<long>(dataArray.size()) : 1;
}

std::optional<double> CardListViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    if (ip.section == 0) return 100.0;
    if (ip.section == 1) return 170.0;
    // The hidden banner keeps its row and only loses its height, so the section count and row
    // count need not know about it.
    return shouldHideBanner ? 0.0 : 160.0;
}

pf::ui::TableViewCellPtr CardListViewController::cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Subtitle);
    Column column(cell->contentView(), 0);
    if (ip.section == 0) {
        column.button("addCardNumberButton", dataArray.empty() ? "+ 绑定卡号" : "+ 添加其他卡号",
                      pf::weakBind(this, &CardListViewController::addCardNumberPressed));
        return cell;
    }
    if (ip.section == 2) return cell;
    // One raw entry is converted per row, wrapped in an array because cardRecords expects a list.
    // Row numbers are therefore positions in dataArray.
    const auto cards = cardRecords(pf::Value(pf::Array{dataArray[static_cast<std::size_t>(ip.row)]}));
    const UserCardRecord& card = cards.front();
    auto nameLabel = column.label("nameLabel", card.alias);
    auto cardNumberLabel = column.label("cardNumberLabel", card.cardNo);
    auto setName = column.label("leisureSetNameLabel");
    auto status = column.label("statusLabel");
    auto info = column.label("leisureSetInfoLabel");
    const auto grey = colorWithHexString("AFAFAF");
    const auto dark = colorWithHexString("4A4A4A");
    // A card whose leisure set is open shows the set's name, its end date and the remaining uses,
    // for instance a count of 3 as "剩余3次". Other cards show the standard set name with an offer to
    // open it.
    if (card.setOpen) {
        setName->setText(card.groupName);
        status->setText("重新开通");
        info->setText(card.endDate + "到期 剩余" + card.residueCount + "次");
        std::optional<std::string> activityEnd;
        // dataDict is present when a card is being picked for an activity. Its end is used only if
        // the value is a dictionary with text under that key; in other cases
        // isSelectableInPickMode is called without an end.
        if (dataDict && dataDict->isDict())
            if (const pf::Value* end = dataDict->asDict().find("activityEnd"); end && end->isString()) activityEnd = end->asString();
        // Without dataDict the list is not in pick mode and the card stays selectable; the check
        // against the activity is not even made.
        const bool selectable = !dataDict || isSelectableInPickMode(card, activityEnd);
        // A card that does not qualify is greyed and also stops reacting to touches, so look and
        // behaviour come from the same flag.
        cell->setUserInteractionEnabled(selectable);
        for (const auto& label : {nameLabel, setName}) label->setTextColor(selectable ? dark : grey);
        for (const auto& label : {cardNumberLabel, info}) label->setTextColor(grey);
        status->setTextColor(selectable ? themeColor() : grey);
    } else {
        setName->setText("休闲年卡");
        status->setText("去开通");
        info->setText("未开通");
        nameLabel->setTextColor(dark);
        setName->setTextColor(dark);
        cardNumberLabel->setTextColor(grey);
        info->setTextColor(grey);
        status->setTextColor(themeColor());
    }
    return cell;
}

void CardListViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, false);
    // Opening and renewing leisure sets belong to the leisure card screens, which lead here in their own flows.
    if (ip.section != 1) return;
}

std::vector<pf::ui::RowAction> CardListViewController::editActionsForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    // Row actions exist for cards only, and not while the banner is hidden. The add row and the
    // banner row have nothing to delete or rename.
    if (shouldHideBanner || ip.section != 1) return {};
    return {{"删除", pf::ui::Color::red(), pf::weakly(this, [](CardListViewController& self, const pf::ui::IndexPath& at) {
                 self.deleteRow(at.row);
             })},
            {"修改昵称", pf::ui::Color::lightGray(),
             pf::weakly(this, [](CardListViewController& self, const pf::ui::IndexPath& at) { self.renameRow(at.row); })}};
}

void CardListViewController::addCardNumberPressed() {
    // The add screen opens only if the login check says yes; a false result ends the press here.
    if (checkLoginForViewController(pf::retained(this), false)) pushFromStoryboard(pf::retained(this), "Townpass", "AddCardViewController");
}

void CardListViewController::deleteRow(long row) {
    const pf::Value cached = cachedCardValue();
    // The row is checked against the list just read from the cache, the same one handed to the
    // deletion below, and the sign is tested before the cast.
    if (!cached.isArray() || row < 0 || static_cast<std::size_t>(row) >= cached.asArray().size()) return;
    showLoadingView(std::string("正在提交..."), false);
    account_cards::deleteCard(pf::retained(this), cached.asArray(), static_cast<std::size_t>(row),
                              [weak = pf::weakOf(this)](bool accepted, const pf::Array& list) {
        // The main card follows the deletion here as on My cards: the first card left, after an accepted delete.
        if (accepted) {
            const auto left = cardRecords(pf::Value(list));
            TownpassPlartform::saveSetting(perUserKey(kCardNoKey), left.empty() ? std::string() : left.front().cardNo);
        }
        // The setting above is saved even if the screen is gone; only the redraw needs it. The
        // list handed to the callback is shown whether or not the deletion was accepted.
        auto self = weak.lock();
        if (!self) return;
        self->dataArray = list;
        self->tableView()->reloadData();
    });
}

void CardListViewController::renameRow(long row) {
    if (row < 0 || static_cast<std::size_t>(row) >= dataArray.size()) return;
    const UserCardRecord card = cardRecords(pf::Value(pf::Array{dataArray[static_cast<std::size_t>(row)]})).front();
    auto add = instantiate<AddCardViewController>("Townpass", "AddCardViewController");
    if (!add || !navigationController()) return;
    // A filled cardNumber is what turns the add screen into the rename screen, so both values must
    // be in place before the push.
    add->cardNumber = card.cardNo;
    add->nickName = card.alias;
    navigationController()->pushViewController(add, true);
}

// ---- adding a card

void AddCardViewController::loadView() {
    ViewController::loadView();
    form_ = Form::make(view());
    cardNoTextFeild = form_->field({.outlet = "cardNoTextFeild", .placeholder = "请输入卡号", .limit = cardNumberLimit});
    nickNameLabel = form_->caption("nickNameLabel", "姓名");
    nickNameTextFeild = form_->field({.outlet = "nickNameTextFeild", .placeholder = "持卡人真实姓名"});
    icCardTextFeild = form_->field({.outlet = "icCardTextFeild", .placeholder = "请输入身份证号"});
    // The rules refer to fields made above. The card number must pass isValidCardNumber, and the
    // name must be filled in and shorter than 10 UTF-16 units: nine are accepted, ten are refused.
    form_->check(cardNoTextFeild, [](const std::string& number) { return isValidCardNumber(number); },
                 "乐途通号码填写错误，请重新填写。");
    form_->require(nickNameTextFeild, "请填写卡片昵称");
    form_->check(nickNameTextFeild, [](const std::string& name) { return pf::text::utf16Length(name) < 10; },
                 "卡片昵称长度必须小于10");
    comfirmButton = form_->submitButton("comfirmButton", "确定", pf::weakBind(this, &AddCardViewController::confirm));
}

void AddCardViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // An empty cardNumber means adding and a filled one renaming; viewDidAppear and confirm decide
    // by the same test.
    setTitle(cardNumber.empty() ? "添加卡片" : "修改昵称");
    comfirmButton->setBackgroundColor(themeColor());
    Animations::roundedCorners(comfirmButton, 8);
}

void AddCardViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (cardNumber.empty()) {
        cardNoTextFeild->setUserInteractionEnabled(true);
        return;
    }
    // When renaming, the number is shown but locked, as it identifies the card to be changed, and
    // the cursor goes to the name. This runs on each appearance, so a name typed but not sent is
    // replaced by the original if the screen appears again.
    cardNoTextFeild->setText(cardNumber);
    cardNoTextFeild->setUserInteractionEnabled(false);
    nickNameTextFeild->setText(nickName);
    nickNameTextFeild->becomeFirstResponder();
}

// Like the password screen's submitPressed, passes through the form, which provides the Sending
// value confirm needs.
void AddCardViewController::btnConfirmPressed() { form_->submit(); }

void AddCardViewController::confirm(Form::Sending sending) {
    const std::string number = cardNoTextFeild->text();
    const std::string name = nickNameTextFeild->text();
    // With no cards in the cache, the card sent now is marked as the default one. Both branches
    // below send this flag.
    const bool isDefault = !hasCachedCards();
    auto self = pf::retained(this);
    // Renaming ends with the return at the end of this block, so the same press does not also add
    // the card. Only this branch turns the number into upper case, for example "ab12" into "AB12".
    if (!cardNumber.empty()) {
        showLoadingView(std::string("正在修改昵称..."), false);
        (void)call<EditCard>(*this, {pf::text::toUpperAscii(number), name, isDefault, icCardTextFeild->text()}, {},
                             [sending](AddCardViewController& screen, const CallResult<EditCard>& done) {
                                 // A failed call leaves the screen open with the typed name,
                                 // without toast or return.
                                 if (!done) return;
                                 showToastWithMessage(pf::retained(&screen), "昵称修改成功!");
                                 screen.pop_ = popLater(pf::retained(&screen), 0.5);
                             });
        return;
    }
    showLoadingView(std::string("正在添加您的卡号..."), false);
    addTownpassDone(self,
                    [weak = std::weak_ptr<AddCardViewController>(self), sending] {
                        // The success work is moved to the main queue and looks the screen up
                        // again there, since it may have gone in between; then neither the toast
                        // nor the return takes place.
                        pf::dispatchMain([weak] {
                            auto screen = weak.lock();
                            if (!screen) return;
                            showToastWithMessage(screen, "卡号添加成功!");
                            requestUserInfo();
                            // One second here against half a second after renaming; the task is
                            // kept in pop_ in both cases.
                            screen->pop_ = popLater(screen, 1.0);
                        });
                    },
                    number, icCardTextFeild->text(), name, isDefault);
}

}  // namespace Townpass::account_cards

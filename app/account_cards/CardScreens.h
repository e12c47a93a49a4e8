// The city-card screens: balances, transaction records and their detail, the card account password, My cards,
// the card list (also the card picker of the leisure set order) and adding a card or changing its nickname.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/LeisureService.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/Form.h"
#include "app/Classes/Tools/GXOptionMenu.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/account_cards/AccountReplies.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/foundation/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view_controller.h"

namespace Townpass::account_cards {

// One card's two balances: the e-purse on every appearance, the account ("鸿储") on request with its password.
class InquiryBalanceViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string name, cardNo;  // the card shown first
        bool isFromMyCardsView = false;  // opened for one card of My cards: no card choice
    };
    InquiryBalanceViewController() = default;
    explicit InquiryBalanceViewController(Input given)
        : input_(std::move(given)), name_(input_.name), cardNo_(input_.cardNo) {}
    // What the opener handed the screen.
    const Input& input() const { return input_; }
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void requestBalance();
    void changeCard();
    void requestProyAccBalance();
    void showProyAccDescription();

private:
    const Input input_{};
    std::string name_;  // the card shown
    std::string cardNo_;
    long selectedCardIndex_ = 0;
    std::shared_ptr<pf::ui::Label> nameLabel_, cardLabel_, eWalletBalanceLabel_, eWalletBalanceTimeLabel_, sepLabel_;
    std::shared_ptr<pf::ui::Button> accountDescLabel_, accountBalanceButton_, changeCardButton_;
    void queryAccount(const std::string& password);
};

// A transaction record row.
class TradeRecordCell : public ListCell {
public:
    TradeRecordCell();
    void show(const TradeRecord& record);
    void layoutSubviews() override;

private:
    void layOut(double width);
    std::shared_ptr<pf::ui::Label> tradeTypeLabel_, dateLabel_, tradeMoneyLabel_, tradeAddressLabel_,
        noAddressTradeMoneyLabel_;
    std::shared_ptr<pf::ui::ImageView> arrowImage_;
};

// The transaction records' segue to the leisure card's visit record page.
inline constexpr const char* kLeisureVisitRecordSegue = "gotoLeisureCardRecordDetail  ";

// One card's records, page by page from page 1, of the e-purse or of the account.
class TradeRecordViewController : public pf::ui::ViewController, public PagedListScreen<TradeRecord> {
public:
    struct Input {
        std::string cardNumber;  // the card shown first
        bool isFromMyCardView = false;  // opened for one card of My cards: no card choice
    };
    TradeRecordViewController() = default;
    explicit TradeRecordViewController(Input given) : input_(std::move(given)), cardNumber_(input_.cardNumber) {}
    // What the opener handed the screen.
    const Input& input() const { return input_; }
    std::optional<EmptyTableContent> emptyTableContent() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void changeCard();

    std::optional<double> heightForFooter(pf::ui::TableView&, long section) override;
    pf::ui::ViewPtr viewForFooter(pf::ui::TableView&, long section) override;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView&, const TradeRecord& record, const pf::ui::IndexPath&) override;
    void didSelect(pf::ui::TableView& table, const TradeRecord& record, const pf::ui::IndexPath& ip) override;

private:
    const Input input_{};
    std::string cardNumber_;  // the card shown
    long listType_ = 0;
    long selectedCardIndex_ = 0;
    std::shared_ptr<GXOptionMenu> optionView_;
    std::shared_ptr<pf::ui::Label> cardNoLabel_, sepLabel_;
    std::shared_ptr<pf::ui::Button> changeCardButton_;
    // The option menu of the two list types (e-purse and account), one half of the width each.
    void orderTypeInfoUpdated();
    void topOptionChosen(long index);
    // Shows the records of the card and list type chosen now, from their first page.
    void showRecords();
    std::shared_ptr<pf::ui::View> recordsHeader_;  // the list types and the card, above the table
    std::string shownCard_;
    bool appeared_ = false;
};

// One record: a consumption (layout 1) or a top-up (layout 0): the card and the amount, then the top-up's five rows
// or the consumption's three.
class TradeRecordDetailViewController : public pf::ui::ViewController, public DetailScreen {
public:
    struct Input {
        TradeRecord record;
    };
    TradeRecordDetailViewController() = default;
    explicit TradeRecordDetailViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewWillAppear(bool animated) override;

protected:
    void fillDetail(DetailView& detail) override;

private:
    const Input input_{};
    long tradeType_ = 0;
};

// The card account's own password.
class ChangeAccountPSWViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string cardNum;
    };
    ChangeAccountPSWViewController() = default;
    explicit ChangeAccountPSWViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    // The form's checks in order, then "user.change.acc.pwd".
    void submitPressed();

private:
    const Input input_{};
    std::shared_ptr<pf::ui::TextField> cardNumTF_, oldPSWTF_, changeNewPSWTF_, againNewPSWTF_;
    std::shared_ptr<pf::ui::Button> submitButton_;
    void submit(Form::Sending sending);
    std::shared_ptr<Form> form_;
    pf::ScheduledTask pop_;
};

// A card face of My cards: the card's nickname on the theme-coloured strip, its number and e-purse balance, and the
// buttons of the card, which tell the face's item index.
class TownpassView : public pf::ui::View {
public:
    struct Actions {
        std::function<void(long index)> records, changePassword, modify;
        std::function<void()> balance;
    };
    explicit TownpassView(pf::ui::Rect frame = {0, 0, 290, 189});
    void setActions(Actions actions) { actions_ = std::move(actions); }
    // Shows item `index`: the card's nickname, number and e-purse balance.
    void show(long index, const std::string& nickname, const std::string& cardNo, const std::string& balance);
    void showBalance(const std::string& balance) { cardMoneyLabel_->setText(balance); }
    void layoutSubviews() override;

private:
    long index_ = 0;
    Actions actions_;
    std::shared_ptr<pf::ui::View> view_, cardTypeBgView_;
    std::shared_ptr<pf::ui::Label> cardTypeLabel_, cardNameLabel_, cardNoTitleLabel_, cardNoLabel_, cardMoneyTitleLabel_,
        cardMoneyLabel_, awardRecordLabel_, awardRecordTitleLabel_;
    std::shared_ptr<pf::ui::Button> modifyCardInfoButton_, tradeRecordButton_, changePSWButton_, balanceButton_;
};

// The faces of My cards, one on show at a time: a swipe shows the next or the previous one. What it shows comes
// from its source: how many items, and the view of an item (given the view it showed before, to use again).
class CardCarousel : public pf::ui::View {
public:
    using ItemView = std::function<pf::ui::ViewPtr(long index, pf::ui::ViewPtr reusing)>;
    explicit CardCarousel(pf::ui::Rect frame);
    void setSource(std::function<long()> count, ItemView itemView);
    // Told when a swipe changed the current item.
    void setOnCurrentItemChanged(std::function<void(long index)> changed) { changed_ = std::move(changed); }
    void reloadData();
    // Shows item `index` (kept within the items) without telling anybody.
    void scrollToItemAtIndex(long index);
    long currentItemIndex() const { return current_; }
    long numberOfItems() const { return count_ ? count_() : 0; }
    pf::ui::ViewPtr currentItemView() const { return item_; }
    // The size of a face: h × 285 / 186 points by h, h being the carousel's height less 30 points.
    pf::ui::Size itemSize() const;
    void layoutSubviews() override;

private:
    void swiped(long step);
    std::function<long()> count_;
    ItemView itemView_;
    std::function<void(long)> changed_;
    pf::ui::ViewPtr item_;
    long current_ = 0;
};

// My cards: a face per cached card with its balance and the tourism annual card row of the card on show, or the
// card's introduction with the sample faces and an add button when none is bound. Its tab needs a signed-in user.
// What the My cards screen hands the tourist-spot list for a card: its number and, for a card with the tourism annual
// card (function "08" or "8"), the set's group id and name.
TouristSpotListInput appointmentInputFor(const UserCardRecord& card);

class TownpassViewController : public pf::ui::ViewController, public DetailScreen, public ScreenBehaviour {
public:
    bool needsSignedInUserAtTab() const override { return true; }
    bool skipsEmptyTableCheck() const override { return true; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // On a tall screen the header lies in the navigation stack's view while the screen shows; this takes it off.
    void takeFixedHeaderAway();
    void setupCardsView();
    void updateViews();
    // After a deletion: the layout of what the cache holds now; with no card left, the plain bar (theme colour,
    // white title), no header and the default status bar.
    void VEXLODeleteCardUpdateView();
    // The carousel's current item changed to `index`: its e-purse balance is asked for.
    void currentItemChanged(long index);
    // Shows card `index` and asks for its e-purse balance (the current item changed to it).
    void showCard(long index);
    void updateCardDataWithIndex(long index);
    void addCard();
    void addCardPressed();
    void deleteCard();
    void deleteCurrentCard();
    void rechargeNow();
    void moreTownpassInfoPressed();
    void requestBalanceForVEXLO();
    // The account balance of the card on show, after its password.
    void requestBalanceNow();
    // A face's buttons: the card at item `index`.
    void changePassword(long index);
    void modifyCardInfo(long index);
    void requestTradeRecord(long index);
    void certificate();

protected:
    // Unbound: the introduction. Bound: the header (or, while it stays under the bar, room as high as it), the
    // tourism card under 卡功能, the account under 卡套餐, and the card's own actions.
    void fillDetail(DetailView& detail) override;

private:
    pf::Array cardList_;
    bool isBindedCard_ = false;
    long currentCardIndex_ = 0;
    std::vector<std::pair<std::string, std::string>> cardBalanceDict_;  // card number -> last answer
    std::shared_ptr<pf::ui::View> headerView_, headerGradientView_;
    // The header's colour behind the see-through bar while cards show (in the navigation stack's view, under the
    // bar and the screen).
    std::shared_ptr<pf::ui::View> barBackdrop_;
    // Turned, the backdrop spans the stack's view again (it is not one of the stack's own parts, which it lays out).
    pf::Subscription turned_;
    // The screen follows its own rows' scrolling (the small screen's header hides the bar past 22 points).
    bool isObserverAdded_ = false;
    // Cards show: the bar is see-through with a black title over the header's colour; none: the theme's bar.
    void showBar(bool bound);
    std::shared_ptr<CardCarousel> cardsView_, sampleCardsView_;
    std::shared_ptr<pf::ui::PageControl> pageControl_, samplePageControl_;
    std::shared_ptr<pf::ui::Label> tnkTitleLabel_, tnkDescLabel_, accountBalanceLabel_;
    std::shared_ptr<pf::ui::Label> VEXLOLeisureCardNameLabel_, VEXLOLeisureCardIfOpenLabel_,
        VEXLOLeisureCardLeftTimesLabel_, VEXLOLeisureCardDeadlineLabel_;
    std::shared_ptr<pf::ui::Button> rechargeButton_, addCardButton_, moreInfoButton_, accountBalanceButton_,
        certificateButton_, deleteCardButton_;
    void readCache();
    std::optional<UserCardRecord> cardAt(long index) const;
    std::optional<UserCardRecord> currentCard() const;
    std::string balanceOf(const std::string& cardNo) const;
    void setBalance(const std::string& cardNo, const std::string& text);
    void queryAccountBalance(const std::string& password);
    pf::ui::ViewPtr faceFor(long index, pf::ui::ViewPtr reusing);
    void buildRows();
    void layoutRows(double width);
    void leaveScrollingHeader();
    // The content of the rows: the introduction (unbound), the tourism card, the account, managing the card.
    std::shared_ptr<pf::ui::View> introRow_, tourismRow_, accountRow_, manageRow_;
    std::shared_ptr<pf::ui::View> headerRoom_;  // the room the fixed header takes above the rows
    bool headerFixed_ = false;  // the header stays under the bar (a tall screen)
    std::shared_ptr<pf::ui::Button> appointButton_;
    std::string accountBalanceCard_;  // the card whose account balance shows
    std::weak_ptr<pf::ui::NavigationController> barHiddenOn_;  // while the scrolled header may hide its bar
    std::weak_ptr<pf::ui::NavigationController> barStyledOn_;  // while its bar is the see-through one
};

inline constexpr double kCardListBannerHeight = 110;

// A card's row of the card list: the card's bordered plate, its name and number on the top part, its leisure set on
// the bottom part with the set's state at the right, and the renew button over that state (hidden unless shown).
class CardListCell : public pf::ui::TableViewCell {
public:
    explicit CardListCell(double width);
    // Shows `card`: a card a pick cannot take is greyed out and takes no touches; `renews` shows the renew button of
    // an open set.
    void show(const UserCardRecord& card, bool selectable, bool renews);
    pf::ui::Button& openAgainButton() const { return *openAgainButton_; }

private:
    std::shared_ptr<pf::ui::View> containerView_, bgView_, topView_, bottomView_;
    std::shared_ptr<pf::ui::Label> nameLabel_, cardNumberLabel_, leisureSetNameLabel_, leisureSetInfoLabel_,
        statusLabel_;
    std::shared_ptr<pf::ui::Button> openAgainButton_;
};

// The banner row of the card list: the banner area (tagged 2), which shows the leisure card's picture with its
// words and does nothing, and the tip under it.
class CardListHeaderCell : public pf::ui::TableViewCell {
public:
    explicit CardListHeaderCell(double width);
    void showTip(bool shown) { tipLabel_->setHidden(!shown); }

private:
    std::shared_ptr<pf::ui::View> bannerView_;
    std::shared_ptr<pf::ui::Label> tipLabel_;
};

// The card list: the cached cards with their leisure sets; in pick mode (`dataDict` given), a picker of the card
// a leisure set is bought for.
class CardListViewController : public pf::ui::TableViewController, public ScreenBehaviour {
public:
    // Pick mode: `dataDict` is the leisure set being bought, `redeemCodeDict` its redeem-code record.
    using Input = CardListInput;
    CardListViewController() = default;
    explicit CardListViewController(Input given) : input_(std::move(given)) {}
    bool skipsEmptyTableCheck() const override { return true; }
    void viewWillAppear(bool animated) override;
    // A stack's first screen shows the tab bar; then the banner is checked.
    void viewDidAppear(bool animated) override;
    // The banner area shows what the layout draws and has nothing to check (no banner pictures are set up).
    void checkbanner() {}

    long numberOfSections(pf::ui::TableView&) override;
    long numberOfRows(pf::ui::TableView&, long section) override;
    std::optional<double> heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) override;
    std::vector<pf::ui::RowAction> editActionsForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;

    void addCardNumberPressed();
    void deleteRow(long row);
    void renameRow(long row);
    // A card's renew button: the leisure set list for that card, as a row without an open set.
    void openAgainPressed(long row);
    // The leisure set list for the card at `row` (`isFromCardList`, the card's record); nothing outside the list.
    void showLeisureCardSetListWithIndex(long row);

private:
    const Input input_{};
    pf::Array dataArray_;
    pf::ScheduledTask bannerCheck_;
};

// Adds a card ("user.add.card"), or with `cardNumber` given changes its nickname ("user.edit.card").
class AddCardViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string cardNumber;  // the card whose nickname changes; empty: a card to add
        std::string nickName;
    };
    AddCardViewController() = default;
    explicit AddCardViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // The form's checks in order, then the card added or its nickname changed.
    void btnConfirmPressed();

private:
    const Input input_{};
    std::shared_ptr<pf::ui::TextField> cardNoTextFeild_, nickNameTextFeild_, icCardTextFeild_;
    std::shared_ptr<pf::ui::Label> nickNameLabel_;
    std::shared_ptr<pf::ui::Button> comfirmButton_;
    void confirm(Form::Sending sending);
    std::shared_ptr<Form> form_;
    pf::ScheduledTask pop_;
};

}  // namespace Townpass::account_cards

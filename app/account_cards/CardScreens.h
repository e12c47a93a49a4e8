// The city-card screens: balances, transaction records and their detail, the card account password, My cards,
// the card list (also the card picker of the leisure set order) and adding a card or changing its nickname.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/Form.h"
#include "app/Classes/Tools/GXOptionMenu.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/account_cards/AccountReplies.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view_controller.h"

namespace Townpass::account_cards {

// One card's two balances: the e-purse on every appearance, the account ("鸿储") on request with its password.
class InquiryBalanceViewController : public pf::ui::ViewController {
public:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void requestBalance();
    void changeCard();
    void requestProyAccBalance();
    void showProyAccDescription();

    std::string name;
    std::string cardNo;
    bool isFromMyCardsView = false;
    long selectedCardIndex = 0;
    std::shared_ptr<pf::ui::Label> nameLabel, cardLabel, eWalletBalanceLabel, eWalletBalanceTimeLabel, sepLabel;
    std::shared_ptr<pf::ui::Button> accountDescLabel, accountBalanceButton, changeCardButton;

private:
    void queryAccount(const std::string& password);
};

// A transaction record row.
class TradeRecordCell : public ListCell {
public:
    TradeRecordCell();
    void show(const TradeRecord& record);
    std::shared_ptr<pf::ui::Label> tradeTypeLabel, dateLabel, tradeMoneyLabel, tradeAddressLabel,
        noAddressTradeMoneyLabel;
    std::shared_ptr<pf::ui::ImageView> arrowImage;
};

// One card's records, page by page from page 1, of the e-purse or of the account.
class TradeRecordViewController : public pf::ui::ViewController, public PagedListScreen<TradeRecord> {
public:
    std::optional<EmptyTableContent> emptyTableContent() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(Segue& segue) override;

    void changeCard();

    std::optional<double> heightForFooter(pf::ui::TableView&, long section) override;
    pf::ui::ViewPtr viewForFooter(pf::ui::TableView&, long section) override;

    std::string cardNumber;
    bool isFromMyCardView = false;
    long listType = 0;
    long selectedCardIndex = 0;
    std::shared_ptr<GXOptionMenu> optionView;
    std::shared_ptr<pf::ui::Label> cardNoLabel, sepLabel;
    std::shared_ptr<pf::ui::Button> changeCardButton;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView&, const TradeRecord& record, const pf::ui::IndexPath&) override;
    void didSelect(pf::ui::TableView& table, const TradeRecord& record, const pf::ui::IndexPath& ip) override;

private:
    void topOptionChosen(long index);
    // Shows the records of the card and list type chosen now, from their first page.
    void showRecords();
    std::string shownCard_;
};

// One record: a consumption (layout 1) or a top-up (layout 0).
class TradeRecordDetailViewController : public pf::ui::TableViewController {
public:
    void viewWillAppear(bool animated) override;
    long numberOfSections(pf::ui::TableView&) override { return 3; }
    long numberOfRows(pf::ui::TableView&, long section) override;
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;

    TradeRecord dataDict;
    long tradeType = 0;
};

// The card account's own password.
class ChangeAccountPSWViewController : public pf::ui::ViewController {
public:
    void loadView() override;
    // The form's checks in order, then "user.change.acc.pwd".
    void submitPressed();

    std::string cardNum;
    std::shared_ptr<pf::ui::TextField> cardNumTF, oldPSWTF, changeNewPSWTF, againNewPSWTF;
    std::shared_ptr<pf::ui::Button> submitButton;

private:
    void submit(Form::Sending sending);
    std::shared_ptr<Form> form_;
    pf::ScheduledTask pop_;
};

// A card face of My cards.
class TownpassView : public pf::ui::View {
public:
    TownpassView();
    std::shared_ptr<pf::ui::View> view;
    std::shared_ptr<pf::ui::Label> cardNameLabel, cardNoLabel, cardMoneyLabel;
    std::shared_ptr<pf::ui::Button> changePSWButton, tradeRecordButton, balanceButton;
};

// My cards: a face per cached card with its balance and the tourism annual card row of the card on show, or the
// card's introduction with an add button when none is bound. Its tab needs a signed-in user.
class TownpassViewController : public pf::ui::TableViewController, public ScreenBehaviour {
public:
    bool needsSignedInUserAtTab() const override { return true; }
    bool skipsEmptyTableCheck() const override { return true; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void updateViews();
    // Shows card `index` (the carousel's current item changed to it) and asks for its e-purse balance.
    void showCard(long index);
    void updateCardDataWithIndex(long index);
    void addCard();
    void addCardPressed();
    void deleteCard();
    void deleteCurrentCard();
    void requestBalanceForVEXLO();
    void changePassword();
    void requestTradeRecord();
    void certificate();

    long numberOfSections(pf::ui::TableView&) override { return isBindedCard ? 7 : 2; }
    long numberOfRows(pf::ui::TableView&, long section) override;
    std::optional<std::string> titleForHeader(pf::ui::TableView&, long section) override;
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;

    pf::Array cardList;
    bool isBindedCard = false;
    long currentCardIndex = 0;
    std::vector<std::pair<std::string, std::string>> cardBalanceDict;  // card number -> last answer
    std::shared_ptr<pf::ui::View> headerView;
    std::shared_ptr<TownpassView> cardFace;
    std::shared_ptr<pf::ui::Label> pageLabel, tnkTitleLabel, tnkDescLabel;
    std::shared_ptr<pf::ui::Label> VEXLOLeisureCardNameLabel, VEXLOLeisureCardIfOpenLabel,
        VEXLOLeisureCardLeftTimesLabel, VEXLOLeisureCardDeadlineLabel;
    std::shared_ptr<pf::ui::Button> addCardButton;

private:
    void readCache();
    std::optional<UserCardRecord> currentCard() const;
    std::string balanceOf(const std::string& cardNo) const;
    void setBalance(const std::string& cardNo, const std::string& text);
    void pushCardScreen(const std::string& storyboard, const std::string& identifier,
                        const std::function<void(pf::ui::ViewController&)>& give);
};

// The card list: the cached cards with their leisure sets; in pick mode (`dataDict` given), a picker of the card
// a leisure set is bought for.
class CardListViewController : public pf::ui::TableViewController, public ScreenBehaviour {
public:
    bool skipsEmptyTableCheck() const override { return true; }
    void viewWillAppear(bool animated) override;

    long numberOfSections(pf::ui::TableView&) override;
    long numberOfRows(pf::ui::TableView&, long section) override;
    std::optional<double> heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;
    void didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) override;
    std::vector<pf::ui::RowAction> editActionsForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) override;

    void addCardNumberPressed();
    void deleteRow(long row);
    void renameRow(long row);

    pf::Array dataArray;
    std::optional<pf::Value> dataDict;  // pick mode: the leisure set being bought
    pf::Value redeemCodeDict;
    bool shouldHideBanner = false;
};

// Adds a card ("user.add.card"), or with `cardNumber` given changes its nickname ("user.edit.card").
class AddCardViewController : public pf::ui::ViewController {
public:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // The form's checks in order, then the card added or its nickname changed.
    void btnConfirmPressed();

    std::string cardNumber;
    std::string nickName;
    std::shared_ptr<pf::ui::TextField> cardNoTextFeild, nickNameTextFeild, icCardTextFeild;
    std::shared_ptr<pf::ui::Label> nickNameLabel;
    std::shared_ptr<pf::ui::Button> comfirmButton;

private:
    void confirm(Form::Sending sending);
    std::shared_ptr<Form> form_;
    pf::ScheduledTask pop_;
};

}  // namespace Townpass::account_cards

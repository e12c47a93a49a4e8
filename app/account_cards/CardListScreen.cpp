// The card list, also the card picker of a leisure set's order.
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

// Builds the fixed layout once, without card data; show fills it in. The plate starts at 10 and is
// 150 high, which leaves 10 points below it in the 170-point row, and its two parts of 90 and 60
// fill it exactly. The 170 here must agree with heightForRow.
CardListCell::CardListCell(double width) : TableViewCell(pf::ui::CellStyle::Default, "CardListCell") {
    setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto content = contentView();
    content->setFrame({0, 0, width, 170});
    content->setClipsToBounds(true);
    containerView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width, 170});
    containerView_->setAccessibilityIdentifier("containerView");
    content->addSubview(containerView_);
    // The card inside the row's 170 points: its bordered, rounded plate; its name and number on the top part, its
    // leisure set on the bottom part with the set's state at the right.
    bgView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{kMargin, 10, width - 2 * kMargin, 150});
    bgView_->setAccessibilityIdentifier("bgView");
    Animations::roundedCorners(bgView_, 6);
    addBorderToView(*bgView_, 1, pf::ui::Color::rgb(0.765, 0.765, 0.773));
    bgView_->setClipsToBounds(true);
    containerView_->addSubview(bgView_);
    // Everything on the plate is measured from its own width, not the row's, so a change of margin
    // carries through to the labels.
    const double inner = bgView_->bounds().width();
    topView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, inner, 90});
    bottomView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 90, inner, 60});
    topView_->setAccessibilityIdentifier("topView");
    bottomView_->setAccessibilityIdentifier("bottomView");
    bgView_->addSubview(topView_);
    bgView_->addSubview(bottomView_);
    const auto grey = colorWithHexString("AFAFAF");
    const auto dark = colorWithHexString("4A4A4A");
    nameLabel_ = makeLabel({15, 18, inner - 30, 24}, "nameLabel", pf::ui::Font::boldSystem(17), dark);
    cardNumberLabel_ = makeLabel({15, 52, inner - 30, 20}, "cardNumberLabel", pf::ui::Font::system(15), grey);
    topView_->addSubview(nameLabel_);
    topView_->addSubview(cardNumberLabel_);
    // The left labels stop short of the state at the right. With an inner width of 345 they run
    // from 15 to 235, and the state label from 240 to 330, 15 points from the edge.
    leisureSetNameLabel_ = makeLabel({15, 8, inner - 125, 22}, "leisureSetNameLabel", pf::ui::Font::system(15), dark);
    leisureSetInfoLabel_ = makeLabel({15, 32, inner - 125, 20}, "leisureSetInfoLabel", pf::ui::Font::system(13), grey);
    statusLabel_ = makeLabel({inner - 105, 19, 90, 22}, "statusLabel", pf::ui::Font::system(15), themeColor());
    statusLabel_->setTextAlignment(pf::ui::TextAlignment::Right);
    for (const auto& label : {leisureSetNameLabel_, leisureSetInfoLabel_, statusLabel_}) bottomView_->addSubview(label);
    // The renew button lies over the status text "重新开通".
    openAgainButton_ = std::make_shared<pf::ui::Button>(statusLabel_->frame());
    openAgainButton_->setAccessibilityIdentifier("openAgainButton");
    openAgainButton_->setAccessibilityLabel("重新开通");
    // The button carries no title of its own: the words are drawn by the status label beneath it,
    // and the button just takes the tap. It stays hidden until show decides that the card can be
    // renewed.
    openAgainButton_->setHidden(true);
    bottomView_->addSubview(openAgainButton_);
    addGrayBorderToView(*bottomView_);
}

// First sets back every text colour and flag that a branch below may change, so a cell shown again
// for another card keeps nothing of the former one. The backgrounds are not reset here because
// each branch sets both.
void CardListCell::show(const UserCardRecord& card, bool selectable, bool renews) {
    const auto grey = colorWithHexString("AFAFAF");
    const auto dark = colorWithHexString("4A4A4A");
    nameLabel_->setText(card.alias);
    cardNumberLabel_->setText(card.cardNo);
    openAgainButton_->setHidden(true);
    setUserInteractionEnabled(true);
    nameLabel_->setTextColor(dark);
    leisureSetNameLabel_->setTextColor(dark);
    cardNumberLabel_->setTextColor(grey);
    leisureSetInfoLabel_->setTextColor(grey);
    statusLabel_->setTextColor(themeColor());
    // A card without an open set returns early, before selectable is looked at. It therefore stays
    // enabled in pick mode whatever the date comparison said, and has no renew button.
    if (!card.setOpen) {
        leisureSetNameLabel_->setText("休闲年卡");
        statusLabel_->setText("去开通");
        leisureSetInfoLabel_->setText("未开通");
        topView_->setBackgroundColor(pf::ui::Color::white());
        bottomView_->setBackgroundColor(pf::ui::Color::white());
        return;
    }
    openAgainButton_->setHidden(!renews);
    leisureSetNameLabel_->setText(card.groupName);
    statusLabel_->setText("重新开通");
    // With an end date of "2025-12-31" and a count of "3", this reads "2025-12-31到期 剩余3次".
    leisureSetInfoLabel_->setText(card.endDate + "到期 剩余" + card.residueCount + "次");
    // A card that cannot be picked is switched off as a whole, and the grey below shows it.
    setUserInteractionEnabled(selectable);
    topView_->setBackgroundColor(selectable ? pf::ui::Color::white() : pf::ui::Color::white(0.965));
    bottomView_->setBackgroundColor(pf::ui::Color::white(0.945));
    if (selectable) return;
    // Just these three need greying, since the number and the set's end date are grey already.
    for (const auto& label : {nameLabel_, leisureSetNameLabel_, statusLabel_}) label->setTextColor(grey);
}

// Despite its name, this cell is the last section of the table, under the cards. Its height is the
// same sum that heightForRow returns for that section, so the two must change together. Clipping
// lets cellForRow hide the contents by giving the content view a height of 0.
CardListHeaderCell::CardListHeaderCell(double width)
    : TableViewCell(pf::ui::CellStyle::Default, "AddCardNumberBannerCell") {
    setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto content = contentView();
    content->setFrame({0, 0, width, kCardListBannerHeight + 40 + 15});
    content->setClipsToBounds(true);
    // The banner area shows what the layout draws: the leisure card's picture with its words; it does nothing.
    bannerView_ = std::make_shared<pf::ui::View>(pf::ui::Rect{kMargin, 0, width - 2 * kMargin, kCardListBannerHeight});
    bannerView_->setAccessibilityIdentifier("bannerView");
    bannerView_->setTag(2);
    bannerView_->setBackgroundColor(colorWithHexString("FFF1E3"));
    Animations::roundedCorners(bannerView_, 6);
    bannerView_->addSubview(makeLabel({15, 0, bannerView_->bounds().width() - 30, kCardListBannerHeight}, {},
                                      pf::ui::Font::boldSystem(16), themeColor(), "休闲年卡 · 一卡畅游全城景点"));
    content->addSubview(bannerView_);
    tipLabel_ = makeLabel({kMargin, kCardListBannerHeight + 10, width - 2 * kMargin, 20}, "tipLabel",
                          pf::ui::Font::system(13), colorWithHexString("AFAFAF"), "向左滑动卡片可删除卡或修改昵称");
    content->addSubview(tipLabel_);
}

// Draws the list twice: at once from the cache, so that rows show while the request runs, and
// again when the server's list has been stored. If the request fails, the callback does not run
// and the cached rows stay.
void CardListViewController::viewWillAppear(bool animated) {
    TableViewController::viewWillAppear(animated);
    setTitle(input_.dataDict ? "选择卡片" : "卡片列表");
    tableView()->setSeparatorStyle(pf::ui::SeparatorStyle::None);
    tableView()->setScrollEnabled(true);
    // Signed out, the rows are dropped and numberOfSections returns 0, so the table is empty and
    // does not scroll. The return also keeps the list request from being sent without a user.
    if (!isLoginAlready()) {
        tableView()->setScrollEnabled(false);
        dataArray_.clear();
        tableView()->reloadData();
        return;
    }
    if (const pf::Value cached = cachedCardValue(); cached.isArray()) dataArray_ = cached.asArray();
    tableView()->reloadData();
    // The callback holds the screen weakly, so a slow reply does not keep a closed screen alive on
    // its account. It gets no list and reads the cache, which was written just before.
    requestUserCardListWithCompleteBlock(pf::retained(this), pf::weakly(this, [](CardListViewController& self) {
        const pf::Value list = cachedCardValue();
        // A stored value that is not a list means no cards are left, so the rows are emptied here
        // too and the add button turns back to "+ 绑定卡号".
        self.dataArray_ = list.isArray() ? list.asArray() : pf::Array{};
        self.tableView()->reloadData();
        // The check is put off by 0.01 seconds so that it runs after this handler has returned,
        // not in the middle of the reload.
        self.bannerCheck_ = pf::RunLoop::main().after(
            pf::Seconds(0.01), pf::weakBind(&self, &CardListViewController::checkbanner), "check banner");
    }));
}

void CardListViewController::viewDidAppear(bool animated) {
    TableViewController::viewDidAppear(animated);
    auto nav = navigationController();
    // The tab bar is brought back just when this list is the bottom screen of its navigation
    // stack. Pushed on top of another screen, as a picker may be, it leaves the bar alone.
    if (nav && nav->viewControllers().size() < 2)
        if (auto tabs = tabBarController()) tabs->setTabBarHidden(false);
    checkbanner();
}

// Section 0 is the add button, 1 the cards and 2 the banner with its tip. The row methods below
// test for these numbers, so a new section has to be added in each of them.
long CardListViewController::numberOfSections(pf::ui::TableView&) { return isLoginAlready() ? 3 : 0; }

long CardListViewController::numberOfRows(pf::ui::TableView&, long section) {
    return section == 1 ? static_cast<long>(dataArray_.size()) : 1;
}

// The heights repeat the frames the cells are built with, 100 for the add row and 170 for a card.
// Changing one without the other would cut a cell off or leave a gap.
std::optional<double> CardListViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    if (ip.section == 0) return 100.0;
    if (ip.section == 1) return 170.0;
    // The banner area and its tip under it, and 15 points.
    return input_.shouldHideBanner ? 0.0 : kCardListBannerHeight + 40 + 15;
}

// Each call builds a new cell instead of reusing one. That is why the actions can simply be added
// here; on a reused cell they would pile up, and one tap would run several.
pf::ui::TableViewCellPtr CardListViewController::cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    // A table that has not been laid out yet has width 0, so the screen's width stands in for it.
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    if (ip.section == 0) {
        auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "AddCardNumberCell");
        cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
        auto content = cell->contentView();
        content->setFrame({0, 0, w, 100});
        content->setClipsToBounds(true);
        auto add = makeButton("addCardNumberButton", dataArray_.empty() ? "+ 绑定卡号" : "+ 添加其他卡号", pf::ui::Color::white());
        add->setTag(1);
        add->setFrame({kMargin, 28, w - 2 * kMargin, 44});
        add->setBackgroundColor(themeColor());
        Animations::roundedCorners(add, 6);
        add->addAction(pf::weakBind(this, &CardListViewController::addCardNumberPressed));
        content->addSubview(add);
        return cell;
    }
    if (ip.section == 2) {
        auto cell = std::make_shared<CardListHeaderCell>(w);
        cell->showTip(!input_.shouldHideBanner);
        // Collapsed in pick mode: nothing of it shows.
        cell->contentView()->setFrame({0, 0, w, heightForRow(table, ip).value_or(0)});
        return cell;
    }
    // The row is not checked here and relies on numberOfRows having been answered from the same
    // dataArray_, which is why each change of that array is followed by reloadData.
    const auto cards = cardRecords(pf::Value(pf::Array{dataArray_[static_cast<std::size_t>(ip.row)]}));
    const UserCardRecord& card = cards.front();
    std::optional<std::string> activityEnd;
    const auto& pickFor = input_.dataDict;
    // An empty activity end is passed on as none, which makes every card selectable in
    // isSelectableInPickMode.
    if (pickFor && !pickFor->activityEnd.empty()) activityEnd = pickFor->activityEnd;
    auto cell = std::make_shared<CardListCell>(w);
    // Outside pick mode each card is selectable and no dates are compared. The renew button
    // follows the banner flag, not the pick data.
    cell->show(card, !pickFor || isSelectableInPickMode(card, activityEnd), !input_.shouldHideBanner);
    // The handler receives the control and not the index path, so the row travels in the button's
    // tag.
    cell->openAgainButton().setTag(ip.row);
    cell->openAgainButton().addAction(pf::weakly(this, [](CardListViewController& self, pf::ui::Control& sender) {
        self.openAgainPressed(sender.tag());
    }));
    return cell;
}

// A tap leads to one of three places: the server's check of the card in pick mode, the details of
// an open set, or the list of sets to buy. Taps outside the card section, or on a row the array no
// longer has, do nothing.
void CardListViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, false);
    if (ip.section != 1 || ip.row < 0 || static_cast<std::size_t>(ip.row) >= dataArray_.size()) return;
    const pf::Value& record = dataArray_[static_cast<std::size_t>(ip.row)];
    const UserCardRecord card = cardRecords(pf::Value(pf::Array{record})).front();
    // Pick mode is tested before setOpen, so a card that already has an open set is checked for
    // the order instead of opening its details.
    if (input_.dataDict) {
        // Pick mode: the leisure set is bought on this card once the server has checked it.
        pf::env().get<LeisureService>().checkCard(pf::retained(this), card.cardNo, *input_.dataDict,
                                                  input_.redeemCodeDict);
        return;
    }
    if (card.setOpen) {
        push(pf::retained(this), Route{"LeisureCard", "LeisureCardSetDetailViewController"},
             LeisureSetDetailInput{.isCheckDetailOnly = true, .groupID = card.groupId});
        return;
    }
    showLeisureCardSetListWithIndex(ip.row);
}

void CardListViewController::openAgainPressed(long row) { showLeisureCardSetListWithIndex(row); }

// Shared by a tap on a card without a set and by the renew button. The stored record is handed on
// as a whole dictionary, not as the parsed UserCardRecord; a record that is not a dictionary
// becomes an empty one.
void CardListViewController::showLeisureCardSetListWithIndex(long row) {
    if (row < 0 || static_cast<std::size_t>(row) >= dataArray_.size()) return;
    const pf::Value& record = dataArray_[static_cast<std::size_t>(row)];
    push(pf::retained(this), Route{"LeisureCard", "LeisureTravelViewController"},
         LeisureSetListInput{.isFromCardList = true, .oldCardInfoDict = record.isDict() ? record.asDict() : pf::Dict{}});
}

std::vector<pf::ui::RowAction> CardListViewController::editActionsForRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    // Swiping offers actions on card rows alone, and none while the banner is hidden, so a list
    // opened that way cannot delete or rename cards.
    if (input_.shouldHideBanner || ip.section != 1) return {};
    return {{"删除", pf::ui::Color::red(), pf::weakly(this, [](CardListViewController& self, const pf::ui::IndexPath& at) {
                 self.deleteRow(at.row);
             })},
            {"修改昵称", pf::ui::Color::lightGray(),
             pf::weakly(this, [](CardListViewController& self, const pf::ui::IndexPath& at) { self.renameRow(at.row); })}};
}

void CardListViewController::addCardNumberPressed() {
    // AddCardViewController is pushed without input here, for a new card; renameRow pushes the
    // same screen with a number and nickname filled in.
    if (checkLoginForViewController(pf::retained(this), false)) push<AddCardViewController>(pf::retained(this));
}

// The row is looked up in the cached list, and that same list goes to deleteCard, so the number
// remembered here and the element taken out come from one array.
void CardListViewController::deleteRow(long row) {
    const pf::Value cached = cachedCardValue();
    if (!cached.isArray() || row < 0 || static_cast<std::size_t>(row) >= cached.asArray().size()) return;
    // Comes after the range check, so a row that is refused there does not leave a loading view on
    // the screen.
    showLoadingView(std::string("正在提交..."), false);
    // The number has to be remembered now, because the list handed back after an accepted deletion
    // no longer holds the card.
    const std::string deleted = cardRecords(pf::Value(pf::Array{cached.asArray()[static_cast<std::size_t>(row)]})).front().cardNo;
    account_cards::deleteCard(pf::retained(this), cached.asArray(), static_cast<std::size_t>(row),
                              [weak = pf::weakOf(this), deleted](bool accepted, const pf::Array& list) {
        // The main card taken away moves to the first card left, as on My cards; another main card stays.
        if (accepted && TownpassPlartform::setting(perUserKey(kCardNoKey)) == deleted) {
            // With cards 1, 2 and 3 and 1 as the main card, deleting 1 leaves 2 and 3 and makes 2
            // the main card. Deleting the last card stores an empty number.
            const auto left = cardRecords(pf::Value(list));
            TownpassPlartform::saveSetting(perUserKey(kCardNoKey), left.empty() ? std::string() : left.front().cardNo);
        }
        // The screen is looked up after the main card has been settled, so that setting is
        // corrected even when the user has left before the reply.
        auto self = weak.lock();
        if (!self) return;
        // Runs after a refusal as well: the list is then unchanged, and the reload draws the same
        // cards again.
        self->dataArray_ = list;
        self->tableView()->reloadData();
    });
}

void CardListViewController::renameRow(long row) {
    if (row < 0 || static_cast<std::size_t>(row) >= dataArray_.size()) return;
    // Both the number and the present nickname are passed on, so the screen knows which card is
    // meant and what it is called now.
    const UserCardRecord card = cardRecords(pf::Value(pf::Array{dataArray_[static_cast<std::size_t>(row)]})).front();
    push<AddCardViewController>(pf::retained(this), {.cardNumber = card.cardNo, .nickName = card.alias});
}

}  // namespace Townpass::account_cards

/*
 * Shows the user's orders as a paged list, lets unpaid ones be paid again or deleted, and offers
 * payment to the other features through a service. The order type picks a server method, whose
 * reply is turned into records, filtered, and handed to the paged list, which asks for a cell for
 * each row. A cell's views are found by tag, so the code that builds a cell and the code that
 * fills it must agree on the tags. A flag on the list screen remembers that a payment was started
 * or answered, and from then on returns to the foreground, regained network and failed first pages
 * lead to another load. The delete request is shared by the list screen and by the service that
 * closes a waiting top-up for other features.
 */
#include "app/payment/PaymentScreens.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/BranchService.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/LeisureService.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/Theme.h"
#include "app/payment/OrderPayment.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/net/network_services.h"
#include "platform/ui/view_controller.h"

namespace Townpass::payment {
namespace {

constexpr const char* kPaidColor = "5F605D";
constexpr const char* kPlainColor = "C2C2C2";
constexpr const char* kTopUpColor = "fe8703";
constexpr const char* kSearchPlaceholder = "搜索";
constexpr double kTabsHeight = 40;
constexpr double kSearchBarHeight = 44;

// A page of the orders of `type` with `keyword` (the card purchase lists keep only, or leave out, the card-designer
// cards).
template <class M>
void loadOrders(OrderListViewController& screen, std::int64_t type, const std::string& keyword, long page,
                PagedList<OrderRecord>::Completion done) {
    // The type travels with the request because types 1 and 3 ask the same server method and
    // differ in the filter below. Since rows are dropped after the reply, a page may reach the
    // list with fewer rows than the server sent.
    call<M>(screen, {.keyword = keyword, .pageNo = page}, {},
            [type, done, page](OrderListViewController& self, CallResult<M> orders) {
                auto rows = pageFrom(std::move(orders));
                if (rows) {
                    // For type 3 a record with cardType "diy" or "DIY" stays and one with "" goes;
                    // for type 1 it is the other way round. Types 0 and 2 keep every row.
                    std::erase_if(*rows, [type](const OrderRecord& order) {
                        const bool diy = pf::text::toUpperAscii(order.cardType) == "DIY";
                        return (type == 3 && !diy) || (type == 1 && diy);
                    });
                }
                // Read before the rows are moved into done, because the moved-from result can no
                // longer be relied on to tell success from failure.
                const bool arrived = rows.ok();
                done(std::move(rows));
                // Comes after done, so the list has its answer before a retry may be scheduled.
                // Failures of later pages are not retried from here.
                if (page == 0) self.firstPageCame(arrived);
            });
}
using OrderPages = void (*)(OrderListViewController&, std::int64_t, const std::string&, long,
                           PagedList<OrderRecord>::Completion);
// Chooses the loadOrders instance for a type. Types 1 and 3 share one, as the filter inside tells
// them apart; a type not listed gives nullptr, which showOrders must check before calling.
OrderPages orderPages(std::int64_t type) {
    switch (type) {
        case 0: return loadOrders<NfcOrderList>;
        case 1:
        case 3: return loadOrders<CardOrderList>;
        case 2: return loadOrders<LeisureOrderList>;
        default: return nullptr;
    }
}

// The row's cell: the tagged views the rows fill, with the row actions (pay again, delete) under tag 100. The
// order's name with its status at the right, then each value after its caption, then the actions at the right,
// each button as wide as its title.
pf::ui::TableViewCellPtr makeCell(double width) {
    constexpr double kLine = 22;
    auto cell = std::make_shared<ListCell>(kOrderCellIdentifier);
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    cell->setFrame({0, 0, width, cell->frame().height()});
    auto content = cell->contentView();
    content->setFrame({0, 0, width, content->frame().height()});
    Column column(content, 8);
    auto [name, status] = column.labelWithDetail("orderName", "orderStatus", 100, 26);
    // These tags are the contract with fill, which looks up each view by its number and expected
    // class. A changed tag does not fail to compile: the lookup comes back empty and that view is
    // skipped.
    name->setTag(3);
    status->setTag(2);
    const std::pair<long, const char*> values[] = {{1, "金额"}, {9, "卡号"}, {5, "支付方式"}, {7, "时间"}};
    for (const auto& [tag, caption] : values) {
        auto value = column.captionedLabel("orderValue" + std::to_string(tag), caption, 70, kLine);
        value->setFont(pf::ui::Font::system(14));
        value->setTag(tag);
    }
    auto hidden = std::make_shared<pf::ui::Label>(pf::ui::Rect{Column::kSideMargin, column.bottom(), 10, kLine});
    hidden->setTag(6);
    hidden->setHidden(true);
    content->addSubview(hidden);
    // The payment note beside the amount, at the right.
    auto info = std::make_shared<pf::ui::Button>(pf::ui::Rect{width - Column::kSideMargin - 24, 8 + 26, 24, 24});
    // The button's top is 34: the column starts at 8 and the name row is 26 high, which puts the
    // button on the line of the amount.
    info->setTag(8);
    info->setImage(pf::ui::makeImage("orderInfoIcon"));
    info->setAccessibilityLabel("支付说明");
    content->addSubview(info);
    // Taken before the label is added, so that the label, which gets its own frame below, and the
    // actions under it are placed from the same top.
    const double topUpTop = column.bottom();
    auto topUp = column.label("topUpStatus");
    topUp->setFrame({Column::kSideMargin, topUpTop, width - 2 * Column::kSideMargin, kLine});
    topUp->setFont(pf::ui::Font::system(14));
    topUp->setTag(101);
    const double actionsTop = topUpTop + kLine + 6;
    // The full width matters beyond layout: cellFor compares this view's width with the table's to
    // learn whether a reused cell was built for the present width.
    auto actions = std::make_shared<pf::ui::View>(pf::ui::Rect{0, actionsTop, width, 30});
    actions->setTag(100);
    auto pay = std::make_shared<TNButton>();
    pay->setTitle("去支付");
    pay->setTitleColor(pf::ui::Color::white());
    pay->setBackgroundColor(themeColor());
    pay->setTag(102);
    auto remove = std::make_shared<pf::ui::Button>();
    remove->setTitle("删除订单");
    remove->setTitleColor(pf::ui::Color::gray());
    remove->layer().borderWidth = 1;
    remove->layer().borderColor = pf::ui::Color::lightGray();
    remove->setTag(103);
    // Buttons are placed from the right edge inwards, delete first. If both titles measure 60,
    // each button is 80 wide: delete begins 80 left of the margin, and pay ends 10 further left
    // and begins 170 from it.
    double right = width - Column::kSideMargin;
    for (const std::shared_ptr<pf::ui::Button>& button : {std::static_pointer_cast<pf::ui::Button>(remove),
                                                          std::static_pointer_cast<pf::ui::Button>(pay)}) {
        button->setFont(pf::ui::Font::system(14));
        button->layer().cornerRadius = 4;
        button->sizeToFit();
        const double w = button->bounds().width() + 20;
        button->setFrame({right - w, 0, w, 30});
        right -= w + 10;
        actions->addSubview(button);
    }
    // A paid top-up waiting to be written to the card: the branches that write it.
    auto branches = std::make_shared<pf::ui::Button>(pf::ui::Rect{Column::kSideMargin, 0, 120, 30});
    branches->setTitle("补登充值网点 >");
    branches->setTitleColor(themeColor());
    branches->setFont(pf::ui::Font::system(14));
    branches->setTag(104);
    // As a child of the actions view this button disappears whenever the row actions are hidden,
    // whatever its own hidden state is.
    actions->addSubview(branches);
    content->addSubview(actions);
    return cell;
}

// Gives null both when no view has the tag and when the view is of another class, so each caller
// tests the result before using it.
template <class T>
std::shared_ptr<T> tagged(pf::ui::TableViewCell& cell, long tag) {
    return std::dynamic_pointer_cast<T>(cell.contentView()->viewWithTag(tag));
}

}  // namespace

// The page key differs by method, so it is passed in as data: page 2 of the card purchases sends
// "pageIndex": "2", while the top-ups send "pageNo": "2". Every inner pair starts with a string,
// which makes nlohmann build an object and not an array.
Parameters orderListParameters(std::string_view clazz, std::string_view pageKey, bool usesKeyword,
                               const OrderListPage& page) {
    return JSON{{"uuid", UUIDFromVendor()},
                {"clazz", clazz},
                {"userId", currentUserID()},
                {"keyword", usesKeyword ? page.keyword : std::string()},
                {pageKey, std::to_string(page.pageNo)}};
}

// Deleting names an order by orderId, while paying and the checks for an open or finished payment
// use orderNo. The two must not be exchanged.
Parameters DeletePrepayOrder::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdObj"}, {"id", r.orderId}};
}

pf::Result<std::vector<OrderRecord>> parseOrderListReply(std::string_view method, std::string_view listKey,
                                                        const Reply& reply) {
    const JSON* msg = reply.msg();
    if (!msg) return replyError(method, "\"msg\" is not an object");
    // A missing list is an error and not an empty page, so a malformed reply is not shown as "no
    // orders".
    const JSON* list = listMember(*msg, listKey);
    if (!list) return replyError(method, std::string("no list \"") + std::string(listKey) + "\"");
    std::vector<OrderRecord> out;
    for (const auto& row : *list) {
        if (!row.is_object()) return replyError(method, "an order that is not an object");
        // The values are matched to OrderRecord's fields by position. All of them are strings, so
        // a field added or moved in the struct without the same change here would compile and put
        // values in the wrong places.
        out.push_back({memberText(row, "orderId"), memberText(row, "orderNo"), memberText(row, "payModel"),
                       memberText(row, "transMoney"), memberText(row, "orderName"), memberText(row, "payModelStr"),
                       memberText(row, "createdTime"), memberText(row, "cardNo"), memberText(row, "orderStatus"),
                       memberText(row, "orderStatusStr"), memberText(row, "cardAccType"),
                       memberText(row, "topupStatus"), memberText(row, "topupStatusStr"), memberText(row, "cardType")});
    }
    return out;
}

// Decides a row's look from the record alone, without touching views. Order status "2" with
// account type "1" is judged by its top-up status: "0" or "3" shows the actions in the plain
// colour, "2" shows the paid colour and no actions. Any other row has actions when its order
// status is "1", and that status also brings the info button.
OrderRowLook orderRowLook(const OrderRecord& order) {
    OrderRowLook look;
    look.showsInfoButton = order.orderStatus == "1";
    if (order.orderStatus == "2" && order.cardAccType == "1") {
        look.statusText = order.orderStatusStr;
        look.statusColor = order.topupStatus == "2" ? kPaidColor : kPlainColor;
        look.showsRowActions = order.topupStatus == "0" || order.topupStatus == "3";
        look.showsTopUpStatus = true;
        return look;
    }
    // Every other row shows its own status (a paid order of another account type included, which would
    // otherwise keep what the reused cell showed before).
    look.statusText = order.orderStatusStr;
    look.statusColor = kPlainColor;
    look.showsRowActions = order.orderStatus == "1";
    return look;
}

void OrderListViewController::loadView() {
    auto table = std::make_shared<pf::ui::TableView>();
    setView(attachTable(table, pf::retained(this)));
}

void OrderListViewController::viewDidLoad() {
    setTitle("我的订单");
    const double width = pf::ui::Application::shared().screenSize().width;
    optionView_ = GXOptionMenu::create({0, 0, width, kTabsHeight});
    optionView_->setAccessibilityIdentifier("optionView");
    searchBar_ = std::make_shared<pf::ui::TextField>();
    searchBar_->setAccessibilityIdentifier("searchBar");
    searchBar_->setPlaceholder(kSearchPlaceholder);
    searchBar_->setBorderStyle(pf::ui::BorderStyle::RoundedRect);
    searchBar_->setReturnKeyType(pf::ui::ReturnKeyType::Search);
    searchBar_->setDelegate(pf::retained(this));
    // Needs the tabs and the search bar to exist, since it uses both without a check. The same
    // holds for setEditing, which must not be called before the view has loaded.
    layOutHeader();
    // After every payment answer the rows show the orders as the server has them now; meanwhile a paid order is not
    // offered for payment again. Once a payment was started or answered here, each return of the handset and of the
    // network asks again too, and a first page that failed meanwhile is asked for again a moment later.
    for (const char* answer : {kPaySuccessNotification, kPayFailedNotification})
        paymentAnswers_.push_back(pf::NotificationCenter::defaultCenter().subscribe(
            answer, pf::weakly(this, [](OrderListViewController& self, const pf::Notification&) {
                // The flag goes first because firstPageCame consults it if the fetch below fails.
                // Reloading the rows at once makes fill ask again whether each order is paid, so
                // the pay button can go before the server has answered.
                self.paymentToSettle_ = true;
                self.tableView()->reloadData();
                self.fetchAgain();
            })));
    for (const char* back : {pf::ui::kApplicationWillEnterForegroundNotification, kNetworkReachableNotification})
        paymentAnswers_.push_back(pf::NotificationCenter::defaultCenter().subscribe(
            back, pf::weakly(this, [](OrderListViewController& self, const pf::Notification&) {
                // Nothing in this class sets the flag back, so once a payment was involved these
                // fetches go on for as long as the screen lives.
                if (self.paymentToSettle_) self.fetchAgain();
            })));
}

void OrderListViewController::firstPageCame(bool arrived) {
    // Without network no timer is started: the reachability notification subscribed to in
    // viewDidLoad asks again when the network returns. With network, each failed first page
    // schedules one more try after the delay, and the chain ends with the first page that arrives.
    if (arrived || !paymentToSettle_ || !pf::net::Reachability::shared().isReachable()) return;
    fetchAgainLater_ = pf::RunLoop::main().after(pf::Seconds(kSettleRetryDelay),
                                                 pf::weakBind(this, &OrderListViewController::fetchAgain),
                                                 "order list again");
}

void OrderListViewController::layOutHeader() {
    // The header's height follows the editing state and the type. Top-ups get 40 + 44 = 84 with
    // the search bar at 47, and 40 while editing; card purchases get 44 with the bar at 7, and 0
    // while editing. The bar itself is 44 - 14 = 30 high.
    const bool searching = !tableView()->isEditing();
    // Card purchases have no tabs (setUpTabs): their header keeps no room for them.
    const double tabs = orderType_ == 0 || orderType_ == 2 ? kTabsHeight : 0;
    const double width = optionView_->frame().size.width;
    auto header = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width, tabs + (searching ? kSearchBarHeight : 0)});
    header->addSubview(optionView_);
    searchBar_->setFrame({8, tabs + 7, width - 16, kSearchBarHeight - 14});
    header->addSubview(searchBar_);
    searchBar_->setHidden(!searching);
    tableView()->setTableHeaderView(header);
}

void OrderListViewController::setEditing(bool editing, bool animated) {
    // The table changes its state first, because layOutHeader reads isEditing from the table to
    // decide whether the search bar is shown.
    tableView()->setEditing(editing, animated);
    layOutHeader();
    tableView()->setBounces(!editing);
    tableView()->reloadData();
}

bool OrderListViewController::textFieldShouldReturn(pf::ui::TextField& field) {
    // No search is started here. Giving up the focus ends the editing, and textFieldDidEndEditing
    // does the search, so the search also runs when the field loses focus in another way.
    field.resignFirstResponder();
    return true;
}

void OrderListViewController::textFieldDidEndEditing(pf::ui::TextField& field) {
    if (&field != searchBar_.get()) return;
    // Stored before the list restarts, because the page loader reads keyword_ each time it is
    // asked for a page. Later pages therefore use the same text until the next editing ends.
    keyword_ = field.text();
    showOrders();
}

void OrderListViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Runs on every appearance and not once at loading, so a list of card purchases starts again
    // from its first page each time the screen comes back.
    setUpTabs();
}

void OrderListViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // The flag is what the leisure order detail reported through the callback given in didSelect.
    // Without a refresh header nothing happens.
    if (shouldRefreshListWhenViewAppear_)
        if (auto header = tableView()->refreshHeader()) header->beginRefreshing();
}

void OrderListViewController::setUpTabs() {
    if (orderType_ != 0 && orderType_ != 2) {
        // Card purchases have no tab of their own: the tabs are not shown (no tab is selected, which would turn
        // the list into top-ups or leisure orders), the list keeps its type and starts again from its first page.
        optionView_->setTriggerTopBlock({}, {});
        optionView_->setHidden(true);
        showOrders();
        return;
    }
    // The order of the titles carries meaning: position 0 stands for type 0 and position 1 for
    // type 2, both in the tap handler and in the selection below. A tab added or moved must be
    // changed in all three places.
    const std::vector<std::string> tabs = {"卡充值", "休闲年卡"};
    optionView_->setHidden(false);
    optionView_->setTopArray(tabs);
    optionView_->setHideTopRightButton(true);
    optionView_->setOptionHeight(40);
    optionView_->setOptionSpecing(0);
    optionView_->highlightColor = colorWithHexString(kTopUpColor);
    optionView_->typeColor = colorWithHexString(kTopUpColor);
    optionView_->setClickEnabled(true);
    // The tabs fill the strip as it stands (it follows the screen's width from then on).
    optionView_->setOptionWidth(optionView_->frame().width() / static_cast<double>(tabs.size()));
    optionView_->setTriggerTopBlock(pf::weakly(this,
                                              [](OrderListViewController& self, const std::string&, long index) {
                                                  // Set before showOrders, which picks the server
                                                  // method from orderType_.
                                                  self.orderType_ = index == 1 ? 2 : 0;
                                                  self.showOrders();
                                              }),
                                   {});
    // The tab is chosen before the menu draws: drawing a menu without a chosen tab would choose the first.
    optionView_->selectTopOptionWithIndex(orderType_ == 2 ? 1 : 0);
    optionView_->reloadData();
}

void OrderListViewController::showOrders() {
    const OrderPages pages = orderPages(orderType_);
    if (!pages) return list().show({});
    // The type and its loader are captured when the list starts, so later pages of this list keep
    // asking for the kind it began with, even after a tab changed orderType_. The weak reference
    // keeps the loader from holding the screen alive; once the screen is gone, a page request ends
    // without calling done.
    list().show([weak = pf::weakOf(this), type = orderType_, pages](long page, PagedList<OrderRecord>::Completion done) {
        if (auto self = weak.lock()) pages(*self, type, self->keyword_, page, std::move(done));
    });
}

pf::ui::TableViewCellPtr OrderListViewController::cellFor(pf::ui::TableView& table, const OrderRecord& order,
                                                          const pf::ui::IndexPath& ip) {
    // A row is laid out for the table's width: a cell made for another width (before the device turned) is not
    // used again.
    const double width =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    auto cell = table.dequeueReusableCell(kOrderCellIdentifier);
    // The width of the actions view stands for the width the cell was built for. A cell made at
    // 320 and offered again when the table is 568 wide is replaced by a new one, and so is a
    // missing cell, for which actions is null.
    const auto actions = cell ? cell->contentView()->viewWithTag(100) : nullptr;
    if (!actions || actions->frame().width() != width) cell = makeCell(width);
    fill(*cell, order, ip.row);
    return cell;
}

void OrderListViewController::fill(pf::ui::TableViewCell& cell, const OrderRecord& order, long row) {
    const std::pair<long, const std::string*> texts[] = {{1, &order.transMoney}, {3, &order.orderName},
                                                          {5, &order.payModelStr}, {7, &order.createdTime},
                                                          {9, &order.cardNo}};
    // A reused cell still holds the previous order's values, so each text is written even when it
    // is empty.
    for (const auto& [tag, value] : texts)
        if (auto label = tagged<pf::ui::Label>(cell, tag)) label->setText(*value);
    if (auto hidden = cell.contentView()->viewWithTag(6)) hidden->setHidden(true);

    const OrderRowLook look = orderRowLook(order);
    if (auto status = tagged<pf::ui::Label>(cell, 2); status && look.statusText) {
        status->setText(*look.statusText);
        status->setTextColor(colorWithHexString(look.statusColor));
    }
    if (auto info = tagged<pf::ui::Button>(cell, 8)) {
        info->setHidden(!look.showsInfoButton);
        // The handler refers to the screen weakly: the screen's table holds the cells and the
        // cells hold their handlers, so a strong reference would close a cycle and keep the screen
        // alive.
        if (look.showsInfoButton) Block::addAction(*info, pf::weakly(this, [](OrderListViewController& self, pf::ui::Button&) {
                                      self.showDescAlert();
                                  }));
    }
    auto topUp = tagged<pf::ui::Label>(cell, 101);
    if (topUp) {
        topUp->setHidden(!look.showsTopUpStatus);
        topUp->setText(look.showsTopUpStatus ? order.topupStatusStr : std::string());
        topUp->setTextColor(colorWithHexString(kTopUpColor));
    }
    // Must follow the top-up label's update above, because the position depends on whether that
    // label is hidden. The gap of 6 is the one makeCell uses.
    if (auto actions = cell.contentView()->viewWithTag(100)) {
        actions->setHidden(!look.showsRowActions);
        // Under the top-up status when it shows, else under the time.
        const auto above = topUp && !topUp->isHidden() ? topUp : tagged<pf::ui::Label>(cell, 7);
        if (above) actions->setFrame({actions->frame().x(), above->frame().maxY() + 6, actions->frame().width(),
                                      actions->frame().height()});
    }
    if (auto pay = tagged<TNButton>(cell, 102)) {
        // Asks the application's own record of payments and not the order's status, since the
        // server's list may still call an order unpaid just after its payment.
        pay->setHidden(isPaidForApplication(order.orderNo));
        // The button carries the order itself, and payForPrePayOrder reads it back under the same
        // two keys. So the payment concerns the order the button was filled for, without looking
        // up a row.
        pay->data = pf::Value(pf::Dict{{"orderNo", order.orderNo}, {"payModel", order.payModel}});
        Block::addAction(*pay, pf::weakly(this, [](OrderListViewController& self, pf::ui::Button& button) {
                             if (auto* tn = dynamic_cast<TNButton*>(&button)) self.payForPrePayOrder(*tn);
                         }));
    }
    if (auto branches = tagged<pf::ui::Button>(cell, 104)) {
        branches->setHidden(!look.showsTopUpStatus);
        Block::addAction(*branches, pf::weakly(this, [](OrderListViewController& self, pf::ui::Button&) {
                             self.gotoBranches();
                         }));
    }
    if (auto remove = tagged<pf::ui::Button>(cell, 103)) {
        // The row number is kept as the title for the disabled state, where it is not seen while
        // the button is enabled; deleteOrder reads it back, so "3" becomes row 3. Disabling this
        // button would put the number on screen.
        remove->setTitle(std::to_string(row), pf::ui::ControlState::Disabled);
        Block::addAction(*remove, pf::weakly(this, [](OrderListViewController& self, pf::ui::Button& button) {
                             self.deleteOrder(button);
                         }));
    }
}

bool OrderListViewController::navigationShouldPopOnBackButton() {
    // A negative value, the default, means the list was opened on the person's own tab, and the
    // ordinary pop goes ahead.
    if (returnsToTab_ < 0) return true;
    // Fetched before the pop, because afterwards this screen no longer belongs to the navigation
    // stack through which its tab bar is found. The pop is done here, so the method returns false
    // to prevent a second one. A tab index past the end is ignored: with four tabs, 3 is selected
    // and 4 is not.
    auto tabs = tabBarController();
    if (auto nav = navigationController()) nav->popViewController(false);
    if (tabs && returnsToTab_ < static_cast<long>(tabs->viewControllers().size())) tabs->setSelectedIndex(returnsToTab_);
    return false;
}

void OrderListViewController::gotoBranches() {
    // A new list holds no rows yet: it loads with the filter when it shows.
    push(pf::retained(this), Route{"ServiceCenter", "BranchesViewController"}, BranchListInput{"补登充值"});
}

void OrderListViewController::didSelect(pf::ui::TableView& table, const OrderRecord& order, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    if (orderType_ != 2) return;
    // A leisure order opens its detail, which says when it goes whether this list must load again.
    push(pf::retained(this), Route{"LeisureCard", "LeisureCardOrderDetailViewController"},
         LeisureOrderDetailInput{order.orderId, false, pf::weakly(this, [](OrderListViewController& self, bool refresh) {
                                     self.shouldRefreshListWhenViewAppear_ = refresh;
                                 })});
}

bool OrderListViewController::canEditRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    // There may be no record at the index path, and such a row cannot be edited.
    const OrderRecord* order = rowAt(ip);
    return order && order->orderStatus == "1";
}

void OrderListViewController::commitEditing(pf::ui::TableView&, pf::ui::CellEditingStyle style,
                                            const pf::ui::IndexPath& ip) {
    if (style != pf::ui::CellEditingStyle::Delete) return;
    // Copied out because the answer to the question comes after this method has returned, when the
    // index path reference may no longer be valid.
    const long row = ip.row;
    if (refusesDeletingWhilePaid(row)) return;
    loadMessage(kDeleteSelectedOrderQuestion, "取消", {}, "删除",
                pf::weakly(this, [row](OrderListViewController& self) { self.deleteWithIndex(row); }));
}

void OrderListViewController::deleteOrder(pf::ui::Button& sender) {
    const long row = static_cast<long>(
        pf::text::integerValue(sender.titleForState(pf::ui::ControlState::Disabled).value_or("")));
    if (refusesDeletingWhilePaid(row)) return;
    loadMessage(kDeleteOrderQuestion, "取消", {}, "删除",
                pf::weakly(this, [row](OrderListViewController& self) { self.deleteWithIndex(row); }));
}

// Deleted while its payment was open, an order paid afterwards was paid for nothing (支付成功！ with the order gone).
bool OrderListViewController::refusesDeletingWhilePaid(long index) {
    const OrderRecord* order = list().row(index);
    // A row that does not exist is not refused here; deleteWithIndex looks the row up again and
    // does nothing when it is missing.
    if (!order || !isPaymentOpen(order->orderNo)) return false;
    loadMessage(kOrderBeingPaidText);
    return true;
}

void OrderListViewController::deleteWithIndex(long index) {
    const OrderRecord* order = list().row(index);
    if (!order) return;
    showLoadingView(std::string(kDeletingOrderText), false);
    (void)call<DeletePrepayOrder>(*this, {order->orderId}, {},
                                  [](OrderListViewController& self, const CallResult<DeletePrepayOrder>& deleted) {
                                      if (!deleted) return;
                                      showToastWithMessage(pf::retained(&self), kOrderDeletedText);
                                      // The row is not taken out locally: the first page is asked
                                      // for again, and the deleted order goes when the server's
                                      // list no longer has it.
                                      if (auto header = self.tableView()->refreshHeader()) header->beginRefreshing();
                                  });
}

void OrderListViewController::payForPrePayOrder(TNButton& sender) {
    // Set before the payment starts, so that a return from the payment application fetches the
    // orders even if no payment notification has come.
    paymentToSettle_ = true;
    const pf::Value& data = sender.data;
    // The last argument is called when the payment is refused, and the list is then fetched again.
    // The other outcomes reach the screen through the notifications subscribed to in viewDidLoad.
    payWithOrderNumber(data["orderNo"].stringOr(), data["payModel"].stringOr(),
                       pf::weakBind(this, &OrderListViewController::fetchAgain));
}

void OrderListViewController::fetchAgain() {
    // Goes through the refresh header and not showOrders, so the list keeps the loader it has and
    // the person sees the usual pull-down indicator.
    if (auto header = tableView()->refreshHeader()) header->beginRefreshing();
}

void OrderListViewController::showDescAlert() {
    loadMessage("若在第三方支付平台，如微信，支付宝已成功支付，而订单依然显示“等待支付”。请咨询第三方支付平台客服处理。",
                "等待支付", "我知道了", {});
}

void OrderListViewController::segViewValueChanged() {
    list().setRows({});
    if (auto header = tableView()->refreshHeader()) header->beginRefreshing();
}

std::optional<Townpass::EmptyTableContent> OrderListViewController::emptyTableContent() {
    const std::string text = "亲，还没有订单哦";
    if (orderType_ == 0 && Townpass::preChargeEnabled()) {
        return Townpass::EmptyTableContent{text, "立即充值 >", [] {
            // The link is read from the settings when the button is tapped, not when the content
            // is made, so a setting that changed in between is followed.
            Townpass::openActionPage(TownpassPlartform::setting(kPreChargeLinkKey));
        }};
    }
    if (orderType_ == 0) return Townpass::EmptyTableContent{.text = text};
    // Builds the button's handler for a screen to open. The lambda itself uses this only during
    // the call; the handler it returns refers to the list weakly, so it may outlive the screen.
    auto offer = [this](const char* storyboard, const char* identifier) {
        return pf::weakly(this, [storyboard, identifier](OrderListViewController& list) {
            Townpass::push(pf::retained(&list), Townpass::Route{storyboard, identifier});
        });
    };
    if (orderType_ == 1) return Townpass::EmptyTableContent{text, "去商城看看 >", offer("Shop", "ShopViewController")};
    if (orderType_ == 2)
        return Townpass::EmptyTableContent{text, "去休闲年卡看看 >",
                                           offer("LeisureCard", "LeisureTravelViewController")};
    // Reached by type 3, and also by a type that orderPages does not know.
    return Townpass::EmptyTableContent{text, "去卡片DIY看看 >", offer("CustomCard", "CustomCardViewController")};
}

namespace {

// Looks for the waiting top-up `orderNo` on page `page` of the top-up list and on, and deletes it.
void closeListedTopUp(const std::string& orderNo, long page, std::function<void(bool closed)> done) {
    (void)call<NfcOrderList>(
        {"", page}, {}, [orderNo, page, done = std::move(done)](const CallResult<NfcOrderList>& rows) mutable {
            // Every path from here ends in one call of done, or passes it on to the next page's
            // search. It reports true in one case: the order was found waiting and the server
            // accepted its deletion.
            if (!rows) return done(false);
            const auto found = std::find_if(rows->begin(), rows->end(),
                                            [&](const OrderRecord& row) { return row.orderNo == orderNo; });
            if (found == rows->end()) {
                // The search stops at an empty page or at the page limit. Pages count from 0, so
                // with a limit of 3 pages 0, 1 and 2 are read, and at page 2 the test 2 + 1 >= 3
                // ends it.
                if (rows->empty() || page + 1 >= Townpass::kCloseOrderPages) return done(false);
                return closeListedTopUp(orderNo, page + 1, std::move(done));
            }
            // An order that is no longer waiting for payment is left alone, and without an orderId
            // there is nothing to name in the delete request.
            if (found->orderStatus != "1" || found->orderId.empty()) return done(false);
            (void)call<DeletePrepayOrder>({found->orderId}, {}, [done](const CallResult<DeletePrepayOrder>& deleted) {
                done(static_cast<bool>(deleted));
            });
        });
}

// What the payment feature does for the others.
class Payments final : public Townpass::PaymentService {
public:
    void pay(PaymentOrder& order) override { payOrder(order); }
    void payLeisureOrder(const Townpass::LeisurePayment& payment) override {
        LeisureOrder order{payment.orderId, payment.orderNo, payment.setsTotal, payment.materialTotal,
                           payment.salesTotal, {}};
        // The order is created with an empty detail list, which must be filled here before the
        // order is submitted.
        for (const auto& set : payment.sets) order.orderYearcardDtlList.push_back({set.setName, set.transMoney});
        submitOrderWithPaymentType(payment.type, order, {payment.address, payment.receiver, payment.phone, payment.postage},
                                   "", payment.remark);
    }
    void payCardOrder(const Townpass::CardPayment& payment, std::function<void()> refused) override {
        submitCardOrderWithPaymentType(payment.channel, payment.order, payment.amount, payment.cardName,
                                       payment.cardType, std::move(refused));
    }
    void payOrderNumber(const std::string& orderNo, std::int64_t channel, std::function<void()> refused) override {
        // Callers give a channel number, while the payment function takes the module's text, the
        // same kind of value a list row carries in payModel. Hence the conversion.
        payWithOrderNumber(orderNo, paymentModuleForChannel(channel), std::move(refused));
    }
    void closeTopUpOrder(const std::string& orderNo, std::function<void(bool closed)> done) override {
        closeListedTopUp(orderNo, 0, std::move(done));
    }
    bool isPaid(const std::string& orderNo) const override { return isPaidForApplication(orderNo); }
};

}  // namespace

void registerPayment(Townpass::Routes& routes) {
    // Other features reach payments through the PaymentService interface in the environment, so
    // this must run before any of them asks for it.
    pf::env().set<Townpass::PaymentService>(std::make_shared<Payments>());
    routes.screen<OrderListViewController>({"OrderList", "OrderListViewController"});
    const Townpass::Routes& table = routes;
    // The action keeps a reference to the routes object and builds the screen when the code
    // arrives, so that object must stay alive and in place for as long as the action can be
    // called.
    routes.action("USERORDERCARDBUY", [&table](const std::string&) { return table.make<OrderListViewController>(); });
}

}  // namespace Townpass::payment

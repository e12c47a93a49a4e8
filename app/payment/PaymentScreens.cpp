#include "app/payment/PaymentScreens.h"

#include <algorithm>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/payment/OrderPayment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/ui/view_controller.h"

namespace Townpass::payment {
namespace {

constexpr const char* kPaidColor = "5F605D";
constexpr const char* kPlainColor = "C2C2C2";
constexpr const char* kTopUpColor = "fe8703";

std::string text(const JSON& row, std::string_view name) { return textMember(row, name).value_or(""); }

// The list request of a type: method, parameter type, page key, reply list; none for a type without a list.
struct ListRequest {
    const char* method;
    const char* clazz;
    const char* pageKey;
    const char* listKey;
    bool usesKeyword;
};
std::optional<ListRequest> listRequest(std::int64_t type) {
    switch (type) {
        case 0: return ListRequest{"nfc.order.list", "NfcOrdLstReq", "pageNo", "nfcOrdLstDtlLst", false};
        case 1:
        case 3: return ListRequest{"order.card.buy.list", "OrderCardBuyObj", "pageIndex", "orderCardBuyLst", true};
        case 2: return ListRequest{"yearcard.order.list", "OrdLstReq", "pageNum", "orderYearcardSmpList", true};
        default: return std::nullopt;
    }
}

// The row's cell: the tagged views the rows fill, with the row actions (pay again, delete) under tag 100.
pf::ui::TableViewCellPtr makeCell() {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, kOrderCellIdentifier);
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    auto content = cell->contentView();
    double y = 8;
    for (long tag : {3L, 1L, 2L, 9L, 5L, 7L, 6L}) {
        auto label = std::make_shared<pf::ui::Label>(pf::ui::Rect{12, y, 220, 18});
        label->setTag(tag);
        content->addSubview(label);
        y += 20;
    }
    auto info = std::make_shared<pf::ui::Button>(pf::ui::Rect{240, 48, 24, 24});
    info->setTag(8);
    info->setImage(pf::ui::makeImage("orderInfoIcon"));
    content->addSubview(info);
    auto topUp = std::make_shared<pf::ui::Label>(pf::ui::Rect{12, y, 220, 18});
    topUp->setTag(101);
    content->addSubview(topUp);
    auto actions = std::make_shared<pf::ui::View>(pf::ui::Rect{12, y + 20, 280, 32});
    actions->setTag(100);
    auto pay = std::make_shared<TNButton>(pf::ui::Rect{0, 0, 130, 32});
    pay->setTitle("去支付");
    pay->setTag(102);
    actions->addSubview(pay);
    auto remove = std::make_shared<pf::ui::Button>(pf::ui::Rect{140, 0, 130, 32});
    remove->setTitle("删除订单");
    remove->setTag(103);
    actions->addSubview(remove);
    content->addSubview(actions);
    return cell;
}

template <class T>
std::shared_ptr<T> tagged(pf::ui::TableViewCell& cell, long tag) {
    return std::dynamic_pointer_cast<T>(cell.contentView()->viewWithTag(tag));
}

}  // namespace

pf::Result<std::vector<OrderRecord>> parseOrderListReply(std::string_view method, std::string_view listKey,
                                                        const Reply& reply) {
    const JSON* msg = reply.msg();
    if (!msg) return replyError(method, "\"msg\" is not an object");
    const JSON* list = listMember(*msg, listKey);
    if (!list) return replyError(method, std::string("no list \"") + std::string(listKey) + "\"");
    std::vector<OrderRecord> out;
    for (const auto& row : *list) {
        if (!row.is_object()) return replyError(method, "an order that is not an object");
        out.push_back({text(row, "orderId"), text(row, "orderNo"), text(row, "payModel"), text(row, "transMoney"),
                       text(row, "orderName"), text(row, "payModelStr"), text(row, "createdTime"),
                       text(row, "cardNo"), text(row, "orderStatus"), text(row, "orderStatusStr"),
                       text(row, "cardAccType"), text(row, "topupStatus"), text(row, "topupStatusStr"),
                       text(row, "cardType")});
    }
    return out;
}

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

std::shared_ptr<pf::ui::TableView> OrderListViewController::tableView() {
    return std::dynamic_pointer_cast<pf::ui::TableView>(view());
}

void OrderListViewController::loadView() {
    auto table = std::make_shared<pf::ui::TableView>();
    table->setDataSource(pf::retained(this));
    table->setDelegate(pf::retained(this));
    table->registerCell(kOrderCellIdentifier, makeCell);
    setView(table);
}

void OrderListViewController::viewDidLoad() {
    auto table = tableView();
    optionView = GXOptionMenu::create({0, 0, pf::ui::Application::shared().screenSize().width, 40});
    table->setTableHeaderView(optionView);
    headerPullToRefresh(pf::weakly(this, [](OrderListViewController& self) {
                            self.pageNo = "0";
                            self.dataArray.clear();
                            self.requestData();
                        }),
                        *table);
    footerPullToRefresh(pf::weakly(this, [](OrderListViewController& self) {
                            self.pageNo = std::to_string(static_cast<int>(pf::text::integerValue(self.pageNo)) + 1);
                            self.requestData();
                        }),
                        *table);
}

void OrderListViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    setUpTabs();
}

void OrderListViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (shouldRefreshListWhenViewAppear)
        if (auto header = tableView()->refreshHeader()) header->beginRefreshing();
}

void OrderListViewController::setUpTabs() {
    if (orderType != 0 && orderType != 2) {
        // Card purchases have no tab of their own: the tabs are not shown (no tab is selected, which would turn
        // the list into top-ups or leisure orders), the list keeps its type and starts again from page "0".
        optionView->setTriggerTopBlock({}, {});
        optionView->setHidden(true);
        dataArray.clear();
        pageNo = "0";
        pf::dispatchMain(pf::weakly(this, [](OrderListViewController& self) {
            self.tableView()->reloadData();
            self.requestData();
        }));
        return;
    }
    const std::vector<std::string> tabs = {"卡充值", "休闲年卡"};
    optionView->setHidden(false);
    optionView->setTopArray(tabs);
    optionView->setHideTopRightButton(true);
    optionView->setOptionHeight(40);
    optionView->setOptionSpecing(0);
    optionView->highlightColor = colorWithHexString(kTopUpColor);
    optionView->typeColor = colorWithHexString(kTopUpColor);
    optionView->setClickEnabled(true);
    optionView->setOptionWidth(pf::ui::Application::shared().screenSize().width / static_cast<double>(tabs.size()));
    optionView->setTriggerTopBlock(
        pf::weakly(this,
                   [](OrderListViewController& self, const std::string&, long index) {
                       self.dataArray.clear();
                       self.pageNo = "0";
                       self.orderType = index == 1 ? 2 : 0;
                       pf::dispatchMain(pf::weakly(&self, [](OrderListViewController& list) {
                           list.tableView()->reloadData();
                           list.requestData();
                       }));
                   }),
        {});
    // The tab is chosen before the menu draws: drawing a menu without a chosen tab would choose the first.
    optionView->selectTopOptionWithIndex(orderType == 2 ? 1 : 0);
    optionView->reloadData();
}

void OrderListViewController::requestData() {
    auto request = listRequest(orderType);
    if (!request) return;
    JSON parameter = {{"uuid", UUIDFromVendor()},
                      {"clazz", request->clazz},
                      {"userId", currentUserID()},
                      {"keyword", request->usesKeyword ? keyword : std::string()},
                      {request->pageKey, pageNo}};
    const std::int64_t type = orderType;
    auto stopRefreshing = [](OrderListViewController& self) {
        if (auto header = self.tableView()->refreshHeader()) header->endRefreshing();
        if (auto footer = self.tableView()->refreshFooter()) footer->endRefreshing();
    };
    Network::POST(
        AppSettings::shared()->operatorJSONEndpoint(), Network::requestEnvelope(request->method, std::move(parameter)),
        [self = pf::retained(this), type, stopRefreshing](const Reply& reply) {
            stopRefreshing(*self);
            self->received(reply, type);
        },
        [self = pf::retained(this), stopRefreshing](const pf::net::NetError& error) {
            stopRefreshing(*self);
            handleRequestFailureWithSessionDataTask(self, error);
        });
}

void OrderListViewController::received(const Reply& reply, std::int64_t type) {
    if (!isResponseObjectOK(pf::retained(this), reply)) return;
    auto request = listRequest(type);
    if (!request || type != orderType) return;  // the list changed kind meanwhile
    auto orders = parseOrderListReply(request->method, request->listKey, reply);
    if (!orders) {
        pf::log(orders.error().message);
        return;
    }
    for (auto& order : *orders) {
        const bool diy = pf::text::toUpperAscii(order.cardType) == "DIY";
        if ((type == 3 && !diy) || (type == 1 && diy)) continue;
        dataArray.push_back(std::move(order));
    }
    tableView()->reloadData();
}

long OrderListViewController::numberOfRows(pf::ui::TableView&, long) { return static_cast<long>(dataArray.size()); }

pf::ui::TableViewCellPtr OrderListViewController::cellForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell(kOrderCellIdentifier, ip);
    if (ip.row >= 0 && ip.row < static_cast<long>(dataArray.size())) fill(*cell, dataArray[ip.row], ip.row);
    return cell;
}

void OrderListViewController::fill(pf::ui::TableViewCell& cell, const OrderRecord& order, long row) {
    const std::pair<long, const std::string*> texts[] = {{1, &order.transMoney}, {3, &order.orderName},
                                                          {5, &order.payModelStr}, {7, &order.createdTime},
                                                          {9, &order.cardNo}};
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
        if (look.showsInfoButton) Block::addAction(*info, pf::weakly(this, [](OrderListViewController& self, pf::ui::Button&) {
                                      self.showDescAlert();
                                  }));
    }
    if (auto actions = cell.contentView()->viewWithTag(100)) actions->setHidden(!look.showsRowActions);
    if (auto topUp = tagged<pf::ui::Label>(cell, 101)) {
        topUp->setHidden(!look.showsTopUpStatus);
        topUp->setText(look.showsTopUpStatus ? order.topupStatusStr : std::string());
        topUp->setTextColor(colorWithHexString(kTopUpColor));
    }
    if (auto pay = tagged<TNButton>(cell, 102)) {
        pay->data = pf::Value(pf::Dict{{"orderNo", order.orderNo}, {"payModel", order.payModel}});
        Block::addAction(*pay, pf::weakly(this, [](OrderListViewController& self, pf::ui::Button& button) {
                             if (auto* tn = dynamic_cast<TNButton*>(&button)) self.payForPrePayOrder(*tn);
                         }));
    }
    if (auto remove = tagged<pf::ui::Button>(cell, 103)) {
        remove->setTitle(std::to_string(row), pf::ui::ControlState::Disabled);
        Block::addAction(*remove, pf::weakly(this, [](OrderListViewController& self, pf::ui::Button& button) {
                             self.deleteOrder(button);
                         }));
    }
}

std::optional<double> OrderListViewController::heightForRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    auto cell = cellForRow(table, ip);
    double bottom = 0;
    for (const auto& view : cell->contentView()->subviews())
        if (!view->isHidden()) bottom = std::max(bottom, view->frame().origin.y + view->frame().size.height);
    return bottom + 10;
}

void OrderListViewController::didSelectRow(pf::ui::TableView& table, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
}

bool OrderListViewController::canEditRow(pf::ui::TableView&, const pf::ui::IndexPath& ip) {
    return ip.row >= 0 && ip.row < static_cast<long>(dataArray.size()) && dataArray[ip.row].orderStatus == "1";
}

void OrderListViewController::commitEditing(pf::ui::TableView&, pf::ui::CellEditingStyle style,
                                            const pf::ui::IndexPath& ip) {
    if (style != pf::ui::CellEditingStyle::Delete) return;
    const long row = ip.row;
    loadMessage(kDeleteSelectedOrderQuestion, "取消", {}, "删除",
                pf::weakly(this, [row](OrderListViewController& self) { self.deleteWithIndex(row); }));
}

void OrderListViewController::deleteOrder(pf::ui::Button& sender) {
    const long row = static_cast<long>(
        pf::text::integerValue(sender.titleForState(pf::ui::ControlState::Disabled).value_or("")));
    loadMessage(kDeleteOrderQuestion, "取消", {}, "删除",
                pf::weakly(this, [row](OrderListViewController& self) { self.deleteWithIndex(row); }));
}

void OrderListViewController::deleteWithIndex(long index) {
    if (index < 0 || index >= static_cast<long>(dataArray.size())) return;
    showLoadingView(std::string(kDeletingOrderText), false);
    JSON parameter = {{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdObj"}, {"id", dataArray[index].orderId}};
    Network::POST(
        AppSettings::shared()->operatorJSONEndpoint(), Network::requestEnvelope("prepay.order.del", std::move(parameter)),
        [self = pf::retained(this)](const Reply& reply) {
            if (!isResponseObjectOK(self, reply)) return;
            showToastWithMessage(self, kOrderDeletedText);
            if (auto header = self->tableView()->refreshHeader()) header->beginRefreshing();
        },
        [self = pf::retained(this)](const pf::net::NetError& error) { handleRequestFailureWithSessionDataTask(self, error); });
}

void OrderListViewController::payForPrePayOrder(TNButton& sender) {
    const pf::Value& data = sender.data;
    payWithOrderNumber(data["orderNo"].stringOr(), data["payModel"].stringOr());
}

void OrderListViewController::showDescAlert() {
    loadMessage("若在第三方支付平台，如微信，支付宝已成功支付，而订单依然显示“等待支付”。请咨询第三方支付平台客服处理。",
                "等待支付", "我知道了", {});
}

void OrderListViewController::segViewValueChanged() {
    dataArray.clear();
    tableView()->reloadData();
    if (auto header = tableView()->refreshHeader()) header->beginRefreshing();
}

std::optional<Townpass::EmptyTableContent> OrderListViewController::emptyTableContent() {
    const std::string text = "亲，还没有订单哦";
    if (orderType == 0 && Townpass::preChargeEnabled()) {
        return Townpass::EmptyTableContent{text, "立即充值 >", [] {
            Townpass::openActionPage(TownpassPlartform::setting(kPreChargeLinkKey));
        }};
    }
    if (orderType == 0) return Townpass::EmptyTableContent{.text = text};
    auto offer = [this](const char* storyboard, const char* identifier) {
        return pf::weakly(this, [storyboard, identifier](OrderListViewController& list) {
            Townpass::push(pf::retained(&list), Townpass::Route{storyboard, identifier});
        });
    };
    if (orderType == 1) return Townpass::EmptyTableContent{text, "去商城看看 >", offer("Shop", "ShopViewController")};
    if (orderType == 2)
        return Townpass::EmptyTableContent{text, "去休闲年卡看看 >",
                                           offer("LeisureCard", "LeisureTravelViewController")};
    return Townpass::EmptyTableContent{text, "去卡片DIY看看 >", offer("CustomCard", "CustomCardViewController")};
}

void registerPayment(Townpass::Routes& routes) {
    routes.screen<OrderListViewController>({"OrderList", "OrderListViewController"});
    const Townpass::Routes& table = routes;
    routes.action("USERORDERCARDBUY", [&table](const std::string&) { return table.make<OrderListViewController>(); });
}

}  // namespace Townpass::payment

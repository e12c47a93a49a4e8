// The payment screens: the user's order lists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/GXOptionMenu.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/TNButton.h"
#include "app/payment/OrderPayment.h"
#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::payment {

inline constexpr const char* kOrderCellIdentifier = "VEXLOCardRechargeListCell";
inline constexpr const char* kDeleteSelectedOrderQuestion = "您确定要删除选定的订单？";
inline constexpr const char* kDeleteOrderQuestion = "您确定要删除此订单？";
inline constexpr const char* kDeletingOrderText = "正在删除订单...";
inline constexpr const char* kOrderDeletedText = "订单删除成功！";
inline constexpr const char* kOrderBeingPaidText = "订单正在支付，不能删除";
inline constexpr double kSettleRetryDelay = 5.0;

// One order of a list reply (every value text; a missing key reads as "").
struct OrderRecord {
    std::string orderId, orderNo, payModel, transMoney, orderName, payModelStr, createdTime, cardNo, orderStatus,
        orderStatusStr, cardAccType, topupStatus, topupStatusStr, cardType;
};
// The list of a list reply, under "msg": `listKey` ("nfcOrdLstDtlLst", "orderCardBuyLst",
// "orderYearcardSmpList"); refused without "msg", without the list, or with a row that is not an object.
pf::Result<std::vector<OrderRecord>> parseOrderListReply(std::string_view method, std::string_view listKey,
                                                        const Reply& reply);

// The user's order lists, a page at a time: {"uuid","clazz","userId","keyword" ("" for a list without search),
// the list's page key: the page number as text}.
struct OrderListPage {
    std::string keyword;
    long pageNo = 0;
};
Parameters orderListParameters(std::string_view clazz, std::string_view pageKey, bool usesKeyword,
                               const OrderListPage& page);
template <class M>
struct OrderListMethod {
    using Request = OrderListPage;
    using Reply = std::vector<OrderRecord>;
    static Parameters parameters(const Request& page) {
        return orderListParameters(M::clazz, M::pageKey, M::usesKeyword, page);
    }
    static pf::Result<Reply> parse(const Townpass::Reply& reply) {
        return parseOrderListReply(M::name, M::listKey, reply);
    }
};
// Card top-ups.
struct NfcOrderList : OrderListMethod<NfcOrderList> {
    static constexpr std::string_view name = "nfc.order.list";
    static constexpr std::string_view clazz = "NfcOrdLstReq", pageKey = "pageNo", listKey = "nfcOrdLstDtlLst";
    static constexpr bool usesKeyword = false;
};
// Card purchases.
struct CardOrderList : OrderListMethod<CardOrderList> {
    static constexpr std::string_view name = "order.card.buy.list";
    static constexpr std::string_view clazz = "OrderCardBuyObj", pageKey = "pageIndex", listKey = "orderCardBuyLst";
    static constexpr bool usesKeyword = true;
};
// Leisure annual-card orders.
struct LeisureOrderList : OrderListMethod<LeisureOrderList> {
    static constexpr std::string_view name = "yearcard.order.list";
    static constexpr std::string_view clazz = "OrdLstReq", pageKey = "pageNum", listKey = "orderYearcardSmpList";
    static constexpr bool usesKeyword = true;
};
// Deletes an unpaid order.
struct DeletePrepayOrder {
    static constexpr std::string_view name = "prepay.order.del";
    struct Request {
        std::string orderId;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};

using PaymentMethods = MethodList<LeisureOrderPay, CardOrderPay, OrderNumberPay, NfcOrderList, CardOrderList,
                                  LeisureOrderList, DeletePrepayOrder>;

// What a row shows of its order.
struct OrderRowLook {
    std::optional<std::string> statusText;  // tag 2; none: not touched
    std::string statusColor;                // its colour (hex)
    bool showsRowActions = false;           // tag 100
    bool showsTopUpStatus = false;          // tag 101, in "fe8703"
    bool showsInfoButton = false;           // tag 8
};
OrderRowLook orderRowLook(const OrderRecord& order);

// The user's own orders, one kind at a time, page by page from page 0: 0 card top-ups ("nfc.order.list"), 1 card
// purchases without card-designer cards and 3 with them only ("order.card.buy.list"), 2 leisure annual-card orders
// ("yearcard.order.list"). Two tabs switch between top-ups and leisure orders; pull-down reloads the first page,
// pull-up asks for the next page. Unpaid orders can be deleted and paid again.
class OrderListViewController : public pf::ui::ViewController,
                                public Townpass::PagedListScreen<OrderRecord>,
                                public pf::ui::TextFieldDelegate {
public:
    using Input = Townpass::OrderListInput;
    OrderListViewController() : PagedListScreen(0) {}
    explicit OrderListViewController(Input given)
        : PagedListScreen(0), orderType_(given.orderType), returnsToTab_(given.returnsToTab) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    // Left by its back button: a list shown on another tab than the person's shows theirs again as it goes.
    bool navigationShouldPopOnBackButton() override;

    void deleteOrder(pf::ui::Button& sender);
    void deleteWithIndex(long index);
    // An order whose payment is open (handed to a payment application, not answered yet) is not deleted: the person
    // is told, and true is returned.
    bool refusesDeletingWhilePaid(long index);
    void payForPrePayOrder(TNButton& sender);
    void showDescAlert();
    // The branches that write a paid top-up to the card: the branch list filtered by "补登充值".
    void gotoBranches();
    void segViewValueChanged();
    // Editing the rows hides the search bar and stops the table bouncing; leaving it brings both back.
    void setEditing(bool editing, bool animated);

    // The search bar: its search key closes the keyboard; once its editing ends, the list asks again with its text.
    bool textFieldShouldReturn(pf::ui::TextField& field) override;
    void textFieldDidEndEditing(pf::ui::TextField& field) override;

    bool canEditRow(pf::ui::TableView&, const pf::ui::IndexPath&) override;
    void commitEditing(pf::ui::TableView&, pf::ui::CellEditingStyle, const pf::ui::IndexPath&) override;

    std::optional<Townpass::EmptyTableContent> emptyTableContent() override;
    bool remakesEmptyTableContent() const override { return true; }

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView&, const OrderRecord& order, const pf::ui::IndexPath&) override;
    void didSelect(pf::ui::TableView&, const OrderRecord&, const pf::ui::IndexPath&) override;

private:
    std::int64_t orderType_ = 0;
    long returnsToTab_ = -1;
    bool shouldRefreshListWhenViewAppear_ = false;
    std::string keyword_;  // the search text
    std::shared_ptr<GXOptionMenu> optionView_;
    std::shared_ptr<pf::ui::TextField> searchBar_;  // the keyword; hidden while the rows are edited
    void setUpTabs();
    // The table's header: the tabs, then the search bar unless the rows are being edited.
    void layOutHeader();
    // Shows the orders of `orderType` from their first page.
    void showOrders();
    void fill(pf::ui::TableViewCell& cell, const OrderRecord& order, long row);
    // The first page again, as a pull down asks for it.
    void fetchAgain();
    std::vector<pf::Subscription> paymentAnswers_;  // the payment notifications: the rows fetched again
    bool paymentToSettle_ = false;  // a payment was started or answered here: returns fetch the rows again
    pf::ScheduledTask fetchAgainLater_;

public:
    // A first page of the list came back (or failed): one that failed while a payment is to be settled is asked for
    // again kSettleRetryDelay seconds later, while the network is there.
    void firstPageCame(bool arrived);
};

// The payment screens, and the action code USERORDERCARDBUY (the order list).
void registerPayment(Townpass::Routes& routes);

}  // namespace Townpass::payment

// The payment screens: the user's order lists.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/GXOptionMenu.h"
#include "app/Classes/Tools/TNButton.h"
#include "platform/foundation/result.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::payment {

inline constexpr const char* kOrderCellIdentifier = "VEXLOCardRechargeListCell";
inline constexpr const char* kDeleteSelectedOrderQuestion = "您确定要删除选定的订单？";
inline constexpr const char* kDeleteOrderQuestion = "您确定要删除此订单？";
inline constexpr const char* kDeletingOrderText = "正在删除订单...";
inline constexpr const char* kOrderDeletedText = "订单删除成功！";

// One order of a list reply (every value text; a missing key reads as "").
struct OrderRecord {
    std::string orderId, orderNo, payModel, transMoney, orderName, payModelStr, createdTime, cardNo, orderStatus,
        orderStatusStr, cardAccType, topupStatus, topupStatusStr, cardType;
};
// The list of a list reply, under "msg": `listKey` ("nfcOrdLstDtlLst", "orderCardBuyLst",
// "orderYearcardSmpList"); refused without "msg", without the list, or with a row that is not an object.
pf::Result<std::vector<OrderRecord>> parseOrderListReply(std::string_view method, std::string_view listKey,
                                                        const Reply& reply);

// What a row shows of its order.
struct OrderRowLook {
    std::optional<std::string> statusText;  // tag 2; none: not touched
    std::string statusColor;                // its colour (hex)
    bool showsRowActions = false;           // tag 100
    bool showsTopUpStatus = false;          // tag 101, in "fe8703"
    bool showsInfoButton = false;           // tag 8
};
OrderRowLook orderRowLook(const OrderRecord& order);

// The user's own orders, one kind at a time, page by page: 0 card top-ups ("nfc.order.list"), 1 card purchases
// without card-designer cards and 3 with them only ("order.card.buy.list"), 2 leisure annual-card orders
// ("yearcard.order.list"). Two tabs switch between top-ups and leisure orders; pull-down reloads page "0",
// pull-up asks for the next page. Unpaid orders can be deleted and paid again.
class OrderListViewController : public pf::ui::ViewController,
                                public pf::ui::TableViewDataSource,
                                public pf::ui::TableViewDelegate,
                                public Townpass::ScreenBehaviour {
public:
    struct Input {
        std::int64_t orderType = 0;  // the kind of orders the list starts with
    };
    OrderListViewController() = default;
    explicit OrderListViewController(Input given) : orderType(given.orderType) {}

    std::int64_t orderType = 0;
    std::vector<OrderRecord> dataArray;
    std::string pageNo = "0";
    bool shouldRefreshListWhenViewAppear = false;
    std::string keyword;  // the search text

    std::shared_ptr<GXOptionMenu> optionView;
    std::shared_ptr<pf::ui::TableView> tableView();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // The list request of the current type and page.
    void requestData();
    void deleteOrder(pf::ui::Button& sender);
    void deleteWithIndex(long index);
    void payForPrePayOrder(TNButton& sender);
    void showDescAlert();
    void segViewValueChanged();

    long numberOfRows(pf::ui::TableView&, long section) override;
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override;
    bool canEditRow(pf::ui::TableView&, const pf::ui::IndexPath&) override;
    void commitEditing(pf::ui::TableView&, pf::ui::CellEditingStyle, const pf::ui::IndexPath&) override;
    std::optional<double> heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override;
    void didSelectRow(pf::ui::TableView&, const pf::ui::IndexPath&) override;

    std::optional<Townpass::EmptyTableContent> emptyTableContent() override;
    bool remakesEmptyTableContent() const override { return true; }

private:
    void setUpTabs();
    void refreshFromFirstPage();
    void received(const Reply& reply, std::int64_t type);
    void fill(pf::ui::TableViewCell& cell, const OrderRecord& order, long row);
};

// The payment screens, and the action code USERORDERCARDBUY (the order list).
void registerPayment(Townpass::Routes& routes);

}  // namespace Townpass::payment

// The leisure order's money, its parser, what its confirmation and detail show, the booking states and the booking calendar's grid.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/leisure/BookingScreens.h"
#include "app/leisure/LeisureMethods.h"
#include "platform/foundation/dates.h"

namespace Townpass::leisure {
namespace {


// Text that is no plain decimal counts as 0 fen as a whole, not up to the first bad character:
// "1.2.3" is 0 rather than 120, and "1e3" is 0 because exponents are not read. Spaces around the
// number, a missing whole part and a bare trailing point are accepted. A third decimal rounds, so
// "19.995" becomes 2000 and not 1999.
TEST(LeisureOrderRules, AmountsAreReadAsDecimalsIntoFen) {
    // Read exactly: a binary fraction would make "0.29" 28 fen and "19.99" + "0.01" a fen short.
    const struct {
        const char* yuan;
        long long fen;
    } cases[] = {{"98", 9800},  {"0.1", 10},    {"0.29", 29},   {"19.99", 1999}, {"19.995", 2000}, {"-1.5", -150},
                 {".5", 50},    {"12.", 1200},  {"", 0},        {"abc", 0},      {"1.2.3", 0},     {" 7.00 ", 700},
                 {"1e3", 0},    {"-", 0}};
    for (const auto& c : cases) EXPECT_EQ(fenOf(c.yuan), c.fen) << c.yuan;
    // The way back pads the fen to two digits, 30 giving "0.30". The sign needs care below one
    // yuan: -5 / 100 is 0 in integer division, which would lose the minus.
    EXPECT_EQ(yuanText(30), "0.30");
    EXPECT_EQ(yuanText(9800), "98.00");
    EXPECT_EQ(yuanText(-5), "-0.05");
}

// An order of one new card: set 98, face 20, a coupon of 10 and 5 yuan of score points, delivered.
LeisureOrder order(OrderStatus status, std::vector<OrderItem> items = {}) {
    LeisureOrder o;
    o.orderId = "901";
    o.orderNo = "YC2026000001";
    o.setName = "惠民休闲年卡";
    // This text stays the same whatever `status` is passed, so the models under test have to take
    // their decisions from `status` and not from the words.
    o.orderStatus = "待支付";
    o.status = status;
    o.enabled = true;
    // The totals agree with one another and with the default item: 98.00 + 20.00 - 15.00 = 103.00.
    // Change one and the expected 10300 fen in the tables below no longer follows.
    o.setsTotal = "98.00";
    o.materialTotal = "20.00";
    o.salesTotal = "15.00";
    o.transMoneyAll = "103.00";
    o.postage = "0.00";
    o.receiver = "林小红";
    o.phone = "13800000001";
    o.address = "市民服务中心（自取）";
    o.trackingName = "城市速递";
    o.trackingNo = "SF123";
    // Items passed in replace only the list. The totals above stay those of the one default card,
    // so an order of two or three priceless items still comes to 103.00.
    o.items = std::move(items);
    // The check reads `o.items`, since `items` has just been moved from. Each entry of the default
    // item's `sales` is a type, a key and a discount; 10 and 5 add up to its `salesTotal` of 15.
    if (o.items.empty())
        o.items.push_back({.detailId = "1", .setName = "惠民休闲年卡", .feeSet = "98", .feeMaterial = "20",
                           .salesTotal = "15", .transMoney = "103.00", .activityEnd = "2027-12-31",
                           .sales = {{"2", "c1", "10"}, {"5", "500", "5"}}});
    return o;
}
// Carries no prices: it serves the cases about rejected photos and card numbers, where the money
// comes from the order's totals. `rejected` is set directly here, while the parser works it out
// from the item's "cardStatus".
OrderItem item(const char* detailId, bool rejected, const char* cardNo = "") {
    return {.detailId = detailId, .setName = "惠民休闲年卡", .activityEnd = "2027-12-31", .cardNo = cardNo,
            .rejected = rejected};
}

TEST(LeisureOrderRules, TheConfirmationChargesTheOrderAndThePostageOfWhereItGoes) {
    // Decimals read exactly: 0.1 + 0.2 is 0.30 (in binary floating point 0.30000000000000004).
    LeisureOrder tenths = order(OrderStatus::Unpaid);
    // The confirmation starts from `transMoneyAll` and adds the postage. The other totals of this
    // order still make 103.00, so a sum built on them would give 10320 fen instead of 10 + 20 =
    // 30.
    tenths.transMoneyAll = "0.1";
    tenths.postage = "0.2";
    EXPECT_EQ(confirmationModel(tenths, std::nullopt, false).totalFen, 30);
    const DeliveryAddress picked{.contact = "王小明", .mobileNo = "13800000002", .provinceName = "东澜省",
                                 .cityName = "白湾市", .districtName = "望海区", .address = "望潮路", .postage = "12.5"};
    // Only the address is cleared; receiver and phone remain. A name without a place to send to is
    // thus not enough for `payTo`.
    LeisureOrder nowhere = order(OrderStatus::Unpaid);
    nowhere.address.clear();
    const struct {
        const char* name;
        LeisureOrder order;
        std::optional<DeliveryAddress> picked;
        // With an existing card `payTo` is present but its address is empty, so paying goes on
        // without asking for one. The picked postage of 12.5 is not charged: 10300 and not 11550.
        // The address lines are still filled from the picked address; what hides them is
        // `delivery.shown`.
        bool oldCard;
        long long total;
        std::optional<std::string> payTo;  // the address paid to; none: paying asks for one
        const char* express;
        // A picked address is split, with province, city and district on the first line and the
        // street on the second. The order's own address is a single string, so it goes whole on
        // the second line and leaves the first empty.
        std::string line1, line2;
        OrderAction action;
    } cases[] = {
        {"the order's own delivery", order(OrderStatus::Unpaid), std::nullopt, false, 10300, "市民服务中心（自取）",
         "快递0.00元", "", "市民服务中心（自取）", OrderAction::Pay},
        {"a picked address and its postage", order(OrderStatus::Unpaid), picked, false, 11550,
         "东澜省白湾市望海区望潮路", "快递12.50元", "东澜省白湾市望海区", "望潮路", OrderAction::Pay},
        {"no address yet", nowhere, std::nullopt, false, 10300, std::nullopt, "快递0.00元", "", "", OrderAction::Pay},
        {"an existing card goes nowhere", order(OrderStatus::Unpaid), picked, true, 10300, "", "快递0.00元",
         "东澜省白湾市望海区", "望潮路", OrderAction::Pay},
        {"paid already: share", order(OrderStatus::Other), std::nullopt, false, 10300, "市民服务中心（自取）",
         "快递0.00元", "", "市民服务中心（自取）", OrderAction::Share},
        // Mended: an address picked in the run moved a paid order and charged its postage on top.
        {"paid already, an address picked since", order(OrderStatus::Other), picked, false, 10300,
         "市民服务中心（自取）", "快递0.00元", "", "市民服务中心（自取）", OrderAction::Share},
    };
    for (const auto& c : cases) {
        const OrderModel m = confirmationModel(c.order, c.picked, c.oldCard);
        EXPECT_EQ(m.totalFen, c.total) << c.name;
        // `payTo` is mapped to an optional string so that no address (paying must ask) and an
        // empty address (nothing to deliver) stay two different results.
        EXPECT_EQ(m.payTo ? std::optional<std::string>(m.payTo->address) : std::nullopt, c.payTo) << c.name;
        EXPECT_EQ(m.delivery.express, c.express) << c.name;
        EXPECT_EQ(m.delivery.addressLine1, c.line1) << c.name;
        EXPECT_EQ(m.delivery.addressLine2, c.line2) << c.name;
        EXPECT_EQ(m.delivery.shown, !c.oldCard) << c.name;
        EXPECT_EQ(m.action, c.action) << c.name;
        EXPECT_EQ(m.amount, "￥" + yuanText(c.total)) << c.name;
    }
    // What the payment is told: the order's totals and sets, where it goes and the remark; nothing to pay settles.
    const OrderModel m = confirmationModel(order(OrderStatus::Unpaid), picked, false);
    // The payment is put together from both arguments: the order number comes from the order, the
    // destination from the model. The receiver is therefore the picked 王小明, though the order
    // itself names 林小红.
    const LeisurePayment pay = leisurePayment(order(OrderStatus::Unpaid), m, "周末送达");
    // The type follows from the model's total: 10300 + 1250 = 11550 fen is above zero, so a
    // channel has to be chosen.
    EXPECT_EQ(pay.type, kPayChoosingChannel);
    EXPECT_EQ(pay.orderNo, "YC2026000001");
    EXPECT_EQ(pay.receiver, "王小明");
    // The postage is handed on as the text the address holds, "12.5", and not in the two-decimal
    // form that the express line shows.
    EXPECT_EQ(pay.postage, "12.5");
    EXPECT_EQ(pay.remark, "周末送达");
    ASSERT_EQ(pay.sets.size(), 1u);
    EXPECT_EQ(pay.sets[0].transMoney, "103.00");
    // The border lies between 0 and 1 fen: a zero or negative total needs no channel, and a single
    // fen already does.
    EXPECT_EQ(paymentTypeFor(0), kPayNothing);
    EXPECT_EQ(paymentTypeFor(-100), kPayNothing);
    EXPECT_EQ(paymentTypeFor(1), kPayChoosingChannel);
}

TEST(LeisureOrderRules, AnApplicationsRowShowsItsCouponScoreOrRedeemCode) {
    const ApplicationRow a = applicationRow(order(OrderStatus::Unpaid).items.front());
    // The type of each discount decides its line: "2" is the coupon and fills the promotion, "5"
    // is the score and fills the used score. Their amounts stay apart, 10 and 5, although
    // `salesTotal` holds them as one 15.
    EXPECT_EQ(a.promotion, "优惠券");
    EXPECT_EQ(a.usedScore, "￥-5.00");
    EXPECT_EQ(a.promotionPrice, "￥-10.00");
    // The price is the set less all discounts, 98 - 15 = 83, without the card face. The total adds
    // the face: 83 + 20 = 103.
    EXPECT_EQ(a.price, "￥83.00");
    EXPECT_EQ(a.total, "￥103.00");

    const ApplicationRow b =
        applicationRow({.feeSet = "100", .salesTotal = "100", .sales = {{"1", "1111222233334444", "100.00"}}});
    // A redeem code, type "1", is shown with the code itself, where a coupon shows just its label.
    EXPECT_EQ(b.promotion, "兑换码 1111222233334444");
    EXPECT_EQ(b.promotionPrice, "￥-100.00");
    EXPECT_EQ(b.usedScore, "￥0.00") << "mended: nothing taken off read ￥-0.00";
    EXPECT_EQ(b.total, "￥0.00");

    // No discount at all: both lines say nothing was taken off.
    const ApplicationRow none = applicationRow({.feeSet = "98", .feeMaterial = "20.00", .salesTotal = "0.00"});
    EXPECT_EQ(none.promotionPrice, "￥0.00");
    EXPECT_EQ(none.usedScore, "￥0.00");
    // This item has no `transMoney`, so the total can only come from the fees: 98 + 20.00 - 0.00 =
    // 118.00.
    EXPECT_EQ(none.total, "￥118.00");
}

// Mended: the address picked in this run went into every order's detail; the detail of a paid order showed that
// address, its postage in the express line and in the amounts (118.00 paid for self-pickup read 合计 128.00, and an
// order the redeem code settled at 0.00 read 10.00). Only an order waiting for its payment takes the picked address;
// the amount under the order's state is the order's whole amount, postage included, as at its foot (it read the
// goods alone, 188.00 under 198.00 paid).
TEST(LeisureOrderRules, OnlyAnUnpaidOrdersDetailTakesTheAddressPickedInTheRun) {
    const DeliveryAddress picked{.contact = "王小明", .mobileNo = "13800000002", .provinceName = "东澜省",
                                 .cityName = "白湾市", .districtName = "望海区", .address = "望潮路", .postage = "10"};
    // `transMoneyAll` is left at 103.00 on purpose of the check: the detail, unlike the
    // confirmation, adds up the separate totals, 98.00 + 0.00 - 98.00 plus postage 0.00, and so
    // reaches 0.
    LeisureOrder settled = order(OrderStatus::Other);
    settled.setsTotal = "98.00";
    settled.materialTotal = "0.00";
    settled.salesTotal = "98.00";
    // The order's own postage is added on top of the goods: 10300 + 1000 = 11300. That equals the
    // unpaid case, where the same 10 comes from the picked address, so the receiver and address
    // columns tell the two apart.
    LeisureOrder postaged = order(OrderStatus::Other);
    postaged.postage = "10.00";
    postaged.address = "东澜省白湾市湖心区湖心南路1号";
    const struct {
        const char* name;
        LeisureOrder order;
        long long total;
        const char* receiver;
        const char* address;
        // A shipped order puts its carrier's name before the postage. The other orders here have
        // the same `trackingName` but keep the general 快递, so the status decides and not whether a
        // name is present.
        const char* express;
    } cases[] = {
        {"waiting for its payment: the picked address", order(OrderStatus::Unpaid), 11300, "王小明", "望潮路",
         "快递10.00元"},
        {"paid, self-pickup", order(OrderStatus::Other), 10300, "林小红", "市民服务中心（自取）", "快递0.00元"},
        {"paid whole by a redeem code", settled, 0, "林小红", "市民服务中心（自取）", "快递0.00元"},
        {"paid with its own postage", postaged, 11300, "林小红", "东澜省白湾市湖心区湖心南路1号", "快递10.00元"},
        {"shipped", order(OrderStatus::Shipped), 10300, "林小红", "市民服务中心（自取）", "城市速递0.00元"},
        {"photos rejected", order(OrderStatus::Rejected, {item("1", true)}), 10300, "林小红", "市民服务中心（自取）",
         "快递0.00元"},
    };
    for (const auto& c : cases) {
        // The picked address goes into every case, paid or not, so that a model which used it for
        // the wrong status would show another receiver, address or amount.
        const OrderModel m = detailModel(c.order, picked, false);
        EXPECT_EQ(m.totalFen, c.total) << c.name;
        EXPECT_EQ(m.amount, "￥" + yuanText(c.total)) << c.name;
        EXPECT_EQ(m.delivery.receiver, c.receiver) << c.name;
        EXPECT_EQ(m.delivery.addressLine2, c.address) << c.name;
        EXPECT_EQ(m.delivery.express, c.express) << c.name;
        // An assertion and not an expectation, because the next line dereferences `payTo`, which
        // must not happen on an empty optional.
        ASSERT_TRUE(m.payTo) << c.name;
        EXPECT_EQ(m.payTo->receiver, c.receiver) << c.name;
    }
}

TEST(LeisureOrderRules, TheOrderDetailsRowsFollowItsStatus) {
    // The detail learns from `delivered` on the order that nothing is sent, whereas the
    // confirmation is told by its `oldCard` argument.
    LeisureOrder existing = order(OrderStatus::Other, {item("1", false, "3104")});
    existing.delivered = false;
    LeisureOrder disabled = order(OrderStatus::Unpaid, {item("1", false)});
    // An unpaid order normally offers payment; switching `enabled` off is enough to take the
    // button away.
    disabled.enabled = false;
    const struct {
        const char* name;
        LeisureOrder order;
        // Whether the detail is opened right after paying. The status alone does not bring the
        // share button: of the two orders with status `Other` below, the one with this flag set
        // offers it and the other offers nothing.
        bool paid;
        OrderAction button;
        long long total;
    } cases[] = {
        {"waiting for payment", order(OrderStatus::Unpaid), false, OrderAction::Pay, 10300},
        {"shipped", order(OrderStatus::Shipped), false, OrderAction::None, 10300},
        {"an existing card's order", existing, false, OrderAction::None, 0},
        {"just paid", order(OrderStatus::Other), true, OrderAction::Share, 10300},
        {"rejected photos", order(OrderStatus::Rejected, {item("1", true), item("2", false)}), false,
         OrderAction::UpdatePhotos, 10300},
        {"not enabled", disabled, false, OrderAction::None, 10300},
        // Mended: a rejected order without a rejected application has no photo to send, so nothing is offered.
        {"rejected without a rejected application", order(OrderStatus::Rejected, {item("1", false)}), false,
         OrderAction::None, 10300},
    };
    for (const auto& c : cases) {
        const OrderModel m = detailModel(c.order, std::nullopt, c.paid);
        EXPECT_EQ(m.delivery.shown, c.order.delivered) << c.name;
        EXPECT_EQ(m.action, c.button) << c.name;
        EXPECT_EQ(m.totalFen, fenOf(c.order.setsTotal) + fenOf(c.order.materialTotal) - fenOf(c.order.salesTotal))
            << c.name << ": no postage on the sandbox's self-pickup";
    }
    // Shipped: the company and the tracking number; only an unpaid order offers another address.
    const OrderModel shipped = detailModel(order(OrderStatus::Shipped), std::nullopt, false);
    EXPECT_EQ(shipped.delivery.express, "城市速递0.00元");
    EXPECT_EQ(shipped.delivery.tracking, std::optional<std::string>("运单号：SF123"));
    EXPECT_FALSE(shipped.delivery.canChooseAddress);
    EXPECT_TRUE(detailModel(order(OrderStatus::Unpaid), std::nullopt, false).delivery.canChooseAddress);
    // Without a receiver of its own and none picked the order shows its postage but cannot be paid yet.
    LeisureOrder unnamed = order(OrderStatus::Unpaid);
    // The address stays and only the name goes, which already leaves `payTo` empty. The amount
    // does not wait for it: 9800 + 2000 - 1500 + 800 = 11100 fen.
    unnamed.receiver.clear();
    unnamed.postage = "8";
    const OrderModel waiting = detailModel(unnamed, std::nullopt, false);
    EXPECT_FALSE(waiting.payTo);
    EXPECT_EQ(waiting.totalFen, 11100);
    EXPECT_EQ(waiting.delivery.express, "快递8.00元");

    const OrderModel rejected =
        detailModel(order(OrderStatus::Rejected, {item("7", true), item("8", false), item("9", true)}), std::nullopt,
                    false);
    // Holds the detail ids of the rejected items in the order's sequence, so "8" drops out.
    // `applications` keeps a row for each item, which is why index 1 below is the unrejected one.
    EXPECT_EQ(rejected.rejected, (std::vector<std::string>{"7", "9"}));
    EXPECT_TRUE(rejected.applications[0].rejected);
    EXPECT_FALSE(rejected.applications[1].rejected);
    EXPECT_EQ(rejected.banner, std::optional<std::string>(kRejectedPhotoText));
    // The same order as in the table, now with the paid flag. The flag alone brings the success
    // banner, as the last check of this test shows by leaving it off.
    const OrderModel paidExisting = detailModel(existing, std::nullopt, true);
    EXPECT_EQ(paidExisting.cardNumbers, "3104");
    // The set's name and the end date are filled into the sentence; the date is the item's
    // `activityEnd`. The space before the first comma belongs to the expected text.
    EXPECT_EQ(paidExisting.banner,
              std::optional<std::string>(
                  "您已成功办理惠民休闲年卡 ,您的套餐将在办理成功24小时后生效,有效期至2027-12-31"));
    EXPECT_EQ(detailModel(existing, std::nullopt, false).banner, std::nullopt);
}

// Wraps a record in the reply's envelope. The result is the same "0" for good and bad records, so
// a refusal in the tests below is caused by the record in "msg".
Townpass::Reply replyWith(const JSON& msg) { return Townpass::Reply(JSON{{"result", "0"}, {"msg", msg}}); }

TEST(LeisureOrderRules, TheOrderParserReadsTheOrderAndRefusesOneWithoutItsIdOrWithTooManyItems) {
    // The keys have to match the parser letter for letter: the receiver is read from
    // "ogisticsUser" as spelled here. "status" 6 makes the order rejected, "cardStatus" 6 does so
    // for an item, and "busiType" 1 means nothing is delivered. Numbers and flags come as strings.
    const JSON good{{"orderId", "901"}, {"orderNo", "YC1"}, {"status", "6"}, {"busiType", "1"}, {"enabled", "true"},
                    {"setsTotal", "98.00"}, {"ogisticsUser", "林小红"},
                    {"orderYearcardDtlList",
                     JSON::array({{{"detailId", "7"}, {"cardStatus", "6"}, {"cardNo", "3104"},
                                   {"salesLst", JSON::array({{{"salesType", "5"}, {"salesKey", "300"},
                                                              {"discount", "3.00"}},
                                                             "not an object"})}}})}};
    const auto parsed = OrderDetail::parse(replyWith(good));
    ASSERT_TRUE(parsed.ok());
    const LeisureOrder& o = parsed.value();
    EXPECT_EQ(o.status, OrderStatus::Rejected);
    EXPECT_FALSE(o.delivered);
    EXPECT_TRUE(o.enabled);
    EXPECT_EQ(o.receiver, "林小红");
    ASSERT_EQ(o.items.size(), 1u);
    EXPECT_TRUE(o.items[0].rejected);
    EXPECT_EQ(o.items[0].cardNo, "3104");
    ASSERT_EQ(o.items[0].sales.size(), 1u) << "a discount that is no object is passed over";
    EXPECT_EQ(o.items[0].sales[0].discount, "3.00");
    // Missing members read empty; a missing "busiType" is a delivered order, a missing "enabled" is not enabled.
    const auto bare = OrderSubmit::parse(replyWith({{"orderId", "1"}, {"orderNo", "N"}, {"status", "0"}}));
    ASSERT_TRUE(bare.ok());
    EXPECT_TRUE(bare.value().delivered);
    EXPECT_FALSE(bare.value().enabled);
    EXPECT_EQ(bare.value().status, OrderStatus::Unpaid);
    EXPECT_TRUE(bare.value().items.empty());

    // Both bad records start as copies of the good one and differ in the item list alone, so
    // nothing else can be the cause of their refusal.
    JSON many = good;
    many["orderYearcardDtlList"] = JSON::array();
    // The loop includes the limit itself and so adds `kMaxOrderItems` + 1 items, the smallest
    // count that is too many.
    for (std::size_t i = 0; i <= kMaxOrderItems; ++i) many["orderYearcardDtlList"].push_back({{"detailId", "x"}});
    JSON badItem = good;
    // A bare string among the items refuses the whole order, in contrast to a bare string among an
    // item's discounts, which is skipped. An application is not dropped silently.
    badItem["orderYearcardDtlList"] = JSON::array({"7"});
    const struct {
        const char* name;
        JSON msg;
    } refused[] = {{"no id", {{"orderNo", "N"}}}, {"no number", {{"orderId", "1"}}}, {"too many items", many},
                   {"an item that is no object", badItem}};
    for (const auto& c : refused) {
        EXPECT_FALSE(OrderDetail::parse(replyWith(c.msg)).ok()) << c.name;
        EXPECT_FALSE(OrderSubmit::parse(replyWith(c.msg)).ok()) << c.name;
    }
}

TEST(LeisureOrderRules, TheCardHolderAndBookingParsersReadTheirRecords) {
    const auto holder = OldCardCheck::parse(replyWith({{"userName", "林小红"}, {"idNo", "690102199001011234"},
                                                       {"headPic", JSON::array()}}));
    ASSERT_TRUE(holder.ok());
    EXPECT_EQ(holder.value().userName, "林小红");
    EXPECT_EQ(holder.value().headPic, "") << "a member of the wrong kind reads empty";
    const JSON booking{{"bookLogId", "b1"}, {"spotName", "白湾植物园"}, {"bookStatus", "1"}, {"spotUsableNum", "3"},
                       {"userHasUsedNum", "1"}, {"custName", "林小红"}};
    // The braced list works because both parsers return the same type; with different types the
    // loop would not compile. The list lives as long as the loop, so the references stay valid.
    for (const auto& parsed : {BookLogDetail::parse(replyWith(booking)), BookCancel::parse(replyWith(booking))}) {
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed.value().spotName, "白湾植物园");
        // Both counts are printed as received. The 3 is not reduced by the one booking already
        // made, which would read 2.
        EXPECT_EQ(bookingCountText(parsed.value().spotUsableNum, parsed.value().userHasUsedNum), "3次(已预约1次)");
    }
}

TEST(LeisureOrderRules, BookingStatesShowAsTheirTextAndOnlyABookingCanBeCancelled) {
    EXPECT_EQ(bookingState("1")->text, "已预约");
    EXPECT_TRUE(bookingState("1")->booked);
    EXPECT_EQ(bookingState("2")->text, "已取消");
    EXPECT_FALSE(bookingState("2")->booked);
    EXPECT_EQ(bookingState("3")->text, "已过期");
    EXPECT_FALSE(bookingState("3")->booked);
    // An unknown code gives an empty optional and no default text, so a caller has to check the
    // result before using `->` as the lines above do for known codes.
    EXPECT_EQ(bookingState("9"), std::nullopt);
}

TEST(BookingCalendar, AMonthsGridRunsFromTheSundayBeforeToTheSaturdayAfter) {
    // October 2025 has 31 days and starts on a Wednesday: 7 weekday names and 5 weeks.
    const CalendarMonth october{2025, 10};
    // Weekdays count from 1 for Sunday, so Wednesday is 4. The grid's start follows from it: 4 - 1
    // = 3 days before 1 October is 28 September.
    EXPECT_EQ(weekdayOfDay(pf::daysFromCivil(2025, 10, 1)), 4);
    EXPECT_EQ(dayText(firstVisibleDateOfMonth(october)), "2025-09-28");
    // 31 October 2025 is a Friday, so one day of November fills the last week. From 28 September
    // to 1 November are 35 days, and the 7 weekday names make 42 items.
    EXPECT_EQ(dayText(lastVisibleDateOfMonth(october)), "2025-11-01");
    EXPECT_EQ(itemsInMonth(october), 42);
    // February 2026 starts on a Sunday and ends on a Saturday: no empty places.
    const CalendarMonth february{2026, 2};
    EXPECT_EQ(dayText(firstVisibleDateOfMonth(february)), "2026-02-01");
    EXPECT_EQ(dayText(lastVisibleDateOfMonth(february)), "2026-02-28");
    // 28 days and 7 names. The grid has as many weeks as the month touches and is not filled up to
    // a fixed number of rows.
    EXPECT_EQ(itemsInMonth(february), 35);
    EXPECT_EQ(addMonths({2026, 12}, 1), (CalendarMonth{2027, 1}));
    // Going back from January has to borrow from the year; plain subtraction would give month 0.
    EXPECT_EQ(addMonths({2026, 1}, -1), (CalendarMonth{2025, 12}));
    // The side is a whole number: seven columns of 38 take 266 of 320, and the remaining 54 is
    // left for spacing. Only the first pair names its type, which is what lets the compiler deduce
    // the type of the list.
    for (auto [width, side] : {std::pair{320.0, 38.0}, {375.0, 46.0}, {414.0, 51.0}})
        EXPECT_EQ(calendarItemSide(width), side) << width;
}

// Dates by a unit, both ends included: the months of a calendar's range, years and days; a month keeps the day of
// the month where the month has it.
TEST(BookingCalendar, DatesByMonthYearOrDay) {
    // The enumeration yields day numbers, the same count that `pf::daysFromCivil` returns, so they
    // are turned into text to make a failure readable.
    auto texts = [](const WQFastDateEnumeration& dates) {
        std::vector<std::string> out;
        for (long long day : dates) out.push_back(dayText(day));
        return out;
    };
    using Unit = WQFastDateEnumeration::Unit;
    const auto d = [](long long y, unsigned m, unsigned day) { return pf::daysFromCivil(y, m, day); };
    EXPECT_EQ(texts({d(2026, 11, 1), d(2027, 2, 1), Unit::Month}),
              (std::vector<std::string>{"2026-11-01", "2026-12-01", "2027-01-01", "2027-02-01"}));
    // Each month is reckoned from the start date and not from the date before it. March would be
    // the 31st, past the end on the 30th, so it is left out; stepping on from the shortened 28
    // February would give 28 March and wrongly include it.
    EXPECT_EQ(texts({d(2026, 1, 31), d(2026, 3, 30), Unit::Month}),
              (std::vector<std::string>{"2026-01-31", "2026-02-28"}));
    // 29 February falls back to the 28th in years without it and does not run over into 1 March.
    EXPECT_EQ(texts({d(2024, 2, 29), d(2026, 3, 1), Unit::Year}),
              (std::vector<std::string>{"2024-02-29", "2025-02-28", "2026-02-28"}));
    EXPECT_EQ(texts({d(2026, 12, 30), d(2027, 1, 1), Unit::Day}),
              (std::vector<std::string>{"2026-12-30", "2026-12-31", "2027-01-01"}));
    // An end before the start gives an empty range, not a negative count.
    EXPECT_EQ(WQFastDateEnumeration(d(2026, 2, 1), d(2026, 1, 1), Unit::Day).count(), 0);
    // The calendar's four years from today: 49 months.
    EXPECT_EQ(WQFastDateEnumeration(d(2026, 5, 1), d(2030, 5, 1), Unit::Month).count(), 49);
}

TEST(BookingCalendar, TodayAndTheSixteenDaysAfterAreBookableAcrossTheMonthsEnd) {
    const auto days = bookableDays(pf::daysFromCivil(2026, 12, 20));
    // The size is asserted first because index 11 is read below. Counting from 20 December, index
    // 11 is the 31st and the last, index 16, is 5 January.
    ASSERT_EQ(days.size(), 17u);
    EXPECT_EQ(days.front(), "2026-12-20");
    EXPECT_EQ(days[11], "2026-12-31");
    EXPECT_EQ(days.back(), "2027-01-05");
}

}  // namespace
}  // namespace Townpass::leisure

// The leisure order's money, its rows and its detail's state, the booking states and the booking calendar's grid.
#include <gtest/gtest.h>

#include "app/leisure/BookingScreens.h"
#include "app/leisure/LeisureMethods.h"
#include "platform/foundation/dates.h"

namespace Townpass::leisure {
namespace {

pf::Dict dict(std::initializer_list<std::pair<const char*, pf::Value>> members) {
    pf::Dict out;
    for (const auto& [key, value] : members) out.set(key, value);
    return out;
}
pf::Value text(const char* value) { return pf::Value(std::string(value)); }

TEST(LeisureOrderRules, AmountsAreReadAsDecimalsIntoFen) {
    // Read exactly: a binary fraction would make "0.29" 28 fen and "19.99" + "0.01" a fen short.
    const struct {
        const char* yuan;
        long long fen;
    } cases[] = {{"98", 9800},  {"0.1", 10},    {"0.29", 29},   {"19.99", 1999}, {"19.995", 2000}, {"-1.5", -150},
                 {".5", 50},    {"12.", 1200},  {"", 0},        {"abc", 0},      {"1.2.3", 0},     {" 7.00 ", 700},
                 {"1e3", 0},    {"-", 0}};
    for (const auto& c : cases) EXPECT_EQ(fenOf(c.yuan), c.fen) << c.yuan;
    EXPECT_EQ(yuanText(30), "0.30");
    EXPECT_EQ(yuanText(9800), "98.00");
    EXPECT_EQ(yuanText(-5), "-0.05");
}

TEST(LeisureOrderRules, TheConfirmationChargesTheOrderAndItsPostageAsDecimals) {
    // 0.1 + 0.2 is 0.30 exactly (in binary floating point it is 0.30000000000000004 and a single-precision sum of
    // "19.99" and "0.01" prints 20.00 only by luck).
    EXPECT_EQ(yuanText(confirmationTotal(dict({{"transMoneyAll", text("0.1")}, {"postage", text("0.2")}}))), "0.30");
    EXPECT_EQ(yuanText(confirmationTotal(dict({{"transMoneyAll", text("88.00")}, {"postage", text("10.00")}}))), "98.00");
    EXPECT_EQ(yuanText(confirmationTotal(dict({{"transMoneyAll", text("0.00")}}))), "0.00");
    const pf::Dict order = dict({{"setsTotal", text("98")}, {"materialTotal", text("20")}, {"salesTotal", text("10.01")}});
    EXPECT_EQ(yuanText(detailTotal(order, "12.5")), "120.49");
    // Nothing to pay settles without the channel sheet.
    EXPECT_EQ(paymentTypeFor(0), kPayNothing);
    EXPECT_EQ(paymentTypeFor(-100), kPayNothing);
    EXPECT_EQ(paymentTypeFor(1), kPayChoosingChannel);
}

pf::Value salesEntry(const char* type, const char* key, const char* discount) {
    return pf::Value(dict({{"salesType", text(type)}, {"salesKey", text(key)}, {"discount", text(discount)}}));
}

TEST(LeisureOrderRules, AnApplicationsRowShowsItsCouponScoreOrRedeemCode) {
    pf::Dict coupon = dict({{"feeSet", text("98")}, {"feeMaterial", text("20")}, {"salesTotal", text("15")}});
    coupon.set("salesLst", pf::Value(pf::Array{salesEntry("2", "c1", "10"), salesEntry("5", "500", "5")}));
    const ApplicationRow a = applicationRow(coupon);
    EXPECT_EQ(a.promotion, "优惠券");
    EXPECT_EQ(a.usedScore, "￥-5.00");
    EXPECT_EQ(a.promotionPrice, "￥-10.00");
    EXPECT_EQ(a.price, "￥83.00");
    EXPECT_EQ(a.total, "￥103.00");

    pf::Dict code = dict({{"feeSet", text("100")}, {"salesTotal", text("100")}});
    code.set("salesLst", pf::Value(pf::Array{salesEntry("1", "1111222233334444", "100.00")}));
    const ApplicationRow b = applicationRow(code);
    EXPECT_EQ(b.promotion, "兑换码 1111222233334444");
    EXPECT_EQ(b.promotionPrice, "￥-100.00");
    EXPECT_EQ(b.usedScore, "￥-0.00");
    EXPECT_EQ(b.total, "￥0.00");
}

pf::Dict orderWith(const char* status, const char* busiType, const char* enabled, std::vector<pf::Dict> items) {
    pf::Dict order = dict({{"status", text(status)}, {"busiType", text(busiType)}, {"enabled", text(enabled)}});
    pf::Array list;
    for (auto& item : items) list.push_back(pf::Value(item));
    order.set("orderYearcardDtlList", pf::Value(list));
    return order;
}
pf::Dict item(const char* detailId, const char* cardStatus, const char* cardNo = "") {
    return dict({{"detailId", text(detailId)}, {"cardStatus", text(cardStatus)}, {"cardNo", text(cardNo)},
                 {"setName", text("惠民休闲年卡")}, {"activityEnd", text("2027-12-31")}});
}

TEST(LeisureOrderRules, TheOrderDetailsRowsFollowItsStatus) {
    const struct {
        const char* name;
        pf::Dict order;
        bool paid;
        double delivery, action;
        OrderAction button;
    } cases[] = {
        {"waiting for payment", orderWith("0", "0", "true", {item("1", "1")}), false, 375, 145, OrderAction::Pay},
        {"shipped", orderWith("3", "0", "false", {item("1", "1")}), false, 430, 50, OrderAction::None},
        {"an existing card's order", orderWith("1", "1", "false", {item("1", "1", "3104")}), false, 210, 50,
         OrderAction::None},
        {"just paid", orderWith("1", "0", "false", {item("1", "1")}), true, 375, 145, OrderAction::Share},
        {"rejected photos", orderWith("6", "0", "true", {item("1", "6"), item("2", "1")}), false, 375, 145,
         OrderAction::UpdatePhotos},
        {"not enabled", orderWith("0", "0", "false", {item("1", "1")}), false, 375, 145, OrderAction::None},
        // Mended: a rejected order without a rejected application has no photo to send, so nothing is offered.
        {"rejected without a rejected application", orderWith("6", "0", "true", {item("1", "1")}), false, 375, 145,
         OrderAction::None},
    };
    for (const auto& c : cases) {
        const OrderState state = orderState(c.order);
        EXPECT_EQ(deliveryRowHeight(c.order, state), c.delivery) << c.name;
        EXPECT_EQ(actionRowHeight(c.order, c.paid), c.action) << c.name;
        EXPECT_EQ(orderAction(c.order, state, c.paid), c.button) << c.name;
    }
    const pf::Dict rejected = orderWith("6", "0", "true", {item("7", "6"), item("8", "1"), item("9", "6")});
    const OrderState state = orderState(rejected);
    EXPECT_EQ(state.rejected, (std::vector<std::string>{"7", "9"}));
    EXPECT_EQ(applicationRowHeight(setItems(rejected)[0], false, state), 297);
    EXPECT_EQ(applicationRowHeight(setItems(rejected)[1], true, state), 237);
    EXPECT_EQ(applicationRowHeight(setItems(rejected)[1], false, state), 190);
    EXPECT_EQ(bannerText(rejected, state, false), std::optional<std::string>(kRejectedPhotoText));
    const pf::Dict existing = orderWith("1", "1", "false", {item("1", "1", "3104000012345678")});
    const OrderState existingState = orderState(existing);
    EXPECT_EQ(applicationRowHeight(setItems(existing)[0], false, existingState), 160);
    EXPECT_EQ(bannerText(existing, existingState, true),
              std::optional<std::string>(
                  "您已成功办理惠民休闲年卡 ,您的套餐将在办理成功24小时后生效,有效期至2027-12-31"));
    EXPECT_EQ(bannerText(existing, existingState, false), std::nullopt);
}

TEST(LeisureOrderRules, BookingStatesShowAsTheirTextAndOnlyABookingCanBeCancelled) {
    EXPECT_EQ(bookingState("1")->text, "已预约");
    EXPECT_TRUE(bookingState("1")->booked);
    EXPECT_EQ(bookingState("2")->text, "已取消");
    EXPECT_FALSE(bookingState("2")->booked);
    EXPECT_EQ(bookingState("3")->text, "已过期");
    EXPECT_FALSE(bookingState("3")->booked);
    EXPECT_EQ(bookingState("9"), std::nullopt);
    EXPECT_EQ(bookingCountText(dict({{"spotUsableNum", text("5")}, {"userHasUsedNum", text("2")}})), "5次(已预约2次)");
}

TEST(BookingCalendar, AMonthsGridRunsFromTheSundayBeforeToTheSaturdayAfter) {
    // October 2025 has 31 days and starts on a Wednesday: 7 weekday names and 5 weeks.
    const CalendarMonth october{2025, 10};
    EXPECT_EQ(weekdayOfDay(pf::daysFromCivil(2025, 10, 1)), 4);
    EXPECT_EQ(dayText(firstVisibleDay(october)), "2025-09-28");
    EXPECT_EQ(dayText(lastVisibleDay(october)), "2025-11-01");
    EXPECT_EQ(itemsInMonth(october), 42);
    // February 2026 starts on a Sunday and ends on a Saturday: no empty places.
    const CalendarMonth february{2026, 2};
    EXPECT_EQ(dayText(firstVisibleDay(february)), "2026-02-01");
    EXPECT_EQ(dayText(lastVisibleDay(february)), "2026-02-28");
    EXPECT_EQ(itemsInMonth(february), 35);
    EXPECT_EQ(addMonths({2026, 12}, 1), (CalendarMonth{2027, 1}));
    EXPECT_EQ(addMonths({2026, 1}, -1), (CalendarMonth{2025, 12}));
    for (auto [width, side] : {std::pair{320.0, 38.0}, {375.0, 46.0}, {414.0, 51.0}})
        EXPECT_EQ(calendarItemSide(width), side) << width;
}

TEST(BookingCalendar, TodayAndTheSixteenDaysAfterAreBookableAcrossTheMonthsEnd) {
    const auto days = bookableDays(pf::daysFromCivil(2026, 12, 20));
    ASSERT_EQ(days.size(), 17u);
    EXPECT_EQ(days.front(), "2026-12-20");
    EXPECT_EQ(days[11], "2026-12-31");
    EXPECT_EQ(days.back(), "2027-01-05");
}

}  // namespace
}  // namespace Townpass::leisure

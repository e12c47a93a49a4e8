// Booking a tourist spot from My cards: the spot list and its pages, the form's checks, the visit day on the
// calendar, the booking and its cancellation, the card's bookings and their pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/account_cards/CardScreens.h"
#include "app/leisure/BookingScreens.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "leisure_fixture.h"
#include "platform/foundation/dates.h"
#include "platform/ui/driver.h"
#include "sandbox/web_pages.h"

namespace Townpass::leisure {
namespace {

class Booking : public LeisureFixture {
protected:
    const TouristSpotListInput cardInput{kCard, "201", "惠民休闲年卡"};

    long long today() const {
        const auto now = pf::components(pf::env().clock().now(), pf::TimeZone::device());
        return pf::daysFromCivil(now.year, static_cast<unsigned>(now.month), static_cast<unsigned>(now.day));
    }
    void book(const std::string& spotId, const std::string& day) {
        bool done = false;
        (void)call<BookSubmit>(BookSubmit::Request{"201", spotId, kCard, "林小红", "13800000001", day}, {},
                               [&done](const CallResult<BookSubmit>& r) { done = static_cast<bool>(r); });
        settle();
        ASSERT_TRUE(done);
    }
};

TEST_F(Booking, MyCardsHandsTheCardAndForATourismCardItsSet) {
    account_cards::UserCardRecord card;
    card.cardNo = kCard;
    card.groupId = "201";
    card.groupName = "惠民休闲年卡";
    const auto plain = account_cards::appointmentInputFor(card);
    EXPECT_EQ(plain.cardNo, kCard);
    EXPECT_EQ(plain.groupID, "");
    for (const char* code : {"08", "8"}) {
        card.functions = {{.funCode = "01", .funName = "电子钱包"}, {.funCode = code, .funName = "旅游年卡"}};
        const auto tourism = account_cards::appointmentInputFor(card);
        EXPECT_EQ(tourism.groupID, "201") << code;
        EXPECT_EQ(tourism.groupName, "惠民休闲年卡") << code;
    }
}

TEST_F(Booking, TheSpotsComeInPagesAndAFailedPullUpDoesNotSkipAPage) {
    signInWithCard();
    auto list = open<AppointTourisListViewController>(cardInput);
    settle();
    ASSERT_EQ(list->rows().size(), 10u);
    EXPECT_EQ(lastSent("book.spot.list")["pageNo"], "0");
    EXPECT_EQ(lastSent("book.spot.list")["clazz"], "BookGroupSpotReq");
    auto footer = std::dynamic_pointer_cast<pf::ui::Label>(list->viewForFooter(*list->tableView(), 0));
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->text(), "以上10个景点");
    EXPECT_TRUE(shows("无需预约"));
    EXPECT_TRUE(shows("惠民休闲年卡"));
    // Mended: the count lay beyond the end of what the list scrolls to, and the screen listed it under the nine rows
    // in sight; it shows once the list is scrolled down to its tenth row, below it.
    EXPECT_FALSE(shows("以上10个景点"));
    ASSERT_TRUE(pf::ui::Driver().scrollTo("以上10个景点"));
    auto table = list->tableView();
    EXPECT_TRUE(shows("天文馆"));
    const double end = table->contentOffset().y + table->bounds().height();
    EXPECT_GE(end, table->rectForRow({0, 9}).maxY() + 30) << "the tenth row and the count below it are in sight";
    table->setContentOffset({0, 0});
    // Mended: a pull-up that fails is asked for again, not the page after it.
    operatorServer().failNext(1);
    list->loadMore();
    settle();
    EXPECT_EQ(list->list().nextPage(), 1);
    EXPECT_EQ(list->rows().size(), 10u);
    list->loadMore();
    settle();
    EXPECT_EQ(lastSent("book.spot.list")["pageNo"], "1");
    EXPECT_EQ(list->rows().size(), 12u);
    EXPECT_EQ(std::dynamic_pointer_cast<pf::ui::Label>(list->viewForFooter(*list->tableView(), 0))->text(),
              "以上12个景点");
}

// Mended: the list of a card without a leisure set said "没有数据或网络不太顺畅喔~" and offered a reload that could
// never bring a spot; it now says that the card has no set, and asks the server nothing.
TEST_F(Booking, ACardWithoutASetIsToldItHasNoSpotsAndNothingIsAsked) {
    signInWithCard();
    open<AppointTourisListViewController>({kCard, "", ""});
    settle();
    loop_->advance(1.0);
    settle();
    EXPECT_TRUE(shows(kNoLeisureSetText)) << screenText();
    EXPECT_FALSE(shows(kReloaderDefaultText));
    EXPECT_FALSE(shows("重新加载"));
    EXPECT_EQ(sentCount("book.spot.list"), 0u);
}

TEST_F(Booking, TheFormNeedsADayASetAndACardThenBooksAndTheBookingCanBeCancelled) {
    signInWithCard();
    auto list = open<AppointTourisListViewController>(cardInput);
    settle();
    list->makeAppoint(0);
    settle();
    auto form = std::dynamic_pointer_cast<AppointmentInfoViewController>(nav_->topViewController());
    ASSERT_TRUE(form);
    EXPECT_TRUE(shows("3次(已预约0次)"));
    ASSERT_TRUE(type("nameTF", "林小红"));
    ASSERT_TRUE(type("phoneNoTF", "13800000001"));
    // Mended: no day, no booking sent.
    ASSERT_TRUE(tap("提交预约"));
    EXPECT_EQ(alertText(), "请选择预约日期");
    EXPECT_EQ(sentCount("user.book.spot.sbmt"), 0u);
    dismissAlerts();

    ASSERT_TRUE(tap("选择预约日期"));
    settle();
    auto dates = std::dynamic_pointer_cast<AppointmentDateViewController>(nav_->topViewController());
    ASSERT_TRUE(dates);
    const std::string chosen = dayText(today() + 2);
    ASSERT_TRUE(tap(chosen));
    // The day after the last bookable one, and the day before today, take no tap; the last bookable one does.
    auto calendarView = std::dynamic_pointer_cast<WQCalendarView>(viewOf("calendarView"));
    ASSERT_TRUE(calendarView);
    auto& calendar = *calendarView;
    auto itemOf = [&calendar](long long day) -> std::optional<pf::ui::IndexPath> {
        for (long s = 0; s < calendar.collectionView()->numberOfSections(); ++s)
            for (long i = 0; i < calendar.collectionView()->numberOfItems(s); ++i)
                if (calendar.dayAt({s, i}) == day) return pf::ui::IndexPath{s, i};
        return std::nullopt;
    };
    for (const auto& [day, bookable] : {std::pair{today() + 16, true}, {today() + 17, false}, {today() - 1, false}}) {
        const auto item = itemOf(day);
        if (!item) continue;  // the day before today may lie in the month before the calendar's first
        EXPECT_EQ(calendar.isEnabled(*item), bookable) << dayText(day);
    }
    ASSERT_TRUE(itemOf(today() + 17));
    nav_->popViewController(false);
    settle();
    EXPECT_TRUE(shows("预约日期：" + chosen));

    ASSERT_TRUE(tap("提交预约"));
    settle();
    const JSON& sent = lastSent("user.book.spot.sbmt");
    EXPECT_EQ(sent["clazz"], "BookUserSbmt");
    EXPECT_EQ(sent["groupId"], "201");
    EXPECT_EQ(sent["spotId"], "s1");
    EXPECT_EQ(sent["cardNo"], kCard);
    EXPECT_EQ(sent["bookDate"], chosen);
    auto detail = std::dynamic_pointer_cast<AppointmentDetailViewController>(nav_->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_TRUE(shows("已预约"));
    EXPECT_TRUE(shows("3次(已预约1次)"));
    // Mended: 短信通知 was an outlined button that sent nothing; no message goes out for a booking, so it is plain
    // text, not a control.
    EXPECT_TRUE(shows("短信通知"));
    EXPECT_TRUE(pf::ui::Driver().tappable("短信通知").empty()) << pf::ui::Driver().describe();
    ASSERT_TRUE(tap("取消预约"));
    settle();
    EXPECT_TRUE(shows("已取消"));
    EXPECT_FALSE(tap("取消预约")) << "a cancelled booking offers no cancel";
}

// Mended: back from a booking just made went to its form, still filled and still saying 已预约0次, whose 提交预约
// booked the same spot and day again and spent a second visit. The form goes from under the booking: back leads
// to the spots, asked for again with the visit counted, and a new form starts from them.
TEST_F(Booking, BackFromANewBookingLeadsToTheSpotsNotToItsFormAgain) {
    signInWithCard();
    auto list = open<AppointTourisListViewController>(cardInput);
    settle();
    ASSERT_TRUE(tap("预约 #1"));
    settle();
    ASSERT_TRUE(type("nameTF", "林小红"));
    ASSERT_TRUE(type("phoneNoTF", "13800000001"));
    ASSERT_TRUE(tap("选择预约日期"));
    settle();
    ASSERT_TRUE(tap(dayText(today() + 2)));
    nav_->popViewController(false);
    settle();
    ASSERT_TRUE(tap("提交预约"));
    settle();
    loop_->advance(0.5);
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<AppointmentDetailViewController>(nav_->topViewController()));
    EXPECT_TRUE(shows("3次(已预约1次)"));
    ASSERT_EQ(nav_->viewControllers().size(), 3u) << "the root, the spots and the booking";
    ASSERT_TRUE(pf::ui::Driver().back());
    loop_->advance(0.5);
    settle();
    EXPECT_EQ(nav_->topViewController(), list);
    EXPECT_EQ(sentCount("user.book.spot.sbmt"), 1u);
    ASSERT_TRUE(tap("预约 #1"));
    settle();
    EXPECT_TRUE(shows("3次(已预约1次)")) << "a new form, the visit counted";
    EXPECT_FALSE(shows("预约日期：" + dayText(today() + 2))) << "nothing of the booking made";
}

TEST_F(Booking, AFormOpenedWithoutASetSendsNothing) {
    signInWithCard();
    TouristSpot spot;
    spot.spotId = "s1";
    auto form = open<AppointmentInfoViewController>({spot, kCard, ""});
    ASSERT_TRUE(tap("选择预约日期"));
    settle();
    ASSERT_TRUE(tap(dayText(today())));
    nav_->popToViewController(form, false);
    settle();
    ASSERT_TRUE(shows("预约日期：" + dayText(today())));
    ASSERT_TRUE(tap("提交预约"));
    EXPECT_EQ(alertText(), "该卡暂无可预约的休闲年卡套餐");
    EXPECT_EQ(sentCount("user.book.spot.sbmt"), 0u);
}

// The form's 《景点预约须知》 opens the operator's booking notice, a page the sandbox serves under that title; the form
// stays as typed beneath it. Before, the button answered nothing.
TEST_F(Booking, TheBookingNoticeOpensItsPage) {
    std::vector<std::string> pages;
    Townpass::setActionPageOpener([&](const std::string& url) { pages.push_back(url); });
    signInWithCard();
    TouristSpot spot;
    spot.spotId = "s1";
    open<AppointmentInfoViewController>({spot, kCard, "201"});
    ASSERT_TRUE(tap("《景点预约须知》"));
    settle();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages.front().ends_with(std::string("/") + kBookingNoticePath)) << pages.front();
    const auto served = std::find_if(sandbox::webPages().begin(), sandbox::webPages().end(),
                                     [](const sandbox::WebPage& p) { return p.path == std::string("/") + kBookingNoticePath; });
    ASSERT_NE(served, sandbox::webPages().end());
    EXPECT_EQ(served->title, "景点预约须知");
}

TEST_F(Booking, TheCalendarShowsTwoMonthsWithTodayChosenAndSeventeenBookableDays) {
    signInWithCard();
    open<AppointmentDateViewController>({"201", "s1", {}});
    auto calendarView = std::dynamic_pointer_cast<WQCalendarView>(viewOf("calendarView"));
    ASSERT_TRUE(calendarView);
    auto& calendar = *calendarView;
    EXPECT_EQ(calendar.collectionView()->numberOfSections(), 2);
    long enabled = 0;
    std::optional<pf::ui::IndexPath> todayAt;
    for (long s = 0; s < 2; ++s)
        for (long i = 0; i < calendar.collectionView()->numberOfItems(s); ++i) {
            enabled += calendar.isEnabled({s, i});
            if (calendar.dayAt({s, i}) == today() && calendar.isEnabled({s, i})) todayAt = pf::ui::IndexPath{s, i};
        }
    EXPECT_EQ(enabled, 17);
    ASSERT_TRUE(todayAt);
    const auto selected = calendar.collectionView()->indexPathsForSelectedItems();
    EXPECT_EQ(selected, (std::vector<pf::ui::IndexPath>{*todayAt}));
    ASSERT_TRUE(calendar.collectionView()->headerView(0));
    EXPECT_FALSE(calendar.collectionView()->userSelectItem({0, 0})) << "a weekday name takes no tap";
}

// A scroll by the finger comes to rest with the month header nearest to where it would stop at the top.
TEST_F(Booking, AScrollOfTheCalendarComesToRestAtAMonthsHeader) {
    auto calendar = std::make_shared<WQCalendarView>(pf::ui::Rect{0, 0, 320, 300});
    pf::ui::Window::keyWindow()->addSubview(calendar);
    calendar->reloadData();
    auto grid = calendar->collectionView();
    grid->layoutIfNeeded();
    const double second = grid->frameForHeader(1).y(), third = grid->frameForHeader(2).y();
    EXPECT_EQ(grid->targetContentOffset({0, second + 40}, {0, 1}).y, second);
    EXPECT_EQ(grid->targetContentOffset({0, third - 40}, {0, 1}).y, third);
    auto isHeaderTop = [&grid](double y) {
        for (long s = 0; s < grid->numberOfSections(); ++s)
            if (grid->frameForHeader(s).y() == y) return true;
        return false;
    };
    for (int stroke = 0; stroke < 3; ++stroke) {
        const double before = grid->contentOffset().y;
        ASSERT_TRUE(pf::ui::Driver().scroll("calendarGrid", pf::ui::Driver::Scroll::Down));
        EXPECT_GT(grid->contentOffset().y, before);
        EXPECT_TRUE(isHeaderTop(grid->contentOffset().y)) << grid->contentOffset().y;
    }
    calendar->removeFromSuperview();
}

TEST_F(Booking, TheCardsBookingsComeInPagesAndShowTheirStates) {
    signInWithCard();
    book("s1", dayText(today() + 1));
    book("s2", dayText(today() + 3));
    leisure_.setBookingStatus("B2", "3");
    auto records = open<AppointmentListViewController>(cardInput);
    settle();
    ASSERT_EQ(records->rows().size(), 2u);
    EXPECT_EQ(lastSent("user.book.spot.log.list")["clazz"], "UserBookSpotLogReq");
    EXPECT_TRUE(shows("已预约"));
    EXPECT_TRUE(shows("已过期"));
    operatorServer().failNext(1);
    records->loadMore();
    settle();
    EXPECT_EQ(records->list().nextPage(), 1);
    records->loadMore();
    settle();
    EXPECT_EQ(lastSent("user.book.spot.log.list")["pageNo"], "1") << "the failed page is asked for again";
    EXPECT_EQ(records->rows().size(), 2u);
}

}  // namespace
}  // namespace Townpass::leisure

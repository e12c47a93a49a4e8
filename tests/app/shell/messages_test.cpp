#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/HomePage.h"
#include "app/shell/HomePageDefinition.h"
#include "app/shell/MessageViewController.h"
#include "shell_fixture.h"

using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;

JSON serverMessage(const std::string& id, long long createdMs, const std::string& title) {
    return JSON{{"title", title},         {"createdTime", std::to_string(createdMs)},
                {"picUrl", ""},           {"decription", title + " 的正文"},
                {"isPush", "0"},          {"createdUser", "admin"},
                {"id", id}};
}

JSON reply(const std::string& serTime, JSON msgs) {
    return JSON{{"result", "OK"}, {"resultMsg", ""}, {"msg", {{"serTime", serTime}, {"msgs", std::move(msgs)}}}};
}

std::string field(const pf::Value& record, const std::string& name) {
    const pf::Value* v = record.isDict() ? record.asDict().find(name) : nullptr;
    return v ? v->stringOr() : std::string();
}

constexpr long long kT = 1781769600000;  // a day in 2026, milliseconds

TEST(MessageReply, EveryShapeReadsWithoutRefusingSaveANonObject) {
    auto good = MessagesQuery::parse(Townpass::Reply(reply("9", JSON::array({serverMessage("1", kT, "a")}))));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value().serTime, "9");
    ASSERT_TRUE(good.value().messages);
    ASSERT_EQ(good.value().messages->size(), 1u);
    EXPECT_EQ(good.value().messages->front().decription, "a 的正文");

    const struct {
        const char* what;
        JSON body;
        const char* serTime;
        int messages;  // -1: no list
    } cases[] = {
        {"no msg", JSON{{"result", "OK"}}, "", -1},
        {"msg is text", JSON{{"result", "OK"}, {"msg", "x"}}, "", -1},
        {"no serTime", JSON{{"msg", {{"msgs", JSON::array()}}}}, "", 0},
        {"serTime a number", JSON{{"msg", {{"serTime", 12}}}}, "12", -1},
        {"msgs an object", JSON{{"msg", {{"serTime", "1"}, {"msgs", JSON::object()}}}}, "1", -1},
        {"an entry not an object", JSON{{"msg", {{"msgs", JSON::array({"x", serverMessage("1", kT, "a")})}}}}, "", 1},
        {"a refused result is read all the same", JSON{{"result", "ERR"}, {"msg", {{"serTime", "3"}}}}, "3", -1},
    };
    for (const auto& c : cases) {
        auto parsed = MessagesQuery::parse(Townpass::Reply(c.body));
        ASSERT_TRUE(parsed.ok()) << c.what;
        EXPECT_EQ(parsed.value().serTime, c.serTime) << c.what;
        if (c.messages < 0)
            EXPECT_FALSE(parsed.value().messages) << c.what;
        else
            EXPECT_EQ(parsed.value().messages->size(), static_cast<std::size_t>(c.messages)) << c.what;
    }
    EXPECT_FALSE(MessagesQuery::parse(Townpass::Reply(JSON::array())).ok());
    EXPECT_FALSE(MessagesQuery::parse(Townpass::Reply()).ok());
}

class Messages : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        operatorServer().on(kMessagesMethod, [this](const sandbox::Received&) {
            std::lock_guard lock(mutex_);
            if (status_ != 200) {
                sandbox::Reply r;
                r.status = status_;
                return r;
            }
            sandbox::Reply r;
            r.body = next_;
            return r;
        });
    }

    void serve(JSON body) {
        std::lock_guard lock(mutex_);
        next_ = std::move(body);
        status_ = 200;
    }
    void failWith(int status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }

    struct Fetched {
        pf::Array list;
        long unread = -1;
    };
    Fetched fetch() {
        Fetched out;
        bool done = false;
        requestMessage([&](const pf::Array& list, long unread) {
            out = {list, unread};
            done = true;
        });
        waitFor([&] { return done; });
        return out;
    }

    std::vector<std::string> sentSerTimes() {
        std::vector<std::string> times;
        for (const auto& r : operatorServer().received())
            if (r.serMethod == kMessagesMethod) times.push_back(r.envelope["parameters"][0]["serTime"]);
        return times;
    }

    std::mutex mutex_;
    JSON next_ = reply("", JSON::array());
    int status_ = 200;
};

TEST_F(Messages, FetchesMergeNewMessagesInFrontAndCountTheUnread) {
    serve(reply("100", JSON::array({serverMessage("3", kT + 3000, "三"), serverMessage("2", kT + 2000, "二"),
                                    serverMessage("1", kT + 1000, "一")})));
    auto first = fetch();
    EXPECT_EQ(first.unread, 3);
    ASSERT_EQ(first.list.size(), 3u);
    EXPECT_EQ(field(first.list[0], "id"), "3");
    EXPECT_EQ(field(first.list[2], "id"), "1");
    EXPECT_EQ(field(first.list[0], "isRead"), "0");
    EXPECT_EQ(field(first.list[0], "timeStr"), stringFromTimeIntervalStr(std::to_string(kT + 3000), "yyyy/MM/dd   HH:mm:ss"));
    EXPECT_EQ(field(first.list[0], "dateStr"), stringFromTimeIntervalStr(std::to_string(kT + 3000), "yyyy/MM/dd   HH:mm"));
    EXPECT_EQ(TownpassPlartform::setting(kMessageArrayKey).size(), 3u);
    EXPECT_EQ(TownpassPlartform::setting(kMessageSerTimeKey), "100");
    EXPECT_EQ(TownpassPlartform::setting(kServerTimeKey), "100");  // the reply brought messages

    // One seen before (same second, another id), and two new ones created in the same second: both kept.
    serve(reply("200", JSON::array({serverMessage("9", kT + 5000, "五甲"), serverMessage("8", kT + 5000, "五乙"),
                                    serverMessage("7", kT + 2000, "二again")})));
    auto second = fetch();
    ASSERT_EQ(second.list.size(), 5u);
    EXPECT_EQ(field(second.list[0], "id"), "9");
    EXPECT_EQ(field(second.list[1], "id"), "8");
    EXPECT_EQ(field(second.list[2], "id"), "3");
    EXPECT_EQ(second.unread, 5);

    // No messages: the time mark still moves, the home definition's mark does not.
    serve(reply("300", JSON::array()));
    EXPECT_EQ(fetch().list.size(), 5u);
    EXPECT_EQ(TownpassPlartform::setting(kMessageSerTimeKey), "300");
    EXPECT_EQ(TownpassPlartform::setting(kServerTimeKey), "200");

    // A reply without "msg" forgets the mark: the next request asks for everything again.
    serve(JSON{{"result", "OK"}, {"resultMsg", ""}});
    EXPECT_EQ(fetch().list.size(), 5u);
    fetch();
    EXPECT_EQ(sentSerTimes(), (std::vector<std::string>{"0", "100", "200", "300", "0"}));
}

TEST_F(Messages, TransportFailureGivesTheStoredListWithNoUnreadAndTheNetworkToast) {
    serve(reply("1", JSON::array({serverMessage("1", kT, "一")})));
    ASSERT_EQ(fetch().unread, 1);
    failWith(500);
    auto failed = fetch();
    EXPECT_EQ(failed.list.size(), 1u);
    EXPECT_EQ(failed.unread, 0);
    EXPECT_EQ(TownpassPlartform::setting(kMessageSerTimeKey), "1");
    EXPECT_EQ(toastTexts(), std::vector<std::string>{kNetworkToastText});
}

TEST_F(Messages, HomeBadgeShowsTheUnreadCountAndFallsWhenAMessageIsOpened) {
    serve(reply("1", JSON::array({serverMessage("2", kT + 2000, "二"), serverMessage("1", kT + 1000, "一")})));
    auto page = std::make_shared<HomePageViewController>();
    nav->pushViewController(page, false);
    waitFor([&] { return page->badgeValue() == "2"; });
    // A badge a person reads as one: white on red, within its button.
    EXPECT_EQ(page->messageBadge()->backgroundColor(), std::optional<pf::ui::Color>(pf::ui::Color::red()));
    EXPECT_EQ(page->messageBadge()->textColor(), pf::ui::Color::white());
    EXPECT_LE(page->messageBadge()->frame().maxX(), page->messageBadge()->superview()->bounds().width());

    // The badge opens the list; a tap on a row marks it read and opens its detail.
    page->messagePressed();
    loop_->advance(0.1);
    auto list = top<MessageViewController>();
    ASSERT_TRUE(list);
    waitFor([&] { return list->rows().size() == 2 && !list->tableView()->refreshHeader()->isRefreshing(); });
    ASSERT_TRUE(list->tableView()->userSelectRow({0, 1}).ok());
    loop_->advance(0.5);
    auto detail = top<MessageDetailViewController>();
    ASSERT_TRUE(detail);
    // Its page has a title in the bar (the bar was empty over it).
    EXPECT_TRUE(shows("nav: " + std::string(kMessageDetailTitle))) << screenText();
    EXPECT_TRUE(shows("label: 一\n")) << screenText();
    EXPECT_TRUE(shows(": 一 的正文\n")) << screenText();
    // The whole text shows on the page, above its bottom margin.
    auto body = pf::ui::Driver().find("一 的正文");
    ASSERT_TRUE(body.ok());
    EXPECT_LE(body.value()->frame().maxY() + 20, detail->detailView()->contentSize().height + 0.5);

    nav->popToViewController(page, false);
    loop_->advance(0.1);
    page->viewDidAppear(false);
    waitFor([&] { return page->badgeValue() == "1"; });

    // A network failure on the home page clears the badge although a message is unread. The fetch still in
    // flight ends first: a page asks again only when no fetch of its own is running.
    waitFor([] { return Network::tokenDict().empty(); });
    failWith(500);
    page->viewDidAppear(false);
    waitFor([&] { return page->badgeValue().empty(); });
}

// Mended fault: the list's pull-down stayed on its refreshing text for good when the home page's fetch of the
// messages was still out (the second fetch was refused and nothing ever ended the pull).
TEST_F(Messages, TheListsPullEndsWhenTheHomePagesFetchIsStillOut) {
    serve(reply("1", JSON::array({serverMessage("1", kT + 1000, "一")})));
    ASSERT_EQ(fetch().list.size(), 1u);
    serve(reply("2", JSON::array({serverMessage("2", kT + 2000, "二")})));
    const auto before = sentSerTimes().size();
    auto page = std::make_shared<HomePageViewController>();
    nav->pushViewController(page, false);  // its fetch goes ...
    auto list = std::make_shared<MessageViewController>();
    nav->pushViewController(list, false);  // ... and the list's pull-down starts while it is out
    ASSERT_TRUE(list->tableView()->refreshHeader()->isRefreshing());
    waitFor([&] { return page->badgeValue() == "2"; });
    loop_->advance(0.1);
    EXPECT_FALSE(list->tableView()->refreshHeader()->isRefreshing());
    EXPECT_EQ(sentSerTimes().size(), before + 1) << "the list sent nothing of its own";
    // The list shows the stored messages: the one stored before, and the home page's newer one when its reply was
    // stored first (whichever of the two completions the loop ran first).
    const auto& rows = list->rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const pf::Value& row) { return field(row, "id") == "1"; }))
        << "the stored list stays";
}

TEST_F(Messages, MessageActionOpensTheListWithTheMessagePreselected) {
    serve(reply("1", JSON::array({serverMessage("c", kT + 3000, "三"), serverMessage("b", kT + 2000, "二"),
                                  serverMessage("a", kT + 1000, "一")})));
    auto list = std::dynamic_pointer_cast<MessageViewController>(viewControllerWithAction("MESSAGE", "a", "0"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->jumpID(), "a");
    nav->pushViewController(list, false);
    waitFor([&] { return list->rows().size() == 3; });
    loop_->runUntilIdle();
    EXPECT_TRUE(list->jumpID().empty());
    EXPECT_TRUE(top<MessageViewController>());  // not before half a second
    loop_->advance(0.5);
    loop_->advance(0.5);
    auto detail = top<MessageDetailViewController>();
    ASSERT_TRUE(detail);
    // Its page has a title in the bar (the bar was empty over it).
    EXPECT_TRUE(shows("nav: " + std::string(kMessageDetailTitle))) << screenText();
    EXPECT_TRUE(shows("label: 一\n")) << screenText();
    EXPECT_EQ(field(TownpassPlartform::setting(kMessageArrayKey)[2], "isRead"), "1");

    // An identifier that matches nothing stays set and opens nothing.
    nav->popToViewController(list, false);
    loop_->advance(0.1);
    auto other = std::dynamic_pointer_cast<MessageViewController>(viewControllerWithAction("MESSAGE", "zz", "0"));
    ASSERT_TRUE(other);
    nav->pushViewController(other, false);
    waitFor([&] { return other->rows().size() == 3; });
    loop_->advance(1);
    EXPECT_EQ(other->jumpID(), "zz");
    EXPECT_EQ(top<MessageViewController>(), other);
}

}  // namespace

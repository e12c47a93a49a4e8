// The typed server road against the loopback sandbox: one completion per call, what each failure shows and logs,
// the in-flight guard's refusal, the screen held weakly or kept, the pull-to-refresh ended, the band cloud's form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ShownMessage.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/log.h"
#include "platform/net/network_services.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"
#include "platform/ui/table_view_controller.h"
#include "support/feature_fixture.h"
#include "support/thread_time.h"

namespace Townpass {
namespace {

// A method of the tests' own: its parameters keep their order, its parser wants "msg"."text".
struct EchoQuery {
    static constexpr std::string_view name = "test.echo";
    struct Request {
        std::string text;
    };
    using Reply = std::string;
    static Parameters parameters(const Request& request) {
        return JSON{{"clazz", "EchoReq"}, {"text", request.text}, {"after", "1"}};
    }
    static pf::Result<Reply> parse(const Townpass::Reply& reply) {
        auto text = reply.msgText("text");
        if (!text) return replyError(name, "no text");
        return *text;
    }
};

// A band cloud method of the tests' own.
struct BandEcho {
    static constexpr std::string_view name = "thirdpartjson";
    static constexpr Endpoint endpoint = Endpoint::BandCloud;
    static constexpr BandAction action{9001, 1, 1};
    struct Request {
        std::string user;
    };
    using Reply = Accepted;
    static pf::Dict newData(const Request& request) { return pf::Dict{{"user_id", request.user}}; }
};

class Screen : public pf::ui::TableViewController {};

class ServerCall : public testing_support::FeatureScreenFixture {
protected:
    void SetUp() override {
        testing_support::FeatureScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        Townpass::installLoadingPresenter(
            {.hide = [this] { ++hides_; },
             .toast = [this](const Receiver&, const std::string& text) { toasts_.push_back(text); }});
        pf::setLogSink([this](std::string_view line) { lines_.emplace_back(line); });
    }
    void TearDown() override {
        pf::setLogSink({});
        testing_support::FeatureScreenFixture::TearDown();
    }

    void answer(sandbox::Reply reply) {
        operatorServer().on(std::string(EchoQuery::name), [reply](const sandbox::Received&) { return reply; });
    }
    std::vector<std::string> roadLines() const {
        std::vector<std::string> out;
        for (const auto& line : lines_)
            if (line.rfind("call ", 0) == 0) out.push_back(line);
        return out;
    }

    std::vector<std::string> toasts_;
    std::vector<std::string> lines_;
    int hides_ = 0;
};

sandbox::Reply unreachable() {
    sandbox::Reply r;
    r.status = 500;
    return r;
}

TEST_F(ServerCall, EachOutcomeCompletesOnceShowsAndLogsByKindAlone) {
    struct Case {
        const char* what;
        sandbox::Reply reply;
        std::optional<CallError::Kind> kind;  // none: the parsed reply
        std::string alert;                    // the alert shown ("" none)
        bool networkToast;
        std::string result;  // the refused reply's "result"
    };
    const Case cases[] = {
        {"accepted", sandbox::Reply::ok(JSON{{"text", "你好"}}), std::nullopt, "", false, ""},
        {"refused", sandbox::Reply::failure("EC5", "私密的拒绝"), CallError::Kind::Refused, "私密的拒绝", false, "EC5"},
        {"unreadable", sandbox::Reply::ok(JSON{{"other", "私密的内容"}}), CallError::Kind::Unreadable, "", false, ""},
        {"bad status", unreachable(), CallError::Kind::Transport, "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dismissAlerts();
        toasts_.clear();
        lines_.clear();
        answer(c.reply);
        int completions = 0;
        bool onMain = false;
        std::optional<CallResult<EchoQuery>> outcome;
        auto task = call<EchoQuery>({"问"}, {}, [&](CallResult<EchoQuery> r) {
            ++completions;
            onMain = pf::isMainThread();
            outcome = std::move(r);
        });
        ASSERT_TRUE(task);
        settle();
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(onMain);
        ASSERT_TRUE(outcome);
        if (!c.kind) {
            ASSERT_TRUE(*outcome);
            EXPECT_EQ(outcome->value(), "你好");
            EXPECT_TRUE(roadLines().empty());
        } else {
            ASSERT_FALSE(*outcome);
            EXPECT_EQ(outcome->error().kind, *c.kind);
            EXPECT_EQ(outcome->error().result, c.result);
            // One line, by the method's name and the failure's kind; nothing of what the server sent.
            const auto road = roadLines();
            ASSERT_EQ(road.size(), 1u);
            EXPECT_EQ(road[0].rfind("call test.echo failed: " + std::string(toString(*c.kind)), 0), 0u) << road[0];
            EXPECT_EQ(road[0].find("私密"), std::string::npos);
        }
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_EQ(toasts_, c.networkToast ? std::vector<std::string>{kNetworkToastText} : std::vector<std::string>{});
    }

    // What the server received: the envelope around the parameters, in the order the declaration wrote them.
    const auto received = operatorServer().received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().envelope["serMethod"], "test.echo");
    EXPECT_EQ(received.back().envelope["parameters"], JSON::parse(R"([{"clazz":"EchoReq","text":"问","after":"1"}])"));
    EXPECT_EQ(received.back().envelope["parameters"][0].begin().key(), "clazz");
}

TEST_F(ServerCall, ARefusedReplyGivesItsResultAndMessageAsTexts) {
    const struct {
        const char* body;
        const char* result;
        const char* message;
    } cases[] = {
        {R"({"result":"P1","resultMsg":"请稍后"})", "P1", "请稍后"},
        {R"({"result":"P1","resultMsg":""})", "P1", ""},
        {R"({"result":"P1","resultMsg":["请稍后"]})", "P1", ""},
        {R"({"result":{"code":"P1"},"resultMsg":"说明"})", "", "说明"},
        {R"({"resultMsg":"说明"})", "", "说明"},
        {R"(["P1"])", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        sandbox::Reply reply;
        reply.body = JSON::parse(c.body);
        answer(reply);
        std::optional<CallError> error;
        (void)call<EchoQuery>({"问"}, {.errors = ErrorDisplay::Silent}, [&](CallResult<EchoQuery> r) {
            if (!r) error = r.error();
        });
        settle();
        loop_->advance(1.0);  // past the generic message
        dismissAlerts();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, CallError::Kind::Refused);
        EXPECT_EQ(error->result, c.result);
        EXPECT_EQ(error->message, c.message);
    }
}

TEST_F(ServerCall, DisplayChoicesAndTheOwnText) {
    struct Case {
        const char* what;
        CallOptions options;
        sandbox::Reply reply;
        std::string alert;
        std::vector<std::string> toasts;
    };
    const Case cases[] = {
        {"alert", {}, sandbox::Reply::failure("E1", "卡号错误"), "卡号错误", {}},
        {"toast", {.errors = ErrorDisplay::Toast}, sandbox::Reply::failure("E1", "卡号错误"), "", {"卡号错误"}},
        {"silent refusal", {.errors = ErrorDisplay::Silent}, sandbox::Reply::failure("E1", "卡号错误"), "", {}},
        {"silent transport", {.errors = ErrorDisplay::Silent}, unreachable(), "", {}},
        {"the own text after a refusal", {.errors = ErrorDisplay::Silent, .ownText = "提交失败"},
         sandbox::Reply::failure("E1", "卡号错误"), "提交失败", {}},
        {"the own text after an unreadable reply", {.ownText = "提交失败"}, sandbox::Reply::ok(), "提交失败", {}},
        {"no own text after a transport failure", {.ownText = "提交失败"}, unreachable(), "", {kNetworkToastText}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dismissAlerts();
        toasts_.clear();
        answer(c.reply);
        bool completed = false;
        (void)call<EchoQuery>({"问"}, c.options, [&](CallResult<EchoQuery> r) { completed = !r.ok(); });
        settle();
        EXPECT_TRUE(completed);
        EXPECT_EQ(alertText(), c.alert);
        EXPECT_EQ(toasts_, c.toasts);
    }
}

// Mended fault: the server's message went whole into an alert, and laying one long word out costs the square of
// its length (a start whose home definition was refused with 100,000 letters took minutes). The message reaches the
// alert, the toast and the caller cut to kMaxShownMessageLength characters, and the alert is laid out and drawn in
// a moment (the bound is generous: the whole text took minutes).
TEST_F(ServerCall, AHundredThousandLetterMessageIsShownCutAndAtOnce) {
    const std::string letters(100000, 'x');
    for (const ErrorDisplay display : {ErrorDisplay::Alert, ErrorDisplay::Toast}) {
        dismissAlerts();
        toasts_.clear();
        answer(sandbox::Reply::failure("E1", letters));
        std::optional<CallError> error;
        const double before = testing_support::threadSeconds();
        (void)call<EchoQuery>({"问"}, {.errors = display}, [&](CallResult<EchoQuery> r) {
            if (!r) error = r.error();
        });
        settle();
        ASSERT_TRUE(pf::ui::renderView(*pf::ui::Application::shared().keyWindow(), 2).ok());
        EXPECT_LT(testing_support::threadSeconds() - before, 2.0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, std::string(kMaxShownMessageLength - 1, 'x') + "…");
        const std::string shown = display == ErrorDisplay::Alert ? alertText() : toasts_.empty() ? "" : toasts_.back();
        EXPECT_EQ(shown, error->message);
        if (display != ErrorDisplay::Alert) continue;
        // The alert shows what the screen holds of it: its button stays where a finger reaches it.
        auto alerts = pf::ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        for (const auto& button : alerts.back()->buttons())
            EXPECT_TRUE(pf::ui::Driver().checkReachable(button).ok()) << button->currentTitle();
    }
}

// The own text after the server's message in an alert: it follows once that alert is closed (mended fault: the
// one-alert rule dropped it).
TEST_F(ServerCall, TheOwnTextFollowsTheServersMessage) {
    answer(sandbox::Reply::failure("E1", "卡号错误"));
    (void)call<EchoQuery>({"问"}, {.ownText = "提交失败"}, [](CallResult<EchoQuery>) {});
    settle();
    EXPECT_EQ(alertText(), "卡号错误");
    dismissAlerts();
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "提交失败");
}

TEST_F(ServerCall, RefusedByTheInFlightGuardCompletesAsBusyAndEndsThePullToRefresh) {
    auto screen = std::make_shared<Screen>();
    show(screen);
    auto table = screen->tableView();
    headerPullToRefresh([] {}, *table);
    // Another request of the same method is still out.
    ASSERT_TRUE(Network::canRequestForMethod(std::string(EchoQuery::name)));
    table->refreshHeader()->beginRefreshing();
    loop_->runUntilIdle();
    ASSERT_TRUE(table->refreshHeader()->isRefreshing());

    int completions = 0;
    std::optional<CallError::Kind> kind;
    hides_ = 0;
    auto task = call<EchoQuery>(*screen, {"问"}, {.refresh = table}, [&](Screen&, CallResult<EchoQuery> r) {
        ++completions;
        if (!r) kind = r.error().kind;
    });
    EXPECT_FALSE(task);
    EXPECT_EQ(completions, 0);  // never inside the caller's code
    loop_->runUntilIdle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(kind, CallError::Kind::Busy);
    EXPECT_FALSE(table->refreshHeader()->isRefreshing());
    // The indicator on screen may be the other request's: the refusal leaves it (it used to hide it while that
    // request was still out); the other request's reply hides it.
    EXPECT_EQ(hides_, 0);
    EXPECT_TRUE(toasts_.empty());
    EXPECT_EQ(alertText(), "");
    EXPECT_TRUE(operatorServer().received().empty());

    // Once the other request has ended, the method goes again.
    Network::clearTokenForMethod(std::string(EchoQuery::name));
    answer(sandbox::Reply::ok(JSON{{"text", "好"}}));
    (void)call<EchoQuery>(*screen, {"问"}, {}, [&](Screen&, CallResult<EchoQuery> r) {
        ++completions;
        kind.reset();
        if (!r) kind = r.error().kind;
    });
    settle();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(kind, std::nullopt);
}

TEST_F(ServerCall, ThePullToRefreshEndsOnSuccessFailureAndRefusal) {
    // A table the screen holds, not its root view: only the road's option ends its refresh.
    auto screen = std::make_shared<pf::ui::ViewController>();
    show(screen);
    auto table = std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 0, 320, 400});
    screen->view()->addSubview(table);
    headerPullToRefresh([] {}, *table);
    footerPullToRefresh([] {}, *table);
    const sandbox::Reply replies[] = {sandbox::Reply::ok(JSON{{"text", "好"}}), sandbox::Reply::failure("E1", "不行"),
                                      sandbox::Reply::ok(), unreachable()};
    for (const auto& reply : replies) {
        dismissAlerts();
        answer(reply);
        table->refreshHeader()->beginRefreshing();
        table->refreshFooter()->beginRefreshing();
        loop_->runUntilIdle();
        bool completed = false;
        (void)call<EchoQuery>(*screen, {"问"}, {.refresh = table},
                              [&](pf::ui::ViewController&, const CallResult<EchoQuery>&) { completed = true; });
        settle();
        EXPECT_TRUE(completed);
        EXPECT_FALSE(table->refreshHeader()->isRefreshing());
        EXPECT_FALSE(table->refreshFooter()->isRefreshing());
    }
}

TEST_F(ServerCall, TheHandlerIsHeldWeaklyUnlessTheCallKeepsTheScreen) {
    answer(sandbox::Reply::ok(JSON{{"text", "好"}}));
    bool weakRan = false, keptRan = false, screenlessRan = false;
    {
        auto weakScreen = std::make_shared<Screen>();
        auto keptScreen = std::make_shared<Screen>();
        (void)call<EchoQuery>(*weakScreen, {"问"}, {}, [&](Screen&, CallResult<EchoQuery>) { weakRan = true; });
        Network::clearTokenForMethod(std::string(EchoQuery::name));  // let the next two go at once
        (void)callKeeping<EchoQuery>(*keptScreen, {"问"}, {}, [&](Screen&, CallResult<EchoQuery> r) {
            keptRan = r.ok();
        });
        Network::clearTokenForMethod(std::string(EchoQuery::name));
        (void)call<EchoQuery>({"问"}, {.shownOn = weakScreen}, [&](CallResult<EchoQuery> r) { screenlessRan = r.ok(); });
    }
    // Both screens have gone before any reply.
    settle();
    EXPECT_FALSE(weakRan);
    EXPECT_TRUE(keptRan);
    EXPECT_TRUE(screenlessRan);
    EXPECT_EQ(operatorServer().received().size(), 3u);
}

TEST_F(ServerCall, ACancelledCallCompletesAsCancelledAndShowsNothing) {
    answer(sandbox::Reply::ok(JSON{{"text", "好"}}));
    int completions = 0;
    std::optional<CallError::Kind> kind;
    auto task = call<EchoQuery>({"问"}, {}, [&](CallResult<EchoQuery> r) {
        ++completions;
        if (!r) kind = r.error().kind;
    });
    ASSERT_TRUE(task);
    task->cancel();
    settle();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(kind, CallError::Kind::Cancelled);
    EXPECT_TRUE(toasts_.empty());
    EXPECT_EQ(alertText(), "");
    EXPECT_TRUE(roadLines().size() == 1u && roadLines()[0] == "call test.echo failed: cancelled");
}

TEST_F(ServerCall, TheBandCloudsFormPostsItsActionAndKeepsItsOwnSuccessRule) {
    bandServer();
    struct Case {
        const char* what;
        sandbox::BandReply reply;
        std::optional<CallError::Kind> kind;
        std::vector<std::string> toasts;
    };
    sandbox::BandReply broken;
    broken.status = 500;
    const Case cases[] = {
        {"success 1", sandbox::BandReply::ok(JSON{{"user_id", 1}}), std::nullopt, {}},
        {"success 0", sandbox::BandReply::failure("不认识"), CallError::Kind::Refused, {}},
        {"bad status: the network toast before the handler", broken, CallError::Kind::Transport, {kNetworkToastText}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        toasts_.clear();
        bandServer().on({9001, 1, 1}, [reply = c.reply](const sandbox::BandReceived&) { return reply; });
        std::optional<CallResult<BandEcho>> outcome;
        std::vector<std::string> toastsBefore;
        (void)call<BandEcho>({"u1"}, {}, [&](CallResult<BandEcho> r) {
            toastsBefore = toasts_;
            outcome = std::move(r);
        });
        settle();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->ok(), !c.kind);
        if (c.kind) {
            EXPECT_EQ(outcome->error().kind, *c.kind);
        }
        EXPECT_EQ(toastsBefore, c.toasts);
    }
    const auto received = bandServer().received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].path, "/thirdpartjson");
    EXPECT_EQ(received[0].action, (sandbox::BandAction{9001, 1, 1}));
    EXPECT_EQ(received[0].newData, (JSON{{"user_id", "u1"}}));
}

}  // namespace
}  // namespace Townpass

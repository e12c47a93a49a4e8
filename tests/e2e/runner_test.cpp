// The simulator's command parser and runner: commands typed by a user or read from a scenario, carried out on a
// small screen and the loopback operator server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/ble/ble.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"
#include "platform/net/http.h"
#include "platform/net/image_loader.h"
#include "platform/services/media_capture.h"
#include "support/app_fixture.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/view_controller.h"
#include "app/Classes/Common/SharedState.h"
#include "app/band/data/SmartBandUser.h"
#include "app/band/link/SmartBandChargeCmdHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandCharts.h"
#include "app/shell/AppDelegate.h"
#include "sim/command.h"
#include "sim/monkey.h"
#include "sim/round_trip.h"
#include "sim/runner.h"

using namespace Townpass;
using namespace Townpass::shell;

namespace {

using sim::Command;
using sim::Verb;

TEST(SimCommandTest, ParsesEachCommandAndItsArguments) {
    struct Case {
        const char* line;
        Verb verb;
        std::string field, text;
        double seconds;
        long tab;
    };
    const Case cases[] = {
        {"tap 登录", Verb::Tap, "", "登录", 0, -1},
        {"  tap   忘记 密码  ", Verb::Tap, "", "忘记 密码", 0, -1},
        {"tap \"say \\\"hi\\\" \\\\ now\"", Verb::Tap, "", "say \"hi\" \\ now", 0, -1},
        {"type 手机号 13800000000", Verb::Type, "手机号", "13800000000", 0, -1},
        {"type \"Phone number\" 138 0000", Verb::Type, "Phone number", "138 0000", 0, -1},
        {"type 密码 \" a b \"", Verb::Type, "密码", " a b ", 0, -1},
        {"type 请输入网点关键字 \"\"", Verb::Type, "请输入网点关键字", "", 0, -1},
        {"return 请输入网点关键字", Verb::Return, "请输入网点关键字", "", 0, -1},
        {"return \"Phone number\"", Verb::Return, "Phone number", "", 0, -1},
        {"select 交易记录", Verb::Select, "", "交易记录", 0, -1},
        {"back", Verb::Back, "", "", 0, -1},
        {"tab 1", Verb::Tab, "", "", 0, 0},
        {"tab 3", Verb::Tab, "", "", 0, 2},
        {"tab 我的", Verb::Tab, "", "我的", 0, -1},
        {"alert 确定", Verb::Alert, "", "确定", 0, -1},
        {"wait 2.5", Verb::Wait, "", "", 2.5, -1},
        {"wait 0", Verb::Wait, "", "", 0, -1},
        {"show\r", Verb::Show, "", "", 0, -1},
        {"shot home.png", Verb::Shot, "", "home.png", 0, -1},
        {"shot \"my screens/首页.png\"", Verb::Shot, "", "my screens/首页.png", 0, -1},
        {"photo 反馈.jpg", Verb::Photo, "", "反馈.jpg", 0, -1},
        {"expect label: 余额", Verb::Expect, "", "label: 余额", 0, -1},
        {"expect-not toast:", Verb::ExpectNot, "", "toast:", 0, -1},
        {"roundtrip", Verb::RoundTrip, "", "", 0, -1},
        {"quit", Verb::Quit, "", "", 0, -1},
        {"restart", Verb::Restart, "", "", 0, -1},
        {"tap 去支付 #2", Verb::Tap, "", "去支付 #2", 0, -1},
        {"scroll down", Verb::Scroll, "", "down", 0, -1},
        {"scroll 我的卡片 up", Verb::Scroll, "我的卡片", "up", 0, -1},
        {"scroll \"a b\" left", Verb::Scroll, "a b", "left", 0, -1},
        {"scroll map right", Verb::Scroll, "map", "right", 0, -1},
        {"scroll to 删除此卡", Verb::Scroll, "删除此卡", "to", 0, -1},
        {"scroll to 点击查询 >", Verb::Scroll, "点击查询 >", "to", 0, -1},
        {"swipe left", Verb::Swipe, "", "left", 0, -1},
        {"swipe right 普通卡", Verb::Swipe, "普通卡", "right", 0, -1},
        {"swipe 张三 13800000000", Verb::Swipe, "张三 13800000000", "row", 0, -1},
        {"pinch out", Verb::Pinch, "", "out", 0, -1},
        {"background", Verb::Background, "", "", 0, -1},
        {"foreground", Verb::Foreground, "", "", 0, -1},
        {"help", Verb::Help, "", "", 0, -1},
        {"received card.mall.home", Verb::Received, "card.mall.home", "", 0, -1},
        {"received  card.mall.home  sorting=price   pageIndex=1 cardType=", Verb::Received, "card.mall.home",
         "sorting=price pageIndex=1 cardType=", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto parsed = sim::parseCommand(c.line);
        ASSERT_TRUE(parsed) << parsed.error().message;
        ASSERT_TRUE(parsed->has_value());
        const Command& got = **parsed;
        EXPECT_EQ(got.verb, c.verb);
        EXPECT_EQ(got.field, c.field);
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.seconds, c.seconds);
        EXPECT_EQ(got.tabIndex, c.tab);
    }
    // The band commands.
    const std::tuple<const char*, Verb, std::string, std::string, int> band[] = {
        {"bluetooth off", Verb::Bluetooth, "", "off", 1},
        {"band advertise", Verb::Band, "advertise", "", 1},
        {"band advertise plain", Verb::Band, "advertise-plain", "", 1},
        {"band vanish", Verb::Band, "vanish", "", 1},
        {"band fault no-reply", Verb::Band, "fault", "no-reply", 1},
        {"band  fault  late-reply 3", Verb::Band, "fault", "late-reply", 3},
        {"band history 7", Verb::Band, "history", "", 7},
        {"band pair", Verb::Band, "pair", "", 1},
        {"band sync", Verb::Band, "sync", "", 1},
        {"band days", Verb::Band, "days", "", 1},
        {"band unbind", Verb::Band, "unbind", "", 1},
        {"band firmware", Verb::Band, "firmware", "good", 1},
        {"band firmware corrupted", Verb::Band, "firmware", "corrupted", 1},
        {"link", Verb::Link, "", "", 1},
    };
    for (const auto& [line, verb, field, text, times] : band) {
        auto parsed = sim::parseCommand(line);
        ASSERT_TRUE(parsed && parsed->has_value()) << line;
        EXPECT_EQ((*parsed)->verb, verb) << line;
        EXPECT_EQ((*parsed)->field, field) << line;
        EXPECT_EQ((*parsed)->text, text) << line;
        EXPECT_EQ((*parsed)->times, times) << line;
    }
    for (const auto& [line, seed] : {std::pair{"band week 7", 7u}, std::pair{"band week  4294967295", 4294967295u}}) {
        auto parsed = sim::parseCommand(line);
        ASSERT_TRUE(parsed && parsed->has_value()) << line;
        EXPECT_EQ((*parsed)->field, "week") << line;
        EXPECT_EQ((*parsed)->seed, std::optional<std::uint32_t>(seed)) << line;
    }
    // A drag's two points, in screen points.
    for (const auto& [line, x1, y1, x2, y2] : {std::tuple{"drag 40 200 140 260.5", 40.0, 200.0, 140.0, 260.5},
                                               std::tuple{"drag  -5 0 0  9999", -5.0, 0.0, 0.0, 9999.0}}) {
        auto parsed = sim::parseCommand(line);
        ASSERT_TRUE(parsed && parsed->has_value()) << line;
        EXPECT_EQ((*parsed)->verb, Verb::Drag) << line;
        EXPECT_EQ((std::array{(*parsed)->fromX, (*parsed)->fromY, (*parsed)->toX, (*parsed)->toY}),
                  (std::array{x1, y1, x2, y2})) << line;
    }
    // A tap at a point of a view, and two fingers turning.
    for (const auto& [line, text, x, y] : {std::tuple{"tap 日曲线 at 10 80.5", "日曲线", 10.0, 80.5},
                                           std::tuple{"tap \"a at b\" at 0 0", "a at b", 0.0, 0.0}}) {
        auto parsed = sim::parseCommand(line);
        ASSERT_TRUE(parsed && parsed->has_value()) << line;
        EXPECT_EQ((*parsed)->text, text) << line;
        EXPECT_EQ((*parsed)->atX, std::optional<double>(x)) << line;
        EXPECT_EQ((*parsed)->atY, std::optional<double>(y)) << line;
    }
    for (const auto& [line, degrees] : {std::pair{"rotate 90", 90.0}, std::pair{"rotate -45.5", -45.5}}) {
        auto parsed = sim::parseCommand(line);
        ASSERT_TRUE(parsed && parsed->has_value()) << line;
        EXPECT_EQ((*parsed)->verb, Verb::Rotate) << line;
        EXPECT_EQ((*parsed)->degrees, degrees) << line;
    }
    // A touch that awaits nothing.
    for (const auto& [line, verb, nowait] : {std::tuple{"tap! 登录", Verb::Tap, true}, std::tuple{"nowait tab 2", Verb::Tab, true},
                                             std::tuple{"nowait  scroll down", Verb::Scroll, true},
                                             std::tuple{"tap 登录!", Verb::Tap, false}}) {
        auto parsed = sim::parseCommand(line);
        ASSERT_TRUE(parsed && parsed->has_value()) << line;
        EXPECT_EQ((*parsed)->verb, verb) << line;
        EXPECT_EQ((*parsed)->nowait, nowait) << line;
    }
    for (const char* nothing : {"", "   ", "# tap 登录", "  # comment"}) {
        auto parsed = sim::parseCommand(nothing);
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(parsed->has_value()) << nothing;
    }
}

TEST(SimCommandTest, RefusesMalformedLinesSayingWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"jump 登录", "unknown command \"jump\""},
        {"Tap 登录", "unknown command \"Tap\""},
        {"tap", "missing text"},
        {"tap \"登录", "unterminated quote"},
        {"tap \"登录\" 注册", "text after the closing quote"},
        {"tap \"\"", "empty text"},
        {"type", "missing field"},
        {"type 手机号", "missing text to type"},
        {"type \"手机号\"138", "text after the closing quote"},
        {"wait", "wait needs a number"},
        {"received", "received takes METHOD"},
        {"received card.mall.home price", "received checks fields as FIELD=VALUE, not \"price\""},
        {"received card.mall.home =price", "received checks fields as FIELD=VALUE, not \"=price\""},
        {"wait soon", "wait needs a number"},
        {"wait -1", "wait needs a number"},
        {"wait 1s", "wait needs a number"},
        {"wait inf", "wait needs a number"},
        {"wait nan", "wait needs a number"},
        {"tab", "missing tab number or title"},
        {"tab 0", "counted from 1"},
        {"tab 99999999999999999999999", "counted from 1"},
        {"back 2", "back takes no argument"},
        {"quit now", "quit takes no argument"},
        {"restart now", "restart takes no argument"},
        {"alert", "missing button title"},
        {"shot", "missing file name"},
        {"photo", "missing file name"},
        {"bluetooth", "bluetooth takes on or off"},
        {"bluetooth maybe", "bluetooth takes on or off"},
        {"band", "band takes"},
        {"band fault", "band takes"},
        {"band advertise loudly", "band takes"},
        {"band fault no-reply 0", "whole number from 1"},
        {"band fault no-reply x", "whole number from 1"},
        {"band history", "band takes"},
        {"band firmware broken", "band firmware offers"},
        {"band history 0", "whole number of days from 1 to 60"},
        {"band history 61", "whole number of days from 1 to 60"},
        {"band week", "band takes"},
        {"band week x", "a week's seed is a whole number"},
        {"band week 4294967296", "a week's seed is a whole number"},
        {"band pair now", "band takes"},
        {"link now", "link takes no argument"},
        {"turn", "turn takes portrait or landscape"},
        {"turn sideways", "turn takes portrait or landscape"},
        {"pull left", "pull takes down or up"},
        {"drag", "drag takes X1 Y1 X2 Y2"},
        {"drag 1 2 3", "drag takes X1 Y1 X2 Y2"},
        {"drag 1 2 3 4 5", "drag takes X1 Y1 X2 Y2"},
        {"drag 1 2 3 x", "numbers of -10000 to 10000"},
        {"drag 1 2 3 nan", "numbers of -10000 to 10000"},
        {"drag 1 2 3 10001", "numbers of -10000 to 10000"},
        {"server", "server takes"},
        {"server fail 0", "from 1 to 1000"},
        {"server slow", "server takes"},
        {"server slow 31", "0 to 30 seconds"},
        {"server slow 1 x", "from 1 to 1000"},
        {"network maybe", "network takes on or off"},
        {"monkey", "monkey takes N [SEED]"},
        {"monkey 0", "whole number from 1"},
        {"monkey 10 -1", "seed is a whole number"},
        {"monkey 10 4294967296", "seed is a whole number"},
        {"monkey 10 1 2", "monkey takes N [SEED]"},
        {"scroll", "scroll takes"},
        {"scroll sideways", "scroll takes"},
        {"scroll to", "missing text to scroll to"},
        {"swipe", "swipe takes"},
        {"pinch", "pinch takes in or out"},
        {"rotate", "rotate takes a number of degrees"},
        {"rotate 361", "rotate takes a number of degrees"},
        {"rotate left", "rotate takes a number of degrees"},
        {"return", "missing field"},
        {"tap 日曲线 at 10 x", "tap TEXT at X Y takes numbers"},
        {"background now", "background takes no argument"},
        {"nowait", "nowait takes a command"},
        {"nowait wait 1", "nowait takes a touch command"},
        {"show!", "only a touch command"},
        {"help me", "help takes no argument"},
    };
    for (const auto& [line, why] : cases) {
        auto parsed = sim::parseCommand(line);
        ASSERT_FALSE(parsed) << line;
        EXPECT_NE(parsed.error().message.find(why), std::string::npos) << line << " -> " << parsed.error().message;
    }
}

// Every event of the monkey is printed as a command line that must replay it: the line parses back to the same
// command, whatever the text holds (quotes, blanks at either end, a leading quote, a backslash, a number as a tab's
// title).
TEST(SimCommandTest, AMonkeysCommandLineParsesBackToTheSameCommand) {
    const auto command = [](Verb verb, std::string text, std::string field = {}) {
        Command c;
        c.verb = verb;
        c.text = std::move(text);
        c.field = std::move(field);
        return c;
    };
    std::vector<Command> cases = {
        command(Verb::Tap, "登录"),
        command(Verb::Tap, " 前后有空格 "),
        command(Verb::Tap, "\"引号\" 在前"),
        command(Verb::Select, "a \\ b \"c\""),
        command(Verb::Alert, "确定"),
        command(Verb::Type, "😀\t#x", "请输入 手机号"),
        command(Verb::Type, "\"", "\"field"),
        command(Verb::Type, "12", "cardNoTextFeild"),
        command(Verb::Tab, "3"),
        command(Verb::Back, ""),
        command(Verb::Turn, "landscape"),
        command(Verb::Pull, "up"),
        command(Verb::Network, "off"),
        command(Verb::Pay, "cancel"),
        command(Verb::Bluetooth, "on"),
        command(Verb::Band, "", "advertise-plain"),
        command(Verb::Band, "", "vanish"),
        command(Verb::Band, "", "pair"),
        command(Verb::Band, "", "unbind"),
        command(Verb::Received, "sorting=price pageIndex=1", "card.mall.home"),
    };
    Command wait = command(Verb::Wait, "");
    wait.seconds = 0.30000000000000004;
    cases.push_back(wait);
    Command tab = command(Verb::Tab, "");
    tab.tabIndex = 2;
    cases.push_back(tab);
    Command fault = command(Verb::Band, "late-reply", "fault");
    fault.times = 3;
    cases.push_back(fault);
    Command slow = command(Verb::Server, "", "slow");
    slow.seconds = 0.25;
    slow.times = 2;
    cases.push_back(slow);
    Command fail = command(Verb::Server, "", "fail");
    fail.times = 3;
    cases.push_back(fail);
    Command week = command(Verb::Band, "", "week");
    week.seed = 7;
    cases.push_back(week);
    Command drag = command(Verb::Drag, "");
    drag.fromX = 40;
    drag.fromY = 200.25;
    drag.toX = 140;
    drag.toY = 260;
    cases.push_back(drag);
    for (const auto& [text, field] : {std::pair{"down", ""}, std::pair{"up", "a \"b\""}, std::pair{"to", "点击查询 >"}})
        cases.push_back(command(Verb::Scroll, text, field));
    cases.push_back(command(Verb::Swipe, "left", ""));
    cases.push_back(command(Verb::Swipe, "right", "横幅"));
    cases.push_back(command(Verb::Swipe, "row", "张三"));
    cases.push_back(command(Verb::Pinch, "in"));
    cases.push_back(command(Verb::Type, "", "请输入网点关键字"));
    cases.push_back(command(Verb::Return, "", "请输入 网点关键字"));
    Command rotate = command(Verb::Rotate, "");
    rotate.degrees = -90;
    cases.push_back(rotate);
    Command point = command(Verb::Tap, "日 曲线");
    point.atX = 10;
    point.atY = 80.5;
    cases.push_back(point);
    cases.push_back(command(Verb::Background, ""));
    Command quick = command(Verb::Tap, "去支付 #2");
    quick.nowait = true;
    cases.push_back(quick);
    Command monkey = command(Verb::Monkey, "");
    monkey.times = 200;
    monkey.seed = 4294967295u;
    cases.push_back(monkey);
    for (const auto& c : cases) {
        const std::string line = sim::commandLine(c);
        SCOPED_TRACE(line);
        auto parsed = sim::parseCommand(line);
        ASSERT_TRUE(parsed && parsed->has_value()) << (parsed ? "" : parsed.error().message);
        const Command& got = **parsed;
        EXPECT_EQ(got.verb, c.verb);
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.field, c.field);
        EXPECT_EQ(got.seconds, c.seconds);
        EXPECT_EQ(got.tabIndex, c.tabIndex);
        EXPECT_EQ(got.times, c.times);
        EXPECT_EQ(got.seed, c.seed);
        EXPECT_EQ(got.nowait, c.nowait);
        EXPECT_EQ((std::array{got.fromX, got.fromY, got.toX, got.toY}), (std::array{c.fromX, c.fromY, c.toX, c.toY}));
        EXPECT_EQ(got.atX, c.atX);
        EXPECT_EQ(got.atY, c.atY);
        EXPECT_EQ(got.degrees, c.degrees);
    }
}

// A seed fixes a run on every standard library: the bounded draw is the monkey's own over the engine's fixed
// output (mt19937's output for a seed is fixed by the standard), and its texts never hold a line break or a secret.
TEST(SimCommandTest, TheMonkeysDrawsAreFixedByTheSeedAndItsTextsAreTypeable) {
    sim::MonkeyRandom a(5489), b(5489);
    // 3499211612 and 581869302 are the engine's first two outputs for its default seed.
    EXPECT_EQ(a.below(4294967295u), 3499211612u);
    EXPECT_EQ(a.below(1000), 581869302u % 1000);
    (void)b.below(4294967295u);
    (void)b.below(1000);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        const std::uint32_t n = 1 + i % 97;
        const std::uint32_t x = a.below(n);
        EXPECT_LT(x, n);
        EXPECT_EQ(x, b.below(n));
    }
    sim::MonkeyRandom texts(7);
    const std::vector<std::string> avoid = {"123456", "246810"};
    std::set<std::size_t> lengths;
    for (int i = 0; i < 500; ++i) {
        const std::string text = sim::monkeyText(texts, avoid);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find('\n'), std::string::npos);
        for (const auto& secret : avoid) EXPECT_EQ(text.find(secret), std::string::npos);
        lengths.insert(text.size());
        Command type;
        type.verb = Verb::Type;
        type.field = "f";
        type.text = text;
        auto parsed = sim::parseCommand(sim::commandLine(type));
        ASSERT_TRUE(parsed && parsed->has_value());
        EXPECT_EQ((*parsed)->text, text);
    }
    EXPECT_GT(*lengths.rbegin(), 600u);  // some very long texts among them
}

TEST(SimCommandTest, ScenarioKeepsLineNumbersAndNamesTheFirstBadLine) {
    auto good = sim::parseScenario("# start\r\nshow\r\n\r\ntap 登录\nwait 1");
    ASSERT_TRUE(good) << good.error().message;
    ASSERT_EQ(good->size(), 3u);
    EXPECT_EQ((*good)[0].number, 2);
    EXPECT_EQ((*good)[1].number, 4);
    EXPECT_EQ((*good)[1].source, "tap 登录");
    EXPECT_EQ((*good)[2].number, 5);

    auto bad = sim::parseScenario("show\n# x\nwait later\njump\n");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 3);
    EXPECT_NE(bad.error().message.find("wait needs a number"), std::string::npos);
}

// A screen with a button whose tap asks the operator server and shows its answer, a hidden and a disabled
// button, a field and a label.
class Screen : public pf::ui::ViewController {
public:
    std::shared_ptr<pf::ui::Label> answer;
    std::shared_ptr<pf::ui::Button> ask, hidden, disabled;
    std::shared_ptr<pf::ui::TextField> phone;
    int taps = 0;

    void viewDidLoad() override {
        using namespace pf::ui;
        answer = std::make_shared<Label>(Rect{20, 20, 280, 30});
        answer->setText("等待");
        ask = button("查询", 60);
        ask->addAction([this](Control&) {
            auto self = std::static_pointer_cast<Screen>(shared_from_this());
            JSON request{{"clazz", "RqstMsg"}, {"serMethod", "test.answer"}, {"parameters", JSON::array()}};
            (void)Network::POST(
                pf::env().get<AppSettings>().operatorJSONEndpoint(), request,
                [self](const Townpass::Reply& reply) { self->answer->setText((*reply.value())["msg"]["text"].get<std::string>()); },
                [self](const pf::net::NetError&) { self->answer->setText("失败"); });
        });
        hidden = button("隐藏", 110);
        hidden->setHidden(true);
        disabled = button("禁用", 160);
        disabled->setEnabled(false);
        phone = std::make_shared<TextField>(Rect{20, 210, 280, 40});
        phone->setPlaceholder("手机号");
        for (ViewPtr v : {ViewPtr(answer), ViewPtr(phone)}) view()->addSubview(v);
    }

private:
    std::shared_ptr<pf::ui::Button> button(const char* title, double y) {
        auto b = std::make_shared<pf::ui::Button>(pf::ui::Rect{20, y, 280, 44});
        b->setTitle(title);
        b->addAction([this](pf::ui::Control&) { ++taps; });
        view()->addSubview(b);
        return b;
    }
};

class SimRunnerTest : public testing_support::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        window = std::make_shared<pf::ui::Window>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        runner = std::make_unique<sim::Runner>(*loop_, out, 10.0);
    }

    pf::Result<sim::Runner::Next> run(const std::string& line) {
        auto parsed = sim::parseCommand(line);
        EXPECT_TRUE(parsed && parsed->has_value()) << line;
        return runner->run(**parsed);
    }
    std::string error(const std::string& line) {
        auto r = run(line);
        return r ? "done" : r.error().message;
    }

    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    std::shared_ptr<pf::ui::Window> window;
    std::ostringstream out;
    std::unique_ptr<sim::Runner> runner;  // on the fixture's loop
};

TEST_F(SimRunnerTest, ControlsAUserCouldNotTouchAreReportedErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"tap 隐藏", "hidden"},
        {"tap 禁用", "disabled"},
        {"tap 没有这个", "nothing shows"},
        {"type 没有这个 1", "nothing shows"},
        {"type 等待 1", "not a text field"},
        {"select 等待", "not in a table row"},
        {"back", "no navigation stack"},
        {"tab 2", "no tab bar"},
        {"alert 确定", "no alert"},
        {"shot /dev/null/screen.png", "cannot write"},
    };
    for (const auto& [line, why] : cases) {
        const std::string got = error(line);
        EXPECT_NE(got.find(why), std::string::npos) << line << " -> " << got;
    }
    EXPECT_EQ(screen->taps, 0);
}

TEST_F(SimRunnerTest, ATapWaitsForTheRequestItStartedAndExpectReadsTheScreen) {
    operatorServer().on("test.answer", [](const sandbox::Received&) { return sandbox::Reply::ok({{"text", "已到达"}}); });
    ASSERT_TRUE(run("expect label: 等待"));
    ASSERT_TRUE(run("tap 查询"));
    EXPECT_EQ(screen->taps, 1);
    // No time has passed on the clock: the reply was awaited, not waited for.
    EXPECT_EQ(clock_->now(), 1700000000.0);
    EXPECT_TRUE(run("expect label: 已到达"));
    EXPECT_TRUE(run("expect-not 等待"));
    EXPECT_NE(error("expect 等待").find("does not show \"等待\""), std::string::npos);
    EXPECT_NE(error("expect-not 已到达").find("shows \"已到达\""), std::string::npos);

    ASSERT_TRUE(run("type 手机号 138 0000"));
    EXPECT_EQ(screen->phone->text(), "138 0000");
    ASSERT_TRUE(run("show"));
    EXPECT_NE(out.str().find("field 手机号: 138 0000"), std::string::npos) << out.str();
}

// Reading the screen draws it whole, once per change: commands that change nothing a person sees (reading it again,
// a wait in which nothing happens) draw nothing and read the same screen; a command that changes it draws it again.
// An expectation met by a line of the window's own words (a field's) draws nothing.
TEST_F(SimRunnerTest, ACommandThatChangesNothingOnTheScreenDrawsNothing) {
    ASSERT_TRUE(run("show"));
    const auto drawn = pf::ui::screenDrawings();
    for (const char* line : {"expect label: 等待", "expect-not 已到达", "wait 1", "show"}) ASSERT_TRUE(run(line)) << line;
    EXPECT_EQ(pf::ui::screenDrawings(), drawn);
    const std::string shown = out.str();
    const std::string first = shown.substr(0, shown.size() / 2);
    EXPECT_EQ(shown, first + first) << "the screen read twice, the same";
    ASSERT_TRUE(run("type 手机号 138"));
    ASSERT_TRUE(run("expect field 手机号: 138"));
    EXPECT_EQ(pf::ui::screenDrawings(), drawn);
    ASSERT_TRUE(run("show"));
    EXPECT_EQ(pf::ui::screenDrawings(), drawn + 1);
    EXPECT_NE(out.str().find("field 手机号: 138"), std::string::npos);
}

// `type` replaces what the field holds (it used to add to it, and nothing could clear a field).
TEST_F(SimRunnerTest, TypeReplacesWhatTheFieldHolds) {
    ASSERT_TRUE(run("type 手机号 13800000000"));
    ASSERT_TRUE(run("type 手机号 13900000000"));
    EXPECT_EQ(screen->phone->text(), "13900000000");
    // The field is still named by its placeholder while it holds text.
    ASSERT_TRUE(run("expect field 手机号: 13900000000"));
}

// A timer that fires during a wait sends a request (here of a client outside the server road, as pictures are),
// and what its reply starts falls within the wait too: the wait ends with the screen that time shows. Before,
// `wait 3` ended with the request unanswered, as the home page's at 2 s after start.
TEST_F(SimRunnerTest, WaitAwaitsTheRepliesToWhatTimersSendDuringIt) {
    auto client = pf::net::SessionClient::create({.hooked = false});
    std::vector<double> answeredAt;
    pf::ScheduledTask later;
    pf::ScheduledTask send = loop_->after(pf::Seconds(2), [&] {
        pf::net::Request request;
        request.method = "GET";
        request.url = settings_.operatorBase;
        client->dataTask(request, [&](const pf::net::DataResult&) {
            answeredAt.push_back(clock_->now());
            later = loop_->after(pf::Seconds(0.5), [&] { screen->answer->setText("已显示"); });
        })->resume();
    });
    ASSERT_TRUE(run("wait 3"));
    EXPECT_EQ(answeredAt, std::vector<double>{1700000002.0});
    EXPECT_EQ(clock_->now(), 1700000003.0);
    EXPECT_TRUE(run("expect label: 已显示"));
}

// Before the prompt prints the screen after a command, what the command set in motion comes to rest: a step half a
// second after a reply has run (the sign-in's 立即登录 used to print the previous screen until a `wait`), while a
// toast's end a second later, and a repeating timer, are left for `wait`.
TEST_F(SimRunnerTest, TheScreenIsShownOnceWhatTheCommandStartedHasComeToRest) {
    operatorServer().on("test.answer", [](const sandbox::Received&) { return sandbox::Reply::ok({{"text", "已到达"}}); });
    pf::ScheduledTask closing, toastEnd;
    int beats = 0;
    pf::ScheduledTask banner = loop_->every(pf::Seconds(0.2), [&] { ++beats; });
    screen->ask->addAction([&](pf::ui::Control&) {
        closing = loop_->after(pf::Seconds(0.5), [&] { screen->answer->setText("已关闭"); });
        toastEnd = loop_->after(pf::Seconds(1.0), [&] { screen->answer->setText("太晚"); });
    });
    ASSERT_TRUE(run("tap 查询"));
    ASSERT_TRUE(runner->settleScreen());
    EXPECT_EQ(screen->answer->text(), "已关闭");
    EXPECT_EQ(clock_->now(), 1700000000.5);
    EXPECT_EQ(beats, 2);
}

// The band's ring counts its share up from 0.0% over 2 s at every redraw. A person reads the number where it stops;
// the screen after a command, and the prompt's once it has come to rest, read its first frame (2000 steps against a
// goal of 27000 read 0.0% when the main page came back). Mended: a frame animation is read at its last frame.
TEST_F(SimRunnerTest, ARingsCountIsReadWhereItStops) {
    auto ring = std::make_shared<Townpass::band::OPieChart>(pf::ui::Rect{60, 300, 200, 200},
                                                            Townpass::band::OPieChartDataModel{10, 10, 10}, 0.0f,
                                                            false, "27000", "");
    screen->view()->addSubview(ring);
    screen->ask->addAction([&](pf::ui::Control&) { ring->updatePercentage(2000.0f / 27000.0f); });
    ASSERT_TRUE(run("tap 查询"));
    EXPECT_TRUE(run("expect label: 7.4%"));
    EXPECT_EQ(clock_->now(), 1700000000.0);  // no time taken for it
    ring->updatePercentage(0.5f);
    ASSERT_TRUE(runner->settleScreen());
    EXPECT_TRUE(run("expect label: 50.0%"));
}

// A picture given with `photo` waits for the next camera or album picker, which takes it as a person would; the
// file is outside input, read within a bound by the picture decoder.
TEST_F(SimRunnerTest, APhotoGoesToTheNextCameraOrAlbumPicker) {
    const std::string file = root_ + "/photo.png";
    auto canvas = pf::gfx::Canvas::create({3, 2}, 1);
    ASSERT_TRUE(canvas);
    auto png = pf::gfx::encodePng(canvas->makeImage());
    ASSERT_TRUE(png);
    ASSERT_TRUE(pf::fs::writeFileAtomic(file, *png));

    ASSERT_TRUE(run("photo " + file));
    EXPECT_NE(out.str().find("(3x2 pixels)"), std::string::npos) << out.str();
    auto camera = std::make_shared<pf::services::ImagePickerController>();
    std::vector<int> taken;
    std::vector<double> handedOn;
    pf::ScheduledTask handing;
    // As the application does: the camera opens a moment after the request, and the picture goes on a moment after
    // it was taken; a wait covers both.
    camera->didFinishPicking = [&](pf::services::ImagePickerController&, const auto& info) {
        taken.push_back(info.original.pixelWidth());
        handing = loop_->after(pf::Seconds(0.55), [&] { handedOn.push_back(clock_->now()); });
    };
    pf::ScheduledTask opening = loop_->after(pf::Seconds(0.1), [&] { (void)screen->presentViewController(camera, false); });
    ASSERT_TRUE(run("show"));  // nothing to take it yet: the picture waits
    ASSERT_TRUE(run("wait 1"));
    EXPECT_EQ(taken, std::vector<int>{3});
    ASSERT_EQ(handedOn.size(), 1u);
    EXPECT_NEAR(handedOn[0], 1700000000.65, 1e-6);
    EXPECT_NE(out.str().find("the picture went to the camera"), std::string::npos) << out.str();
    ASSERT_TRUE(run("wait 0"));
    EXPECT_EQ(taken.size(), 1u) << "a picture is taken once";
    camera->dismissViewController(false);
    loop_->runUntilIdle();

    ASSERT_TRUE(run("photo " + file));
    auto album = std::make_shared<pf::services::AlbumPickerController>();
    std::vector<std::string> sent;
    album->didSendPhotos = [&](pf::services::AlbumPickerController&, const std::vector<std::string>& urls, bool) {
        sent = urls;
    };
    ASSERT_TRUE(screen->presentViewController(album, false));
    ASSERT_TRUE(run("wait 0"));
    ASSERT_EQ(sent.size(), 1u);
    auto kept = pf::services::PhotoLibrary::photoForURL(sent[0]);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pixelHeight(), 2);

    // Not a picture, no file, and a file over the bound (never read whole).
    ASSERT_TRUE(pf::fs::writeFileAtomic(root_ + "/note.png", pf::Bytes{'n', 'o', 't', 'e'}));
    EXPECT_NE(error("photo " + root_ + "/note.png").find("not a picture"), std::string::npos);
    EXPECT_NE(error("photo " + root_ + "/none.png").find("cannot read"), std::string::npos);
    const std::string big = root_ + "/big.png";
    ASSERT_TRUE(pf::fs::writeFileAtomic(big, *png));
    std::filesystem::resize_file(big, sim::Runner::kMaxPhotoBytes + 1);
    EXPECT_NE(error("photo " + big).find("larger than"), std::string::npos);
}

TEST_F(SimRunnerTest, WaitAdvancesTheVirtualClockAndQuitEnds) {
    int fired = 0;
    (void)loop_->postAfter(5, [&] { ++fired; });
    ASSERT_TRUE(run("wait 4.5"));
    EXPECT_EQ(fired, 0);
    ASSERT_TRUE(run("wait 0.5"));
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock_->now(), 1700000005.0);

    auto quit = run("quit");
    ASSERT_TRUE(quit);
    EXPECT_EQ(*quit, sim::Runner::Next::Quit);
    auto restart = run("restart");  // the program quits the application and starts it again
    ASSERT_TRUE(restart);
    EXPECT_EQ(*restart, sim::Runner::Next::Restart);
    auto show = run("show");
    ASSERT_TRUE(show);
    EXPECT_EQ(*show, sim::Runner::Next::Continue);
}

// A server that takes connections and never answers: every connection is kept open, nothing is ever written.
class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), size) != 0 || ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0) return;  // the listener was shut down
                std::lock_guard lock(mutex_);
                connections_.push_back(connection);
            }
        });
    }
    ~SilentServer() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
        for (int c : connections_) ::close(c);
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> connections_;
};

// Mended fault: against a server that never answers, quitting took 25 to 28 s (rounds of five seconds waiting for
// replies, each round's cancelled completions asking again) and the prompt showed nothing for 30 s at start. The
// prompt's start waits a moment for the replies, and ending the requests is bounded (kEndRequestsBound), however often
// a completion asks again; nothing stays in flight.
TEST_F(SimRunnerTest, AServerThatNeverAnswersHoldsTheStartAndTheEndOnlyAMoment) {
    SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    settings_.operatorBase = silent.base();
    Townpass::AppSettings::install(settings_);
    // A request whose failure sends it again, as a page that asks once more after its request was cancelled.
    std::function<void()> ask = [&ask] {
        JSON request{{"clazz", "RqstMsg"}, {"serMethod", "test.answer"}, {"parameters", JSON::array()}};
        (void)Network::POST(pf::env().get<AppSettings>().operatorJSONEndpoint(), request, [](const Townpass::Reply&) {},
                            [&ask](const pf::net::NetError&) { ask(); });
    };
    ask();
    ASSERT_TRUE(run("nowait tap 查询"));
    const auto seconds = [](auto since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner->settle(sim::kPromptStartWait));
    EXPECT_LT(seconds(began), sim::kPromptStartWait + 1.5);
    began = std::chrono::steady_clock::now();
    sim::endRequests(*loop_);
    EXPECT_LT(seconds(began), sim::kEndRequestsBound + 1.0);
    ask = [] {};  // what is cancelled from here on asks nothing more
    pf::net::cancelRunningTasks();
    loop_->runUntil([] { return pf::net::runningTaskCount() == 0; }, 5.0);
    EXPECT_EQ(pf::net::runningTaskCount(), 0);
}

// Mended fault: on a virtual clock a picture was decoded and handed over after its request had ended, so that the
// next command found it on the screen in one run and not in another (a seed made other events on a re-run). Settling
// awaits what the replies set going in the background too.
TEST_F(SimRunnerTest, SettlingAwaitsThePictureDecodedAfterItsRequest) {
    const std::string folder = root_ + "/served";
    ASSERT_TRUE(pf::fs::writeFileAtomic(folder + "/img/a.png",
                                        pf::gfx::encodePng(pf::gfx::solidImage({4, 4}, {1, 0, 0, 1}).value()).value())
                    .ok());
    ASSERT_TRUE(operatorServer().serveFolder(folder).ok());
    std::optional<pf::gfx::Image> shown;
    pf::net::ImageLoader::shared().load(operatorServer().base() + "img/a.png", 1,
                                        [&](const pf::Result<pf::gfx::Image>& image) {
                                            if (image) shown = image.value();
                                        });
    ASSERT_TRUE(runner->settle());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pixelWidth(), 4);
}

// The runner keeps, for each screen commands were given on, the longest main-loop task those commands ran (a touch's
// own handling counts as one), which the monkey and a scenario print at their end.
TEST_F(SimRunnerTest, TheLongestTaskOfTheCommandsOnEachScreenIsKept) {
    const auto busy = [](double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    screen->hidden->setHidden(false);
    screen->hidden->addAction([&](pf::ui::Control&) { busy(0.03); });
    screen->disabled->setEnabled(true);
    screen->disabled->addAction([&](pf::ui::Control&) { (void)loop_->post([&] { busy(0.06); }, nullptr, "slow work"); });
    ASSERT_TRUE(run("tap 隐藏"));
    ASSERT_TRUE(run("tap 禁用"));
    ASSERT_TRUE(run("show"));
    const auto longest = runner->longestPerScreen();
    ASSERT_EQ(longest.size(), 1u);
    EXPECT_EQ(longest[0].first, "Screen");
    EXPECT_GE(longest[0].second.task.seconds, 0.06);
    EXPECT_EQ(longest[0].second.task.label, "slow work");
    EXPECT_EQ(longest[0].second.command, "tap 禁用");
    const auto slowest = runner->takeSlowest();
    ASSERT_TRUE(slowest);
    EXPECT_EQ(slowest->label, "slow work");
    EXPECT_FALSE(runner->takeSlowest()) << "taken";
    ASSERT_TRUE(run("tap 隐藏"));
    const auto touch = runner->takeSlowest();
    ASSERT_TRUE(touch);
    EXPECT_EQ(touch->label, "touch: tap 隐藏");
    EXPECT_GE(touch->seconds, 0.03);
    std::ostringstream printed;
    runner->printLongestPerScreen(printed);
    EXPECT_NE(printed.str().find("#   Screen: 0.0"), std::string::npos) << printed.str();
}

TEST_F(SimRunnerTest, RoundTripSucceedsOnlyWhenTheServerAnswersOK) {
    operatorServer().on("card.bal.query", [](const sandbox::Received&) {
        return sandbox::Reply::ok({{"balance", "36.50"}, {"token", "t-secret"}});
    });
    ASSERT_TRUE(run("roundtrip")) << out.str();
    EXPECT_NE(out.str().find("\"balance\":\"36.50\""), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("t-secret"), std::string::npos) << "secrets are not printed";
    auto received = operatorServer().received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].serMethod, "card.bal.query");
    EXPECT_TRUE(received[0].sealOk);

    operatorServer().on("card.bal.query",
                        [](const sandbox::Received&) { return sandbox::Reply::failure("ERR_CARD", "卡号错误"); });
    EXPECT_NE(error("roundtrip").find("refused"), std::string::npos);

    operatorServer().on("card.bal.query", [](const sandbox::Received&) {
        sandbox::Reply r;
        r.sealed = false;
        r.text = "not sealed";
        return r;
    });
    EXPECT_NE(error("roundtrip").find("did not open"), std::string::npos);

    // Nothing listens on port 1: the transport's failure comes back as a failure.
    settings_.operatorBase = "http://127.0.0.1:1/";
    AppSettings::install(settings_);
    EXPECT_NE(error("roundtrip").find("round trip failed"), std::string::npos);
}

// The balance reply: accepted only with "result" "OK", its text without secrets; everything else is refused.
TEST(BalanceReply, AcceptedOnlyWithOKAndRedacted) {
    const struct {
        const char* reply;
        bool ok;
    } cases[] = {
        {R"({"result":"OK","msg":{"balance":"36.50","token":"t-secret"}})", true},
        {R"({"result":"OK"})", true},
        {R"({"result":"ERR_CARD","resultMsg":"卡号错误"})", false},
        {R"({"result":["OK"]})", false},
        {R"({"msg":{"balance":"1"}})", false},
        {R"(["OK"])", false},
        {R"("OK")", false},
    };
    for (const auto& c : cases) {
        auto parsed = sim::parseBalanceReply(Townpass::Reply(JSON::parse(c.reply)));
        ASSERT_EQ(parsed.ok(), c.ok) << c.reply;
        if (parsed.ok()) {
            EXPECT_EQ(parsed->text.find("t-secret"), std::string::npos) << c.reply;
        } else {
            EXPECT_EQ(parsed.error().domain, pf::ErrorDomain::Reply) << c.reply;
        }
    }
    auto none = sim::parseBalanceReply(Townpass::Reply());
    ASSERT_FALSE(none.ok());
    EXPECT_NE(none.error().message.find("did not open"), std::string::npos);
}

}  // namespace

namespace {

// The band commands switch the radio, put the simulated band on it, inject faults and print the link.
TEST_F(SimRunnerTest, BandCommandsDriveTheRadioAndTheSimulatedBand) {
    ASSERT_TRUE(run("link"));
    EXPECT_NE(out.str().find("bluetooth: on\nband: none yet (band advertise puts one in range)\n"
                             "link: idle (not looking for a band), no commands waiting\n"),
              std::string::npos)
        << out.str();
    ASSERT_TRUE(run("band advertise"));
    out.str("");
    ASSERT_TRUE(run("link"));
    EXPECT_NE(out.str().find("band A1:B2:C3:D4:E5:F6: advertising with its address, not connected; firmware 0105, 0 "
                             "records, its watch card holds 100.00 yuan\n"),
              std::string::npos)
        << out.str();
    // The switch reaches every central manager of the application (the delegate's Bluetooth state monitor among
    // them), as a handset's radio does.
    struct Heard : pf::ble::CentralDelegate {
        std::vector<pf::ble::ManagerState> states;
        void didUpdateState(pf::ble::CentralManager& manager) override { states.push_back(manager.state()); }
    };
    auto heard = std::make_shared<Heard>();
    auto manager = pf::ble::CentralManager::make(heard);
    loop_->runUntilIdle();
    ASSERT_TRUE(run("bluetooth off"));
    ASSERT_TRUE(run("band fault no-reply 2"));
    ASSERT_TRUE(run("band history 2"));
    EXPECT_NE(error("band fault loud").find("no fault \"loud\""), std::string::npos);
    ASSERT_TRUE(run("band vanish"));
    out.str("");
    ASSERT_TRUE(run("link"));
    EXPECT_NE(out.str().find("bluetooth: off\nband A1:B2:C3:D4:E5:F6: out of range, not connected; firmware 0105, 203 "
                             "records, its watch card holds 100.00 yuan\nlink: idle"),
              std::string::npos)
        << out.str();
    ASSERT_TRUE(run("bluetooth on"));
    EXPECT_EQ(heard->states, (std::vector{pf::ble::ManagerState::PoweredOn, pf::ble::ManagerState::PoweredOff,
                                          pf::ble::ManagerState::PoweredOn}));
}

// `band days` compares, day by day, the steps the band was given with the band store's: a week not yet synchronised
// differs on each of its seven days; pairing outside the band module says how to open it.
TEST_F(SimRunnerTest, BandDaysFailsWhileTheStoreDiffersFromTheBand) {
    ASSERT_TRUE(run("band week 7"));
    out.str("");
    EXPECT_NE(error("band days").find("the store's day sums differ from the band's"), std::string::npos);
    std::size_t days = 0;
    for (std::size_t at = out.str().find("the store holds 0\n"); at != std::string::npos;
         at = out.str().find("the store holds 0\n", at + 1))
        ++days;
    EXPECT_EQ(days, 7u) << out.str();
    EXPECT_NE(error("band pair").find("the band module is not open"), std::string::npos);
}

// The simulated band carries the watch's card, with the PIN and load key of the sandbox program's fixtures.
// The card commands go through the hub's connection: to the band picked (currentMacAddress), inside the band module.
TEST_F(SimRunnerTest, TheSimulatedBandCarriesTheWatchCard) {
    ASSERT_TRUE(run("band advertise"));
    auto& hub = pf::env().get<Townpass::band::SmartBandHandler>();
    hub.currentMacAddress = "A1:B2:C3:D4:E5:F6";
    Townpass::sharedState().isInSmartBandModle = true;
    auto link = hub.bleManager();
    ASSERT_TRUE(link->connectDeviceByMacIP("A1:B2:C3:D4:E5:F6", nullptr));
    loop_->advance(2);
    ASSERT_EQ(link->BLEState(), Townpass::band::BLEStateReady);
    // A card session connects to the bound watch from inside the band module.
    auto user = std::make_shared<Townpass::band::SmartBandUser>();
    user->lastSyncDevice = "A1:B2:C3:D4:E5:F6";
    pf::env().get<Townpass::band::SmartBandHandler>().curUser = user;
    std::vector<std::pair<bool, std::uint32_t>> read;
    Townpass::band::SmartBandChargeCmdHander::sharedInstance().readBalance(
        [&read](bool ok, std::uint32_t balance) { read.emplace_back(ok, balance); });
    for (int i = 0; i < 100 && read.empty(); ++i) loop_->advance(0.1);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].first) << "the card's PIN is the application's";
    EXPECT_EQ(read[0].second, 10000u);
}

}  // namespace

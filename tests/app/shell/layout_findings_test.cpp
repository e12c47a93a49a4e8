// The layout check finds each kind of fault on a small screen that has it, and nothing on one laid out soundly: a
// check that let a kind through would pass every screen of the application that has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/image.h"
#include "platform/ui/controls.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "layout_check.h"
#include "support/feature_fixture.h"

namespace {

using pf::ui::Rect;

// A view that draws a disc over its whole bounds (a battery's pie, a ring).
class Disc : public pf::ui::View {
public:
    using View::View;
    void draw(pf::gfx::Canvas& canvas) const override {
        canvas.fillCircle(bounds().center(), std::min(bounds().width(), bounds().height()) / 2, {0.2, 0.6, 0.2, 1});
    }
};

class LayoutFindings : public testing_support::FeatureScreenFixture {
protected:
    // A screen on a navigation stack titled 个人中心, its view filled by `build`; the faults the check finds on it.
    std::vector<std::string> faultsOf(const std::function<void(pf::ui::ViewController&)>& build) {
        auto screen = std::make_shared<pf::ui::ViewController>();
        screen->navigationItem().setTitle("个人中心");
        auto nav = pf::ui::NavigationController::withRoot(screen);
        show(nav);
        build(*screen);
        settle();
        return layout_check::faults(*window_);
    }

    static std::shared_ptr<pf::ui::Label> label(const std::string& text, Rect frame) {
        auto l = std::make_shared<pf::ui::Label>(frame);
        l->setText(text);
        l->setFont(pf::ui::Font::system(15));
        return l;
    }
    static std::shared_ptr<pf::ui::Button> button(const std::string& title, Rect frame) {
        auto b = std::make_shared<pf::ui::Button>(frame);
        b->setTitle(title);
        b->setTitleColor(pf::ui::Color::black());
        b->addAction([](pf::ui::Control&) {});
        return b;
    }
    static pf::ui::Image square(int side) {
        return pf::ui::imageWithPixels(pf::gfx::solidImage({double(side), double(side)}, {1, 0, 0, 1}).value(), "square");
    }
};

TEST_F(LayoutFindings, EachKindOfFaultIsFoundOnAScreenThatHasIt) {
    using Build = std::function<void(pf::ui::ViewController&)>;
    const struct {
        const char* kind;
        Build build;
        const char* finding;
    } cases[] = {
        {"a text over the bar's title",
         [](pf::ui::ViewController& s) {
             s.navigationController()->navigationBar()->addSubview(label("张三", {120, 12, 80, 20}));
         },
         "overlap"},
        {"a label across its row's foot",
         [](pf::ui::ViewController& s) {
             auto row = std::make_shared<pf::ui::TableViewCell>();
             row->setFrame({0, 100, 320, 55});
             auto version = label("固件版本:0106", {15, 40, 200, 30});
             row->contentView()->addSubview(version);
             s.view()->addSubview(row);
         },
         "crosses its row's edge"},
        {"a text under a drawn mark",
         [](pf::ui::ViewController& s) {
             s.view()->addSubview(label("电量", {100, 100, 40, 20}));
             s.view()->addSubview(std::make_shared<Disc>(Rect{100, 90, 40, 40}));
         },
         "\"电量\" is under"},
        {"a badge over a title",
         [](pf::ui::ViewController& s) {
             s.view()->addSubview(button("购物车", {240, 100, 70, 30}));
             auto badge = label("3", {286, 104, 18, 18});
             badge->setBackgroundColor(pf::ui::Color::red());
             badge->layer().cornerRadius = 9;
             s.view()->addSubview(badge);
         },
         "\"购物车\" is under a badge"},
        {"a picture stretched",
         [](pf::ui::ViewController& s) {
             auto picture = std::make_shared<pf::ui::ImageView>(Rect{20, 100, 200, 50});
             picture->setImage(square(100));
             s.view()->addSubview(picture);
         },
         "drawn out of its shape"},
        {"a text under the status bar",
         [](pf::ui::ViewController& s) {
             // A header scrolled up under the clock (the stack's view begins at the screen's top).
             s.navigationController()->setNavigationBarHidden(true, false);
             s.navigationController()->view()->addSubview(label("交易记录", {20, 4, 100, 20}));
         },
         "\"交易记录\" lies under the status bar"},
        {"a control under the status bar",
         [](pf::ui::ViewController& s) {
             s.navigationController()->setNavigationBarHidden(true, false);
             s.navigationController()->view()->addSubview(button("查询余额", {200, 0, 100, 30}));
         },
         "\"查询余额\" lies under the status bar"},
        {"a title cut in its button",
         [](pf::ui::ViewController& s) { s.view()->addSubview(button("价格从低到高", {260, 100, 40, 30})); },
         "\"价格从低到高\" is drawn cut short: \"价"},
        {"a line ending in an ellipsis",
         [](pf::ui::ViewController& s) {
             s.view()->addSubview(label("连接手表失败，请确保手表在手机附近且手机蓝牙处于打开状态后重试。", {15, 100, 150, 20}));
         },
         "is drawn cut short: \"连接手表失败"},
        {"a line cut where its row has the room for it",
         [](pf::ui::ViewController& s) {
             auto row = std::make_shared<pf::ui::TableViewCell>();
             row->setFrame({0, 100, 320, 44});
             row->contentView()->addSubview(label("阿卜杜热合曼·买买提", {15, 12, 100, 20}));
             s.view()->addSubview(row);
         },
         "\"阿卜杜热合曼·买买提\" is drawn cut short where its row has the room for it (190 points free beside it)"},
        {"lines left out below the last one shown",
         [](pf::ui::ViewController& s) {
             auto message = label("连接手表失败，请确保手表在手机附近且手机蓝牙处于打开状态后重试。", {15, 100, 150, 40});
             message->setNumberOfLines(2);
             message->setLineBreakMode(pf::ui::LineBreakMode::WordWrapping);
             s.view()->addSubview(message);
         },
         "\u2026\""},
        {"a white title on a white page",
         [](pf::ui::ViewController& s) {
             s.view()->setBackgroundColor(pf::ui::Color::white());
             auto title = label("个人中心", {15, 100, 150, 20});
             title->setTextColor(pf::ui::Color::white(0.97));
             s.view()->addSubview(title);
         },
         "\"个人中心\" does not stand out from what is drawn behind it"},
        {"a text drawn over the navigation bar",
         [](pf::ui::ViewController& s) {
             // A row of a page under a see-through bar, laid over the bar.
             s.navigationController()->view()->addSubview(label("交易记录", {15, 40, 100, 20}));
         },
         "\"交易记录\" is drawn across the navigation bar"},
        {"a border cut away",
         [](pf::ui::ViewController& s) {
             auto bordered = button("预约", {100, 100, 80, 30});
             bordered->layer().borderWidth = 1;
             bordered->layer().borderColor = pf::ui::Color::rgb(1, 0.53, 0);
             auto mask = std::make_shared<pf::ui::ShapeLayer>();
             mask->frame = {4, 4, 72, 22};  // made for a smaller button: the border lies outside it
             bordered->layer().mask = mask;
             s.view()->addSubview(bordered);
         },
         "border draws nothing"},
        {"a picture button named by the code",
         [](pf::ui::ViewController& s) {
             auto address = button("", {100, 100, 40, 40});
             address->setImage(square(20));
             address->setAccessibilityIdentifier("addressButton");
             s.view()->addSubview(address);
         },
         "has no name a person reads (only \"addressButton\")"},
        {"a tile named by its class",
         [](pf::ui::ViewController& s) {
             auto tile = button("", {100, 100, 80, 50});
             tile->setImage(square(30));
             tile->setAccessibilityLabel("CardModelCell");
             s.view()->addSubview(tile);
         },
         "is named \"CardModelCell\", a name of the code"},
        {"a list resting past its end",
         [](pf::ui::ViewController& s) {
             // Its content shrank (rows taken away) and its place stayed where its old end was. (A view that
             // grows is brought back to its end by the platform itself.)
             auto rows = std::make_shared<pf::ui::ScrollView>(Rect{0, 0, 320, 300});
             rows->setContentSize({320, 500});
             rows->setContentOffset({0, 200});
             rows->addSubview(label("交易记录", {15, 250, 100, 20}));
             s.view()->addSubview(rows);
             rows->setContentSize({320, 456});
         },
         "ScrollView rests 44 points past the end of its content"},
        {"a switch without a name",
         [](pf::ui::ViewController& s) {
             auto alarm = std::make_shared<pf::ui::Switch>(Rect{250, 100, 51, 31});
             s.view()->addSubview(alarm);
         },
         "a Switch taken by a tap has no name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto found = faultsOf(c.build);
        std::string all;
        for (const auto& f : found) all += f + "\n";
        EXPECT_NE(all.find(c.finding), std::string::npos) << all;
    }
}

// Filled from the longest data, a screen shows the cut that its short sample hid: a receiver's name laid out in one
// line of 100 points on its row, as the delivery addresses' was, is found cut with a long name and is whole with the
// short one the check's fixture had (so the check passed that row).
TEST_F(LayoutFindings, TheLongestDataShowsATextCutThatAShortSampleHid) {
    for (const auto& [name, cut] : {std::pair<std::string, bool>{"张三", false}, {layout_check::kLongPersonName, true}}) {
        SCOPED_TRACE(name);
        const auto found = faultsOf([name = name](pf::ui::ViewController& s) {
            auto row = std::make_shared<pf::ui::TableViewCell>();
            row->setFrame({0, 100, 320, 44});
            row->contentView()->addSubview(label(name, {15, 12, 100, 20}));
            s.view()->addSubview(row);
        });
        std::string all;
        for (const auto& f : found) all += f + "\n";
        EXPECT_EQ(all.find("\"" + name + "\" is drawn cut short") != std::string::npos, cut) << all;
    }
}

// An alert that a blocking box then covers: no finger can answer it. Alone, it is sound.
TEST_F(LayoutFindings, AnAlertUnderABlockingBoxIsFound) {
    auto alert = std::make_shared<pf::ui::AlertView>("连接手表失败", "请确保手表在手机附近");
    alert->addButton("确定");
    std::string all;
    for (const auto& f : faultsOf([&](pf::ui::ViewController&) { alert->show(); })) all += f + "\n";
    EXPECT_EQ(all, "");
    auto box = std::make_shared<pf::ui::ProgressHUD>();
    box->setFullScreen(true);
    box->show("正在升级固件,请稍候。", false);
    settle();
    all.clear();
    for (const auto& f : layout_check::faults(*window_)) all += f + "\n";
    EXPECT_NE(all.find("a AlertView is covered"), std::string::npos) << all;
    box->dismiss();
    alert->dismissWithClickedButtonIndex(0, false);
    settle();
}

// An alert whose message is longer than the screen's room scrolls it in its own area: the message is not drawn cut,
// at its top or scrolled to its end, upright and turned. (It used to be cut at its last fitting line.)
TEST_F(LayoutFindings, AnAlertWhoseMessageScrollsIsNotCut) {
    std::string message;
    for (int i = 1; i <= 60; ++i) message += (i > 1 ? "\n" : "") + std::to_string(i) + ". 修复已知问题";
    auto alert = std::make_shared<pf::ui::AlertView>("有新版本啦", message);
    alert->addButton("取消");
    alert->addButton("更新");
    std::string all;
    for (const auto& f : faultsOf([&](pf::ui::ViewController&) { alert->show(); })) all += f + "\n";
    EXPECT_EQ(all, "");
    for (const auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        pf::ui::Application::shared().setDeviceOrientation(orientation);
        settle();
        for (const auto& v : alert->subviews().front()->subviews())
            if (auto area = std::dynamic_pointer_cast<pf::ui::ScrollView>(v))
                area->setContentOffset({0, area->contentSize().height - area->bounds().height()});
        all.clear();
        for (const auto& f : layout_check::faults(*window_)) all += f + "\n";
        EXPECT_EQ(all, "");
    }
    alert->dismissWithClickedButtonIndex(0, false);
    settle();
}

// A control whose tap changes nothing is found: a button whose action does nothing, a button without an action, a
// picture that takes a tap and does nothing with it; a control that opens a screen, asks, changes a text or only
// keeps something (told by what the walk's owner watches) is not.
TEST_F(LayoutFindings, AControlWhoseTapChangesNothingIsFound) {
    int kept = 0, markedAt = 0;
    const auto build = [&](pf::ui::ViewController& s) {
        s.view()->addSubview(button("查看", {20, 80, 100, 30}));
        s.view()->addSubview(std::make_shared<pf::ui::Button>(Rect{20, 120, 100, 30}));
        s.view()->subviews().back()->setAccessibilityLabel("分享");
        auto picture = std::make_shared<pf::ui::ImageView>(Rect{20, 160, 50, 50});
        picture->setImage(square(50));
        picture->setAccessibilityLabel("广告");
        picture->setUserInteractionEnabled(true);
        picture->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>([](pf::ui::GestureRecognizer&) {}));
        s.view()->addSubview(picture);
        auto next = button("下一步", {150, 80, 100, 30});
        next->addAction([&s](pf::ui::Control&) {
            s.navigationController()->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
        });
        s.view()->addSubview(next);
        auto ask = button("删除", {150, 120, 100, 30});
        ask->addAction([](pf::ui::Control&) {
            auto alert = std::make_shared<pf::ui::AlertView>("", "确定删除?");
            alert->addButton("取消");
            alert->show();
        });
        s.view()->addSubview(ask);
        auto count = label("0", {150, 240, 100, 30});
        s.view()->addSubview(count);
        auto more = button("加一", {150, 160, 100, 30});
        more->addAction([count](pf::ui::Control&) { count->setText("1"); });
        s.view()->addSubview(more);
        auto keep = button("收藏", {150, 200, 100, 30});
        keep->addAction([&kept](pf::ui::Control&) { ++kept; });
        s.view()->addSubview(keep);
    };
    const auto open = [&] {
        auto screen = std::make_shared<pf::ui::ViewController>();
        screen->navigationItem().setTitle("个人中心");
        show(pf::ui::NavigationController::withRoot(screen));
        build(*screen);
        settle();
    };
    open();
    const layout_check::TapWalk walk{.mark = [&] { markedAt = kept; },
                                     .changed = [&] { return kept != markedAt ? std::string("kept") : std::string(); },
                                     .letRun = [this] { settle(); },
                                     .back = [] { return false; },
                                     .restore =
                                         [&] {
                                             dismissAlerts();
                                             open();
                                             return true;
                                         }};
    std::string all;
    for (const auto& f : layout_check::deadControls(*window_, walk))
        all += f + "\n";
    EXPECT_EQ(all,
              "\"查看\" at 20,144 100x30 (a Button) changes nothing when tapped\n"
              "\"分享\" at 20,184 100x30 (a Button) changes nothing when tapped\n"
              "\"广告\" at 20,224 50x50 (a ImageView) changes nothing when tapped\n");
}

// The same kinds of things laid out soundly: nothing is found.
TEST_F(LayoutFindings, ASoundScreenHasNoFault) {
    const auto found = faultsOf([](pf::ui::ViewController& s) {
        auto row = std::make_shared<pf::ui::TableViewCell>();
        row->setFrame({0, 100, 320, 55});
        row->contentView()->addSubview(label("固件版本:0106", {15, 12, 200, 30}));
        s.view()->addSubview(row);
        s.view()->addSubview(button("购物车", {240, 200, 70, 30}));
        auto picture = std::make_shared<pf::ui::ImageView>(Rect{20, 250, 50, 50});
        picture->setImage(square(100));
        s.view()->addSubview(picture);
        auto bordered = button("预约", {100, 320, 80, 30});
        bordered->layer().borderWidth = 1;
        bordered->layer().borderColor = pf::ui::Color::rgb(1, 0.53, 0);
        bordered->layer().cornerRadius = 5;
        s.view()->addSubview(bordered);
        auto alarm = std::make_shared<pf::ui::Switch>(Rect{250, 380, 51, 31});
        alarm->setAccessibilityLabel("闹钟 07:30");
        s.view()->addSubview(alarm);
        auto address = button("", {100, 430, 40, 40});
        address->setImage(square(20));
        address->setAccessibilityLabel("收货地址");
        s.view()->addSubview(address);
    });
    std::string all;
    for (const auto& f : found) all += f + "\n";
    EXPECT_EQ(all, "");
}

}  // namespace
